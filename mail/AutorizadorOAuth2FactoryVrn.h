#pragma once
// Picks the authoriser of a provider key: Google ("G") has one, every other key none.
#include "VrnAutorizadorOAuth2.h"

#include <memory>
#include <string>

namespace vrn {

class TvrnAutorizadorOAuth2Factory {
public:
    // For the interactive consent.
    static std::unique_ptr<TvrnAutorizadorOAuth2> CreateAutorizadorOAuth2(const std::string& AClaveProveedor);
    // Loaded with an account's refresh token.
    static std::unique_ptr<TvrnAutorizadorOAuth2> CreateAutorizadorOAuth2(const std::string& AClaveProveedor,
                                                                          const std::string& ARefreshToken);
};

} // namespace vrn
