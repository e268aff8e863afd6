// TvrnConvertirDB, the process a run drives over one database: version check, shut-down, the
// upgrade through the converter engine, the optional optimisation through the data-server agent and
// structure check, and the way back on line, which every path past the shut-down takes. The class's
// other parts: the converter engine in ConvertirDBVrn_Conversion.cpp, the script language in
// ConvertirDBVrn_Script.cpp.
#include "ConvertirDBVrn.h"

#include "ArchivoUtilsVrn.h"
#include "BaseDatosEmpresaVrn.h"
#include "BitacoraVrn.h"
#include "ConexionesVrn.h"
#include "ErrorEstructuraVrn.h"
#include "FuncionesMantenimientoDB.h"
#include "HttpsClientVrn.h"
#include "InterrupcionVrn.h"
#include "ParametrosCapturaVrn.h"
#include "TextObserverVrn.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <string>
#include <vector>

namespace vrn {

namespace {

// The latest structure version a company on the traditional synchroniser can take: later ones
// need the migration to the current synchroniser first.
constexpr int kUltimaVersionSincronizadorTradicional = 1182;

// Stands alone above a structure error. When the agent gives no answer during the optimisation, it
// is joined to kRevisarAgente with a line break so that both show as one message.
const char* const kNotaDistribuidor = "NOTA: Es necesario contactar a su distribuidor Varenta y compartir los "
                                      "siguientes detalles.";
const char* const kRevisarAgente = "Revise que el Agente Servidor de Datos se encuentre en ejecución en el equipo "
                                   "donde están las bases de datos.";

// The test is made on the text of the message, not on an error code. An operation must therefore
// hand its message over with the client's marker intact: without it, a backup that failed because
// the agent is not running would count as a problem of the database and change the result.
bool AgenteSinRespuesta(const std::string& AMsgError) {
    return AMsgError.find(TvrnHttpsClient::kMarcaSinConexion) != std::string::npos;
}

// Eight upper-case hexadecimal digits, fresh for every database: they keep the backup and the
// previous database of one run apart from those of any other.
std::string NuevoIdentificadorCorrida() {
    // The length is tested because substr would quietly give a shorter identifier. ProcesaDB asks
    // for it before anything else, so this exception leaves with the database still on line.
    const std::string guid = TvrnArchivoUtils::GenerarNombreArchivo("");
    if (guid.size() < 8)
        throw EVrnError("No fue posible generar el identificador de la conversión.");
    return guid.substr(0, 8);
}

} // namespace

// The code starts as rpCorrecto and travels by reference through Convierte and its steps, which
// write it only when something goes wrong. Returns before the shut-down succeeds leave directly;
// from then on both the normal end and the exception path try to bring the database back on line.
int TvrnConvertirDB::ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) {
    const std::string nombre = aConfiguracion.GetParamValue("NOMBRE_BD");
    const std::string tipo = aConfiguracion.GetParamValue("TIPO_DB");
    int resultado = rpCorrecto;
    const std::string idCorrida = NuevoIdentificadorCorrida();

    // The previous database's object goes before the new one takes its connection.
    FFuncionesMantenimientoBD.reset();
    // The assignment builds the new object before it destroys the old one, so without the reset
    // above both would exist for a moment. The reference taken next is valid until the next
    // database replaces the object.
    FFuncionesMantenimientoBD = NuevasOperaciones(aConfiguracion);
    TvrnFuncionesMantenimientoBD& operaciones = *FFuncionesMantenimientoBD;

    EnviaMensajeTexto("Conversión de " + nombre + ":", 0, ilInformacion);

    std::string msgError;
    // Failure is told by the message, not by the number: the version counts only when the message
    // is blank.
    const int versionActual = operaciones.GetVersionDB(tipo, msgError);
    if (!Trim(msgError).empty()) {
        EnviaMensajeTexto(EnNegrita("Se presentó un error al convertir."), 1, ilError);
        EnviaMensajeTexto(Trim(msgError), 1, ilError);
        return rpFallo;
    }

    // Kept in a member because later steps need it too: Convierte compares it with the limit of
    // the traditional synchroniser and the compatibility event quotes it.
    FUltimaVersionMetadatos = operaciones.GetUltimaVersionDB(tipo);
    if (FUltimaVersionMetadatos == versionActual) {
        EnviaMensajeTexto("La base de datos está actualizada. No es necesario convertirla.", 1, ilNormal);
        return rpCorrecto;
    }

    // The last check before the shut-down: a stop raised here leaves a database that is still on
    // line, while a later one has to pass through the catch below.
    RevisaInterrupcion();
    EnviaMensajeTexto("Desconectando " + nombre + "...", 1, ilNormal);
    msgError.clear();
    bool usuariosConectados = false;
    if (!operaciones.SetShutDownDB(tipo, msgError, usuariosConectados)) {
        // Never taken off line, so there is nothing to bring back.
        ReportaUsuarios(nombre, tipo, msgError, usuariosConectados, resultado);
        return resultado;
    }

    try {
        Convierte(aConfiguracion, nombre, tipo, idCorrida, DescError, resultado);
    } catch (...) {
        // The database must not stay off line because a step failed unexpectedly, nor the next
        // database reuse this one's connections; the first error is the one to report.
        std::string msgDesconexion;
        // The clean-up calls have their own handlers so that an error of theirs does not take the
        // place of the one being handled; the bare throw at the end then raises the original
        // again.
        try {
            SetConnected(false, msgDesconexion);
        } catch (...) {
        }
        try {
            EnLinea(nombre, tipo);
        } catch (...) {
            // EnLinea also writes messages, so the exception may have come from one of them and
            // not from the operation. This second attempt asks for the database directly and
            // writes nothing.
            std::string msgEnLinea;
            FFuncionesMantenimientoBD->DeleteShutDownDB(tipo, msgEnLinea);
        }
        throw;
    }
    // A database left off line cannot be used: the run must not count it as converted cleanly.
    if (!EnLinea(nombre, tipo) && resultado == rpCorrecto)
        resultado = rpFallo;
    // A code other than rpCorrecto stays as it is even when the way back failed: a conversion that
    // ended as rpConvertidaConProblema keeps that code, and EnLinea has already logged the
    // failure.
    return resultado;
}

// Runs with the database shut down and leaves it so: ProcesaDB brings it back. Success writes
// nothing to AResultado, so the caller must pass it in as rpCorrecto.
void TvrnConvertirDB::Convierte(TvrnParametrosCaptura& aConfiguracion, const std::string& ANombre,
                                const std::string& ATipo, const std::string& AIdCorrida, std::string& DescError,
                                int& AResultado) {
    TvrnFuncionesMantenimientoBD& operaciones = *FFuncionesMantenimientoBD;
    EnviaMensajeTexto("La base de datos " + ANombre + " se desconectó correctamente.", 1, ilNormal);

    std::string msgRuta;
    SetTipoBaseDatos(ATipo);
    SetUserName(aConfiguracion.GetParamValue("USER_NAME"));
    SetUserPsw(aConfiguracion.GetParamValue("PASSWORD"));
    // The two calls to GetConexion differ in the last argument: this result names the target for
    // the connection, while the one asked with false is later split into folder and file name by
    // Optimiza. These properties must be set before SetConnected, which refuses to connect without
    // them.
    SetTargetDatabaseName(operaciones.GetConexion(ATipo, msgRuta, true));
    SetBasePath(operaciones.Conexion() ? operaciones.Conexion()->DataBasePath() : std::string());

    RevisaInterrupcion();
    if (!SetConnected(true, DescError)) {
        EnviaMensajeTexto(Trim(DescError), 1, ilError);
        AResultado = rpFallo;
        return;
    }

    const bool optimizar = aConfiguracion.GetParamValue("OPTIMIZAR") == "S";
    const bool validar = aConfiguracion.GetParamValue("VALIDAR_ESTRUCTURA") == "S";
    msgRuta.clear();
    const std::string rutaLocal = operaciones.GetConexion(ATipo, msgRuta, false);

    // Needs the open target, since the synchroniser is read from its tables. The limit is compared
    // with the catalogue's latest version, not the company's own, because the upgrade goes all the
    // way there: with a catalogue at 1183 a traditional company at 1100 is refused and does not
    // stop at 1182, while with one at 1182 it converts.
    if (EsSincronizadorTradicional() && FUltimaVersionMetadatos > kUltimaVersionSincronizadorTradicional) {
        EnviaMensajeTexto("No fue posible realizar la conversión de empresa.", 2, ilError);
        EnviaMensajeTexto("La versión a la que se desea convertir no soporta instalaciones de KOPA tradicional.", 2,
                          ilError);
        EnviaMensajeTexto("Para convertir la empresa realice el proceso de migración de KOPA tradicional al KOPA en "
                          "conjunto con el Administrador de sucursales.",
                          2, ilError);
        AResultado = rpFallo;
    } else if (!UpgradeTargetDatabase(DescError)) {
        AResultado = rpFallo;
        if (!Trim(DescError).empty())
            EnviaMensajeTexto(Trim(DescError), 2, ilError);
    } else {
        EnviaMensajeTexto("La conversión terminó correctamente.", 1, ilNormal);
        if (optimizar || validar) {
            // Tested once for both optional steps. When it fails neither runs, and the result is
            // rpFallo although the upgrade itself is already done.
            if (!operaciones.CorrespondeConexionConFirebirdPrincipal(DescError)) {
                AResultado = rpFallo;
                EnviaMensajeTexto(DescError, 2, ilError);
            } else {
                bool agenteSinRespuesta = false;
                bool optimizada = false;
                if (optimizar) {
                    RevisaInterrupcion();
                    // A failed optimisation does not end the work: with optimizada false, the
                    // structure check below still runs in full, provided the agent answered.
                    optimizada = Optimiza(ANombre, ATipo, rutaLocal, AIdCorrida, agenteSinRespuesta, AResultado) &&
                                 AResultado != rpConvertidaConProblema;
                }
                // The check is made by the same agent, so once it has failed to answer there is no
                // point in asking again.
                if (validar && !agenteSinRespuesta) {
                    RevisaInterrupcion();
                    ValidaEstructura(ANombre, ATipo, optimizada, DescError, AResultado);
                }
            }
        }
    }
    // Refused, failed and finished upgrades all meet here. The optional steps close the
    // connections themselves, but without them this is the call that does it before the database
    // goes back on line.
    std::string msgDesconexion;
    SetConnected(false, msgDesconexion);
}

// The table is tested before its column, and both before the company object is used, so a database
// without them counts as not traditional.
bool TvrnConvertirDB::EsSincronizadorTradicional() {
    if (!ExisteTabla(*FdbTarget, "DATOS_ADICIONALES") || !ExisteCampo(*FdbTarget, "DATOS_ADICIONALES", "CLAVE"))
        return false;
    TVrnBaseDatosEmpresa empresa(nullptr, *FdbTarget);
    return empresa.UsaKopa() && empresa.EsKoPALegacy();
}

// Leaves the connections closed on every return, so a later step that needs the target must open
// it again. The three agent operations depend on each other in order, and the first failure ends
// the method with false.
bool TvrnConvertirDB::Optimiza(const std::string& ANombre, const std::string& ATipo, const std::string& ARutaLocal,
                               const std::string& AIdCorrida, bool& AAgenteSinRespuesta, int& AResultado) {
    TvrnFuncionesMantenimientoBD& operaciones = *FFuncionesMantenimientoBD;
    // The agent works on the closed file.
    std::string msgDesconexion;
    SetConnected(false, msgDesconexion);

    EnviaMensajeTexto("Optimizando la base de datos " + ANombre + "...", 1, ilNormal);
    EnviaMensajeTexto("Diagnosticando...", 2, ilNormal);
    std::vector<std::string> lineas;
    operaciones.RepararDB(ATipo, lineas);
    // The first line decides: an empty list or an empty first line means that the repair found
    // nothing to report.
    if (!lineas.empty() && !lineas.front().empty()) {
        EnviaMensajeTexto(
            EnNegrita("Se presentó un problema al diagnosticar y reparar la base de datos " + ANombre + "."), 2,
            ilError);
        for (const std::string& linea : lineas)
            EnviaMensajeTexto(Trim(linea), 2, ilError);
        // The conversion went through, but the database is not sound: not a plain success.
        AResultado = rpConvertidaConProblema;
        return false;
    }

    const char separador = SeparadorRuta ? SeparadorRuta : '/';
    // The folder must come with its final separator, because its length is used to cut out the
    // file name. For the path "D:/Datos/Empresa.fdb", the name "Ventas" and the identifier
    // "1A2B3C4D", the backup is "D:/Datos/Respaldos/EMPRESA_CONVERSION_1A2B3C4D.fbk" and the
    // previous database becomes "D:/Datos/Ventas_1A2B3C4D.fdb". The file name is put in upper case
    // first so that its extension is removed however it was written.
    const std::string carpeta = TvrnArchivoUtils::CarpetaDeRuta(ARutaLocal, separador);
    const std::string archivo = ARutaLocal.substr(carpeta.size());
    const std::string carpetaRespaldos = carpeta + "Respaldos" + separador;
    const std::string rutaRespaldo =
        carpetaRespaldos + ReplaceAll(UpperCase(archivo), ".FDB", "") + "_CONVERSION_" + AIdCorrida + ".fbk";
    // A file name without a dot gives an empty extension; substr called with npos would throw.
    const std::size_t punto = archivo.rfind('.');
    const std::string extension = punto == std::string::npos ? std::string() : archivo.substr(punto);
    const std::string nombreTemporal = ANombre + "_" + AIdCorrida + extension;
    const std::string rutaTemporal = carpeta + nombreTemporal;
    TvrnArchivoUtils::AsegurarCarpetaComoSuPadre(carpetaRespaldos);

    EnviaMensajeTexto("Respaldando la base de datos...", 2, ilNormal);
    std::string msgError;
    // Backup and restore must receive the same pair of paths: the restore reads the file written
    // here, and the temporary path is the name the previous database is left under.
    if (!operaciones.RespaldarConGbak(ATipo, rutaRespaldo, rutaTemporal, true, msgError)) {
        AAgenteSinRespuesta = AgenteSinRespuesta(msgError);
        EnviaMensajeTexto(
            EnNegrita("Se presentó un problema al realizar el respaldo de la base de datos " + ANombre + "."), 2,
            ilError);
        if (AAgenteSinRespuesta)
            EnviaMensajeTexto(EnNegrita(std::string(kNotaDistribuidor) + "\r\n" + kRevisarAgente), 2, ilError);
        EnviaMensajeTexto(msgError, 2, ilError);
        // An agent that is not running found nothing against the database: its line says what to
        // do, and the converted database keeps its result.
        if (!AAgenteSinRespuesta)
            AResultado = rpConvertidaConProblema;
        return false;
    }

    EnviaMensajeTexto("Se ha renombrado la base de datos " + ANombre + " al nombre de " + nombreTemporal + ".", 2,
                      ilNormal);
    EnviaMensajeTexto("Restaurando la base de datos...", 2, ilNormal);
    msgError.clear();
    if (!operaciones.RestaurarConGbak(ATipo, rutaRespaldo, rutaTemporal, true, msgError, false)) {
        // The agent swaps the restored copy in only when it is sound: on any failure the previous
        // database is still at its path.
        AAgenteSinRespuesta = AgenteSinRespuesta(msgError);
        EnviaMensajeTexto(
            EnNegrita("Se presentó un problema al realizar la restauración de la base de datos " + ANombre + "."), 2,
            ilError);
        EnviaMensajeTexto("Regresando la base de datos " + ANombre + " a su estado previo a la optimización...", 2,
                          ilNormal);
        if (AAgenteSinRespuesta)
            EnviaMensajeTexto(EnNegrita(std::string(kNotaDistribuidor) + "\r\n" + kRevisarAgente), 2, ilError);
        EnviaMensajeTexto(msgError, 2, ilError);
        // Set even when the agent did not answer, unlike in the backup.
        AResultado = rpConvertidaConProblema;
        return false;
    }
    EnviaMensajeTexto("La optimización de la base de datos " + ANombre + " terminó correctamente.", 1, ilNormal);
    return true;
}

void TvrnConvertirDB::ValidaEstructura(const std::string& ANombre, const std::string& ATipo, bool AOptimizada,
                                       std::string& DescError, int& AResultado) {
    // A freshly restored database was rebuilt object by object: its structure already passed.
    const std::string sufijo = AOptimizada || ATipo == "KX" ? "" : " [esto puede tardar unos minutos]";
    EnviaMensajeTexto("Validando estructura" + sufijo + "...", 1, ilNormal);
    if (AOptimizada) {
        EnviaMensajeTexto("La validación de estructura terminó correctamente.", 1, ilNormal);
        return;
    }

    TvrnFuncionesMantenimientoBD& operaciones = *FFuncionesMantenimientoBD;
    // The program's own connections are closed before the database changes between off line and on
    // line.
    std::string msgDesconexion;
    SetConnected(false, msgDesconexion);
    // The agent works on the database through the server like any user: it must be on line.
    std::string msgEnLinea;
    operaciones.DeleteShutDownDB(ATipo, msgEnLinea);

    bool correcta = false;
    // While this block runs the database is on line, so an exception must not skip the new
    // shut-down. A failure of that shut-down is swallowed in the handler to let the first error go
    // on.
    try {
        std::string msgError;
        correcta = operaciones.ValidarEstructuraDB(ATipo, msgError);
        if (!correcta)
            ReportaErrorEstructura(ANombre, msgError, DescError, AResultado);
    } catch (...) {
        try {
            ApagaDeNuevo(ANombre, ATipo, AResultado);
        } catch (...) {
        }
        throw;
    }
    // Runs after the error report and can overwrite its result: a structure error sets
    // rpConvertidaConProblema, but a user who connected during the check turns it into rpOcupada.
    ApagaDeNuevo(ANombre, ATipo, AResultado);
    if (correcta)
        EnviaMensajeTexto("La validación de estructura terminó correctamente.", 1, ilNormal);
}

// The class of the error decides the result: no answer from the agent leaves it as it was, the
// three middle classes give rpFallo, and an incompatibility of the structure ends as
// rpConvertidaConProblema once the target could be opened for the event, or as rpFallo if it could
// not.
void TvrnConvertirDB::ReportaErrorEstructura(const std::string& ANombre, const std::string& AMsgError,
                                             std::string& DescError, int& AResultado) {
    EnviaMensajeTexto(
        EnNegrita("Se presentó un problema al validar la estructura de la base de datos " + ANombre + "."), 2, ilError);
    EnviaMensajeTexto(EnNegrita(kNotaDistribuidor), 2, ilError);
    const TvrnErrorEstructura error = ClasificaErrorEstructura(AMsgError, TvrnOrdenErrorEstructura::VersionPrimero);
    switch (error.Clase) {
    case TvrnClaseErrorEstructura::AgenteSinRespuesta:
        EnviaMensajeTexto(kRevisarAgente, 2, ilError);
        break;
    case TvrnClaseErrorEstructura::VersionAgente:
    case TvrnClaseErrorEstructura::General:
    case TvrnClaseErrorEstructura::EntradaSalida:
        AResultado = rpFallo;
        break;
    case TvrnClaseErrorEstructura::Estructura:
        break;
    }
    EnviaMensajeTexto(error.Texto, 2, ilError);
    if (error.Clase != TvrnClaseErrorEstructura::Estructura)
        return;

    // Only an incompatibility of the structure itself goes to the company's event log, where
    // the product shows it to its users.
    if (!SetConnected(true, DescError)) {
        EnviaMensajeTexto(Trim(DescError), 1, ilError);
        AResultado = rpFallo;
        return;
    }
    EscribeEventoCompatibilidad(QuitaMarcadoresTexto(error.Texto));
    // Closed again here because ValidaEstructura shuts the database down right after this report.
    std::string msgDesconexion;
    SetConnected(false, msgDesconexion);
    AResultado = rpConvertidaConProblema;
}

// Expects the target to be open, which the caller sees to. Exceptions end here, so a failed event
// changes neither the result nor the rest of the run.
void TvrnConvertirDB::EscribeEventoCompatibilidad(const std::string& ADetalles) {
    try {
        TvrnBitacora bitacora("Conversión de base de datos", "Validar estructura");
        // The log borrows the connection, which FdbTarget still owns; it is detached once the
        // event is added.
        bitacora.SetDatabase(FdbTarget.get());
        TvrnParametrosCaptura descripcion;
        descripcion.SetParamValue("DESC", "Conversión a la versión " + std::to_string(FUltimaVersionMetadatos) +
                                              " genera problemas de compatibilidad.\r\nDetalles:\r\n" + ADetalles);
        bitacora.AddEvent("", "Error en Validar estructura", descripcion.GetParamsText());
        bitacora.SetDatabase(nullptr);
    } catch (...) {
        // The event only repeats what the run's log already says.
    }
}

// Silent on success. A failure is reported exactly like that of the first shut-down, replacing the
// result reached so far.
void TvrnConvertirDB::ApagaDeNuevo(const std::string& ANombre, const std::string& ATipo, int& AResultado) {
    std::string msgError;
    bool usuariosConectados = false;
    if (!FFuncionesMantenimientoBD->SetShutDownDB(ATipo, msgError, usuariosConectados))
        ReportaUsuarios(ANombre, ATipo, msgError, usuariosConectados, AResultado);
}

// Overwrites whatever result there was: rpFallo first, then rpOcupada when connected users were
// the cause. If their list cannot be obtained, the heading stands without names and the code is
// still rpOcupada.
void TvrnConvertirDB::ReportaUsuarios(const std::string& ANombre, const std::string& ATipo,
                                      const std::string& AMsgError, bool AUsuariosConectados, int& AResultado) {
    EnviaMensajeTexto(EnNegrita("Se presentó un error al desconectar " + ANombre + "."), 1, ilError);
    if (!Trim(AMsgError).empty())
        EnviaMensajeTexto(Trim(AMsgError), 1, ilError);
    AResultado = rpFallo;
    if (!AUsuariosConectados)
        return;
    AResultado = rpOcupada;
    EnviaMensajeTexto(EnNegrita("Se detectaron los siguientes usuarios conectados:"), 1, ilError);
    std::vector<std::string> usuarios;
    std::string msgUsuarios;
    if (FFuncionesMantenimientoBD->ObtenerUsuariosConectados(ATipo, usuarios, msgUsuarios))
        for (const std::string& usuario : usuarios)
            EnviaMensajeTexto(Trim(usuario), 2, ilError);
}

// Leaves the result code to the caller: at the normal end ProcesaDB turns a false into rpFallo if
// nothing worse was set, and while an exception is being handled it ignores the answer because the
// error goes on anyway.
bool TvrnConvertirDB::EnLinea(const std::string& ANombre, const std::string& ATipo) {
    EnviaMensajeTexto("Conectando " + ANombre + "...", 1, ilNormal);
    std::string msgError;
    if (FFuncionesMantenimientoBD->DeleteShutDownDB(ATipo, msgError)) {
        EnviaMensajeTexto("La base de datos " + ANombre + " se conectó correctamente.", 1, ilNormal);
        return true;
    }
    EnviaMensajeTexto(EnNegrita("Se presentó un error al conectar " + ANombre + "."), 1, ilError);
    if (!Trim(msgError).empty())
        EnviaMensajeTexto(Trim(msgError), 1, ilError);
    return false;
}

} // namespace vrn
