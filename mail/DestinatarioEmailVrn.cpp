/*
 * Splits one recipient text into display name and address, and marks it as loaded only once the
 * address has passed validation.
 */
#include "DestinatarioEmailVrn.h"

#include "Utf8Funcs.h"
#include "ValidadorEmailVrn.h"

namespace vrn {

bool TvrnDestinatarioEmail::LoadFromString(const std::string& ADestinatarioStr, std::string& DescError) {
    // Reset first, so that an object used again does not still count as loaded after a failure.
    FLoaded = false;
    const std::string texto = Trim(ADestinatarioStr);
    const std::size_t barra = texto.find('|');
    std::string direccion;
    if (barra == std::string::npos) {
        FNombre.clear();
        direccion = texto;
    } else {
        FNombre = Trim(texto.substr(0, barra));
        // Only the first bar separates: "a|b|c" gives the name "a" and the address "b|c", which
        // goes whole to the validator.
        direccion = Trim(texto.substr(barra + 1));
    }
    if (direccion.empty()) {
        DescError = "La dirección no cumple con el formato nombre@dominio.";
        return false;
    }
    FEmail = direccion;
    if (!TvrnValidadorEmail::ValidarEmail(FEmail, DescError))
        return false;
    FLoaded = true;
    return true;
}

} // namespace vrn
