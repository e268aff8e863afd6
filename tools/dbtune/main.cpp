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
    // A syntax check; the mail server has the last word.
    entorno.ValidaDestinatarios = [](const std::string& d) { return vrn::DestinatariosValidos(d); };
    entorno.TieneDestinatarios = [proceso] { return !proceso->Destinatarios().empty(); };
    entorno.EnviaLogPorCorreo = [proceso, consola, memoria] {
        // Without a log folder no observer listens to the process: its mail lines go to the
        // console, indented as the run manager would.
        const vrn::TMensajeTextoEvent delManager = proceso->GetOnMensajeTextoEvent();
        if (proceso->LogPath().empty())
            proceso->SetOnMensajeTextoEvent([consola](const std::string& m, int nivel, vrn::TvrnInfoLevel) {
                consola->Update(std::string(static_cast<std::size_t>(nivel > 0 ? nivel : 0) * 2, ' ') + m);
            });
        bool enviado = false;
        try {
            enviado = proceso->SendLogEmail(memoria->Buffer());
        } catch (const std::exception& e) {
            // The run is over and counted: a mail that could not start is reported, and the exit
            // code stays the run's.
            proceso->EnviaMensajeTexto(" ", 0, vrn::ilNormal);
            proceso->EnviaMensajeTexto(e.what(), 0, vrn::ilError);
        }
        proceso->SetOnMensajeTextoEvent(delManager);
        return enviado;
    };
    return vrn::EjecutaProgramaMtto(vrn::pgOptimizar, argumentos, entorno);
}
