#pragma once
// The one way mail leaves the system: configured from an account, it picks the sender for the
// account's provider and turns the sender's failures into texts for the user.
#include "EmailSenderFactoryVrn.h"
#include "IEmailSenderVrn.h"

#include <memory>
#include <string>

namespace vrn {

class TvrnMensajeCorreo;
class TvrnParametrosCaptura;

class TvrnCorreo {
public:
    TvrnCorreo() = default;
    TvrnCorreo(const TvrnCorreo&) = delete;
    TvrnCorreo& operator=(const TvrnCorreo&) = delete;

    // Raises EVrnError when there is no sender for the account's provider key.
    void ConfigFromInterface(const IVrnConfigServidorCorreo& ConfigServCorreo);
    // The sender's result code and reason; without a configured sender, EVrnError.
    int Conectar(std::string& MsgError, bool aDesconectar);
    void Desconectar();
    // Sends as the account when the connection succeeds; false with the reason in aDescError when
    // it does not. An empty body gets the subject either way. The sender's exceptions pass on.
    bool EnviarEmail(TvrnMensajeCorreo& AMensajeEmail, std::string& aDescError, std::string& aTextoExcepcion);
    // Sends the one message Params describes (SERVIDOR, PUERTO, USUARIO, PASSWORD, PROVEEDOR,
    // REFRESH_TOKEN, REMITENTE, DESTINATARIO, ASUNTO, CUERPO_MENSAJE, ARCHIVO_ADJUNTO); false
    // with texts for the user when it could not. Missing settings raise EVrnError.
    bool Enviar(std::string& aDescError, std::string& aTextoExcepcion);

    bool Conectado() const { return FEmailSender && FEmailSender->GetConectado(); }
    // Not owned.
    TvrnParametrosCaptura* Params() const { return FParams; }
    void SetParams(TvrnParametrosCaptura* Value) { FParams = Value; }
    // The senders' trusted authorities (see TvrnEmailSenderFactory).
    void SetArchivoCertificadoCA(const std::string& Value) { FEmailSenderFactory.SetArchivoCertificadoCA(Value); }

private:
    IvrnEmailSender& Sender();

    TvrnEmailSenderFactory FEmailSenderFactory;
    std::unique_ptr<IvrnEmailSender> FEmailSender;
    TvrnParametrosCaptura* FParams = nullptr;
};

} // namespace vrn
