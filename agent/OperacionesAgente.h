#pragma once
#include "FirebirdAgente.h"

#include <string>

namespace vrn::agente {

// One backup, restore or structure check as a request asks it; paths already checked and
// resolved by the request's handler.
struct TPeticionTarea {
    TConexionFirebird Conexion;
    std::string RutaBD;
    std::string RutaRespaldo;
    std::string NombreRespaldoFdb;
    bool Renombrar = false;
    bool Probar = false;
    bool ConValidar = false;
    bool SinDatos = false;
};

// Each raises EVrnError with the reason (lines joined by LF) and leaves every path the request
// named as it was: work files are removed, and a database or backup is replaced only by a
// complete, checked file, in one rename.
//
// Backup: the server writes a work file beside the backup, which then takes the backup's name.
// "renombrar" does not move the database here: the restore that follows keeps the displaced
// database under "nombre_respaldo_fdb", so the database path is never empty.
void EjecutaRespaldo(const TPeticionTarea& p);
// Restore: only with room for the new database on its disk; into a work file beside the database;
// checked (service result, on line, indices,
// full validation, row counts against the database it replaces when that one can be read); then
// swapped in. With "renombrar" and a "nombre_respaldo_fdb" the replaced database stays under that
// name. A test restore ("probar_restauracion") restores and checks beside the backup and keeps
// nothing.
void EjecutaRestauracion(const TPeticionTarea& p);
// Structure check: a metadata-only backup restored into a scratch database; the server's lines
// about what could not be rebuilt are the error.
void EjecutaValidacionEstructura(const TPeticionTarea& p);

} // namespace vrn::agente
