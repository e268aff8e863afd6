#pragma once
// The zoom arithmetic of the windows, without Qt: the screen's dpi comes in as a number.
// A zoom z is a percentage; it stands for a resolution of z x 0.96 dpi (100 % = 96 dpi).
#include <string>

namespace vrn {

// The highest zoom the windows are shown at.
inline constexpr int kZoomMaximo = 175;
inline constexpr int kZoomMinimo = 100;

// round(dpi / 0.96): the system's display scale in percent, not limited.
int ZoomDeDpi(int dpi);
// The system zoom: the display scale, at most 175.
int ZoomSistemaDpi(int dpi);
// round(zoom x 0.96): the resolution a window is rescaled to for a zoom.
int PpiDeZoom(int zoom);
// The font height in pixels (negative, character height) of a size in points at a zoom.
int GetHeightFont(int aOriginalSize, int aEscala);
// Whether two zoom factors are the same zoom: their difference rounds to 0 at a step of 0.01.
bool MismaEscala(double a, double b);

// The outcome of checking a zoom typed by the user. `Mensaje`, when not empty, is the error the
// user must see (the caller shows it); `Escala` is the value to use when `Valida`.
struct TValidacionEscala {
    bool Valida = false;
    int Escala = 0;
    std::string Mensaje;
};
// `aValidarSistemaOperativo`: on a system above 175 % every integer entry becomes 175.
// Otherwise the entry must lie in 100..175 and be no smaller than the system zoom (which is at
// most 175, so 175 stays valid on any system).
TValidacionEscala ValidaEscala(const std::string& aEscala, bool aValidarSistemaOperativo, int dpi);

} // namespace vrn
