/*
 * Turns a viewer's saved view into named text values and back. CodificaVista joins the parts of
 * each value through Valor; DecodificaVista splits them with Partes, checks bounded numbers with
 * Entero and rebuilds tails that held ";" with Resto. The two must agree on value names and part
 * order, so a change to one needs the matching change in the other. Decoding starts from the
 * caller's initial values, reads "Estado" first because it gives the column count, and yields
 * either a whole view or none.
 */
#include "VistaGuardadaVisor.h"

#include "ConvertFuncsVrn.h"
#include "DateTimeFuncsVrn.h"
#include "DateTimeVrn.h"
#include "Strings.h"
#include "VrnError.h"

#include <cmath>
#include <exception>

namespace vrn {

namespace {

// One value: its parts joined with ";", cut as the message buffer cuts (255 characters of the
// 8-bit code page), without the process's buffer and whatever another caller left in it.
std::string Valor(const std::vector<std::string>& partes) {
    std::string valor;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        // An empty part still keeps its place: "a", "" and "c" give "a;;c".
        if (i > 0)
            valor += ";";
        valor += partes[i];
    }
    // The cut falls on the joined text, so what goes beyond the limit is lost from the last parts,
    // not from each part in turn.
    return CorteMsgBuffer(valor);
}

std::string Bit(bool b) { return b ? "1" : "0"; }

std::vector<std::string> Partes(const std::string& valor, const char* separador = ";") {
    std::vector<std::string> partes;
    SplitToList(valor, separador, partes);
    return partes;
}

// A number the viewer wrote, read back only within what it can be: anything else is a damaged
// view, which the caller abandons.
int Entero(const std::string& texto, int minimo, int maximo) {
    int valor = 0;
    // The order of the tests matters: the range is looked at only once the text has been read as a
    // number.
    if (!TryStrToInt(texto, valor) || valor < minimo || valor > maximo)
        throw EVrnError("Vista guardada dañada: '" + texto + "'");
    return valor;
}

// The parts from `desde` on, as one: a last part that itself held ";" is not cut short.
std::string Resto(const std::vector<std::string>& partes, std::size_t desde) {
    std::string texto;
    // With the parts "2", "5" and "9", starting at 1 gives "5;9"; starting past the end gives an
    // empty text.
    for (std::size_t i = desde; i < partes.size(); ++i)
        texto += (i > desde ? ";" : "") + partes[i];
    return texto;
}

} // namespace

TValoresVista ValoresVistaIniciales(const std::string& NomGrid) {
    TValoresVista v;
    // Only the branch choice and the active-user flag differ here; the other values keep the
    // defaults declared in TValoresVista.
    if (NomGrid == "VisorSOLICITUDES" || NomGrid == "VisorTRASPASOS") {
        v.OpcionSucVista = 3;
        v.SucursalNombre = "Ninguna";
        v.UsuarioActivo = false;
    }
    return v;
}

std::vector<std::pair<std::string, std::string>> CodificaVista(const TVistaVisor& Vista) {
    const TValoresVista& v = Vista.Valores;
    std::vector<std::pair<std::string, std::string>> valores;
    for (std::size_t n = 0; n < Vista.Selected.size(); ++n) {
        const TvrnColumnaRejilla c = LeeLineaColumna(Vista.Selected[n]);
        // The title goes last because it is free text: the reader takes field and width by
        // position and joins whatever follows as the title.
        valores.emplace_back(kPrefijoColumnaVista + std::to_string(n), Valor({c.Campo, IntToStr(c.Ancho), c.Titulo}));
    }
    const auto tres = [](const std::array<std::string, 3>& a) { return Valor({a[0], a[1], a[2]}); };
    valores.emplace_back("Filtros", Valor({v.FiltroActual, v.FiltroDesc}));
    valores.emplace_back("Período", Valor({IntToStr(v.PeriodoSel), IntToStr(v.PeriodoUlt), IntToStr(v.PeriodoUltD),
                                           IntToStr(v.PeriodoDiaIni), IntToStr(v.PeriodoDiaFin)}));
    valores.emplace_back("Auxiliares", tres(v.Aux));
    valores.emplace_back("AlmacenOrigenVista", tres(v.AuxAlmacenOrigenVista));
    valores.emplace_back("CajaVista", tres(v.AuxCajaVista));
    valores.emplace_back("CajaChicaVista", tres(v.AuxCajaChicaVista));
    valores.emplace_back("Usuario activo", Bit(v.UsuarioActivo));
    valores.emplace_back("Ver ocultos", Bit(v.VerOcultos));
    valores.emplace_back("SucursalVista",
                         Valor({IntToStr(v.OpcionSucVista), IntToStr(v.SucursalId), v.SucursalNombre}));
    valores.emplace_back("SucursalOrigenVista", Valor({IntToStr(v.OpcionSucOrigenVista), IntToStr(v.SucursalOrigenId),
                                                       v.SucursalOrigenNombre, v.VerSolicitudesSinSucOrigen}));
    valores.emplace_back("EtiquetasVista", Valor({IntToStr(v.OpcionEtiquetasVista), v.EtiquetasIdsRegistry}));
    // The slots are joined with "/" so that they stay one part of "Estado": two columns, both grid
    // lines, left titles and the slots 3, -1, 0 give "2;1;1;0;3/-1/0", which splits back into five
    // parts.
    const std::string orden =
        IntToStr(Vista.Orden[0]) + "/" + IntToStr(Vista.Orden[1]) + "/" + IntToStr(Vista.Orden[2]);
    valores.emplace_back("Estado",
                         Valor({IntToStr(static_cast<std::int64_t>(Vista.Selected.size())), Bit(Vista.LineasHoriz),
                                Bit(Vista.LineasVert), IntToStr(Vista.AlineacionTitulos), orden}));
    return valores;
}

// The result is built in a local view and handed over only at the end, so a rejected column leaves
// nothing half restored. NumeroEtiquetas, EtiquetasIds and EtiquetasNombres are not among the
// saved values and come out as they are in Iniciales.
std::optional<TVistaVisor> DecodificaVista(const TLeeValorVista& Lee, const TValoresVista& Iniciales,
                                           const TvrnReglasVisor& Reglas) {
    try {
        TVistaVisor vista;
        TValoresVista& v = vista.Valores;
        v = Iniciales;
        const std::vector<std::string> estado = Partes(Lee("Estado"));
        if (estado.size() < 5)
            return std::nullopt;
        // A viewer shows each declared column once at most.
        const int numCols = Entero(estado[0], 1, Reglas.NumCols());
        vista.LineasHoriz = estado[1] == "1";
        vista.LineasVert = estado[2] == "1";
        vista.AlineacionTitulos = StrToInt(estado[3]);
        const std::string& textoOrden = estado[4];

        // Filter, period and the auxiliary values keep what Iniciales holds when their value is
        // missing or has too few parts.
        if (const auto p = Partes(Lee("Filtros")); p.size() >= 2) {
            v.FiltroActual = p[0];
            v.FiltroDesc = Resto(p, 1);
        }
        if (const auto p = Partes(Lee("Período")); p.size() >= 4) {
            v.PeriodoSel = StrToInt(p[0]);
            v.PeriodoUlt = StrToInt(p[1]);
            // The number of parts tells the two forms apart: "4;1;3;2024" is March 2024 and
            // becomes the day numbers of its first and last day, while five parts already hold day
            // numbers.
            if (p.size() == 4) {
                // The older form kept a month and a year.
                v.PeriodoUltD = 1;
                const int mes = StrToInt(p[2]);
                const int anio = StrToInt(p[3]);
                if (mes > 0 && anio > 0) {
                    const TDateTime inicio = EncodeDate(anio, mes, 1);
                    v.PeriodoDiaIni = static_cast<int>(std::trunc(inicio));
                    v.PeriodoDiaFin = static_cast<int>(std::trunc(UltimoDiaDelMes(inicio)));
                } else {
                    // A month or year that is not positive means no dates, and must not reach
                    // EncodeDate.
                    v.PeriodoDiaIni = 0;
                    v.PeriodoDiaFin = 0;
                }
            } else {
                v.PeriodoUltD = StrToInt(p[2]);
                v.PeriodoDiaIni = StrToInt(p[3]);
                v.PeriodoDiaFin = StrToInt(p[4]);
            }
        }
        const auto tres = [&](const char* nombre, std::array<std::string, 3>& destino) {
            if (const auto p = Partes(Lee(nombre)); p.size() >= 3)
                destino = {p[0], p[1], p[2]};
        };
        tres("Auxiliares", v.Aux);
        tres("AlmacenOrigenVista", v.AuxAlmacenOrigenVista);
        tres("CajaVista", v.AuxCajaVista);
        tres("CajaChicaVista", v.AuxCajaChicaVista);
        const std::string usuarioActivo = Lee("Usuario activo");
        // A missing value counts as active here, while a missing "Ver ocultos" below counts as
        // false.
        v.UsuarioActivo = usuarioActivo.empty() || usuarioActivo == "1";
        v.VerOcultos = Lee("Ver ocultos") == "1";
        // Unlike the filter and period, a missing or short branch value replaces what Iniciales
        // held, even the "Ninguna" that some viewers start with. The origin branch and the labels
        // below follow the same pattern.
        if (const auto p = Partes(Lee("SucursalVista")); p.size() < 3) {
            v.OpcionSucVista = 1;
            v.SucursalId = -1;
            v.SucursalNombre = "Sucursales del usuario";
        } else {
            v.OpcionSucVista = StrToInt(p[0]);
            v.SucursalId = StrToInt(p[1]);
            v.SucursalNombre = p[2];
        }
        if (const auto p = Partes(Lee("SucursalOrigenVista")); p.size() < 4) {
            v.OpcionSucOrigenVista = 1;
            v.SucursalOrigenId = -1;
            v.SucursalOrigenNombre = "Sucursales del usuario";
            v.VerSolicitudesSinSucOrigen = "N";
        } else {
            v.OpcionSucOrigenVista = StrToInt(p[0]);
            v.SucursalOrigenId = StrToInt(p[1]);
            v.SucursalOrigenNombre = p[2];
            v.VerSolicitudesSinSucOrigen = p[3];
        }
        if (const auto p = Partes(Lee("EtiquetasVista")); p.size() < 2) {
            v.OpcionEtiquetasVista = 0;
            v.EtiquetasIdsRegistry.clear();
        } else {
            v.OpcionEtiquetasVista = StrToInt(p[0]);
            // The label list may hold ";" itself: "2;5;9" gives option 2 and the list "5;9".
            v.EtiquetasIdsRegistry = Resto(p, 1);
        }

        const std::vector<std::string> orden = Partes(textoOrden, "/");
        if (orden.size() != 3)
            return std::nullopt;
        // Each slot names a declared column, ascending or descending; the list ends at the first
        // 0, so a slot after it that names one was never written by a viewer.
        bool finOrden = false;
        for (std::size_t i = 0; i < 3; ++i) {
            // The bound is the number of declared columns, not of shown ones, so a view may be
            // sorted by a column it does not show. With three declared, "3/-1/0" passes, and
            // "3/0/2" is refused at its last slot.
            vista.Orden[i] = Entero(orden[i], -Reglas.NumCols(), Reglas.NumCols());
            if (finOrden && vista.Orden[i] != 0)
                return std::nullopt;
            finOrden = vista.Orden[i] == 0;
        }
        for (int n = 0; n < numCols; ++n) {
            // Columns are read from 0 up to the count in "Estado"; higher-numbered ones are not
            // looked at.
            const auto p = Partes(Lee(kPrefijoColumnaVista + std::to_string(n)));
            if (p.size() < 3 || Reglas.GetDataCol(p[0]) == 0)
                return std::nullopt;
            const int ancho = Entero(p[1], kAnchoMinColumnaVisor, kAnchoMaxColumnaVisor);
            vista.Selected.push_back(LineaColumnaVisor(p[0], ancho, Resto(p, 2)));
        }
        return vista;
    } catch (const std::exception&) {
        // Numbers that fail to read, at whatever step, end here, as do standard exceptions raised
        // by Lee itself.
        return std::nullopt;
    }
}

} // namespace vrn
