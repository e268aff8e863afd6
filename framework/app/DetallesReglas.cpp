/*
 * Works out file names, line bytes and control positions for the two detail windows. Both layouts
 * are computed entirely at 96 dpi and scaled as the last step, so the distances between controls
 * are settled before any rounding.
 */
#include "DetallesReglas.h"

#include "TextCodec.h"

#include <algorithm>

namespace vrn {

namespace {

constexpr int kAnchoBoton = 75;
constexpr int kAltoBoton = 22;
constexpr int kAnchoGridDisenado = 320;
constexpr int kAltoGridDisenado = 120;
constexpr int kAnchoMemoDisenado = 469;
constexpr int kAltoMemoDisenado = 115;

// Position and size are rounded separately, so a scaled right or bottom edge can differ by a pixel
// from the same edge scaled directly.
TRectDlg Escala(const TRectDlg& r, int ppi) {
    return {MulDiv(r.Left, ppi, 96), MulDiv(r.Top, ppi, 96), MulDiv(r.Width, ppi, 96), MulDiv(r.Height, ppi, 96)};
}

} // namespace

std::string NombreArchivoDetalles(const std::string& AElegido) {
    if (AElegido.find(".txt") != std::string::npos)
        return AElegido;
    return AElegido + ".txt";
}

std::string NombrePropuestoDetalles(const std::string& AGuardado) {
    const std::size_t barra = AGuardado.rfind('/');
    std::string nombre = barra == std::string::npos ? AGuardado : AGuardado.substr(barra + 1);
    // Searched only after the folders are gone, so a dot in a folder name does no harm. Only the
    // last extension goes: "/tmp/a.b.txt" gives "a.b".
    const std::size_t punto = nombre.rfind('.');
    if (punto != std::string::npos)
        nombre.erase(punto);
    return nombre;
}

std::string LineaArchivoDetalles(const std::string& ATexto) {
    // Every line end becomes LF first, then each LF the CR LF of the file.
    const std::string lf = ConsoleLineEnds(ATexto);
    std::string linea;
    linea.reserve(lf.size() + 2);
    for (const char c : lf) {
        // Relies on the text holding no CR of its own by now; otherwise a CR LF would come out as
        // CR CR LF.
        if (c == '\n')
            linea += '\r';
        linea += c;
    }
    return Utf8ToAnsi(linea) + "\r\n";
}

TDisenoDetallesGrid DisenoDetallesGrid(int AnchoGrid, int AltoGrid, int ppi) {
    const int ancho = AnchoGrid > 0 ? AnchoGrid : kAnchoGridDisenado;
    const int alto = AltoGrid > 0 ? AltoGrid : kAltoGridDisenado;
    const TRectDlg grid{8, 8, ancho, alto};
    // Placed from the right: with the designed grid, Right() is 328 and Bottom() 128, so Guardar
    // starts at 253, 136 and Aceptar at 166. The client becomes 341 x 166.
    const TRectDlg guardar{grid.Right() - kAnchoBoton, grid.Bottom() + 8, kAnchoBoton, kAltoBoton};
    const TRectDlg aceptar{guardar.Left - kAnchoBoton - 12, guardar.Top, kAnchoBoton, kAltoBoton};
    TDisenoDetallesGrid d;
    d.ClientWidth = MulDiv(grid.Right() + 13, ppi, 96);
    d.ClientHeight = MulDiv(guardar.Bottom() + 8, ppi, 96);
    d.Grid = Escala(grid, ppi);
    d.Guardar = Escala(guardar, ppi);
    d.Aceptar = Escala(aceptar, ppi);
    d.FooterLeft = MulDiv(10, ppi, 96);
    d.FooterTop = MulDiv(guardar.Top - 4, ppi, 96);
    return d;
}

TDisenoDetallesMemo DisenoDetallesMemo(int ClientWidth, int ClientHeight, bool ShowBtnGuardar, int ppi) {
    const int ancho = ClientWidth > 0 ? ClientWidth : kAnchoMemoDisenado;
    const int alto = ClientHeight > 0 ? ClientHeight : kAltoMemoDisenado;
    // The text is anchored on all four sides and the buttons to the bottom right corner: they
    // move with the difference to the designed client.
    const int dx = ancho - kAnchoMemoDisenado;
    const int dy = alto - kAltoMemoDisenado;
    // A client much smaller than the design would make the size negative, so it stops at 0: width
    // 10 gives dx -459 and 454 - 459 = -5.
    const TRectDlg memo{8, 8, std::max(0, 454 + dx), std::max(0, 73 + dy)};
    const TRectDlg guardar{387 + dx, 87 + dy, kAnchoBoton, kAltoBoton};
    // 307 leaves 5 pixels before Guardar at 387. Guardar's rectangle is filled in even when the
    // button is not wanted, and then equals this one.
    const TRectDlg aceptar{(ShowBtnGuardar ? 307 : 387) + dx, 87 + dy, kAnchoBoton, kAltoBoton};
    TDisenoDetallesMemo d;
    d.ClientWidth = MulDiv(ancho, ppi, 96);
    d.ClientHeight = MulDiv(alto, ppi, 96);
    d.Memo = Escala(memo, ppi);
    d.Guardar = Escala(guardar, ppi);
    d.Aceptar = Escala(aceptar, ppi);
    return d;
}

} // namespace vrn
