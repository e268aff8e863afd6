#include "VrnOAuth2.h"

#include <openssl/crypto.h>

namespace vrn {

TvrnOAuth2::~TvrnOAuth2() {
    OPENSSL_cleanse(FClientSecret.data(), FClientSecret.size());
    OPENSSL_cleanse(FRefreshToken.data(), FRefreshToken.size());
    OPENSSL_cleanse(FAccessToken.data(), FAccessToken.size());
}

} // namespace vrn
