#pragma once
// The catalogue viewer's rules without a window: the columns a host screen declares, the pieces of
// the statement per table alias, the filters, the three sort slots that clicks on column titles
// move, the statements that list and count the records, the default column layout and the text
// each declared display format shows. The grid in framework/ui is their view.
#include "DAIBCParams.h"
#include "DBGridReglas.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vrn {

enum TSortPicture { spNone, spAsc, spDsc };

// May replace the ORDER BY text (each entry preceded by ", "); leaving OrderByStd True keeps the
// standard clause built from the text.
using TOnSetOrderBy = std::function<void(void* Sender, std::string& OrderBy, bool& OrderByStd)>;
// Sets the statement's parameters before it is opened.
using TOnAsignaParametros = std::function<void(void* Sender, const std::string& OrderBy)>;

// The select-list and FROM lines of one table alias.
class TTablaQuery {
public:
    std::vector<std::string>& FromLines() { return FFromLines; }
    const std::vector<std::string>& FromLines() const { return FFromLines; }
    std::vector<std::string>& SelectLines() { return FSelectLines; }
    const std::vector<std::string>& SelectLines() const { return FSelectLines; }

private:
    std::vector<std::string> FFromLines;
    std::vector<std::string> FSelectLines;
};

// One declared column.
struct TDatosCol {
    std::string FieldName;      // upper case
    std::string QueryFieldName; // upper case; holds kCalculado for a column that cannot be sorted
    std::string Titulo;
    int Long = 0;
    bool EsObligatorio = false;
    bool EsCampoInicial = false;
    TSortPicture SortPicture = spNone;
    int DisplayWidth = 0;
    int TitleImageIndex = -1;
    std::string CheckBoxOnValue;
    bool SiemprePresente = false;
    std::string DisplayFormat;
    std::vector<std::string> ValuesFormat; // "code=text" lines of a code-list format
    std::string Alias;
};

inline constexpr int kMaxColsVisor = 30;
// The widths, in characters, a shown column may have; a saved view with another is damaged.
inline constexpr int kAnchoMinColumnaVisor = 1;
inline constexpr int kAnchoMaxColumnaVisor = 1000;
inline constexpr const char* kCalculado = "*CALCULADO*";

using TArrDatosCol = std::array<TDatosCol, kMaxColsVisor>;
// 1-based declared columns, negative for descending; the list ends at the first 0.
using TArrColsOrden = std::array<int, 3>;

// A value a filter condition takes as a statement parameter (":NAME" in the condition), so that
// what a user typed never becomes part of the statement's text.
struct TParametroFiltro {
    std::string Nombre;
    TDAValue Valor;
};

// A line of the grid's column list (LineaColumna) cut, as the viewer keeps them, at 255 characters
// of the ANSI code page (the message buffer).
std::string LineaColumnaVisor(const std::string& Campo, int Ancho, const std::string& Titulo);

// What the list statement came to.
struct TSentenciaVisor {
    std::vector<std::string> SQL;
    std::string OrderBy;                      // ", A.X, B.Y DESC" as the host's handler got it
    std::string CampoBusqInc;                 // the first sort column's field, empty without sort
    bool OrdenDescartado = false;             // a sort column was not in the statement: every slot cleared
    std::vector<TParametroFiltro> Parametros; // of the filters in the statement
};

class TvrnReglasVisor {
public:
    // -- declaration -------------------------------------------------------------------------------
    // At most kMaxColsVisor columns (EVrnError beyond).
    void AddCol(const std::string& NomCampo, const std::string& TituloCol, int LongCampo,
                const std::string& NomCampoQuery, bool Obligatorio, bool CampoInicial, const std::string& Formato,
                bool ASiemprePresente);
    void AddTable(const std::string& Alias);
    void AddSelectLine(const std::string& Alias, const std::string& Linea);
    void AddFromLine(const std::string& Alias, const std::string& Linea);
    void AddQueryLine(const std::string& Linea) { FQueryFija.push_back(Linea); }
    void AddCountQueryLine(const std::string& Linea) { FCountQueryBase.push_back(Linea); }
    // `Value` is a condition written by the host; values a user typed go in `Parametros` and are
    // named in the condition as ":NAME".
    void AddFiltro(const std::string& ID, const std::string& Value, std::vector<TParametroFiltro> Parametros = {});
    void DelFiltro(const std::string& ID);
    void AddFiltroJoin(const std::string& ID, const std::string& Value, std::vector<TParametroFiltro> Parametros = {});
    void DelFiltroJoin(const std::string& ID);

    int NumCols() const { return FNumCols; }
    TArrDatosCol& DatosCol() { return FDatosCol; }
    const TArrDatosCol& DatosCol() const { return FDatosCol; }
    // "ID=condition" lines.
    const std::vector<std::string>& Filtros() const { return FFiltros; }
    const std::vector<std::string>& FiltrosJoin() const { return FFiltrosJoin; }
    int NumFiltrosBase() const { return FNumFiltrosBase; }
    void SetNumFiltrosBase(int Value) { FNumFiltrosBase = Value; }
    const std::vector<std::string>& QueryBase() const { return FQueryBase; }
    const std::vector<std::string>& QueryFija() const { return FQueryFija; }
    const std::vector<std::string>& CountQueryBase() const { return FCountQueryBase; }
    const TTablaQuery* TablaQuery(const std::string& Alias) const;
    // The statement is built from the aliases: there is no fixed statement.
    bool QueryBaseDinamico() const { return FQueryFija.empty(); }

    // 1-based index of the declared column (names compared in upper case), 0 when none.
    int GetDataCol(const std::string& FieldName) const;
    const TDatosCol* Col(const std::string& FieldName) const;
    bool EsObligatorio(const std::string& AFieldName) const;
    void SetColCheckBox(const std::string& FieldName, const std::string& CheckedValue);
    void SetColTitleImg(const std::string& FieldName, int ImgIdx);

    // -- sort order ----------------------------------------------------------------------------------
    const TArrColsOrden& CampoOrden() const { return FCampoOrden; }
    // The 1-based declared column a sort slot names, 0 when it names none (0, or a number beyond
    // the declared columns either way).
    int ColumnaDeSlot(int Slot) const;
    void SetCampoOrden(const TArrColsOrden& Value) { FCampoOrden = Value; }
    // Raises "Campo de orden incorrecto en Visor: " + name for a name that is not declared.
    void SetOrdenInicial(const std::vector<std::string>& FieldNames);
    // A click on a title: TipoOrden 0 toggles (Agregando: Control held), 1 ascending, 2 descending.
    // False when nothing changed (an unknown or calculated column, or three other sort columns).
    bool SetOrden(const std::string& AFieldName, int TipoOrden, bool Agregando);
    void QuitarColOrder(int DataCol);

    // -- statements ----------------------------------------------------------------------------------
    // The shown or always-present columns' aliases, "A" first, in declaration order.
    std::vector<std::string> Aliases(const std::vector<std::string>& CamposVisibles) const;
    // Builds the statement without WHERE and ORDER BY from the aliases: the fixed statement when
    // there is one. An alias that was not added raises "Error en BuildQuery del VisorVrn: Alias no
    // existente".
    void BuildQuery(const std::vector<std::string>& CamposVisibles);
    // The condition of filters i..j (0-based, inclusive) joined with " AND ".
    std::string TextoFiltros(int i, int j) const;
    // The list statement. Checks the sort slots against the statement first (a sort column no
    // longer in it clears every slot) and sets the columns' sort arrows.
    TSentenciaVisor SentenciaVisor(bool FirebirdCincoOPosterior, const TOnSetOrderBy& OnSetOrderBy, void* Sender);
    // The count over the base filters, and over every filter when there is more than the base.
    TSentenciaVisor SentenciaCountTotal() const;
    bool HayCountFiltro() const;
    TSentenciaVisor SentenciaCountFiltro() const;

    // -- layout and formats --------------------------------------------------------------------------
    // The default column list: the initial columns in declaration order; their widths go to
    // DisplayWidth.
    std::vector<std::string> ColumnasIniciales();
    // Every shown column without title image whose width is below its title length + 4 gets that
    // width, in DisplayWidth and in its line. True when a line changed.
    bool EnsanchaTitulosOrdenados(std::vector<std::string>& Selected);
    // The fields a smart fetch reads first, each followed by ";".
    std::string CamposPrecargados(const std::vector<std::string>& CamposVisibles) const;

    // Back to the closed state (the viewer's close).
    void Limpia();

private:
    // The parameters of the first `Filtros` filter lines and the first `Joins` join lines.
    std::vector<TParametroFiltro> ParametrosDe(std::size_t Filtros, std::size_t Joins) const;

    int FNumCols = 0;
    TArrDatosCol FDatosCol;
    TArrColsOrden FCampoOrden{0, 0, 0};
    std::vector<std::string> FQueryBase;
    std::vector<std::string> FQueryFija;
    std::vector<std::string> FCountQueryBase;
    std::vector<std::pair<std::string, std::unique_ptr<TTablaQuery>>> FTablasQuery;
    std::vector<std::string> FFiltros;
    std::vector<std::string> FFiltrosJoin;
    // The parameters of each filter line, beside its line.
    std::vector<std::vector<TParametroFiltro>> FParamsFiltros;
    std::vector<std::vector<TParametroFiltro>> FParamsFiltrosJoin;
    int FNumFiltrosBase = 0;
};

// The order in which the user selected the rows, which the export keeps: a row joins the end
// when it is selected and leaves when it is deselected.
class TvrnOrdenSeleccion {
public:
    void Agrega(int Fila);
    void Quita(int Fila) { FPosicion.erase(Fila); }
    void Limpia() { FPosicion.clear(); }
    // The selected rows (in any order) in the order they were selected; a row selected without
    // being told here follows the others, in ascending order.
    std::vector<int> Ordena(std::vector<int> Seleccionadas) const;

private:
    std::unordered_map<int, std::int64_t> FPosicion;
    std::int64_t FSiguiente = 0;
};

// The text a shown column displays for its field's value. `Formato` is the format the field's
// handler was attached for, `Col` the declared column found for the field at display time (none:
// "Error" for the number, other-field and level formats, nothing for a code list) and `OtroCampo`
// the value of another field of the record (nullopt when the record has no such field).
using TBuscaCampoVisor = std::function<std::optional<TDAValue>(const std::string& NomCampo)>;
std::string TextoFormatoVisor(const std::string& Formato, const TDatosCol* Col, const TDAValue& Valor,
                              const TBuscaCampoVisor& OtroCampo);
// Whether a display format takes over the text of a field of that type.
bool FormatoVisorAplica(const std::string& Formato, TFieldType Tipo);

} // namespace vrn
