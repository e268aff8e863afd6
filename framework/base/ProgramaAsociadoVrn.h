#pragma once
// Opening a file with the program the desktop associates with its kind (a saved workbook shown
// in the user's spreadsheet program). Only a desktop can do that: the desktop library installs
// its opener when its application object starts, and the console programs, which never link it,
// keep the default, which starts nothing and answers false.
#include <functional>
#include <string>

namespace vrn {

// Hands the file at the path to the desktop; true when the desktop took it.
using TAbreConProgramaAsociado = std::function<bool(const std::string& ARuta)>;

// Replaces the process's opener; an empty one puts the default back.
void SetAbreConProgramaAsociado(TAbreConProgramaAsociado AAbre);

// Opens the file through the installed opener; false when none is installed or it refused.
bool AbreConProgramaAsociado(const std::string& ARuta);

} // namespace vrn
