#pragma once
#include <cstdint>
#include <string>

#include "FormatSettingsVrn.h"

namespace vrn {

// Text and number conversions that never consult the machine's locale.

// Decimal integers with an optional sign. Leading spaces are skipped; anything after the digits,
// trailing spaces included, makes the text invalid, as do values out of range.
bool TryStrToInt(const std::string& text, int& value);
// The same as stored integers are written: an optional sign, then digits only, no blank anywhere.
bool TryDecimalToInt(const std::string& text, int& value);
bool TryStrToInt64(const std::string& text, std::int64_t& value);
int StrToIntDef(const std::string& text, int defaultValue);
std::int64_t StrToInt64Def(const std::string& text, std::int64_t defaultValue);
// Raise EVrnError for a text that is not an integer.
int StrToInt(const std::string& text);
std::int64_t StrToInt64(const std::string& text);

// Optional sign, digits with an optional fraction after the settings' decimal separator (at least
// one digit in all), an optional exponent (E or e, optional sign, digits), and spaces around it.
// Thousands separators are not accepted, nor are values out of the range of long double.
bool TryStrToFloat(const std::string& text, long double& value,
                   const TFormatSettings& fs = FormatSettings());
long double StrToFloat(const std::string& text, const TFormatSettings& fs = FormatSettings());
long double StrToFloatDef(const std::string& text, long double defaultValue,
                          const TFormatSettings& fs = FormatSettings());

std::string IntToStr(std::int64_t value);

} // namespace vrn
