#include "VersionTextoVrn.h"

#include "VrnError.h"

#include <charconv>
#include <climits>
#include <vector>

namespace vrn {

namespace {

const char* const kFormatoIncorrecto = "Formato de versión incorrecto.";

// A part of the version as its value; false for anything but decimal digits that fit an int. An
// integer reader would also take "+1", "-1", " 1" or a hexadecimal "$A", none of which a version
// writes.
bool LeeParte(const std::string& AParte, int& AValor) {
    if (AParte.empty())
        return false;
    for (const char c : AParte)
        if (c < '0' || c > '9')
            return false;
    const char* fin = AParte.data() + AParte.size();
    const auto [ptr, ec] = std::from_chars(AParte.data(), fin, AValor);
    return ec == std::errc() && ptr == fin;
}

} // namespace

int VersionTextoAEntero(const std::string& ATexto) {
    // Every "." splits, so "7.22." has an empty last part and "7..2" an empty middle one.
    std::vector<std::string> partes(1);
    for (const char c : ATexto) {
        if (c == '.')
            partes.emplace_back();
        else
            partes.back() += c;
    }
    if (partes.size() != 3)
        throw EVrnError(kFormatoIncorrecto);
    int a = 0, b = 0, c = 0;
    if (!LeeParte(partes[0], a) || !LeeParte(partes[1], b) || !LeeParte(partes[2], c))
        throw EVrnError(kFormatoIncorrecto);
    // The product's messages call the last part the minor version and the middle one the major.
    if (c >= 100)
        throw EVrnError("Versión menor demasiado grande.");
    if (b >= 100)
        throw EVrnError("Versión mayor demasiado grande.");
    const long long version = a * 10000LL + b * 100 + c;
    if (version > INT_MAX)
        throw EVrnError(kFormatoIncorrecto);
    return static_cast<int>(version);
}

} // namespace vrn
