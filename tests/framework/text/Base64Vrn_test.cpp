#include "Base64Vrn.h"

#include <gtest/gtest.h>

#include <utility>

using namespace vrn;

TEST(Base64Vrn, FollowsRfc4648) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(EncodeBase64(bytes), text);
        std::string decoded;
        EXPECT_TRUE(DecodeBase64(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes);
    }
    for (const char* bad : {"Zg=", "Zg=a", "Z===", "=Zg=", "Zm9v====", "Zm9v\r\n", "Zm 9", "Zm9-", "Zm9_"}) {
        std::string decoded = "x";
        EXPECT_FALSE(DecodeBase64(bad, decoded)) << bad;
        EXPECT_EQ(decoded, "");
    }
}

// Every byte value, at every place of a group of three, comes back as it went.
TEST(Base64Vrn, EveryByteRoundTrips) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    for (std::size_t shift = 0; shift < 3; ++shift) {
        const std::string input = bytes.substr(shift);
        const std::string text = EncodeBase64(input);
        EXPECT_EQ(text.size(), (input.size() + 2) / 3 * 4);
        std::string decoded;
        ASSERT_TRUE(DecodeBase64(text, decoded));
        EXPECT_EQ(decoded, input);
    }
    EXPECT_EQ(EncodeBase64("\xFB\xEF\xFF"), "++//");
}

// The URL-safe alphabet in place of "+" and "/", with the padding only when asked for; what comes
// back, once the alphabet is swapped again (and the padding restored), is what went in.
TEST(Base64Vrn, Base64UrlSwapsTheTwoUnsafeLettersAndDropsPaddingOnRequest) {
    const struct {
        std::string bytes;
        const char* conRelleno;
        const char* sinRelleno;
    } casos[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"\xFB\xEF\xFF", "--__", "--__"},
        {"\xFB\xFF", "-_8=", "-_8"},
        {"\xFF\xFE", "__4=", "__4"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.conRelleno);
        EXPECT_EQ(EncodeBase64Url(c.bytes, true), c.conRelleno);
        EXPECT_EQ(EncodeBase64Url(c.bytes, false), c.sinRelleno);
        std::string estandar = c.sinRelleno;
        for (char& ch : estandar)
            ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
        estandar.append((4 - estandar.size() % 4) % 4, '=');
        std::string decodificado;
        ASSERT_TRUE(DecodeBase64(estandar, decodificado));
        EXPECT_EQ(decodificado, c.bytes);
    }
}

TEST(Base64Vrn, PercentEncodingLeavesOnlyUnreservedCharacters) {
    EXPECT_EQ(CodificaParaUrl("AZaz09-._~"), "AZaz09-._~");
    // What could end a field or add one, a blank, and the UTF-8 bytes of a letter.
    EXPECT_EQ(CodificaParaUrl("a&b=c?d#e/f+g h%"), "a%26b%3Dc%3Fd%23e%2Ff%2Bg%20h%25");
    EXPECT_EQ(CodificaParaUrl("ñ"), "%C3%B1");
    EXPECT_EQ(CodificaParaUrl(std::string("\0\n", 2)), "%00%0A");
}
