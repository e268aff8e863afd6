#pragma once
#include "ParametrosCapturaVrn.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vrn {

// What a certificate check gets to see of the server's own certificate.
struct TvrnCertificadoServidor {
    std::string Subject; // one line, RFC 2253 form ("CN=localhost,O=...")
    std::string Issuer;
};

class TvrnHttpsClient;
class TvrnOAuth2;
class TvrnOAuth2Client;

// What SetOAuth2 raises when no access token came; when the token endpoint gave a standard error
// code, its words follow (": Invalid Grant" for an expired or revoked grant).
inline constexpr const char* kTextoErrorCodigoAutorizacion = "Error al obtener el código de Autorización";

// Sets libcurl up once for the whole program; every user of libcurl (this client, the mail
// senders) calls it before its first handle.
void IniciaCurl();

// Extra check of the server certificate. `aceptado` arrives True (the TLS library has already
// verified chain and host name) and the handler may set it to False to refuse the server. It is
// never asked about a certificate the library refused: such a server is refused regardless.
using TvrnValidaCertificadoEvent =
    std::function<void(TvrnHttpsClient& sender, const TvrnCertificadoServidor& certificado, bool& aceptado)>;

// One part of a multipart form.
struct TvrnParteFormulario {
    std::string Nombre;
    std::string Valor;         // text, or the file's bytes when NombreArchivo is given
    std::string NombreArchivo; // empty for a plain field
    std::string TipoContenido; // empty for the default
};
using TvrnFormulario = std::vector<TvrnParteFormulario>;

// The system's one HTTP(S) client. Settings (URL, headers, URL parameters, time-out, trust) stay
// on the object; every request makes a fresh connection with them. Requests never raise: the
// outcome is the status (0 when no response came), the body, the time-out flag and the error text.
// A redirect (3xx) is such an outcome too, with its body and its Location header: it is never
// followed. A request goes out only over the scheme its URL names, which must be https or http.
//
// Trust: the peer is always verified, chain and host name. A private agent certificate is trusted
// only by naming its certificate or CA file in ArchivoCertificadoCA.
//
// OAuth2: with a provider record set (SetOAuth2), every request carries exactly one
// "Authorization: Bearer" header with the access token obtained for it, replacing any
// Authorization header of the caller's, and goes out only over https.
class TvrnHttpsClient {
public:
    static constexpr int kTimeoutDefault = 10000;
    // The number the callers look for when the server could not be reached at all.
    static constexpr const char* kMarcaSinConexion = "(12029)";

    TvrnHttpsClient();
    ~TvrnHttpsClient();
    TvrnHttpsClient(const TvrnHttpsClient&) = delete;
    TvrnHttpsClient& operator=(const TvrnHttpsClient&) = delete;

    void SetConnectionParams(const std::string& Url) { FUrl = Url; }
    const std::string& Url() const { return FUrl; }

    void AddResquestHeaderParam(const std::string& name, const std::string& value);
    void ClearHeaderParams();
    void AddUrlParam(const std::string& name, const std::string& value);
    void ClearUrlParams() { FUrlParams.clear(); }
    std::string GetUrlWithParams() const;

    int Timeout() const { return FTimeOut; }
    void SetTimeout(int value) { FTimeOut = value; }
    const std::string& ContentType() const { return FContentType; }
    void SetContentType(const std::string& value) { FContentType = value; }
    const TvrnValidaCertificadoEvent& OnValidateCertificate() const { return FOnValidateCertificate; }
    void SetOnValidateCertificate(TvrnValidaCertificadoEvent value) { FOnValidateCertificate = std::move(value); }
    // A PEM file with the certificate (or its CA) that a private server presents; when set, only
    // what that file vouches for is trusted. Empty: the system's trusted authorities.
    const std::string& ArchivoCertificadoCA() const { return FArchivoCertificadoCA; }
    void SetArchivoCertificadoCA(const std::string& value) { FArchivoCertificadoCA = value; }
    // A PEM file of CAs trusted in addition to the system's (and to ArchivoCertificadoCA). The
    // OAuth2 refresh that SetOAuth2 runs trusts it too.
    const std::string& ArchivoCAAdicional() const { return FArchivoCAAdicional; }
    void SetArchivoCAAdicional(const std::string& value) { FArchivoCAAdicional = value; }
    // Milliseconds the whole request may take, for answers that are small by nature: a peer that
    // dribbles bytes, or stays silent after a body went up, cannot hold it longer. 0: no bound
    // beyond Timeout.
    int TimeoutTotal() const { return FTimeoutTotal; }
    void SetTimeoutTotal(int value) { FTimeoutTotal = value; }
    // The most bytes of a response body kept; a larger body fails the request. 0: no limit.
    std::size_t TamanoMaximoRespuesta() const { return FTamanoMaximoRespuesta; }
    void SetTamanoMaximoRespuesta(std::size_t value) { FTamanoMaximoRespuesta = value; }

    // Obtains an access token for the record (a refresh from its RefreshToken, through the
    // record's token endpoint) and uses it from then on. Raises EVrnError with
    // kTextoErrorCodigoAutorizacion when no token came, and then uses no OAuth2 at all. A null
    // record is ClearOAuth2.
    void SetOAuth2(TvrnOAuth2* Value);
    TvrnOAuth2* OAuth2() const { return FVrnOAuth2; }
    void ClearOAuth2();
    // Whether SetOAuth2 writes the token it obtained into the record's AccessToken.
    bool InsertaTokenEnOAuth2() const { return FInsertaTokenEnOAuth2; }
    void SetInsertaTokenEnOAuth2(bool value) { FInsertaTokenEnOAuth2 = value; }

    int Get(std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);
    int GetStream(std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);
    int Post(const std::string& aMensaje, std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);
    int Post(const TvrnFormulario& aMensaje, std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);
    int Put(const std::string& aMensaje, std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);
    int Patch(const std::string& aMensaje, std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);
    int Delete(std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);

    // Lines name + ":" + value of the request headers.
    const std::vector<std::string>& GetRequestHeaders();
    const std::vector<std::string>& RequestHeaders() { return GetRequestHeaders(); }
    // Of the last response; empty before the first one.
    std::string GetResponseHeaderByName(const std::string& name) const;
    std::vector<std::string> GetResponseHeaders() const;
    std::vector<std::string> ResponseHeaders() const { return GetResponseHeaders(); }
    // Whether the last request went out to the server, whatever came back: a request sent and left
    // without an answer may still have been acted on.
    bool PeticionEnviada() const { return FPeticionEnviada; }
    // Whether the last request was cut short because the run was asked to stop (InterrupcionVrn.h):
    // its outcome says nothing about the server, and the caller has a stop to pass on, not an error.
    bool Interrumpida() const { return FInterrumpida; }

private:
    struct TPeticion;
    int Ejecuta(const char* metodo, const std::string* cuerpo, const TvrnFormulario* formulario,
                std::string& aRespuesta, bool& FueTimeOut, std::string& TextoExcepcion);

    std::string FOutputStream;
    std::vector<std::pair<std::string, std::string>> FHttpsResponse; // headers of the last response
    std::unique_ptr<TvrnOAuth2Client> FOAuth2Client;
    std::string FUrl;
    TvrnParametrosCaptura FHeaderParams;
    std::vector<std::string> FHeaderParamsStrLst;
    std::vector<std::string> FUrlParams;
    TvrnOAuth2* FVrnOAuth2 = nullptr; // not owned
    int FTimeOut = kTimeoutDefault;
    std::string FContentType = "text/xml";
    TvrnValidaCertificadoEvent FOnValidateCertificate;
    bool FUsarOAuth2 = false;
    bool FInsertaTokenEnOAuth2 = false;
    std::string FArchivoCertificadoCA;
    std::string FArchivoCAAdicional;
    std::size_t FTamanoMaximoRespuesta = 0;
    int FTimeoutTotal = 0;
    bool FPeticionEnviada = false;
    bool FInterrumpida = false;
};

} // namespace vrn
