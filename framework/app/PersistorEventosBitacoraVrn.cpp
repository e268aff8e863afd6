/*
 * Collects log events in memory and, on Flush, passes them one at a time from the head of the
 * queue to the owned log, each with its breakdown rows. A handler may veto or complete an event
 * just before it is written. Each event leaves the queue only after it has been dealt with, which
 * is what lets a failed Flush be called again.
 */
#include "PersistorEventosBitacoraVrn.h"

#include "VrnError.h"

#include <algorithm>
#include <utility>

namespace vrn {

namespace {

// The short description of the event that opens an edit's group.
const std::string kMarcaNuevo = "\"Nuevo\"";

bool AbreGrupo(const TvrnEventoBitacora& AEvento) { return AEvento.DescCorta().find(kMarcaNuevo) != std::string::npos; }

} // namespace

TvrnPersistorEventosBitacora::TvrnPersistorEventosBitacora(const std::string& AClaveTipoBitacora,
                                                           const std::string& ANombreTipoBitacora,
                                                           TvrnDADatabase* ADataBase)
    : FBitacora(std::make_unique<TvrnBitacora>(AClaveTipoBitacora, ANombreTipoBitacora)) {
    FBitacora->SetDatabase(ADataBase);
}

TvrnPersistorEventosBitacora::~TvrnPersistorEventosBitacora() = default;

TvrnEventoBitacora& TvrnPersistorEventosBitacora::UltimoEvento() const {
    if (FListaEventos.empty())
        throw EVrnError("Error en TvrnPersistorEventosBitacora.UltimoEvento: No hay eventos en la lista.");
    return *FListaEventos.back();
}

void TvrnPersistorEventosBitacora::AddEvent(std::unique_ptr<TvrnEventoBitacora> AEvento) {
    // An empty entry would only fail later, inside a Flush, far from the caller that queued it.
    if (!AEvento)
        throw EVrnError("Error en TvrnPersistorEventosBitacora.AddEvent: No se indicó el evento.");
    FListaEventos.push_back(std::move(AEvento));
}

// The position returned is good only until the queue next changes, since EliminaEvento and Flush
// shift the events behind the one they remove.
int TvrnPersistorEventosBitacora::ExisteEvento(const std::string& ADesc) const {
    if (ADesc.empty())
        return -1;
    for (std::size_t i = 0; i < FListaEventos.size(); ++i)
        if (FListaEventos[i]->DescCorta().find(ADesc) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

void TvrnPersistorEventosBitacora::EliminaEvento(int AIdx) {
    if (AIdx < 0 || AIdx >= static_cast<int>(FListaEventos.size()))
        throw EVrnError("Error en TvrnPersistorEventosBitacora.EliminaEvento: La posición " + std::to_string(AIdx) +
                        " está fuera de la lista de eventos.");
    FListaEventos.erase(FListaEventos.begin() + AIdx);
}

std::unique_ptr<TvrnEventoBitacora> TvrnPersistorEventosBitacora::CloneEvento(int AIdx) const {
    if (AIdx < 0 || AIdx >= static_cast<int>(FListaEventos.size()))
        return nullptr;
    const TvrnEventoBitacora& origen = *FListaEventos[AIdx];
    auto copia = std::make_unique<TvrnEventoBitacora>(origen.TipoEvento(), origen.DescCorta());
    copia->SetInfoCompleta(origen.InfoCompleta());
    copia->SetInfoExtraText(origen.InfoExtraText());
    return copia;
}

void TvrnPersistorEventosBitacora::Guarda(TvrnEventoBitacora& AEvento) {
    // The list is sized from the event's own count first, then each pair is filled in place
    // through the two output arguments.
    std::vector<std::pair<std::string, std::string>> desglose(AEvento.GetNumDatosDesglose());
    for (std::size_t i = 0; i < desglose.size(); ++i)
        AEvento.GetDatoDesglose(static_cast<int>(i), desglose[i].first, desglose[i].second);
    FBitacora->AddEventConDesglose(AEvento.TipoEvento(), AEvento.DescCorta(), AEvento.GetDescLarga(), desglose,
                                   AEvento.Fecha(), AEvento.Hora(), AEvento.Usuario());
}

void TvrnPersistorEventosBitacora::Flush(bool AGuardar) {
    bool grupoAbierto = false;
    while (!FListaEventos.empty()) {
        TvrnEventoBitacora* evento = FListaEventos.front().get();
        // Taken before the handler runs: the groups are the ones the queue was built with.
        const bool abreGrupo = AbreGrupo(*evento);
        // A second opening event ends this Flush and stays at the head for the next one. With
        // "Nuevo" A, x, "Nuevo" B queued, the first call handles A and x, the second B. Events
        // queued ahead of the first opening event go out together with that group.
        if (abreGrupo && grupoAbierto)
            break;
        grupoAbierto = grupoAbierto || abreGrupo;

        // The handler runs on a discarding Flush too; there its answer changes nothing, because
        // the event is dropped either way.
        bool guardar = true;
        if (FOnBeforeGuardar)
            FOnBeforeGuardar(*this, *evento, guardar);
        // The event is looked up again by its address because the handler can add or remove queued
        // events, so neither the front nor an earlier iterator can be relied on. Only the address
        // is compared, which works even when the event has been freed.
        auto posicion = [this, evento] {
            return std::find_if(FListaEventos.begin(), FListaEventos.end(),
                                [evento](const std::unique_ptr<TvrnEventoBitacora>& e) { return e.get() == evento; });
        };
        auto quita = [this, &posicion] {
            if (auto it = posicion(); it != FListaEventos.end())
                FListaEventos.erase(it);
        };
        if (posicion() == FListaEventos.end())
            continue; // the handler removed it

        if (AGuardar && guardar) {
            // The log's last id tells the two kinds of failure apart: unchanged means nothing was
            // stored and the event stays queued for a retry, changed means it is already in the
            // log.
            const int ultimoPrevio = FBitacora->UltEventoId();
            try {
                Guarda(*evento);
            } catch (...) {
                // Stored, but an observer or the purge failed after the commit: writing it again
                // would duplicate it.
                if (FBitacora->UltEventoId() != ultimoPrevio)
                    quita();
                throw;
            }
        }
        quita();
    }
}

} // namespace vrn
