/*
 * Overwrites the client secret and both tokens before their strings go.
 */
#include "VrnOAuth2.h"

#include "Strings.h"

namespace vrn {

TvrnOAuth2::~TvrnOAuth2() {
    BorraSecreto(FClientSecret);
    BorraSecreto(FRefreshToken);
    BorraSecreto(FAccessToken);
}

} // namespace vrn
