/*
 * Checks the functions that set the shared format settings and the one that finds the last day of
 * a month. ConfiguraFormatos and ConfiguraFormatosIniciales change the record that
 * FormatSettings() hands out, and later formatting and parsing calls read it without being given
 * it. That record outlives a test, so the fixture restores the start-up formats after each one.
 */
#include "DateTimeFuncsVrn.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

class DateTimeFuncsVrnTest : public ::testing::Test {
protected:
    void TearDown() override { ConfiguraFormatosIniciales(); }
};

TEST_F(DateTimeFuncsVrnTest, StartUpFormatsWriteAndReadDayMonthYear) {
    // Move the separators and formats away from their start-up values first, so that a reset which
    // skipped them would show.
    ConfiguraFormatos("xx", '-', '.', "yyyy/mm/dd", "hh");
    ConfiguraFormatosIniciales();
    const TFormatSettings& fs = FormatSettings();
    EXPECT_EQ(fs.DateSeparator, '/');
    EXPECT_EQ(fs.TimeSeparator, ':');
    EXPECT_EQ(fs.DecimalSeparator, '.');
    EXPECT_EQ(fs.ThousandSeparator, ',');

    const TDateTime dt = EncodeDateTime(2024, 2, 5, 14, 3, 9, 0);
    EXPECT_EQ(FormatoFechaHora("ddddd", dt), "05/02/2024");
    EXPECT_EQ(FormatoFechaHora("t", dt), "14:03:09");
    EXPECT_EQ(StrToDate("05/02/2024"), EncodeDate(2024, 2, 5));
}

TEST_F(DateTimeFuncsVrnTest, ConfiguraFormatosReplacesTheWholeRecord) {
    // Spoil a field that ConfiguraFormatos takes no argument for: getting "enero" back shows that
    // the names are rebuilt too.
    FormatSettings().LongMonthNames[0] = "cambiado";
    ConfiguraFormatos("ES-mx", '-', '.', "yyyy/mm/dd", "hh.nn");
    EXPECT_EQ(FormatSettings().LongMonthNames[0], "enero");

    const TDateTime dt = EncodeDateTime(2024, 2, 5, 14, 3, 9, 0);
    EXPECT_EQ(FormatoFechaHora("ddddd t", dt), "2024-02-05 14.03");
    TDateTime parsed = 0;
    EXPECT_TRUE(TryStrToDate("2024-02-05", parsed));
    EXPECT_EQ(parsed, EncodeDate(2024, 2, 5));
}

TEST_F(DateTimeFuncsVrnTest, UltimoDiaDelMes) {
    struct Case {
        TDateTime date;
        TDateTime expected;
    };
    // The time of day is dropped from the result, also before the epoch: 1899-12-01 12:00 is -29.5
    // and gives 1.0, midnight of 1899-12-31.
    const Case cases[] = {
        {EncodeDateTime(1900, 2, 10, 8, 0, 0, 0), EncodeDate(1900, 2, 28)},
        {EncodeDate(2000, 2, 1), EncodeDate(2000, 2, 29)},
        {EncodeDate(2023, 2, 28), EncodeDate(2023, 2, 28)},
        {EncodeDate(2024, 2, 29), EncodeDate(2024, 2, 29)},
        {EncodeDateTime(2024, 4, 15, 23, 59, 0, 0), EncodeDate(2024, 4, 30)},
        {EncodeDate(2024, 12, 1), EncodeDate(2024, 12, 31)},
        {EncodeDateTime(1899, 12, 1, 12, 0, 0, 0), EncodeDate(1899, 12, 31)},
    };
    for (const Case& c : cases) EXPECT_EQ(UltimoDiaDelMes(c.date), c.expected) << c.date;
}

} // namespace
} // namespace vrn
