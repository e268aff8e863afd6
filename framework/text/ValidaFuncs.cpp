/*
 * Checks typed numbers and document folios, and converts folios between their typed and stored
 * forms. FormateaFolio relies on ValidaFolio having accepted the text before it separates the
 * series from the number. DesformateaFolio goes the other way and works from the fixed length
 * alone, returning its input whenever the text does not fit. Folios are decoded to code points
 * first, so lengths and positions count characters and not bytes.
 */
#include "ValidaFuncs.h"

#include "ConvertFuncsVrn.h"
#include "NumFuncs.h"
#include "Strings.h"
#include "Utf8Funcs.h"

namespace vrn {

namespace {

constexpr std::size_t kFolioLength = 9;

bool IsSeriesLetter(char32_t c, bool lowerToZ) {
    return (c >= U'A' && c <= U'Z') || c == U'_' || (c >= U'a' && c <= (lowerToZ ? U'z' : U'y'));
}

bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

std::string Tail(const std::u32string& text, std::size_t from) {
    return Utf8Encode(std::u32string_view(text).substr(from));
}

// How many series letters open a folio already known to be valid.
std::size_t SeriesLength(const std::u32string& folio) {
    // Indexing is within bounds because a valid folio that starts with a letter has at least two
    // characters, and one that starts with two letters has at least three.
    if (IsDigit(folio[0])) return 0;
    if (IsDigit(folio[1])) return 1;
    if (IsDigit(folio[2])) return 2;
    return 3;
}

} // namespace

bool ValidaEntero(const std::string& texto, bool conRango, int minimo, int maximo) {
    int value = 0;
    if (!TryStrToInt(texto, value)) return false;
    return !conRango || (value >= minimo && value <= maximo);
}

bool ValidaReal(const std::string& texto, bool conRango, long double minimo, long double maximo) {
    long double value = 0;
    if (!TryStrToFloat(texto, value)) return false;
    constexpr long double kTolerance = 0.000001L;
    return !conRango ||
           (CompareNum(value, minimo, kTolerance) >= 0 && CompareNum(value, maximo, kTolerance) <= 0);
}

bool ValidaFolio(const std::string& texto, bool letrasEstrictas) {
    const std::u32string folio = Utf8Decode(texto);
    // Blanks are refused up front, so the result does not depend on how the integer conversion
    // treats them.
    if (folio.empty() || folio.size() > kFolioLength || folio.find(U' ') != std::u32string::npos)
        return false;
    if (IsDigit(folio[0])) return ValidaEntero(texto);
    if (!IsSeriesLetter(folio[0], letrasEstrictas) || folio.size() < 2) return false;
    if (folio.size() == 2) return folio[1] >= U'1' && folio[1] <= U'9';

    // Each series letter takes one of the nine places, so the largest number loses a digit per
    // letter: eight, seven or six nines. Zero is refused after a series.
    if (IsDigit(folio[1])) return ValidaEntero(Tail(folio, 1), true, 1, 99999999);
    if (!IsSeriesLetter(folio[1], letrasEstrictas)) return false;
    if (IsDigit(folio[2])) return ValidaEntero(Tail(folio, 2), true, 1, 9999999);
    if (!IsSeriesLetter(folio[2], letrasEstrictas)) return false;
    return folio.size() >= 4 && ValidaEntero(Tail(folio, 3), true, 1, 999999);
}

std::string FormateaFolio(const std::string& texto, bool letrasEstrictas) {
    if (!ValidaFolio(texto, letrasEstrictas)) return {};
    const std::u32string folio = Utf8Decode(texto);
    const std::size_t series = SeriesLength(folio);
    const int number = StrToInt(Tail(folio, series));
    // For "ab12" the series has 2 letters and the number is padded to 9 - 2 = 7 digits, giving
    // "AB0000012".
    return UpperCase(Utf8Encode(std::u32string_view(folio).substr(0, series))) +
           FloatToPaddedStr(number, static_cast<int>(kFolioLength - series));
}

std::string DesformateaFolio(const std::string& texto) {
    const std::u32string folio = Utf8Decode(texto);
    if (folio.size() != kFolioLength) return texto;
    auto letter = [&](std::size_t i) { return IsSeriesLetter(folio[i], false); };

    std::string series;
    std::string number;
    // Looks from the third position back, so the longest series wins. With a letter in third
    // place, one of the first two may be something else, such as a blank, which Trim then removes
    // if it is at the edge.
    if (letter(2)) {
        if (!letter(0) && !letter(1)) return texto;
        series = Trim(Utf8Encode(folio.substr(0, 3)));
        number = Trim(Tail(folio, 3));
    } else if (letter(1)) {
        if (!letter(0)) return texto;
        series = Utf8Encode(folio.substr(0, 2));
        number = Tail(folio, 2);
    } else if (IsSeriesLetter(folio[0], true)) {
        series = Utf8Encode(folio.substr(0, 1));
        number = Tail(folio, 1);
    } else {
        number = texto;
    }

    int value = 0;
    if (!TryStrToInt(number, value)) return texto;
    // Passing through an integer drops the padding: "AB0000012" splits into "AB" and "0000012" and
    // comes back as "AB12".
    return series + IntToStr(value);
}

} // namespace vrn
