/*
 * Supplies the separators, patterns and Spanish names that formatting and parsing use, and holds
 * the process-wide copy of them.
 */
#include "FormatSettingsVrn.h"

namespace vrn {

// The name is only recorded in Locale; the other values are the same for any name.
TFormatSettings LocaleFormatSettings(const std::string& localeName) {
    TFormatSettings fs;
    fs.Locale = localeName.empty() ? "ES-mx" : localeName;
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    fs.DateSeparator = '/';
    fs.TimeSeparator = ':';
    fs.ListSeparator = ',';
    fs.CurrencyString = "$";
    fs.CurrencyDecimals = 2;
    fs.ShortDateFormat = "dd/mm/yyyy";
    // Quoted parts are literal text: 2024-03-05 gives "martes, 5 de marzo de 2024".
    fs.LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
    fs.ShortTimeFormat = "hh:nn";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeAMString = "a. m.";
    fs.TimePMString = "p. m.";
    fs.ShortMonthNames = {"ene", "feb", "mar", "abr", "may", "jun",
                          "jul", "ago", "sep", "oct", "nov", "dic"};
    fs.LongMonthNames = {"enero", "febrero", "marzo", "abril", "mayo", "junio",
                         "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"};
    // Starts on Sunday, because DayOfWeek returns 1 for Sunday and the formatter indexes with that
    // value minus 1.
    fs.ShortDayNames = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
    fs.LongDayNames = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
    fs.TwoDigitYearCenturyWindow = 50;
    return fs;
}

// Returns a reference to the one shared object, built on first use, so assigning through it
// changes the defaults for later calls.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings = [] {
        TFormatSettings fs = LocaleFormatSettings("ES-mx");
        fs.DateSeparator = '/';
        fs.TimeSeparator = ':';
        fs.ShortDateFormat = "dd/mm/yyyy";
        fs.ShortTimeFormat = "hh:nn:ss";
        return fs;
    }();
    return settings;
}

} // namespace vrn
