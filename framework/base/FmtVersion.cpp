/*
 * Splits a packed version by decimal position: 72200 gives "7.22.0".
 */
#include "FmtVersion.h"

namespace vrn {

std::string VersionEnteroATexto(int version) {
    return std::to_string(version / 10000) + "." + std::to_string((version % 10000) / 100) + "." +
           std::to_string(version % 100);
}

} // namespace vrn
