#pragma once
#include "AjustesOAuth2Vrn.h"
#include "ParametrosErrorVrn.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vrn {

// Kinds of failure of the two flows. Only the time-out has a message of its own.
inline constexpr const char* kErrorAutorizacionOAuth2 = "ERROR_AUTORIZACION";
inline constexpr const char* kErrorRefreshTokenOAuth2 = "ERROR_REFRESH_TOKEN";
inline constexpr const char* kTimeoutAutorizacionOAuth2 = "TIMEOUT_AUTORIZACION";
inline constexpr const char* kErrorParamsUrlAutorizacionOAuth2 = "ERROR_PARAMS_URL_AUTORIZACION";
inline constexpr const char* kErrorCodigoAutorizacionOAuth2 = "ERROR_CODIGO_AUTORIZACION";

inline constexpr const char* kTextoAccesoDenegadoOAuth2 =
    "El acceso a tu cuenta fue denegado.\r\nInténtalo nuevamente.";
inline constexpr const char* kTextoTimeoutAutorizacionOAuth2 =
    "El tiempo para permitir el acceso a tu cuenta ha terminado. Error Timeout.";
inline constexpr const char* kPaginaAccesoDenegadoOAuth2 =
    "<html><body>El acceso a tu cuenta fue denegado.</body></html>";

// What the local listener answers the browser.
struct TvrnRespuestaNavegador {
    std::string Html;
};

// The authorisation-code grant as the mail senders use it: refreshing an access token from a
// stored refresh token, and the interactive consent, in which the browser comes back to a
// listener on this machine.
//
// Safety, beyond the bare grant:
// - Token requests go only to https endpoints, and every field travels in a form body, never in
//   the URL, where proxies and servers log it. TLS is verified; the settings' CA file (or the one
//   given in ArchivoCAAdicional) is trusted in addition to the system's.
// - The listener binds 127.0.0.1 only. The state sent to the provider is the listener's URL with
//   a random path segment, and the listener answers that path alone, so a page elsewhere cannot
//   hand it a code of its own. PKCE (S256) binds the code to this flow.
// - The token endpoint's error code (invalid_grant...) is kept (ErrorProveedor) so callers can
//   tell an expired grant from other failures; tokens and secrets never reach an error text.
// - An answer that is not the JSON expected is a failure of the flow, never an exception.
// - Under the web host the consent would need the machine's public address; that branch is not
//   offered, and the flow says so.
class TvrnOAuth2Client {
public:
    static constexpr int kTimeoutAutorizacion = 90000;
    static constexpr int kPuertoRedireccion = 5050;
    static constexpr int kTimeoutPeticion = 10000;
    // Opens the consent page: the system's browser by default; tests act as the browser here.
    using TvrnAbreNavegador = std::function<void(const std::string& AUrl)>;

    TvrnOAuth2Client();
    virtual ~TvrnOAuth2Client();
    TvrnOAuth2Client(const TvrnOAuth2Client&) = delete;
    TvrnOAuth2Client& operator=(const TvrnOAuth2Client&) = delete;

    const std::string& RedirectURL() const { return FRedirectURL; }
    void SetRedirectURL(const std::string& Value) { FRedirectURL = Value; }
    // The listener's port, 5050 unless set; 0 takes any free port.
    int RedirectURLPort() const { return FRedirectURLPort; }
    void SetRedirectURLPort(int Value) { FRedirectURLPort = Value; }
    const std::string& AuthURL() const { return FAuthURL; }
    void SetAuthURL(const std::string& Value) { FAuthURL = Value; }
    const std::string& TokenURL() const { return FTokenURL; }
    void SetTokenURL(const std::string& Value) { FTokenURL = Value; }
    const std::string& ClientID() const { return FClientID; }
    void SetClientID(const std::string& Value) { FClientID = Value; }
    const std::string& ClientSecret() const { return FClientSecret; }
    void SetClientSecret(const std::string& Value) { FClientSecret = Value; }
    const std::string& RefreshToken() const { return FRefreshToken; }
    void SetRefreshToken(const std::string& Value) { FRefreshToken = Value; }
    char ScopesDelimiter() const { return FScopesDelimiter; }
    void SetScopesDelimiter(char Value) { FScopesDelimiter = Value; }
    // Milliseconds to wait for the user's consent.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int Value) { FTimeout = Value; }
    // Kept for the callers that set them: the fields always travel in the body.
    bool EnviarInfoTokenPorBody() const { return FEnviarInfoTokenPorBody; }
    void SetEnviarInfoTokenPorBody(bool Value) { FEnviarInfoTokenPorBody = Value; }
    bool EnviarInfoRefreshTokenPorBody() const { return FEnviarInfoRefreshTokenPorBody; }
    void SetEnviarInfoRefreshTokenPorBody(bool Value) { FEnviarInfoRefreshTokenPorBody = Value; }
    const std::string& ProveedorOAuth() const { return FProveedorOAuth; }
    void SetProveedorOAuth(const std::string& Value) { FProveedorOAuth = Value; }

    const std::string& AccessToken() const { return FAccessToken; }
    std::vector<std::string>& ScopesList() { return FScopesList; }
    const std::vector<std::string>& ScopesList() const { return FScopesList; }
    bool AuthorizationCodeCargado() const;

    // The settings the flows use (redirect page, public-address service, CA file); the settings in
    // force (AjustesOAuth2) are read the first time they are needed unless given here.
    const TvrnAjustesOAuth2& Ajustes();
    void SetAjustes(const TvrnAjustesOAuth2& Value) { FAjustes = Value; }
    // A CA file trusted in addition to the system's by the token requests; empty: the settings'.
    const std::string& ArchivoCAAdicional() const { return FArchivoCAAdicional; }
    void SetArchivoCAAdicional(const std::string& Value) { FArchivoCAAdicional = Value; }
    // Time-out of each request to the token endpoint, in milliseconds.
    int TimeoutPeticion() const { return FTimeoutPeticion; }
    void SetTimeoutPeticion(int Value) { FTimeoutPeticion = Value; }
    void SetAbreNavegador(TvrnAbreNavegador Value) { FAbreNavegador = std::move(Value); }
    // The state sent with the last authorisation URL: the listener's URL.
    std::string StateURL() const;
    // The error code of the token endpoint's last refusal ("invalid_grant"...), when it gave one
    // in the standard form; empty otherwise.
    std::string ErrorProveedor() const;

    // Exchanges the browser's code for tokens and fills the page the browser gets.
    virtual void ObtenerTokensConCodigo(const std::string& ACodigo, TvrnRespuestaNavegador& ARespuesta);
    virtual std::string URLAutorizacion();
    virtual std::string URLToken(const std::string& ACodigo);
    virtual std::string URLRefrescarToken(const std::string& ARefreshToken);
    // Obtains an access token from RefreshToken. Failures land in the error record; only a
    // settings file that is not trusted raises (EVrnError), as it does everywhere.
    virtual void RefrescarAutorizacion();

    // The interactive flow; returns when it has ended, with tokens or with the error record set.
    void PedirAutorizacion();
    // RedirectURL from the settings, and the listener's address as the state until a flow starts.
    void ConfiguraRedirectURI();
    std::string ObtenerIPPublica();
    // Ends a running interactive flow, from any thread but the listener's own.
    void DetenerProcesoAutorizacion();
    bool EjecutandoProcesoAutorizacion() const;
    bool EsValidoAccessToken() const { return true; }

    bool OcurrioError() const;
    std::string MensajeError() const;
    std::string ExcepcionError() const;
    std::int32_t CodigoError() const;

private:
    struct TResultadoToken;
    void Reset();
    void PonError(const std::string& ATipo, const std::string& ATexto);
    std::string ArchivoCAEnUso();
    TResultadoToken PideTokens(const std::string& AUrl, const std::string& ACuerpo, const std::string& AArchivoCA,
                               bool AConAccept, bool AConRefresh);
    void IniciaListener();
    void CierraListener();
    // The listener's handler, on the listener's thread; AEstado is null when the query has no state.
    void AtiendeNavegador(const std::string& AMetodo, const std::string& ARuta, bool AConConsulta,
                          const std::string* AEstado, const std::string& ACodigo, const std::string& AError,
                          int& AStatus, std::string& AHtml);
    void Niega(const std::string& ATipo, const std::string& ATexto, TvrnRespuestaNavegador& ARespuesta);

    std::string FRedirectURL;
    int FRedirectURLPort = kPuertoRedireccion;
    std::string FStateURL;
    std::string FAuthURL;
    std::string FTokenURL;
    std::string FClientID;
    std::string FClientSecret;
    std::string FAccessToken;
    std::string FRefreshToken;
    std::vector<std::string> FScopesList;
    char FScopesDelimiter = ' ';
    int FTimeout = kTimeoutAutorizacion;
    bool FEjecutandoPeticionAuth = false;
    bool FEjecutandoPeticionToken = false;
    bool FAuthorizationCodeCargado = false;
    bool FEnviarInfoTokenPorBody = false;
    bool FEnviarInfoRefreshTokenPorBody = false;
    TvrnParametrosError FParametrosError;
    std::string FProveedorOAuth;
    bool FObtuvoIPPublica = false;

    std::optional<TvrnAjustesOAuth2> FAjustes;
    std::string FArchivoCAAdicional;
    int FTimeoutPeticion = kTimeoutPeticion;
    TvrnAbreNavegador FAbreNavegador;
    std::string FErrorProveedor;
    std::string FRutaEstado;   // the listener's one path: "/" + random segment + "/"
    std::string FCodeVerifier; // PKCE, for the flow that runs
    std::string FCodeChallenge;
    std::uint64_t FGeneracion = 0; // a flow's results count only while no newer start or stop came

    // Flags, tokens and the error record are shared with the listener's thread.
    mutable std::mutex FMutex;
    std::condition_variable FCambio;
    // Held while the listener is taken down, so that two threads stopping it wait for each other.
    std::mutex FMutexServidor;
    std::unique_ptr<httplib::Server> FServidorWebLocal;
    std::thread FHiloServidor;
    std::atomic<bool> FListenerTermino{false};
};

// Removes the "scope" parameter from a query text: from the first "SCOPE=" (in any case) up to the
// next blank or "&", with the "&" before it when there is one.
std::string QuitarScope(const std::string& ATexto);

} // namespace vrn
