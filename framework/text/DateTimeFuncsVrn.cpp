/*
 * Builds the shared format settings in a local object and assigns them in one step, and offers
 * date helpers on top of them.
 */
#include "DateTimeFuncsVrn.h"

namespace vrn {

void ConfiguraFormatos(const std::string& locale, char dateSeparator, char timeSeparator,
                       const std::string& shortDateFormat, const std::string& shortTimeFormat) {
    TFormatSettings fs = LocaleFormatSettings(locale);
    fs.DateSeparator = dateSeparator;
    fs.TimeSeparator = timeSeparator;
    fs.ShortDateFormat = shortDateFormat;
    fs.ShortTimeFormat = shortTimeFormat;
    FormatSettings() = fs;
}

void ConfiguraFormatosIniciales() {
    ConfiguraFormatos("ES-mx", '/', ':', "dd/mm/yyyy", "hh:nn:ss");
}

std::string FormatoFechaHora(const std::string& format, TDateTime dateTime) {
    return FormatDateTime(format, dateTime, FormatSettings());
}

// For 2024-02-10 this gives 2024-02-29. A date that decodes to month 0 has no days, so EncodeDate
// raises EVrnError.
TDateTime UltimoDiaDelMes(TDateTime date) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    return EncodeDate(year, month, DaysInAMonth(year, month));
}

} // namespace vrn
