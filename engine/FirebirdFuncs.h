#pragma once
#include "IFirebirdStrategyVrn.h"

#include <string>

namespace vrn {

class TvrnConexiones;

// What the maintenance operations hold for one call: the strategy for the selected connection.
// Every operation forwards to it; its exceptions pass through.
class TvrnFirebirdFuncs {
public:
    TvrnFirebirdFuncs() = default;

    void ConfiguraEstrategiaFirebird(TvrnConexiones& aConexionVrn, const std::string& aUser,
                                     const std::string& aPassword, const std::string& aPathInstallFirebird);
    // For callers (and tests) that already have a strategy.
    void SetEstrategia(IvrnFirebirdStrategyPtr aEstrategia) { FFirebirdStrategy = std::move(aEstrategia); }

    void ValidarEstructura(const std::string& ARutaBD);
    void RespaldarBaseDatos(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                            const std::string& aRutaRenombradoFdb, bool aRenombrar);
    void RestaurarBaseDatos(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                            const std::string& aRutaRenombradoFdb, bool aRenombrar);
    void RestaurarConValidacion(const std::string& aRutaBD, const std::string& aRutaRespaldo);
    void ProbarRestauracion(const std::string& aRutaRespaldo);
    int GetVersionFirebirdInstalacionPrincipal();

private:
    IvrnFirebirdStrategy& Estrategia();
    IvrnFirebirdStrategyPtr FFirebirdStrategy;
};

} // namespace vrn
