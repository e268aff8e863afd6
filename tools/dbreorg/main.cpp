// dbreorg: reorganises the databases that its configuration file names (sweep, index rebuild,
// validation), each taken off line while it is worked on.
#include "InterrupcionVrn.h"
#include "ProgramaMttoDB.h"
#include "ReorganizarDBVrn.h"

#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // Before anything else starts a thread: see InterrupcionVrn.h.
    vrn::InstalaManejoInterrupcion();
    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    vrn::TvrnEntornoPrograma entorno;
    entorno.CreaProceso = [] { return std::make_shared<vrn::TvrnReorganizarDB>(); };
    return vrn::EjecutaProgramaMtto(vrn::pgReorganizar, argumentos, entorno);
}
