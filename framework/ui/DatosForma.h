#pragma once
// Per-window, per-user settings in the XML settings store: position, client size stored at 100 %
// so that a window keeps its proportions at any zoom, the zoom to show it at, and the layout of
// its toolbars. The key is "\Software\Varenta\" + system year + "\" + system name + "\" + the
// window's caption at the time of the call.
class QWidget;

namespace vrn {

// The screen's display scale in percent, at most 175.
int ZoomSistema();
// Stores position and client size; then the toolbars unless `SinBarras`.
void GuardarDimensiones(QWidget* forma, bool SinBarras);
// Stores the layout of the toolbars of a main window (written only, never restored).
void GuardarBarras(QWidget* forma);
// The zoom to show the window at: the stored "Zoom", never below the system zoom.
int LeerZoom(QWidget* forma);
// Restores the stored client size at the window's scale, then fits it into the desktop.
void CargarDimensiones(QWidget* forma);
// Fits the window into the virtual desktop.
void AjustarAlEscritorio(QWidget* forma);

} // namespace vrn
