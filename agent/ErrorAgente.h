#pragma once
#include "VrnError.h"

#include <string>

namespace vrn::agente {

// A request the agent refuses, with the HTTP status that says why. The message is the answer's
// "detail" and never holds a secret.
class EAgenteRechazo : public EVrnError {
public:
    EAgenteRechazo(int status, const std::string& detalle) : EVrnError(detalle), FStatus(status) {}
    int Status() const { return FStatus; }

private:
    int FStatus;
};

} // namespace vrn::agente
