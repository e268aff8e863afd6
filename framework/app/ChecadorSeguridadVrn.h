#pragma once
// The security checker: whether the signed-in user holds a right, and, when he does not but the
// right may be authorised, another user's authorisation. The data objects ask it before each
// action they guard.
//
// The checker only runs the host application's two rights procedures; it keeps no answers of its
// own (the data objects remember the rights a user holds). The dialog in which another user
// authorises belongs to the desktop: it plugs in through IvrnSolicitudAutorizacion, and without
// one (a console program) a refused right stays refused.
#include <memory>
#include <string>

namespace vrn {

class TvrnDADatabase;
class TvrnDAStoredProc;

class TvrnChecadorSeguridad {
public:
    // The signed-in user holds every right: no procedure runs.
    bool SinRestricciones = false;
    int UsuarioId = 0;
    // The configuration database; only its database name is used for an authorisation. Not owned.
    TvrnDADatabase* BaseDatosConfig = nullptr;
    // Input "V_CLAVE_OBJETO"; outputs "NOMBRE" and "AUTORIZABLE" ('S' when another user may
    // authorise the right). Not owned; it runs in the transaction it is bound to.
    TvrnDAStoredProc* SpDatosDerecho = nullptr;
    // Inputs "V_USUARIO_ID" and "V_CLAVE_OBJETO"; output "HABILITADO" ('S' when the user holds the
    // right). Not owned; it runs in the transaction it is bound to.
    TvrnDAStoredProc* SpDerechoUsuario = nullptr;
    // The user who authorised the last action, empty when none did.
    std::string Autorizador;
    // The display name of the last right that was refused.
    std::string NombreDerecho;
};

// The process's checker, created and owned by the host application; nullptr until it sets it.
extern TvrnChecadorSeguridad* ChecadorSeguridad;

// The desktop's part: asks the user to have another user authorise the action. Answers whether a
// user authorised it, and then who in `Autorizador` (the name the server accepted the password
// of). `AOwner` is the caller's window, untyped as in the dialog service.
class IvrnSolicitudAutorizacion {
public:
    virtual ~IvrnSolicitudAutorizacion() = default;
    virtual bool SolicitaAutorizacion(const void* AOwner, TvrnChecadorSeguridad& Checador,
                                      const std::string& ClaveDerecho, const std::string& Mensaje,
                                      std::string& Autorizador) = 0;
    // The owner the refusal warning is shown with (the main toolbar window gives none).
    virtual const void* DuenoAdvertencia(const void* AOwner) { return AOwner; }
};

// The process's one; nullptr (the default) removes it.
void SetSolicitudAutorizacion(std::shared_ptr<IvrnSolicitudAutorizacion> solicitud);
std::shared_ptr<IvrnSolicitudAutorizacion> SolicitudAutorizacion();

// Whether the signed-in user holds the right. The procedure's transaction (the checker's own: it
// holds no other work) is started for the call unless preparing the call started it, and rolled
// back after it, also when the call fails (the failure goes on to the caller).
bool TieneDerecho(TvrnChecadorSeguridad& Checador, const std::string& ClaveDerecho);

// The check the data objects make: True when the user holds the right himself (AutorizadoPorOtro
// False) or another user authorised it (AutorizadoPorOtro True, the checker's Autorizador names
// him). A right that may not be authorised is refused with a warning. Failures of the procedures
// go on to the caller.
bool VerificaDerecho(TvrnChecadorSeguridad& Checador, const void* AOwner, const std::string& ClaveDerecho,
                     bool& AutorizadoPorOtro, const std::string& DescripObjeto);

} // namespace vrn
