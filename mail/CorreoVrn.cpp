/*
 * Turns an account's settings into a sender and hands messages to it. ConfigFromInterface must
 * succeed before Conectar or EnviarEmail, which raise while there is no sender. Enviar does that
 * configuration itself from the parameter bag, and the sender it sets up stays in place for later
 * calls. EnviarEmail lets the sender's exceptions through, whereas Enviar turns those raised while
 * connecting and sending into texts.
 */
#include "CorreoVrn.h"

#include "ConvertFuncsVrn.h"
#include "CuentaEnvioCorreoVrn.h"
#include "MensajeCorreoVrn.h"
#include "ParametrosCapturaVrn.h"
#include "Utf8Funcs.h"

namespace vrn {

void TvrnCorreo::ConfigFromInterface(const IVrnConfigServidorCorreo& ConfigServCorreo) {
    // The new sender is completed in a local variable, so if the factory has none or its
    // configuration throws, the previous sender stays in use.
    auto sender = FEmailSenderFactory.CreateEmailSender(ConfigServCorreo.GetClaveProveedor());
    if (!sender)
        throw EVrnError("Error en CorreoVrn: No fue posible crear el EmailSender.");
    sender->ConfigFromInterface(ConfigServCorreo);
    FEmailSender = std::move(sender);
}

IvrnEmailSender& TvrnCorreo::Sender() {
    if (!FEmailSender)
        throw EVrnError("Error en CorreoVrn: No fue posible crear el EmailSender.");
    return *FEmailSender;
}

int TvrnCorreo::Conectar(std::string& MsgError, bool aDesconectar) { return Sender().Conectar(MsgError, aDesconectar); }

void TvrnCorreo::Desconectar() {
    // With no sender there is nothing to close, so this does not go through Sender(), which would
    // raise.
    if (FEmailSender)
        FEmailSender->Desconectar();
}

bool TvrnCorreo::EnviarEmail(TvrnMensajeCorreo& AMensajeEmail, std::string& aDescError, std::string&) {
    IvrnEmailSender& sender = Sender();
    const int resultado = sender.Conectar(aDescError, false);
    if (AMensajeEmail.AutoCompletarBody() && AMensajeEmail.Body().empty())
        AMensajeEmail.SetBody({AMensajeEmail.Subject()});
    if (resultado != kCorreoConectado)
        return false;
    // The connection is left open after the message; closing it with Desconectar is up to the
    // caller.
    sender.EnviarEmail(AMensajeEmail);
    return true;
}

bool TvrnCorreo::Enviar(std::string& aDescError, std::string& aTextoExcepcion) {
    if (!FParams)
        throw EVrnError("Error en TvrnCorreo, Propiedad Params no asignada.");
    const TvrnParametrosCaptura& p = *FParams;
    const std::string proveedor = p.GetParamValue("PROVEEDOR");
    const bool esSmtp = proveedor == TvrnEmailSenderFactory::kClaveSmtp;
    std::vector<std::string> obligatorios = {"PUERTO", "USUARIO", "DESTINATARIO", "REMITENTE"};
    // Only an SMTP account names a server and uses a password; the others reach their provider
    // with a token.
    if (esSmtp) {
        obligatorios.push_back("SERVIDOR");
        obligatorios.push_back("PASSWORD");
    }
    for (const std::string& nombre : obligatorios)
        if (p.GetParamValue(nombre).empty())
            throw EVrnError(
                "Error en TvrnCorreo, No está asignado algún parámetro obligatorio de la propiedad Params.");

    TvrnMensajeCorreo mensaje;
    TvrnCuentaEnvioCorreo cuenta;
    cuenta.Host = p.GetParamValue("SERVIDOR");
    // Only emptiness was checked above, so a port text that is not a number gets this far and
    // becomes 0.
    cuenta.Port = StrToIntDef(Trim(p.GetParamValue("PUERTO")), 0);
    cuenta.UserName = p.GetParamValue("USUARIO");
    cuenta.PassWord = p.GetParamValue("PASSWORD");
    cuenta.RefreshToken = p.GetParamValue("REFRESH_TOKEN");
    cuenta.ClaveProveedor = proveedor;
    // Stays outside the try below: a provider key without a sender raises EVrnError to the caller
    // and does not come back as false.
    ConfigFromInterface(cuenta);
    mensaje.GeneraMensaje(p);

    IvrnEmailSender& sender = *FEmailSender;
    try {
        if (sender.Conectar(aDescError, false) != kCorreoConectado)
            return false;
        sender.EnviarEmail(mensaje);
        sender.Desconectar();
        return true;
    } catch (const EVrnCorreoDireccionRechazada&) {
        aDescError = "No fue posible enviar el correo.";
        aDescError += "\r\nLa dirección de correo del destinatario o remitente están incorrectas.";
    } catch (const EVrnCorreoConexionCerrada&) {
        aDescError = "No fue posible enviar el correo.";
        // When the connection was closed, a blank sender address is taken as the cause; with an
        // address present, the connection itself is reported.
        aDescError += Trim(mensaje.FromAddress()).empty() ? "\r\nLa dirección del remitente está incorrecta."
                                                          : "\r\nSe perdió la conexión con el servidor de correo.";
    } catch (const std::exception& e) {
        aDescError = "No fue posible enviar el correo.";
        // Only this branch fills aTextoExcepcion: the two above already name a cause for the user,
        // while here the exception's own text is the only detail.
        aTextoExcepcion = e.what();
    }
    return false;
}

} // namespace vrn
