/*
 * Stateless string rules that derive unused element names, resource names and the message for a
 * missing resource.
 */
#include "ImageCollectionReglas.h"

namespace vrn {

std::string NombreElementoColeccion(const std::string& N, const std::function<bool(const std::string&)>& AExiste) {
    std::string nombre = N;
    // The number prefixes the original N, so a taken "Logo" gives "1Logo", then "2Logo".
    for (int contador = 1; AExiste(nombre); ++contador)
        nombre = std::to_string(contador) + N;
    return nombre;
}

std::array<std::string, 2> RecursosCandidatos(const std::string& N, int S, bool AEsLegacy) {
    std::string actual = "VRN_" + N + "_" + std::to_string(S);
    std::string legacy = "VRN_" + N + "L_" + std::to_string(S);
    // The flag only swaps the order: "OK" at 16 yields VRN_OKL_16 before VRN_OK_16.
    if (AEsLegacy)
        return {legacy, actual};
    return {actual, legacy};
}

std::string MensajeRecursoNoEncontrado(const std::string& N) { return "EL recurso " + N + " no ha encontrado."; }

} // namespace vrn
