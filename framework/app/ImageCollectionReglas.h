#pragma once
// How an image collection names its items and finds their drawings in the resource library, apart
// from any picture.
#include <array>
#include <functional>
#include <string>

namespace vrn {

// The item name for image `N`: N itself, or, while the collection already holds that name, a
// counter in decimal (from 1) followed by N.
std::string NombreElementoColeccion(const std::string& N, const std::function<bool(const std::string&)>& AExiste);

// The two resource names of image `N` in size `S`, in the order they are tried: the current
// drawing "VRN_" + N + "_" + S first and the legacy one "VRN_" + N + "L_" + S second, or the
// other way round when the collection prefers the legacy drawing.
std::array<std::string, 2> RecursosCandidatos(const std::string& N, int S, bool AEsLegacy);

// The error text for an image that the library lacks in some size.
std::string MensajeRecursoNoEncontrado(const std::string& N);

} // namespace vrn
