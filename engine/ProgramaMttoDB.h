#pragma once
#include "IProcesoMttoDB.h"
#include "TextObserverVrn.h"

#include <functional>
#include <string>
#include <vector>

namespace vrn {

class TvrnFuncionesMantenimientoBD;

// The four maintenance programs share one main body; this table holds what differs between them.
enum TvrnPrograma { pgOptimizar, pgConvertir, pgReorganizar, pgDiagnosticar };

struct TvrnDatosPrograma {
    TvrnPrograma Programa;
    const char* Nombre;          // "dbtune", ...
    int MinArgumentos;
    int MaxArgumentos;
    const char* LineaUso;
    const char* TipoProceso;     // TIPO_PROCESO the configuration file must hold
    const char* VersionArchivo;  // VERSION_ARCHIVO it must hold, compared as text
    const char* PrefijoLog;      // "optimizar_", ...
    const char* FormatoFechaLog; // start time in the log-file name
};

const TvrnDatosPrograma& DatosPrograma(TvrnPrograma APrograma);

// What a program plugs into the shared body: its process, and for dbtune its console and memory
// observers, the recipients check and the mail step. Tests also use it to adjust the maintenance
// operations (waits) before the run.
struct TvrnEntornoPrograma {
    std::function<IvrnProcesoMttoDBPtr()> CreaProceso;
    std::function<void(TvrnFuncionesMantenimientoBD&)> PreparaOperaciones;

    // dbtune only.
    std::function<IvrnTextObserverPtr()> CreaObservadorConsola;
    std::function<IvrnTextObserverPtr()> CreaObservadorMemoria;
    // Whether the recipients text is a valid list of addresses.
    std::function<bool(const std::string&)> ValidaDestinatarios;
    // After the run: whether the process read recipients, and the mail of the log.
    std::function<bool()> TieneDestinatarios;
    std::function<bool()> EnviaLogPorCorreo;
    // Why the console observer stopped writing; empty while it writes.
    std::function<std::string()> FalloConsola;
};

// Runs the program with its arguments (without the program name) and returns its exit code:
// 1 when the run over the databases took place, 0 when the program stopped before it, 128 + the
// signal's number when a signal asked it to stop (see InterrupcionVrn.h; each program's main
// installs that handling first).
int EjecutaProgramaMtto(TvrnPrograma APrograma, const std::vector<std::string>& AArgumentos,
                        TvrnEntornoPrograma& AEntorno);

// A company short name becomes a file name on the server: it must not be able to reach another
// folder or device.
bool NombreEmpresaEsSeguro(const std::string& ANombre);

// The services-API server name for a connection: empty for this machine's server (the services
// manager on localhost), otherwise the server name with ":" turned into "/".
std::string ServidorServiciosDe(bool AEsLocal, const std::string& AServerName);

} // namespace vrn
