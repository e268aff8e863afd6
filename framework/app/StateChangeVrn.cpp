/*
 * Passes a data source's state changes on to a form. Loaded makes a link on the data source, and
 * the link turns each deUpdateState event into a call of EstadoCambiado, which raises the edit or
 * insert event first and the general one after it. The watcher also registers with the data source
 * for free notification, so that Liberado can drop the pointer.
 */
#include "StateChangeVrn.h"

namespace vrn {

void TvrnStateChangeDataLink::NotificaCambioEstado() {
    if (OnStateChange)
        OnStateChange(this);
}

void TvrnStateChangeDataLink::DataEvent(TDataEvent Event, std::intptr_t) {
    if (Event == deUpdateState)
        NotificaCambioEstado();
}

TvrnStateChange::~TvrnStateChange() {
    // The link goes first, so that nothing reaches a half-destroyed watcher.
    FStateChangeDataLink.reset();
    if (FDataSource)
        FDataSource->RemoveFreeNotification(this);
}

void TvrnStateChange::SetDataSource(TDataSource* value) {
    if (value == FDataSource)
        return;
    if (FDataSource)
        FDataSource->RemoveFreeNotification(this);
    FDataSource = value;
    if (FDataSource)
        FDataSource->FreeNotification(this);
}

void TvrnStateChange::Loaded() {
    FStateChangeDataLink = std::make_unique<TvrnStateChangeDataLink>();
    // The handler is attached only after the link has its data source, so an event raised while
    // linking is not reported to the form.
    FStateChangeDataLink->SetDataSource(FDataSource);
    FStateChangeDataLink->OnStateChange = [this](TDataLink* Sender) { EstadoCambiado(Sender); };
}

void TvrnStateChange::DetectaEdit(TDataLink* Sender) {
    if (OnDetectaEdit)
        OnDetectaEdit(Sender);
}

void TvrnStateChange::DetectaInsert(TDataLink* Sender) {
    if (OnDetectaInsert)
        OnDetectaInsert(Sender);
}

void TvrnStateChange::EstadoCambiado(TDataLink* Sender) {
    if (FDataSource) {
        if (FDataSource->State() == TEstadoDataSource::Edicion)
            DetectaEdit(Sender);
        else if (FDataSource->State() == TEstadoDataSource::Insercion)
            DetectaInsert(Sender);
    }
    if (OnStateChange)
        OnStateChange(Sender);
}

void TvrnStateChange::Liberado(TDataSource* ADataSource) {
    // Without this, the destructor and SetDataSource would call RemoveFreeNotification on a data
    // source already gone.
    if (ADataSource == FDataSource)
        FDataSource = nullptr;
}

} // namespace vrn
