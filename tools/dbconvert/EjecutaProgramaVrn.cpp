/*
 * Starts a named program from one folder and reduces its outcome to a single number. The name and
 * then the file are checked before LanzaProceso gets the absolute path, and a failure up to that
 * point gives kProgramaNoIniciado. After that the caller either gets kProgramaActivo at once or
 * waits until the program ends or a stop request arrives, which leaves as an exception.
 */
#include "EjecutaProgramaVrn.h"

#include "InterrupcionVrn.h"
#include "ProcesoExternoVrn.h"
#include "VrnError.h"

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

namespace {

// A name that can only mean a file of the folder itself.
bool NombreAceptable(const std::string& APrograma) {
    return !APrograma.empty() && APrograma != "." && APrograma.find('/') == std::string::npos &&
           APrograma.find("..") == std::string::npos && APrograma.find('\0') == std::string::npos;
}

} // namespace

int EjecutaProgramaEspera(const std::string& APrograma, const std::vector<std::string>& AArgumentos,
                          const std::string& ACarpeta, const std::vector<std::string>& AVariables, bool AEspera) {
    if (!NombreAceptable(APrograma) || ACarpeta.empty())
        return kProgramaNoIniciado;
    std::error_code ec;
    // Absolute, because the child changes to the folder before the program is looked up.
    const std::filesystem::path carpeta = std::filesystem::absolute(ACarpeta, ec);
    if (ec)
        return kProgramaNoIniciado;
    const std::string ruta = (carpeta / APrograma).string();
    struct stat datos {};
    // A directory can pass the X_OK test too, hence the separate check of the file type; stat
    // follows symbolic links, so a link to a regular file is accepted.
    if (::stat(ruta.c_str(), &datos) != 0 || !S_ISREG(datos.st_mode) || ::access(ruta.c_str(), X_OK) != 0)
        return kProgramaNoIniciado;

    TvrnProgramaExterno p;
    p.Programa = ruta;
    p.Argumentos = AArgumentos;
    p.Variables = AVariables;
    p.DirectorioTrabajo = carpeta.string();
    p.Entrada = TvrnFlujoProceso::Nulo();
    p.GrupoPropio = AEspera;
    TvrnProcesoExterno proceso;
    try {
        proceso = LanzaProceso(p);
    } catch (const EVrnError&) {
        return kProgramaNoIniciado;
    }
    if (!AEspera) {
        proceso.Suelta();
        return kProgramaActivo;
    }
    bool detenido = false;
    const TvrnFinProceso fin = proceso.EsperaConParo([] { return Interrumpido(); },
                                                     std::chrono::milliseconds(kGraciaProgramaMs), detenido);
    // Tested before the result is read: a program ended by SIGTERM would otherwise come back as an
    // ordinary 143 (128 + 15).
    if (detenido)
        throw EVrnInterrupcion(SenalInterrupcion());
    return fin.PorSenal() ? kProgramaPorSenal + fin.Senal : fin.Codigo;
}

} // namespace vrn
