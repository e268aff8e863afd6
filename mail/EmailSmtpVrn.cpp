#include "EmailSmtpVrn.h"

#include "AlSalirVrn.h"
#include "AutorizadorOAuth2FactoryVrn.h"
#include "Base64Vrn.h"
#include "HttpsClientVrn.h"
#include "Utf8Funcs.h"
#include "VrnAutorizadorOAuth2.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace vrn {

namespace {

constexpr const char* kSinTls = "El servidor de correo no ofrece una conexión segura (TLS); no se envió el correo.";
constexpr const char* kServidorNoExiste = "El servidor no existe o no responde.";
constexpr const char* kConfiguracionIncorrecta =
    "La configuración para el envío de correos electrónicos está incorrecta.";
constexpr const char* kPuertoNoExiste = "El número de puerto no existe.";
constexpr const char* kNoEsServicioCorreo = "El servidor o el puerto no están dedicados al envío de correos.";
constexpr const char* kCredencialesIncorrectas = "La dirección de correo o la contraseña están incorrectos.";

// A host name goes into the server's URL: anything beyond a name or an address literal could
// change what the URL means (another user, path or port).
bool HostValido(const std::string& host) {
    if (host.empty())
        return false;
    for (unsigned char c : host)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '_'))
            return false;
    return true;
}

// An address goes into a MAIL or RCPT command between angle brackets: a bracket or a line break
// in it would let the text write further commands.
bool DireccionValida(const std::string& direccion) {
    if (direccion.empty())
        return false;
    for (unsigned char c : direccion)
        if (c < 0x21 || c == 0x7F || c == '<' || c == '>')
            return false;
    return true;
}

// A reply line of an SMTP server that refuses: a 4xx or 5xx code, then a blank, a hyphen or
// nothing.
bool EsRechazo(const std::string& linea) {
    const auto digito = [&](std::size_t i) { return linea[i] >= '0' && linea[i] <= '9'; };
    return linea.size() >= 3 && (linea[0] == '4' || linea[0] == '5') && digito(1) && digito(2) &&
           (linea.size() == 3 || linea[3] == ' ' || linea[3] == '-');
}

} // namespace

// One connection to the server and what the last transfer on it left behind.
struct TvrnEmailSmtp::TSesion {
    CURL* Curl = nullptr;
    char Error[CURL_ERROR_SIZE] = {};
    // The server's first refusal (a 4xx or 5xx reply) in the last transfer: its reason, which
    // reaches the user. A server that echoed what the login said would put the credentials in it:
    // each of Secretos (the password, the token and the forms the login sends them in) is masked.
    std::string Rechazo;
    std::vector<std::string> Secretos;
    const std::string* Datos = nullptr;
    size_t Leido = 0;

    ~TSesion() {
        if (Curl)
            curl_easy_cleanup(Curl); // says QUIT on a connection still open
    }

    static size_t AlResponder(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<TSesion*>(user);
        std::string linea(data, size * n);
        while (!linea.empty() && (linea.back() == '\r' || linea.back() == '\n'))
            linea.pop_back();
        if (s->Rechazo.empty() && EsRechazo(linea)) {
            for (const std::string& secreto : s->Secretos)
                if (!secreto.empty())
                    linea = ReplaceAll(linea, secreto, "***");
            s->Rechazo = linea;
        }
        return size * n;
    }
    static size_t AlRecibir(char*, size_t size, size_t n, void*) { return size * n; }
    static size_t AlLeer(char* buffer, size_t size, size_t n, void* user) {
        auto* s = static_cast<TSesion*>(user);
        const size_t resto = s->Datos->size() - s->Leido;
        const size_t cuanto = std::min(resto, size * n);
        s->Datos->copy(buffer, cuanto, s->Leido);
        s->Leido += cuanto;
        return cuanto;
    }

    long ErrnoSistema() const {
        long e = 0;
        curl_easy_getinfo(Curl, CURLINFO_OS_ERRNO, &e);
        return e;
    }

    std::string Texto(CURLcode rc) const {
        std::string t = curl_easy_strerror(rc);
        if (Error[0])
            t += std::string(": ") + Error;
        return t;
    }

    // The server's reason, when it gave one after the transfer began.
    std::string TextoConRespuesta(CURLcode rc) const {
        std::string t = Texto(rc);
        if (!Rechazo.empty())
            t += " (" + Rechazo + ")";
        return t;
    }
};

TvrnEmailSmtp::TvrnEmailSmtp() { IniciaCurl(); }

TvrnEmailSmtp::~TvrnEmailSmtp() { Desconectar(); }

std::string TvrnEmailSmtp::Url() const {
    const std::string host = FHost.find(':') != std::string::npos ? "[" + FHost + "]" : FHost;
    const char* esquema = FPort == kPuertoTlsImplicito ? "smtps://" : "smtp://";
    return esquema + host + ":" + std::to_string(FPort);
}

void TvrnEmailSmtp::PreparaSesion() {
    auto sesion = std::make_unique<TSesion>();
    sesion->Curl = curl_easy_init();
    if (!sesion->Curl)
        throw EVrnError("No fue posible iniciar el cliente de correo.");
    CURL* c = sesion->Curl;
    const std::string url = Url();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, sesion->Error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // On a port other than 465 the session must turn to TLS before the login: with no STARTTLS
    // on offer the transfer stops there, password and message unsent.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FArchivoCertificadoCA.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, FArchivoCertificadoCA.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, FUserName.c_str());
    if (FUsaOAuth2)
        sesion->Secretos = {FSASL.Token(), EncodeBase64(FSASL.StartAuthenticate())};
    else if (!FPassword.empty())
        sesion->Secretos = {FPassword, EncodeBase64(FPassword),
                            EncodeBase64(std::string(1, '\0') + FUserName + std::string(1, '\0') + FPassword)};
    if (FUsaOAuth2) {
        // libcurl writes the OAUTHBEARER response from user, host, port and token itself;
        // naming the mechanism keeps it from falling back to any other.
        curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, FSASL.Token().c_str());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=OAUTHBEARER");
    } else {
        curl_easy_setopt(c, CURLOPT_PASSWORD, FPassword.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeOut));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max(1, (FTimeOut + 999) / 1000)));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TSesion::AlResponder);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, sesion.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TSesion::AlRecibir);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &TSesion::AlLeer);
    curl_easy_setopt(c, CURLOPT_READDATA, sesion.get());
    FSMTP = sesion.release();
}

int TvrnEmailSmtp::Conectar(std::string& MsgError, bool aDesconectar) {
    // A new login every time: a connection that was open may have gone stale on the server's side.
    if (FSMTP)
        Desconectar();
    MsgError.clear();

    if (FUsaOAuth2)
        PreparaLoginOAuth2();

    int resultado = kCorreoConectado;
    if (!HostValido(FHost) || FPort <= 0 || FPort > 65535) {
        MsgError = kConfiguracionIncorrecta;
        resultado = kCorreoServidorOConfiguracion;
    } else {
        PreparaSesion();
        // Connecting, the switch to TLS and the login happen before the first command; NOOP is
        // the one command every server must accept and it changes nothing. The connection stays
        // open in the handle for the sends that follow.
        curl_easy_setopt(FSMTP->Curl, CURLOPT_CUSTOMREQUEST, "NOOP");
        const CURLcode rc = curl_easy_perform(FSMTP->Curl);
        curl_easy_setopt(FSMTP->Curl, CURLOPT_CUSTOMREQUEST, nullptr);
        const long errnoSistema = FSMTP->ErrnoSistema();
        // A server that says why it turns the session away (a greeting of 421 or 554, a 4xx to
        // the login, a refused command) is a mail server with a reason of its own; only a
        // refusal of the credentials themselves (5xx to AUTH) is the user's to mend.
        const std::string& respuesta = FSMTP->Rechazo;
        switch (rc) {
        case CURLE_OK:
            FConnected = true;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            resultado = kCorreoServidorOConfiguracion;
            MsgError = kServidorNoExiste;
            break;
        case CURLE_URL_MALFORMAT:
            resultado = kCorreoServidorOConfiguracion;
            MsgError = kConfiguracionIncorrecta;
            break;
        case CURLE_COULDNT_CONNECT:
            resultado = kCorreoPuertoInaccesible;
            MsgError = kPuertoNoExiste;
            break;
        case CURLE_LOGIN_DENIED:
            if (!respuesta.empty() && respuesta[0] == '4') {
                resultado = kCorreoOtroError;
                MsgError = respuesta;
            } else {
                resultado = kCorreoCredencialesRechazadas;
                MsgError = kCredencialesIncorrectas;
            }
            break;
        case CURLE_USE_SSL_FAILED:
            resultado = kCorreoOtroError;
            MsgError = kSinTls;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            if (!respuesta.empty()) {
                resultado = kCorreoOtroError;
                MsgError = respuesta;
            } else {
                // Something answered, but not as a mail server does.
                resultado = kCorreoNoEsServicioDeCorreo;
                MsgError = kNoEsServicioCorreo;
            }
            break;
        case CURLE_OPERATION_TIMEDOUT:
            // No answer to the connection attempt is a port nobody serves; silence after it is
            // a service that is not mail.
            if (errnoSistema == ETIMEDOUT || errnoSistema == EHOSTUNREACH) {
                resultado = kCorreoPuertoInaccesible;
                MsgError = kPuertoNoExiste;
            } else {
                resultado = kCorreoNoEsServicioDeCorreo;
                MsgError = kNoEsServicioCorreo;
            }
            break;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            // A reset connection is a service that will not talk SMTP; one closed in order, with
            // nothing said, is a server that turned this client away (wrong port or settings).
            if (errnoSistema == ECONNRESET) {
                resultado = kCorreoNoEsServicioDeCorreo;
                MsgError = kNoEsServicioCorreo;
            } else {
                resultado = kCorreoServidorOConfiguracion;
                MsgError = kConfiguracionIncorrecta;
            }
            break;
        default:
            if (errnoSistema == ECONNRESET) {
                resultado = kCorreoNoEsServicioDeCorreo;
                MsgError = kNoEsServicioCorreo;
            } else {
                resultado = kCorreoOtroError;
                MsgError = respuesta.empty() ? FSMTP->Texto(rc) : respuesta;
            }
            break;
        }
        if (!FConnected)
            Desconectar();
    }
    if (aDesconectar && FSMTP)
        Desconectar();
    return resultado;
}

void TvrnEmailSmtp::ConfigFromInterface(const IVrnConfigServidorCorreo& ConfigServidorCorreo) {
    Desconectar();
    FUsaOAuth2 = false;
    FHost = ConfigServidorCorreo.GetHost();
    FPort = ConfigServidorCorreo.GetPort();
    FUserName = ConfigServidorCorreo.GetUserName();
    FPassword = ConfigServidorCorreo.GetPassWord();
    FMailMessage.SetFromName(ConfigServidorCorreo.GetSenderName());
    FMailMessage.SetFromAddress(ConfigServidorCorreo.GetUserName());
    FRefreshToken = ConfigServidorCorreo.GetRefreshToken();
    SetClaveProveedor(ConfigServidorCorreo.GetClaveProveedor());
}

void TvrnEmailSmtp::SetClaveProveedor(const std::string& Value) {
    if (FUsaOAuth2 && FRefreshToken.empty())
        throw EVrnError(
            "Error en TvrnEmailSmtp: Se debe asignar el RefreshToken antesde asignar la clave del proveedor");
    FClaveProveedor = Value;
    SetAutorizadorOAuth2(TvrnAutorizadorOAuth2Factory::CreateAutorizadorOAuth2(Value, FRefreshToken));
}

void TvrnEmailSmtp::SetAutorizadorOAuth2(std::unique_ptr<TvrnAutorizadorOAuth2> AAutorizador) {
    FAutorizadorOAuth2 = std::move(AAutorizador);
    FUsaOAuth2 = FAutorizadorOAuth2 != nullptr;
    FSASL = TvrnSASLOAuth2();
}

void TvrnEmailSmtp::PreparaLoginOAuth2() {
    if (FRefreshToken.empty())
        throw EVrnError("Error en TvrnEmailStmp: Se configuró la autenticación OAut2h y \r\nno se ha indicado un "
                        "Refresh Token.");
    std::string acceso, refresco, descError, textoExcepcion;
    FAutorizadorOAuth2->GetTokens(acceso, refresco, descError, textoExcepcion);
    if (acceso.empty())
        throw EVrnError(descError.empty() ? "Es necesario obtener el código de Autorización" : descError);
    FSASL.SetToken(acceso);
    FSASL.SetHost(FHost);
    FSASL.SetPort(FPort);
    FSASL.SetUser(FUserName);
}

void TvrnEmailSmtp::Desconectar() {
    delete FSMTP;
    FSMTP = nullptr;
    FConnected = false;
}

void TvrnEmailSmtp::EnviarEmail(TvrnMensajeCorreo& AMensajeCorreo) {
    AMensajeCorreo.SetFromAddress(FMailMessage.FromAddress());
    AMensajeCorreo.SetFromName(FMailMessage.FromName());
    Send(&AMensajeCorreo);
}

void TvrnEmailSmtp::Send(TvrnMensajeCorreo* AMensajeCorreo) {
    const TvrnMensajeCorreo& mensaje = AMensajeCorreo ? *AMensajeCorreo : FMailMessage;

    // The envelope is checked before any connection: a bad address is the caller's, not the
    // server's, to explain.
    if (!DireccionValida(mensaje.FromAddress()))
        throw EVrnCorreoDireccionRechazada("La dirección del remitente no es válida: \"" + mensaje.FromAddress() +
                                           "\".");
    curl_slist* destinatarios = nullptr;
    const TvrnAlSalir liberaDestinatarios([&destinatarios] { curl_slist_free_all(destinatarios); });
    for (const auto* grupo : {&mensaje.Destinatarios(), &mensaje.CC(), &mensaje.BCC()})
        for (const TvrnDireccionCorreo& d : *grupo) {
            if (!DireccionValida(d.Direccion))
                throw EVrnCorreoDireccionRechazada("La dirección del destinatario no es válida: \"" + d.Direccion +
                                                   "\".");
            destinatarios = curl_slist_append(destinatarios, ("<" + d.Direccion + ">").c_str());
        }
    if (!destinatarios)
        throw EVrnCorreoDireccionRechazada("El correo no tiene destinatarios.");
    // Read before connecting: an attachment that cannot be read stops the send with nothing said.
    const std::string datos = mensaje.TextoMIME();

    bool conectadoAqui = false;
    if (!FConnected) {
        std::string msgError;
        if (Conectar(msgError, false) != kCorreoConectado)
            throw EVrnError(msgError);
        conectadoAqui = true;
    }
    const TvrnAlSalir cierra([this, &conectadoAqui] {
        if (conectadoAqui)
            Desconectar();
    });

    TSesion& s = *FSMTP;
    CURL* c = s.Curl;
    const std::string remitente = "<" + mensaje.FromAddress() + ">";
    s.Datos = &datos;
    s.Leido = 0;
    s.Error[0] = '\0';
    s.Rechazo.clear();
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, remitente.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, destinatarios);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(datos.size()));
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, nullptr);
    s.Datos = nullptr;
    if (rc == CURLE_OK)
        return;

    const std::string texto = s.TextoConRespuesta(rc);
    const long errnoSistema = s.ErrnoSistema();
    const std::string detalle = s.Error;
    const std::string respuesta = s.Rechazo;
    // What went wrong may have left the connection in any state: the next send starts anew.
    Desconectar();
    conectadoAqui = false;
    if (rc == CURLE_LOGIN_DENIED && (respuesta.empty() || respuesta[0] != '4'))
        throw EVrnCorreoAutenticacionRechazada(kCredencialesIncorrectas);
    // Only a permanent refusal (5xx) of MAIL or RCPT is about the address; a 4xx (try later,
    // mailbox full) says nothing against it.
    const bool direccion =
        detalle.find("MAIL failed") != std::string::npos || detalle.find("RCPT failed") != std::string::npos;
    const char clase = !respuesta.empty() ? respuesta[0] : detalle.find("failed: 5") != std::string::npos ? '5' : '4';
    if (direccion && clase == '5')
        throw EVrnCorreoDireccionRechazada("El servidor de correo rechazó una dirección: " +
                                           (respuesta.empty() ? texto : respuesta));
    // A server that gave its reason (a 554 to DATA, say) did not lose the connection.
    if ((rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING) && errnoSistema != ECONNRESET &&
        respuesta.empty() && !direccion)
        throw EVrnCorreoConexionCerrada("El servidor de correo cerró la conexión: " + texto);
    throw EVrnError("No se envió el correo: " + texto);
}

} // namespace vrn
