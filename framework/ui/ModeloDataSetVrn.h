#pragma once
// The rows of a data set of the data-access layer as a Qt table model, for the data grid. The
// model is a link of the data set's data source: it hears when the data set opens, closes, moves
// or changes a record, and resets or repaints itself. Rows are read as the view asks for them
// (fetchMore), from the data set's cache, without moving its current record.
//
// Roles: DisplayRole is the field's DisplayText (its OnGetText applies), ToolTipRole the same full
// text (for the cell hints), CheckStateRole on the columns with a ticked value and on Boolean
// fields (which have no text then; a null one shows nothing), TextAlignmentRole to the right for
// numbers and centred for boxes. The model is read-only.
#include "DBGridReglas.h"
#include "DataSourceDAVrn.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

namespace vrn {

class TvrnModeloDataSet : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TvrnModeloDataSet(QObject* parent = nullptr);
    ~TvrnModeloDataSet() override;

    // Not owned. The rows are reached only through a TvrnDataSourceDA; another data source shows
    // no rows.
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* value);
    TCustomDADataSet* DataSet() const;
    // The data set is open.
    bool Activo() const;

    // The shown columns. Empty: every field of the data set, in its order, titled by its name.
    const std::vector<TvrnColumnaRejilla>& Columnas() const { return FColumnasDadas; }
    void SetColumnas(const std::vector<TvrnColumnaRejilla>& value);
    // The columns as shown now (the declared ones, or those made from the fields).
    const std::vector<TvrnColumnaRejilla>& ColumnasEfectivas() const { return FColumnas; }
    // The field of a column; nullptr while the data set is closed or has no such field.
    TField* Campo(int columna) const;
    // The column of a field, -1 when it is not shown.
    int ColumnaDeCampo(const std::string& campo) const;

    // The 0-based row of the data set's current record; -1 when there is none.
    int FilaActual() const;
    // Moves the data set's current record to a row (fetching up to it when needed).
    void MueveAFila(int fila);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Rows read from the data set per fetchMore.
    static constexpr int kLoteFilas = 256;

    // A host's say on a column title (an image, a sort mark): called for every horizontal header
    // role; an invalid QVariant leaves the model's own answer.
    std::function<QVariant(int columna, int role)> OnTitulo;

signals:
    // The data set's current record moved (or the rows were reset): `fila` as FilaActual.
    void FilaActualCambiada(int fila);
    // The data set opened, closed or entered or left an edit.
    void EstadoCambiado();

private:
    class TEnlace;
    friend class TEnlace;
    void EventoDatos(TDataEvent Event);
    void Reinicia();
    void SigueFilas();
    void ArmaColumnas();
    QVariant Valor(int fila, int columna, int role) const;

    std::unique_ptr<TEnlace> FEnlace;
    std::vector<TvrnColumnaRejilla> FColumnasDadas;
    std::vector<TvrnColumnaRejilla> FColumnas;
    int FFilas = 0;
    bool FActivo = false;
    bool FMoviendo = false;
};

} // namespace vrn
