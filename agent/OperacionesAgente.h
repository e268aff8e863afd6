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
// Backup: the server writes a work file (mode 0600) beside the backup, which then takes the
// backup's name. "renombrar" says that the restore that follows replaces the database: it does not
// move the database here (the restore keeps the displaced database under "nombre_respaldo_fdb", so
// the database path is never empty), but from the backup's snapshot on nobody else may write to
// it. The database must be shut down by the tools; the backup runs in single-user shut-down, where
// its own attachment is the only one, and leaves the database in full shut-down, where none is
// possible. Someone attached refuses it as busy, and the database gets back the state it had.
void EjecutaRespaldo(const TPeticionTarea& p);
// Restore: only with room for the new database on its disk; into a work file beside the database;
// checked (service result, on line, indices, full validation, and the row counts of the database
// it replaces as the backup found them); then swapped in. An existing database is replaced only
// by the backup the agent made of it with "renombrar", and only while it is still in the full
// shut-down that backup left, its header unchanged, checked when the task starts and again just
// before the swap; otherwise it is kept and the copy removed. The copy takes its place in
// multi-user shut-down, for the tools to diagnose before they bring it on line. With
// "renombrar" and a "nombre_respaldo_fdb" the replaced database stays under that name, still in
// full shut-down. A test restore ("probar_restauracion") restores and checks beside the backup and
// keeps nothing.
void EjecutaRestauracion(const TPeticionTarea& p);
// Structure check: a metadata-only backup restored into a scratch database; the server's lines
// about what could not be rebuilt are the error.
void EjecutaValidacionEstructura(const TPeticionTarea& p);

} // namespace vrn::agente
