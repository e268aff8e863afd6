#pragma once
#include "IProcesoMttoDB.h"

#include <functional>
#include <memory>
#include <string>

namespace vrn {

class TvrnFuncionesMantenimientoBD;

// Base of every program's process: keeps the listener and the summary verb. A process without a
// listener runs silently.
class TvrnProcesoMttoDB : public IvrnProcesoMttoDB {
public:
    // Adjusts each maintenance-operations object the process makes for a database, before it is
    // used (tests shorten the shut-down runner's waits with it); production leaves it unset.
    using TPreparaOperaciones = std::function<void(TvrnFuncionesMantenimientoBD&)>;

    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) override = 0;

    void EnviaMensajeTexto(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo) final;
    void SetOnMensajeTextoEvent(TMensajeTextoEvent handler) final;
    TMensajeTextoEvent GetOnMensajeTextoEvent() const final;
    std::string GetDescProcMtto() const final;

    void SetPreparaOperaciones(TPreparaOperaciones APreparaOperaciones);

protected:
    // The maintenance-operations object for the database the bag names ("NOMBRE_BD"), with the
    // run's user, password and connection ("USER_NAME", "PASSWORD", "CONEXION"), adjusted by the
    // hook. A process makes a new one per database, first thing, so this is also where every
    // program, before any work on the database, switches back on the commit triggers that a run
    // which did not finish left off (see RestauraTriggersInactivos), and says so in its log.
    std::unique_ptr<TvrnFuncionesMantenimientoBD> NuevasOperaciones(TvrnParametrosCaptura& aConfiguracion);

    TMensajeTextoEvent FOnMensajeTextoEvent;
    std::string FDescProcMtto;

private:
    void RestauraTriggersInactivos(TvrnFuncionesMantenimientoBD& AOperaciones, const std::string& ATipoDB,
                                   const std::string& ANombreBD);

    TPreparaOperaciones FPreparaOperaciones;
};

} // namespace vrn
