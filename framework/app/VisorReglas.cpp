/*
 * Turns a host screen's declarations into the statements, column layout and cell texts of a
 * catalogue viewer. The host first declares columns, tables and filters; BuildQuery then composes
 * the base statement, and SentenciaVisor adds joins, conditions and sort order to it. Title clicks
 * change only the sort slots, which take effect when SentenciaVisor next runs. That call also sets
 * the sort arrows which EnsanchaTitulosOrdenados reads, so the widening has to come after it.
 * Limpia returns the object to a state where a new declaration can begin.
 */
#include "VisorReglas.h"

#include "ConvertFuncsVrn.h"
#include "IBDataSetFormatosVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "ValidaFuncs.h"
#include "VrnError.h"

#include <algorithm>

namespace vrn {

namespace {

// "ID=condition": the ID is what comes before the first "=", the condition the rest.
std::string NombreLinea(const std::string& Linea) { return Linea.substr(0, Linea.find('=')); }
// Cutting at the first "=" leaves those of the condition itself alone: "EDO=A.EDO=1" gives
// "A.EDO=1". A line without "=" has an empty condition.
std::string ValorLinea(const std::string& Linea) {
    const std::size_t igual = Linea.find('=');
    return igual == std::string::npos ? std::string() : Linea.substr(igual + 1);
}

// Widths are counted in characters, not bytes: "Año" is 3 although its UTF-8 form takes 4 bytes.
int LargoTexto(const std::string& s) { return static_cast<int>(Utf8Length(s)); }

// A plain, case-sensitive substring search within single lines; a text split over two lines is not
// found.
bool Contiene(const std::vector<std::string>& lineas, const std::string& texto) {
    return std::any_of(lineas.begin(), lineas.end(),
                       [&](const std::string& l) { return l.find(texto) != std::string::npos; });
}

void Agrega(std::vector<std::string>& destino, const std::vector<std::string>& lineas) {
    destino.insert(destino.end(), lineas.begin(), lineas.end());
}

} // namespace

std::string LineaColumnaVisor(const std::string& Campo, int Ancho, const std::string& Titulo) {
    TvrnColumnaRejilla c;
    c.Campo = Campo;
    c.Ancho = Ancho;
    c.Titulo = Titulo;
    return CorteMsgBuffer(LineaColumna(c));
}

// -- declaration ---------------------------------------------------------------------------------

void TvrnReglasVisor::AddCol(const std::string& NomCampo, const std::string& TituloCol, int LongCampo,
                             const std::string& NomCampoQuery, bool Obligatorio, bool CampoInicial,
                             const std::string& Formato, bool ASiemprePresente) {
    // Checked before anything is written, since FDatosCol is a fixed array and FNumCols is the
    // next free index.
    if (FNumCols >= kMaxColsVisor)
        throw EVrnError("Error en AddCol del VisorVrn: un visor tiene a lo más " + std::to_string(kMaxColsVisor) +
                        " columnas");
    TDatosCol& c = FDatosCol[FNumCols];
    // Clears whatever an earlier declaration left in the entry, such as its check box value or
    // title image.
    c = TDatosCol{};
    c.FieldName = UpperCase(NomCampo);
    c.QueryFieldName = UpperCase(NomCampoQuery.empty() ? NomCampo : NomCampoQuery);
    const std::size_t punto = c.QueryFieldName.find('.');
    // The alias is the part before the dot: "b.nombre" gives "B", while "NOMBRE" or ".NOMBRE"
    // falls back to "A". As the query name is in upper case by now, AddTable must be given the
    // alias in upper case too, because TablaQuery compares it exactly.
    c.Alias = punto == std::string::npos || punto == 0 ? "A" : c.QueryFieldName.substr(0, punto);
    c.Titulo = TituloCol;
    c.Long = LongCampo;
    c.EsObligatorio = Obligatorio;
    c.EsCampoInicial = CampoInicial;
    c.DisplayFormat = Formato;
    c.SiemprePresente = ASiemprePresente;
    // A code list such as "{1=Activo;2=Baja}" is split here once into "1=Activo" and "2=Baja",
    // which TextoFormatoVisor searches for each value. Without a closing brace the rest of the
    // text is taken.
    if (!Formato.empty() && Formato.front() == '{') {
        const std::size_t cierre = Formato.find('}');
        SplitToList(Formato.substr(1, cierre == std::string::npos ? std::string::npos : cierre - 1), ";",
                    c.ValuesFormat);
    }
    ++FNumCols;
}

void TvrnReglasVisor::AddTable(const std::string& Alias) {
    // When an alias is added twice, lookups find the first entry, so later lines all go to that
    // one.
    FTablasQuery.emplace_back(Alias, std::make_unique<TTablaQuery>());
}

const TTablaQuery* TvrnReglasVisor::TablaQuery(const std::string& Alias) const {
    for (const auto& [alias, tabla] : FTablasQuery)
        if (alias == Alias)
            return tabla.get();
    return nullptr;
}

void TvrnReglasVisor::AddSelectLine(const std::string& Alias, const std::string& Linea) {
    // The cast only lets this method reuse the const lookup; the tables themselves are not const
    // objects.
    auto* tabla = const_cast<TTablaQuery*>(TablaQuery(Alias));
    if (!tabla)
        throw EVrnError("Error en AddSelectLine del VisorVrn: Alias no existente");
    tabla->SelectLines().push_back(Linea);
}

void TvrnReglasVisor::AddFromLine(const std::string& Alias, const std::string& Linea) {
    auto* tabla = const_cast<TTablaQuery*>(TablaQuery(Alias));
    if (!tabla)
        throw EVrnError("Error en AddFromLine del VisorVrn: Alias no existente");
    tabla->FromLines().push_back(Linea);
}

void TvrnReglasVisor::AddFiltro(const std::string& ID, const std::string& Value,
                                std::vector<TParametroFiltro> Parametros) {
    // The line and its parameters are appended together because the two vectors are matched by
    // index. ParametrosDe relies on this to pick the parameters of the first filters.
    FFiltros.push_back(ID + "=" + Value);
    FParamsFiltros.push_back(std::move(Parametros));
}

void TvrnReglasVisor::DelFiltro(const std::string& ID) {
    for (std::size_t i = 0; i < FFiltros.size(); ++i)
        if (NombreLinea(FFiltros[i]) == ID) {
            // Both vectors lose the same index, otherwise each later filter would get its
            // neighbour's parameters. Only the first filter with the ID goes; a second one under
            // the same ID needs another call.
            FFiltros.erase(FFiltros.begin() + static_cast<std::ptrdiff_t>(i));
            FParamsFiltros.erase(FParamsFiltros.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void TvrnReglasVisor::AddFiltroJoin(const std::string& ID, const std::string& Value,
                                    std::vector<TParametroFiltro> Parametros) {
    FFiltrosJoin.push_back(ID + "=" + Value);
    FParamsFiltrosJoin.push_back(std::move(Parametros));
}

void TvrnReglasVisor::DelFiltroJoin(const std::string& ID) {
    for (std::size_t i = 0; i < FFiltrosJoin.size(); ++i)
        if (NombreLinea(FFiltrosJoin[i]) == ID) {
            FFiltrosJoin.erase(FFiltrosJoin.begin() + static_cast<std::ptrdiff_t>(i));
            FParamsFiltrosJoin.erase(FParamsFiltrosJoin.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

int TvrnReglasVisor::GetDataCol(const std::string& FieldName) const {
    const std::string nombre = UpperCase(FieldName);
    for (int i = 0; i < FNumCols; ++i)
        if (FDatosCol[i].FieldName == nombre)
            return i + 1;
    return 0;
}

const TDatosCol* TvrnReglasVisor::Col(const std::string& FieldName) const {
    const int c = GetDataCol(FieldName);
    return c == 0 ? nullptr : &FDatosCol[c - 1];
}

bool TvrnReglasVisor::EsObligatorio(const std::string& AFieldName) const {
    const TDatosCol* c = Col(AFieldName);
    return c && c->EsObligatorio;
}

void TvrnReglasVisor::SetColCheckBox(const std::string& FieldName, const std::string& CheckedValue) {
    // An undeclared field is ignored without an error, so a host may call this for a column it
    // left out.
    if (const int c = GetDataCol(FieldName))
        FDatosCol[c - 1].CheckBoxOnValue = CheckedValue;
}

void TvrnReglasVisor::SetColTitleImg(const std::string& FieldName, int ImgIdx) {
    if (const int c = GetDataCol(FieldName))
        FDatosCol[c - 1].TitleImageIndex = ImgIdx;
}

// -- sort order ----------------------------------------------------------------------------------

void TvrnReglasVisor::SetOrdenInicial(const std::vector<std::string>& FieldNames) {
    // Up to four names are checked but only three are stored: a fourth must still be a declared
    // column, and names beyond it are not looked at.
    const std::size_t revisados = std::min<std::size_t>(FieldNames.size(), 4);
    for (std::size_t i = 0; i < revisados; ++i) {
        const int c = GetDataCol(FieldNames[i]);
        if (c == 0)
            throw EVrnError("Campo de orden incorrecto en Visor: " + FieldNames[i]);
        if (i < FCampoOrden.size())
            FCampoOrden[i] = c;
    }
    // Ends the list after the last name given: one name leaves {c, 0, old}, and the old third slot
    // no longer counts. An empty list removes the sort.
    if (FieldNames.size() < FCampoOrden.size())
        FCampoOrden[FieldNames.size()] = 0;
}

int TvrnReglasVisor::ColumnaDeSlot(int Slot) const {
    // Compared without taking the slot's absolute value, which the lowest int does not have.
    if (Slot > 0 && Slot <= FNumCols)
        return Slot;
    if (Slot < 0 && Slot >= -FNumCols)
        return -Slot;
    return 0;
}

bool TvrnReglasVisor::SetOrden(const std::string& AFieldName, int TipoOrden, bool Agregando) {
    const int c = GetDataCol(AFieldName);
    if (c == 0 || FDatosCol[c - 1].QueryFieldName.find(kCalculado) != std::string::npos)
        return false;
    // The scan stops at the first 0, so `libre` is the end of the list and `ocupado` the slot
    // where this column already sorts. `actual` keeps the signed value, needed below to toggle
    // after the slots may have been cleared.
    int actual = 0;
    int ocupado = -1;
    int libre = -1;
    for (int i = 0; i < 3; ++i) {
        if (FCampoOrden[i] == 0) {
            libre = i;
            break;
        }
        if (ColumnaDeSlot(FCampoOrden[i]) == c) {
            actual = FCampoOrden[i];
            ocupado = i;
        }
    }
    int slot;
    if (Agregando) {
        // A column already in the list keeps its rank and changes only its direction. A new one
        // goes at the end, and is refused when all three slots name other columns.
        slot = ocupado >= 0 ? ocupado : libre;
        if (slot < 0)
            return false;
        // Whatever lay after the end of the list must not come back as part of it.
        if (slot == libre)
            for (int i = slot + 1; i < 3; ++i)
                FCampoOrden[i] = 0;
    } else {
        // A plain click makes this the only sort column, whatever rank it had before.
        FCampoOrden = {0, 0, 0};
        slot = 0;
    }
    // With a toggle, an ascending column turns descending. A descending one leaves the list when
    // Agregando and otherwise becomes ascending again, so repeated plain clicks alternate while
    // repeated added clicks go ascending, descending, none.
    if (TipoOrden == 1)
        FCampoOrden[slot] = c;
    else if (TipoOrden == 2)
        FCampoOrden[slot] = -c;
    else if (actual > 0)
        FCampoOrden[slot] = -c;
    else if (Agregando && actual < 0)
        QuitarColOrder(c);
    else
        FCampoOrden[slot] = c;
    return true;
}

void TvrnReglasVisor::QuitarColOrder(int DataCol) {
    // No column is numbered 0 or below; and -DataCol is an int for every positive one.
    if (DataCol <= 0)
        return;
    int i = 0;
    while (i < 3 && FCampoOrden[i] != DataCol && FCampoOrden[i] != -DataCol)
        ++i;
    if (i == 3)
        return;
    // Closes the gap by moving later slots down, since a 0 in the middle would end the list early.
    // Removing column 3 from {2, -3, 1} gives {2, 1, 0}.
    for (; i < 2; ++i) {
        FCampoOrden[i] = FCampoOrden[i + 1];
        if (FCampoOrden[i] == 0)
            return;
    }
    FCampoOrden[2] = 0;
}

// -- statements ----------------------------------------------------------------------------------

std::vector<std::string> TvrnReglasVisor::Aliases(const std::vector<std::string>& CamposVisibles) const {
    // "A" is included even when no shown column uses it, so BuildQuery needs a table added under
    // that alias. The other aliases follow once each, and names in CamposVisibles must be in upper
    // case to match.
    std::vector<std::string> aliases{"A"};
    for (int i = 0; i < FNumCols; ++i) {
        const TDatosCol& c = FDatosCol[i];
        const bool visible =
            std::find(CamposVisibles.begin(), CamposVisibles.end(), c.FieldName) != CamposVisibles.end();
        if ((visible || c.SiemprePresente) && std::find(aliases.begin(), aliases.end(), c.Alias) == aliases.end())
            aliases.push_back(c.Alias);
    }
    return aliases;
}

void TvrnReglasVisor::BuildQuery(const std::vector<std::string>& CamposVisibles) {
    if (!QueryBaseDinamico()) {
        FQueryBase = FQueryFija;
        return;
    }
    std::vector<const TTablaQuery*> tablas;
    for (const std::string& alias : Aliases(CamposVisibles)) {
        const TTablaQuery* t = TablaQuery(alias);
        // Raised before FQueryBase is touched, so a failed build leaves the previous statement in
        // place.
        if (!t)
            throw EVrnError("Error en BuildQuery del VisorVrn: Alias no existente");
        tablas.push_back(t);
    }
    std::vector<std::string> q{"SELECT"};
    for (std::size_t i = 0; i < tablas.size(); ++i) {
        // The comma is put only between tables; the select lines of one table must carry their own
        // commas. The FROM lines are simply put one after another, so those of the later tables
        // need their own join words or commas.
        if (i > 0)
            q.push_back(",");
        Agrega(q, tablas[i]->SelectLines());
    }
    q.push_back("FROM");
    for (const TTablaQuery* t : tablas)
        Agrega(q, t->FromLines());
    FQueryBase = std::move(q);
}

std::string TvrnReglasVisor::TextoFiltros(int i, int j) const {
    std::string texto;
    // Bounds outside the list are clipped, so a `j` of -1 or an empty list gives an empty text.
    for (int k = std::max(i, 0); k <= j && k < static_cast<int>(FFiltros.size()); ++k) {
        if (!texto.empty())
            texto += " AND ";
        texto += ValorLinea(FFiltros[k]);
    }
    return texto;
}

std::vector<TParametroFiltro> TvrnReglasVisor::ParametrosDe(std::size_t Filtros, std::size_t Joins) const {
    std::vector<TParametroFiltro> p;
    for (std::size_t i = 0; i < Filtros && i < FParamsFiltros.size(); ++i)
        p.insert(p.end(), FParamsFiltros[i].begin(), FParamsFiltros[i].end());
    for (std::size_t i = 0; i < Joins && i < FParamsFiltrosJoin.size(); ++i)
        p.insert(p.end(), FParamsFiltrosJoin[i].begin(), FParamsFiltrosJoin[i].end());
    return p;
}

TSentenciaVisor TvrnReglasVisor::SentenciaVisor(bool FirebirdCincoOPosterior, const TOnSetOrderBy& OnSetOrderBy,
                                                void* Sender) {
    TSentenciaVisor s;
    // Arrows are rebuilt from the slots on every call, so a column that left the sort loses its
    // arrow.
    for (int i = 0; i < FNumCols; ++i)
        FDatosCol[i].SortPicture = spNone;
    for (int i = 0; i < 3 && FCampoOrden[i] != 0; ++i) {
        // A slot restored from a saved view may name a column the host no longer declares.
        const int c = ColumnaDeSlot(FCampoOrden[i]);
        bool enSentencia = c != 0;
        if (enSentencia) {
            const std::string& q = FDatosCol[c - 1].QueryFieldName;
            // The column counts as present when its query name appears in the base statement or
            // when all fields of its one-letter alias are selected: "A.NOMBRE" is accepted by a
            // line holding "A.*". BuildQuery must have run before, because with an empty base
            // statement no sort column is found.
            enSentencia =
                Contiene(FQueryBase, q) || (q.size() >= 2 && q[1] == '.' && Contiene(FQueryBase, q.substr(0, 2) + "*"));
        }
        if (!enSentencia) {
            // One missing column discards the whole order, including columns already accepted in
            // this loop, so text, arrows and slots are undone together and the flag tells the
            // caller.
            FCampoOrden = {0, 0, 0};
            for (int k = 0; k < FNumCols; ++k)
                FDatosCol[k].SortPicture = spNone;
            s.CampoBusqInc.clear();
            s.OrderBy.clear();
            s.OrdenDescartado = true;
            break;
        }
        TDatosCol& col = FDatosCol[c - 1];
        s.OrderBy += ", " + col.QueryFieldName + (FCampoOrden[i] < 0 ? " DESC" : "");
        col.SortPicture = FCampoOrden[i] < 0 ? spDsc : spAsc;
        if (i == 0)
            s.CampoBusqInc = col.FieldName;
    }
    // The order of the parts matters: the base ends in its FROM lines, so the join lines can
    // follow it directly, and the WHERE has to come after them.
    s.SQL = FQueryBase;
    for (const std::string& j : FFiltrosJoin)
        s.SQL.push_back(ValorLinea(j));
    // The parentheses keep the joined conditions together as one expression. They do not group
    // single filters, so a condition containing OR needs parentheses of its own.
    if (!FFiltros.empty())
        s.SQL.push_back("WHERE (" + TextoFiltros(0, static_cast<int>(FFiltros.size()) - 1) + ")");
    bool orderByStd = true;
    if (OnSetOrderBy)
        OnSetOrderBy(Sender, s.OrderBy, orderByStd);
    // Each entry starts with ", ", so the first two characters are dropped: ", A.X, B.Y DESC"
    // becomes "A.X, B.Y DESC". The minimum keeps substr within range when the handler leaves a
    // shorter text.
    if (orderByStd && !s.OrderBy.empty())
        s.SQL.push_back("ORDER BY " + s.OrderBy.substr(std::min<std::size_t>(2, s.OrderBy.size())));
    if (FirebirdCincoOPosterior)
        s.SQL.push_back("OPTIMIZE FOR FIRST ROWS");
    s.Parametros = ParametrosDe(FFiltros.size(), FFiltrosJoin.size());
    return s;
}

TSentenciaVisor TvrnReglasVisor::SentenciaCountTotal() const {
    TSentenciaVisor s;
    s.SQL = FCountQueryBase;
    // Without base filters the count query runs as declared, with neither joins nor conditions.
    // With them, every join line is added but only the first FNumFiltrosBase conditions, so the
    // base filters must be the first ones added.
    if (FNumFiltrosBase > 0) {
        for (const std::string& j : FFiltrosJoin)
            s.SQL.push_back(ValorLinea(j));
        if (!FFiltros.empty())
            s.SQL.push_back("WHERE (" + TextoFiltros(0, FNumFiltrosBase - 1) + ")");
        s.Parametros = ParametrosDe(static_cast<std::size_t>(FNumFiltrosBase), FFiltrosJoin.size());
    }
    return s;
}

bool TvrnReglasVisor::HayCountFiltro() const {
    const auto base = static_cast<std::size_t>(std::max(FNumFiltrosBase, 0));
    return FFiltros.size() > base || FFiltrosJoin.size() > base;
}

TSentenciaVisor TvrnReglasVisor::SentenciaCountFiltro() const {
    // The same restrictions as the list statement, so the count matches the rows shown.
    TSentenciaVisor s;
    s.SQL = FCountQueryBase;
    for (const std::string& j : FFiltrosJoin)
        s.SQL.push_back(ValorLinea(j));
    if (!FFiltros.empty())
        s.SQL.push_back("WHERE (" + TextoFiltros(0, static_cast<int>(FFiltros.size()) - 1) + ")");
    s.Parametros = ParametrosDe(FFiltros.size(), FFiltrosJoin.size());
    return s;
}

// -- layout and formats --------------------------------------------------------------------------

std::vector<std::string> TvrnReglasVisor::ColumnasIniciales() {
    std::vector<std::string> lineas;
    for (int i = 0; i < FNumCols; ++i) {
        TDatosCol& c = FDatosCol[i];
        if (!c.EsCampoInicial)
            continue;
        const bool imagen = c.TitleImageIndex >= 0;
        // The column is at least as wide as its title: a Long of 5 with an 11-character title
        // gives 11. An image title counts as 3 and is written as "000" in the line.
        const int ancho = std::max(c.Long, imagen ? 3 : LargoTexto(c.Titulo));
        c.DisplayWidth = ancho;
        lineas.push_back(LineaColumnaVisor(c.FieldName, ancho, imagen ? "000" : c.Titulo));
    }
    return lineas;
}

bool TvrnReglasVisor::EnsanchaTitulosOrdenados(std::vector<std::string>& Selected) {
    bool cambio = false;
    for (std::string& linea : Selected) {
        const TvrnColumnaRejilla col = LeeLineaColumna(linea);
        const int c = GetDataCol(col.Campo);
        if (c == 0)
            continue;
        TDatosCol& d = FDatosCol[c - 1];
        // A sorted column needs 4 characters more than its title: "Nombre" (6) at width 8 goes to
        // 10. Unsorted columns and those already wide enough keep their line untouched.
        const int minimo = LargoTexto(col.Titulo) + 4;
        if (d.SortPicture == spNone || d.TitleImageIndex >= 0 || col.Ancho >= minimo)
            continue;
        d.DisplayWidth = minimo;
        linea = LineaColumnaVisor(col.Campo, minimo, col.Titulo);
        cambio = true;
    }
    return cambio;
}

std::string TvrnReglasVisor::CamposPrecargados(const std::vector<std::string>& CamposVisibles) const {
    std::string campos;
    for (int i = 0; i < FNumCols; ++i) {
        const TDatosCol& c = FDatosCol[i];
        // Calculated columns and those shown as a check box are left out. The result looks like
        // "CLAVE;NOMBRE;", with a separator after the last name too.
        if (std::find(CamposVisibles.begin(), CamposVisibles.end(), c.FieldName) != CamposVisibles.end() &&
            c.QueryFieldName.find(kCalculado) == std::string::npos && c.CheckBoxOnValue.empty())
            campos += c.FieldName + ";";
    }
    return campos;
}

void TvrnReglasVisor::Limpia() {
    for (int i = 0; i < FNumCols; ++i)
        FDatosCol[i] = TDatosCol{};
    FNumCols = 0;
    FQueryFija.clear();
    FQueryBase.clear();
    FTablasQuery.clear();
    FCountQueryBase.clear();
    FFiltros.clear();
    FFiltrosJoin.clear();
    FParamsFiltros.clear();
    FParamsFiltrosJoin.clear();
    FNumFiltrosBase = 0;
    // Puts the first column of the next declaration in ascending order by default. The 0 in the
    // second slot ends the list, so the third one needs no reset.
    FCampoOrden[0] = 1;
    FCampoOrden[1] = 0;
}

void TvrnOrdenSeleccion::Agrega(int Fila) {
    // A row already selected keeps its place.
    if (FPosicion.emplace(Fila, FSiguiente).second)
        ++FSiguiente;
}

std::vector<int> TvrnOrdenSeleccion::Ordena(std::vector<int> Seleccionadas) const {
    const auto clave = [this](int fila) {
        const auto it = FPosicion.find(fila);
        // The flag sorts first, putting rows without a position behind all the others, and the row
        // number then orders them. After Agrega(7) and Agrega(2), the rows {5, 2, 7, 1} come out
        // as 7, 2, 1, 5.
        return it == FPosicion.end() ? std::pair<bool, std::int64_t>(true, fila)
                                     : std::pair<bool, std::int64_t>(false, it->second);
    };
    std::sort(Seleccionadas.begin(), Seleccionadas.end(), [&](int a, int b) { return clave(a) < clave(b); });
    return Seleccionadas;
}

std::string TextoFormatoVisor(const std::string& Formato, const TDatosCol* Col, const TDAValue& Valor,
                              const TBuscaCampoVisor& OtroCampo) {
    if (Formato.empty())
        return Valor.AsString();
    const char clase = Formato.front();
    if (clase == '{') {
        if (!Col)
            return {};
        const std::string codigo = Valor.AsString();
        for (const std::string& linea : Col->ValuesFormat) {
            const std::size_t igual = linea.find('=');
            // The whole code must match, case included: for the value "1" the line "10=Otro" is
            // passed over and "1=Activo" gives "Activo". A code not in the list shows nothing.
            if (igual != std::string::npos && linea.compare(0, igual, codigo) == 0 && igual == codigo.size())
                return linea.substr(igual + 1);
        }
        return {};
    }
    if (clase == '[' || clase == '@' || clase == '>') {
        if (!Col)
            return "Error";
        // Tested before the other field is looked up, so a null value shows nothing even when that
        // field has a text.
        if (Valor.IsNull())
            return {};
        if (clase == '[')
            return TextoConFormato(LeeFormatoCampo(Formato), Valor, ftFloat, true);
        // The rest of the format is the name of the other field: "@NOMBRE" asks for NOMBRE. A
        // missing lookup function is treated like a missing field.
        const std::optional<TDAValue> otro = OtroCampo ? OtroCampo(Formato.substr(1)) : std::nullopt;
        if (!otro)
            return "Error";
        if (clase == '@')
            return otro->AsString();
        // Indents by two spaces for each level below the first: level 3 gives 4 spaces, while
        // levels 0 and 1, a negative level or a null give none.
        const int nivel = otro->IsNull() ? 0 : otro->AsInteger();
        return std::string(nivel > 1 ? static_cast<std::size_t>(2 * (nivel - 1)) : 0, ' ') + Valor.AsString();
    }
    if (Formato == "F")
        return DesformateaFolio(Valor.AsString());
    if (Formato == "P") {
        if (Valor.IsNull())
            return {};
        const std::string s = Valor.AsString();
        // Only a text that passes ValidaFolio is converted. A lone "-" shows as blank and any
        // other text is shown unchanged.
        if (ValidaFolio(s, false))
            return DesformateaFolio(s);
        return Trim(s) == "-" ? std::string() : s;
    }
    return Valor.AsString();
}

bool FormatoVisorAplica(const std::string& Formato, TFieldType Tipo) {
    if (Formato.empty())
        return false;
    switch (Formato.front()) {
    case '{':
        return true;
    case '[':
        // The number format is limited to numeric field types, whereas the formats below depend
        // only on their own text.
        return Tipo == ftFloat || Tipo == ftFMTBcd || Tipo == ftLargeint || Tipo == ftInteger || Tipo == ftSmallint;
    case '@':
    case '>':
        // A lone "@" or ">" names no field to read, so it does not apply.
        return Formato.size() > 1;
    default:
        return Formato == "F" || Formato == "P";
    }
}

} // namespace vrn
