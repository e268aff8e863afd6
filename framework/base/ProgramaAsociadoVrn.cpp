#include "ProgramaAsociadoVrn.h"

#include <mutex>
#include <utility>

namespace vrn {

namespace {

std::mutex& Cerrojo() {
    static std::mutex m;
    return m;
}

TAbreConProgramaAsociado& Actual() {
    static TAbreConProgramaAsociado abre;
    return abre;
}

} // namespace

void SetAbreConProgramaAsociado(TAbreConProgramaAsociado AAbre) {
    std::lock_guard<std::mutex> lock(Cerrojo());
    Actual() = std::move(AAbre);
}

bool AbreConProgramaAsociado(const std::string& ARuta) {
    TAbreConProgramaAsociado abre;
    {
        std::lock_guard<std::mutex> lock(Cerrojo());
        abre = Actual();
    }
    // Called outside the lock: the opener may take its time, or install another one.
    return abre ? abre(ARuta) : false;
}

} // namespace vrn
