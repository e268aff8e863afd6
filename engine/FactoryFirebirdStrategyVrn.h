#pragma once
#include "IFirebirdStrategyVrn.h"

#include <string>

namespace vrn {

class TvrnFactoryFirebirdStrategy {
public:
    // Always the agent strategy; a local connection talks to the agent on this machine.
    static IvrnFirebirdStrategyPtr GetStrategyFirebird(bool EsLocal, const std::string& aUser,
                                                       const std::string& aPassword, const std::string& aServidor,
                                                       const std::string& aPathInstallFirebird);
};

} // namespace vrn
