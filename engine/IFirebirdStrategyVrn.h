#pragma once
#include <memory>
#include <string>

namespace vrn {

// The Firebird work that needs the database server's own tools and file system. Every operation
// reports failure by raising an exception whose message is meant for the user; a run asked to stop
// while one waits raises EVrnInterrupcion (InterrupcionVrn.h) instead, which is no failure of the
// work.
class IvrnFirebirdStrategy {
public:
    virtual ~IvrnFirebirdStrategy() = default;

    virtual void ValidarEstructura(const std::string& aRutaBD) = 0;
    virtual void Respaldar(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                           const std::string& aRutaRenombradoFdb, bool aRenombrar) = 0;
    virtual void Restaurar(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                           const std::string& aRutaRenombradoFdb, bool aRenombrar, bool aSinDatos) = 0;
    virtual void RestaurarConValidacion(const std::string& aRutaBD, const std::string& aRutaRespaldo) = 0;
    virtual void ProbarRestauracion(const std::string& aRutaRespaldo) = 0;
    virtual std::string GbakVersion(const std::string& aRutaGBak) = 0;
    virtual std::string GetRutaInstalacionFirebirdActual() = 0;
    virtual int GetFirebirdVersion() = 0;
    virtual bool EsFirebirdLocal() = 0;
};

using IvrnFirebirdStrategyPtr = std::shared_ptr<IvrnFirebirdStrategy>;

} // namespace vrn
