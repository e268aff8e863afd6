/*
 * Copies Google's endpoints and client identity from the OAuth2 settings into the base fields; the
 * account's tokens are left to the caller.
 */
#include "VrnOAuth2Google.h"

namespace vrn {

TvrnOAuth2Google::TvrnOAuth2Google() : TvrnOAuth2Google(AjustesOAuth2()) {}

TvrnOAuth2Google::TvrnOAuth2Google(const TvrnAjustesOAuth2& AAjustes) : TvrnOAuth2("G") {
    FAuthURL = AAjustes.GoogleAuthURL;
    FTokenURL = AAjustes.GoogleTokenURL;
    FClientID = AAjustes.GoogleClientID;
    FClientSecret = AAjustes.GoogleClientSecret;
    FTargetHost = AAjustes.GoogleTargetHost;
}

} // namespace vrn
