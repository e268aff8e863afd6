/*
 * Prepares a window's settings for storing and turns stored ones into usable values. Sizes are
 * divided by the scale factor on the way out and multiplied by it on the way back, while a zoom or
 * rectangle is checked against the current system or desktop.
 */
#include "DatosFormaReglas.h"

#include "ConvertFuncsVrn.h"

#include <cmath>

namespace vrn {

std::string LlaveForma(int anioSistema, const std::string& nombreSistema, const std::string& caption) {
    return "\\Software\\Varenta\\" + IntToStr(anioSistema) + "\\" + nombreSistema + "\\" + caption;
}

int DimensionAlmacenada(int dimension, double factorEscala) {
    // Dividing needs a positive factor; otherwise the size passes unchanged. 450 at 1.5 is stored
    // as 300.
    if (factorEscala <= 0)
        return dimension;
    return static_cast<int>(std::lround(dimension / factorEscala));
}

int DimensionCargada(int almacenada, double factorEscala) {
    return static_cast<int>(std::lround(almacenada * factorEscala));
}

int ZoomLeido(bool existeLlave, bool errorLectura, int zoomAlmacenado, int zoomSistema) {
    if (!existeLlave || errorLectura || zoomAlmacenado <= 0 || zoomAlmacenado < zoomSistema)
        return zoomSistema;
    return zoomAlmacenado;
}

TRectForma AjustaAlEscritorio(const TRectForma& ventana, const TRectForma& escritorio) {
    TRectForma r = ventana;
    const int derecha = escritorio.Left + escritorio.Width;
    const int fondo = escritorio.Top + escritorio.Height;
    // Moving comes before shrinking to save size: on a desktop 0..1000, Left 300 and Width 900
    // become Left 0 with the width intact.
    if (r.Left < escritorio.Left || r.Left + r.Width > derecha)
        r.Left = escritorio.Left;
    if (r.Top < escritorio.Top || r.Top + r.Height > fondo)
        r.Top = escritorio.Top;
    if (r.Left + r.Width > derecha)
        r.Width = derecha - r.Left;
    if (r.Top + r.Height > fondo)
        r.Height = fondo - r.Top;
    return r;
}

} // namespace vrn
