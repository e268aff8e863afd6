#pragma once
#include "IniFileVrn.h"

#include <string>

namespace vrn {

// The program's built-in version table: one integer version (and an optional letter suffix) per
// module of the product, read once at start-up.

struct TVersionModulo {
    int Version = 0;
    std::string Sufijo;
};

// Module code of the data-server agent, whose version the Firebird strategy sends as the client's.
inline constexpr const char* kModuloAgenteServidorDatos = "ASD";
// Module code of the configuration database.
inline constexpr const char* kModuloConfiguracion = "KX";
inline constexpr int kAnioSistema = 2026;

// The built-in table, INI text with the section "[Versiones]".
const std::string& TablaVersionesSis();

// Loads the table and sets the system year in the common values. Called once per run.
void CargaVersionesSis();

// Reads one module's entry: the number at the start of its text and, when the text is not a
// plain number, the letters at its end as the suffix. A missing code gives 0 and no suffix.
void LeeVersionModulo(const std::string& codigo, int& version, std::string& sufijo, const TvrnIniTexto& ini);

// The loaded value of a module (0 and no suffix for a module the loader does not know or before
// the table was loaded).
TVersionModulo VersionModulo(const std::string& codigo);

// "a.b.c" of the system version number; the programs never set that number, so it reads "0.0.0".
const std::string& VersionSistemaTexto();

} // namespace vrn
