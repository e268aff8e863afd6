#include "CursorEsperaVrn.h"

#include <mutex>
#include <utility>

namespace vrn {

namespace {

std::mutex& Cerrojo() {
    static std::mutex m;
    return m;
}

std::shared_ptr<IvrnCursorEspera>& Actual() {
    static std::shared_ptr<IvrnCursorEspera> c;
    return c;
}

} // namespace

void SetCursorEspera(std::shared_ptr<IvrnCursorEspera> cursor) {
    std::lock_guard<std::mutex> lock(Cerrojo());
    Actual() = std::move(cursor);
}

std::shared_ptr<IvrnCursorEspera> CursorEspera() {
    std::lock_guard<std::mutex> lock(Cerrojo());
    return Actual();
}

TvrnEsperaSQL::TvrnEsperaSQL() : FCursor(CursorEspera()) {
    if (FCursor)
        FCursor->MuestraEsperaSQL();
}

TvrnEsperaSQL::~TvrnEsperaSQL() {
    try {
        Restaura();
    } catch (...) {
        // A cursor that cannot be put back must not turn an unwinding exception into a crash.
    }
}

void TvrnEsperaSQL::Restaura() {
    if (!FCursor)
        return;
    std::shared_ptr<IvrnCursorEspera> cursor = std::move(FCursor);
    FCursor.reset();
    cursor->Restaura();
}

} // namespace vrn
