#include "DBGridVrn.h"

#include "CursorEsperaVrn.h"
#include "DialogsSp.h"
#include "EditReglas.h"
#include "EditVrn.h"
#include "Utf8Funcs.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace vrn {

namespace {

// The record indicator: a narrow vertical header that marks the current record's row.
class TIndicadorRejilla : public QHeaderView {
public:
    explicit TIndicadorRejilla(TvrnCustomDBGrid* grid) : QHeaderView(Qt::Vertical, grid), FGrid(grid) {
        setSectionResizeMode(QHeaderView::Fixed);
        setFixedWidth(kAnchoIndicador);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (logicalIndex != FGrid->FilaActual())
            return;
        const int alto = std::min(rect.height() - 4, 8);
        const int x = rect.left() + 2;
        const int y = rect.center().y() - alto / 2;
        QPainterPath punta;
        punta.moveTo(x, y);
        punta.lineTo(x, y + alto);
        punta.lineTo(x + std::max(alto / 2, 3), y + alto / 2);
        punta.closeSubpath();
        painter->save();
        // The base leaves its clip behind.
        painter->setClipRect(rect);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(punta, palette().color(QPalette::ButtonText));
        painter->restore();
    }

private:
    TvrnCustomDBGrid* FGrid;
};

// Draws the cells: a check box alone in its cell (a Boolean field, a field with a ticked value)
// in the middle of it, and the grid lines between rows and between columns each on its own, which
// the table view can only draw both or neither.
class TDelegadoRejilla : public QStyledItemDelegate {
public:
    explicit TDelegadoRejilla(TvrnCustomDBGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* w = option.widget;
        QStyle* estilo = w ? w->style() : QApplication::style();
        if ((opt.features & QStyleOptionViewItem::HasCheckIndicator) && opt.text.isEmpty() && opt.icon.isNull()) {
            // The style puts a box at the cell's left edge, where a lone box looks lost.
            opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
            estilo->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
            QStyleOptionViewItem caja = opt;
            const QSize lado(estilo->pixelMetric(QStyle::PM_IndicatorWidth, &opt, w),
                             estilo->pixelMetric(QStyle::PM_IndicatorHeight, &opt, w));
            caja.rect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, lado, opt.rect);
            caja.state &= ~QStyle::State_HasFocus;
            caja.state |= opt.checkState == Qt::Checked            ? QStyle::State_On
                          : opt.checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                   : QStyle::State_Off;
            estilo->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &caja, painter, w);
        } else {
            QStyledItemDelegate::paint(painter, option, index);
        }
        PintaLineas(painter, option, estilo);
    }

private:
    // On the cell's last row and column of pixels, inside the text margins.
    void PintaLineas(QPainter* painter, const QStyleOptionViewItem& option, QStyle* estilo) const {
        if (FGrid->showGrid() || !(FGrid->LineasRejillaHoriz() || FGrid->LineasRejillaVert()))
            return;
        const QColor color =
            QColor::fromRgba(static_cast<QRgb>(estilo->styleHint(QStyle::SH_Table_GridLineColor, &option, FGrid)));
        const QRect& r = option.rect;
        if (FGrid->LineasRejillaHoriz())
            painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
        if (FGrid->LineasRejillaVert())
            painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
    }

    TvrnCustomDBGrid* FGrid;
};

std::uint64_t RelojFijo() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::function<std::uint64_t()>& RelojBusqInc() {
    static std::function<std::uint64_t()> reloj = RelojFijo;
    return reloj;
}

// The tick of the last search key: one for every grid of the process, so that typing in one grid
// after a pause in another starts a new text.
std::uint64_t gUltimaTeclaBusqInc = 0;

} // namespace

// ---------------------------------------------------------------------------------------------

TvrnCustomDBGrid::TvrnCustomDBGrid(QWidget* AOwner) : QTableView(AOwner), FModelo(new TvrnModeloDataSet(this)) {
    setModel(FModelo);
    setVerticalHeader(new TIndicadorRejilla(this));
    setItemDelegate(new TDelegadoRejilla(this));
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    horizontalHeader()->setStretchLastSection(false);
    // The widths come from the column list and the rescaling, narrow ones too.
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setHighlightSections(false);
    // Dropped files are always taken (AllowFileDrop only decides whether they are reported).
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    SetOptions(FOptions);
    AplicaColor();

    connect(FModelo, &QAbstractItemModel::modelReset, this, [this] { AplicaColumnas(); });
    connect(FModelo, &TvrnModeloDataSet::FilaActualCambiada, this, [this](int fila) { SigueFilaDataSet(fila); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int columna, int, int ancho) {
        if (!FAjustando)
            emit ColumnaRedimensionada(columna, ancho);
    });
}

TvrnCustomDBGrid::~TvrnCustomDBGrid() {
    // The model outlives this part of the grid: it must not call back into it.
    disconnect(FModelo, nullptr, this, nullptr);
    FStateVrn.reset();
}

TDataSource* TvrnCustomDBGrid::DataSource() const { return FModelo->DataSource(); }

void TvrnCustomDBGrid::SetDataSource(TDataSource* value) {
    if (value == DataSource())
        return;
    FStateVrn.reset();
    if (value) {
        // Every change of the data set's state may change the rows and the scroll bars.
        FStateVrn = std::make_unique<TvrnStateChange>();
        FStateVrn->SetDataSource(value);
        FStateVrn->Loaded();
        FStateVrn->OnStateChange = [this](TDataLink*) { InvalidaAjuste(); };
    }
    FModelo->SetDataSource(value);
}

// -- columns ------------------------------------------------------------------------------------

void TvrnCustomDBGrid::SetColumnas(const std::vector<TvrnColumnaRejilla>& value) {
    std::vector<TvrnColumnaRejilla> columnas = value;
    for (auto& c : columnas)
        for (const auto& [campo, valor] : FCheckBoxes)
            if (SameText(campo, c.Campo) && c.ValorMarcado.empty())
                c.ValorMarcado = valor;
    FModelo->SetColumnas(columnas);
}

std::vector<std::string> TvrnCustomDBGrid::Selected() const {
    std::vector<std::string> lineas;
    for (const auto& c : Columnas())
        lineas.push_back(LineaColumna(c));
    return lineas;
}

void TvrnCustomDBGrid::SetSelected(const std::vector<std::string>& lineas) {
    std::vector<TvrnColumnaRejilla> columnas;
    for (const auto& l : lineas)
        columnas.push_back(LeeLineaColumna(l));
    SetColumnas(columnas);
}

void TvrnCustomDBGrid::SetColCheckBox(const std::string& campo, const std::string& valorMarcado) {
    std::erase_if(FCheckBoxes, [&](const auto& p) { return SameText(p.first, campo); });
    if (!valorMarcado.empty())
        FCheckBoxes.emplace_back(campo, valorMarcado);
    std::vector<TvrnColumnaRejilla> columnas = Columnas();
    for (auto& c : columnas)
        if (SameText(c.Campo, campo))
            c.ValorMarcado = valorMarcado;
    FModelo->SetColumnas(columnas);
}

void TvrnCustomDBGrid::ApplySelected() {
    AplicaColumnas();
    ScaleColWidths();
}

const std::vector<int>& TvrnCustomDBGrid::DisplayWidths() {
    if (FDisplayWidths.empty())
        for (const auto& c : FModelo->ColumnasEfectivas())
            FDisplayWidths.push_back(c.Ancho);
    return FDisplayWidths;
}

void TvrnCustomDBGrid::AplicaColumnas() {
    FDisplayWidths.clear();
    AplicaAnchosBase();
    InvalidaAjuste();
}

void TvrnCustomDBGrid::AplicaAnchosBase() {
    const auto& columnas = FModelo->ColumnasEfectivas();
    FAjustando = true;
    for (std::size_t i = 0; i < columnas.size(); ++i)
        horizontalHeader()->resizeSection(static_cast<int>(i), AnchoDeCaracteres(columnas[i].Ancho));
    FAjustando = false;
}

void TvrnCustomDBGrid::SetOptions(TvrnOpcionesRejilla value) {
    const bool cambiaMultiple = (value ^ FOptions) & dgMultiSelect;
    FOptions = value;
    verticalHeader()->setVisible(FOptions & dgIndicator);
    setSelectionMode((FOptions & dgMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                : QAbstractItemView::SingleSelection);
    if (cambiaMultiple) {
        // The highlight of the current row is no chosen record, and chosen records are no
        // highlight: either way the grid starts from its current row alone.
        clearSelection();
        SigueFilaDataSet(FilaActual());
    }
    horizontalHeader()->setSectionResizeMode((FOptions & dgColumnResize) ? QHeaderView::Interactive
                                                                         : QHeaderView::Fixed);
    // Without column resizing the columns always fit: no horizontal scroll bar.
    setHorizontalScrollBarPolicy((FOptions & dgColumnResize) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    InvalidaAjuste();
}

// -- rescaling ----------------------------------------------------------------------------------

void TvrnCustomDBGrid::SetAjustarColumnasEscalamientoVrn(bool value) {
    FAjustarColumnasEnEscalamiento = value;
    if (!value)
        AplicaAnchosBase();
    InvalidaAjuste();
}

// A digit, not the font's average character: the average of a proportional font is narrower
// than its digits and capitals, and a column would cut the very codes and numbers it was sized for.
int TvrnCustomDBGrid::AnchoCaracter() const { return std::max(fontMetrics().horizontalAdvance(QLatin1Char('0')), 1); }

int TvrnCustomDBGrid::RellenoColumna() const {
    // The cell keeps the focus frame's margin and one pixel more on each side of its text (and
    // its line); the title keeps the header's margin on each side.
    QStyleOption rejilla, titulos;
    rejilla.initFrom(this);
    titulos.initFrom(horizontalHeader());
    const int celda = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &rejilla, this) + 1) + 1;
    const int titulo = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, &titulos, horizontalHeader());
    return std::max(celda, titulo);
}

int TvrnCustomDBGrid::AnchoDeCaracteres(int caracteres) const {
    return AnchoColumnaPixeles(caracteres, AnchoCaracter(), RellenoColumna());
}

int TvrnCustomDBGrid::CaracteresDeAncho(int pixeles) const {
    return CaracteresColumna(pixeles, AnchoCaracter(), RellenoColumna());
}

void TvrnCustomDBGrid::SetLineasRejilla(bool Horiz, bool Vert) {
    FLineasHoriz = Horiz;
    FLineasVert = Vert;
    setShowGrid(false);
    viewport()->update();
}

void TvrnCustomDBGrid::InvalidaAjuste() {
    FColumnasAjustadas = false;
    viewport()->update();
}

void TvrnCustomDBGrid::ScaleColWidths() {
    if (!FAjustarColumnasEnEscalamiento || !isVisible() || FAjustando)
        return;
    const std::vector<int>& referencia = DisplayWidths();
    if (referencia.empty() || static_cast<int>(referencia.size()) != horizontalHeader()->count())
        return;
    TGeometriaRejilla g;
    g.ConIndicador = FOptions & dgIndicator;
    // Qt draws the grid lines inside the cells: a column takes no more than its width.
    g.AnchoLinea = 0;
    g.SinBorde = frameShape() == QFrame::NoFrame;
    const int indicador = g.ConIndicador ? verticalHeader()->width() : 0;
    g.AnchoDisponible =
        AnchoDisponibleRejilla(width(), viewport()->width() + indicador, verticalScrollBar()->isVisible(),
                               style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    std::vector<int> actuales;
    if (g.ConIndicador)
        actuales.push_back(indicador);
    for (int i = 0; i < horizontalHeader()->count(); ++i)
        actuales.push_back(horizontalHeader()->sectionSize(i));
    if (TotalAnchosRejilla(actuales, g) == g.AnchoDisponible) {
        // Measured again at the next paint, which changes nothing while the width stays.
        FColumnasAjustadas = false;
        return;
    }
    const std::vector<int> anchos = EscalaAnchosRejilla(referencia, g);
    if (anchos.empty())
        return;
    const std::size_t primero = g.ConIndicador ? 1 : 0;
    FAjustando = true;
    for (std::size_t i = primero; i < anchos.size(); ++i)
        horizontalHeader()->resizeSection(static_cast<int>(i - primero), anchos[i]);
    FAjustando = false;
    FColumnasAjustadas = true;
}

void TvrnCustomDBGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    InvalidaAjuste();
}

void TvrnCustomDBGrid::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    InvalidaAjuste();
}

void TvrnCustomDBGrid::paintEvent(QPaintEvent* event) {
    if (FAjustarColumnasEnEscalamiento && !FColumnasAjustadas) {
        try {
            ScaleColWidths();
        } catch (...) {
            // A failed rescale leaves the columns as they were; the paint goes on.
        }
    }
    QTableView::paintEvent(event);
}

void TvrnCustomDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        AplicaColor();
        if (FEtiqueta)
            FEtiqueta->setEnabled(isEnabled());
        break;
    case QEvent::PaletteChange:
        AplicaColor();
        break;
    case QEvent::StyleChange:
        AplicaColor();
        [[fallthrough]];
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
        // Another font size, screen or style: the character width or the margins changed.
        AplicaAnchosBase();
        InvalidaAjuste();
        break;
    default:
        break;
    }
}

// -- current row and selection ------------------------------------------------------------------

void TvrnCustomDBGrid::SetFilaActual(int fila) { FModelo->MueveAFila(fila); }

std::string TvrnCustomDBGrid::NombreCampoActivo() const {
    const auto& columnas = FModelo->ColumnasEfectivas();
    const int columna = currentIndex().isValid() ? currentIndex().column() : 0;
    return columna >= 0 && columna < static_cast<int>(columnas.size())
               ? columnas[static_cast<std::size_t>(columna)].Campo
               : std::string();
}

void TvrnCustomDBGrid::SetCampoActivo(const std::string& campo) {
    const int columna = FModelo->ColumnaDeCampo(campo);
    const int fila = std::max(FilaActual(), 0);
    if (columna < 0 || fila >= FModelo->rowCount())
        return;
    const QModelIndex i = FModelo->index(fila, columna);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    scrollTo(i);
}

std::vector<int> TvrnCustomDBGrid::FilasSeleccionadas() const {
    std::vector<int> filas;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        filas.push_back(i.row());
    std::sort(filas.begin(), filas.end());
    return filas;
}

void TvrnCustomDBGrid::AlternaSeleccionActual() {
    const int fila = FilaActual();
    if (fila < 0 || fila >= FModelo->rowCount())
        return;
    selectionModel()->select(FModelo->index(fila, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void TvrnCustomDBGrid::LimpiaSeleccion() { clearSelection(); }

void TvrnCustomDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    if (FSiguiendoDataSet || !current.isValid() || current.row() == FilaActual())
        return;
    try {
        FModelo->MueveAFila(current.row());
    } catch (const std::exception& e) {
        // The record could not be left (a post that failed): the grid goes back to it.
        MensajeErrorDlg(this, e.what());
        SigueFilaDataSet(FilaActual());
    }
}

void TvrnCustomDBGrid::SigueFilaDataSet(int fila) {
    FSiguiendoDataSet = true;
    if (fila >= 0 && fila < FModelo->rowCount()) {
        const int columna = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex i = FModelo->index(fila, std::max(columna, 0));
        // A multi-selection stays as the user left it while the record moves.
        const auto orden = (FOptions & dgMultiSelect) ? QItemSelectionModel::NoUpdate
                                                      : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        selectionModel()->setCurrentIndex(i, orden);
        scrollTo(i);
    }
    FSiguiendoDataSet = false;
    verticalHeader()->viewport()->update();
    FilaDataSetCambiada(fila);
}

void TvrnCustomDBGrid::FilaDataSetCambiada(int) {}

// -- look and behaviour -------------------------------------------------------------------------

void TvrnCustomDBGrid::SetEtiqueta(QLabel* value) {
    FEtiqueta = value;
    if (FEtiqueta)
        FEtiqueta->setEnabled(isEnabled());
}

void TvrnCustomDBGrid::SetNoEditable(bool value) {
    FNoEditable = value;
    setFocusPolicy(value ? Qt::ClickFocus : Qt::StrongFocus);
    AplicaColor();
}

void TvrnCustomDBGrid::AplicaColor() { AplicaColorFondo(this, ColorFondoEdit(isEnabled(), &FNoEditable)); }

bool TvrnCustomDBGrid::SoloLectura() const { return FNoEditable || editTriggers() == NoEditTriggers; }

namespace {

// The cell editor open in the grid, if any.
QWidget* EditorAbierto(const QWidget* grid) {
    QWidget* w = QApplication::focusWidget();
    return w && w != grid && grid->isAncestorOf(w) ? w : nullptr;
}

} // namespace

void TvrnCustomDBGrid::cut() {
    if (QWidget* e = SoloLectura() ? nullptr : EditorAbierto(this))
        QMetaObject::invokeMethod(e, "cut");
}

void TvrnCustomDBGrid::paste() {
    if (QWidget* e = SoloLectura() ? nullptr : EditorAbierto(this))
        QMetaObject::invokeMethod(e, "paste");
}

void TvrnCustomDBGrid::undo() {
    if (QWidget* e = SoloLectura() ? nullptr : EditorAbierto(this))
        QMetaObject::invokeMethod(e, "undo");
}

void TvrnCustomDBGrid::keyPressEvent(QKeyEvent* event) {
    if (SoloLectura() && (event == QKeySequence::Cut || event == QKeySequence::Paste || event == QKeySequence::Undo)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TvrnCustomDBGrid::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TvrnCustomDBGrid::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TvrnCustomDBGrid::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    try {
        std::vector<std::string> archivos;
        for (const QUrl& url : event->mimeData()->urls()) {
            const QString ruta = url.toLocalFile();
            // A name that is not a local file cannot be handed on: the drop is not reported.
            if (ruta.isEmpty())
                return;
            archivos.push_back(ruta.toStdString());
        }
        if (FAllowFileDrop && OnFilesDropped)
            OnFilesDropped(this, archivos);
    } catch (...) {
        // The drop comes from another program: nothing of it may escape into its event loop.
    }
}

// ---------------------------------------------------------------------------------------------

TvrnDBGrid::TvrnDBGrid(QWidget* AOwner) : TvrnCustomDBGrid(AOwner) { FBusqueda.UltimaTecla = &gUltimaTeclaBusqInc; }

void TvrnDBGrid::SetRelojBusqInc(std::function<std::uint64_t()> reloj) {
    RelojBusqInc() = reloj ? std::move(reloj) : RelojFijo;
}

void TvrnDBGrid::AsignaCampoBusqInc() { FNomCampoBusqInc = NombreCampoActivo(); }

void TvrnDBGrid::ProcessSearchKey(char32_t Key) {
    TCustomDADataSet* ds = DataSet();
    AsignaCampoBusqInc();
    const TDecisionBusqInc d = DecideBusqInc(FBusqueda, Key, RelojBusqInc()(), FNomCampoBusqInc,
                                             Options() & dgMultiSelect, ds && !ds->IsEmpty());
    if (d.Accion == abiAlternaSeleccion) {
        AlternaSeleccionActual();
        return;
    }
    if (d.Accion != abiLocaliza || !ds || !ds->Active())
        return;
    TvrnEsperaSQL espera;
    bool encontrado = false;
    if (d.SoloSiEncuentra) {
        try {
            encontrado = ds->Locate(d.Campo, {TDAValue::FromText(d.Valor)}, d.Opciones);
        } catch (const std::exception&) {
            // Any text may be typed on any column: a failing locate only means "not found".
        }
    } else {
        encontrado = ds->Locate(d.Campo, {TDAValue::FromText(d.Valor)}, d.Opciones);
    }
    AplicaBusqInc(FBusqueda, d, encontrado);
}

void TvrnDBGrid::keyPressEvent(QKeyEvent* event) {
    const int tecla = event->key();
    if (FUsarScrollHrz && (tecla == Qt::Key_Left || tecla == Qt::Key_Right) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        horizontalScrollBar()->triggerAction(tecla == Qt::Key_Left ? QAbstractSlider::SliderSingleStepSub
                                                                   : QAbstractSlider::SliderSingleStepAdd);
        event->accept();
        return;
    }
    if (!DataSource() || DataSource()->State() != TEstadoDataSource::Consulta) {
        TvrnCustomDBGrid::keyPressEvent(event);
        return;
    }
    if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
        if (OnEnterKey)
            OnEnterKey(this);
        event->accept();
        return;
    }
    // Typed characters (and the Backspace and Esc that clear the search) go to the search; keys
    // with Ctrl or Alt and the movement keys stay the grid's.
    const QString texto = event->text();
    const bool combinacion = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    char32_t caracter = 0;
    if (tecla == Qt::Key_Backspace)
        caracter = 8;
    else if (tecla == Qt::Key_Escape)
        caracter = 27;
    else if (!texto.isEmpty() && texto.at(0).unicode() >= 0x20 && tecla != Qt::Key_Delete)
        caracter = texto.toUcs4().value(0);
    if (combinacion || caracter == 0) {
        TvrnCustomDBGrid::keyPressEvent(event);
        return;
    }
    event->accept();
    try {
        ProcessSearchKey(caracter);
    } catch (const std::exception& e) {
        MensajeErrorDlg(this, e.what());
    }
}

} // namespace vrn
