// dbconvert: brings the selected databases of a configuration file to the latest structure
// version of the conversion catalogue, optionally optimising and checking their structure after.
#include "ConvertirDBVrn.h"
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
    entorno.CreaProceso = [] { return std::make_shared<vrn::TvrnConvertirDB>(); };
    return vrn::EjecutaProgramaMtto(vrn::pgConvertir, argumentos, entorno);
}
