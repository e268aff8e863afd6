/*
 * Checks the random byte and hex helpers for success, output length, alphabet and variety.
 */
#include "RandomVrn.h"

#include <gtest/gtest.h>

#include <set>

using namespace vrn;

TEST(RandomVrn, HexTextHasTwoLowerCaseDigitsPerByte) {
    for (const std::size_t count : {0u, 1u, 8u, 16u, 64u}) {
        // The old content must be replaced, not appended to, even when count is 0.
        std::string hex = "left over";
        ASSERT_TRUE(RandomHex(count, hex)) << count;
        EXPECT_EQ(hex.size(), 2 * count);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;

        std::string bytes;
        ASSERT_TRUE(RandomBytes(count, bytes)) << count;
        EXPECT_EQ(bytes.size(), count);
    }
}

TEST(RandomVrn, NoTwoCallsGiveTheSameText) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string hex;
        ASSERT_TRUE(RandomHex(8, hex));
        // With 64 random bits per text, a repeat among 100 draws is practically impossible, so a
        // failure points to the generator.
        EXPECT_TRUE(seen.insert(hex).second) << hex;
    }
    // Over many draws every hex digit turns up: the text is not stuck on part of the alphabet.
    std::set<char> digits;
    for (const std::string& hex : seen)
        digits.insert(hex.begin(), hex.end());
    EXPECT_EQ(digits.size(), 16u);
}
