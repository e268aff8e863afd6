/*
 * Checks the conversions between text and numbers with tables of texts, each paired with the value
 * expected or with nullopt when the text must be refused. The Try forms report failure through
 * their result and leave the output variable as it was, the Def forms return the caller's default,
 * and the plain forms throw EVrnError with the text quoted in the message. Integers are read under
 * two rules, one that accepts leading spaces and one that takes only a sign and digits. Floats
 * also depend on a settings record, which supplies the decimal separator.
 */
#include "ConvertFuncsVrn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "VrnError.h"

namespace vrn {
namespace {

TEST(ConvertFuncsVrn, IntegersAreDecimalWithOptionalSignAndLeadingSpaces) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"007", 7},
        {"-123", -123},
        {"+42", 42},
        {"   42", 42},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"42 ", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"- 5", std::nullopt},
        {"1.5", std::nullopt},
        {"1,000", std::nullopt},
        {"$10", std::nullopt},
        {"0x10", std::nullopt},
        {"١٢", std::nullopt}, // digits of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("<") + c.text + ">");
        // No row expects -77, so one comparison covers both outcomes: the parsed number on
        // success, the untouched start value on refusal. For "2147483648", one past the int
        // maximum, v must still be -77 and StrToIntDef must return -1.
        int v = -77;
        ASSERT_EQ(TryStrToInt(c.text, v), c.expected.has_value());
        EXPECT_EQ(v, c.expected.value_or(-77));
        EXPECT_EQ(StrToIntDef(c.text, -1), c.expected.value_or(-1));
    }
}

TEST(ConvertFuncsVrn, StoredIntegersAreASignThenDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    // The difference from TryStrToInt is the blank: "   42" is accepted there, while " 5" and
    // "\t5" are refused here.
    const Case cases[] = {
        {"0", 0},
        {"-5", -5},
        {"+5", 5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"\t5", std::nullopt},
        {"5\n", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"2147483648", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("<") + c.text + ">");
        int v = -77;
        ASSERT_EQ(TryDecimalToInt(c.text, v), c.expected.has_value());
        EXPECT_EQ(v, c.expected.value_or(-77));
    }
}

TEST(ConvertFuncsVrn, Int64CoversItsWholeRange) {
    std::int64_t v = 0;
    EXPECT_TRUE(TryStrToInt64("9223372036854775807", v));
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", v));
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
    // One step past either limit must be refused, not wrapped round to the other end of the range.
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", v));
    EXPECT_FALSE(TryStrToInt64("-9223372036854775809", v));
    EXPECT_EQ(StrToInt64Def("x", 5), 5);
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(IntToStr(-42), "-42");
}

TEST(ConvertFuncsVrn, ThrowingFormsNameTheText) {
    EXPECT_EQ(StrToInt(" -5"), -5);
    try {
        StrToInt("12a");
        // FAIL leaves the test function at once, so the float case below does not run if this call
        // fails to throw.
        FAIL() << "no exception";
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "'12a' no es un valor entero válido");
    }
    try {
        StrToFloat("1,5");
        FAIL() << "no exception";
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "'1,5' no es un valor de punto flotante válido");
    }
}

TEST(ConvertFuncsVrn, FloatsUseTheDecimalSeparatorOfTheSettings) {
    // This is a copy, so changing its separator leaves the shared record behind mx alone.
    TFormatSettings comma = LocaleFormatSettings("ES-mx");
    comma.DecimalSeparator = ',';
    struct Case {
        const char* text;
        const TFormatSettings& fs;
        std::optional<long double> expected;
    };
    const TFormatSettings& mx = FormatSettings();
    // Blanks are accepted on both sides here, as in "  -2.25  ", whereas TryStrToInt refuses "42
    // ".
    const Case cases[] = {
        {"1.5", mx, 1.5L},
        {"  -2.25  ", mx, -2.25L},
        {"+3", mx, 3.0L},
        {".5", mx, 0.5L},
        {"7.", mx, 7.0L},
        {"1e3", mx, 1000.0L},
        {"1.5E-2", mx, 0.015L},
        {"2.5e+1", mx, 25.0L},
        {"10.0000004", mx, 10.0000004L},
        {"1,5", comma, 1.5L},
        {"1.5", comma, std::nullopt},
        {"1,000.5", mx, std::nullopt}, // thousands separators are not read
        {"", mx, std::nullopt},
        {".", mx, std::nullopt},
        {"-", mx, std::nullopt},
        {"1e", mx, std::nullopt},
        {"e5", mx, std::nullopt},
        {"1.2.3", mx, std::nullopt},
        {"1 2", mx, std::nullopt},
        {"--1", mx, std::nullopt},
        {"NAN", mx, std::nullopt},
        {"inf", mx, std::nullopt},
        {"0x1p3", mx, std::nullopt},
        {"1e99999", mx, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("<") + c.text + ">");
        long double v = -77;
        ASSERT_EQ(TryStrToFloat(c.text, v, c.fs), c.expected.has_value());
        // The comparison is exact and the expected literals are long double. Where that type is
        // wider than double, a parse that went through double would miss 10.0000004.
        EXPECT_EQ(v, c.expected.value_or(-77));
    }
}

} // namespace
} // namespace vrn
