/*
 * Forwards each maintenance operation to the strategy held in FFirebirdStrategy and lets its
 * results and exceptions through. ConfiguraEstrategiaFirebird, or SetEstrategia in the header, has
 * to come first, because the operations reach the strategy through Estrategia, which throws while
 * none is set.
 */
#include "FirebirdFuncs.h"

#include "ConexionesVrn.h"
#include "FactoryFirebirdStrategyVrn.h"
#include "VrnError.h"

namespace vrn {

void TvrnFirebirdFuncs::ConfiguraEstrategiaFirebird(TvrnConexiones& aConexionVrn, const std::string& aUser,
                                                    const std::string& aPassword,
                                                    const std::string& aPathInstallFirebird) {
    // Replaces a strategy set earlier. For a taLocal connection ServerName is passed too, but the
    // factory then uses this machine's address instead.
    FFirebirdStrategy = TvrnFactoryFirebirdStrategy::GetStrategyFirebird(
        aConexionVrn.TipoAcceso() == taLocal, aUser, aPassword, aConexionVrn.ServerName(), aPathInstallFirebird);
}

IvrnFirebirdStrategy& TvrnFirebirdFuncs::Estrategia() {
    // Calling before configuring is a programming error; say so rather than crash.
    if (!FFirebirdStrategy)
        throw EVrnError("No se ha configurado la estrategia de Firebird.");
    return *FFirebirdStrategy;
}

void TvrnFirebirdFuncs::ValidarEstructura(const std::string& ARutaBD) { Estrategia().ValidarEstructura(ARutaBD); }

void TvrnFirebirdFuncs::RespaldarBaseDatos(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                                           const std::string& aRutaRenombradoFdb, bool aRenombrar) {
    Estrategia().Respaldar(aRutaBD, aRutaRespaldo, aRutaRenombradoFdb, aRenombrar);
}

void TvrnFirebirdFuncs::RestaurarBaseDatos(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                                           const std::string& aRutaRenombradoFdb, bool aRenombrar) {
    // The last argument, aSinDatos, is fixed to false: this class asks for a full restore here,
    // and a trial one goes through ProbarRestauracion.
    Estrategia().Restaurar(aRutaBD, aRutaRespaldo, aRutaRenombradoFdb, aRenombrar, false);
}

void TvrnFirebirdFuncs::RestaurarConValidacion(const std::string& aRutaBD, const std::string& aRutaRespaldo) {
    Estrategia().RestaurarConValidacion(aRutaBD, aRutaRespaldo);
}

void TvrnFirebirdFuncs::ProbarRestauracion(const std::string& aRutaRespaldo) {
    Estrategia().ProbarRestauracion(aRutaRespaldo);
}

int TvrnFirebirdFuncs::GetVersionFirebirdInstalacionPrincipal() { return Estrategia().GetFirebirdVersion(); }

} // namespace vrn
