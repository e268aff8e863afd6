#pragma once
// Workbooks in the Excel 97-2003 format (.xls): BIFF8 records of our own in an OLE2 compound file
// that libgsf writes, read with libfreexl.
#include "LibroExcelVrn.h"

#include <string>

namespace vrn {

// The workbook stream (BIFF8) of the workbook: one worksheet with its cells, fonts, number
// formats, fill, column widths and frozen rows, and nothing else.
std::string FlujoLibroXls(const TvrnLibroExcel& libro);

// Writes the workbook to `ruta`, whole or not at all, as GuardaLibroXlsx does. Failure: EVrnError
// with the cause.
void GuardaLibroXls(const TvrnLibroExcel& libro, const std::string& ruta);

// The first worksheet of the workbook at `ruta` (only a regular file is read). A formula cell gives
// the result saved with it, as the .xlsx reading does; an error value gives nothing. A damaged
// file, one that is not a workbook or one protected by a password raises EVrnError with the cause.
TvrnHojaLeida LeeHojaXls(const std::string& ruta);

} // namespace vrn
