#include "ProcesoMttoDBVrn.h"

namespace vrn {

void TvrnProcesoMttoDB::EnviaMensajeTexto(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo) {
    if (FOnMensajeTextoEvent)
        FOnMensajeTextoEvent(aMensaje, aNivelIdentacion, aNivelInfo);
}

void TvrnProcesoMttoDB::SetOnMensajeTextoEvent(TMensajeTextoEvent handler) { FOnMensajeTextoEvent = std::move(handler); }

TMensajeTextoEvent TvrnProcesoMttoDB::GetOnMensajeTextoEvent() const { return FOnMensajeTextoEvent; }

std::string TvrnProcesoMttoDB::GetDescProcMtto() const { return FDescProcMtto; }

} // namespace vrn
