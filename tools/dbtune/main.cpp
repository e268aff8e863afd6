// dbtune: optimises the selected databases of a configuration file: each is diagnosed, its
// structure checked, backed up and restored in place through the data-server agent, and the
// restored copy diagnosed again.
#include "ObserverMemVrn.h"
#include "ObserverTerminalVrn.h"
#include "OptimizarDBWindowsVrn.h"
#include "InterrupcionVrn.h"
#include "ProgramaMttoDB.h"

#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything else starts a thread: see InterrupcionVrn.h.
    vrn::InstalaManejoInterrupcion();
    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    auto proceso = std::make_shared<vrn::TvrnOptimizarDBWindows>();
    auto consola = std::make_shared<vrn::TvrnObserverTerminal>();
    auto memoria = std::make_shared<vrn::TvrnObserverMem>();

    vrn::TvrnEntornoPrograma entorno;
    entorno.CreaProceso = [proceso] { return proceso; };
    entorno.CreaObservadorConsola = [consola] { return consola; };
    entorno.CreaObservadorMemoria = [memoria] { return memoria; };
    entorno.FalloConsola = [consola] { return consola->MensajeFalloEscritura(); };
    // A syntax check only, until the mail of the log exists; the mail server has the last word.
    entorno.ValidaDestinatarios = [](const std::string& d) { return vrn::DestinatariosValidos(d); };
    entorno.TieneDestinatarios = [proceso] { return !proceso->Destinatarios().empty(); };
    // No mail can be sent yet: the open line "Enviando log por correo... " says so instead of "ok".
    // With a log folder the run's observers (log file, console, memory) take it through the
    // process; without one only the console shows the run.
    entorno.EnviaLogPorCorreo = [proceso, consola] {
        if (!proceso->LogPath().empty())
            proceso->EnviaMensajeTexto(vrn::kCorreoNoDisponible, 0, vrn::ilError);
        else
            consola->Update(vrn::kCorreoNoDisponible);
        return false;
    };
    return vrn::EjecutaProgramaMtto(vrn::pgOptimizar, argumentos, entorno);
}
