/*
 * Gives the maintenance processes their common ground: one message handler, the verb for the
 * summary and the setup of the operations object for a database. NuevasOperaciones fills that
 * object from the parameter bag, lets the hook adjust it and then has it restore triggers an
 * earlier run left inactive. The outcome goes out through EnviaMensajeTexto, so the handler must
 * be set before then for anyone to see it.
 */
#include "ProcesoMttoDBVrn.h"

#include "FuncionesMantenimientoDB.h"
#include "ParametrosCapturaVrn.h"
#include "Strings.h"

namespace vrn {

void TvrnProcesoMttoDB::EnviaMensajeTexto(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo) {
    if (FOnMensajeTextoEvent)
        FOnMensajeTextoEvent(aMensaje, aNivelIdentacion, aNivelInfo);
}

// There is room for one handler: a new one replaces the last, and an empty one silences the
// process.
void TvrnProcesoMttoDB::SetOnMensajeTextoEvent(TMensajeTextoEvent handler) { FOnMensajeTextoEvent = std::move(handler); }

TMensajeTextoEvent TvrnProcesoMttoDB::GetOnMensajeTextoEvent() const { return FOnMensajeTextoEvent; }

std::string TvrnProcesoMttoDB::GetDescProcMtto() const { return FDescProcMtto; }

void TvrnProcesoMttoDB::SetPreparaOperaciones(TPreparaOperaciones APreparaOperaciones) {
    FPreparaOperaciones = std::move(APreparaOperaciones);
}

std::unique_ptr<TvrnFuncionesMantenimientoBD>
TvrnProcesoMttoDB::NuevasOperaciones(TvrnParametrosCaptura& aConfiguracion) {
    auto operaciones = std::make_unique<TvrnFuncionesMantenimientoBD>();
    const std::string nombre = aConfiguracion.GetParamValue("NOMBRE_BD");
    operaciones->SetNombreBD(nombre);
    operaciones->SetUserName(aConfiguracion.GetParamValue("USER_NAME"));
    operaciones->SetPassword(aConfiguracion.GetParamValue("PASSWORD"));
    operaciones->SetNombreConexion(aConfiguracion.GetParamValue("CONEXION"));
    // The hook comes after the credentials and before the trigger restoration, so its adjustments
    // already hold for that first piece of work.
    if (FPreparaOperaciones)
        FPreparaOperaciones(*operaciones);
    RestauraTriggersInactivos(*operaciones, aConfiguracion.GetParamValue("TIPO_DB"), nombre);
    return operaciones;
}

// Reactivated and pending triggers are reported independently, so a partial success produces both
// texts. An error text with nothing pending is read as a failure of the check itself. These
// results are only reported: nothing is returned, and the caller still gets its operations object.
void TvrnProcesoMttoDB::RestauraTriggersInactivos(TvrnFuncionesMantenimientoBD& AOperaciones,
                                                  const std::string& ATipoDB, const std::string& ANombreBD) {
    const TvrnFuncionesMantenimientoBD::TRestauracionTriggers r = AOperaciones.RestauraTriggersInactivos(ATipoDB);
    // A record whose run is alive is that run's business; nothing to say either when there is none.
    const std::string deQue =
        " de la base de datos " + ANombreBD + " que dejó inactivos un proceso anterior que no terminó";
    if (!r.Reactivados.empty())
        EnviaMensajeTexto("Se reactivaron los triggers" + deQue + ": " + UneTextos(r.Reactivados, ", ") + ".", 0, ilNormal);
    if (!r.Pendientes.empty()) {
        EnviaMensajeTexto("<vrn_b>No fue posible reactivar los triggers" + deQue + ": " + UneTextos(r.Pendientes, ", ") +
                              ".<!vrn_b>",
                          0, ilError);
        EnviaMensajeTexto(r.MsgError, 1, ilError);
        EnviaMensajeTexto("Se intentará de nuevo en la siguiente ejecución.", 1, ilError);
    } else if (!r.MsgError.empty()) {
        EnviaMensajeTexto("<vrn_b>No fue posible revisar si un proceso anterior que no terminó dejó inactivos "
                          "triggers de la base de datos " +
                              ANombreBD + ".<!vrn_b>",
                          0, ilError);
        EnviaMensajeTexto(r.MsgError, 1, ilError);
    }
}

} // namespace vrn
