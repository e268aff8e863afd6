#include "EmailHttpsGmailVrn.h"

#include "Base64Vrn.h"
#include "MensajeCorreoVrn.h"
#include "VrnError.h"
#include "VrnOAuth2Google.h"

#include <nlohmann/json.hpp>

namespace vrn {

namespace {
constexpr const char* kLlaveAjena = "La llave de acceso no corresponde a una otorgada a Varenta.";
} // namespace

TvrnEmailHttpsGmail::TvrnEmailHttpsGmail() : TvrnEmailHttpsGmail(AjustesOAuth2()) {}

TvrnEmailHttpsGmail::TvrnEmailHttpsGmail(const TvrnAjustesOAuth2& AAjustes)
    : TvrnEmailHttps(std::make_unique<TvrnOAuth2Google>(AAjustes), AAjustes, "message/rfc822") {}

int TvrnEmailHttpsGmail::Conectar(std::string& MsgError, bool /*aDesconectar*/) {
    MsgError.clear();
    FConnected = false;
    try {
        RefrescaToken();
        // The token goes in the form body: in a query it would reach the logs of every proxy
        // and server on the way.
        TvrnHttpsClient& https = *FHttps;
        https.SetConnectionParams(FAjustes.TokenInfoURL + "/tokeninfo");
        https.ClearUrlParams();
        https.SetContentType("application/x-www-form-urlencoded");
        std::string respuesta, excepcion;
        bool fueTimeOut = false;
        const int status =
            https.Post("id_token=" + CodificaParaUrl(FOAuth2->AccessToken()), respuesta, fueTimeOut, excepcion);
        const nlohmann::json j = nlohmann::json::parse(respuesta, nullptr, false);
        const bool esObjeto = j.is_object();
        if (status == 200) {
            // An answer that could not be read (cut short, over the size limit) says nothing about
            // whose token this is: the check failed, it did not pass.
            if (!excepcion.empty()) {
                MsgError = excepcion;
                return kCorreoOtroError;
            }
            if (esObjeto && j.contains("issued_to") &&
                (!j["issued_to"].is_string() || j["issued_to"].get<std::string>() != FOAuth2->ClientID())) {
                MsgError = kLlaveAjena;
                return kCorreoCredencialesRechazadas;
            }
            FConnected = true;
            return kCorreoConectado;
        }
        if (status == 401) {
            MsgError = kCredencialesExpiradas;
            return kCorreoCredencialesRechazadas;
        }
        if (esObjeto && j.contains("error")) {
            const std::string error = j["error"].is_string() ? j["error"].get<std::string>() : j["error"].dump();
            if (error.find("invalid_token") != std::string::npos) {
                MsgError = kLlaveExpirada;
                return kCorreoCredencialesRechazadas;
            }
            MsgError = !excepcion.empty() ? excepcion : RazonDelProveedor(status, respuesta, excepcion);
            return kCorreoOtroError;
        }
        return kCorreoConectado;
    } catch (const std::exception& e) {
        return ResultadoDeExcepcion(e, MsgError);
    }
}

void TvrnEmailHttpsGmail::EnviarEmail(TvrnMensajeCorreo& AMensaje) {
    AMensaje.SetFromName(FFromName);
    AMensaje.SetFromAddress(FFromAddress);
    // Gmail takes the message in base64url, padding included.
    const std::string cuerpo = "{\"raw\":\"" + EncodeBase64Url(AMensaje.TextoMIME(), true) + "\"}";

    TvrnHttpsClient& https = *FHttps;
    https.SetConnectionParams(FAjustes.GmailApiURL + "/gmail/v1/users/me/messages/send");
    https.ClearUrlParams();
    // The body is JSON: the API reads it only under that type.
    https.SetContentType("application/json");
    std::string respuesta, excepcion;
    bool fueTimeOut = false;
    const int status = https.Post(cuerpo, respuesta, fueTimeOut, excepcion);
    if (status == 200) {
        const nlohmann::json j = nlohmann::json::parse(respuesta, nullptr, false);
        if (j.is_object() && j.contains("id") && j["id"].is_string() && !j["id"].get<std::string>().empty())
            return;
    }
    throw EVrnError("Gmail no aceptó el correo: " + RazonDelProveedor(status, respuesta, excepcion));
}

} // namespace vrn
