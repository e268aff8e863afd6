#pragma once
// What the mail facade needs from an account and from a sender, whatever carries the mail (an
// SMTP server today, a provider's API later), and the errors a sender raises for the failures the
// facade explains to the user in its own words.
#include "VrnError.h"

#include <string>

namespace vrn {

class TvrnMensajeCorreo;

// Read access to one account's settings.
class IVrnConfigServidorCorreo {
public:
    virtual ~IVrnConfigServidorCorreo() = default;
    virtual std::string GetHost() const = 0;
    virtual int GetPort() const = 0;
    // The account's address, which is also its login.
    virtual std::string GetUserName() const = 0;
    virtual std::string GetPassWord() const = 0;
    virtual std::string GetSenderName() const = 0;
    virtual std::string GetClaveProveedor() const = 0;
    virtual std::string GetRefreshToken() const = 0;
};

// The results of Conectar, shared by every sender; the reason goes to MsgError.
enum TvrnResultadoConexionCorreo : int {
    kCorreoConectado = 0,
    kCorreoServidorOConfiguracion = 1,
    kCorreoPuertoInaccesible = 2,
    kCorreoNoEsServicioDeCorreo = 3,
    kCorreoCredencialesRechazadas = 4,
    kCorreoOtroError = 5,
};

class IvrnEmailSender {
public:
    virtual ~IvrnEmailSender() = default;
    // The sender holds a usable connection or token.
    virtual bool GetConectado() const = 0;
    // One of TvrnResultadoConexionCorreo; the reason in MsgError when it is not kCorreoConectado.
    virtual int Conectar(std::string& MsgError, bool aDesconectar) = 0;
    // Takes over the account's settings; the sender is then not connected.
    virtual void ConfigFromInterface(const IVrnConfigServidorCorreo& CuentaCorreo) = 0;
    virtual void Desconectar() = 0;
    // Failures are exceptions, the typed ones below where the cause is known.
    virtual void EnviarEmail(TvrnMensajeCorreo& AMensaje) = 0;
};

// The server refused the sender's or a recipient's address.
class EVrnCorreoDireccionRechazada : public EVrnError {
public:
    using EVrnError::EVrnError;
};

// The server closed the connection while the message was under way.
class EVrnCorreoConexionCerrada : public EVrnError {
public:
    using EVrnError::EVrnError;
};

// The server refused the account's credentials.
class EVrnCorreoAutenticacionRechazada : public EVrnError {
public:
    using EVrnError::EVrnError;
};

} // namespace vrn
