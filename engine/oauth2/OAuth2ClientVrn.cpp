/*
 * Obtains OAuth2 tokens, either from a refresh token or through the user's browser and a
 * short-lived listener on 127.0.0.1. PedirAutorizacion starts the listener, opens the
 * authorisation URL and waits on FCambio; the browser's answer arrives on a listener thread in
 * AtiendeNavegador, which exchanges the code or refuses, and then wakes the waiter. Two flags tell
 * the phase, waiting for the browser or exchanging, and FGeneracion tells a stale answer from a
 * current one. FMutex guards that state and FMutexServidor the listener, and network requests run
 * with FMutex released.
 */
#include "OAuth2ClientVrn.h"
#include "Strings.h"

#include "Base64Vrn.h"
#include "HttpsClientVrn.h"
#include "ProcesoExternoVrn.h"
#include "RandomVrn.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace vrn {

namespace {

constexpr const char* kTextoSinRedireccion =
    "No se puede pedir la autorización de la cuenta: falta la dirección de la página de redirección "
    "(REDIRECT_URL) en el archivo de ajustes de OAuth2.";
constexpr const char* kTextoHostWeb =
    "La autorización de cuentas de correo desde el host web no está disponible en esta versión.";
constexpr const char* kTextoRespuestaInvalida = "La respuesta del servicio de tokens no es válida.";
constexpr const char* kTextoTokenSinHttps = "La dirección del servicio de tokens debe empezar con https://.";
constexpr const char* kTipoFormulario = "application/x-www-form-urlencoded";
constexpr const char* kNavegador = "/usr/bin/xdg-open";

// A token answer is a few kilobytes; anything far larger is not one, and is not kept in memory.
constexpr std::size_t kTamanoMaximoRespuesta = 1024 * 1024;
constexpr std::size_t kTamanoMaximoToken = 64 * 1024;

constexpr const char* kPaginaConcedido =
    "<!DOCTYPE html>\r\n"
    "<html>\r\n"
    "<head><meta charset=\"utf-8\"><title>Varenta</title></head>\r\n"
    "<body style=\"background-color:#ffffff;\">\r\n"
    "<h1 style=\"font-family:Verdana;font-size:36px;color:#ff8623;text-align:center;margin-top:32px;\">"
    "El acceso a tu cuenta fue concedido</h1>\r\n"
    "<h2 style=\"font-family:Verdana;color:#2f2f2f;text-align:center;\">Ya puedes cerrar esta pestaña</h2>\r\n"
    "</body>\r\n"
    "</html>\r\n";

bool EsHttps(const std::string& url) { return url.size() > 8 && LowerCase(url.substr(0, 8)) == "https://"; }

// A token goes into a header line as it is: only visible ASCII may pass, so a hostile answer
// cannot add header lines of its own.
bool TokenValido(const std::string& t) {
    if (t.empty() || t.size() > kTamanoMaximoToken)
        return false;
    // Bytes from 0x80 up fail whether char is signed or not: as negative numbers they miss the
    // lower bound, as positive ones the upper.
    return std::all_of(t.begin(), t.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The standard error codes are short snake_case words; anything else is not repeated anywhere.
std::string CodigoErrorLimpio(const std::string& codigo) {
    if (codigo.empty() || codigo.size() > 64)
        return {};
    for (unsigned char c : codigo)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.')
            return {};
    return codigo;
}

// "invalid_grant" -> "Invalid Grant": the wording the callers recognise in an error text.
std::string NombreErrorProveedor(const std::string& codigo) {
    std::string r;
    bool inicio = true;
    for (char c : codigo) {
        if (c == '_') {
            r += ' ';
            inicio = true;
        } else {
            r += inicio ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            inicio = false;
        }
    }
    return r;
}

// Returns the 32 raw bytes of the digest, not hexadecimal text: the S256 challenge is the
// base64url form of the raw digest.
std::string Sha256(const std::string& texto) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(texto.data(), texto.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw EVrnError("No se pudo calcular el reto de la autorización.");
    return std::string(reinterpret_cast<const char*>(md), len);
}

// An answer that was not JSON, a missing member and a member of another type all give an empty
// text, so the callers have one case to handle.
std::string MiembroCadena(const nlohmann::json& j, const char* nombre) {
    if (!j.is_object())
        return {};
    const auto it = j.find(nombre);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void AbreConNavegadorDelSistema(const std::string& url) {
    TvrnProgramaExterno programa;
    programa.Programa = kNavegador;
    programa.Argumentos = {url};
    programa.Entrada = TvrnFlujoProceso::Nulo();
    programa.Salida = TvrnFlujoProceso::Nulo();
    programa.Error = TvrnFlujoProceso::Nulo();
    LanzaProceso(programa).Suelta();
}

} // namespace

// Outcome of one token request. Ok starts false, so an early return counts as a failure;
// ErrorProveedor holds the provider's cleaned error code and Texto the wording for the caller. The
// destructor wipes the tokens, so a caller must copy what it keeps.
struct TvrnOAuth2Client::TResultadoToken {
    bool Ok = false;
    std::string AccessToken;
    std::string RefreshToken;
    std::string ErrorProveedor;
    std::string Texto;
    ~TResultadoToken() {
        BorraSecreto(AccessToken);
        BorraSecreto(RefreshToken);
    }
};

TvrnOAuth2Client::TvrnOAuth2Client() = default;

TvrnOAuth2Client::~TvrnOAuth2Client() {
    // Comes first: it joins the listener's thread, whose handlers read and write the fields wiped
    // below.
    CierraListener();
    BorraSecreto(FClientSecret);
    BorraSecreto(FAccessToken);
    BorraSecreto(FRefreshToken);
    BorraSecreto(FCodeVerifier);
}

bool TvrnOAuth2Client::AuthorizationCodeCargado() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FAuthorizationCodeCargado;
}

// Reads the file on first use and keeps the result. When the load throws, FAjustes stays empty and
// the next call tries again.
const TvrnAjustesOAuth2& TvrnOAuth2Client::Ajustes() {
    if (!FAjustes)
        FAjustes = AjustesOAuth2();
    return *FAjustes;
}

std::string TvrnOAuth2Client::StateURL() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FStateURL;
}

std::string TvrnOAuth2Client::ErrorProveedor() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FErrorProveedor;
}

bool TvrnOAuth2Client::OcurrioError() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FParametrosError.OcurrioError();
}

std::string TvrnOAuth2Client::MensajeError() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FParametrosError.MensajeError();
}

std::string TvrnOAuth2Client::ExcepcionError() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FParametrosError.TextoExcepcion();
}

std::int32_t TvrnOAuth2Client::CodigoError() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FParametrosError.CodigoError();
}

// True through both phases: AtiendeNavegador swaps one flag for the other under a single lock, so
// no reader sees a gap between them.
bool TvrnOAuth2Client::EjecutandoProcesoAutorizacion() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FEjecutandoPeticionAuth || FEjecutandoPeticionToken;
}

void TvrnOAuth2Client::Reset() {
    std::lock_guard<std::mutex> lock(FMutex);
    FEjecutandoPeticionAuth = false;
    FEjecutandoPeticionToken = false;
    FAuthorizationCodeCargado = false;
    FParametrosError.Clear();
    FErrorProveedor.clear();
    // An exchange still under way noted the old number; finding another one when it ends, it drops
    // its result. The tokens already held are not touched here.
    ++FGeneracion;
}

// With FMutex held.
void TvrnOAuth2Client::PonError(const std::string& ATipo, const std::string& ATexto) {
    FParametrosError.SetOcurrioError(true);
    // Only the time-out has its own message; the other types share the access-denied one, and the
    // detail goes into the exception text.
    FParametrosError.SetMensajeError(ATipo == kTimeoutAutorizacionOAuth2 ? kTextoTimeoutAutorizacionOAuth2
                                                                         : kTextoAccesoDenegadoOAuth2);
    FParametrosError.SetTextoExcepcion(ATexto);
}

// A file set on this client wins over the one in the settings. With none set this call loads the
// settings, and so can throw.
std::string TvrnOAuth2Client::ArchivoCAEnUso() {
    return FArchivoCAAdicional.empty() ? Ajustes().ArchivoCA : FArchivoCAAdicional;
}

std::string TvrnOAuth2Client::URLRefrescarToken(const std::string&) {
    // The fields go in the body: the URL carries nothing but the endpoint.
    return FTokenURL + "?";
}

std::string TvrnOAuth2Client::URLToken(const std::string&) { return FTokenURL; }

// Needs FStateURL, and so must run after IniciaListener has fixed the port. An empty scope list or
// an empty challenge leaves its parameter out altogether.
std::string TvrnOAuth2Client::URLAutorizacion() {
    std::string scopes;
    for (std::size_t i = 0; i < FScopesList.size(); ++i) {
        if (i > 0)
            scopes += FScopesDelimiter;
        scopes += FScopesList[i];
    }
    std::string estado;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        estado = FStateURL;
    }
    const std::string s = FScopesList.empty() ? std::string() : "&scope=" + Trim(scopes);
    const std::string pkce =
        FCodeChallenge.empty() ? std::string() : "&code_challenge=" + FCodeChallenge + "&code_challenge_method=S256";
    // For "G" the request asks for offline access and renewed consent, since
    // ObtenerTokensConCodigo refuses an answer without a refresh token.
    const std::string a = FProveedorOAuth == "G" ? "&access_type=offline&prompt=consent" : "";
    return FAuthURL + "?" + "client_id=" + FClientID + "&redirect_uri=" + FRedirectURL + "&state=" + estado + s + pkce +
           "&response_type=code" + a;
}

// Sends one POST to a token endpoint and sorts the answer into three cases: status 200 without an
// exception text, where the tokens are still checked; a transport failure, whose text is passed
// on; and any other status, where only the provider's cleaned error code is used. It touches no
// flow state, so the callers run it without FMutex.
TvrnOAuth2Client::TResultadoToken TvrnOAuth2Client::PideTokens(const std::string& AUrl, const std::string& ACuerpo,
                                                               const std::string& AArchivoCA, bool AConAccept,
                                                               bool AConRefresh) {
    TResultadoToken r;
    // The body carries the secret and the grant: never over plain text.
    if (!EsHttps(AUrl)) {
        r.Texto = kTextoTokenSinHttps;
        return r;
    }
    TvrnHttpsClient http;
    http.SetConnectionParams(AUrl);
    http.SetContentType(kTipoFormulario);
    if (AConAccept)
        http.AddResquestHeaderParam("accept", "application/json");
    http.SetTimeout(FTimeoutPeticion);
    // A token answer is small: an endpoint that stalls or dribbles is not waited for.
    http.SetTimeoutTotal(FTimeoutPeticion);
    http.SetArchivoCAAdicional(AArchivoCA);
    http.SetTamanoMaximoRespuesta(kTamanoMaximoRespuesta);

    std::string respuesta;
    bool fueTimeOut = false;
    std::string textoExcepcion;
    const int status = http.Post(ACuerpo, respuesta, fueTimeOut, textoExcepcion);
    // With exceptions turned off, a text that is not JSON gives a discarded value, which
    // MiembroCadena treats as having no members.
    nlohmann::json json = nlohmann::json::parse(respuesta, nullptr, false);
    BorraSecreto(respuesta);

    if (status == 200 && textoExcepcion.empty()) {
        r.AccessToken = MiembroCadena(json, "access_token");
        r.RefreshToken = MiembroCadena(json, "refresh_token");
        // The refresh token is judged only when the caller needs one; a plain refresh may be
        // answered without it.
        const bool refreshValido = !AConRefresh || TokenValido(r.RefreshToken);
        r.Ok = TokenValido(r.AccessToken) && refreshValido;
        if (!r.Ok)
            r.Texto = kTextoRespuestaInvalida;
    } else if (!textoExcepcion.empty()) {
        r.Texto = textoExcepcion;
    } else {
        r.ErrorProveedor = CodigoErrorLimpio(MiembroCadena(json, "error"));
        if (!r.ErrorProveedor.empty())
            r.Texto = NombreErrorProveedor(r.ErrorProveedor);
    }
    // The parsed copy holds the tokens too.
    if (json.is_object())
        for (auto& miembro : json.items())
            if (miembro.value().is_string())
                BorraSecreto(miembro.value().get_ref<std::string&>());
    return r;
}

// Runs on the caller's thread and returns once the request is over; the outcome is left in the
// fields that AuthorizationCodeCargado, OcurrioError and the other getters read.
void TvrnOAuth2Client::RefrescarAutorizacion() {
    Reset();
    // A settings file that is not trusted is refused loudly, here as everywhere.
    const std::string archivoCA = ArchivoCAEnUso();
    std::uint64_t generacion;
    {
        // The flag is raised only after the CA path is known: an exception from the settings
        // leaves the client idle, not marked as busy.
        std::lock_guard<std::mutex> lock(FMutex);
        FEjecutandoPeticionToken = true;
        generacion = FGeneracion;
    }
    // The values are percent-encoded so that a "&" or "=" inside a secret cannot split the form.
    // The text holds the secret and the refresh token, hence the wipe further down.
    std::string cuerpo = "&client_id=" + CodificaParaUrl(FClientID) +
                         "&refresh_token=" + CodificaParaUrl(FRefreshToken) + "&grant_type=refresh_token" +
                         "&client_secret=" + CodificaParaUrl(FClientSecret);
    try {
        // A new refresh token is neither demanded nor stored: FRefreshToken stays the one to use
        // next time.
        TResultadoToken r = PideTokens(URLRefrescarToken(FRefreshToken), cuerpo, archivoCA, false, false);
        std::lock_guard<std::mutex> lock(FMutex);
        // Equal numbers mean that no Reset and no stop came during the request, which ran without
        // the lock.
        if (generacion == FGeneracion) {
            if (r.Ok) {
                FAccessToken = r.AccessToken;
                FAuthorizationCodeCargado = true;
            } else {
                FErrorProveedor = r.ErrorProveedor;
                PonError(kErrorRefreshTokenOAuth2, r.Texto);
            }
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(FMutex);
        PonError(kErrorRefreshTokenOAuth2, e.what());
    }
    BorraSecreto(cuerpo);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FEjecutandoPeticionAuth = false;
        FEjecutandoPeticionToken = false;
    }
    // Sent after the flags are down, so a waiter that wakes finds the flow finished.
    FCambio.notify_all();
}

// Ends the flow with an error and gives the browser the refusal page. It expects AtiendeNavegador
// to have raised the token flag; finding it down means that the flow was ended by someone else,
// and then only the page is set.
void TvrnOAuth2Client::Niega(const std::string& ATipo, const std::string& ATexto, TvrnRespuestaNavegador& ARespuesta) {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // A stop that came meanwhile has cleared the flow, and its error with it.
        if (FEjecutandoPeticionToken) {
            PonError(ATipo, ATexto);
            FEjecutandoPeticionAuth = false;
            FEjecutandoPeticionToken = false;
        }
    }
    ARespuesta.Html = kPaginaAccesoDenegadoOAuth2;
    FCambio.notify_all();
}

// Runs on a listener thread while PedirAutorizacion waits. It copies the generation and state
// under the lock, makes the request without it, and takes it again to store the outcome, so a stop
// is not held up by the network for the lock.
void TvrnOAuth2Client::ObtenerTokensConCodigo(const std::string& ACodigo, TvrnRespuestaNavegador& ARespuesta) {
    std::uint64_t generacion;
    std::string estado;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        generacion = FGeneracion;
        estado = FStateURL;
    }
    std::string cuerpo = "client_id=" + CodificaParaUrl(FClientID) + "&" + "grant_type=authorization_code&" +
                         "client_secret=" + CodificaParaUrl(FClientSecret) + "&" + "code=" + CodificaParaUrl(ACodigo) +
                         "&" + "redirect_uri=" + CodificaParaUrl(FRedirectURL) + "&state=" + CodificaParaUrl(estado);
    // Added without encoding because the base64url alphabet has no character that a form would
    // need escaped. The provider hashes it and compares it with the challenge sent in the
    // authorisation URL.
    if (!FCodeVerifier.empty())
        cuerpo += "&code_verifier=" + FCodeVerifier;
    // Declared outside the try because the page chosen at the end depends on it; an exception
    // becomes an ordinary failed result, so the flags below still come down.
    TResultadoToken r;
    try {
        // Unlike a refresh, this asks for JSON explicitly and demands a refresh token: without one
        // the answer counts as invalid.
        r = PideTokens(URLToken(ACodigo), cuerpo, ArchivoCAEnUso(), true, true);
    } catch (const std::exception& e) {
        r.Ok = false;
        r.Texto = e.what();
    }
    BorraSecreto(cuerpo);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // A stop or a new start meanwhile makes this answer stale: it changes nothing.
        if (generacion == FGeneracion) {
            if (r.Ok) {
                FAccessToken = r.AccessToken;
                FRefreshToken = r.RefreshToken;
                FAuthorizationCodeCargado = true;
            } else {
                FErrorProveedor = r.ErrorProveedor;
                PonError(kErrorCodigoAutorizacionOAuth2, r.Texto);
            }
            FEjecutandoPeticionAuth = false;
            FEjecutandoPeticionToken = false;
        }
    }
    ARespuesta.Html = r.Ok ? kPaginaConcedido : kPaginaAccesoDenegadoOAuth2;
    FCambio.notify_all();
}

// Sets the public redirect page from the settings and a provisional state URL on the configured
// port, or on kPuertoRedireccion when none is set. IniciaListener later replaces the state URL
// with the real port and path.
void TvrnOAuth2Client::ConfiguraRedirectURI() {
    FRedirectURL = Ajustes().RedirectURL;
    std::lock_guard<std::mutex> lock(FMutex);
    FStateURL =
        "http://localhost:" + std::to_string(FRedirectURLPort > 0 ? FRedirectURLPort : kPuertoRedireccion) + "/";
}

std::string TvrnOAuth2Client::ObtenerIPPublica() {
    FObtuvoIPPublica = true;
    const std::string url = Ajustes().IpPublicaURL;
    if (!url.empty() && EsHttps(url)) {
        TvrnHttpsClient http;
        http.SetConnectionParams(url);
        http.SetTimeout(FTimeoutPeticion);
        http.SetTimeoutTotal(FTimeoutPeticion);
        http.SetArchivoCAAdicional(ArchivoCAEnUso());
        http.SetTamanoMaximoRespuesta(1024);
        std::string respuesta, texto;
        bool fueTimeOut = false;
        if (http.Get(respuesta, fueTimeOut, texto) == 200 && texto.empty())
            return Trim(respuesta);
    }
    FObtuvoIPPublica = false;
    return "0.0.0.0";
}

// Binds on the calling thread, so a port in use is reported here as an exception and the port
// number is known before the URL is built; only the accept loop runs on FHiloServidor.
void TvrnOAuth2Client::IniciaListener() {
    auto servidor = std::make_unique<httplib::Server>();
    servidor->new_task_queue = [] { return new httplib::ThreadPool(2); };
    // The library's default adds SO_REUSEPORT, which would let another program of this user bind
    // the same port and take the browser's code.
    servidor->set_socket_options([](int sock) {
        int si = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    });
    // One request per connection: a browser that keeps its connection open does not hold a worker,
    // which would delay the join in CierraListener.
    servidor->set_keep_alive_max_count(1);
    servidor->set_read_timeout(5, 0);
    servidor->set_write_timeout(5, 0);
    servidor->set_payload_max_length(4096);
    // Answers each request before routing, so no routes are registered, and the decision is left
    // to AtiendeNavegador.
    servidor->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A missing state and an empty one are different cases: the first is passed as a null
        // pointer and tolerated, the second is compared with FStateURL and refused.
        const bool conEstado = req.has_param("state");
        const std::string estado = conEstado ? req.get_param_value("state") : std::string();
        int status = 404;
        std::string html;
        std::string codigo = req.get_param_value("code");
        AtiendeNavegador(req.method, req.path, !req.params.empty(), conEstado ? &estado : nullptr, codigo,
                         req.get_param_value("error"), status, html);
        BorraSecreto(codigo);
        res.status = status;
        if (!html.empty())
            res.set_content(html, "text/html; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });

    int puerto = FRedirectURLPort;
    // Port 0 lets the system choose a free one, and puerto then takes the chosen number; a result
    // of 0 or less means failure. A fixed port leaves puerto as it was.
    const bool enlazado = puerto == 0 ? (puerto = servidor->bind_to_any_port("127.0.0.1")) > 0
                                      : servidor->bind_to_port("127.0.0.1", puerto);
    if (!enlazado)
        throw EVrnError("No se pudo abrir el puerto " + std::to_string(FRedirectURLPort) +
                        " de este equipo para recibir la autorización.");
    std::lock_guard<std::mutex> lock(FMutexServidor);
    FListenerTermino = false;
    // The thread uses the raw pointer because ownership moves to FServidorWebLocal below; the
    // server object itself stays at the same address until CierraListener has joined the thread.
    FHiloServidor = std::thread([this, s = servidor.get()] {
        s->listen_after_bind();
        FListenerTermino = true;
    });
    // The library's stop does nothing until the loop runs, and the loop would then run on for
    // good: the listener counts as started only once it runs (or has already ended).
    while (!servidor->is_running() && !FListenerTermino)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FServidorWebLocal = std::move(servidor);
    // Lock order: FMutexServidor first, then FMutex. Taking them the other way round elsewhere
    // could deadlock.
    std::lock_guard<std::mutex> lockEstado(FMutex);
    FStateURL = "http://localhost:" + std::to_string(puerto) + FRutaEstado;
}

// Stops the loop, joins the thread and only then frees the server that the thread uses; with
// nothing running it does nothing, so repeated calls are fine. Never call it with FMutex held,
// since a handler may need that mutex to finish, nor from the listener's own threads, which it
// waits for.
void TvrnOAuth2Client::CierraListener() {
    std::lock_guard<std::mutex> lock(FMutexServidor);
    if (FServidorWebLocal)
        FServidorWebLocal->stop();
    if (FHiloServidor.joinable())
        FHiloServidor.join();
    FServidorWebLocal.reset();
}

// Decides whether a request is the answer that the flow waits for, and turns it into a status and
// a page. A request without a query, or without a code, is refused through Niega; a code goes on
// to the exchange, and the browser gets its page only when that is over.
void TvrnOAuth2Client::AtiendeNavegador(const std::string& AMetodo, const std::string& ARuta, bool AConConsulta,
                                        const std::string* AEstado, const std::string& ACodigo,
                                        const std::string& AError, int& AStatus, std::string& AHtml) {
    AStatus = 404;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Only the flow's own path, with its own state when the query names one, while the flow
        // waits for the browser: anything else is not this flow's answer and changes nothing.
        if (AMetodo != "GET" || ARuta != FRutaEstado || (AEstado && *AEstado != FStateURL) || !FEjecutandoPeticionAuth)
            return;
        // Swapping the flags under the same lock as the test lets only one request claim the flow:
        // a second one, such as a page reload, finds the first flag down and gets the 404.
        FEjecutandoPeticionToken = true;
        FEjecutandoPeticionAuth = false;
    }
    // Wakes PedirAutorizacion early, so that it leaves the wait with a deadline for the one
    // without before the exchange starts.
    FCambio.notify_all();
    AStatus = 200;
    TvrnRespuestaNavegador respuesta;
    if (!AConConsulta)
        Niega(kErrorParamsUrlAutorizacionOAuth2, "", respuesta);
    else if (ACodigo.empty())
        Niega(kErrorCodigoAutorizacionOAuth2, NombreErrorProveedor(CodigoErrorLimpio(AError)), respuesta);
    else
        ObtenerTokensConCodigo(ACodigo, respuesta);
    AHtml = respuesta.Html;
}

// Runs the whole browser flow and blocks until it succeeds, fails, times out or is stopped; the
// outcome is read through the getters. The order of the steps matters: path, listener, URL, flag,
// browser, wait.
void TvrnOAuth2Client::PedirAutorizacion() {
    // Before the Reset, so that a handler left from an earlier flow has ended and cannot write
    // into the cleared state.
    CierraListener();
    Reset();
    // Puts the concrete reason in the message itself, where PonError would put the general
    // access-denied text.
    auto rechaza = [this](const char* texto) {
        std::lock_guard<std::mutex> lock(FMutex);
        FParametrosError.SetOcurrioError(true);
        FParametrosError.SetMensajeError(texto);
    };
    if (EsHostWeb) {
        rechaza(kTextoHostWeb);
        return;
    }
    if (FRedirectURL.empty()) {
        rechaza(kTextoSinRedireccion);
        return;
    }
    try {
        // The settings are read here, once, and not first on the listener's thread; a file that
        // is not trusted ends the flow before anything opens.
        ArchivoCAEnUso();
        std::string segmento, aleatorio;
        if (!RandomHex(16, segmento) || !RandomBytes(32, aleatorio))
            throw EVrnError("No se pudo generar el estado de la autorización.");
        BorraSecreto(FCodeVerifier);
        // 32 bytes are 256 bits, which at 6 bits a character take 43 base64url characters, the
        // least that PKCE accepts for a verifier.
        FCodeVerifier = EncodeBase64Url(aleatorio, false);
        BorraSecreto(aleatorio);
        // Only this digest travels through the browser. The verifier stays here until the
        // exchange, so a code caught on the way is of no use without it.
        FCodeChallenge = EncodeBase64Url(Sha256(FCodeVerifier), false);
        {
            std::lock_guard<std::mutex> lock(FMutex);
            // Set before IniciaListener, which joins it to the port to form FStateURL. The random
            // segment is also what AtiendeNavegador requires as the request's path.
            FRutaEstado = "/" + segmento + "/";
        }
        IniciaListener();
        const std::string url = URLAutorizacion();
        {
            std::lock_guard<std::mutex> lock(FMutex);
            // Raised before the browser opens: an answer that came while the flag was still down
            // would get a 404 and be lost.
            FEjecutandoPeticionAuth = true;
        }
        if (FAbreNavegador)
            FAbreNavegador(url);
        else
            AbreConNavegadorDelSistema(url);

        std::unique_lock<std::mutex> lock(FMutex);
        // The time counts from after the browser was launched, on a clock that changes of the
        // system time do not move. A negative FTimeout counts as 0 and expires at once unless the
        // answer is already in.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(FTimeout, 0));
        // The flags are tested before the first wait and after each wake-up, so an answer that
        // came before the lock was taken is not missed and a spurious wake-up does no harm.
        while (FEjecutandoPeticionAuth || FEjecutandoPeticionToken) {
            if (!FEjecutandoPeticionAuth) {
                // The browser has answered: the exchange is bounded by its own request time-out.
                FCambio.wait(lock);
            } else if (FCambio.wait_until(lock, limite) == std::cv_status::timeout && FEjecutandoPeticionAuth) {
                // Reached only when the deadline passed and the flag is still up once the lock is
                // held again; a browser answer that slipped in at the last moment wins, and the
                // loop then waits for its exchange.
                FEjecutandoPeticionAuth = false;
                FEjecutandoPeticionToken = false;
                ++FGeneracion;
                PonError(kTimeoutAutorizacionOAuth2, "");
            }
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(FMutex);
        FEjecutandoPeticionAuth = false;
        FEjecutandoPeticionToken = false;
        PonError(kErrorAutorizacionOAuth2, e.what());
    }
    // Outside the try, so that success, failure, time-out and stop all close the port. It also
    // comes before the verifier is wiped, because an exchange in a handler reads FCodeVerifier
    // without a lock.
    CierraListener();
    BorraSecreto(FCodeVerifier);
    FCodeVerifier.clear();
    FCodeChallenge.clear();
}

// May be called from another thread while PedirAutorizacion waits. Lowering the flags ends that
// wait, and the new generation voids an exchange under way; a stop leaves no error behind.
void TvrnOAuth2Client::DetenerProcesoAutorizacion() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FEjecutandoPeticionAuth = false;
        FEjecutandoPeticionToken = false;
        FParametrosError.Clear();
        ++FGeneracion;
    }
    FCambio.notify_all();
    // Called with FMutex released, since the handler it waits for may need it.
    CierraListener();
}

// Takes the first scope parameter out of a query text: "a=1&scope=mail&b=2" gives "a=1&b=2". The
// search runs on an upper-case copy, so any case matches; the copy has the same length, and its
// positions hold for the original.
std::string QuitarScope(const std::string& ATexto) {
    std::string mayusculas = ATexto;
    for (char& c : mayusculas)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t inicio = mayusculas.find("SCOPE=");
    if (inicio == std::string::npos)
        return ATexto;
    // The value ends at the first blank or "&" after the name, or at the end of the text.
    std::size_t fin = ATexto.find_first_of(" &", inicio);
    if (fin == std::string::npos)
        fin = ATexto.size();
    // The "&" before the parameter goes with it, so that no doubled "&&" is left; in the example
    // the piece runs from position 3, not 4, up to 14.
    const std::size_t desde = inicio > 0 && ATexto[inicio - 1] == '&' ? inicio - 1 : inicio;
    const std::string pieza = ATexto.substr(desde, fin - desde);
    std::string r = ATexto;
    r.erase(r.find(pieza), pieza.size());
    return r;
}

} // namespace vrn
