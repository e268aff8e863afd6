#pragma once
#include "ParametrosCapturaVrn.h"
#include "TextObserverVrn.h"

#include <functional>
#include <memory>
#include <string>

namespace vrn {

// Receives a process's progress messages: the text (lines joined by CR LF), the indentation level
// (0 outermost) and the information level.
using TMensajeTextoEvent =
    std::function<void(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo)>;

// Result codes of ProcesaDB, counted by the run manager.
enum TvrnResultadoProceso : int {
    rpCorrecto = 1,                     // processed correctly
    rpOcupada = 2,                      // users connected: not taken off line, not processed
    rpFallo = 3,                        // failed (also an exception from ProcesaDB)
    rpReparada = 4,                     // diagnosed with problems and repaired
    rpConvertidaConProblema = 5,        // converted, but what follows the conversion failed
    rpFallaValidarEstructuraDiag = 6,   // the structure check of a diagnosis failed
};

// One kind of maintenance, run on one database at a time.
class IvrnProcesoMttoDB {
public:
    virtual ~IvrnProcesoMttoDB() = default;
    // Works on the database named by the bag entry "NOMBRE_BD" and returns a result code.
    virtual int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) = 0;
    virtual void EnviaMensajeTexto(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo) = 0;
    virtual void SetOnMensajeTextoEvent(TMensajeTextoEvent handler) = 0;
    virtual TMensajeTextoEvent GetOnMensajeTextoEvent() const = 0;
    // The verb the run summary puts after "se" ("optimizaron", "convirtieron", ...).
    virtual std::string GetDescProcMtto() const = 0;
};

using IvrnProcesoMttoDBPtr = std::shared_ptr<IvrnProcesoMttoDB>;

} // namespace vrn
