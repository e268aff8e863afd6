#pragma once
// The framework's data grids: a read-only table of a data set's rows that keeps its columns
// filling its width (in proportion to their widths in characters) after every change of size,
// font or screen, turns grey when disabled or not editable, and reports files dropped on it.
// TvrnDBGrid adds the incremental search by typing, Enter while browsing and the arrow keys that
// scroll sideways. The rules are in DBGridReglas.h; the rows come from TvrnModeloDataSet.
//
// Use:
//   auto* grid = new TvrnDBGrid(form);
//   grid->SetDataSource(&fuente);                 // a TvrnDataSourceDA over the data set
//   grid->SetColumnas({{"FOLIO", 9, "Folio"}, {"NOMBRE", 30, "Nombre"}});
//   // or: grid->SetSelected({"FOLIO\t9\tFolio", "NOMBRE\t30\tNombre"});
//   grid->SetColCheckBox("ACTIVO", "S");          // shows ACTIVO as a box, ticked for "S"
//   grid->SetLineasRejilla(true, false);          // lines between rows only
//   grid->OnEnterKey = [](QObject*) { ... };
// The current row is the data set's current record both ways: moving the record moves the grid,
// choosing a row moves the record (FilaActual / SetFilaActual). Title clicks are
// horizontalHeader()'s sectionClicked; column titles can be dressed through Modelo()->OnTitulo.
#include "DBGridReglas.h"
#include "DataSourceDAVrn.h"
#include "ModeloDataSetVrn.h"
#include "PopupMenuVrn.h" // the data source as a property
#include "StateChangeVrn.h"

#include <QLabel>
#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

// The grid options that change its behaviour here.
enum TvrnOpcionRejilla : unsigned {
    dgIndicator = 1u << 0,    // a record indicator before the data columns (kAnchoIndicador px)
    dgColumnResize = 1u << 1, // the user may resize columns; without it no horizontal scroll bar
    dgMultiSelect = 1u << 2   // several records may be selected (space toggles the current one)
};
using TvrnOpcionesRejilla = unsigned;

class TvrnCustomDBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(QLabel* Etiqueta READ Etiqueta WRITE SetEtiqueta)
    Q_PROPERTY(bool NoEditable READ NoEditable WRITE SetNoEditable)
    Q_PROPERTY(bool AllowFileDrop READ AllowFileDrop WRITE SetAllowFileDrop)
    Q_PROPERTY(vrn::TDataSource* DataSource READ DataSource WRITE SetDataSource)
public:
    // The local paths of the dropped files, in the order they came.
    using TFilesDropped = std::function<void(QObject* Sender, const std::vector<std::string>& DroppedFiles)>;

    explicit TvrnCustomDBGrid(QWidget* AOwner = nullptr);
    ~TvrnCustomDBGrid() override;

    // -- data ------------------------------------------------------------------------------------
    // Not owned; a TvrnDataSourceDA for the rows to show.
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* value);
    TCustomDADataSet* DataSet() const { return FModelo->DataSet(); }
    TvrnModeloDataSet* Modelo() const { return FModelo; }

    // -- columns ---------------------------------------------------------------------------------
    // The shown columns; empty shows every field. Setting them re-applies the layout (and the
    // rescale, when on).
    const std::vector<TvrnColumnaRejilla>& Columnas() const { return FModelo->Columnas(); }
    void SetColumnas(const std::vector<TvrnColumnaRejilla>& value);
    // The same list as lines "FIELD<TAB>width<TAB>title" (DBGridReglas.h). Setting it keeps the
    // check-box values given to the fields with SetColCheckBox.
    std::vector<std::string> Selected() const;
    void SetSelected(const std::vector<std::string>& lineas);
    // A field shown as a check box, ticked when its text equals `valorMarcado` (empty removes it).
    void SetColCheckBox(const std::string& campo, const std::string& valorMarcado);
    // Reference widths of the data columns (characters), rebuilt from the column list and then
    // the columns rescaled.
    void ApplySelected();
    const std::vector<int>& DisplayWidths();

    TvrnOpcionesRejilla Options() const { return FOptions; }
    void SetOptions(TvrnOpcionesRejilla value);

    // -- rescaling -------------------------------------------------------------------------------
    // Rescale the columns after a change of size, layout, font, screen or data state (default on).
    // Off, each column is AnchoDeCaracteres of its width in characters.
    bool AjustarColumnasEscalamientoVrn() const { return FAjustarColumnasEnEscalamiento; }
    void SetAjustarColumnasEscalamientoVrn(bool value);
    // Rescales the columns to fill the available width now (nothing while hidden or when off).
    void ScaleColWidths();
    // The pixels of one character of the grid's font: the width of "0".
    int AnchoCaracter() const;
    // The room a cell and its title keep around their text: the style's margins on both sides
    // (the wider of the cell's and the title's) and the grid line.
    int RellenoColumna() const;
    // A column of `caracteres` characters in pixels, and the characters of a column of `pixeles`.
    int AnchoDeCaracteres(int caracteres) const;
    int CaracteresDeAncho(int pixeles) const;

    // -- grid lines ------------------------------------------------------------------------------
    // Lines between rows (Horiz) and between columns (Vert), each on its own (both by default).
    // The grid draws them itself; a caller that turns Qt's showGrid on gets Qt's lines instead.
    void SetLineasRejilla(bool Horiz, bool Vert);
    bool LineasRejillaHoriz() const { return FLineasHoriz; }
    bool LineasRejillaVert() const { return FLineasVert; }

    // -- current row and selection ---------------------------------------------------------------
    // The 0-based row of the current record (-1 when none); setting it moves the record.
    int FilaActual() const { return FModelo->FilaActual(); }
    void SetFilaActual(int fila);
    // The field of the active column ("" when none), and making a field's column the active one.
    std::string NombreCampoActivo() const;
    void SetCampoActivo(const std::string& campo);
    // With dgMultiSelect: the selected rows in ascending order, toggling the current record and
    // clearing the selection.
    std::vector<int> FilasSeleccionadas() const;
    void AlternaSeleccionActual();
    void LimpiaSeleccion();

    // -- look and behaviour ----------------------------------------------------------------------
    // A freed label clears the property by itself; it is enabled with the grid.
    QLabel* Etiqueta() const { return FEtiqueta; }
    void SetEtiqueta(QLabel* value);
    // Read-only display: out of the tab order and grey (button face).
    bool NoEditable() const { return FNoEditable; }
    void SetNoEditable(bool value);
    // Report files dropped from the desktop through OnFilesDropped. The grid always takes the
    // drop, so a refused one never reaches the window behind it.
    bool AllowFileDrop() const { return FAllowFileDrop; }
    void SetAllowFileDrop(bool value) { FAllowFileDrop = value; }
    TFilesDropped OnFilesDropped;

signals:
    // The user dragged a column's edge (the grid's own rescaling does not raise it): `ancho` is the
    // new width in pixels. A host that keeps the layout stores it and re-applies the columns.
    void ColumnaRedimensionada(int columna, int ancho);

public slots:
    // The clipboard and undo entries the edit menu calls by name: nothing while the grid is
    // read-only, otherwise the open cell editor's.
    void cut();
    void paste();
    void undo();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // The read-only state the cut, paste and undo entries honour.
    bool SoloLectura() const;
    // A change of size, layout or data state: the columns are rescaled at the next paint.
    void InvalidaAjuste();
    // The data set's current record moved.
    virtual void FilaDataSetCambiada(int fila);

private:
    void AplicaColumnas();
    void AplicaAnchosBase();
    void AplicaColor();
    void SigueFilaDataSet(int fila);

    TvrnModeloDataSet* FModelo;
    std::vector<int> FDisplayWidths;
    bool FColumnasAjustadas = false;
    std::unique_ptr<TvrnStateChange> FStateVrn;
    QPointer<QLabel> FEtiqueta;
    bool FNoEditable = false;
    bool FAllowFileDrop = false;
    bool FAjustarColumnasEnEscalamiento = true;
    bool FLineasHoriz = true;
    bool FLineasVert = true;
    bool FAjustando = false;
    bool FSiguiendoDataSet = false;
    TvrnOpcionesRejilla FOptions = dgIndicator | dgColumnResize;
    std::vector<std::pair<std::string, std::string>> FCheckBoxes;
};

class TvrnDBGrid : public TvrnCustomDBGrid {
    Q_OBJECT
    Q_PROPERTY(bool UsarScrollHrz READ UsarScrollHrz WRITE SetUsarScrollHrz)
    Q_PROPERTY(bool PopupMenuStd READ PopupMenuStd WRITE SetPopupMenuStd)
    Q_PROPERTY(bool PopupMenuCtx READ PopupMenuCtx WRITE SetPopupMenuCtx)
public:
    explicit TvrnDBGrid(QWidget* AOwner = nullptr);

    // Left and right arrows scroll the grid sideways (default on).
    bool UsarScrollHrz() const { return FUsarScrollHrz; }
    void SetUsarScrollHrz(bool value) { FUsarScrollHrz = value; }
    bool PopupMenuStd() const { return FPopupMenuStd; }
    void SetPopupMenuStd(bool value) { FPopupMenuStd = value; }
    bool PopupMenuCtx() const { return FPopupMenuCtx; }
    void SetPopupMenuCtx(bool value) { FPopupMenuCtx = value; }
    // Enter pressed while the data set is browsing.
    std::function<void(QObject* Sender)> OnEnterKey;

    // The text typed so far for the incremental search.
    const std::string& SearchText() const { return FBusqueda.Texto; }
    // One typed character through the incremental search (what a key press does while browsing).
    void ProcessSearchKey(char32_t Key);

    // The millisecond tick the incremental search measures its pauses with; tests put their own.
    // nullptr restores the steady clock. Shared by every grid of the process.
    static void SetRelojBusqInc(std::function<std::uint64_t()> reloj);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Chooses the field the incremental search runs in: the active column's.
    virtual void AsignaCampoBusqInc();

    std::string FNomCampoBusqInc;

private:
    TBusquedaIncremental FBusqueda;
    bool FUsarScrollHrz = true;
    bool FPopupMenuStd = true;
    bool FPopupMenuCtx = false;
};

} // namespace vrn
