/*
 * Checks the conversions between calendar parts, text and TDateTime, a number that counts days
 * from 1899-12-30 and holds the time of day in its fraction. The tests follow three paths: parts
 * encoded and decoded back, values written through a pattern, and text parsed under a settings
 * record. Formatting and parsing fall back on the shared settings when no record is passed, and a
 * date without a year takes it from the replaceable clock. The fixture therefore sets both before
 * each test and puts them back afterwards.
 */
#include "DateTimeVrn.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DateTimeFuncsVrn.h"
#include "VrnError.h"

namespace vrn {
namespace {

struct Parts {
    // The minute is n because m is already the month, as in the format patterns.
    int y, m, d, h, n, s, ms;
};

// Every test starts from the start-up settings and a fixed clock (2025-06-15 10:00), so the
// century window and dates without a year do not depend on when the tests run.
class DateTimeVrnTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConfiguraFormatosIniciales();
        SetNowProvider([] { return EncodeDateTime(2025, 6, 15, 10, 0, 0, 0); });
    }
    void TearDown() override {
        // A null provider brings the machine's clock back; otherwise the fixed one would stay in
        // force for later tests in the same process.
        SetNowProvider(nullptr);
        ConfiguraFormatosIniciales();
    }
};

TEST_F(DateTimeVrnTest, EncodesDaysFromTheEpochAndDecodesThemBack) {
    struct Case {
        Parts p;
        TDateTime value;
    };
    // The sign belongs to the day only: -1.25 is day -1, 1899-12-29, plus a quarter of a day, so
    // 06:00. Read as an ordinary number it would be 18:00 on the 28th.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2024, 2, 5, 12, 0, 0, 0}, 45327.5},
        {{2000, 2, 29, 6, 0, 0, 0}, 36585.25},
        // Before the epoch the day counts backwards but the time still counts forwards.
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
        {{1800, 1, 1, 18, 0, 0, 0}, -36522.75},
        {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
        {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.p.y, c.p.m, c.p.d, c.p.h, c.p.n, c.p.s, c.p.ms), c.value);
        Parts out{};
        DecodeDateTime(c.value, out.y, out.m, out.d, out.h, out.n, out.s, out.ms);
        EXPECT_EQ(out.y, c.p.y);
        EXPECT_EQ(out.m, c.p.m);
        EXPECT_EQ(out.d, c.p.d);
        EXPECT_EQ(out.h, c.p.h);
        EXPECT_EQ(out.n, c.p.n);
    }
}

TEST_F(DateTimeVrnTest, EverySecondOfADaySurvivesEncodingAndFormatting) {
    // Both signs: far from the epoch a double holds fewer fraction bits, which is where a
    // truncating split would show 14:03:08 for 14:03:09.
    const TDateTime days[] = {EncodeDate(2024, 2, 5), EncodeDate(1850, 7, 1)};
    for (const TDateTime day : days) {
        for (int sec = 0; sec < 86400; ++sec) {
            // Second 50589, for example, splits into 14 hours, 843 % 60 = 3 minutes and 9 seconds.
            const int h = sec / 3600, n = sec / 60 % 60, s = sec % 60;
            const TDateTime t = EncodeTime(h, n, s, 0);
            // On a negative day the fraction must grow away from zero for the time to advance:
            // 1850-07-01 is -18079, and 06:00 on it is -18079.25. Adding the time would land on
            // another day.
            const TDateTime dt = day >= 0 ? day + t : day - t;
            int h2, n2, s2, ms2;
            DecodeTime(dt, h2, n2, s2, ms2);
            // ASSERT stops at the first second that fails, where EXPECT could print up to 172800
            // messages over the two days.
            ASSERT_TRUE(h2 == h && n2 == n && s2 == s && ms2 == 0)
                << h << ':' << n << ':' << s << " decoded as " << h2 << ':' << n2 << ':' << s2
                << '.' << ms2;
        }
    }
    EXPECT_EQ(FormatDateTime("hh:nn:ss", EncodeDateTime(2024, 2, 5, 14, 3, 9, 0)), "14:03:09");
    // The last millisecond of a day must not be rounded up into midnight of the next.
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", EncodeDateTime(2024, 2, 5, 23, 59, 59, 999)),
              "23:59:59.999");
}

TEST_F(DateTimeVrnTest, RejectsPartsOutOfRange) {
    // Each row breaks a single part and keeps the others valid. The year must lie in 1 to 9999,
    // and 1900 has no 29 February because it divides by 100 but not by 400.
    const Parts bad[] = {
        {1900, 2, 29, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0},
        {2024, 0, 1, 0, 0, 0, 0},  {2024, 4, 31, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0},
        {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000}, {2024, 1, 1, -1, 0, 0, 0},
    };
    for (const Parts& p : bad) {
        TDateTime v = 123;
        EXPECT_FALSE(TryEncodeDateTime(p.y, p.m, p.d, p.h, p.n, p.s, p.ms, v))
            << p.y << '-' << p.m << '-' << p.d << ' ' << p.h << ':' << p.n << ':' << p.s;
        // A refusal must not leave a half-built value in the output.
        EXPECT_EQ(v, 123);
    }
    EXPECT_THROW(EncodeDate(2023, 2, 29), EVrnError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EVrnError);
}

TEST_F(DateTimeVrnTest, CalendarRules) {
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInAMonth(1900, 2), 28);
    EXPECT_EQ(DaysInAMonth(2000, 2), 29);
    EXPECT_EQ(DaysInAMonth(2024, 4), 30);
    EXPECT_EQ(DaysInAMonth(2024, 12), 31);

    struct Case {
        TDateTime dt;
        int dow;
    };
    // Days run from 1 for Sunday to 7 for Saturday. For -1.75 the day is found by cutting the
    // fraction off, which gives -1, a Friday; rounding down to -2 would give Thursday.
    const Case days[] = {
        {EncodeDate(2024, 2, 5), 2},   // Monday
        {EncodeDate(1899, 12, 30), 7}, // Saturday
        {-1.75, 6},                    // Friday 1899-12-29, afternoon
        {EncodeDate(1, 1, 1), 2},      // Monday
        {EncodeDate(2025, 6, 15), 1},  // Sunday
    };
    for (const Case& c : days) EXPECT_EQ(DayOfWeek(c.dt), c.dow) << c.dt;
}

TEST_F(DateTimeVrnTest, FormatsWithThePatternLetters) {
    const TDateTime afternoon = EncodeDateTime(2024, 2, 5, 14, 3, 9, 45);
    const TDateTime midnight = EncodeDateTime(2024, 2, 5, 0, 30, 0, 0);
    const TDateTime dayOnly = EncodeDate(2024, 2, 5);
    struct Case {
        const char* format;
        TDateTime dt;
        const char* expected;
    };
    // An unquoted am/pm marker changes the hours written before it, so the whole pattern matters
    // to an early hh: 14:03 becomes 2:03 and 00:30 becomes 12:30. The empty format acts as "c",
    // and "c" leaves the time out when the value has none. A quote that is not closed runs to the
    // end of the format.
    const Case cases[] = {
        {"dd/mm/yyyy", afternoon, "05/02/2024"},
        {"hh:nn:ss", afternoon, "14:03:09"},
        {"yyyymmdd_hhnnss", afternoon, "20240205_140309"},
        {"yyyymmdd_hhnn", afternoon, "20240205_1403"},
        {"dd/mm/yyyy hh:nn:ss", afternoon, "05/02/2024 14:03:09"},
        {"d/m/yy h:n:s z zzz", afternoon, "5/2/24 14:3:9 45 045"},
        {"hh:mm", afternoon, "14:03"}, // m right after h means minutes
        {"mm/hh:mm", afternoon, "02/14:03"},
        {"ddd dddd mmm mmmm", afternoon, "lun lunes feb febrero"},
        {"aaa aaaa", afternoon, "lun lunes"},
        {"ddddd", afternoon, "05/02/2024"},
        {"dddddd", afternoon, "lunes, 5 de febrero de 2024"},
        {"t|tt", afternoon, "14:03:09|14:03:09"},
        {"c", afternoon, "05/02/2024 14:03:09"},
        {"c", dayOnly, "05/02/2024"},
        {"", afternoon, "05/02/2024 14:03:09"},
        {"'Corte del 'dd\" de \"mmmm", afternoon, "Corte del 05 de febrero"},
        {"'hh:nn' hh", afternoon, "hh:nn 14"},
        {"dd 'sin cerrar", afternoon, "05 sin cerrar"},
        {"año yyyy", afternoon, "año 2024"},
        {"h:nn am/pm", afternoon, "2:03 pm"},
        {"h:nn AM/PM", midnight, "12:30 AM"},
        {"hh:nn a/p", afternoon, "02:03 p"},
        {"hh:nn ampm", afternoon, "02:03 p. m."},
        {"hh 'am/pm' hh", afternoon, "14 am/pm 14"}, // quoted marker: still 24 hours
        {"dd/mm/yyyy hh:nn:ss", -1.25, "29/12/1899 06:00:00"},
        {"dd/mm/yyyy hh:nn", EncodeDateTime(1800, 1, 1, 18, 45, 0, 0), "01/01/1800 18:45"},
        {"yyyy yy", EncodeDate(5, 3, 1), "0005 05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, c.dt), c.expected) << '"' << c.format << '"';
}

TEST_F(DateTimeVrnTest, SeparatorsAndNamesComeFromTheSettings) {
    TFormatSettings fs = LocaleFormatSettings("ES-mx");
    fs.DateSeparator = '-';
    fs.TimeSeparator = '.';
    fs.LongMonthNames[1] = "FEB";
    const TDateTime dt = EncodeDateTime(2024, 2, 5, 14, 3, 9, 0);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn mmmm", dt, fs), "05-02-2024 14.03 FEB");
    // No record is passed from here on, so the shared settings apply, and the changes made to fs
    // must not show.
    EXPECT_EQ(DateToStr(dt), "05/02/2024");
    EXPECT_EQ(TimeToStr(dt), "14:03:09");
    EXPECT_EQ(DateTimeToStr(dt), "05/02/2024 14:03:09");
}

TEST_F(DateTimeVrnTest, ParsesDatesInTheOrderOfTheShortFormat) {
    struct Case {
        const char* shortFormat;
        const char* text;
        int y, m, d; // y == 0: the text is rejected
    };
    // With the clock fixed in 2025, two-digit years fall between 1975 and 2074: 75 is taken as
    // 1975, while 74 would be 1974, one year too early, and so becomes 2074.
    const Case cases[] = {
        {"dd/mm/yyyy", "05/02/2024", 2024, 2, 5},
        {"dd/mm/yyyy", "  5/2/2024  ", 2024, 2, 5},
        {"dd/mm/yyyy", "5 / 2 / 2024", 2024, 2, 5},
        {"dd/mm/yyyy", "05/02", 2025, 2, 5}, // current year
        {"dd/mm/yyyy", "05/02/24", 2024, 2, 5},
        {"dd/mm/yyyy", "05/02/75", 1975, 2, 5}, // window of 50 years back from 2025
        {"dd/mm/yyyy", "05/02/74", 2074, 2, 5},
        {"dd/mm/yyyy", "05/02/0024", 24, 2, 5}, // four digits are taken as written
        {"dd/mm/yyyy", "29/02/2024", 2024, 2, 29},
        {"mm/dd/yyyy", "02/05/2024", 2024, 2, 5},
        {"yyyy/mm/dd", "2024/02/05", 2024, 2, 5},
        {"dd/mm/yyyy", "29/02/2023", 0, 0, 0},
        {"dd/mm/yyyy", "02/13/2024", 0, 0, 0},
        {"dd/mm/yyyy", "2024-02-05", 0, 0, 0},
        {"dd/mm/yyyy", "05/02/2024x", 0, 0, 0},
        {"dd/mm/yyyy", "05//2024", 0, 0, 0},
        {"dd/mm/yyyy", "05", 0, 0, 0},
        {"dd/mm/yyyy", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shortFormat) + " <" + c.text + ">");
        // Each row works on its own copy, so its short format reaches neither the next row nor the
        // shared settings.
        TFormatSettings fs = FormatSettings();
        fs.ShortDateFormat = c.shortFormat;
        TDateTime v = -5;
        const bool ok = TryStrToDate(c.text, v, fs);
        ASSERT_EQ(ok, c.y != 0);
        // A refused text must leave the start value of -5 in place.
        EXPECT_EQ(v, ok ? EncodeDate(c.y, c.m, c.d) : -5);
    }
}

TEST_F(DateTimeVrnTest, ParsesTimes) {
    struct Case {
        const char* text;
        int h, n, s, ms; // h < 0: rejected
    };
    // Minutes and seconds may be left out and count as zero, but a separator with nothing after it
    // is refused. With a marker, 12 is the special hour: 12:15 AM is 00:15 and 12:15 p. m. stays
    // 12:15. The marker may also come before the time, and 13:00 pm is refused because the hour is
    // outside the twelve-hour clock.
    const Case cases[] = {
        {"14:03:09", 14, 3, 9, 0},
        {" 14:03 ", 14, 3, 0, 0},
        {"14", 14, 0, 0, 0},
        {"14:03:09.250", 14, 3, 9, 250},
        {"2:03 pm", 14, 3, 0, 0},
        {"12:15 AM", 0, 15, 0, 0},
        {"12:15 p. m.", 12, 15, 0, 0},
        {"a. m. 9:30", 9, 30, 0, 0},
        {"24:00", -1, 0, 0, 0},
        {"13:00 pm", -1, 0, 0, 0},
        {"14:60", -1, 0, 0, 0},
        {"14:", -1, 0, 0, 0},
        {"14:03 h", -1, 0, 0, 0},
        {"", -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime v = -5;
        const bool ok = TryStrToTime(c.text, v);
        ASSERT_EQ(ok, c.h >= 0);
        if (ok) {
            EXPECT_EQ(v, EncodeTime(c.h, c.n, c.s, c.ms));
        }
    }
}

TEST_F(DateTimeVrnTest, ParsesDateAndTimeTogetherOrAlone) {
    struct Case {
        const char* text;
        bool ok;
        TDateTime expected;
    };
    // A time alone is the bare fraction, on day zero. Before the epoch, date and time cannot
    // simply be summed: day -1 and 0.25 must give -1.25, while the sum -0.75 would mean 18:00 on
    // 1899-12-30.
    const Case cases[] = {
        {"05/02/2024 14:03:09", true, EncodeDateTime(2024, 2, 5, 14, 3, 9, 0)},
        {"05/02/2024", true, EncodeDate(2024, 2, 5)},
        {"14:03:09", true, EncodeTime(14, 3, 9, 0)},
        {"29/12/1899 06:00", true, -1.25},
        {"05/02/2024 2:03 pm", true, EncodeDateTime(2024, 2, 5, 14, 3, 0, 0)},
        {"05/02/2024 mediodía", false, 0},
        {"05/02/2024 14:03:09 x", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime v = 0;
        ASSERT_EQ(TryStrToDateTime(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.expected);
        }
    }
    // What the programs write, they read back.
    const TDateTime dt = EncodeDateTime(1850, 7, 1, 23, 59, 58, 0);
    // The pattern writes no milliseconds, so the value has none; that is what lets the round trip
    // be compared exactly. The year 1850 puts it on the negative side.
    EXPECT_EQ(StrToDateTime(FormatDateTime("dd/mm/yyyy hh:nn:ss", dt)), dt);
}

TEST_F(DateTimeVrnTest, ThrowingFormsNameTheText) {
    struct Case {
        // A function pointer carries no default arguments, so the call through it has to pass the
        // settings, unlike the direct call to StrToDate at the end of the test.
        TDateTime (*parse)(const std::string&, const TFormatSettings&);
        const char* message;
    };
    // One text serves all three parsers, since 31 February is neither a date nor a time; only the
    // kind of value named in the message changes.
    const Case cases[] = {
        {&StrToDate, "'31/02/2024' no es una fecha válida"},
        {&StrToTime, "'31/02/2024' no es una hora válida"},
        {&StrToDateTime, "'31/02/2024' no es una fecha y hora válida"},
    };
    for (const Case& c : cases) {
        try {
            c.parse("31/02/2024", FormatSettings());
            // ADD_FAILURE records the failure and lets the loop go on to the other parsers, where
            // FAIL would leave the test.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const EVrnError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(StrToDate("05/02/2024"), EncodeDate(2024, 2, 5));
}

TEST_F(DateTimeVrnTest, TheClockIsReplaceable) {
    const TDateTime fixed = EncodeDateTime(2024, 2, 5, 14, 3, 9, 0);
    // The lambda holds its own copy of the value, so it does not depend on this local variable
    // while it stays installed.
    SetNowProvider([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDate(2024, 2, 5));
    EXPECT_DOUBLE_EQ(Time(), EncodeTime(14, 3, 9, 0));

    SetNowProvider(nullptr);
    const TDateTime machine = Now();
    // The real time cannot be known in advance, so only wide bounds are checked.
    EXPECT_GT(machine, EncodeDate(2024, 1, 1));
    EXPECT_LT(machine, EncodeDate(2200, 1, 1));
}

} // namespace
} // namespace vrn
