#pragma once
#include "AjustesOAuth2Vrn.h"
#include "VrnOAuth2.h"

namespace vrn {

// The Microsoft identity platform's endpoints and the product's client identity there; provider
// key "M".
class TvrnOAuth2Microsoft : public TvrnOAuth2 {
public:
    // From the settings in force (AjustesOAuth2), which raises EVrnError for a settings file it
    // does not trust.
    TvrnOAuth2Microsoft();
    explicit TvrnOAuth2Microsoft(const TvrnAjustesOAuth2& AAjustes);

    const std::string& TenantId() const { return FTenantId; }
    void SetTenantId(const std::string& Value) { FTenantId = Value; }

private:
    std::string FTenantId;
};

} // namespace vrn
