#pragma once
// The rules of the two detail windows that need no window: the file a save goes to, the name the
// save dialog proposes, the bytes of one saved line and where the controls of each window sit at a
// dpi. Sizes are given in pixels at 96 dpi, as the windows are designed, and come back at `ppi`.
#include "DialogsSpReglas.h"

#include <string>

namespace vrn {

// What the save dialog proposes when no file was saved before.
inline constexpr const char* kArchivoDetallesPorOmision = "Rechazos";

// The file a save goes to: the chosen name with ".txt" appended, unless it already holds ".txt"
// (in that case) anywhere: "a.TXT" gives "a.TXT.txt", "a.txt.bak" stays as it is.
std::string NombreArchivoDetalles(const std::string& AElegido);

// The name the save dialog proposes for a file saved before: its last path component without
// the extension.
std::string NombrePropuestoDetalles(const std::string& AGuardado);

// One line of a saved text: Windows-1252, ended by CR LF. A line break inside the text (CR LF, a
// lone CR or a lone LF) ends its line with CR LF as well, so the file has no other line end.
std::string LineaArchivoDetalles(const std::string& ATexto);

// The rows window: the grid, then the two buttons under its right edge and the footer line to
// their left. A size that is not positive keeps the designed grid (320 x 120).
struct TDisenoDetallesGrid {
    int ClientWidth = 0;
    int ClientHeight = 0;
    TRectDlg Grid;
    TRectDlg Aceptar;
    TRectDlg Guardar;
    int FooterLeft = 0;
    int FooterTop = 0;
    bool operator==(const TDisenoDetallesGrid&) const = default;
};
TDisenoDetallesGrid DisenoDetallesGrid(int AnchoGrid, int AltoGrid, int ppi);

// The text window at a client size: the text fills it and the buttons keep their distance to the
// bottom right corner. Without the save button "&Aceptar" takes its place. A size that is not
// positive keeps the designed client (469 x 115).
struct TDisenoDetallesMemo {
    int ClientWidth = 0;
    int ClientHeight = 0;
    TRectDlg Memo;
    TRectDlg Aceptar;
    TRectDlg Guardar;
    bool operator==(const TDisenoDetallesMemo&) const = default;
};
TDisenoDetallesMemo DisenoDetallesMemo(int ClientWidth, int ClientHeight, bool ShowBtnGuardar, int ppi);

} // namespace vrn
