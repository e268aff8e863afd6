/*
 * Copies Microsoft's endpoints, client identity and tenant from the OAuth2 settings; the tenant is
 * kept beside the URLs, which are taken as they come.
 */
#include "VrnOAuth2Microsoft.h"

namespace vrn {

TvrnOAuth2Microsoft::TvrnOAuth2Microsoft() : TvrnOAuth2Microsoft(AjustesOAuth2()) {}

TvrnOAuth2Microsoft::TvrnOAuth2Microsoft(const TvrnAjustesOAuth2& AAjustes) : TvrnOAuth2("M") {
    FAuthURL = AAjustes.MicrosoftAuthURL;
    FTokenURL = AAjustes.MicrosoftTokenURL;
    FClientID = AAjustes.MicrosoftClientID;
    FClientSecret = AAjustes.MicrosoftClientSecret;
    FTargetHost = AAjustes.MicrosoftTargetHost;
    FTenantId = AAjustes.MicrosoftTenantId;
}

} // namespace vrn
