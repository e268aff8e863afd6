/*
 * Keeps the row count and column list that the views have been told of, and brings them into line
 * with the data set. Events come in through the link to EventoDatos, which either rebuilds
 * everything with Reinicia or lets SigueFilas add the new rows. Reads go the other way: data
 * checks the index and hands over to Valor, which places a row reader before it touches the field.
 * FFilas changes only between Qt's begin and end calls, so views and model agree on the size.
 */
#include "ModeloDataSetVrn.h"

#include "AlSalirVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"

#include <algorithm>

namespace vrn {

namespace {

// The width in characters a field gets when the grid has no column list.
int AnchoDeCampo(const TField& f) {
    const int nombre = static_cast<int>(Utf8Length(f.FieldName()));
    // The size is capped at 40 and a missing one counts as 10, but a longer name wins. Size 200
    // under a 5-letter name gives 40; size 3 under a 9-letter name gives 9.
    const int valor = f.Size() > 0 ? std::min(f.Size(), 40) : 10;
    return std::max(nombre, valor);
}

} // namespace

class TvrnModeloDataSet::TEnlace : public TDataLink {
public:
    explicit TEnlace(TvrnModeloDataSet& modelo) : FModelo(modelo) {}

protected:
    void DataEvent(TDataEvent Event, std::intptr_t) override { FModelo.EventoDatos(Event); }

private:
    TvrnModeloDataSet& FModelo;
};

TvrnModeloDataSet::TvrnModeloDataSet(QObject* parent)
    : QAbstractTableModel(parent), FEnlace(std::make_unique<TEnlace>(*this)) {}

TvrnModeloDataSet::~TvrnModeloDataSet() {
    // Detached first, so that nothing reaches a half-destroyed model.
    FEnlace.reset();
}

TDataSource* TvrnModeloDataSet::DataSource() const { return FEnlace->DataSource(); }

void TvrnModeloDataSet::SetDataSource(TDataSource* value) {
    // Setting the same source again causes no reset, so the views keep their selection and scroll
    // position.
    if (value == DataSource())
        return;
    FEnlace->SetDataSource(value);
    Reinicia();
}

TCustomDADataSet* TvrnModeloDataSet::DataSet() const {
    // The cast also gives null for a null source, so having no source and having one of another
    // kind end alike.
    auto* fuente = dynamic_cast<TvrnDataSourceDA*>(DataSource());
    return fuente ? fuente->DataSet() : nullptr;
}

bool TvrnModeloDataSet::Activo() const {
    TCustomDADataSet* ds = DataSet();
    return ds && ds->Active();
}

void TvrnModeloDataSet::SetColumnas(const std::vector<TvrnColumnaRejilla>& value) {
    // The column count may change, hence the full reset; the row count is left as it was.
    beginResetModel();
    FColumnasDadas = value;
    ArmaColumnas();
    endResetModel();
}

void TvrnModeloDataSet::ArmaColumnas() {
    // Always starts again from the declared list, so columns made from the fields of an earlier
    // opening do not linger. It announces nothing itself: callers must already be inside a model
    // reset.
    FColumnas = FColumnasDadas;
    TCustomDADataSet* ds = DataSet();
    if (FColumnas.empty() && ds && ds->Active())
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TvrnColumnaRejilla c;
            c.Campo = ds->Fields(i)->FieldName();
            c.Ancho = AnchoDeCampo(*ds->Fields(i));
            FColumnas.push_back(c);
        }
}

TField* TvrnModeloDataSet::Campo(int columna) const {
    TCustomDADataSet* ds = DataSet();
    if (!ds || !ds->Active() || columna < 0 || columna >= static_cast<int>(FColumnas.size()))
        return nullptr;
    // Looked up by name at each call; no field pointer is kept that could outlive its field.
    return ds->FindField(FColumnas[static_cast<std::size_t>(columna)].Campo);
}

int TvrnModeloDataSet::ColumnaDeCampo(const std::string& campo) const {
    for (std::size_t i = 0; i < FColumnas.size(); ++i)
        if (SameText(FColumnas[i].Campo, campo))
            return static_cast<int>(i);
    return -1;
}

int TvrnModeloDataSet::FilaActual() const {
    TCustomDADataSet* ds = DataSet();
    // RecNo counts from 1: the third record is row 2.
    return ds && ds->Active() && !ds->IsEmpty() ? ds->RecNo() - 1 : -1;
}

void TvrnModeloDataSet::MueveAFila(int fila) {
    TCustomDADataSet* ds = DataSet();
    const int actual = FilaActual();
    if (!ds || actual < 0 || fila < 0 || fila == actual)
        return;
    {
        // The steps of the move are one move for the view: it hears of the last one only.
        FMoviendo = true;
        // The flag must fall again when the block ends, or EventoDatos would go on ignoring record
        // events.
        const TvrnAlSalir fin([this] { FMoviendo = false; });
        // The move is relative: from row 3 to row 10 it is 7, to row 0 it is -3.
        ds->MoveBy(fila - actual);
    }
    // The events of the move were held back, so rows read on the way are announced here. The
    // signal then carries the row really reached, which need not be the one asked for.
    SigueFilas();
    emit FilaActualCambiada(FilaActual());
}

void TvrnModeloDataSet::Reinicia() {
    beginResetModel();
    TCustomDADataSet* ds = DataSet();
    // State, rows and columns all change inside the reset, and the signal follows it, so a
    // listener that asks the model back finds it consistent.
    FActivo = ds && ds->Active();
    FFilas = FActivo ? ds->FilasLeidas() : 0;
    ArmaColumnas();
    endResetModel();
    emit FilaActualCambiada(FilaActual());
}

// The data set may have read more rows (a locate reads them all), or taken some away.
void TvrnModeloDataSet::SigueFilas() {
    TCustomDADataSet* ds = DataSet();
    const int filas = ds && ds->Active() ? ds->FilasLeidas() : 0;
    // A lower count does not tell which rows went, so only a reset will do.
    if (filas < FFilas) {
        Reinicia();
        return;
    }
    if (filas > FFilas) {
        // New rows are announced as added at the end: going from 256 to 300 inserts rows 256 to
        // 299. FFilas must still hold the old count when beginInsertRows is called.
        beginInsertRows(QModelIndex(), FFilas, filas - 1);
        FFilas = filas;
        endInsertRows();
        // A posted insert lands among the rows: those after it moved down.
        if (FFilas > 0 && !FColumnas.empty())
            emit dataChanged(index(0, 0), index(FFilas - 1, static_cast<int>(FColumnas.size()) - 1));
    }
}

void TvrnModeloDataSet::EventoDatos(TDataEvent Event) {
    switch (Event) {
    case deUpdateState: {
        const bool activo = Activo();
        // This event serves both for opening or closing and for edit states. FActivo holds the
        // state at the last reset, so a difference means the former; otherwise repainting the
        // current row is enough.
        if (activo != FActivo)
            Reinicia();
        else if (FilaActual() >= 0 && !FColumnas.empty())
            emit dataChanged(index(FilaActual(), 0), index(FilaActual(), static_cast<int>(FColumnas.size()) - 1));
        emit EstadoCambiado();
        break;
    }
    case deDataSetChange:
    case deLayoutChange:
        Reinicia();
        break;
    case deRecordChange:
    case deDataSetScroll:
    case deFieldChange: {
        if (FMoviendo)
            break;
        // Comes before the repaint, so that a current row just read already lies within FFilas.
        SigueFilas();
        const int fila = FilaActual();
        if (fila >= 0 && fila < FFilas && !FColumnas.empty())
            emit dataChanged(index(fila, 0), index(fila, static_cast<int>(FColumnas.size()) - 1));
        // Changing a field's value leaves the current record where it is, so there is no move to
        // report.
        if (Event != deFieldChange)
            emit FilaActualCambiada(fila);
        break;
    }
    default:
        break;
    }
}

int TvrnModeloDataSet::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FFilas; }

int TvrnModeloDataSet::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FColumnas.size());
}

QVariant TvrnModeloDataSet::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FFilas || index.column() >= static_cast<int>(FColumnas.size()))
        return {};
    try {
        return Valor(index.row(), index.column(), role);
    } catch (const std::exception&) {
        // A value that cannot be read (a BLOB after the connection closed) shows as nothing
        // rather than tearing down the paint.
        return {};
    }
}

// Checks go from cheap to costly: the role, then the field, then what its type alone can answer.
// The row is read only when a value is needed.
QVariant TvrnModeloDataSet::Valor(int fila, int columna, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::CheckStateRole &&
        role != Qt::TextAlignmentRole)
        return {};
    TField* f = Campo(columna);
    if (!f)
        return {};
    const TvrnColumnaRejilla& c = FColumnas[static_cast<std::size_t>(columna)];
    // A Boolean field is a box of its own, not the words of its text.
    const bool booleano = c.ValorMarcado.empty() && f->DataType() == ftBoolean;
    // A ticked value makes a box of any field type. A Boolean field that has one is compared by
    // its text, not read as a Boolean.
    const bool caja = booleano || !c.ValorMarcado.empty();
    if (role == Qt::TextAlignmentRole)
        return caja ? QVariant(int(Qt::AlignCenter))
                    : QVariant(
                          int((EsCampoNumerico(f->DataType()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    if (caja && role != Qt::CheckStateRole)
        return {};
    if (!caja && role == Qt::CheckStateRole)
        return {};
    TCustomDADataSet* ds = DataSet();
    // Must exist before the field is read, as it makes the field's values those of `fila`. The
    // data set cannot be null here, since Campo found a field in it.
    TLecturaFila lectura(*ds, fila);
    if (role == Qt::CheckStateRole && booleano)
        // A null is neither: the cell stays empty.
        return f->IsNull() ? QVariant() : QVariant(f->AsBoolean() ? Qt::Checked : Qt::Unchecked);
    // With "S" as the ticked value, a row holding "S" is checked and one holding "N" is not.
    if (role == Qt::CheckStateRole)
        return f->AsString() == c.ValorMarcado ? Qt::Checked : Qt::Unchecked;
    return QString::fromStdString(f->DisplayText());
}

QVariant TvrnModeloDataSet::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= static_cast<int>(FColumnas.size()))
            return {};
        // The host is asked first, so it can replace even the text of a title.
        if (OnTitulo) {
            QVariant v = OnTitulo(section, role);
            if (v.isValid())
                return v;
        }
        const TvrnColumnaRejilla& c = FColumnas[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole)
            return QString::fromStdString(c.Titulo.empty() ? c.Campo : c.Titulo);
        return {};
    }
    // The record indicator draws itself; it has no text.
    if (role == Qt::DisplayRole)
        return QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TvrnModeloDataSet::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Neither editable nor user-checkable, so a view opens no editor and a click does not toggle a
    // box.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool TvrnModeloDataSet::canFetchMore(const QModelIndex& parent) const {
    TCustomDADataSet* ds = DataSet();
    // True also when the data set has already read rows beyond those shown, even if none are left
    // to read.
    return !parent.isValid() && ds && ds->Active() && (ds->FilasLeidas() > FFilas || !ds->TodasLeidas());
}

void TvrnModeloDataSet::fetchMore(const QModelIndex& parent) {
    TCustomDADataSet* ds = DataSet();
    if (parent.isValid() || !ds || !ds->Active())
        return;
    try {
        // With 256 rows shown this asks for up to 512. SigueFilas then announces what arrived, be
        // it a full batch, a part or nothing.
        ds->LeeHasta(FFilas + kLoteFilas);
    } catch (const std::exception&) {
        // The rows read so far are shown; the data set's own calls report the failure.
    }
    SigueFilas();
}

} // namespace vrn
