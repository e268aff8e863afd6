#pragma once
#include "PersistorEventosBitacoraVrn.h"

namespace vrn {

// The queue of the authorisation log that the data objects keep: log type "AUTORIZACIONES_LOG"
// ("Autorizaciones"), cut to its 90 newest days once it spans more than 365.
class TvrnPersistorAutorizacionesBitacora : public TvrnPersistorEventosBitacora {
public:
    explicit TvrnPersistorAutorizacionesBitacora(TvrnDADatabase* ADataBase);
};

} // namespace vrn
