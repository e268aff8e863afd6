#pragma once
// A label that shows a field of the current record: its display text (the field's formats
// apply), nothing while the data set is closed or lacks the field.
#include "DataSourceDAVrn.h"
#include "PopupMenuVrn.h" // the data source as a property

#include <QLabel>

#include <string>

namespace vrn {

class TvrnDBText : public QLabel {
    Q_OBJECT
    Q_PROPERTY(vrn::TDataSource* DataSource READ DataSource WRITE SetDataSource)
public:
    explicit TvrnDBText(QWidget* AOwner = nullptr);

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* value);
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const std::string& value) { FDataLink.SetFieldName(value); }
    TField* Field() const { return FDataLink.Field(); }

private:
    void Muestra();

    TFieldDataLink FDataLink;
};

} // namespace vrn
