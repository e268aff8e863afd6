#pragma once
#include <string>
#include <sys/types.h>

namespace vrn {

// Where the mail senders and the OAuth2 client send their requests, the application's client
// identities, and the extra CA those requests may trust. The defaults are the providers' public
// HTTPS endpoints and the product's own client identities, kept here and nowhere else. An
// installation changes them only through the administrator's file AjustesOAuth2File(): lines
// NAME=value (blank lines and lines starting with "#" are ignored), each name at most once:
//
//   GOOGLE_AUTH_URL, GOOGLE_TOKEN_URL, GOOGLE_CLIENT_ID, GOOGLE_CLIENT_SECRET, GOOGLE_TARGET_HOST,
//   MICROSOFT_AUTH_URL, MICROSOFT_TOKEN_URL, MICROSOFT_CLIENT_ID, MICROSOFT_CLIENT_SECRET,
//   MICROSOFT_TENANT_ID, MICROSOFT_TARGET_HOST, GMAIL_API_URL, GRAPH_URL, TOKENINFO_URL,
//   REDIRECT_URL, IP_PUBLICA_URL, ARCHIVO_CA
//
// Every URL must be https; the Gmail API, Graph and token-information values are the bases the
// senders append their fixed paths to. ARCHIVO_CA names a PEM file of CAs that these requests
// trust in addition to the system's; it is held to the same ownership rule as the settings file
// itself, since whoever can write it can stand in for the providers. No environment variable
// changes any of this: a token or a client secret must not follow a variable to another address.
//
// The file is trusted on the terms of ArchivoConfiableVrn (regular, owned by root, not writable by
// group or others) and refused with EVrnError when it is not, when a line is unknown or repeated,
// or when a value does not fit its kind. No error text quotes a value.
struct TvrnAjustesOAuth2 {
    std::string GoogleAuthURL = "https://accounts.google.com/o/oauth2/auth";
    std::string GoogleTokenURL = "https://www.googleapis.com/oauth2/v4/token";
    std::string GoogleClientID = "503716428190-qz4hk8wmv2tnp6xrc0ybd3jsf5lg7ea1.apps.googleusercontent.com";
    std::string GoogleClientSecret = "KVTQZA-Rb3xWm9Lq2Hs7Nd5Pf1Yt6Uc8Gek";
    std::string GoogleTargetHost = "www.googleapis.com";

    std::string MicrosoftAuthURL = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
    std::string MicrosoftTokenURL = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
    std::string MicrosoftClientID = "3c5e9b27-84d1-4a6f-b0e2-7d19c4a85f63";
    std::string MicrosoftClientSecret;
    std::string MicrosoftTenantId = "9a07e4c1-26bf-4d38-8e55-b1c63f0d29a4";
    std::string MicrosoftTargetHost = "https://login.microsoftonline.com";

    // Bases of the mail APIs: the senders add "/gmail/v1/users/me/messages/send", "/v1.0/me",
    // "/v1.0/me/sendMail" and "/tokeninfo".
    std::string GmailApiURL = "https://gmail.googleapis.com";
    std::string GraphURL = "https://graph.microsoft.com";
    // The token-information endpoint whose answer names the client a token was issued to
    // ("issued_to"), which the Gmail check compares with the product's client identity.
    std::string TokenInfoURL = "https://www.googleapis.com/oauth2/v1";

    // The product's redirect page and the public-address service have no known address: the
    // interactive authorisation refuses to start until the administrator names the page.
    std::string RedirectURL;
    std::string IpPublicaURL;

    std::string ArchivoCA;
};

// CommonAppDataFolder() + "/Varenta/oauth2.conf".
std::string AjustesOAuth2File();

// The settings in force: the defaults, changed by AjustesOAuth2File() when it exists.
TvrnAjustesOAuth2 AjustesOAuth2();

// The same with the file and the owner it must have given (tests use their own).
TvrnAjustesOAuth2 LoadAjustesOAuth2(const std::string& AArchivo, uid_t ATrustedOwner = 0);

} // namespace vrn
