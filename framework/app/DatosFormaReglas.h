#pragma once
// The arithmetic of the stored window settings, without Qt: the settings key of a window, sizes
// stored at 100 %, the zoom to show a window at, and fitting a window into the desktop.
#include <string>

namespace vrn {

// The per-user key of a window: "\Software\Varenta\" + year + "\" + system name + "\" + caption.
// An empty system name leaves an empty segment, which the settings store drops.
std::string LlaveForma(int anioSistema, const std::string& nombreSistema, const std::string& caption);

// The main window's settings are kept under this name instead of its caption.
inline constexpr const char* kCaptionVentanaPrincipal = "Ventana principal";

// A client size as stored (at 100 %) and back at a window's scale factor.
int DimensionAlmacenada(int dimension, double factorEscala);
int DimensionCargada(int almacenada, double factorEscala);

// The zoom to show a window at: the system zoom when the key is missing, the value could not be
// read, or the stored value is not positive or lies below the system zoom; else the stored value,
// without an upper limit (the caller that scales applies it).
int ZoomLeido(bool existeLlave, bool errorLectura, int zoomAlmacenado, int zoomSistema);

struct TRectForma {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TRectForma&) const = default;
};

// Fits a window into the desktop: moved to the desktop's left or top edge when it starts before it
// or runs past its far edge, then shrunk to what is left. The desktop may start at negative
// coordinates (a monitor left of or above the primary one), and that origin is respected.
TRectForma AjustaAlEscritorio(const TRectForma& ventana, const TRectForma& escritorio);

} // namespace vrn
