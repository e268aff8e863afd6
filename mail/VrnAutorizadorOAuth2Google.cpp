/*
 * Supplies the Google side of the authoriser: its provider record, its scope identifiers and the
 * interactive consent. The Create functions build the interactive kind and the CreateCargado ones
 * the kind loaded with a refresh token; without explicit settings they use those AjustesOAuth2
 * returns. GetAuthorization runs the consent on the base class's client, from which GetTokens then
 * reads the tokens.
 */
#include "VrnAutorizadorOAuth2Google.h"

#include "OAuth2ClientVrn.h"
#include "VrnError.h"
#include "VrnOAuth2Google.h"

namespace vrn {

TvrnAutorizadorOAuth2Google::TvrnAutorizadorOAuth2Google(bool ACargado, const std::string& ARefreshToken,
                                                         const TvrnAjustesOAuth2& AAjustes)
    : TvrnAutorizadorOAuth2(std::make_unique<TvrnOAuth2Google>(AAjustes), AAjustes, true, ACargado, ARefreshToken) {
    // The base constructor gave the token to the client only; the provider record needs its own
    // copy.
    if (ACargado)
        FOauth2->SetRefreshToken(ARefreshToken);
}

std::unique_ptr<TvrnAutorizadorOAuth2Google> TvrnAutorizadorOAuth2Google::Create() { return Create(AjustesOAuth2()); }

std::unique_ptr<TvrnAutorizadorOAuth2Google> TvrnAutorizadorOAuth2Google::Create(const TvrnAjustesOAuth2& AAjustes) {
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<TvrnAutorizadorOAuth2Google>(new TvrnAutorizadorOAuth2Google(false, "", AAjustes));
}

std::unique_ptr<TvrnAutorizadorOAuth2Google>
TvrnAutorizadorOAuth2Google::CreateCargado(const std::string& ARefreshToken) {
    return CreateCargado(ARefreshToken, AjustesOAuth2());
}

std::unique_ptr<TvrnAutorizadorOAuth2Google>
TvrnAutorizadorOAuth2Google::CreateCargado(const std::string& ARefreshToken, const TvrnAjustesOAuth2& AAjustes) {
    return std::unique_ptr<TvrnAutorizadorOAuth2Google>(new TvrnAutorizadorOAuth2Google(true, ARefreshToken, AAjustes));
}

// Profile and email are short names; the others are kBase plus a suffix, so gosDrive ends in
// "/drive.file". A value outside the enumeration gives an empty text.
std::string TvrnAutorizadorOAuth2Google::ScopeURL(TGoogleOauth2Scope AScope) {
    constexpr const char* kBase = "https://www.googleapis.com/auth";
    switch (AScope) {
    case gosProfile:
        return "profile";
    case gosEmail:
        return "email";
    case gosDrive:
        return std::string(kBase) + "/drive.file";
    case gosDriveReadOnly:
        return std::string(kBase) + "/drive.readonly";
    case gosEmailSend:
        return std::string(kBase) + "/gmail.send";
    }
    return "";
}

std::string TvrnAutorizadorOAuth2Google::QuitarScope(const std::string& ATexto) const {
    // The vrn:: qualifier picks the free function; without it the name would find this method and
    // recurse without end.
    return vrn::QuitarScope(ATexto);
}

void TvrnAutorizadorOAuth2Google::GetAuthorization(const std::vector<std::string>& LScopeList, std::string& ADescError,
                                                   std::string& ATextoExcepcion) {
    TvrnOAuth2Client& cliente = *FOAuth2Client;
    cliente.ScopesList() = LScopeList;
    // The list is already stored, so after this exception the client is left with no scopes.
    if (cliente.ScopesList().empty())
        throw EVrnError("Error en método GetAuthorization de clase TvrnAutorizadorOAuth2. Debe especificar por lo "
                        "menos 1 Scope");
    cliente.SetScopesDelimiter(' ');
    cliente.PedirAutorizacion();
    // Both texts are written only on an error; after a success they keep what the caller passed.
    if (cliente.OcurrioError()) {
        ADescError = cliente.MensajeError();
        ATextoExcepcion = cliente.ExcepcionError();
    }
}

void TvrnAutorizadorOAuth2Google::GetAuthorization(const TGoogleOauth2ScopeSet& LScopeSet, std::string& ADescError,
                                                   std::string& ATextoExcepcion) {
    std::vector<std::string> lista;
    // The set iterates in enumeration order: gosEmailSend and gosProfile, however inserted, give
    // "profile" first. An empty set gives an empty list, which the other overload refuses.
    for (TGoogleOauth2Scope s : LScopeSet)
        lista.push_back(ScopeURL(s));
    GetAuthorization(lista, ADescError, ATextoExcepcion);
}

} // namespace vrn
