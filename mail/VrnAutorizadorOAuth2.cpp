/*
 * Sets up one OAuth2 client from a provider record and hands out its tokens. The constructor
 * stores the record, builds the client from it and, for the loaded kind, gives the client the
 * refresh token that GetTokens later uses to obtain a first access token.
 */
#include "VrnAutorizadorOAuth2.h"

#include "OAuth2ClientVrn.h"
#include "VrnOAuth2.h"

namespace vrn {

TvrnAutorizadorOAuth2::TvrnAutorizadorOAuth2(std::unique_ptr<TvrnOAuth2> ARegistro, const TvrnAjustesOAuth2& AAjustes,
                                             bool AManageHeaders, bool ACargado, const std::string& ARefreshToken)
    : FOauth2(std::move(ARegistro)), FManageHeaders(AManageHeaders), FCargado(ACargado) {
    // Needs FOauth2 already in place, since the addresses and credentials are read from it. The
    // refresh token must follow, because this call creates the client that receives it.
    ConstruyeCliente(AAjustes);
    if (FCargado)
        FOAuth2Client->SetRefreshToken(ARefreshToken);
}

// Defined here because the header only forward-declares the types its unique_ptr members must
// delete.
TvrnAutorizadorOAuth2::~TvrnAutorizadorOAuth2() = default;

void TvrnAutorizadorOAuth2::ConstruyeCliente(const TvrnAjustesOAuth2& AAjustes) {
    FOAuth2Client = std::make_unique<TvrnOAuth2Client>();
    FOAuth2Client->SetAjustes(AAjustes);
    FOAuth2Client->ConfiguraRedirectURI();
    FOAuth2Client->SetRedirectURLPort(TvrnOAuth2Client::kPuertoRedireccion);
    FOAuth2Client->SetTimeout(TvrnOAuth2Client::kTimeoutAutorizacion);
    FOAuth2Client->SetAuthURL(FOauth2->AuthURL());
    FOAuth2Client->SetTokenURL(FOauth2->TokenURL());
    FOAuth2Client->SetClientSecret(FOauth2->ClientSecret());
    FOAuth2Client->SetClientID(FOauth2->ClientID());
    FOAuth2Client->SetProveedorOAuth(FOauth2->ClaveProveedor());
    FDetenerAutorizacion = false;
}

void TvrnAutorizadorOAuth2::GetTokens(std::string& AccessToken, std::string& RefreshToken, std::string& ADescError,
                                      std::string& /*ATextoExcepcion*/) {
    // Loaded with a refresh token, the client has never run a flow: without this refresh it
    // would never have an access token to give.
    if (FCargado && !FOAuth2Client->AuthorizationCodeCargado() && !FOAuth2Client->RefreshToken().empty())
        FOAuth2Client->RefrescarAutorizacion();
    // Success leaves ADescError untouched, and failure leaves both token arguments untouched, so a
    // caller reusing its strings must clear them first.
    if (FOAuth2Client->AuthorizationCodeCargado()) {
        AccessToken = FOAuth2Client->AccessToken();
        RefreshToken = FOAuth2Client->RefreshToken();
        return;
    }
    const std::string mensaje = FOAuth2Client->MensajeError();
    ADescError = mensaje.empty() ? "Es necesario obtener el código de Autorización" : mensaje;
}

bool TvrnAutorizadorOAuth2::AuthorizationCodeCargado() const { return FOAuth2Client->AuthorizationCodeCargado(); }

// False only resets the flag; it does not resume a flow that was stopped.
void TvrnAutorizadorOAuth2::SetDetenerAutorizacion(bool Value) {
    FDetenerAutorizacion = Value;
    if (Value)
        FOAuth2Client->DetenerProcesoAutorizacion();
}

} // namespace vrn
