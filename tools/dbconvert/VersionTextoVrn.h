#pragma once
// Versions of the synchronisation platform travel as dotted text ("7.22.0"); the guards compare
// them with the schema versions of the structure, which are integers.
#include <string>

namespace vrn {

// "a.b.c" as a * 10000 + b * 100 + c (7.22.0 gives 72200). Each part is plain decimal digits: a
// sign, a blank or an empty part is refused with "Formato de versión incorrecto.", as is a text
// without exactly three parts. c and then b must be below 100 ("Versión menor demasiado grande.",
// "Versión mayor demasiado grande."); a is bounded only by the integer the result must fit in
// (beyond it, "Formato de versión incorrecto."). EVrnError in every case.
int VersionTextoAEntero(const std::string& ATexto);

} // namespace vrn
