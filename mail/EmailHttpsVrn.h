#pragma once
// What the two API senders (Gmail, Graph) share: an HTTPS client that carries the account's OAuth2
// access token, the provider record it is refreshed through, and how a failed refresh or request
// becomes a connection result.
#include "AjustesOAuth2Vrn.h"
#include "HttpsClientVrn.h"
#include "IEmailSenderVrn.h"
#include "VrnOAuth2.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vrn {

class TvrnEmailHttps : public IvrnEmailSender {
public:
    ~TvrnEmailHttps() override;
    TvrnEmailHttps(const TvrnEmailHttps&) = delete;
    TvrnEmailHttps& operator=(const TvrnEmailHttps&) = delete;

    bool GetConectado() const override { return FConnected; }
    void ConfigFromInterface(const IVrnConfigServidorCorreo& CuentaCorreo) override;
    void Desconectar() override {}

    TvrnHttpsClient& Https() { return *FHttps; }

    // Bounds of every request of the client. Its answers (a token check, the account, a send's
    // message id, an error) are small JSON texts. The whole-request bound only stops a server that
    // dribbles bytes for ever, as one that falls silent already meets the client's stall time-out;
    // so it is generous enough for a message with large attachments going up over a slow line.
    static constexpr std::size_t kTamanoMaximoRespuesta = 1024 * 1024;
    static constexpr int kTimeoutTotalMs = 10 * 60 * 1000;

protected:
    static constexpr const char* kCredencialesExpiradas =
        "Las credenciales utilizadas han expirado.\r\nContacte a su distribuidor Varenta.";
    static constexpr const char* kLlaveExpirada = "La llave de acceso ha expirado.";

    TvrnEmailHttps(std::unique_ptr<TvrnOAuth2> ARegistro, const TvrnAjustesOAuth2& AAjustes,
                   const std::string& AContentType);

    // The account's refresh token exchanged for an access token, which every request of the
    // client carries from then on. Raises what the HTTPS client raises when no token came.
    void RefrescaToken();
    // An exception of Conectar as a result: an expired grant is the credentials code, anything
    // else code 5 with its text.
    static int ResultadoDeExcepcion(const std::exception& e, std::string& MsgError);
    // The provider's own words for a refused request: "error.message", "error_description" or
    // "error" of its JSON answer, else the start of the answer; always with the status.
    static std::string RazonDelProveedor(int AStatus, const std::string& ARespuesta, const std::string& AExcepcion);

    std::unique_ptr<TvrnHttpsClient> FHttps;
    std::unique_ptr<TvrnOAuth2> FOAuth2;
    TvrnAjustesOAuth2 FAjustes;
    bool FConnected = false;
    std::string FFromAddress;
    std::string FFromName;
    std::string FRefreshToken;
};

} // namespace vrn
