#pragma once
#include "BitacoraVrn.h"
#include "EventoBitacoraVrn.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class TvrnDADatabase;
class TvrnPersistorEventosBitacora;

// Called before each event of a Flush is written; setting Guardar to false skips the event (it
// leaves the queue all the same). The handler may complete the event. It must not remove queued
// events: one it removes is not written.
using TBeforeGuardarEvent =
    std::function<void(TvrnPersistorEventosBitacora& Sender, TvrnEventoBitacora& Evento, bool& Guardar)>;

// Events collected while the user edits, written into an event log when the edit ends (Flush(true))
// or thrown away when it is cancelled (Flush(false)). An edit's events form a group that starts
// with an event whose short description holds "Nuevo" in double quotes; each Flush handles one
// group.
//
// An event and its breakdown rows are written in one transaction: when Flush fails, the event it
// was writing is still at the head of the queue and nothing of it is stored, so a retried Flush
// writes it once. The events handled before the failure are gone from the queue.
//
// The database is not owned: it must outlive the queue.
class TvrnPersistorEventosBitacora {
public:
    TvrnPersistorEventosBitacora(const std::string& AClaveTipoBitacora, const std::string& ANombreTipoBitacora,
                                 TvrnDADatabase* ADataBase);
    virtual ~TvrnPersistorEventosBitacora();
    TvrnPersistorEventosBitacora(const TvrnPersistorEventosBitacora&) = delete;
    TvrnPersistorEventosBitacora& operator=(const TvrnPersistorEventosBitacora&) = delete;

    // The owned log's purge settings, with its checks.
    int MaxEvents() const { return FBitacora->MaxEvents(); }
    void SetMaxEvents(int Value) { FBitacora->SetMaxEvents(Value); }
    int EventsToKeep() const { return FBitacora->EventsToKeep(); }
    void SetEventsToKeep(int Value) { FBitacora->SetEventsToKeep(Value); }
    int MaxDays() const { return FBitacora->MaxDays(); }
    void SetMaxDays(int Value) { FBitacora->SetMaxDays(Value); }
    int DaysToKeep() const { return FBitacora->DaysToKeep(); }
    void SetDaysToKeep(int Value) { FBitacora->SetDaysToKeep(Value); }

    const TBeforeGuardarEvent& OnBeforeGuardar() const { return FOnBeforeGuardar; }
    void SetOnBeforeGuardar(TBeforeGuardarEvent Value) { FOnBeforeGuardar = std::move(Value); }

    // The last queued event; raises on an empty queue.
    TvrnEventoBitacora& UltimoEvento() const;
    // The queued events, oldest first.
    const std::vector<std::unique_ptr<TvrnEventoBitacora>>& ListaEventos() const { return FListaEventos; }
    // The log the events are written to (for its observers).
    TvrnBitacora& Bitacora() const { return *FBitacora; }

    // The queue owns the event from now on; an empty pointer raises.
    void AddEvent(std::unique_ptr<TvrnEventoBitacora> AEvento);
    // Position of the first event whose short description contains ADesc (case-sensitive), else -1;
    // an empty ADesc finds nothing.
    int ExisteEvento(const std::string& ADesc) const;
    // Removes and frees the event at AIdx; a position outside the queue raises.
    void EliminaEvento(int AIdx);
    // A copy of the event's type, short description, completeness flag and long description (not
    // its date, time, user or breakdown rows); nothing for a position outside the queue.
    std::unique_ptr<TvrnEventoBitacora> CloneEvento(int AIdx) const;
    // Writes (AGuardar) or discards the next group of events.
    void Flush(bool AGuardar);

private:
    void Guarda(TvrnEventoBitacora& AEvento);

    std::unique_ptr<TvrnBitacora> FBitacora;
    std::vector<std::unique_ptr<TvrnEventoBitacora>> FListaEventos;
    TBeforeGuardarEvent FOnBeforeGuardar;
};

} // namespace vrn
