#pragma once
// The list screen of a catalogue or of a kind of document: a read-only grid that owns its data
// source, a read-only transaction and its data sets, and builds and runs its own statement from
// what the host screen declares (VisorReglas.h holds the rules). It counts the records with and
// without the user's filters, sorts by up to three columns chosen on the titles, offers a title
// menu, shows the full text of cut cells as a hint, remembers its view in the settings tree and
// exports the rows shown to a workbook.
//
// Use:
//   visor->SetDatabase(&db);
//   visor->SetNomGrid("VisorARTICULOS");
//   visor->AddCol("CLAVE", "Clave", 10, "A.CLAVE", true, true, "", false);
//   visor->AddTable("A"); visor->AddSelectLine("A", "A.CLAVE, A.NOMBRE"); visor->AddFromLine("A", "ARTICULOS A");
//   visor->AddCountQueryLine("SELECT COUNT(*) AS COUNT FROM ARTICULOS A");
//   visor->AddFiltro("NOMBRE", "A.NOMBRE STARTING WITH :NOMBRE", {{"NOMBRE", TDAValue::FromText(typed)}});
//   visor->SetOrdenInicial({"CLAVE"});
//   visor->AbreVisor(); visor->MuestraGrid(); ... visor->CierraVisor();
#include "DBGridVrn.h"
#include "DataSourceDAVrn.h"
#include "VisorReglas.h"
#include "VistaGuardadaVisor.h"

#include "ImgLstVrn.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;

namespace vrn {

class TvrnDADataset;
class TvrnDAQuery;
class TvrnDATransaction;
class TvrnDADatabase;

class TvrnVisor : public TvrnDBGrid {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    // The export's file: the name the user chose for a proposed name, empty when cancelled. The
    // default asks with a save dialog that adds ".xlsx" before it asks whether to replace a file.
    using TElegirArchivo = std::function<std::string(QWidget* Padre, const std::string& NombrePropuesto)>;

    explicit TvrnVisor(QWidget* AOwner = nullptr);
    ~TvrnVisor() override;

    // -- declaration (before AbreVisor) ----------------------------------------------------------
    const std::string& NomGrid() const { return FNomGrid; }
    void SetNomGrid(const std::string& Value) { FNomGrid = Value; }
    void AddCol(const std::string& NomCampo, const std::string& TituloCol, int LongCampo,
                const std::string& NomCampoQuery, bool Obligatorio, bool CampoInicial, const std::string& Formato,
                bool ASiemprePresente) {
        FReglas.AddCol(NomCampo, TituloCol, LongCampo, NomCampoQuery, Obligatorio, CampoInicial, Formato,
                       ASiemprePresente);
    }
    void AddTable(const std::string& Alias) { FReglas.AddTable(Alias); }
    void AddSelectLine(const std::string& Alias, const std::string& Linea) { FReglas.AddSelectLine(Alias, Linea); }
    void AddFromLine(const std::string& Alias, const std::string& Linea) { FReglas.AddFromLine(Alias, Linea); }
    void AddQueryLine(const std::string& Linea) { FReglas.AddQueryLine(Linea); }
    // Its result has a column COUNT.
    void AddCountQueryLine(const std::string& Linea) { FReglas.AddCountQueryLine(Linea); }
    // A condition of the host's; what a user typed goes in Parametros (":NAME" in the condition).
    void AddFiltro(const std::string& ID, const std::string& Value, std::vector<TParametroFiltro> Parametros = {}) {
        FReglas.AddFiltro(ID, Value, std::move(Parametros));
    }
    void DelFiltro(const std::string& ID) { FReglas.DelFiltro(ID); }
    void AddFiltroJoin(const std::string& ID, const std::string& Value, std::vector<TParametroFiltro> Parametros = {}) {
        FReglas.AddFiltroJoin(ID, Value, std::move(Parametros));
    }
    void DelFiltroJoin(const std::string& ID) { FReglas.DelFiltroJoin(ID); }
    void SetOrdenInicial(const std::vector<std::string>& FieldNames) { FReglas.SetOrdenInicial(FieldNames); }
    void SetColCheckBox(const std::string& FieldName, const std::string& CheckedValue) {
        FReglas.SetColCheckBox(FieldName, CheckedValue);
    }
    void SetColTitleImg(const std::string& FieldName, int ImgIdx) { FReglas.SetColTitleImg(FieldName, ImgIdx); }

    int NumCols() const { return FReglas.NumCols(); }
    const TArrDatosCol& DatosCol() const { return FReglas.DatosCol(); }
    const std::vector<std::string>& Filtros() const { return FReglas.Filtros(); }
    const std::vector<std::string>& FiltrosJoin() const { return FReglas.FiltrosJoin(); }
    const TArrColsOrden& CampoOrden() const { return FReglas.CampoOrden(); }
    int GetDataCol(const std::string& FieldName) const { return FReglas.GetDataCol(FieldName); }
    bool EsObligatorio(const std::string& AFieldName) const { return FReglas.EsObligatorio(AFieldName); }

    // -- the cycle -------------------------------------------------------------------------------
    // Without a database raises "Error en Visor: Base de datos no asignada".
    void AbreVisor();
    void MuestraGrid();
    // Saves the view first.
    void CierraVisor();
    void CountRegistros();
    bool IsEmpty() const;
    // The statement the list data set was last opened with.
    const std::vector<std::string>& SentenciaActual() const { return FSentenciaActual; }

    // -- sort and columns ------------------------------------------------------------------------
    // TipoOrden 0 toggles (adding with Control held), 1 ascending, 2 descending; re-runs.
    void SetOrden(const std::string& AFieldName, int TipoOrden);
    void QuitarColOrder(int DataCol) { FReglas.QuitarColOrder(DataCol); }
    int PosicionEnVisor(const std::string& AFieldName) const;
    bool QuitarEnVisor(const std::string& AFieldName);
    void SetGridLines(bool Horiz, bool Vert);
    bool LineasHoriz() const { return FLineasHoriz; }
    bool LineasVert() const { return FLineasVert; }
    // The column list with the widths the user gave the columns.
    std::vector<std::string> ColumnasActuales() const;

    // -- title menu and hints --------------------------------------------------------------------
    QMenu* PopupMenuTitle() const { return FPopupMenuTitle; }
    QAction* MenuItemAsc() const { return FMenuItemAsc; }
    QAction* MenuItemDsc() const { return FMenuItemDsc; }
    QAction* MenuItemQuitar() const { return FMenuItemQuitar; }
    QAction* MenuItemQueEsEsto() const { return FMenuItemQueEsEsto; }
    const std::string& FieldPopupTitle() const { return FFieldPopupTitle; }
    // Sets the title menu up for a column title as its pop-up does; false without a field there.
    bool PreparaMenuTitulo(int Columna);
    // The hint of a data cell: its text when it does not fit the cell, empty otherwise.
    std::string HintDeCelda(int Fila, int Columna) const;
    // The host's menu for records (not owned).
    QMenu* PopupMenuElem() const { return FPopupMenuElem; }
    void SetPopupMenuElem(QMenu* Value) { FPopupMenuElem = Value; }
    // The images of the titles and of the title menu (not owned), and their indices.
    TvrnImgLst* TitleImageList() const { return FTitleImageList; }
    void SetTitleImageList(TvrnImgLst* Value) { FTitleImageList = Value; }
    int BmpAscFlecha = -1, BmpDscFlecha = -1, BmpAscIcono = -1, BmpDscIcono = -1, BmpQueEsEsto = -1;

    // -- export ----------------------------------------------------------------------------------
    // The rows shown (the selected ones when there are) to a workbook of one worksheet.
    void ExportarExcel(const std::string& aNombreElemento);
    // Process-wide; an empty chooser restores the save dialog.
    static void SetElegirArchivo(TElegirArchivo Elegir);

    // -- data ------------------------------------------------------------------------------------
    TvrnDADatabase* Database() const { return FDatabase; }
    void SetDatabase(TvrnDADatabase* Value);
    TvrnDADataset* DataSet() const { return FDataSet.get(); }
    TvrnDADataset* CountDataSet() const { return FCountDataSet.get(); }
    TvrnDATransaction* Transaction() const { return FTransaction.get(); }
    TvrnDAQuery* PeriodoVista() const { return FPeriodoVista.get(); }
    int NumRegTotal() const { return FNumRegTotal; }
    int NumRegFiltro() const { return FNumRegFiltro; }
    int NumFiltrosBase() const { return FReglas.NumFiltrosBase(); }
    void SetNumFiltrosBase(int Value) { FReglas.SetNumFiltrosBase(Value); }
    bool UsarSmartFetch() const { return FUsarSmartFetch; }
    void SetUsarSmartFetch(bool Value) { FUsarSmartFetch = Value; }
    // With UsarSmartFetch, the list data set reads the records' keys and the fields shown when
    // the viewer opened first, and the rest of a record when one of its other fields is used.
    // The fields read first, each followed by ";".
    const std::string& CamposPrecargados() const { return FCamposPrecargados; }
    bool CountAutomatico() const { return FCountAutomatico; }
    void SetCountAutomatico(bool Value) { FCountAutomatico = Value; }
    bool FondoVrn() const { return FFondoVrn; }
    void SetFondoVrn(bool Value) { FFondoVrn = Value; }
    bool Autofocus() const { return FAutofocus; }
    void SetAutofocus(bool Value) { FAutofocus = Value; }
    bool DefaultHoy() const { return FDefaultHoy; }
    void SetDefaultHoy(bool Value) { FDefaultHoy = Value; }

    // -- the host's view values (reset by AbreVisor, kept in the saved view) ---------------------
    TValoresVista& Valores() { return FValores; }
    const TValoresVista& Valores() const { return FValores; }
    const std::string& FiltroActual() const { return FValores.FiltroActual; }
    void SetFiltroActual(const std::string& v) { FValores.FiltroActual = v; }
    const std::string& FiltroDesc() const { return FValores.FiltroDesc; }
    void SetFiltroDesc(const std::string& v) { FValores.FiltroDesc = v; }
    int PeriodoSel() const { return FValores.PeriodoSel; }
    void SetPeriodoSel(int v) { FValores.PeriodoSel = v; }
    int PeriodoUlt() const { return FValores.PeriodoUlt; }
    void SetPeriodoUlt(int v) { FValores.PeriodoUlt = v; }
    int PeriodoUltD() const { return FValores.PeriodoUltD; }
    void SetPeriodoUltD(int v) { FValores.PeriodoUltD = v; }
    int PeriodoDiaIni() const { return FValores.PeriodoDiaIni; }
    void SetPeriodoDiaIni(int v) { FValores.PeriodoDiaIni = v; }
    int PeriodoDiaFin() const { return FValores.PeriodoDiaFin; }
    void SetPeriodoDiaFin(int v) { FValores.PeriodoDiaFin = v; }
    bool UsuarioActivo() const { return FValores.UsuarioActivo; }
    void SetUsuarioActivo(bool v) { FValores.UsuarioActivo = v; }
    bool VerOcultos() const { return FValores.VerOcultos; }
    void SetVerOcultos(bool v) { FValores.VerOcultos = v; }
    const std::string& Aux0() const { return FValores.Aux[0]; }
    void SetAux0(const std::string& v) { FValores.Aux[0] = v; }
    const std::string& Aux1() const { return FValores.Aux[1]; }
    void SetAux1(const std::string& v) { FValores.Aux[1] = v; }
    const std::string& Aux2() const { return FValores.Aux[2]; }
    void SetAux2(const std::string& v) { FValores.Aux[2] = v; }
    const std::string& AuxAlmacenOrigenVista(int i) const { return FValores.AuxAlmacenOrigenVista.at(i); }
    void SetAuxAlmacenOrigenVista(int i, const std::string& v) { FValores.AuxAlmacenOrigenVista.at(i) = v; }
    const std::string& AuxCajaVista(int i) const { return FValores.AuxCajaVista.at(i); }
    void SetAuxCajaVista(int i, const std::string& v) { FValores.AuxCajaVista.at(i) = v; }
    const std::string& AuxCajaChicaVista(int i) const { return FValores.AuxCajaChicaVista.at(i); }
    void SetAuxCajaChicaVista(int i, const std::string& v) { FValores.AuxCajaChicaVista.at(i) = v; }
    int OpcionSucVista() const { return FValores.OpcionSucVista; }
    void SetOpcionSucVista(int v) { FValores.OpcionSucVista = v; }
    int SucursalId() const { return FValores.SucursalId; }
    void SetSucursalId(int v) { FValores.SucursalId = v; }
    const std::string& SucursalNombre() const { return FValores.SucursalNombre; }
    void SetSucursalNombre(const std::string& v) { FValores.SucursalNombre = v; }
    int OpcionSucOrigenVista() const { return FValores.OpcionSucOrigenVista; }
    void SetOpcionSucOrigenVista(int v) { FValores.OpcionSucOrigenVista = v; }
    int SucursalOrigenId() const { return FValores.SucursalOrigenId; }
    void SetSucursalOrigenId(int v) { FValores.SucursalOrigenId = v; }
    const std::string& SucursalOrigenNombre() const { return FValores.SucursalOrigenNombre; }
    void SetSucursalOrigenNombre(const std::string& v) { FValores.SucursalOrigenNombre = v; }
    const std::string& VerSolicitudesSinSucOrigen() const { return FValores.VerSolicitudesSinSucOrigen; }
    void SetVerSolicitudesSinSucOrigen(const std::string& v) { FValores.VerSolicitudesSinSucOrigen = v; }
    int OpcionEtiquetasVista() const { return FValores.OpcionEtiquetasVista; }
    void SetOpcionEtiquetasVista(int v) { FValores.OpcionEtiquetasVista = v; }
    int NumeroEtiquetas() const { return FValores.NumeroEtiquetas; }
    void SetNumeroEtiquetas(int v) { FValores.NumeroEtiquetas = v; }
    const std::string& EtiquetasIds() const { return FValores.EtiquetasIds; }
    void SetEtiquetasIds(const std::string& v) { FValores.EtiquetasIds = v; }
    const std::string& EtiquetasIdsRegistry() const { return FValores.EtiquetasIdsRegistry; }
    void SetEtiquetasIdsRegistry(const std::string& v) { FValores.EtiquetasIdsRegistry = v; }
    const std::string& EtiquetasNombres() const { return FValores.EtiquetasNombres; }
    void SetEtiquetasNombres(const std::string& v) { FValores.EtiquetasNombres = v; }

    // -- events ----------------------------------------------------------------------------------
    TNotifyEvent OnMuestraGrid;
    TNotifyEvent OnSetOrden;
    TOnSetOrderBy OnSetOrderBy;
    TOnAsignaParametros OnAsignaParametros;

protected:
    void AsignaCampoBusqInc() override;
    bool viewportEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void EjecutaSentencia();
    void EjecutaSinPintar();
    void AsignaParametros(TCustomDADataSet& DataSet, const std::vector<TParametroFiltro>& Parametros);
    void AsignaFormatos();
    void EnsanchaTitulosOrdenados();
    std::vector<std::string> CamposVisibles() const;
    void TituloClic(int Columna);
    void ColumnaRedimensionada(int Columna, int Ancho);
    QVariant Titulo(int Columna, int Role) const;
    void MenuTitulo(const QPoint& Pos);
    void MenuRegistros(const QPoint& Pos);
    // The saved view.
    void GuardaVista();
    bool RestauraVista();

    TvrnReglasVisor FReglas;
    TvrnOrdenSeleccion FOrdenSeleccion;
    TValoresVista FValores;
    std::unique_ptr<TvrnDataSourceDA> FdsVisor;
    std::unique_ptr<TvrnDATransaction> FTransaction;
    std::unique_ptr<TvrnDADataset> FDataSet;
    std::unique_ptr<TvrnDADataset> FCountDataSet;
    std::unique_ptr<TvrnDAQuery> FPeriodoVista;
    TvrnDADatabase* FDatabase = nullptr;
    std::string FNomGrid;
    int FNumRegTotal = 0;
    int FNumRegFiltro = 0;
    bool FUsarSmartFetch = false;
    std::string FCamposPrecargados;
    bool FLineasHoriz = true;
    bool FLineasVert = true;
    bool FIniciando = false;
    bool FFirebirdCincoOPosterior = false;
    bool FDefaultHoy = false;
    bool FFondoVrn = true;
    bool FAutofocus = true;
    bool FCountAutomatico = true;
    std::vector<std::string> FSentenciaActual;
    QPointer<QMenu> FPopupMenuElem;
    QPointer<TvrnImgLst> FTitleImageList;
    QMenu* FPopupMenuTitle = nullptr;
    QAction* FMenuItemAsc = nullptr;
    QAction* FMenuItemDsc = nullptr;
    QAction* FMenuItemSep = nullptr;
    QAction* FMenuItemQuitar = nullptr;
    QAction* FMenuItemQueEsEsto = nullptr;
    std::string FFieldPopupTitle;
};

} // namespace vrn
