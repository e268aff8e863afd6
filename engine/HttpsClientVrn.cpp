#include "HttpsClientVrn.h"

#include "InterrupcionVrn.h"
#include "OAuth2ClientVrn.h"
#include "Strings.h"
#include "VrnError.h"
#include "VrnOAuth2.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace vrn {

namespace {

constexpr const char* kUserAgent = "Varenta-HttpsClient/1.0";

std::string Minusculas(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A header name or value must stay on its line: a line break in it would let a caller's data
// forge further headers.
std::string SinSaltos(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n')
            r += c;
    return r;
}

std::string Recorta(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string NombreX509(X509_NAME* name) {
    if (!name)
        return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string r(data ? data : "", len > 0 ? static_cast<size_t>(len) : 0);
    BIO_free(bio);
    return r;
}

// The scheme the URL names, in lower case; empty when it names none.
std::string Esquema(const std::string& url) {
    const auto fin = url.find("://");
    return fin == std::string::npos ? std::string() : Minusculas(url.substr(0, fin));
}

int IndiceCliente() {
    static const int indice = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return indice;
}

} // namespace

// Everything one request needs while curl runs its callbacks.
struct TvrnHttpsClient::TPeticion {
    TvrnHttpsClient* Cliente = nullptr;
    std::string* Cuerpo = nullptr;
    std::vector<std::pair<std::string, std::string>>* Encabezados = nullptr;
    std::size_t Maximo = 0;
    bool Excedido = false;

    static size_t AlEscribir(char* data, size_t size, size_t n, void* user) {
        auto* p = static_cast<TPeticion*>(user);
        if (p->Maximo > 0 && p->Cuerpo->size() + size * n > p->Maximo) {
            // Returning short makes curl abandon the transfer.
            p->Excedido = true;
            return 0;
        }
        p->Cuerpo->append(data, size * n);
        return size * n;
    }

    // A run asked to stop does not sit out a request that may wait for half a minute.
    static int AlAvanzar(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return Interrumpido() ? 1 : 0; }

    static size_t AlEncabezado(char* data, size_t size, size_t n, void* user) {
        auto* p = static_cast<TPeticion*>(user);
        const std::string linea(data, size * n);
        // A new status line starts the headers of a new response (after an interim answer): only
        // the final response's headers are kept.
        if (linea.rfind("HTTP/", 0) == 0) {
            p->Encabezados->clear();
            p->Cuerpo->clear();
        } else {
            const auto dp = linea.find(':');
            if (dp != std::string::npos)
                p->Encabezados->emplace_back(Recorta(linea.substr(0, dp)), Recorta(linea.substr(dp + 1)));
        }
        return size * n;
    }

    static int AlVerificar(int preverify, X509_STORE_CTX* ctx) {
        if (!preverify || X509_STORE_CTX_get_error_depth(ctx) != 0)
            return preverify;
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* cliente =
            ssl ? static_cast<TvrnHttpsClient*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), IndiceCliente())) : nullptr;
        if (!cliente || !cliente->FOnValidateCertificate)
            return preverify;
        X509* cert = X509_STORE_CTX_get_current_cert(ctx);
        TvrnCertificadoServidor datos;
        datos.Subject = NombreX509(cert ? X509_get_subject_name(cert) : nullptr);
        datos.Issuer = NombreX509(cert ? X509_get_issuer_name(cert) : nullptr);
        bool aceptado = true;
        try {
            cliente->FOnValidateCertificate(*cliente, datos, aceptado);
        } catch (...) {
            aceptado = false;
        }
        if (!aceptado) {
            X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
            return 0;
        }
        return 1;
    }

    static CURLcode AlContextoSsl(CURL*, void* sslctx, void* user) {
        auto* ctx = static_cast<SSL_CTX*>(sslctx);
        TvrnHttpsClient* cliente = static_cast<TPeticion*>(user)->Cliente;
        // Added to the authorities curl has already loaded, not in their place.
        if (!cliente->FArchivoCAAdicional.empty() &&
            X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), cliente->FArchivoCAAdicional.c_str()) != 1)
            return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set_ex_data(ctx, IndiceCliente(), cliente);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &TPeticion::AlVerificar);
        return CURLE_OK;
    }
};

void IniciaCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TvrnHttpsClient::TvrnHttpsClient() {
    IniciaCurl();
    FHeaderParams.SetCaseSensitive(false);
}

TvrnHttpsClient::~TvrnHttpsClient() = default;

void TvrnHttpsClient::SetOAuth2(TvrnOAuth2* Value) {
    ClearOAuth2();
    FOAuth2Client.reset();
    if (Value == nullptr)
        return;
    auto cliente = std::make_unique<TvrnOAuth2Client>();
    cliente->SetTimeout(90000);
    cliente->SetAuthURL(Value->AuthURL());
    cliente->SetTokenURL(Value->TokenURL());
    cliente->SetClientSecret(Value->ClientSecret());
    cliente->SetClientID(Value->ClientID());
    cliente->SetRefreshToken(Value->RefreshToken());
    if (Value->ClaveProveedor() == "M")
        cliente->SetEnviarInfoRefreshTokenPorBody(true);
    cliente->SetArchivoCAAdicional(FArchivoCAAdicional);
    cliente->SetTimeoutPeticion(FTimeOut > 0 ? FTimeOut : kTimeoutDefault);
    cliente->RefrescarAutorizacion();
    FOAuth2Client = std::move(cliente);
    if (FOAuth2Client->OcurrioError()) {
        // Only the provider's standard error code is repeated: it tells an expired grant apart,
        // and it cannot carry a token.
        const std::string codigo = FOAuth2Client->ErrorProveedor();
        throw EVrnError(std::string(kTextoErrorCodigoAutorizacion) +
                        (codigo.empty() ? std::string() : ": " + FOAuth2Client->ExcepcionError()));
    }
    FVrnOAuth2 = Value;
    if (FInsertaTokenEnOAuth2)
        Value->SetAccessToken(FOAuth2Client->AccessToken());
    FUsarOAuth2 = true;
}

void TvrnHttpsClient::ClearOAuth2() {
    FVrnOAuth2 = nullptr;
    FUsarOAuth2 = false;
}

void TvrnHttpsClient::AddResquestHeaderParam(const std::string& name, const std::string& value) {
    FHeaderParams.SetParamValue(SinSaltos(name), SinSaltos(value));
}

void TvrnHttpsClient::ClearHeaderParams() { FHeaderParams.Clear(true); }

void TvrnHttpsClient::AddUrlParam(const std::string& name, const std::string& value) {
    const std::string prefijo = name + "=";
    for (auto& linea : FUrlParams)
        if (linea.compare(0, prefijo.size(), prefijo) == 0) {
            linea = prefijo + value;
            return;
        }
    FUrlParams.push_back(prefijo + value);
}

std::string TvrnHttpsClient::GetUrlWithParams() const {
    std::string url = FUrl;
    std::string query;
    for (const auto& linea : FUrlParams) {
        const auto eq = linea.find('=');
        const std::string nombre = linea.substr(0, eq);
        const std::string valor = eq == std::string::npos ? std::string() : linea.substr(eq + 1);
        const std::string marca = "{" + nombre + "}";
        const auto pos = url.find(marca);
        if (pos != std::string::npos)
            url.replace(pos, marca.size(), valor);
        else
            query += (query.empty() ? "?" : "&") + linea;
    }
    return url + query;
}

const std::vector<std::string>& TvrnHttpsClient::GetRequestHeaders() {
    FHeaderParamsStrLst.clear();
    for (int i = 0; i < FHeaderParams.Count(); ++i) {
        const std::string nombre = FHeaderParams.GetParamName(i);
        if (nombre.rfind(TvrnParametrosCaptura::kPrefijoPrecedencia, 0) == 0)
            continue;
        FHeaderParamsStrLst.push_back(nombre + ":" + FHeaderParams.GetParamValue(i));
    }
    return FHeaderParamsStrLst;
}

std::string TvrnHttpsClient::GetResponseHeaderByName(const std::string& name) const {
    const std::string buscado = Minusculas(name);
    for (const auto& [n, v] : FHttpsResponse)
        if (Minusculas(n) == buscado)
            return v;
    return {};
}

std::vector<std::string> TvrnHttpsClient::GetResponseHeaders() const {
    std::vector<std::string> r;
    for (const auto& h : FHttpsResponse)
        r.push_back(h.second);
    return r;
}

int TvrnHttpsClient::Get(std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion) {
    return Ejecuta("GET", nullptr, nullptr, aRespuesta, FueTimeOut, TextoExcepcion);
}

int TvrnHttpsClient::GetStream(std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion) {
    // The body's bytes as they came; the text forms are the same bytes read as UTF-8.
    return Ejecuta("GET", nullptr, nullptr, aRespuesta, FueTimeOut, TextoExcepcion);
}

int TvrnHttpsClient::Post(const std::string& aMensaje, std::string& aRespuesta, bool& FueTimeOut,
                          std::string& TextoExcepcion) {
    return Ejecuta("POST", &aMensaje, nullptr, aRespuesta, FueTimeOut, TextoExcepcion);
}

int TvrnHttpsClient::Post(const TvrnFormulario& aMensaje, std::string& aRespuesta, bool& FueTimeOut,
                          std::string& TextoExcepcion) {
    return Ejecuta("POST", nullptr, &aMensaje, aRespuesta, FueTimeOut, TextoExcepcion);
}

int TvrnHttpsClient::Put(const std::string& aMensaje, std::string& aRespuesta, bool& FueTimeOut,
                         std::string& TextoExcepcion) {
    return Ejecuta("PUT", &aMensaje, nullptr, aRespuesta, FueTimeOut, TextoExcepcion);
}

int TvrnHttpsClient::Patch(const std::string& aMensaje, std::string& aRespuesta, bool& FueTimeOut,
                           std::string& TextoExcepcion) {
    return Ejecuta("PATCH", &aMensaje, nullptr, aRespuesta, FueTimeOut, TextoExcepcion);
}

int TvrnHttpsClient::Delete(std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion) {
    return Ejecuta("DELETE", nullptr, nullptr, aRespuesta, FueTimeOut, TextoExcepcion);
}

int TvrnHttpsClient::Ejecuta(const char* metodo, const std::string* cuerpo, const TvrnFormulario* formulario,
                             std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion) {
    aRespuesta.clear();
    TextoExcepcion.clear();
    FueTimeOut = false;
    FPeticionEnviada = false;
    FInterrumpida = false;
    long status = 0;

    FOutputStream.clear();
    FHttpsResponse.clear();
    if (FTimeOut <= 0)
        FTimeOut = kTimeoutDefault;

    // Without a scheme the transfer library would guess plain http for a request that may carry
    // credentials; and no other protocol has any business here.
    const std::string url = GetUrlWithParams();
    const std::string esquema = Esquema(url);
    if (esquema != "https" && esquema != "http") {
        TextoExcepcion = "La dirección del servidor debe empezar con https:// o http://.";
        return 0;
    }

    // A bearer token is a password for the account: it never travels in clear.
    std::string portador;
    if (FUsarOAuth2 && FOAuth2Client && FOAuth2Client->EsValidoAccessToken() && !FOAuth2Client->AccessToken().empty()) {
        if (esquema != "https") {
            TextoExcepcion = "Una petición con autorización OAuth2 debe ir por https://.";
            return 0;
        }
        portador = "Bearer " + SinSaltos(FOAuth2Client->AccessToken());
    }

    CURL* curl = curl_easy_init();
    if (!curl) {
        TextoExcepcion = "No fue posible iniciar el cliente HTTP.";
        return 0;
    }
    curl_slist* encabezados = nullptr;
    curl_mime* mime = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    TPeticion peticion{this, &FOutputStream, &FHttpsResponse, FTamanoMaximoRespuesta};

    // Headers: the fixed ones first, then the caller's, a caller's header replacing a fixed one
    // of the same name.
    std::vector<std::pair<std::string, std::string>> lista = {{"User-Agent", kUserAgent},
                                                              {"Content-Type", SinSaltos(FContentType)}};
    for (int i = 0; i < FHeaderParams.Count(); ++i) {
        const std::string nombre = FHeaderParams.GetParamName(i);
        if (nombre.rfind(TvrnParametrosCaptura::kPrefijoPrecedencia, 0) == 0)
            continue;
        const std::string valor = SinSaltos(FHeaderParams.GetParamValue(i));
        auto it = std::find_if(lista.begin(), lista.end(),
                               [&](const auto& h) { return Minusculas(h.first) == Minusculas(nombre); });
        if (it != lista.end())
            it->second = valor;
        else
            lista.emplace_back(nombre, valor);
    }
    // One Authorization header: the token's, not a caller's beside it.
    if (!portador.empty()) {
        lista.erase(std::remove_if(lista.begin(), lista.end(),
                                   [](const auto& h) { return Minusculas(h.first) == "authorization"; }),
                    lista.end());
        lista.emplace_back("Authorization", portador);
        BorraSecreto(portador);
    }
    // curl's forms: "Name;" sends an empty header, "Name:" sends none. A large body must not wait
    // for an interim answer that a server may never send, hence no "Expect".
    for (const auto& [n, v] : lista) {
        // A form carries its own content type, with the boundary of its parts.
        if (formulario && Minusculas(n) == "content-type")
            continue;
        encabezados = curl_slist_append(encabezados, (v.empty() ? n + ";" : n + ": " + v).c_str());
    }
    encabezados = curl_slist_append(encabezados, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, encabezados);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TPeticion::AlEscribir);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &peticion);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TPeticion::AlEncabezado);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &peticion);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TPeticion::AlAvanzar);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // A redirect is handed back as the answer it is, never followed: following one re-sends the
    // request, body and headers, to whatever address the answer names, plain http included, and
    // the callers put database credentials in those bodies. The transfer may use no scheme but
    // the URL's own, so an https request can never go out in clear.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, esquema.c_str());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, esquema.c_str());
    // The time-out bounds the wait for the connection and every silence of the server after it;
    // a slow but steady transfer of a large body is not cut short.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeOut));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, (FTimeOut + 999) / 1000)));
    if (FTimeoutTotal > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(FTimeoutTotal));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FArchivoCertificadoCA.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, FArchivoCertificadoCA.c_str());
    if (FOnValidateCertificate || !FArchivoCAAdicional.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TPeticion::AlContextoSsl);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &peticion);
    }

    const std::string metodoTexto = metodo;
    if (metodoTexto == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (formulario) {
        mime = curl_mime_init(curl);
        for (const auto& parte : *formulario) {
            curl_mimepart* p = curl_mime_addpart(mime);
            curl_mime_name(p, parte.Nombre.c_str());
            curl_mime_data(p, parte.Valor.data(), parte.Valor.size());
            if (!parte.NombreArchivo.empty())
                curl_mime_filename(p, parte.NombreArchivo.c_str());
            if (!parte.TipoContenido.empty())
                curl_mime_type(p, parte.TipoContenido.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else if (cuerpo) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, cuerpo->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo->size()));
    }
    if (metodoTexto != "GET" && metodoTexto != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, metodo);

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long enviado = 0;
    FPeticionEnviada = curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &enviado) == CURLE_OK && enviado > 0;
    // Only the progress callback aborts a transfer, and only for a stop request.
    FInterrumpida = rc == CURLE_ABORTED_BY_CALLBACK;
    if (rc == CURLE_OK) {
        aRespuesta = FOutputStream;
    } else {
        TextoExcepcion = curl_easy_strerror(rc);
        if (peticion.Excedido)
            TextoExcepcion = "La respuesta del servidor excede el tamaño permitido.";
        else if (errbuf[0])
            TextoExcepcion += std::string(": ") + errbuf;
        if (rc == CURLE_COULDNT_CONNECT)
            TextoExcepcion += std::string(" ") + kMarcaSinConexion;
        const std::string bajo = Minusculas(TextoExcepcion);
        FueTimeOut = bajo.find("timeout") != std::string::npos || bajo.find("timed out") != std::string::npos ||
                     bajo.find("tiempo de espera") != std::string::npos;
    }

    curl_mime_free(mime);
    for (curl_slist* h = encabezados; h; h = h->next)
        BorraSecreto(h->data, std::strlen(h->data));
    curl_slist_free_all(encabezados);
    for (auto& h : lista)
        BorraSecreto(h.second);
    curl_easy_cleanup(curl);
    return static_cast<int>(status);
}

} // namespace vrn
