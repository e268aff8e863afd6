#include "ProcesoMttoDBVrn.h"

#include "FuncionesMantenimientoDB.h"
#include "ParametrosCapturaVrn.h"

namespace vrn {

void TvrnProcesoMttoDB::EnviaMensajeTexto(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo) {
    if (FOnMensajeTextoEvent)
        FOnMensajeTextoEvent(aMensaje, aNivelIdentacion, aNivelInfo);
}

void TvrnProcesoMttoDB::SetOnMensajeTextoEvent(TMensajeTextoEvent handler) { FOnMensajeTextoEvent = std::move(handler); }

TMensajeTextoEvent TvrnProcesoMttoDB::GetOnMensajeTextoEvent() const { return FOnMensajeTextoEvent; }

std::string TvrnProcesoMttoDB::GetDescProcMtto() const { return FDescProcMtto; }

void TvrnProcesoMttoDB::SetPreparaOperaciones(TPreparaOperaciones APreparaOperaciones) {
    FPreparaOperaciones = std::move(APreparaOperaciones);
}

std::unique_ptr<TvrnFuncionesMantenimientoBD>
TvrnProcesoMttoDB::NuevasOperaciones(TvrnParametrosCaptura& aConfiguracion) const {
    auto operaciones = std::make_unique<TvrnFuncionesMantenimientoBD>();
    operaciones->SetNombreBD(aConfiguracion.GetParamValue("NOMBRE_BD"));
    operaciones->SetUserName(aConfiguracion.GetParamValue("USER_NAME"));
    operaciones->SetPassword(aConfiguracion.GetParamValue("PASSWORD"));
    operaciones->SetNombreConexion(aConfiguracion.GetParamValue("CONEXION"));
    if (FPreparaOperaciones)
        FPreparaOperaciones(*operaciones);
    return operaciones;
}

} // namespace vrn
