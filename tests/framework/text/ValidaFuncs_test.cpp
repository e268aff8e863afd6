/*
 * Checks the validators for integers, reals and folios, and the conversion of folios between typed
 * and stored form. A folio is an optional series of up to three letters followed by a number above
 * zero, in nine characters at most. The stored form is always nine characters, with zeros between
 * series and number, and the way back removes those zeros.
 */
#include "ValidaFuncs.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

TEST(ValidaFuncs, ValidaEnteroChecksConversionAndRange) {
    struct Case {
        const char* text;
        bool withRange;
        // Both limits belong to the range, so 15 passes with a maximum of 15. They are ignored
        // when withRange is false, as the zeros in those rows show.
        int min, max;
        bool expected;
    };
    const Case cases[] = {
        {"15", false, 0, 0, true},  {"-15", false, 0, 0, true}, {"15", true, 1, 15, true},
        {"16", true, 1, 15, false}, {"0", true, 1, 15, false},  {"1.0", false, 0, 0, false},
        {"", false, 0, 0, false},   {"abc", true, 0, 9, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidaEntero(c.text, c.withRange, c.min, c.max), c.expected) << c.text;
}

TEST(ValidaFuncs, ValidaRealAllowsAMillionthOutsideTheRange) {
    struct Case {
        const char* text;
        // With a range, 10.0000004 passes because it is less than 0.000001 over the limit, while
        // 10.00001 is ten times that margin over. Without one only the conversion counts, and it
        // wants a decimal point, so "1,5" fails.
        bool withRange;
        bool expected;
    };
    // The range is always 0 to 10.
    const Case cases[] = {
        {"10.0000004", true, true}, {"-0.0000004", true, true}, {"10.00001", true, false},
        {"-0.00001", true, false},  {"5", true, true},          {"1e3", false, true},
        {"1,5", false, false},      {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidaReal(c.text, c.withRange, 0, 10), c.expected) << c.text;
}

TEST(ValidaFuncs, ValidaFolio) {
    struct Case {
        const char* text;
        bool strict;
        bool expected;
    };
    // An underscore or a lower-case letter counts as a series letter, but ñ does not. The number
    // is judged by value, so "AB0000000" fails although its length and shape fit.
    const Case cases[] = {
        {"A1", false, true},
        {"AB1234567", false, true},
        {"ABC123456", false, true},
        {"A12345678", false, true},
        {"123456789", false, true},
        {"7", false, true},
        {"_5", false, true},
        {"ab12", false, true},
        {"A0", false, false},
        {"A 12", false, false},
        {"ABCD12", false, false},
        {"AB12345678", false, false}, // ten characters
        {"1234567890", false, false},
        {"", false, false},
        {"ABC", false, false},
        {"ABC0", false, false},
        {"AB0000000", false, false},
        {"A1B2", false, false},
        {"A-5", false, false},
        {"1-2", false, false},
        {"ñ12", false, false},
        // z is a series letter only with the strict set, in any of the three places.
        {"z12", true, true},
        {"z12", false, false},
        {"Az12", true, true},
        {"Az12", false, false},
        {"ABz12", true, true},
        {"ABz12", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidaFolio(c.text, c.strict), c.expected) << c.text << " strict=" << c.strict;
}

TEST(ValidaFuncs, FolioFormsConvertBothWays) {
    struct Case {
        const char* typed;
        // The zeros fill whatever the series leaves of the nine places: "ab12" becomes AB plus
        // seven digits and "A1" becomes A plus eight. Letters are stored in upper case.
        const char* stored;
        const char* typedBack; // the typed form DesformateaFolio gives for `stored`
    };
    const Case cases[] = {
        {"ab12", "AB0000012", "AB12"},     {"A1", "A00000001", "A1"},
        {"abc7", "ABC000007", "ABC7"},     {"12", "000000012", "12"},
        {"_x00012", "_X0000012", "_X12"},  {"123456789", "123456789", "123456789"},
        {"A12345678", "A12345678", "A12345678"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormateaFolio(c.typed, false), c.stored) << c.typed;
        // The way back starts from the stored text alone, so it cannot restore the original
        // typing: "_x00012" returns as "_X12".
        EXPECT_EQ(DesformateaFolio(c.stored), c.typedBack) << c.stored;
    }
    // An invalid folio gives an empty text, the only sign of failure, so callers must test for it
    // before storing.
    EXPECT_EQ(FormateaFolio("A0", false), "");
    EXPECT_EQ(FormateaFolio("z1", false), "");
    EXPECT_EQ(FormateaFolio("z1", true), "Z00000001");
}

TEST(ValidaFuncs, DesformateaFolioLeavesOtherTextsAlone) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A text that does not split into a series and an integer comes back unchanged instead of
    // being rejected. Letter case is kept as well, so "z00000005" becomes "z5", not "Z5".
    const Case cases[] = {
        {"AB12", "AB12"},           // not nine characters
        {"ABC00000X", "ABC00000X"}, // number part not an integer
        {"1A0000012", "1A0000012"}, // a series must start the text
        {"12A000012", "12A000012"},
        {"AB000001 ", "AB000001 "},
        {"z00000005", "z5"},        // a single leading letter may be any lower-case letter
        {"Az0000005", "Az0000005"}, // but in a longer series z is not a letter
        {" AB000012", "AB12"},      // a three-character series is trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(DesformateaFolio(c.text), c.expected) << c.text;
}

} // namespace
} // namespace vrn
