#pragma once
#include <array>
#include <string>

namespace vrn {

// The process-wide format settings every text of the programs uses. They never come from the
// machine's locale: the locales the product knows are fixed in code.
struct TFormatSettings {
    std::string Locale;
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string CurrencyString;
    int CurrencyDecimals = 2;
    std::string ShortDateFormat;
    std::string LongDateFormat;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::string TimeAMString;
    std::string TimePMString;
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames; // Sunday first
    std::array<std::string, 7> LongDayNames;  // Sunday first
    int TwoDigitYearCenturyWindow = 50;
};

// The settings of a locale by name ("ES-mx", compared without regard to case). Spanish (Mexico)
// is the only locale the product ships; any other name gives those settings too.
TFormatSettings LocaleFormatSettings(const std::string& localeName);

// The process-wide settings. Before anything sets them they hold what the start-up of every
// program sets: Spanish (Mexico) with "dd/mm/yyyy" and "hh:nn:ss".
TFormatSettings& FormatSettings();

} // namespace vrn
