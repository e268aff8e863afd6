#pragma once
#include "IFirebirdStrategyVrn.h"

#include <functional>
#include <memory>
#include <string>

namespace vrn {

class TvrnHttpsClient;

// "configAgente.conf" in the folder "Varenta" of the machine's common application data: lines
// name=value (UTF-8). The client uses "puerto" (the agent's port) and "certificado_ca" (a PEM
// file with the agent's certificate or its CA, for an agent whose certificate no public
// authority signs). The agent on a database server reads its own settings from the same file.
std::string RutaConfigAgente();

struct TvrnConfigAgenteCliente {
    bool Existe = false;          // the file was there and could be read
    std::string Puerto;           // "8443" unless the file names another
    std::string ArchivoCertificadoCA;
};
TvrnConfigAgenteCliente LeeConfigAgente(const std::string& archivo);

// The value of a key in name=value text (names without regard to case, blanks around both
// dropped); empty when absent.
std::string ValorConfigAgente(const std::string& texto, const std::string& clave);

// The client's version text for the agent's compatibility check ("a.b.c" of the agent entry of the
// built-in version table). Every strategy constructor sets it.
const std::string& VersionClienteAgente();

// Waits of the agent protocol. Production keeps the designed values; tests shorten them.
struct TvrnEsperasAgente {
    int TimeoutMs = 30000;        // each request's response time-out
    int PausaSondeoMs = 5000;     // between two polls of a running task
    int FallosSondeoPermitidos = 5; // failed polls in a row that are retried
    std::function<void(int ms)> Espera; // how to wait; empty: sleep
};

// The strategy that hands the work to the data-server agent over HTTPS.
class TvrnFirebirdStrategyRemote : public IvrnFirebirdStrategy {
public:
    static constexpr const char* kPuertoAgenteDefault = "8443";
    static constexpr const char* kPuertoFirebirdDefault = "3050";

    TvrnFirebirdStrategyRemote(const std::string& aUser, const std::string& aPassword, const std::string& aServer,
                               const std::string& aPathInstallFirebird);
    ~TvrnFirebirdStrategyRemote() override;

    void ValidarEstructura(const std::string& aRutaBD) override;
    void Respaldar(const std::string& aRutaBD, const std::string& aRutaRespaldo, const std::string& aRutaRenombradoFdb,
                   bool aRenombrar) override;
    void Restaurar(const std::string& aRutaBD, const std::string& aRutaRespaldo, const std::string& aRutaRenombradoFdb,
                   bool aRenombrar, bool aSinDatos) override;
    void RestaurarConValidacion(const std::string& aRutaBD, const std::string& aRutaRespaldo) override;
    void ProbarRestauracion(const std::string& aRutaRespaldo) override;
    std::string GbakVersion(const std::string& aRutaGBak) override;
    std::string GetRutaInstalacionFirebirdActual() override;
    int GetFirebirdVersion() override;
    bool EsFirebirdLocal() override;

    bool ServicioEnEjecucion();

    const std::string& Server() const { return FServer; }
    const std::string& PuertoFirebird() const { return FPuertoFirebird; }
    const std::string& PuertoAgenteSD() const { return FPuertoAgenteSD; }
    const TvrnEsperasAgente& Esperas() const { return FEsperas; }
    void SetEsperas(TvrnEsperasAgente value) { FEsperas = std::move(value); }

private:
    std::unique_ptr<TvrnHttpsClient> CreaClienteAgente(const std::string& aPath);
    void VerificaVersionAgente();
    void LeePuertoAgente();
    void EjecutaTarea(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                      const std::string& aRutaRenombradoFdb, const std::string& aPath, bool aRenombrar, bool aProbar,
                      bool aConValidar, bool aSinDatos);
    void EnviaTarea(const std::string& aPath, const std::string& aCuerpo);
    void EsperaTarea(TvrnHttpsClient& aCliente, const std::string& aTaskId, const std::string& aSistema);
    void Espera(int ms);

    std::string FUser;
    std::string FPassword;
    std::string FServer;
    std::string FPuertoFirebird;
    std::string FPuertoAgenteSD;
    std::string FPathInstallFirebird;
    std::string FArchivoCertificadoCA;
    TvrnEsperasAgente FEsperas;
};

} // namespace vrn
