#pragma once
// The database-wait cursor of the desktop programs: the application-wide override cursor, so it
// shows over every window while a request runs and nests as the logic layers nest their waits.
#include "CursorEsperaVrn.h"

namespace vrn {

class TvrnCursorEsperaQt : public IvrnCursorEspera {
public:
    void MuestraEsperaSQL() override;
    void Restaura() override;
};

// Installs it as the process's wait cursor; the desktop programs call it once at start-up.
void InstalaCursorEsperaQt();

} // namespace vrn
