#pragma once
// Workbooks in the Office Open XML format (.xlsx): written with libxlsxwriter, read with libzip
// and pugixml.
#include "LibroExcelVrn.h"

#include <string>

namespace vrn {

// Writes the workbook to `ruta`. The file appears whole or not at all: it is built apart and then
// renamed onto the name, so an existing file is replaced only by a complete one (and keeps its
// mode). Failure: EVrnError with the cause.
void GuardaLibroXlsx(const TvrnLibroExcel& libro, const std::string& ruta);

// The first worksheet of the workbook at `ruta`. Only a regular file is read. A damaged or
// oversized package (cut short, not a zip, parts that unpack to more than the limits below, XML
// that declares a document type) raises EVrnError with the cause; nothing is read partly.
TvrnHojaLeida LeeHojaXlsx(const std::string& ruta);

// Limits of the reading: what one part may unpack to, and one row or string of a part.
inline constexpr std::size_t kMaxParteXlsx = 1024u << 20;
inline constexpr std::size_t kMaxElementoXlsx = 64u << 20;

} // namespace vrn
