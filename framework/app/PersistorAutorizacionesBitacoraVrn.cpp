#include "PersistorAutorizacionesBitacoraVrn.h"

namespace vrn {

TvrnPersistorAutorizacionesBitacora::TvrnPersistorAutorizacionesBitacora(TvrnDADatabase* ADataBase)
    : TvrnPersistorEventosBitacora("AUTORIZACIONES_LOG", "Autorizaciones", ADataBase) {
    // MaxDays first: the log refuses a DaysToKeep that is not below it.
    SetMaxDays(365);
    SetDaysToKeep(90);
}

} // namespace vrn
