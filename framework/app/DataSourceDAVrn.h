#pragma once
// The data source of a data set of the data-access layer, and the link a control keeps to one
// field of it. The data set reports its state, moves and field writes; the data source turns them
// into data events for its links; the field link turns those into the few calls a bound control
// needs (show the value again, the editing state changed, write what you hold now).
#include "DAIBCDataSet.h"
#include "DataSourceVrn.h"

#include <functional>
#include <string>

namespace vrn {

class TvrnDataSourceDA : public TDataSource, private IvrnObservadorDataSet {
public:
    TvrnDataSourceDA() = default;
    ~TvrnDataSourceDA() override;

    // Not owned. A data set destroyed first leaves the data source without one (inactive).
    TCustomDADataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TCustomDADataSet* value);

private:
    void EventoDataSet(TCustomDADataSet& DataSet, TDAEventoDataSet Evento, int Campo) override;
    void SigueEstado();

    TCustomDADataSet* FDataSet = nullptr;
};

class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& value);
    // The bound field of the open data set; nullptr while it is closed or has no such field.
    TField* Field() const;
    TCustomDADataSet* DataSet() const;
    // The data set is in edit or insert state.
    bool Editing() const;
    // The bound field can be written: an open data set, the field present and not read-only.
    bool CanModify() const;
    // Puts the data set into edit state when it can be; whether it is editing afterwards.
    bool Edit();
    // The same for a change the control has already made on screen: the data set's new state
    // does not show the field's old value over it. False when the field cannot be written.
    bool EditaDesdeControl();
    // The control's text differs from its field; it is written at the next post or move.
    void Modified() { FModified = true; }
    bool IsModified() const { return FModified; }
    // The control takes the field's value back and forgets its own changes.
    void Reset();
    // Writes the control's change into the field now, if there is one.
    void UpdateRecord();

    // The field's value changed or another record is current: show it.
    std::function<void()> OnDataChange;
    // The data set entered or left edit state.
    std::function<void()> OnEditingChange;
    // Write the control's text into Field().
    std::function<void()> OnUpdateData;
    // The data set opened or closed.
    std::function<void()> OnActiveChange;

protected:
    void DataEvent(TDataEvent Event, std::intptr_t Info) override;
    void DataSourceChanged() override;

private:
    void RecordChanged();

    std::string FFieldName;
    bool FModified = false;
    bool FEditing = false;
    bool FActivo = false;
    bool FEditandoDesdeControl = false;
};

} // namespace vrn
