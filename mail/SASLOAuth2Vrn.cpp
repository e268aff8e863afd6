/*
 * Builds the OAUTHBEARER first message as plain text from the fields as set; it does no Base64
 * encoding itself.
 */
#include "SASLOAuth2Vrn.h"

namespace vrn {

std::string TvrnSASLOAuth2::StartAuthenticate() const {
    constexpr char kSeparador = '\x01';
    std::string r = "n,a=" + FUser + ",";
    r += kSeparador;
    r += "host=" + FHost;
    r += kSeparador;
    r += "port=" + std::to_string(FPort);
    r += kSeparador;
    r += "auth=Bearer " + FToken;
    r += kSeparador;
    r += kSeparador;
    return r;
}

} // namespace vrn
