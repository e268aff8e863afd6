// dbdiagnose: validates the selected databases of a configuration file, repairs them on request,
// lists their inactive indices and checks their structure through the data-server agent.
#include "DiagnosticoDBVrn.h"
#include "InterrupcionVrn.h"
#include "ProgramaMttoDB.h"

#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything else starts a thread: see InterrupcionVrn.h.
    vrn::InstalaManejoInterrupcion();
    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    vrn::TvrnEntornoPrograma entorno;
    entorno.CreaProceso = [] { return std::make_shared<vrn::TvrnDiagnosticoDB>(); };
    return vrn::EjecutaProgramaMtto(vrn::pgDiagnosticar, argumentos, entorno);
}
