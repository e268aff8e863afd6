/*
 * Runs a database grid whose columns, widths, sort and filters live in FReglas, from which each
 * statement is composed. AbreVisor comes first and restores the saved view or the initial columns;
 * MuestraGrid then builds the query, runs it and applies the columns; CierraVisor saves the view
 * and clears the state. A new sort goes through SetOrden, which only reruns the statement, while
 * removing a column goes through MuestraGrid again. FNomGrid names the view in the settings tree,
 * and without it nothing is saved or restored. ExportarExcel writes the cached rows to a workbook
 * without running a query.
 */
#include "VisorVrn.h"

#include "ArchivoUtilsVrn.h"
#include "ConvertFuncsVrn.h"
#include "CursorEsperaVrn.h"
#include "DAIBCDataSet.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "DialogsSp.h"
#include "HelpVrn.h"
#include "ImgLstVrn.h"
#include "LibroExcelVrn.h"
#include "LibroXlsxVrn.h"
#include "RegistryVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <QAction>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace vrn {

namespace {

// Help contexts of the title menu's items.
constexpr int kAyudaAscendente = 1386;
constexpr int kAyudaDescendente = 1387;
constexpr int kAyudaQuitar = 1388;
constexpr int kAyudaQueEsEsto = 1384;
constexpr int kAyudaVisor = 1389;

constexpr const char* kErrorExportacion = "La generación del archivo se interrumpió por un error encontrado:";

// A cancelled dialog gives an empty string, which ExportarExcel takes as the order to stop.
std::string ElegirConDialogo(QWidget* Padre, const std::string& NombrePropuesto) {
    QFileDialog dlg(Padre);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(QStringLiteral("Libro de Excel (*.xlsx)"));
    // The suffix is added by the dialog itself, so its question about replacing a file is asked
    // about the name that will be written.
    dlg.setDefaultSuffix(QStringLiteral("xlsx"));
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dlg.selectFile(QString::fromStdString(NombrePropuesto));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst().toStdString();
}

// Holds the one file chooser of the process, shared by every viewer. It is returned by reference
// so that SetElegirArchivo can replace it.
TvrnVisor::TElegirArchivo& ElegirArchivo() {
    static TvrnVisor::TElegirArchivo elegir = ElegirConDialogo;
    return elegir;
}

// A record's field as a workbook cell: numbers, Booleans, dates and times keep their value (and
// their format); any other value goes as the text the grid shows.
TvrnCeldaNueva Celda(std::uint32_t Columna, const TField* f) {
    TvrnCeldaNueva c;
    c.Columna = Columna;
    // A null value or a column without a field gives a cell with only its column number, so the
    // cells after it keep their place.
    if (!f || f->IsNull())
        return c;
    const auto numero = [&](double valor, TvrnFormatoNumero formato) {
        c.Tipo = TvrnTipoCelda::Numero;
        c.Numero = valor;
        c.Estilo.Formato = formato;
    };
    switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
        // Workbook numbers are doubles, so an integer stays exact up to 9007199254740992.
        numero(static_cast<double>(f->AsLargeInt()), TvrnFormatoNumero::Entero);
        break;
    case ftFloat:
    case ftFMTBcd:
        numero(static_cast<double>(f->AsFloat()), TvrnFormatoNumero::DosDecimales);
        break;
    case ftDate:
        // Dates and times go as numbers with a format over them, so the sheet can sort and
        // calculate with them.
        numero(f->AsDateTime(), TvrnFormatoNumero::Fecha);
        break;
    case ftDateTime:
        numero(f->AsDateTime(), TvrnFormatoNumero::FechaHora);
        break;
    case ftTime:
        numero(f->AsDateTime(), TvrnFormatoNumero::Hora);
        break;
    case ftBoolean:
        c.Tipo = TvrnTipoCelda::Booleano;
        c.Booleano = f->AsBoolean();
        break;
    default:
        c.Tipo = TvrnTipoCelda::Texto;
        c.Texto = f->DisplayText();
        break;
    }
    return c;
}

// Drops the settings tree's pending writes.
void DeshazEscrituras(TvrnRegistry& registro) {
    TvrnDATransaction* t = registro.Transaction();
    // With no transaction running there is nothing to take back.
    if (!t || !t->InTransaction())
        return;
    try {
        t->Rollback();
    } catch (const std::exception&) {
        // When even the rollback fails, as on a lost connection, the transaction is reset so that
        // the error does not leave the saving of the view.
        t->Reset();
    }
}

} // namespace

// The three data sets share one transaction, and the grid reads FDataSet through FdsVisor. No
// database is set here: SetDatabase does that, and AbreVisor refuses to go on without one.
TvrnVisor::TvrnVisor(QWidget* AOwner)
    : TvrnDBGrid(AOwner), FdsVisor(std::make_unique<TvrnDataSourceDA>()),
      FTransaction(std::make_unique<TvrnDATransaction>()), FDataSet(std::make_unique<TvrnDADataset>()),
      FCountDataSet(std::make_unique<TvrnDADataset>()), FPeriodoVista(std::make_unique<TvrnDAQuery>()) {
    SetAjustarColumnasEscalamientoVrn(false);
    FTransaction->SetTPBMode(tpbDefault);
    // A read-only, read committed transaction: the viewer sees committed versions and does not
    // wait for other users' changes.
    FTransaction->SetTRParams({"read_committed", "rec_version", "nowait", "read"});
    FDataSet->SetTransaction(FTransaction.get());
    FCountDataSet->SetTransaction(FTransaction.get());
    FPeriodoVista->SetTransaction(FTransaction.get());
    FdsVisor->SetDataSet(FDataSet.get());
    SetDataSource(FdsVisor.get());

    SetOptions(Options() | dgMultiSelect);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    // Tab leaves the grid for the next control and does not walk through the cells.
    setTabKeyNavigation(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header asks Titulo for its images and texts through this hook.
    Modelo()->OnTitulo = [this](int columna, int role) { return Titulo(columna, role); };
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { TituloClic(c); });
    connect(this, &TvrnCustomDBGrid::ColumnaRedimensionada, this,
            [this](int c, int ancho) { ColumnaRedimensionada(c, ancho); });

    // The export writes the selected rows in the order they were selected, which the selection
    // model does not keep.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& Seleccion, const QItemSelection& Deseleccion) {
                // Removals go before additions, so a row that appears in both ends up in the order
                // list.
                for (const QItemSelectionRange& r : Deseleccion)
                    for (int f = r.top(); f <= r.bottom(); ++f)
                        FOrdenSeleccion.Quita(f);
                for (const QItemSelectionRange& r : Seleccion)
                    for (int f = r.top(); f <= r.bottom(); ++f)
                        FOrdenSeleccion.Agrega(f);
            });
    // A reset drops the selection without a word.
    connect(Modelo(), &QAbstractItemModel::modelReset, this, [this] { FOrdenSeleccion.Limpia(); });

    // The header and the records ask for their menus separately: the title menu belongs to the
    // viewer, the record menu is FPopupMenuElem.
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { MenuTitulo(p); });
    viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(viewport(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { MenuRegistros(p); });

    FPopupMenuTitle = new QMenu(this);
    // The help context travels with the action as a dynamic property, since QAction has no such
    // field.
    const auto item = [this](const char* texto, int ayuda) {
        QAction* a = FPopupMenuTitle->addAction(QString::fromUtf8(texto));
        a->setProperty("HelpContext", ayuda);
        return a;
    };
    FMenuItemAsc = item("Orden &ascendente", kAyudaAscendente);
    FMenuItemDsc = item("Orden &descendente", kAyudaDescendente);
    FMenuItemSep = FPopupMenuTitle->addSeparator();
    FMenuItemQuitar = item("Q&uitar esta columna", kAyudaQuitar);
    FMenuItemQueEsEsto = item("¿&Qué es esto?", kAyudaQueEsEsto);
    FMenuItemAsc->setCheckable(true);
    FMenuItemDsc->setCheckable(true);
    // A failing statement must not leave a menu's handler by an exception.
    const auto seguro = [this](auto accion) {
        return [this, accion] {
            try {
                accion();
            } catch (const std::exception& e) {
                MensajeErrorDlg(this, e.what());
            }
        };
    };
    // 1 asks for ascending order and 2 for descending. FFieldPopupTitle is read when the item is
    // chosen, so it is the column PreparaMenuTitulo noted last.
    connect(FMenuItemAsc, &QAction::triggered, this, seguro([this] { SetOrden(FFieldPopupTitle, 1); }));
    connect(FMenuItemDsc, &QAction::triggered, this, seguro([this] { SetOrden(FFieldPopupTitle, 2); }));
    connect(FMenuItemQuitar, &QAction::triggered, this, seguro([this] { QuitarEnVisor(FFieldPopupTitle); }));
    connect(FMenuItemQueEsEsto, &QAction::triggered, this, [this] { MostrarAyudaContexto(this, "", kAyudaVisor); });
}

// The grid and the source are detached first, so that closing the data sets no longer reaches a
// grid being destroyed. Nothing was written, so the commit merely ends the transaction; a failure
// is absorbed because a destructor must not throw.
TvrnVisor::~TvrnVisor() {
    SetDataSource(nullptr);
    FdsVisor->SetDataSet(nullptr);
    try {
        FPeriodoVista->Close();
        FDataSet->Close();
        FCountDataSet->Close();
        if (FTransaction->Active())
            FTransaction->Commit();
    } catch (const std::exception&) {
        // A connection that went away: nothing is left to end.
        FTransaction->Reset();
    }
}

// An empty function brings the standard dialog back. The change reaches all viewers in the
// process.
void TvrnVisor::SetElegirArchivo(TElegirArchivo Elegir) {
    ElegirArchivo() = Elegir ? std::move(Elegir) : TElegirArchivo(ElegirConDialogo);
}

// Assigning the same database does nothing. When it is taken away, the data sets close before they
// lose their connection.
void TvrnVisor::SetDatabase(TvrnDADatabase* Value) {
    if (Value == FDatabase)
        return;
    if (!Value) {
        FPeriodoVista->Close();
        FDataSet->Close();
        FCountDataSet->Close();
    }
    FDatabase = Value;
    FTransaction->SetDefaultDatabase(Value);
    FDataSet->SetDatabase(Value);
    FCountDataSet->SetDatabase(Value);
    FPeriodoVista->SetDatabase(Value);
}

// -- the cycle ----------------------------------------------------------------------------------

std::vector<std::string> TvrnVisor::CamposVisibles() const {
    // Names are upper-cased and keep the order of the grid; both the query and the prefetch list
    // are built from them.
    std::vector<std::string> campos;
    for (const std::string& l : Selected())
        campos.push_back(UpperCase(LeeLineaColumna(l).Campo));
    return campos;
}

// Gives the column lines with the widths noted in FReglas, which is where a resize by the user is
// kept. If a line says 10 and the rules say 15, it is rewritten with 15 and the same title; a
// width of 0 or less leaves the line as it is.
std::vector<std::string> TvrnVisor::ColumnasActuales() const {
    std::vector<std::string> lineas = Selected();
    for (std::string& l : lineas) {
        const TvrnColumnaRejilla c = LeeLineaColumna(l);
        const TDatosCol* d = FReglas.Col(c.Campo);
        if (d && d->DisplayWidth > 0 && d->DisplayWidth != c.Ancho)
            l = LineaColumnaVisor(c.Campo, d->DisplayWidth, c.Titulo);
    }
    return lineas;
}

void TvrnVisor::AbreVisor() {
    if (!FDatabase)
        throw EVrnError("Error en Visor: Base de datos no asignada");
    // Starting values must be in place before RestauraVista, which hands them to the decoding and
    // replaces them only when a saved view is read.
    FValores = ValoresVistaIniciales(FNomGrid);
    setVisible(true);
    if (!RestauraVista())
        SetSelected(FReglas.ColumnasIniciales());
    // Tells the next MuestraGrid that it is the first one, which widens the sorted titles once.
    FIniciando = true;
    FDataSet->Close();
    FCountDataSet->Close();
    if (!FTransaction->Active())
        FTransaction->StartTransaction();
    // Depends on the visible columns, so it has to follow the restoring of the view. Without smart
    // fetch the list is empty.
    FCamposPrecargados = FUsarSmartFetch ? FReglas.CamposPrecargados(CamposVisibles()) : std::string();
    FDataSet->Options().AutoPrepare = !FUsarSmartFetch;
    FDataSet->SmartFetch().Enabled = FUsarSmartFetch;
    FDataSet->SmartFetch().PrefetchedFields = FCamposPrecargados;
    try {
        // The server version chooses the form of the statement in SentenciaVisor. A server that
        // cannot tell its version is treated as older than 5.
        FFirebirdCincoOPosterior = FDatabase->ServerMajorVersion() >= 5;
    } catch (const std::exception&) {
        FFirebirdCincoOPosterior = false;
    }
}

// Rebuilds everything: it closes the data, ends the transaction, sets the columns, composes the
// query and runs it. AbreVisor must have run before.
void TvrnVisor::MuestraGrid() {
    LimpiaSeleccion();
    FDataSet->Close();
    FCountDataSet->Close();
    if (FTransaction->Active())
        FTransaction->Commit();
    // Columns come before BuildQuery because CamposVisibles reads them from the grid.
    // ColumnasActuales carries over the widths the user gave, which would otherwise be lost.
    SetSelected(ColumnasActuales());
    for (int i = 0; i < FReglas.NumCols(); ++i) {
        const TDatosCol& c = FReglas.DatosCol()[i];
        if (!c.CheckBoxOnValue.empty())
            TvrnCustomDBGrid::SetColCheckBox(c.FieldName, c.CheckBoxOnValue);
    }
    FReglas.BuildQuery(CamposVisibles());
    EjecutaSinPintar();
    ApplySelected();
    viewport()->update();
    if (FAutofocus)
        setFocus();
    if (OnMuestraGrid)
        OnMuestraGrid(this);
    // Done after the first run, and only once per opening. The flag goes down before the widening.
    if (FIniciando) {
        FIniciando = false;
        EnsanchaTitulosOrdenados();
    }
}

void TvrnVisor::EjecutaSinPintar() {
    // The grid would repaint for every step of the reopen; one paint at the end is enough.
    setUpdatesEnabled(false);
    try {
        EjecutaSentencia();
    } catch (...) {
        // Painting must come back on this path too, or the grid would stay frozen after a failing
        // statement.
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
}

// Composes the statement from the current rules and reopens the data set with it. It starts a
// transaction only if none is active, so a new sort goes on in the one already open.
void TvrnVisor::EjecutaSentencia() {
    const TSentenciaVisor s = FReglas.SentenciaVisor(FFirebirdCincoOPosterior, OnSetOrderBy, this);
    // Three cases: a field given by the statement becomes the incremental search field, a
    // discarded order clears it, and otherwise the earlier one stays.
    if (!s.CampoBusqInc.empty())
        FNomCampoBusqInc = s.CampoBusqInc;
    else if (s.OrdenDescartado)
        FNomCampoBusqInc.clear();
    TvrnEsperaSQL espera;
    if (!FTransaction->Active())
        FTransaction->StartTransaction();
    if (FCountAutomatico)
        CountRegistros();
    FDataSet->Close();
    FDataSet->SetSQL(s.SQL);
    // Parameters exist only once the statement is set, and they must have values before Open. The
    // filters go first and the host's handler after them, so the host can fill its own or change
    // these.
    AsignaParametros(*FDataSet, s.Parametros);
    if (OnAsignaParametros)
        OnAsignaParametros(this, s.OrderBy);
    // Noted before Open, so it holds the statement even when the opening fails.
    FSentenciaActual = s.SQL;
    FDataSet->Open();
    // Must follow Open, because the text handlers are placed on the fields of the open data set.
    AsignaFormatos();
    // Without title images the header's own mark shows the first sort column.
    const TArrColsOrden& orden = FReglas.CampoOrden();
    // ColumnaDeSlot counts from 1 and gives 0 for no column, hence the subtraction. The sign of
    // orden[0] is the direction: positive ascending, otherwise descending. A sort column that is
    // not shown gives -1, and no mark appears.
    const int columna = FReglas.ColumnaDeSlot(orden[0]);
    const int primera = columna == 0 ? -1 : PosicionEnVisor(FReglas.DatosCol()[columna - 1].FieldName);
    horizontalHeader()->setSortIndicatorShown(!FTitleImageList && primera >= 0);
    if (primera >= 0)
        horizontalHeader()->setSortIndicator(primera, orden[0] > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    horizontalHeader()->viewport()->update();
}

// A filter whose parameter is not in the statement is skipped, so the same routine serves the main
// statement and both counts.
void TvrnVisor::AsignaParametros(TCustomDADataSet& DataSet, const std::vector<TParametroFiltro>& Parametros) {
    for (const TParametroFiltro& p : Parametros)
        if (TvrnDAParam* prm = DataSet.FindParam(p.Nombre))
            prm->SetValue(p.Valor);
}

// Gives the shown fields a handler that produces their formatted text; a field that is missing,
// unknown to the rules or of a type the format does not suit keeps its own.
void TvrnVisor::AsignaFormatos() {
    for (const TvrnColumnaRejilla& c : Modelo()->ColumnasEfectivas()) {
        TField* f = FDataSet->FindField(c.Campo);
        const TDatosCol* d = FReglas.Col(c.Campo);
        if (!f || !d || !FormatoVisorAplica(d->DisplayFormat, f->DataType()))
            continue;
        // The format is copied into the handler, while the column's rules are looked up by name at
        // each call, so no pointer into FReglas is kept.
        f->OnGetText = [this, formato = d->DisplayFormat](TField& campo, std::string& texto, bool) {
            // Lets a format use another field of the same record. A name that does not exist gives
            // nullopt and raises nothing.
            const TBuscaCampoVisor otro = [&campo](const std::string& nombre) -> std::optional<TDAValue> {
                const TField* o = campo.DataSet()->FindField(nombre);
                return o ? std::optional<TDAValue>(o->AsVariant()) : std::nullopt;
            };
            texto = TextoFormatoVisor(formato, FReglas.Col(campo.FieldName()), campo.AsVariant(), otro);
        };
    }
}

void TvrnVisor::CountRegistros() {
    // A host that declared no count statement counts nothing.
    if (FReglas.CountQueryBase().empty()) {
        FNumRegTotal = FNumRegFiltro = 0;
        return;
    }
    TvrnEsperaSQL espera;
    // Runs one count. The statement must return a column named COUNT, and the data set is closed
    // again before the number goes back.
    const auto cuenta = [this](const TSentenciaVisor& s) {
        FCountDataSet->Close();
        FCountDataSet->SetSQL(s.SQL);
        AsignaParametros(*FCountDataSet, s.Parametros);
        FCountDataSet->Open();
        const int n = FCountDataSet->FieldByName("COUNT")->AsInteger();
        FCountDataSet->Close();
        return n;
    };
    try {
        FNumRegTotal = cuenta(FReglas.SentenciaCountTotal());
        // The second count runs only when a filter applies. With 1200 records and no filter, both
        // numbers are 1200 after a single query.
        FNumRegFiltro = FReglas.HayCountFiltro() ? cuenta(FReglas.SentenciaCountFiltro()) : FNumRegTotal;
    } catch (...) {
        FCountDataSet->Close();
        // The statement is emptied on failure as on success, so no count statement stays behind in
        // the data set.
        FCountDataSet->SetSQL({});
        throw;
    }
    FCountDataSet->SetSQL({});
}

// The view is saved first because it needs the grid name, the columns and the rules that are
// cleared below. FDatabase stays assigned, but the viewer needs its name and rules again before
// another AbreVisor.
void TvrnVisor::CierraVisor() {
    GuardaVista();
    for (int i = 0; i < FReglas.NumCols(); ++i) {
        const TDatosCol& c = FReglas.DatosCol()[i];
        if (!c.CheckBoxOnValue.empty())
            TvrnCustomDBGrid::SetColCheckBox(c.FieldName, "");
    }
    SetSelected({});
    setVisible(false);
    FPeriodoVista->Close();
    FDataSet->Close();
    FCountDataSet->Close();
    if (FTransaction->Active())
        FTransaction->Commit();
    FNumRegTotal = 0;
    FNumRegFiltro = 0;
    FNomGrid.clear();
    FReglas.Limpia();
    FSentenciaActual.clear();
    FUsarSmartFetch = false;
}

// A viewer without a name or with its data closed counts as empty, so IsEmpty on the data set is
// asked only while it is open.
bool TvrnVisor::IsEmpty() const { return FNomGrid.empty() || !FDataSet->Active() || FDataSet->IsEmpty(); }

// -- sort and columns ---------------------------------------------------------------------------

void TvrnVisor::SetOrden(const std::string& AFieldName, int TipoOrden) {
    // Ctrl adds the column to the present sort only for a title click, which comes with type 0;
    // the menu's types 1 and 2 never add.
    const bool agregando = TipoOrden == 0 && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    LimpiaSeleccion();
    // A refused order leaves the data as it was, though the selection has already been cleared.
    if (!FReglas.SetOrden(AFieldName, TipoOrden, agregando))
        return;
    // Before the first showing the order only waits for it.
    if (!FDataSet->Active())
        return;
    EjecutaSinPintar();
    viewport()->update();
    // Comes after the run, when the sort of each column is settled and its title may need room for
    // the arrow.
    EnsanchaTitulosOrdenados();
    if (OnSetOrden)
        OnSetOrden(this);
}

// Type 0 leaves the direction to the rules. Errors are shown here because the click arrives
// through a signal, which an exception must not cross.
void TvrnVisor::TituloClic(int Columna) {
    const auto& columnas = Modelo()->ColumnasEfectivas();
    if (Columna < 0 || Columna >= static_cast<int>(columnas.size()))
        return;
    try {
        SetOrden(columnas[static_cast<std::size_t>(Columna)].Campo, 0);
    } catch (const std::exception& e) {
        MensajeErrorDlg(this, e.what());
    }
}

void TvrnVisor::EnsanchaTitulosOrdenados() {
    std::vector<std::string> lineas = ColumnasActuales();
    // The rules change the lines in place and answer whether they did; the columns are applied
    // again only in that case.
    if (FReglas.EnsanchaTitulosOrdenados(lineas)) {
        SetSelected(lineas);
        ApplySelected();
    }
}

void TvrnVisor::ColumnaRedimensionada(int Columna, int Ancho) {
    const auto& columnas = Modelo()->ColumnasEfectivas();
    if (Columna < 0 || Columna >= static_cast<int>(columnas.size()))
        return;
    const int c = FReglas.GetDataCol(columnas[static_cast<std::size_t>(Columna)].Campo);
    if (c == 0)
        return;
    // The new width goes to the rules in characters, not pixels, since ColumnasActuales and the
    // saved view read it from there. GetDataCol counts from 1, and its 0 for an unknown column was
    // ruled out above.
    FReglas.DatosCol()[c - 1].DisplayWidth = CaracteresDeAncho(Ancho);
    EnsanchaTitulosOrdenados();
}

// Position among the columns shown, not in the rules, whatever the case of the name; -1 when the
// column is not shown.
int TvrnVisor::PosicionEnVisor(const std::string& AFieldName) const {
    const auto& columnas = Modelo()->ColumnasEfectivas();
    const std::string nombre = UpperCase(AFieldName);
    for (std::size_t i = 0; i < columnas.size(); ++i)
        if (UpperCase(columnas[i].Campo) == nombre)
            return static_cast<int>(i);
    return -1;
}

// Answers false when the column is not shown. It leaves the sort before the query is rebuilt
// without it.
bool TvrnVisor::QuitarEnVisor(const std::string& AFieldName) {
    const int posicion = PosicionEnVisor(AFieldName);
    if (posicion < 0)
        return false;
    FReglas.QuitarColOrder(FReglas.GetDataCol(AFieldName));
    std::vector<std::string> lineas = ColumnasActuales();
    // The position was found among the effective columns and is used here on the lines, so both
    // lists must keep the same order.
    lineas.erase(lineas.begin() + posicion);
    SetSelected(lineas);
    MuestraGrid();
    ApplySelected();
    return true;
}

// The choice is kept in the two fields as well, because GuardaVista saves it from there.
void TvrnVisor::SetGridLines(bool Horiz, bool Vert) {
    FLineasHoriz = Horiz;
    FLineasVert = Vert;
    SetLineasRejilla(Horiz, Vert);
}

// The base class picks a search field only when the sort has not already given one.
void TvrnVisor::AsignaCampoBusqInc() {
    if (FNomCampoBusqInc.empty())
        TvrnDBGrid::AsignaCampoBusqInc();
}

// -- titles, menus and hints --------------------------------------------------------------------

QVariant TvrnVisor::Titulo(int Columna, int Role) const {
    const auto& columnas = Modelo()->ColumnasEfectivas();
    // An invalid QVariant means the viewer has nothing of its own for that role. Without an image
    // list this is so for every title.
    if (Columna < 0 || Columna >= static_cast<int>(columnas.size()) || !FTitleImageList)
        return {};
    const TDatosCol* d = FReglas.Col(columnas[static_cast<std::size_t>(Columna)].Campo);
    if (!d)
        return {};
    if (d->TitleImageIndex >= 0) {
        // The image stands for the title.
        if (Role == Qt::DisplayRole)
            return QString();
        if (Role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
    }
    if (Role != Qt::DecorationRole)
        return {};
    // The column's own image wins over the sort arrow, so a sorted column with an image shows no
    // arrow.
    const int imagen = d->TitleImageIndex >= 0   ? d->TitleImageIndex
                       : d->SortPicture == spAsc ? BmpAscFlecha
                       : d->SortPicture == spDsc ? BmpDscFlecha
                                                 : -1;
    if (imagen < 0)
        return {};
    const QPixmap p = FTitleImageList->Imagen(imagen);
    return p.isNull() ? QVariant() : QVariant(p);
}

// Sets the title menu up for one column and notes it for the menu's handlers. It answers false
// outside the columns, as on the empty end of the header, and then no menu opens.
bool TvrnVisor::PreparaMenuTitulo(int Columna) {
    const auto& columnas = Modelo()->ColumnasEfectivas();
    if (Columna < 0 || Columna >= static_cast<int>(columnas.size())) {
        FFieldPopupTitle.clear();
        return false;
    }
    FFieldPopupTitle = columnas[static_cast<std::size_t>(Columna)].Campo;
    const TDatosCol* d = FReglas.Col(FFieldPopupTitle);
    // A column whose query field carries the kCalculado mark cannot be sorted, so both order items
    // are disabled for it.
    const bool ordenable = d && d->QueryFieldName.find(kCalculado) == std::string::npos;
    FMenuItemAsc->setEnabled(ordenable);
    FMenuItemAsc->setChecked(d && d->SortPicture == spAsc);
    FMenuItemDsc->setEnabled(ordenable);
    FMenuItemDsc->setChecked(d && d->SortPicture == spDsc);
    FMenuItemQuitar->setEnabled(!FReglas.EsObligatorio(FFieldPopupTitle));
    if (FTitleImageList) {
        const auto icono = [this](QAction* a, int i) {
            if (i >= 0)
                a->setIcon(QIcon(FTitleImageList->Imagen(i)));
        };
        icono(FMenuItemAsc, BmpAscIcono);
        icono(FMenuItemDsc, BmpDscIcono);
        icono(FMenuItemQueEsEsto, BmpQueEsEsto);
    }
    return true;
}

void TvrnVisor::MenuTitulo(const QPoint& Pos) {
    if (PreparaMenuTitulo(horizontalHeader()->logicalIndexAt(Pos)))
        FPopupMenuTitle->popup(horizontalHeader()->mapToGlobal(Pos));
}

void TvrnVisor::MenuRegistros(const QPoint& Pos) {
    if (FPopupMenuElem)
        FPopupMenuElem->popup(viewport()->mapToGlobal(Pos));
}

std::string TvrnVisor::HintDeCelda(int Fila, int Columna) const {
    const QModelIndex i = Modelo()->index(Fila, Columna);
    if (!i.isValid())
        return {};
    const QString texto = Modelo()->data(i, Qt::DisplayRole).toString();
    // A hint is given only when the text does not fit, leaving 5 pixels of the column aside. In a
    // column 100 wide, a text of 96 gets one and a text of 95 does not.
    return viewport()->fontMetrics().horizontalAdvance(texto) > columnWidth(Columna) - 5 ? texto.toStdString()
                                                                                         : std::string();
}

// Tooltip events end here whether or not there is a hint, and the base class gets all the others.
// Moving to a cell that fits hides the hint left from the previous one.
bool TvrnVisor::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return TvrnDBGrid::viewportEvent(event);
    auto* ayuda = static_cast<QHelpEvent*>(event);
    const QModelIndex i = indexAt(ayuda->pos());
    const std::string hint = i.isValid() ? HintDeCelda(i.row(), i.column()) : std::string();
    if (hint.empty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(ayuda->globalPos(), QString::fromStdString(hint), viewport(), visualRect(i));
    }
    return true;
}

// Alt and a double click run the item "Propiedades" of the record menu, found by its text without
// the & marks. If the item is disabled the click is used up with no effect; if the menu has no
// such item, it is handled as a plain double click.
void TvrnVisor::mouseDoubleClickEvent(QMouseEvent* event) {
    if ((event->modifiers() & Qt::AltModifier) && FPopupMenuElem) {
        for (QAction* a : FPopupMenuElem->actions())
            if (a->text().remove(QLatin1Char('&')) == QStringLiteral("Propiedades")) {
                if (a->isEnabled())
                    a->trigger();
                return;
            }
    }
    TvrnDBGrid::mouseDoubleClickEvent(event);
}

// -- the saved view -----------------------------------------------------------------------------

void TvrnVisor::GuardaVista() {
    // A viewer that never showed a column has no view to keep: the saved one stays.
    const std::vector<std::string> columnas = ColumnasActuales();
    if (!RegistryActual || FNomGrid.empty() || columnas.empty())
        return;
    TvrnRegistry& registro = *RegistryActual;
    TvrnEsperaSQL espera;
    if (!registro.OpenKey(RutaBaseRegistry + "\\" + FNomGrid, true))
        return;
    TVistaVisor vista;
    vista.LineasHoriz = FLineasHoriz;
    vista.LineasVert = FLineasVert;
    const Qt::Alignment alineacion = horizontalHeader()->defaultAlignment();
    // Saved as 2 for centred, 1 for right and 0 for left; RestauraVista turns any value but 0 into
    // centred.
    vista.AlineacionTitulos = alineacion & Qt::AlignHCenter ? 2 : alineacion & Qt::AlignRight ? 1 : 0;
    vista.Orden = FReglas.CampoOrden();
    vista.Valores = FValores;
    vista.Selected = columnas;
    // Each value is written over the one before (the key is never emptied), all in the tree's
    // transaction, which only the last write commits; a write that fails takes the others back
    // with it, so the previous view stays whole.
    registro.CommitTrn();
    const auto valores = CodificaVista(vista);
    for (std::size_t i = 0; i < valores.size(); ++i)
        if (!registro.WriteString(valores[i].first, valores[i].second, i + 1 == valores.size(), false, false)) {
            DeshazEscrituras(registro);
            return;
        }
    // Then the columns of a wider view before, which "Estado" no longer counts.
    std::vector<std::string> nombres;
    if (!registro.GetValueNames(nombres))
        return;
    const std::string prefijo = kPrefijoColumnaVista;
    for (const std::string& n : nombres) {
        int numero = 0;
        // Column numbers start at 0: with 4 columns saved, 0 to 3 stay and those from 4 on are
        // deleted. Names with another prefix or without a number after it are left alone.
        if (n.rfind(prefijo, 0) == 0 && TryDecimalToInt(n.substr(prefijo.size()), numero) &&
            numero >= static_cast<int>(columnas.size()))
            registro.DeleteValue(n);
    }
}

bool TvrnVisor::RestauraVista() {
    if (!RegistryActual || FNomGrid.empty())
        return false;
    // Set before the key is opened, so it also holds when there is no saved view to read.
    if (FDefaultHoy)
        FValores.PeriodoSel = 5;
    TvrnRegistry& registro = *RegistryActual;
    TvrnEsperaSQL espera;
    if (!registro.OpenKey(RutaBaseRegistry + "\\" + FNomGrid, false))
        return false;
    const std::optional<TVistaVisor> vista =
        DecodificaVista([&registro](const std::string& nombre) { return registro.ReadString(nombre, false, false); },
                        FValores, FReglas);
    // Nothing of the grid has been changed up to here, so a view that cannot be decoded leaves
    // AbreVisor free to use the initial columns.
    if (!vista)
        return false;
    SetGridLines(vista->LineasHoriz, vista->LineasVert);
    horizontalHeader()->setDefaultAlignment(vista->AlineacionTitulos != 0 ? Qt::AlignCenter
                                                                          : Qt::AlignLeft | Qt::AlignVCenter);
    for (const std::string& l : vista->Selected) {
        const TvrnColumnaRejilla c = LeeLineaColumna(l);
        // Every decoded column must be known to FReglas, since GetDataCol gives 0 for an unknown
        // one. Widths go into the rules because ColumnasActuales prefers them to those in the
        // lines.
        FReglas.DatosCol()[FReglas.GetDataCol(c.Campo) - 1].DisplayWidth = c.Ancho;
    }
    SetSelected(vista->Selected);
    FReglas.SetCampoOrden(vista->Orden);
    FValores = vista->Valores;
    return true;
}

// -- export -------------------------------------------------------------------------------------

void TvrnVisor::ExportarExcel(const std::string& aNombreElemento) {
    // The whole workbook is built in memory before a file name is asked for, so cancelling leaves
    // the disk untouched.
    TvrnLibroExcel libro(TvrnFormatoLibro::Xlsx);
    libro.SetNombreHoja(aNombreElemento);
    const std::vector<TvrnColumnaRejilla> columnas = Modelo()->ColumnasEfectivas();
    std::vector<TvrnCeldaNueva> titulos;
    for (std::size_t i = 0; i < columnas.size(); ++i) {
        TvrnCeldaNueva t;
        t.Columna = static_cast<std::uint32_t>(i);
        t.Tipo = TvrnTipoCelda::Texto;
        t.Estilo.Titulo = true;
        t.Estilo.Relleno = true;
        const TDatosCol* d = FReglas.Col(columnas[i].Campo);
        // The title declared in the rules is preferred; the grid's own serves for columns the
        // rules do not know.
        t.Texto = d ? d->Titulo : columnas[i].Titulo;
        titulos.push_back(std::move(t));
    }
    libro.AgregaRenglon(std::move(titulos));
    libro.SetRenglonesFijos(1);

    // With the data closed, the workbook carries only its row of titles.
    if (FDataSet->Active()) {
        TvrnEsperaSQL espera;
        // The selected rows in the order they were selected; without a selection every row goes.
        // The rows are read where they are cached, so the grid's current record and selection
        // stay as they were.
        std::vector<int> filas = FOrdenSeleccion.Ordena(FilasSeleccionadas());
        if (filas.empty())
            for (int i = 0, n = FDataSet->RecordCount(); i < n; ++i)
                filas.push_back(i);
        // Fields are looked up once for all rows. A column without a field stays as null, which
        // Celda turns into an empty cell, so values remain under their titles.
        std::vector<TField*> campos;
        for (const TvrnColumnaRejilla& c : columnas)
            campos.push_back(FDataSet->FindField(c.Campo));
        for (int fila : filas) {
            // Lives for one turn of the loop: while it exists, the fields read below give the
            // values of this row.
            TLecturaFila lectura(*FDataSet, fila);
            std::vector<TvrnCeldaNueva> renglon;
            for (std::size_t i = 0; i < campos.size(); ++i)
                renglon.push_back(Celda(static_cast<std::uint32_t>(i), campos[i]));
            libro.AgregaRenglon(std::move(renglon));
        }
    }

    std::string archivo = ElegirArchivo()(this, aNombreElemento);
    if (archivo.empty())
        return;
    std::filesystem::path ruta(archivo);
    // A name such as "ventas.xls" becomes "ventas.xlsx". The comparison minds the case, so
    // "VENTAS.XLSX" also passes through here and becomes "VENTAS.xlsx".
    if (ruta.extension() != ".xlsx") {
        ruta.replace_extension(".xlsx");
        archivo = ruta.string();
        // A name typed with another extension was not the one the dialog asked about.
        if (TvrnArchivoUtils::ExisteArchivo(archivo) &&
            ConfirmacionDlg(nullptr, "El archivo " + archivo + " ya existe.\r¿Desea reemplazarlo?", true) != mrYes)
            return;
    }
    // Checked once the name is final, so that a workbook open in another program gets its own
    // message before any writing starts.
    if (TvrnArchivoUtils::ArchivoEnUso(archivo)) {
        MensajeErrorDlg(nullptr,
                        std::string(kErrorExportacion) + "\rEl archivo está siendo utilizado por otro proceso.");
        return;
    }
    try {
        GuardaLibroXlsx(libro, archivo);
    } catch (const std::exception& e) {
        MensajeErrorDlg(nullptr, std::string(kErrorExportacion) + "\r" + e.what());
    }
}

} // namespace vrn
