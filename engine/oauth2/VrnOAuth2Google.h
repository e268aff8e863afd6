#pragma once
#include "AjustesOAuth2Vrn.h"
#include "VrnOAuth2.h"

namespace vrn {

// Google's endpoints and the product's Google client identity; provider key "G".
class TvrnOAuth2Google : public TvrnOAuth2 {
public:
    // From the settings in force (AjustesOAuth2), which raises EVrnError for a settings file it
    // does not trust.
    TvrnOAuth2Google();
    explicit TvrnOAuth2Google(const TvrnAjustesOAuth2& AAjustes);
};

} // namespace vrn
