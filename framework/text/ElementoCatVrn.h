#pragma once
#include <string>

namespace vrn {

// A catalogue element as the data objects' automatic creation of catalogue entries receives it:
// each concrete catalogue supplies its identifier and its name.
class TvrnElementoCat {
public:
    virtual ~TvrnElementoCat() = default;
    virtual int GetElementoId() = 0;
    virtual std::string GetNombre() = 0;
};

} // namespace vrn
