#pragma once
// The rules the picture handling decides by, apart from any picture: which file names it loads and
// when a picture is stretched to its control.
#include <string>
#include <string_view>

namespace vrn {

// The extension of a file name as the picture loading reads it: from the last "." of the last path
// part, the dot included; empty when that part has none.
std::string ExtensionArchivoImagen(std::string_view AFileName);

// Whether loading from a file name takes the file: ".JPEG", ".JPG", ".BMP", ".ICO", ".EMF", ".WMF"
// or ".PNG", in any case. Other formats the decoder knows (".GIF", ".TIF") are refused on purpose.
bool EsExtensionImagenAceptada(std::string_view AFileName);

// ".EMF" or ".WMF" in any case: a metafile, which must be rendered before it can be shown.
bool EsExtensionMetaArchivo(std::string_view AFileName);

// A picture is stretched to its control when asked to, or when it is wider or taller than the
// control; otherwise it is drawn at its natural size.
bool DebeAjustarImagen(bool AForzarAjuste, int AAnchoImagen, int AAltoImagen, int AAnchoControl, int AAltoControl);

} // namespace vrn
