#pragma once
// Google's authoriser: the scopes a mail or drive account asks for, by name or by identifier.
#include "VrnAutorizadorOAuth2.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vrn {

enum TGoogleOauth2Scope { gosProfile, gosEmail, gosDrive, gosDriveReadOnly, gosEmailSend };
// Ordered as the enumeration: the scopes go into the request in that order.
using TGoogleOauth2ScopeSet = std::set<TGoogleOauth2Scope>;

class TvrnAutorizadorOAuth2Google : public TvrnAutorizadorOAuth2 {
public:
    // For the interactive consent; the OAuth2 settings in force unless given.
    static std::unique_ptr<TvrnAutorizadorOAuth2Google> Create();
    static std::unique_ptr<TvrnAutorizadorOAuth2Google> Create(const TvrnAjustesOAuth2& AAjustes);
    // With an account's stored refresh token.
    static std::unique_ptr<TvrnAutorizadorOAuth2Google> CreateCargado(const std::string& ARefreshToken);
    static std::unique_ptr<TvrnAutorizadorOAuth2Google> CreateCargado(const std::string& ARefreshToken,
                                                                      const TvrnAjustesOAuth2& AAjustes);

    // The identifier of a scope as the provider names it.
    static std::string ScopeURL(TGoogleOauth2Scope AScope);

    std::string QuitarScope(const std::string& ATexto) const override;

    // Runs the interactive consent for these scopes; on failure the client's message and
    // exception text. No scope raises before anything starts.
    void GetAuthorization(const std::vector<std::string>& LScopeList, std::string& ADescError,
                          std::string& ATextoExcepcion);
    void GetAuthorization(const TGoogleOauth2ScopeSet& LScopeSet, std::string& ADescError,
                          std::string& ATextoExcepcion);

private:
    TvrnAutorizadorOAuth2Google(bool ACargado, const std::string& ARefreshToken, const TvrnAjustesOAuth2& AAjustes);
};

} // namespace vrn
