/*
 * Checks the text helpers: the message buffer, searching and cutting by position, padding, number
 * formatting, splitting, joining and wiping. Nearly all tests are tables of inputs and expected
 * texts, with edge cases beside the ordinary ones. Positions and lengths count characters from 1,
 * not bytes, which is why accented letters appear throughout. The message buffer is state shared
 * between calls, so its tests depend on the order of appending and taking.
 */
#include "Strings.h"
#include "Utf8Funcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vrn {
namespace {

TEST(StringsTest, MsgBufferIsTakenAndEmptied) {
    // Drains whatever earlier code in the same process left in the shared buffer; otherwise it
    // would show up in front of this test's text.
    TakeMsgBuffer();
    AppendMsgBuffer("Año ");
    AppendMsgBuffer("señal €");
    EXPECT_EQ(TakeMsgBuffer(), "Año señal €");
    EXPECT_EQ(TakeMsgBuffer(), "");
}

TEST(StringsTest, MsgBufferKeeps255Characters) {
    TakeMsgBuffer();
    AppendMsgBuffer(std::string(300, 'x'));
    EXPECT_EQ(TakeMsgBuffer(), std::string(255, 'x'));

    // Accented letters are one character each in the buffer's code page.
    AppendMsgBuffer(std::string(250, 'a'));
    // Only five places are left after 250 letters, so the sixth and seventh accented letters are
    // dropped. Counting UTF-8 bytes instead would have kept just two of them.
    AppendMsgBuffer("ñáéíóúü");
    EXPECT_EQ(TakeMsgBuffer(), std::string(250, 'a') + "ñáéíó");

    // Neither character exists in the buffer's code page, so each one becomes a question mark.
    AppendMsgBuffer("日本");
    EXPECT_EQ(TakeMsgBuffer(), "??");
}

TEST(StringsTest, PosFrom) {
    struct Case {
        const char* sub;
        const char* text;
        int start;
        int expected;
    };
    // The result is 1-based and 0 means not found. In "ñbcbc" from 3 the search skips the "bc" at
    // 2 and answers 4. An empty sub is never found, and a start of 0 works like 1.
    const Case cases[] = {
        {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4},  {"b", "abcb", 5, 0},   {"x", "abc", 1, 0},
        {"c", "ñbc", 1, 3},  {"bc", "ñbcbc", 3, 4}, {"", "abc", 1, 0},    {"b", "abcb", 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosFrom(c.sub, c.text, c.start), c.expected)
            << c.sub << " in " << c.text << " from " << c.start;
}

TEST(StringsTest, RightChars) {
    struct Case {
        const char* text;
        int count;
        const char* expected;
    };
    // A count above the length gives the whole text, and zero or a negative count gives an empty
    // one.
    const Case cases[] = {{"abc", 2, "bc"}, {"abc", 5, "abc"}, {"abc", 0, ""},
                          {"abc", -1, ""},  {"", 3, ""},       {"añoé", 3, "ñoé"}};
    for (const auto& c : cases)
        EXPECT_EQ(RightChars(c.text, c.count), c.expected) << c.text << " " << c.count;
}

TEST(StringsTest, PadChars) {
    struct Case {
        const char* text;
        char32_t fill;
        // The sign picks the side and the size is the exact final length. 5 turns "123" into
        // "12300" and -5 into "00123"; when the text is too long, 2 keeps "12" and -2 keeps "23".
        std::int16_t count;
        const char* expected;
    };
    const Case cases[] = {
        {"123", U'0', 5, "12300"}, {"123", U'0', -5, "00123"}, {"123", U'0', -2, "23"},
        {"123", U'0', 2, "12"},    {"123", U'0', 0, ""},       {"", U'0', 3, "000"},
        {"ñá", U'*', 4, "ñá**"},   {"ñá", U'*', -3, "*ñá"},    {"año", U'*', -2, "ño"},
        {"1", U'é', -3, "éé1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadChars(c.text, c.fill, c.count), c.expected) << c.text << " " << c.count;
}

TEST(StringsTest, FloatToPaddedStr) {
    struct Case {
        long double value;
        // A minimum only: a longer text is not cut. Sign and decimal point count towards it, and
        // the zeros go after the sign, so -42 at width 9 has seven zeros and digits short of
        // nothing: "-00000042".
        int width;
        const char* expected;
    };
    // With no width, up to 18 significant digits are written. The form turns scientific for 1e20
    // at the large end and between 0.00001 and 0.000001 at the small end.
    const Case cases[] = {
        {42, 9, "000000042"},
        {-42, 9, "-00000042"},
        {3.25L, 6, "003.25"},
        {-0.5L, 4, "-0.5"},
        {0, 3, "000"},
        {0.1L, 0, "0.1"},
        {12345, 3, "12345"},
        {1.0L / 3, 0, "0.333333333333333333"},
        {123456789012345678.0L, 0, "123456789012345678"},
        {1e20L, 0, "1E20"},
        {0.00001L, 0, "0.00001"},
        {0.000001L, 0, "1E-6"},
        {-2.5e-7L, 0, "-2.5E-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToPaddedStr(c.value, c.width), c.expected)
            << static_cast<double>(c.value) << " width " << c.width;
}

TEST(StringsTest, AllDigits) {
    // Empty text passes, so a caller that needs at least one digit must check for that separately.
    EXPECT_TRUE(AllDigits(""));
    EXPECT_TRUE(AllDigits("0123456789"));
    EXPECT_TRUE(AllDigits("\u0661\u0662\u0663")); // Arabic-Indic
    EXPECT_TRUE(AllDigits("\uFF11\uFF12"));       // full-width
    EXPECT_TRUE(AllDigits("\U0001D7CE"));         // mathematical bold zero
    EXPECT_FALSE(AllDigits("12a"));
    EXPECT_FALSE(AllDigits("-1"));
    EXPECT_FALSE(AllDigits(" 1"));
    EXPECT_FALSE(AllDigits("1.5"));
    EXPECT_FALSE(AllDigits("\u00B2")); // superscript two is a number, not a decimal digit
    EXPECT_FALSE(AllDigits("\u00BD"));
}

TEST(StringsTest, NextToken) {
    struct Case {
        const char* text;
        const char* separator;
        int start;
        const char* token;
        // The position after the call. It is where the next token starts, or -1 once the last one
        // is taken. In "x AND y" the separator with its blanks fills 2 to 6, so the next start is
        // 7. A start of 0 or -1 is left as it is and yields an empty token.
        int position;
    };
    const Case cases[] = {
        {"x AND y", "and", 1, "x", 7},
        {"x AND y", "and", 7, "y", -1},
        {"Andrea and Juan", "and", 1, "Andrea", 12}, // a word separator needs the blanks
        {"a;b;c", ";", 1, "a", 3},
        {"a;b;c", ";", 3, "b", 5},
        {"a;b;c", ";", 5, "c", -1},
        {"ñu, ó", ",", 1, "ñu", 4},
        {"aXb", "x", 1, "a", 3},
        {"abc", ";", 4, "", -1},
        {"abc", ";", 0, "", 0},
        {"abc", ";", -1, "", -1},
    };
    for (const auto& c : cases) {
        int position = c.start;
        EXPECT_EQ(NextToken(c.text, c.separator, position), c.token)
            << c.text << " from " << c.start;
        EXPECT_EQ(position, c.position) << c.text << " from " << c.start;
    }
}

TEST(StringsTest, NextTokenWalksATextToTheEnd) {
    std::vector<std::string> tokens;
    int position = 1;
    // The call advances position itself, and the -1 set with the last token ends the loop.
    while (position > 0)
        tokens.push_back(NextToken("uno AND dos and tres", "and", position));
    EXPECT_EQ(tokens, (std::vector<std::string>{"uno", "dos", "tres"}));
}

TEST(StringsTest, SplitToList) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> expected;
    };
    // Separators at the edges produce empty items, so "," gives two. Empty text is the exception
    // and gives no items, not one empty item.
    const Case cases[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b", ""}},
        {",", ",", {"", ""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a::b", "::", {"a", "b"}},
        {"ñ;é", ";", {"ñ", "é"}},
    };
    for (const auto& c : cases) {
        // Starts with an old item to show that the list is replaced, also when the text is empty.
        std::vector<std::string> list{"left over"};
        SplitToList(c.text, c.separator, list);
        EXPECT_EQ(list, c.expected) << c.text;
    }
}

TEST(StringsTest, FormatNum) {
    struct Case {
        long double value;
        bool grouped;
        // In grouped mode width is the total number of digits, decimals included. With 5 and 2 the
        // largest value is 999.99; 999.995 rounds to 1000.00 first and so becomes "Error".
        int width, decimals, minDecimals;
        // Case matters for some letters: N groups thousands and J fills with zeros only in upper
        // case, while C blanks a zero in either case. The zero test follows rounding, so 0.004
        // with two decimals is blank and 0.005 shows "0.01".
        const char* letters;
        const char* expected;
    };
    const Case cases[] = {
        {1234567.891L, true, 12, 2, 0, "N", "1,234,567.89"},
        {1234567.891L, true, 12, 2, 0, "n", "1234567.89"}, // lower case: plain
        {1234567.891L, true, 12, 2, 0, "F", "1234567.89"},
        {1234567.891L, false, 12, 2, 0, "N", "1234567.89"},
        {1234.5L, true, 5, 0, 0, "", "1235"},
        {-1234.5L, true, 8, 2, 0, "N", "-1,234.50"},
        {-0.125L, true, 8, 2, 0, "N", "-0.13"},
        {-0.001L, true, 8, 2, 0, "N", "0.00"},
        // the limit of the field
        {999.99L, true, 5, 2, 0, "N", "999.99"},
        {1000, true, 5, 2, 0, "N", "Error"},
        {999.995L, true, 5, 2, 0, "N", "Error"},
        {1e20L, true, 25, 2, 0, "N", "Error"}, // beyond 18 digits the fixed text is scientific
        // blank when zero
        {0, true, 5, 2, 0, "C", ""},
        {0.004L, true, 5, 2, 0, "C", ""},
        {0.005L, true, 5, 2, 0, "C", "0.01"},
        {0, true, 5, 2, 0, "N", "0.00"},
        {0, true, 5, 2, 0, "c", ""},
        {0, false, 5, 2, 0, "", "0.00"},
        // zero-justified
        {42.5L, true, 5, 0, 0, "J", "00043"},
        {-42, true, 5, 0, 0, "J", "-00042"},
        {42, true, 5, 2, 0, "J", "00042"},
        {42, true, 5, 0, 0, "j", "42"},
        // decimals shown
        {12.5L, true, 10, 4, 2, "N", "12.5000"},
        {12.5L, true, 10, 2, 4, "N", "12.50"},
        {12.5L, true, 10, 0, 2, "N", "13"},
        // plain: the width is a precision, and an overflowing text is left as it is
        {123.456L, false, 4, 2, 0, "N", "123.50"},
        {123456, false, 4, 2, 0, "N", "1.235E5"},
        {123456, false, 3, 0, 0, "N", "123456"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNum(c.value, c.grouped, c.width, c.decimals, c.minDecimals, c.letters),
                  c.expected)
            << static_cast<double>(c.value) << " grouped " << c.grouped << " " << c.width << "/"
            << c.decimals << "/" << c.minDecimals << " " << c.letters;
}

TEST(StringsTest, FormatNumOfNonFiniteValues) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    // Grouped formatting reports these values as "Error", while plain formatting returns an empty
    // text.
    for (long double v : {nan, inf, -inf}) {
        EXPECT_EQ(FormatNum(v, true, 10, 2, 0, "N"), "Error");
        EXPECT_EQ(FormatNum(v, false, 10, 2, 0, "N"), "");
    }
}

TEST(StringsTest, UneTextos) {
    EXPECT_EQ(UneTextos({}, ", "), "");
    EXPECT_EQ(UneTextos({"a"}, ", "), "a");
    EXPECT_EQ(UneTextos({"a", "", "b"}, ", "), "a, , b");
    // The last argument drops empty items together with their separators; without it, as above,
    // they keep their place.
    EXPECT_EQ(UneTextos({"", "a", "", "b", ""}, "\n", true), "a\nb");
}

TEST(StringsTest, BorraSecretoZeroesTheBytes) {
    std::string texto = "secreto";
    BorraSecreto(texto);
    EXPECT_TRUE(texto.empty());

    unsigned char llave[4] = {1, 2, 3, 4};
    // The array form leaves the memory readable afterwards, so the zeros can be checked directly.
    // sizeof gives the full length only because llave is an array, not a pointer.
    BorraSecreto(llave, sizeof llave);
    for (unsigned char b : llave)
        EXPECT_EQ(b, 0);
    // A null pointer with length 0 has to be accepted as nothing to wipe.
    BorraSecreto(nullptr, 0);
}

} // namespace
} // namespace vrn
