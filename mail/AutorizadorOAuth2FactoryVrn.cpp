/*
 * Compares the provider key exactly, so "g" gets a null pointer just as an unknown provider does,
 * and the caller must test the result before using it; both overloads choose by the same key.
 */
#include "AutorizadorOAuth2FactoryVrn.h"

#include "VrnAutorizadorOAuth2Google.h"

namespace vrn {

namespace {
constexpr const char* kClaveGoogle = "G";
}

std::unique_ptr<TvrnAutorizadorOAuth2>
TvrnAutorizadorOAuth2Factory::CreateAutorizadorOAuth2(const std::string& AClaveProveedor) {
    if (AClaveProveedor == kClaveGoogle)
        return TvrnAutorizadorOAuth2Google::Create();
    return nullptr;
}

std::unique_ptr<TvrnAutorizadorOAuth2>
TvrnAutorizadorOAuth2Factory::CreateAutorizadorOAuth2(const std::string& AClaveProveedor,
                                                      const std::string& ARefreshToken) {
    if (AClaveProveedor == kClaveGoogle)
        return TvrnAutorizadorOAuth2Google::CreateCargado(ARefreshToken);
    return nullptr;
}

} // namespace vrn
