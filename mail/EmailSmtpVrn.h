#pragma once
// The sender that hands mail to an SMTP server with the account's user name and password. The
// connection is always encrypted and the server's certificate always checked: port 465 speaks
// TLS from the first byte, any other port must switch to it with STARTTLS before anything else is
// said, and a server that cannot is refused rather than sent the password in clear.
//
// An account with an OAuth2 authoriser logs in with SASL OAUTHBEARER and the authoriser's access
// token instead of the password.
#include "IEmailSenderVrn.h"
#include "MensajeCorreoVrn.h"
#include "SASLOAuth2Vrn.h"

#include <memory>
#include <string>

namespace vrn {

class TvrnAutorizadorOAuth2;

class TvrnEmailSmtp : public IvrnEmailSender {
public:
    static constexpr int kPuertoTlsImplicito = 465;
    static constexpr int kPuertoPredeterminado = 25;
    static constexpr int kTimeoutPredeterminadoMs = 30000;

    TvrnEmailSmtp();
    ~TvrnEmailSmtp() override;
    TvrnEmailSmtp(const TvrnEmailSmtp&) = delete;
    TvrnEmailSmtp& operator=(const TvrnEmailSmtp&) = delete;

    bool GetConectado() const override { return FConnected; }
    int Conectar(std::string& MsgError, bool aDesconectar) override;
    void ConfigFromInterface(const IVrnConfigServidorCorreo& ConfigServidorCorreo) override;
    void Desconectar() override;
    // Sends AMensajeCorreo as the account: its sender becomes the account's address and name.
    void EnviarEmail(TvrnMensajeCorreo& AMensajeCorreo) override;
    // Sends the message as it is (the default message when none); connects for this send alone
    // when not connected.
    void Send(TvrnMensajeCorreo* AMensajeCorreo = nullptr);

    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& Value) { FHost = Value; }
    int Port() const { return FPort; }
    void SetPort(int Value) { FPort = Value; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& Value) { FUserName = Value; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    const std::string& FromName() const { return FMailMessage.FromName(); }
    void SetFromName(const std::string& Value) { FMailMessage.SetFromName(Value); }
    const std::string& FromAddress() const { return FMailMessage.FromAddress(); }
    void SetFromAddress(const std::string& Value) { FMailMessage.SetFromAddress(Value); }
    const std::string& Subject() const { return FMailMessage.Subject(); }
    void SetSubject(const std::string& Value) { FMailMessage.SetSubject(Value); }
    const std::vector<std::string>& Body() const { return FMailMessage.Body(); }
    void SetBody(const std::vector<std::string>& Value) { FMailMessage.SetBody(Value); }
    const std::string& ContentType() const { return FMailMessage.ContentType(); }
    void SetContentType(const std::string& Value) { FMailMessage.SetContentType(Value); }
    bool Conectado() const { return FConnected; }
    const std::string& ClaveProveedor() const { return FClaveProveedor; }
    // Stores the provider key and asks the authoriser factory for the key's authoriser, loaded
    // with RefreshToken(); OAuth2 is used when it gives one. Raises when OAuth2 is on and there is
    // no refresh token.
    void SetClaveProveedor(const std::string& Value);
    const std::string& RefreshToken() const { return FRefreshToken; }
    void SetRefreshToken(const std::string& Value) { FRefreshToken = Value; }
    bool UsaOAuth2() const { return FUsaOAuth2; }
    // Logs in with this authoriser's tokens from now on (none: back to the password).
    void SetAutorizadorOAuth2(std::unique_ptr<TvrnAutorizadorOAuth2> AAutorizador);
    // A PEM file of the authorities trusted for the server's certificate; empty: the system's.
    const std::string& ArchivoCertificadoCA() const { return FArchivoCertificadoCA; }
    void SetArchivoCertificadoCA(const std::string& Value) { FArchivoCertificadoCA = Value; }
    // Bounds the wait for the connection and every silence of the server, in milliseconds.
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int Value) { FTimeOut = Value; }

private:
    struct TSesion;

    void PreparaSesion();
    void PreparaLoginOAuth2();
    std::string Url() const;

    TSesion* FSMTP = nullptr; // the open connection, none while disconnected
    TvrnMensajeCorreo FMailMessage;
    bool FConnected = false;
    std::string FHost;
    int FPort = kPuertoPredeterminado;
    std::string FUserName;
    std::string FPassword;
    std::string FClaveProveedor;
    std::string FRefreshToken;
    std::unique_ptr<TvrnAutorizadorOAuth2> FAutorizadorOAuth2;
    bool FUsaOAuth2 = false;
    TvrnSASLOAuth2 FSASL; // what the OAUTHBEARER login says
    std::string FArchivoCertificadoCA;
    int FTimeOut = kTimeoutPredeterminadoMs;
};

} // namespace vrn
