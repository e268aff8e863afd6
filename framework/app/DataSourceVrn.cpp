/*
 * Keeps the links of a data source and delivers its events to them. SetDataSource maintains both
 * ends, the link's pointer and the source's list, and each destructor undoes the tie, so either
 * side may go first. Neither owns the other.
 */
#include "DataSourceVrn.h"

#include <algorithm>

namespace vrn {

// DataSourceChanged resolves to the empty base version here, since the derived part is already
// gone.
TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* value) {
    if (value == FDataSource)
        return;
    if (FDataSource)
        std::erase(FDataSource->FDataLinks, this);
    FDataSource = value;
    if (FDataSource)
        FDataSource->FDataLinks.push_back(this);
    DataSourceChanged();
}

bool TDataLink::Active() const { return FDataSource && FDataSource->State() != TEstadoDataSource::Inactivo; }

void TDataLink::DataEvent(TDataEvent, std::intptr_t) {}

TDataSource::~TDataSource() {
    // Clears the pointers directly, as SetDataSource would erase from the list being walked.
    for (TDataLink* l : FDataLinks)
        l->FDataSource = nullptr;
    // A watcher may remove itself while it is told.
    const auto avisos = FAvisos;
    for (IvrnAvisoLiberacion* a : avisos)
        a->Liberado(this);
}

void TDataSource::SetState(TEstadoDataSource value) {
    if (value == FState)
        return;
    // Stored before the event, so handlers that call Active() see the new state.
    FState = value;
    DataEvent(deUpdateState);
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
    // A link may detach itself, or another one, from inside its handler.
    const auto links = FDataLinks;
    for (TDataLink* l : links)
        if (std::find(FDataLinks.begin(), FDataLinks.end(), l) != FDataLinks.end())
            l->DataEvent(Event, Info);
}

void TDataSource::FreeNotification(IvrnAvisoLiberacion* AAviso) {
    if (AAviso && std::find(FAvisos.begin(), FAvisos.end(), AAviso) == FAvisos.end())
        FAvisos.push_back(AAviso);
}

void TDataSource::RemoveFreeNotification(IvrnAvisoLiberacion* AAviso) { std::erase(FAvisos, AAviso); }

} // namespace vrn
