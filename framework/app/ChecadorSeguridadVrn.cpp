/*
 * Decides whether a guarded action may go ahead by running rights procedures whose transactions
 * are rolled back after each call. VerificaDerecho first asks TieneDerecho about the signed-in
 * user; on a refusal it reads the right's name and whether it can be authorised, then hands over
 * to the registered authorisation request or shows a warning. The request object is shared by the
 * whole process, while the outcome is left in the checker passed in.
 */
#include "ChecadorSeguridadVrn.h"

#include "AutorizarReglas.h"
#include "CursorEsperaVrn.h"
#include "DAIBCStoredProc.h"
#include "DialogsSp.h"
#include "EjecutaYCierraVrn.h"
#include "VrnError.h"

#include <exception>
#include <utility>

namespace vrn {

TvrnChecadorSeguridad* ChecadorSeguridad = nullptr;

namespace {

// A local static is built on first use, so registering a request works even during the start-up of
// other static objects.
std::shared_ptr<IvrnSolicitudAutorizacion>& Solicitud() {
    static std::shared_ptr<IvrnSolicitudAutorizacion> s;
    return s;
}

TvrnDAStoredProc& Procedimiento(TvrnDAStoredProc* sp, const char* nombre) {
    if (!sp)
        throw EVrnError(std::string("Error en el checador de seguridad: falta el procedimiento ") + nombre + ".");
    return *sp;
}

// Runs the procedure in its transaction with the inputs `asigna` gives, hands its outputs to
// `lee`, and rolls the transaction back whatever happens; the cursor shows the wait meanwhile.
// Reaching the inputs prepares the call, which may already start the transaction.
template <class TAsigna, class TLee>
void EjecutaYDeshace(TvrnDAStoredProc& sp, TAsigna asigna, TLee lee) {
    // The procedure's own transaction wins; the connection's default one is used just when it has
    // none.
    TvrnDATransaction* tr = sp.Transaction();
    if (!tr && sp.Connection())
        tr = sp.Connection()->DefaultTransaction();
    if (!tr)
        throw EVrnError("Error en el checador de seguridad: el procedimiento " + sp.StoredProcName() +
                        " no tiene transacción.");
    TvrnEsperaSQL espera;
    EjecutaYCierra(
        [&] {
            asigna();
            if (!tr->Active())
                tr->StartTransaction();
            sp.ExecProc();
            // The outputs are read before the closing step rolls back, so callers copy them into
            // their own variables here.
            lee();
        },
        [tr] {
            // A failure while setting the inputs can come before the transaction starts, and then
            // there is nothing to roll back.
            if (tr->Active())
                tr->Rollback();
        });
}

} // namespace

void SetSolicitudAutorizacion(std::shared_ptr<IvrnSolicitudAutorizacion> solicitud) {
    Solicitud() = std::move(solicitud);
}

std::shared_ptr<IvrnSolicitudAutorizacion> SolicitudAutorizacion() { return Solicitud(); }

bool TieneDerecho(TvrnChecadorSeguridad& Checador, const std::string& ClaveDerecho) {
    // Returns before the procedure is looked up, so an unrestricted checker works with
    // SpDerechoUsuario unset.
    if (Checador.SinRestricciones)
        return true;
    TvrnDAStoredProc& sp = Procedimiento(Checador.SpDerechoUsuario, "SpDerechoUsuario");
    sp.Close();
    bool habilitado = false;
    EjecutaYDeshace(
        sp,
        [&] {
            sp.ParamByName("V_USUARIO_ID")->SetAsInteger(Checador.UsuarioId);
            sp.ParamByName("V_CLAVE_OBJETO")->SetAsString(ClaveDerecho);
        },
        [&] { habilitado = sp.FieldByName("HABILITADO")->AsString() == "S"; });
    return habilitado;
}

bool VerificaDerecho(TvrnChecadorSeguridad& Checador, const void* AOwner, const std::string& ClaveDerecho,
                     bool& AutorizadoPorOtro, const std::string& DescripObjeto) {
    // Cleared before anything can throw, so a failed check does not leave the name from an earlier
    // authorisation.
    Checador.Autorizador.clear();
    if (TieneDerecho(Checador, ClaveDerecho)) {
        AutorizadoPorOtro = false;
        return true;
    }
    TvrnDAStoredProc& sp = Procedimiento(Checador.SpDatosDerecho, "SpDatosDerecho");
    bool autorizable = false;
    EjecutaYDeshace(
        sp, [&] { sp.ParamByName("V_CLAVE_OBJETO")->SetAsString(ClaveDerecho); },
        [&] {
            Checador.NombreDerecho = sp.FieldByName("NOMBRE")->AsString();
            autorizable = sp.FieldByName("AUTORIZABLE")->AsString() == "S";
        });
    const std::string mensaje = MensajeNoAutorizado(Checador.NombreDerecho, DescripObjeto);
    // This copy keeps the request object alive during the call, even if another one is registered
    // meanwhile.
    std::shared_ptr<IvrnSolicitudAutorizacion> solicitud = Solicitud();
    // Without a desktop to ask in, nobody can authorise: the refusal is only reported.
    if (autorizable && solicitud) {
        std::string autorizador;
        AutorizadoPorOtro = solicitud->SolicitaAutorizacion(AOwner, Checador, ClaveDerecho, mensaje, autorizador);
        // Only a granted authorisation names someone.
        Checador.Autorizador = AutorizadoPorOtro ? autorizador : std::string();
        return AutorizadoPorOtro;
    }
    AutorizadoPorOtro = false;
    // Reached when the right cannot be authorised or no request is registered. A request that was
    // made and refused has already returned above, without this warning.
    MensajeAdvertenciaDlg(solicitud ? solicitud->DuenoAdvertencia(AOwner) : AOwner, mensaje);
    return false;
}

} // namespace vrn
