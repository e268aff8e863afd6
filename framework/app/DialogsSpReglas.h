#pragma once
// The arithmetic of the message dialog: its metrics, the layout its builder gives it and the
// layout it takes when it is shown. Pure functions: the font metrics, the measured text and the
// dpi come in as numbers, so the tables can be checked without a screen.
#include <cstdint>
#include <vector>

namespace vrn {

// a x b / c rounded to the nearest integer (halves away from zero) in 64-bit precision; 0 for
// c = 0, so a screen that reports no dpi gives empty sizes instead of a crash.
int MulDiv(std::int64_t a, std::int64_t b, std::int64_t c);

struct TRectDlg {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    bool operator==(const TRectDlg&) const = default;
};

struct TMetricasDialogo {
    int MargenH = 0;
    int MargenV = 0;
    int EspacioH = 0;
    int EspacioV = 0;
    int AnchoBoton = 0;
    int AltoBoton = 0;
    int EspacioBotones = 0;
    int TamIcono = 0;
    bool operator==(const TMetricasDialogo&) const = default;
};

// Metrics from the average character size of the dialog font (width and height of the 52 letters
// A-Z a-z, the width divided by 52) at the screen's dpi.
TMetricasDialogo MetricasDialogo(int anchoPromedio, int altoPromedio, int dpi);

// The builder's layout. `anchosCaption` holds, per requested button in ordinal order, the cached
// caption width (caption width + 8); the buttons are at least that wide.
struct TDisenoDialogo {
    int ClientWidth = 0;
    int ClientHeight = 0;
    int AnchoBoton = 0;
    bool HayIcono = false;
    TRectDlg Icono;
    TRectDlg Mensaje;
    std::vector<TRectDlg> Botones;
};
TDisenoDialogo DisenoDialogo(const TMetricasDialogo& m, int anchoTexto, int altoTexto, bool hayIcono,
                             const std::vector<int>& anchosCaption);

// The layout once the dialog is shown at `dpiDialogo`: the client width follows the label, the
// buttons are centred under the label (and the icon) with 8-pixel gaps scaled to the dialog.
struct TDisenoMostrado {
    int ClientWidth = 0;
    int ClientHeight = 0;
    std::vector<TRectDlg> Botones;
};
TDisenoMostrado DisenoAlMostrar(const TRectDlg& mensaje, const TRectDlg* icono, const std::vector<TRectDlg>& botones,
                                int dpiDialogo);

} // namespace vrn
