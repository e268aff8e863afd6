#pragma once
#include <functional>
#include <string>

#include "FormatSettingsVrn.h"

namespace vrn {

// A date and time: whole days since 1899-12-30 plus the time of day as the fraction. Before that
// day the value is negative and the fraction still counts forward from midnight, by magnitude:
// -1.25 is 1899-12-29 06:00. This is the representation the databases and the stored settings of
// the product were designed around, so it is kept as it is.
using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerHour = 60;
inline constexpr int SecsPerMin = 60;
inline constexpr int MSecsPerSec = 1000;
inline constexpr int MSecsPerDay = HoursPerDay * MinsPerHour * SecsPerMin * MSecsPerSec;

bool IsLeapYear(int year);
// Days of the month (1..12) of the year; 0 for a month out of range.
int DaysInAMonth(int year, int month);

// Years run from 1 to 9999. The Try forms report an invalid part with false; the others raise
// EVrnError.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// The value is rounded to whole milliseconds before it is split, so a time encoded from parts
// decodes to the same parts. A value before 0001-01-01 decodes to year, month and day 0.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);

// 1 for Sunday through 7 for Saturday.
int DayOfWeek(TDateTime dt);

// The clock. Production reads the machine's local time; tests install their own. An empty
// provider puts the machine's clock back.
using TNowProvider = std::function<TDateTime()>;
void SetNowProvider(TNowProvider provider);
TDateTime Now();
TDateTime Date(); // today, no time of day
TDateTime Time(); // the time of day of Now()

// Formats with the pattern letters of the class library: c, d..dddddd, m..mmmm, yy, yyyy, h, hh,
// n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, aaa, aaaa, "/" and ":" for the separators and
// quoted text copied as it is. Names and separators come from the settings, never from the
// machine's locale. An empty pattern means "c".
std::string FormatDateTime(const std::string& format, TDateTime dt,
                           const TFormatSettings& fs = FormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());

// Reads texts in the order of the short date format (day, month, year for "dd/mm/yyyy") with the
// settings' separators. A year of one or two digits is placed in the century window around the
// current year; a date without a year takes the current year. A time is hours with optional
// minutes, seconds and milliseconds, and an optional AM/PM marker before or after it.
bool TryStrToDate(const std::string& text, TDateTime& value,
                  const TFormatSettings& fs = FormatSettings());
bool TryStrToTime(const std::string& text, TDateTime& value,
                  const TFormatSettings& fs = FormatSettings());
bool TryStrToDateTime(const std::string& text, TDateTime& value,
                      const TFormatSettings& fs = FormatSettings());
TDateTime StrToDate(const std::string& text, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(const std::string& text, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDateTime(const std::string& text, const TFormatSettings& fs = FormatSettings());

} // namespace vrn
