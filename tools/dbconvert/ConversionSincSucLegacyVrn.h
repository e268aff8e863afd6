#pragma once
// The guard of companies that still synchronise their branches with the traditional
// synchroniser. It stays out of the way until a conversion crosses a change of the synchronisation
// schema: then a branch must not take a schema its synchronising company does not have yet, nor
// convert while platform downloads or synchronisation commands are still waiting, and the
// synchronising company generates its commands by hand while its structure changes. At the end
// the synchronising company queues its new schema version for the synchronisation agent.
#include "DateTimeVrn.h"
#include "IConverSincSucVrn.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vrn {

class TvrnConvertirDB;
class TvrnDAQuery;
class TvrnDATransaction;
class TvrnHttpsClient;

// -- the synchronisation platform's address --------------------------------------------------------
//
// Machine-wide settings (ProgramData.xml of the common application data folder), key
// "\Software\Varenta\Sincronizacion":
//   UrlApiPlataforma  base URL of the platform's API, "https://host[:port][/prefix]"; the request
//                     paths are appended to it. Only https is used: with an empty value, one of
//                     another scheme, or one holding a query or a fragment, nothing is sent and
//                     the platform counts as unreachable.
//   CertificadoCA     optional PEM file with the certificate (or its CA) of a platform that
//                     presents a private certificate; empty: the system's trusted authorities.
// The peer is always verified, chain and host name.
inline constexpr const char* kClavePlataformaSincronizacion = "\\Software\\Varenta\\Sincronizacion";
inline constexpr const char* kValorUrlApiPlataforma = "UrlApiPlataforma";
inline constexpr const char* kValorCertificadoCAPlataforma = "CertificadoCA";

struct TvrnPlataformaSincronizacion {
    std::string UrlApi; // without a final "/"; empty when the setting is missing or not https
    std::string ArchivoCertificadoCA;
};

// The settings above as they stand now.
TvrnPlataformaSincronizacion LeePlataformaSincronizacion();

// The "date" header of the platform's requests: "Thu, 05 Mar 2026 09:07:03 GMT" for that local
// time. The platform was built around this text, local clock and "GMT" label together, so it is
// kept as it is. A zone offset (days) other than 0 replaces "GMT" with "+hhmm" or "-hhmm".
std::string FechaEncabezadoPlataforma(TDateTime AHoraLocal, double ADesfaseDias = 0);

class TvrnConversionSincSucLegacy : public IVrnConverSincSuc {
public:
    // How long a platform request may wait, in milliseconds.
    static constexpr int kTiempoEsperaPlataforma = 15000;

    // Binds the converter's three conversion events to this guard; the converter gives its own
    // bindings back before it releases the guard.
    explicit TvrnConversionSincSucLegacy(TvrnConvertirDB& ADBCreator);
    ~TvrnConversionSincSucLegacy() override;
    TvrnConversionSincSucLegacy(const TvrnConversionSincSucLegacy&) = delete;
    TvrnConversionSincSucLegacy& operator=(const TvrnConversionSincSucLegacy&) = delete;

    // "Sincronizadora" or "Sucursal"; `ADesc` unchanged for a company with neither role.
    void GetDescTipoSincronizacion(std::string& ADesc) override;
    void GetTipoSincronizacion(std::string& ATipo) override;
    void InicioConversionesDB(TvrnConvertirDB& ASender, int AVersionDeseada, bool& AError,
                              std::string& AMsgError) override;
    void FinConversionesDB(TvrnConvertirDB& ASender, bool& AError, std::string& AMsgError) override;
    void CambioVersionDB(TvrnConvertirDB& ASender, int& AVersionActual, int& AVersionDeseada, bool& AError,
                         std::string& AMsgError) override;

    // Tests shorten the wait for a platform that does not answer.
    void SetTiempoEspera(int AMilisegundos);

private:
    std::string LeeRol();
    std::string LeeDatoNodo(const std::string& ATipoReg);
    bool TriggersActivos();
    void EjecutaProcedimiento(const char* ANombre);
    int VersionEsquema(int AVersionDB);
    bool HayComandosPendientes(int AEsquemaDeseado);
    bool UltimoIdComandoPlataforma(std::string& AIdComando);
    void EncolaVersionEsquema(int AVersionEsquema);
    bool PidePlataforma(const std::string& ARuta, const std::vector<std::pair<std::string, std::string>>& AParametros,
                        std::string& ARespuesta, std::string& AMsgError);
    bool RevisaPlataforma(int AEsquemaDeseado, std::string& AMsgError);

    std::string FTipoBaseDatos;
    bool FTriggersActivos = true;
    std::unique_ptr<TvrnDAQuery> FibsqlGetDatos;
    std::unique_ptr<TvrnDATransaction> FTransaction;
    std::unique_ptr<TvrnDAQuery> FibsqlGetDatosMetadatos;
    std::unique_ptr<TvrnDATransaction> FTransactionMetadatos;
    TvrnConvertirDB& FDBCreator;
    std::string FVersionApi;
    std::string FIdNodo;
    std::string FIdSubscripcion;
    std::unique_ptr<TvrnHttpsClient> FHttpClientPlataforma;
    int FVersionActual = 0;
    int FVersionDeseada = 0;
    // The event bindings reach the guard through this, so that a binding left behind by a caller
    // that released the guard early finds nobody instead of a freed object.
    std::shared_ptr<TvrnConversionSincSucLegacy*> FVivo;
};

} // namespace vrn
