/*
 * Turns the reports of an observed data set into data events and lets a control follow one field
 * through them. A report reaches EventoDataSet, which either updates the state or passes an event
 * on; TFieldDataLink then answers through its callbacks. Typed text travels the other way: the
 * control marks it modified, and UpdateRecord writes it when deUpdateRecord arrives. A reload of
 * the field drops that mark, so the write has to come before the event that reloads.
 */
#include "DataSourceDAVrn.h"

namespace vrn {

namespace {

TEstadoDataSource EstadoDe(const TCustomDADataSet* ds) {
    if (!ds)
        return TEstadoDataSource::Inactivo;
    switch (ds->State()) {
    case dsBrowse:
        return TEstadoDataSource::Consulta;
    case dsEdit:
        return TEstadoDataSource::Edicion;
    case dsInsert:
        return TEstadoDataSource::Insercion;
    // Every other state counts as inactive, so Active() on the links is false during it.
    default:
        return TEstadoDataSource::Inactivo;
    }
}

} // namespace

TvrnDataSourceDA::~TvrnDataSourceDA() {
    if (FDataSet)
        FDataSet->QuitaObservador(this);
}

void TvrnDataSourceDA::SetDataSet(TCustomDADataSet* value) {
    if (value == FDataSet)
        return;
    // Leaves the old data set before joining the new one, so reports come from one data set at a
    // time.
    if (FDataSet)
        FDataSet->QuitaObservador(this);
    FDataSet = value;
    if (FDataSet)
        FDataSet->AgregaObservador(this);
    SigueEstado();
    // The links show the new data set's record even when the state reads the same.
    DataEvent(deDataSetChange);
}

void TvrnDataSourceDA::SigueEstado() { SetState(EstadoDe(FDataSet)); }

void TvrnDataSourceDA::EventoDataSet(TCustomDADataSet& DataSet, TDAEventoDataSet Evento, int Campo) {
    switch (Evento) {
    case edsEstado:
        SigueEstado();
        break;
    case edsRegistro:
        DataEvent(deRecordChange);
        break;
    case edsCampo:
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(DataSet.Fields(Campo)));
        break;
    case edsActualizaRegistro:
        DataEvent(deUpdateRecord);
        break;
    case edsDestruido:
        // The pointer goes first: SigueEstado would otherwise ask the dying data set for its
        // state. With nullptr the state becomes Inactivo.
        FDataSet = nullptr;
        SigueEstado();
        break;
    }
}

// ---------------------------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::string& value) {
    if (value == FFieldName)
        return;
    FFieldName = value;
    RecordChanged();
}

TCustomDADataSet* TFieldDataLink::DataSet() const {
    // A link hung on a plain TDataSource has no data set to offer: the cast yields nullptr, so
    // Field() is nullptr and Editing() and CanModify() are false.
    auto* fuente = dynamic_cast<TvrnDataSourceDA*>(DataSource());
    return fuente ? fuente->DataSet() : nullptr;
}

TField* TFieldDataLink::Field() const {
    TCustomDADataSet* ds = DataSet();
    if (!ds || !ds->Active() || FFieldName.empty())
        return nullptr;
    return ds->FindField(FFieldName);
}

bool TFieldDataLink::Editing() const {
    TCustomDADataSet* ds = DataSet();
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

bool TFieldDataLink::CanModify() const {
    TField* f = Field();
    return f && !f->ReadOnly();
}

bool TFieldDataLink::Edit() {
    if (!Editing() && CanModify())
        DataSet()->Edit();
    return Editing();
}

bool TFieldDataLink::EditaDesdeControl() {
    if (!CanModify())
        return false;
    if (Editing())
        return true;
    // While this is set, RecordChanged skips OnDataChange, so going from dsBrowse to dsEdit leaves
    // the typed text on screen. The modified mark is cleared even so: call Modified() after this
    // method, not before.
    FEditandoDesdeControl = true;
    try {
        Edit();
    } catch (...) {
        // Left set, it would silence every later reload of the control.
        FEditandoDesdeControl = false;
        throw;
    }
    FEditandoDesdeControl = false;
    return Editing();
}

void TFieldDataLink::Reset() { RecordChanged(); }

void TFieldDataLink::UpdateRecord() {
    if (!FModified)
        return;
    // Cleared first: writing the field comes back here as a field change.
    FModified = false;
    if (Field() && OnUpdateData) {
        try {
            OnUpdateData();
        } catch (...) {
            // The control still shows what was typed: the next post must try it again.
            FModified = true;
            throw;
        }
    }
}

void TFieldDataLink::RecordChanged() {
    FModified = false;
    if (FEditandoDesdeControl)
        return;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::DataSourceChanged() {
    // What the data set is now, so that only later changes count as changes.
    FActivo = Active();
    FEditing = Editing() && CanModify();
    RecordChanged();
}

void TFieldDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
    switch (Event) {
    case deUpdateState: {
        const bool activo = Active();
        if (activo != FActivo) {
            FActivo = activo;
            if (OnActiveChange)
                OnActiveChange();
        }
        // A read-only field does not count as editing: when the data set goes from dsBrowse to
        // dsEdit, editando stays false and OnEditingChange is not called.
        const bool editando = Editing() && CanModify();
        if (editando != FEditing) {
            FEditing = editando;
            if (OnEditingChange)
                OnEditingChange();
        }
        RecordChanged();
        break;
    }
    case deFieldChange:
        if (reinterpret_cast<TField*>(Info) == Field())
            RecordChanged();
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
        RecordChanged();
        break;
    case deUpdateRecord:
        UpdateRecord();
        break;
    default:
        break;
    }
}

} // namespace vrn
