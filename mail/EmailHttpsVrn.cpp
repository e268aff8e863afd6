/*
 * Holds what the API senders need before and after a request: an HTTPS client set up once in the
 * constructor, the account's data, and the turning of failures into user text. ConfigFromInterface
 * must run before RefrescaToken, which hands the stored refresh token to the OAuth2 record and
 * that record to the client. ResultadoDeExcepcion and RazonDelProveedor keep no state.
 */
#include "EmailHttpsVrn.h"

#include <nlohmann/json.hpp>

namespace vrn {

namespace {
// An error answer is a short JSON text; more than this of a body that is not is of no use in a log.
constexpr std::size_t kLargoMaximoRazon = 300;
} // namespace

TvrnEmailHttps::TvrnEmailHttps(std::unique_ptr<TvrnOAuth2> ARegistro, const TvrnAjustesOAuth2& AAjustes,
                               const std::string& AContentType)
    : FHttps(std::make_unique<TvrnHttpsClient>()), FOAuth2(std::move(ARegistro)), FAjustes(AAjustes) {
    FHttps->SetContentType(AContentType);
    FHttps->SetArchivoCAAdicional(FAjustes.ArchivoCA);
    FHttps->SetTamanoMaximoRespuesta(kTamanoMaximoRespuesta);
    FHttps->SetTimeoutTotal(kTimeoutTotalMs);
}

TvrnEmailHttps::~TvrnEmailHttps() = default;

void TvrnEmailHttps::ConfigFromInterface(const IVrnConfigServidorCorreo& CuentaCorreo) {
    FFromAddress = CuentaCorreo.GetUserName();
    FFromName = CuentaCorreo.GetSenderName();
    FRefreshToken = CuentaCorreo.GetRefreshToken();
    // Another account voids the connected state.
    FConnected = false;
}

void TvrnEmailHttps::RefrescaToken() {
    FOAuth2->SetRefreshToken(FRefreshToken);
    FHttps->SetInsertaTokenEnOAuth2(true);
    // The client gets a plain pointer; the record stays owned by this object.
    FHttps->SetOAuth2(FOAuth2.get());
}

int TvrnEmailHttps::ResultadoDeExcepcion(const std::exception& e, std::string& MsgError) {
    const std::string texto = e.what();
    // The match is on the exact text and case of the exception's message.
    if (texto.find("Invalid Grant") != std::string::npos) {
        MsgError = kCredencialesExpiradas;
        return kCorreoCredencialesRechazadas;
    }
    MsgError = texto;
    return kCorreoOtroError;
}

std::string TvrnEmailHttps::RazonDelProveedor(int AStatus, const std::string& ARespuesta,
                                              const std::string& AExcepcion) {
    std::string razon;
    // With exceptions off, a body that is not JSON gives a discarded value, which fails is_object
    // and leads to the fallback below.
    const nlohmann::json j = nlohmann::json::parse(ARespuesta, nullptr, false);
    if (j.is_object() && j.contains("error")) {
        // With status 400, {"error":"invalid_grant","error_description":"Expired"} gives "HTTP
        // 400: Expired": the description is preferred to the bare code.
        const nlohmann::json& error = j["error"];
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            razon = error["message"].get<std::string>();
        else if (j.contains("error_description") && j["error_description"].is_string())
            razon = j["error_description"].get<std::string>();
        else if (error.is_string())
            razon = error.get<std::string>();
    }
    if (razon.empty())
        razon = !AExcepcion.empty() ? AExcepcion : ARespuesta.substr(0, kLargoMaximoRazon);
    return "HTTP " + std::to_string(AStatus) + (razon.empty() ? "" : ": " + razon);
}

} // namespace vrn
