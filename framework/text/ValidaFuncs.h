#pragma once
#include <string>

namespace vrn {

// Checks of typed values, and document folios: a number, or one to three series letters followed
// by a number. Typed, a folio has at most nine characters ("AB12"); stored, it has exactly nine,
// the series in upper case and the number padded with zeros ("AB0000012").
//
// Series letters are A to Z, "_" and the lower-case letters; with `letrasEstrictas` the lower case
// runs to z, without it only to y.

// The text is an integer and, with `conRango`, within [minimo, maximo].
bool ValidaEntero(const std::string& texto, bool conRango = false, int minimo = 0, int maximo = 0);
// The text is a number in the process-wide format and, with `conRango`, within [minimo, maximo]
// give or take 0.000001.
bool ValidaReal(const std::string& texto, bool conRango = false, long double minimo = 0,
                long double maximo = 0);

bool ValidaFolio(const std::string& texto, bool letrasEstrictas);
// The stored form of a typed folio; empty when the folio is not valid.
std::string FormateaFolio(const std::string& texto, bool letrasEstrictas);
// The typed form of a stored folio; any other text comes back as it is.
std::string DesformateaFolio(const std::string& texto);

} // namespace vrn
