#include "ReorganizarDBVrn.h"

#include "ConexionesVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "DAIBCStoredProc.h"
#include "FuncionesMantenimientoDB.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"
#include "InterrupcionVrn.h"
#include "ParametrosCapturaVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace vrn {

namespace {

const char* const kLibreriaCliente = "fbclient.dll";
const char* const kProcReconstruirIndice = "RECONSTRUIR_INDICE";

// Structure versions from which on (exclusive) a database carries GET_INDICES and
// RECONSTRUIR_INDICE.
constexpr int kVersionMinimaEmpresa = 1144;
constexpr int kVersionMinimaConfiguracion = 1008;

// The commit triggers that InactivaTriggersOnCommit is about to switch off, read beforehand so
// that the log names them even when the run is cut short before they are switched on again.
const char* const kSqlTriggersOnCommitActivos = "SELECT RDB$TRIGGER_NAME AS TRIGGER_NAME FROM RDB$TRIGGERS "
                                                "WHERE RDB$SYSTEM_FLAG = 0 AND RDB$TRIGGER_TYPE = 8195 AND "
                                                "RDB$TRIGGER_INACTIVE = 0 ORDER BY RDB$TRIGGER_NAME";

const char* const kVersionNoSoportada = "No es posible optimizar los índices.\r\nLa versión de la base de datos no "
                                        "soporta esta opción.\r\nConvierta la base de datos a la última versión y "
                                        "vuelva a intentar.";
const char* const kErrorInactivarTriggers = "<vrn_b>Se presentó un error al inactivar algunos Triggers de la "
                                            "empresa.<!vrn_b>";
const char* const kErrorReactivarTriggers = "<vrn_b>Se presentó un error al reactivar los triggers de la "
                                            "empresa.<!vrn_b>";
const char* const kErrorListaIndices = "<vrn_b>Se presentó un error al obtener la lista de índices.<!vrn_b>";
const char* const kErrorConexionIndices = "<vrn_b>Se presentó un error al abrir la conexión para optimizar los "
                                          "índices.<!vrn_b>";
const char* const kAvisoTriggers = "Triggers que se inactivarán mientras se optimizan los índices: ";
// Completes the open progress line of an index whose rebuild failed, so that the error lines
// start on lines of their own.
const char* const kFinLineaError = " (Error)";

bool TieneLineas(const std::vector<std::string>& lineas) {
    return std::any_of(lineas.begin(), lineas.end(), [](const std::string& l) { return !l.empty(); });
}

// "%1.4n": four decimals with the thousands separators of the process-wide format settings.
std::string FormatoSelectividad(double ASelectividad) {
    return FormatNum(ASelectividad, true, 18, 4, 4, "N");
}

// Test hook: while the file that this variable names exists, each index waits before its rebuild,
// its line already in the log and the commit triggers off, so that a test can end the program at
// exactly that point. Production leaves it unset.
const char* const kVariablePausaPrueba = "VRN_PRUEBA_PAUSA_INDICES";

void PausaDePrueba() {
    const char* archivo = std::getenv(kVariablePausaPrueba);
    if (archivo == nullptr || *archivo == '\0')
        return;
    struct stat st {};
    while (::stat(archivo, &st) == 0 && !Interrumpido())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

TvrnReorganizarDB::TvrnReorganizarDB() { FDescProcMtto = "reorganizaron"; }

TvrnReorganizarDB::~TvrnReorganizarDB() {
    try {
        CancelaTrnIndices();
    } catch (...) {
    }
    try {
        DesconectaDBIndices();
    } catch (...) {
    }
    FOptimizarIndice.reset();
    FtrnIndices.reset();
    FDtbsDatabase.reset();
    FFuncionesMantenimientoBD.reset();
}


void TvrnReorganizarDB::ReportaFalla(const std::string& ATitulo, const std::string& ADetalle, int ANivel) {
    EnviaMensajeTexto(ATitulo, ANivel, ilError);
    EnviaMensajeTexto(ADetalle, ANivel + 1, ilError);
}

// -- the steps ------------------------------------------------------------------------------------

int TvrnReorganizarDB::ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string&) {
    int resultado = rpCorrecto;
    std::vector<std::string> triggers;
    bool desconectada = false;

    // The previous database's object goes first: the same database listed twice must not find its
    // own record of triggers still held.
    FFuncionesMantenimientoBD.reset();
    FFuncionesMantenimientoBD = NuevasOperaciones(aConfiguracion);
    FNombreDB = aConfiguracion.GetParamValue("NOMBRE_BD");
    FNombreConexion = aConfiguracion.GetParamValue("CONEXION");
    FUserName = aConfiguracion.GetParamValue("USER_NAME");
    FPassword = aConfiguracion.GetParamValue("PASSWORD");
    FTipoDB = aConfiguracion.GetParamValue("TIPO_DB");
    FOpciones.RecolectarBasura = aConfiguracion.GetParamValue("RECOLECTAR_BASURA") == "S";
    FOpciones.OptimizarIndices = aConfiguracion.GetParamValue("OPTIMIZAR_INDICES") == "S";
    FOpciones.Desconectar = aConfiguracion.GetParamValue("DESCONECTAR") == "S";
    FOpciones.Diagnosticar = aConfiguracion.GetParamValue("DIAGNOSTICAR") == "S";

    try {
        EnviaMensajeTexto("Reorganización de " + FNombreDB + ":", 0, ilInformacion);
        bool seguir = true;
        if (FOpciones.Desconectar) {
            seguir = Desconecta(resultado);
            desconectada = seguir;
        }
        if (seguir) {
            // Between steps a stop asked for by a signal ends the work; the epilogue then puts the
            // database back in order.
            RevisaInterrupcion();
            EnviaMensajeTexto("Reorganizando " + FNombreDB + "...", 1, ilNormal);
            if (FOpciones.RecolectarBasura)
                RecolectaBasura(resultado);
            RevisaInterrupcion();
            if (FOpciones.OptimizarIndices)
                OptimizaIndices(resultado, triggers);
            RevisaInterrupcion();
            if (FOpciones.Diagnosticar)
                Diagnostica(resultado);
        }
    } catch (...) {
        // The exception is the manager's to report; the epilogue's own failures give way to it.
        Epilogo(resultado, triggers, desconectada);
        throw;
    }
    if (std::exception_ptr falla = Epilogo(resultado, triggers, desconectada))
        std::rethrow_exception(falla);
    return resultado;
}

bool TvrnReorganizarDB::Desconecta(int& AResultado) {
    EnviaMensajeTexto("Desconectando " + FNombreDB + "...", 1, ilNormal);
    std::string msg;
    bool usuariosConectados = false;
    if (FFuncionesMantenimientoBD->SetShutDownDB(FTipoDB, msg, usuariosConectados)) {
        EnviaMensajeTexto("La base de datos " + FNombreDB + " se desconectó correctamente.", 1, ilNormal);
        return true;
    }
    AResultado = rpFallo;
    ReportaFalla("<vrn_b>Se presentó un error al desconectar " + FNombreDB + ".<!vrn_b>", msg, 1);
    if (usuariosConectados) {
        AResultado = rpOcupada;
        std::vector<std::string> usuarios;
        std::string msgUsuarios;
        if (FFuncionesMantenimientoBD->ObtenerUsuariosConectados(FTipoDB, usuarios, msgUsuarios)) {
            EnviaMensajeTexto("<vrn_b>Se detectaron los siguientes usuarios conectados:<!vrn_b>", 2, ilError);
            EnviaMensajeTexto(UneTextos(usuarios, ", "), 3, ilError);
        } else {
            EnviaMensajeTexto(msgUsuarios, 3, ilError);
        }
    }
    return false;
}

void TvrnReorganizarDB::RecolectaBasura(int& AResultado) {
    EnviaMensajeTexto("Recolectando basura...", 1, ilNormal);
    std::vector<std::string> lineas;
    FFuncionesMantenimientoBD->RecolectarBasura(FTipoDB, lineas);
    // A sweep that worked leaves one empty line; a failure leaves its message.
    if (!TieneLineas(lineas)) {
        EnviaMensajeTexto("La recolección de basura terminó correctamente.", 1, ilNormal);
        return;
    }
    AResultado = rpFallo;
    EnviaMensajeTexto("<vrn_b>Se presentó un error al recolectar la basura.<!vrn_b>", 1, ilError);
    for (const auto& linea : lineas)
        if (!linea.empty())
            EnviaMensajeTexto(linea, 2, ilError);
}

bool TvrnReorganizarDB::VersionSoportaOptimizacion() {
    int minima;
    if (FTipoDB == "EM")
        minima = kVersionMinimaEmpresa;
    else if (FTipoDB == "KX")
        minima = kVersionMinimaConfiguracion;
    else
        return false;
    std::string msg;
    return FFuncionesMantenimientoBD->GetVersionDB(FTipoDB, msg) > minima;
}

void TvrnReorganizarDB::OptimizaIndices(int& AResultado, std::vector<std::string>& ATriggers) {
    EnviaMensajeTexto("Optimizando índices...", 1, ilNormal);
    if (!VersionSoportaOptimizacion()) {
        AResultado = rpFallo;
        EnviaMensajeTexto(kVersionNoSoportada, 2, ilError);
        return;
    }

    // Reaching the database through the rebuild's own connection is checked before any trigger
    // is switched off: without it there is nothing to rebuild.
    std::string msg;
    if (!ConectaDBIndices(msg)) {
        AResultado = rpFallo;
        ReportaFalla(kErrorConexionIndices, msg, 2);
        return;
    }
    InactivaTriggers(AResultado, ATriggers);
    ConfirmaTrnIndices();

    std::vector<std::string> indices;
    if (!FFuncionesMantenimientoBD->GetIndices(FTipoDB, indices, msg)) {
        AResultado = rpFallo;
        ReportaFalla(kErrorListaIndices, msg, 2);
        return;
    }
    // Connected only now, after the commit triggers went off, so that the rebuild's commit
    // does not run them.
    if (!ConectaDBIndices(msg)) {
        AResultado = rpFallo;
        ReportaFalla(kErrorConexionIndices, msg, 2);
        return;
    }
    ReconstruyeIndices(indices, AResultado);
    ConfirmaTrnIndices();
    DesconectaDBIndices();
}

void TvrnReorganizarDB::InactivaTriggers(int& AResultado, std::vector<std::string>& ATriggers) {
    std::vector<std::string> activos;
    std::string msg;
    const bool leidos = LeeTriggersOnCommitActivos(activos, msg);
    DesconectaDBIndices();
    if (!leidos) {
        // Nothing is switched off that the log could not name first.
        AResultado = rpFallo;
        ReportaFalla(kErrorInactivarTriggers, msg, 2);
        return;
    }
    if (!activos.empty())
        EnviaMensajeTexto(kAvisoTriggers + UneTextos(activos, ", "), 2, ilNormal);

    std::vector<std::string> inactivados;
    const bool inactivos = FFuncionesMantenimientoBD->InactivaTriggersOnCommit(FTipoDB, inactivados, msg);
    // Whatever the call returned is switched on again by the epilogue, even after a failure
    // (switching on a trigger that stayed on changes nothing).
    ATriggers = inactivados;
    std::vector<std::string> sinAviso;
    for (const auto& nombre : inactivados)
        if (std::find(activos.begin(), activos.end(), nombre) == activos.end())
            sinAviso.push_back(nombre);
    if (!sinAviso.empty())
        EnviaMensajeTexto(kAvisoTriggers + UneTextos(sinAviso, ", "), 2, ilNormal);
    if (!inactivos) {
        AResultado = rpFallo;
        ReportaFalla(kErrorInactivarTriggers, msg, 2);
    }
}

bool TvrnReorganizarDB::LeeTriggersOnCommitActivos(std::vector<std::string>& ATriggers, std::string& AMsgError) {
    ATriggers.clear();
    AMsgError.clear();
    try {
        IniciaTrnIndices();
        TvrnDAQuery consulta;
        consulta.SetDatabase(FDtbsDatabase.get());
        consulta.SetTransaction(FtrnIndices.get());
        consulta.SetSQL({kSqlTriggersOnCommitActivos});
        consulta.ExecQuery();
        if (consulta.Active()) {
            for (consulta.First(); !consulta.Eof(); consulta.Next())
                ATriggers.push_back(TrimRight(consulta.FieldByName("TRIGGER_NAME")->AsString()));
            consulta.Close();
        }
        ConfirmaTrnIndices();
        return true;
    } catch (const std::exception& e) {
        AMsgError = e.what();
        try {
            CancelaTrnIndices();
        } catch (...) {
        }
        return false;
    }
}

void TvrnReorganizarDB::ReconstruyeIndices(const std::vector<std::string>& AIndices, int& AResultado) {
    IniciaTrnIndices();
    for (const auto& indice : AIndices) {
        // Between two indices, not inside one's line: the epilogue undoes this database's rebuilds.
        RevisaInterrupcion();
        const std::string nombre = Trim(indice);
        const std::string titulo = "<vrn_b>Se presentó un error al reconstruir el índice " + nombre + ".<!vrn_b>";
        bool lineaAbierta = false;
        try {
            EnviaMensajeTexto("Optimizando " + nombre + "...VRN_NO_SALTAR_LINEA", 2, ilNormal);
            lineaAbierta = true;
            PausaDePrueba();
            double selectividad = 0;
            std::string msg;
            if (OptimizaIndice(nombre, selectividad, msg)) {
                const std::string texto = " (Ok selectividad: " + FormatoSelectividad(selectividad) + ")";
                lineaAbierta = false;
                EnviaMensajeTexto(texto, 0, ilNormal);
                continue;
            }
            // The first failure undoes every rebuild of this database.
            AResultado = rpFallo;
            CancelaTrnIndices();
            lineaAbierta = false;
            EnviaMensajeTexto(kFinLineaError, 0, ilError);
            ReportaFalla(titulo, msg, 2);
            break;
        } catch (const std::exception& e) {
            AResultado = rpFallo;
            CancelaTrnIndices();
            if (lineaAbierta)
                EnviaMensajeTexto(kFinLineaError, 0, ilError);
            ReportaFalla(titulo, e.what(), 2);
            break;
        }
    }
}

void TvrnReorganizarDB::Diagnostica(int& AResultado) {
    std::vector<std::string> lineas;
    EnviaMensajeTexto("Diagnosticando " + FNombreDB + "...", 1, ilNormal);
    const bool diagnosticada = FFuncionesMantenimientoBD->DiagnosticarDB(FTipoDB, lineas);
    // The report is judged by its lines; a validation that could not run at all is a failure
    // even without one.
    if (diagnosticada && !TieneLineas(lineas)) {
        EnviaMensajeTexto("El diagnóstico terminó correctamente.", 1, ilNormal);
        return;
    }
    AResultado = rpFallo;
    EnviaMensajeTexto("<vrn_b>Se presentó un error al diagnosticar " + FNombreDB + ".<!vrn_b>", 1, ilError);
    for (const auto& linea : lineas)
        if (!linea.empty())
            EnviaMensajeTexto(linea, 2, ilError);
}

// -- the epilogue ---------------------------------------------------------------------------------

std::exception_ptr TvrnReorganizarDB::Epilogo(int& AResultado, std::vector<std::string>& ATriggers,
                                              bool ADesconectada) {
    // Every part runs even when an earlier one fails: triggers left off or a database left off
    // line are worse than a second error. The first failure is handed back.
    std::exception_ptr primera;
    auto paso = [&](auto&& accion) {
        try {
            accion();
        } catch (...) {
            if (!primera)
                primera = std::current_exception();
        }
    };
    paso([&] { CancelaTrnIndices(); });
    paso([&] { DesconectaDBIndices(); });
    paso([&] {
        if (!ATriggers.empty())
            ReactivaTriggers(AResultado, ATriggers);
    });
    paso([&] {
        if (ADesconectada)
            Conecta(AResultado);
    });
    ATriggers.clear();
    if (primera)
        AResultado = rpFallo;
    return primera;
}

void TvrnReorganizarDB::ReactivaTriggers(int& AResultado, const std::vector<std::string>& ATriggers) {
    // One call per trigger, each in a transaction of its own: a trigger that cannot be switched
    // on leaves the others on.
    std::vector<std::pair<std::string, std::string>> fallas;
    for (const auto& trigger : ATriggers) {
        std::string msg;
        bool activado = false;
        try {
            activado = FFuncionesMantenimientoBD->ActivaTriggers(FTipoDB, {trigger}, msg);
        } catch (const std::exception& e) {
            msg = e.what();
        }
        if (!activado)
            fallas.emplace_back(trigger, msg);
    }
    if (fallas.empty())
        return;
    AResultado = rpFallo;
    EnviaMensajeTexto(kErrorReactivarTriggers, 2, ilError);
    for (const auto& [trigger, msg] : fallas) {
        EnviaMensajeTexto("No fue posible reactivar el trigger " + trigger + ".", 3, ilError);
        EnviaMensajeTexto(msg, 4, ilError);
    }
}

void TvrnReorganizarDB::Conecta(int& AResultado) {
    EnviaMensajeTexto("Conectando " + FNombreDB + "...", 1, ilNormal);
    std::string msg;
    bool conectada = false;
    try {
        conectada = FFuncionesMantenimientoBD->DeleteShutDownDB(FTipoDB, msg);
    } catch (const std::exception& e) {
        msg = e.what();
    }
    if (conectada) {
        EnviaMensajeTexto("La base de datos " + FNombreDB + " se conectó correctamente.", 1, ilNormal);
        return;
    }
    // Left off line, the database cannot be used: that is no correct reorganisation.
    EnviaMensajeTexto("<vrn_b>Se presentó un error al conectar " + FNombreDB + ".<!vrn_b>", 1, ilError);
    AResultado = rpFallo;
    EnviaMensajeTexto(msg, 1, ilError);
}

// -- the rebuild's own connection -----------------------------------------------------------------

bool TvrnReorganizarDB::ConectaDBIndices(std::string& AMsgError) {
    if (!FFuncionesMantenimientoBD->InicializaConexion(FNombreConexion, AMsgError))
        return false;
    AMsgError.clear();
    if (!FDtbsDatabase) {
        FDtbsDatabase = std::make_unique<TvrnDADatabase>();
        FDtbsDatabase->SetLibraryName(kLibreriaCliente);
        FDtbsDatabase->SetTimeout(0);
        FDtbsDatabase->SetWaitForRestoreConnect(0);
        FDtbsDatabase->SetUseLoginPrompt(false);
        FDtbsDatabase->DBParams() = {"user_name=" + FUserName, "password=" + FPassword};
        FDtbsDatabase->Options().SetCharset("ISO8859_1");
    }
    DesconectaDBIndices();
    const std::string ruta = FFuncionesMantenimientoBD->GetConexion(FTipoDB, AMsgError, true);
    // A path refused with a reason (a company name that would leave the data folder) never
    // reaches the server.
    if (ruta.empty() && !AMsgError.empty())
        return false;
    try {
        FDtbsDatabase->SetDBName(ruta);
        FDtbsDatabase->Connect();
        return true;
    } catch (const EIBCError& e) {
        if (GetIBErrorCode(e) == ibcodes::BadOds)
            AMsgError = "La base de datos " + FNombreDB + " no es\rcompatible con el servidor Firebird 5.0.\rEs "
                        "necesario convertirla a la nueva versión vía un respaldo\ry una restauración en la "
                        "administración del sistema.";
        else
            AMsgError = TvrnFuncionesMantenimientoBD::MensajeErrorConexion(
                e, FNombreDB, FFuncionesMantenimientoBD->Conexion()->ConexionActual(), FDtbsDatabase->DBName());
        return false;
    }
}

void TvrnReorganizarDB::IniciaTrnIndices() {
    if (!FtrnIndices) {
        FtrnIndices = std::make_unique<TvrnDATransaction>();
        FtrnIndices->SetDefaultDatabase(FDtbsDatabase.get());
        FDtbsDatabase->SetDefaultTransaction(FtrnIndices.get());
    }
    FtrnIndices->StartTransaction();
}

void TvrnReorganizarDB::CreaOptimizarIndice() {
    if (FOptimizarIndice)
        return;
    FOptimizarIndice = std::make_unique<TvrnDAStoredProc>();
    FOptimizarIndice->SetDatabase(FDtbsDatabase.get());
    FOptimizarIndice->SetTransaction(FtrnIndices.get());
    FOptimizarIndice->SetStoredProcName(kProcReconstruirIndice);
}

bool TvrnReorganizarDB::OptimizaIndice(const std::string& ANombreIndice, double& ASelectividad,
                                       std::string& AMsgError) {
    AMsgError.clear();
    ASelectividad = 0;
    if (!FtrnIndices || !FtrnIndices->InTransaction()) {
        AMsgError = "No es posible optimizar el índice " + ANombreIndice + " debido a que no hay una transacción activa.";
        return false;
    }
    bool optimizado = false;
    try {
        CreaOptimizarIndice();
        FOptimizarIndice->ParamByName("V_NOMBRE_INDICE")->SetAsString(ANombreIndice);
        FOptimizarIndice->ExecProc();
        ASelectividad = 1.0 - static_cast<double>(FOptimizarIndice->ParamByName("ESTADISTICA_ACTUAL")->AsFloat());
        optimizado = true;
    } catch (const std::exception& e) {
        AMsgError = e.what();
    }
    if (FOptimizarIndice) {
        try {
            FOptimizarIndice->Close();
        } catch (...) {
        }
    }
    return optimizado;
}

void TvrnReorganizarDB::ConfirmaTrnIndices() {
    if (FtrnIndices && FtrnIndices->InTransaction())
        FtrnIndices->Commit();
}

void TvrnReorganizarDB::CancelaTrnIndices() {
    if (FtrnIndices && FtrnIndices->InTransaction())
        FtrnIndices->Rollback();
}

void TvrnReorganizarDB::DesconectaDBIndices() {
    // The call was prepared on this attachment; the next database prepares its own.
    if (FOptimizarIndice)
        FOptimizarIndice->UnPrepare();
    if (FDtbsDatabase && FDtbsDatabase->Connected())
        FDtbsDatabase->Disconnect();
}

} // namespace vrn
