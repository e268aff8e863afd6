#pragma once
#include <string>
#include <utility>

namespace vrn {

// One provider's OAuth2 endpoints, the application's client identity with it, and the tokens of
// one account. The provider classes fill the endpoints and identity from the OAuth2 settings
// (AjustesOAuth2Vrn).
class TvrnOAuth2 {
public:
    TvrnOAuth2() = default;
    TvrnOAuth2(const TvrnOAuth2&) = default;
    TvrnOAuth2& operator=(const TvrnOAuth2&) = default;
    // The tokens and the secret do not stay behind in freed memory.
    virtual ~TvrnOAuth2();

    const std::string& ClientID() const { return FClientID; }
    void SetClientID(const std::string& Value) { FClientID = Value; }
    const std::string& ClientSecret() const { return FClientSecret; }
    void SetClientSecret(const std::string& Value) { FClientSecret = Value; }
    const std::string& AuthURL() const { return FAuthURL; }
    void SetAuthURL(const std::string& Value) { FAuthURL = Value; }
    const std::string& TokenURL() const { return FTokenURL; }
    void SetTokenURL(const std::string& Value) { FTokenURL = Value; }
    const std::string& TargetHost() const { return FTargetHost; }
    void SetTargetHost(const std::string& Value) { FTargetHost = Value; }
    const std::string& RefreshToken() const { return FRefreshToken; }
    void SetRefreshToken(const std::string& Value) { FRefreshToken = Value; }
    const std::string& AccessToken() const { return FAccessToken; }
    void SetAccessToken(const std::string& Value) { FAccessToken = Value; }
    // "G" Google, "M" Microsoft.
    const std::string& ClaveProveedor() const { return FClaveProveedor; }
    void SetClaveProveedor(const std::string& Value) { FClaveProveedor = Value; }

protected:
    explicit TvrnOAuth2(std::string AClaveProveedor) : FClaveProveedor(std::move(AClaveProveedor)) {}

    std::string FClientID;
    std::string FClientSecret;
    std::string FAuthURL;
    std::string FTokenURL;
    std::string FTargetHost;
    std::string FRefreshToken;
    std::string FAccessToken;
    std::string FClaveProveedor;
};

} // namespace vrn
