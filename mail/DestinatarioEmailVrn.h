#pragma once
#include <string>

namespace vrn {

// One recipient: an address, or a display name, "|" and an address.
class TvrnDestinatarioEmail {
public:
    // False with the reason when the text holds no valid address.
    bool LoadFromString(const std::string& ADestinatarioStr, std::string& DescError);

    const std::string& Nombre() const { return FNombre; }
    const std::string& Email() const { return FEmail; }
    bool Loaded() const { return FLoaded; }

private:
    std::string FNombre;
    std::string FEmail;
    bool FLoaded = false;
};

} // namespace vrn
