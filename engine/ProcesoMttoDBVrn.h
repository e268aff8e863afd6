#pragma once
#include "IProcesoMttoDB.h"

namespace vrn {

// Base of every program's process: keeps the listener and the summary verb. A process without a
// listener runs silently.
class TvrnProcesoMttoDB : public IvrnProcesoMttoDB {
public:
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) override = 0;

    void EnviaMensajeTexto(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo) final;
    void SetOnMensajeTextoEvent(TMensajeTextoEvent handler) final;
    TMensajeTextoEvent GetOnMensajeTextoEvent() const final;
    std::string GetDescProcMtto() const final;

protected:
    TMensajeTextoEvent FOnMensajeTextoEvent;
    std::string FDescProcMtto;
};

} // namespace vrn
