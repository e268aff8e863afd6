#pragma once
// The data grid's rules without the widget: the column list lines, the rescaling that keeps the
// columns filling the grid's width, and the incremental search by typing. TvrnCustomDBGrid and
// TvrnDBGrid (DBGridVrn.h) are the view over them.
#include "DAIBCDataSet.h" // TLocateOptions

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vrn {

// -- column list --------------------------------------------------------------------------------

// One shown column of a grid.
struct TvrnColumnaRejilla {
    TvrnColumnaRejilla() = default;
    TvrnColumnaRejilla(std::string campo, int ancho, std::string titulo = {})
        : Campo(std::move(campo)), Ancho(ancho), Titulo(std::move(titulo)) {}

    std::string Campo;        // field of the data set (found whatever its case)
    int Ancho = 10;           // display width in characters: the reference for the rescaling
    std::string Titulo;       // title; the field name when empty
    bool SoloLectura = true;  // the grid is read-only display: kept for the layouts that say so
    std::string ValorMarcado; // the value shown as a ticked box; empty: no check box
};

// A line of the column list: field name, TAB, width in characters, TAB, title. The width is the
// integer after the first TAB (10 when there is none); the title is the rest up to the next TAB.
TvrnColumnaRejilla LeeLineaColumna(const std::string& linea);
std::string LineaColumna(const TvrnColumnaRejilla& columna);

// -- widths in characters -----------------------------------------------------------------------

// The widest column in pixels: a width read from a damaged column list stops here.
constexpr int kAnchoMaximoColumna = 1'000'000;

// A column `caracteres` wide, in pixels: that many times the width of a digit ("0") of the grid's
// font, so that a number or a code of that many characters shows whole, plus `relleno`, the room
// the cell and its title keep around their text. Between 0 and kAnchoMaximoColumna.
int AnchoColumnaPixeles(int caracteres, int anchoCero, int relleno);

// The other way, for a column the user dragged to `pixeles`: the nearest whole number of
// characters, at least 1, so that the width comes back as it was left.
int CaracteresColumna(int pixeles, int anchoCero, int relleno);

// -- rescaling ----------------------------------------------------------------------------------

// The indicator column keeps this width at every scale.
constexpr int kAnchoIndicador = 10;

struct TGeometriaRejilla {
    int AnchoDisponible = 0;   // W: what the columns may fill
    int AnchoLinea = 0;        // the width every column adds for its grid line
    bool SinBorde = false;     // the grid has no border
    bool ConIndicador = false; // the first column is the record indicator
};

// W: with a vertical scroll bar, the grid's width less the scroll thumb and 5; otherwise the
// client width.
int AnchoDisponibleRejilla(int anchoRejilla, int anchoCliente, bool barraVertical, int anchoThumb);

// What the columns take now: a line per column (4 less without border) plus every width.
// `anchos` holds every column, the indicator first when there is one.
int TotalAnchosRejilla(const std::vector<int>& anchos, const TGeometriaRejilla& g);

// The widths that fill W in proportion to the reference widths (characters): the indicator, when
// there is one, first at kAnchoIndicador, then one per reference width. When the rounded shares
// exceed W the excess E is taken back, E div n from every data column and E mod n also from the
// last one (n the number of reference widths); no width goes below 0. Empty when there is nothing
// to share (no reference widths, or they add up to 0).
std::vector<int> EscalaAnchosRejilla(const std::vector<int>& referencia, const TGeometriaRejilla& g);

// -- incremental search -------------------------------------------------------------------------

// Silence after which typing starts a new search text, and the longest search text (characters).
constexpr std::uint64_t kPausaBusqIncMs = 2000;
constexpr int kLargoMaxBusqInc = 32;

// The search text of one grid and the tick of the last search key (shared by every grid of the
// process: the grid keeps it apart).
struct TBusquedaIncremental {
    std::string Texto;
    std::uint64_t* UltimaTecla = nullptr;
};

enum TAccionBusqInc {
    abiNinguna,          // nothing to do (the text may have been cleared)
    abiAlternaSeleccion, // toggle the selection of the current record
    abiLocaliza          // locate Valor in Campo with Opciones (under the wait cursor)
};

struct TDecisionBusqInc {
    TAccionBusqInc Accion = abiNinguna;
    std::string Campo;
    std::string Valor;
    TLocateOptions Opciones = 0;
    // The search text after the locate: always Candidato, or only when the record was found (and
    // then a failing locate is no error either).
    std::string Candidato;
    bool SoloSiEncuentra = false;
};

// Decides what a typed key does: Backspace (8) and Esc (27) clear the text; keys outside 32-255
// are ignored; after more than kPausaBusqIncMs since the last search key the text starts anew; a
// space on a multi-select grid with no text and some records toggles the selection; a key past
// kLargoMaxBusqInc characters is ignored. Otherwise the locate follows the searched field:
// FOLIO or POLIZA (a valid folio: its stored form, case-insensitive), CUENTA_JT (partial in
// CUENTA_PT), NUMERO (exact in NUMERO), any other (partial, case-insensitive). `ahora` is the
// tick of this key in milliseconds; it is stored unless the key clears, is ignored or toggles.
TDecisionBusqInc DecideBusqInc(TBusquedaIncremental& busqueda, char32_t tecla, std::uint64_t ahora,
                               const std::string& campo, bool multiSeleccion, bool hayRegistros);

// The search text once the locate of a decision has run (`encontrado` false when it failed).
void AplicaBusqInc(TBusquedaIncremental& busqueda, const TDecisionBusqInc& decision, bool encontrado);

} // namespace vrn
