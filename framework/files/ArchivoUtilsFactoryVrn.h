#pragma once
#include "ArchivoUtilsVrn.h"

namespace vrn {

// Chooses the file utilities for where the program's user sits.
class TvrnArchivoUtilsFactory {
public:
    static constexpr int TipoLocal = 1;
    static constexpr int TipoHostWeb = 2;
    // 1 the desktop implementation, 2 the web host's, anything else (-1 by custom) the web
    // host's when EsHostWeb is set, else the desktop one.
    static const TvrnArchivoUtils& CreateArchivoUtils(int ATipo = -1);
};

} // namespace vrn
