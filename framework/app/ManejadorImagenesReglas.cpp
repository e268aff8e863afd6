/*
 * Decides from names and sizes alone; both format checks cut the extension with the same helper
 * and compare it in upper case, so "foto.Png" passes as ".PNG".
 */
#include "ManejadorImagenesReglas.h"

#include "Utf8Funcs.h"

#include <array>

namespace vrn {

std::string ExtensionArchivoImagen(std::string_view AFileName) {
    // Searching for both characters finds whichever comes last: in "v1.2/foto" that is the slash,
    // so the folder's dot is not taken for an extension.
    const std::size_t punto = AFileName.find_last_of("./");
    if (punto == std::string_view::npos || AFileName[punto] != '.')
        return "";
    return std::string(AFileName.substr(punto));
}

bool EsExtensionImagenAceptada(std::string_view AFileName) {
    static constexpr std::array<std::string_view, 7> kAceptadas{".JPEG", ".JPG", ".BMP", ".ICO",
                                                                ".EMF",  ".WMF", ".PNG"};
    const std::string ext = UpperCase(ExtensionArchivoImagen(AFileName));
    for (const auto a : kAceptadas)
        if (ext == a)
            return true;
    return false;
}

bool EsExtensionMetaArchivo(std::string_view AFileName) {
    const std::string ext = UpperCase(ExtensionArchivoImagen(AFileName));
    return ext == ".EMF" || ext == ".WMF";
}

bool DebeAjustarImagen(bool AForzarAjuste, int AAnchoImagen, int AAltoImagen, int AAnchoControl, int AAltoControl) {
    return AForzarAjuste || AAltoImagen > AAltoControl || AAnchoImagen > AAnchoControl;
}

} // namespace vrn
