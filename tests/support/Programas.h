#pragma once
// The programs of the build that tests run, where CMake puts them; the test programs are built
// after them, so a missing one is a failure, never a skipped test.
#include <stdexcept>
#include <string>

namespace vrntest {

inline std::string RutaPrograma(const std::string& nombre) {
    if (nombre == "dbagent")
        return VRN_PROGRAMA_DBAGENT;
    if (nombre == "dbconfig")
        return VRN_PROGRAMA_DBCONFIG;
    if (nombre == "dbconvert")
        return VRN_PROGRAMA_DBCONVERT;
    if (nombre == "dbdiagnose")
        return VRN_PROGRAMA_DBDIAGNOSE;
    if (nombre == "dbreorg")
        return VRN_PROGRAMA_DBREORG;
    if (nombre == "dbtune")
        return VRN_PROGRAMA_DBTUNE;
    throw std::invalid_argument("the build has no program " + nombre);
}

} // namespace vrntest
