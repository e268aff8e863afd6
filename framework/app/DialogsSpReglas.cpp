/*
 * Computes the message dialog's geometry in two stages. Font measurements become metrics, from
 * which the builder's layout places icon, text and buttons; the layout for showing then starts
 * from finished rectangles and recomputes the client size and the button row. Nothing is kept
 * between calls.
 */
#include "DialogsSpReglas.h"

#include <algorithm>

namespace vrn {

int MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    if (c == 0)
        return 0;
    std::int64_t p = a * b;
    // The sign is set aside so that adding half the divisor rounds away from zero on both sides:
    // -5 x 1 / 2 becomes (5 + 1) / 2 = 3, then -3. The product must fit in 64 bits and the result
    // in an int.
    const bool negativo = (p < 0) != (c < 0);
    if (p < 0)
        p = -p;
    if (c < 0)
        c = -c;
    const std::int64_t r = (p + c / 2) / c;
    return static_cast<int>(negativo ? -r : r);
}

TMetricasDialogo MetricasDialogo(int anchoPromedio, int altoPromedio, int dpi) {
    TMetricasDialogo m;
    m.MargenH = MulDiv(8, anchoPromedio, 4);
    // The divisor is 8 at 96 dpi and grows with the dpi, as do those of the button size, which
    // offsets a font measured larger at that dpi. Below 12 dpi it is 0 and MulDiv returns 0.
    m.MargenV = MulDiv(8, altoPromedio, dpi / 12);
    m.EspacioH = MulDiv(10, anchoPromedio, 4);
    m.EspacioV = MulDiv(10, altoPromedio, 8);
    m.AnchoBoton = MulDiv(50, anchoPromedio, dpi / 24);
    m.AltoBoton = MulDiv(14, altoPromedio, MulDiv(dpi, 8, 96));
    m.EspacioBotones = MulDiv(4, anchoPromedio, 4);
    m.TamIcono = MulDiv(32, dpi, 96);
    return m;
}

TDisenoDialogo DisenoDialogo(const TMetricasDialogo& m, int anchoTexto, int altoTexto, bool hayIcono,
                             const std::vector<int>& anchosCaption) {
    TDisenoDialogo d;
    d.HayIcono = hayIcono;
    d.AnchoBoton = m.AnchoBoton;
    // The widest caption sets the width of all buttons, so the row stays even.
    for (int ancho : anchosCaption)
        d.AnchoBoton = std::max(d.AnchoBoton, ancho);

    int anchoBloque = anchoTexto;
    int altoBloque = altoTexto;
    if (hayIcono) {
        anchoBloque += m.TamIcono + m.EspacioH;
        altoBloque = std::max(altoBloque, m.TamIcono);
    }
    const int n = static_cast<int>(anchosCaption.size());
    // Two buttons of 75 with a gap of 4 take 154. Without buttons the row is 0 rather than minus
    // one gap.
    const int anchoFila = n > 0 ? n * d.AnchoBoton + (n - 1) * m.EspacioBotones : 0;

    d.ClientWidth = std::max(anchoBloque, anchoFila) + 2 * m.MargenH;
    d.ClientHeight = altoBloque + m.AltoBoton + m.EspacioV + 2 * m.MargenV;

    if (hayIcono)
        d.Icono = {m.MargenH, m.MargenV, m.TamIcono, m.TamIcono};
    d.Mensaje = {m.MargenH + (hayIcono ? m.TamIcono + m.EspacioH : 0), m.MargenV, anchoTexto, altoTexto};

    const int top = altoBloque + m.MargenV + m.EspacioV;
    int left = (d.Mensaje.Right() - anchoFila) / 2;
    for (int i = 0; i < n; ++i) {
        d.Botones.push_back({left, top, d.AnchoBoton, m.AltoBoton});
        left += d.AnchoBoton + m.EspacioBotones;
    }
    return d;
}

TDisenoMostrado DisenoAlMostrar(const TRectDlg& mensaje, const TRectDlg* icono, const std::vector<TRectDlg>& botones,
                                int dpiDialogo) {
    const int s8 = MulDiv(8, dpiDialogo, 96);
    const int s16 = MulDiv(16, dpiDialogo, 96);
    TDisenoMostrado d;
    d.ClientWidth = mensaje.Right() + s8;

    const int n = static_cast<int>(botones.size());
    int total = 0;
    for (const TRectDlg& b : botones)
        total += b.Width;
    if (n > 0)
        total += s8 * (n - 1);
    int left = (d.ClientWidth - total) / 2;
    // The row does not fit under the label, so the client follows the row instead. At 96 dpi, a
    // label ending at 100 gives a client of 108; two 75-pixel buttons need 158, left would be -25,
    // and the client widens to 174.
    if (left < 8) {
        d.ClientWidth = total + s16;
        left = 8;
    }
    int top = mensaje.Bottom() + s8;
    if (icono)
        top = std::max(top, icono->Bottom() + s8);

    // Starts from the label and icon so that the height also covers them when there are no buttons
    // or the icon reaches lowest.
    int fondo = mensaje.Bottom();
    if (icono)
        fondo = std::max(fondo, icono->Bottom());
    for (const TRectDlg& b : botones) {
        d.Botones.push_back({left, top, b.Width, b.Height});
        left += b.Width + s8;
        fondo = std::max(fondo, top + b.Height);
    }
    d.ClientHeight = fondo + s8;
    return d;
}

} // namespace vrn
