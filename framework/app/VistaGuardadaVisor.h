#pragma once
// A viewer's saved view as the text values of its settings-tree key: the columns the user chose
// with their widths and titles, the grid lines, the title alignment, the sort slots and the host
// screen's view values. Each value holds at most 255 characters of the ANSI code page, its parts
// joined with ";" (the sort slots with "/").
#include "VisorReglas.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrn {

// What the host screen keeps in the viewer: filter, period, auxiliary values, branches, labels.
// The viewer only resets, keeps, saves and restores them.
struct TValoresVista {
    std::string FiltroActual;
    std::string FiltroDesc;
    int PeriodoSel = 4;
    int PeriodoUlt = 1;
    int PeriodoUltD = 1;
    int PeriodoDiaIni = 0; // whole day numbers (TDateTime)
    int PeriodoDiaFin = 0;
    bool VerOcultos = false;
    std::array<std::string, 3> Aux;
    std::array<std::string, 3> AuxAlmacenOrigenVista;
    std::array<std::string, 3> AuxCajaVista;
    std::array<std::string, 3> AuxCajaChicaVista;
    int OpcionSucVista = 1;
    int SucursalId = -1;
    std::string SucursalNombre = "Sucursales del usuario";
    bool UsuarioActivo = true;
    int OpcionSucOrigenVista = 3;
    int SucursalOrigenId = -1;
    std::string SucursalOrigenNombre = "Ninguna";
    std::string VerSolicitudesSinSucOrigen = "N";
    int OpcionEtiquetasVista = 0;
    int NumeroEtiquetas = 0;
    std::string EtiquetasIds;
    std::string EtiquetasIdsRegistry;
    std::string EtiquetasNombres;
};

// The values a viewer of that name starts with when it opens: two viewers of requests between
// branches start without a branch chosen.
TValoresVista ValoresVistaIniciales(const std::string& NomGrid);

struct TVistaVisor {
    bool LineasHoriz = true;
    bool LineasVert = true;
    int AlineacionTitulos = 0; // 0 left, 1 right, 2 centre
    TArrColsOrden Orden{0, 0, 0};
    TValoresVista Valores;
    std::vector<std::string> Selected; // the grid's column list: field TAB width TAB title
};

// The values to write, by name, in the order they are written: the columns first and "Estado",
// which says how many columns to read back, last, so that a save broken off half-way leaves the
// previous "Estado" over columns that are all declared.
std::vector<std::pair<std::string, std::string>> CodificaVista(const TVistaVisor& Vista);
inline constexpr const char* kPrefijoColumnaVista = "Columna ";

// Reads a saved view back; `Lee` gives a value's text, empty when it is missing. `Iniciales` are
// the host values the restore starts from. Nothing comes back (and nothing raises) when the view
// is incomplete or damaged: fewer than five parts in "Estado", no column or more columns than
// are declared, a sort text that is not three slots, a slot beyond the declared columns either way
// or one after the 0 that ends the list, a column that is not declared or whose width is not a
// number from kAnchoMinColumnaVisor to kAnchoMaxColumnaVisor, a number that does not read.
using TLeeValorVista = std::function<std::string(const std::string& Nombre)>;
std::optional<TVistaVisor> DecodificaVista(const TLeeValorVista& Lee, const TValoresVista& Iniciales,
                                           const TvrnReglasVisor& Reglas);

} // namespace vrn
