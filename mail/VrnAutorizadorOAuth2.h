#pragma once
// An authoriser: one OAuth2 client set up from a provider record, giving a provider-neutral way to
// obtain tokens, from a stored refresh token or through the user's consent. The SMTP sender asks
// one for the access token of its OAUTHBEARER login.
#include "AjustesOAuth2Vrn.h"

#include <memory>
#include <string>

namespace vrn {

class TvrnOAuth2;
class TvrnOAuth2Client;

class TvrnAutorizadorOAuth2 {
public:
    virtual ~TvrnAutorizadorOAuth2();
    TvrnAutorizadorOAuth2(const TvrnAutorizadorOAuth2&) = delete;
    TvrnAutorizadorOAuth2& operator=(const TvrnAutorizadorOAuth2&) = delete;

    // Removes the "scope" parameter from a query text.
    virtual std::string QuitarScope(const std::string& ATexto) const = 0;

    // The tokens once a flow has run on the client. An authoriser loaded with a refresh token
    // refreshes first when it has no access token yet, so it yields one without a browser.
    // Otherwise ADescError says why: the client's message, else "Es necesario obtener el código
    // de Autorización". ATextoExcepcion is left as it is.
    virtual void GetTokens(std::string& AccessToken, std::string& RefreshToken, std::string& ADescError,
                           std::string& ATextoExcepcion);
    bool AuthorizationCodeCargado() const;
    // True stops a running interactive flow.
    void SetDetenerAutorizacion(bool Value);
    bool DetenerAutorizacion() const { return FDetenerAutorizacion; }

    TvrnOAuth2Client& Cliente() { return *FOAuth2Client; }
    TvrnOAuth2& Registro() { return *FOauth2; }

protected:
    // The subclass hands over its provider record, made from the same settings the client gets;
    // ACargado builds the kind loaded with ARefreshToken, else the interactive kind.
    TvrnAutorizadorOAuth2(std::unique_ptr<TvrnOAuth2> ARegistro, const TvrnAjustesOAuth2& AAjustes, bool AManageHeaders,
                          bool ACargado, const std::string& ARefreshToken);
    std::unique_ptr<TvrnOAuth2> FOauth2;
    bool FManageHeaders = false;
    bool FDetenerAutorizacion = false;
    bool FCargado = false;
    std::unique_ptr<TvrnOAuth2Client> FOAuth2Client;

private:
    void ConstruyeCliente(const TvrnAjustesOAuth2& AAjustes);
};

} // namespace vrn
