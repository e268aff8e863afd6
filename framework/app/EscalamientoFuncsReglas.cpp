/*
 * Converts between screen dpi and zoom percentages and checks a zoom entered as text. The check
 * uses the system scale twice: uncapped to recognise a system beyond the maximum, and capped as
 * the lowest entry allowed.
 */
#include "EscalamientoFuncsReglas.h"

#include "ConvertFuncsVrn.h"
#include "NumFuncs.h"

#include <algorithm>
#include <cmath>

namespace vrn {

// 120 dpi gives 125 and 192 dpi gives 200.
int ZoomDeDpi(int dpi) { return static_cast<int>(std::lround(dpi / 0.96)); }

int ZoomSistemaDpi(int dpi) { return std::min(ZoomDeDpi(dpi), kZoomMaximo); }

int PpiDeZoom(int zoom) { return static_cast<int>(std::lround(zoom * 0.96)); }

int GetHeightFont(int aOriginalSize, int aEscala) {
    return -static_cast<int>(std::lround(static_cast<double>(aOriginalSize) * aEscala / 72.0));
}

bool MismaEscala(double a, double b) { return CompareNum(a, b, 0.01L) == 0; }

TValidacionEscala ValidaEscala(const std::string& aEscala, bool aValidarSistemaOperativo, int dpi) {
    TValidacionEscala r;
    // Text that is no integer is refused with an empty Mensaje, as is a number outside the range
    // below.
    if (!TryStrToInt(aEscala, r.Escala))
        return r;
    const int sistema = ZoomDeDpi(dpi);
    const int tope = ZoomSistemaDpi(dpi);
    if (aValidarSistemaOperativo) {
        // Runs before the range check, so at 192 dpi even 500 is accepted and becomes 175.
        if (sistema > kZoomMaximo) {
            r.Escala = tope;
            r.Valida = true;
            return r;
        }
    }
    if (r.Escala > kZoomMaximo || r.Escala < kZoomMinimo)
        return r;
    // Compared with the capped system zoom: above 175 % the uncapped scale would refuse every
    // allowed value, 175 included.
    if (r.Escala >= tope) {
        r.Valida = true;
        return r;
    }
    r.Mensaje = "No es posible indicar una escala menor a la escala del sistema operativo";
    // Reached only when aValidarSistemaOperativo is false, since otherwise such a system has
    // already returned.
    if (sistema > kZoomMaximo)
        r.Mensaje += " o al valor máximo soportado por Varenta";
    r.Mensaje += " (" + IntToStr(tope) + "%).";
    return r;
}

} // namespace vrn
