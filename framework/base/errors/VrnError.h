#pragma once
#include <stdexcept>
#include <string>

namespace vrn {

// The platform's ordinary exception: every error the system raises itself derives from it.
// The message is UTF-8 and never holds a secret.
class EVrnError : public std::runtime_error {
public:
    explicit EVrnError(const std::string& message) : std::runtime_error(message) {}
};

// Base of objects that can be attached to containers that free them through a base pointer
// (the parameter bag's line objects, list items).
class TObject {
public:
    virtual ~TObject() = default;
};

} // namespace vrn
