/*
 * Picks the strategy object behind the Firebird maintenance operations: local and remote
 * connections both get the agent strategy, and only the server address differs.
 */
#include "FactoryFirebirdStrategyVrn.h"

#include "FirebirdRemoteStrategyVrn.h"

namespace vrn {

IvrnFirebirdStrategyPtr TvrnFactoryFirebirdStrategy::GetStrategyFirebird(bool EsLocal, const std::string& aUser,
                                                                         const std::string& aPassword,
                                                                         const std::string& aServidor,
                                                                         const std::string& aPathInstallFirebird) {
    // EsLocal sets aServidor aside; the strategy's constructor reads 3050 as the Firebird port.
    return std::make_shared<TvrnFirebirdStrategyRemote>(aUser, aPassword, EsLocal ? "127.0.0.1:3050" : aServidor,
                                                        aPathInstallFirebird);
}

} // namespace vrn
