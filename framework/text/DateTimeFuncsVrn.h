#pragma once
#include <string>

#include "DateTimeVrn.h"

namespace vrn {

// Replaces the process-wide format settings with those of the locale and then sets the date and
// time separators and the short date and time formats.
void ConfiguraFormatos(const std::string& locale, char dateSeparator, char timeSeparator,
                       const std::string& shortDateFormat, const std::string& shortTimeFormat);

// The settings every program starts with: Spanish (Mexico), "dd/mm/yyyy" and "hh:nn:ss". The
// program frame calls it before the program body.
void ConfiguraFormatosIniciales();

// The date-time formatted with the pattern and the process-wide settings.
std::string FormatoFechaHora(const std::string& format, TDateTime dateTime);

// The last day of the date's month, without time of day.
TDateTime UltimoDiaDelMes(TDateTime date);

} // namespace vrn
