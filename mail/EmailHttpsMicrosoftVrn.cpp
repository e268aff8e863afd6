/*
 * Sends mail through Microsoft Graph with an OAuth2 token. Conectar refreshes the token and tries
 * it out by requesting the user's own profile; EnviarEmail then posts the message through the same
 * HTTPS client, so each request sets its own address and clears the parameters of the one before.
 * Connection problems come back as a code and a text, while a message that is not accepted raises
 * EVrnError.
 */
#include "EmailHttpsMicrosoftVrn.h"

#include "GeneradorJsonVrn.h"
#include "MensajeCorreoVrn.h"
#include "VrnError.h"
#include "VrnOAuth2Microsoft.h"

namespace vrn {

TvrnEmailHttpsMicrosoft::TvrnEmailHttpsMicrosoft() : TvrnEmailHttpsMicrosoft(AjustesOAuth2()) {}

TvrnEmailHttpsMicrosoft::TvrnEmailHttpsMicrosoft(const TvrnAjustesOAuth2& AAjustes)
    : TvrnEmailHttps(std::make_unique<TvrnOAuth2Microsoft>(AAjustes), AAjustes, "application/json") {}

int TvrnEmailHttpsMicrosoft::Conectar(std::string& MsgError, bool /*aDesconectar*/) {
    // This path returns before MsgError is cleared, so callers must go by the result code and not
    // by an empty text.
    if (FConnected)
        return kCorreoConectado;
    MsgError.clear();
    try {
        RefrescaToken();
        TvrnHttpsClient& https = *FHttps;
        https.SetConnectionParams(FAjustes.GraphURL + "/v1.0/me");
        https.ClearUrlParams();
        std::string respuesta, excepcion;
        bool fueTimeOut = false;
        const int status = https.Get(respuesta, fueTimeOut, excepcion);
        TvrnGeneradorJson json;
        json.CargarJSON(respuesta);
        if (status == 200) {
            FConnected = true;
            return kCorreoConectado;
        }
        if (status == 401) {
            MsgError = kCredencialesExpiradas;
            return kCorreoCredencialesRechazadas;
        }
        const std::string error = json.ObtenerValorCadenaPorClave("error");
        if (error.empty())
            return kCorreoConectado;
        // Searches within the text, so the code is also recognised inside a longer error.
        if (error.find("invalid_token") != std::string::npos) {
            MsgError = kLlaveExpirada;
            return kCorreoCredencialesRechazadas;
        }
        MsgError = !excepcion.empty() ? excepcion : RazonDelProveedor(status, respuesta, excepcion);
        return kCorreoOtroError;
    } catch (const std::exception& e) {
        return ResultadoDeExcepcion(e, MsgError);
    }
}

void TvrnEmailHttpsMicrosoft::EnviarEmail(TvrnMensajeCorreo& AMensaje) {
    // The account's name and address replace those the message carried, and must be set before
    // GetMIME produces the text to post.
    AMensaje.SetFromName(FFromName);
    AMensaje.SetFromAddress(FFromAddress);
    TvrnHttpsClient& https = *FHttps;
    https.SetConnectionParams(FAjustes.GraphURL + "/v1.0/me/sendMail");
    https.ClearUrlParams();
    // Graph reads the body as a MIME message only under text/plain; application/json, the type
    // given to the base class, would announce a JSON message object.
    https.SetContentType("text/plain");
    std::string respuesta, excepcion;
    bool fueTimeOut = false;
    const int status = https.Post(AMensaje.GetMIME(), respuesta, fueTimeOut, excepcion);
    // 202 means that Graph has taken the message for delivery, not that it has arrived. Any other
    // status, even 200, counts as a failure.
    if (status != 202)
        throw EVrnError("Microsoft Graph no aceptó el correo: " + RazonDelProveedor(status, respuesta, excepcion));
}

} // namespace vrn
