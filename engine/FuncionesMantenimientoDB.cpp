/*
 * Runs maintenance on the databases of one selected connection: queries, shut-down states,
 * validation, commit triggers, structure versions and tasks for the agent. A type code picks the
 * database, and GetConexion turns it into a path, with the server for client connections and
 * without it for services and the agent. Queries share one connection, query and transaction,
 * opened by ConectarDB and closed again by TerminaEnTransaccionSelects. Most failures come back as
 * a message text beside a false or -1 result. FNombreConexion, the user and the password must be
 * set before the first operation, and FNombreDB before work on a company database.
 */
#include "FuncionesMantenimientoDB.h"

#include "AlSalirVrn.h"
#include "ConexionesVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "DAIBCServices.h"
#include "DAIBCStoredProc.h"
#include "DialogsSp.h"
#include "FbClientVrn.h"
#include "FirebirdFuncs.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"
#include "InterrupcionVrn.h"
#include "ProgramaMttoDB.h"
#include "RegistroTriggersVrn.h"
#include "ShellFoldersVrn.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"
#include "XmlRegistryVrn.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace vrn {

namespace {

const char* const kLibreriaCliente = "fbclient.dll";
const char* const kConsulteDistribuidor = "Consulte a su distribuidor autorizado Varenta.";

// The alias NOMBRE_BD is the column name that GetAllEmpresas reads, so both have to change
// together.
const char* const kSqlEmpresas = "SELECT NOMBRE_CORTO AS NOMBRE_BD FROM EMPRESAS";
const char* const kSqlUsuarios = "SELECT DISTINCT(MON$USER) FROM MON$ATTACHMENTS";
// Asks only whether the table RDB$CONFIG exists. GetVersionPorRDBConfig looks at whether a row
// came back and not at its values.
const char* const kSqlRdbConfig = " SELECT\r\n     RDB$RELATION_NAME,\r\n     RDB$RELATION_TYPE\r\n FROM RDB$RELATIONS\r\n"
                                  " WHERE RDB$RELATION_NAME = 'RDB$CONFIG';";
const char* const kSqlDataTypeCompatibility = "  SELECT RDB$CONFIG_VALUE AS RESULTADO\r\n  FROM RDB$CONFIG\r\n"
                                              "  WHERE RDB$CONFIG_NAME = 'DataTypeCompatibility'";
// The value is the path of the security database; LeeRutaInstalacionFirebird keeps its folder and
// uses it as the install path sent to the agent.
const char* const kSqlRutaSeguridad = " SELECT RDB$CONFIG_VALUE\r\n FROM RDB$CONFIG\r\n"
                                      " WHERE RDB$CONFIG_NAME = 'SecurityDatabase';";
const char* const kSqlIndices = "SELECT * FROM GET_INDICES";
// A foreign key's index names the index it references (RDB$FOREIGN_KEY); the constraint that owns
// that index belongs to the related table. Joining by constraint name instead would only match
// where someone named the primary key and its index alike, never for unnamed constraints.
const char* const kSqlIndicesInactivos =
    "SELECT A.RDB$INDEX_NAME AS \"INDICE\", A.RDB$RELATION_NAME AS \"TABLA\", B.RDB$RELATION_NAME AS "
    "\"TABLA_RELACION\" FROM RDB$INDICES A LEFT JOIN RDB$RELATION_CONSTRAINTS B ON B.RDB$INDEX_NAME = "
    "A.RDB$FOREIGN_KEY WHERE A.RDB$INDEX_INACTIVE != 0 AND A.RDB$INDEX_INACTIVE IS NOT NULL";
// The names are read first so that the record names them on disk before any goes off; each then
// goes to ALTER TRIGGER as a delimited identifier (a trigger created with a quoted name: lower
// case, blanks, a quote of its own).
const char* const kSqlTriggersOnCommitActivos = "SELECT TRIM(TRAILING FROM RDB$TRIGGER_NAME) AS TRIGGER_NAME\r\n"
                                                "  FROM RDB$TRIGGERS\r\n"
                                                "  WHERE RDB$SYSTEM_FLAG = 0 AND\r\n"
                                                "  RDB$TRIGGER_TYPE = 8195 AND\r\n"
                                                "  RDB$TRIGGER_INACTIVE = 0";
// The same filter as the query for active triggers, with the inactive flag turned round.
// RestauraTriggersInactivos compares its result with the names on record, so both queries must
// trim the names in the same way.
const char* const kSqlTriggersOnCommitInactivos = "SELECT TRIM(TRAILING FROM RDB$TRIGGER_NAME) AS TRIGGER_NAME\r\n"
                                                  "  FROM RDB$TRIGGERS\r\n"
                                                  "  WHERE RDB$SYSTEM_FLAG = 0 AND\r\n"
                                                  "  RDB$TRIGGER_TYPE = 8195 AND\r\n"
                                                  "  RDB$TRIGGER_INACTIVE = 1";
// PSQL takes no ALTER TRIGGER directly, so the block runs it through EXECUTE STATEMENT. With the
// closing part below, the name TR_A gives EXECUTE STATEMENT 'ALTER TRIGGER "TR_A" INACTIVE';
// inside BEGIN and END.
const char* const kSqlInactivaTriggerAntes = "EXECUTE BLOCK\r\nAS\r\nBEGIN\r\n  EXECUTE STATEMENT ";
const char* const kSqlActivaTriggerAntes = "EXECUTE BLOCK\r\nAS\r\nBEGIN\r\n"
                                           "  /* Activamos el trigger en su propia transacción. */\r\n"
                                           "  EXECUTE STATEMENT ";
// Closes the block for both openings above, the one that switches off and the one that switches
// on.
const char* const kSqlActivaTriggerDespues = ";\r\nEND";

// Used where no friendlier text fits: it shows the error number, the path and the server's own
// words, so that support has something to go on.
std::string ErrorConexionGeneral(const EIBCError& E, const std::string& ARuta) {
    return "Error #" + std::to_string(GetIBErrorCode(E)) + " al intentar la conexión a \r\n" + ARuta + "\r\n" +
           E.what() + "\r\n " + kConsulteDistribuidor;
}

std::string NoExiste(const std::string& nombreBD) { return "La base de datos \"" + nombreBD + ".fdb\" no existe."; }

std::string NoCompatibleEmpresa(const std::string& nombreBD) {
    return "La base de datos de la empresa " + nombreBD +
           " no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs necesario convertirla a la nueva versión vía un "
           "respaldo\r\ny una restauración en la administración del sistema.";
}

// Differs from NoCompatibleEmpresa only in not calling the database a company's; CambiaEstadoDB
// uses it for whatever type it was given.
std::string NoCompatible(const std::string& nombreBD) {
    return "La base de datos " + nombreBD +
           " no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs necesario convertirla a la nueva versión vía un "
           "respaldo\r\ny una restauración en la administración del sistema.";
}

// A company short name becomes a file name on the server: it must not leave the data folder,
// name a drive or stream, or carry bytes that a log line would hide.
bool NombreBDValido(const std::string& nombre) {
    if (Trim(nombre).empty())
        return false;
    // The test for ".." works on the whole text, so a name such as "A..B" is refused as well.
    if (nombre.find_first_of("/\\:") != std::string::npos || nombre.find("..") != std::string::npos)
        return false;
    // Works on code points because a byte test would refuse ordinary letters: "É" is C3 89 in
    // UTF-8, and the byte 89 lies in the range 7F to 9F, while its code point U+00C9 does not.
    for (char32_t cp : Utf8Decode(nombre))
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            return false;
    return true;
}

// Puts "?" in place of the control characters that NombreBDValido refuses, so that the message can
// quote the name without carrying them into a log.
std::string NombreVisible(const std::string& nombre) {
    std::u32string visible;
    for (char32_t cp : Utf8Decode(nombre))
        visible.push_back(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ? U'?' : cp);
    return Utf8Encode(visible);
}

std::string MensajeNombreBDInvalido(const std::string& nombre) {
    // Checks for a blank name first, in the same order as NombreBDValido, because quoting an empty
    // name in the longer message would tell the user nothing.
    if (Trim(nombre).empty())
        return "No se indicó el nombre de la base de datos de la empresa.";
    return "El nombre de la base de datos de la empresa \"" + NombreVisible(nombre) +
           "\" no es válido: no puede contener separadores de ruta (\"/\" o \"\\\"), \"..\", \":\" ni caracteres de "
           "control.";
}

// Reads every row of an open query.
void ParaCadaFila(TvrnDAQuery& q, const std::function<void()>& fila) {
    // A query that is not active has no cursor to walk, so the callback is not called at all.
    if (!q.Active())
        return;
    for (q.First(); !q.Eof(); q.Next())
        fila();
}

void EsperaReal(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Closes the connection a question opened, whichever way it ends; a failed close does not take
// the place of the answer or of the error on its way.
auto DesconectaAlSalir(TvrnFuncionesMantenimientoBD& funciones) {
    // The guard works when the returned object is destroyed, so callers keep it in a named local;
    // a temporary would disconnect before the question is asked.
    return TvrnAlSalir([&funciones] {
        try {
            funciones.DesconectarDB();
        } catch (...) {
        }
    });
}

} // namespace

// -------------------------------------------------------------------------------------------------

TvrnFuncionesMantenimientoBD::TvrnFuncionesMantenimientoBD(void* /*AOwner*/) : FEspera(EsperaReal) {
    // The default builds the real strategy. It sits behind a function so that a caller can put
    // another strategy in place without touching CreaFirebirdFuncs.
    FConfiguradorFirebird = [](TvrnFirebirdFuncs& funcs, TvrnConexiones& conexion, const std::string& user,
                               const std::string& password, const std::string& ruta) {
        funcs.ConfiguraEstrategiaFirebird(conexion, user, password, ruta);
    };
}

TvrnFuncionesMantenimientoBD::~TvrnFuncionesMantenimientoBD() {
    // Ends a transaction still open while its connection exists, and swallows failures because an
    // exception must not leave a destructor.
    try {
        RollbackSelects();
    } catch (...) {
        // the connection is going away anyway
    }
    // The query and the transaction point at the connection: they go first.
    FDAValidationService.reset();
    FQuery.reset();
    FtrnSelects.reset();
    FDtbsDatabase.reset();
    FConexion.reset();
}

// An empty function brings back the real sleep, so FEspera can be called without a check.
void TvrnFuncionesMantenimientoBD::SetEspera(TEspera AEspera) { FEspera = AEspera ? std::move(AEspera) : EsperaReal; }

void TvrnFuncionesMantenimientoBD::SetConfiguradorFirebird(TConfiguradorFirebird AConfigurador) {
    // An empty function is ignored and the present one stays, unlike in SetEspera, which goes back
    // to its default.
    if (AConfigurador)
        FConfiguradorFirebird = std::move(AConfigurador);
}

// -- private helpers --------------------------------------------------------------------------------

void TvrnFuncionesMantenimientoBD::CreaQuery() {
    // Created once and then reused. It keeps a plain pointer to the database object, so ConectarDB
    // has to create FDtbsDatabase before this runs.
    if (!FQuery) {
        FQuery = std::make_unique<TvrnDAQuery>();
        FQuery->SetDatabase(FDtbsDatabase.get());
    }
}

// Links database and transaction both ways before starting. CreaQuery gives the query no
// transaction of its own, so the database's default one is what it has to work in. ConectarDB must
// have succeeded first.
void TvrnFuncionesMantenimientoBD::IniciaTransaccionSelects() {
    if (!FtrnSelects)
        FtrnSelects = std::make_unique<TvrnDATransaction>();
    FDtbsDatabase->SetDefaultTransaction(FtrnSelects.get());
    FtrnSelects->SetDefaultDatabase(FDtbsDatabase.get());
    FtrnSelects->StartTransaction();
}

void TvrnFuncionesMantenimientoBD::CommitSelects() {
    // Does nothing without an active transaction, so it can also follow an operation that never
    // started one.
    if (FtrnSelects && FtrnSelects->Active())
        FtrnSelects->Commit();
}

void TvrnFuncionesMantenimientoBD::RollbackSelects() {
    // The same check as in CommitSelects lets the destructor and the error paths call this without
    // knowing how far the operation got.
    if (FtrnSelects && FtrnSelects->Active())
        FtrnSelects->Rollback();
}

bool TvrnFuncionesMantenimientoBD::EjecutaConsultaColumna(const std::string& ATipoDB, const std::string& ASQL,
                                                          const char* ACampo, std::vector<std::string>& ALista,
                                                          std::string& AMsgError) {
    return EjecutaConsulta(
        ATipoDB, ASQL,
        [&](TvrnDAQuery& q) {
            // Cleared only after the query has run, so a failed connection or statement leaves the
            // caller's list as it was.
            ALista.clear();
            ParaCadaFila(q, [&] { ALista.push_back(q.FieldByName(ACampo)->AsString()); });
        },
        AMsgError);
}

// The common path for a query: connect, run the SQL, hand the open query to ALeeFila, commit and
// disconnect. Despite its name, ALeeFila is called once with the whole result, also when that has
// no rows, and does its own walking, mostly through ParaCadaFila.
bool TvrnFuncionesMantenimientoBD::EjecutaConsulta(const std::string& ATipoDB, const std::string& ASQL,
                                                   const std::function<void(TvrnDAQuery&)>& ALeeFila,
                                                   std::string& AMsgError) {
    AMsgError.clear();
    if (!ConectarDB(ATipoDB, AMsgError))
        return false;
    return TerminaEnTransaccionSelects(
        [&] {
            CreaQuery();
            FQuery->SetSQL({ASQL});
            IniciaTransaccionSelects();
            FQuery->ExecQuery();
            ALeeFila(*FQuery);
        },
        AMsgError);
}

// Runs AOperacion, which must start the transaction itself, then commits and closes. Either
// everything the operation did is committed and the result is true, or it is rolled back and
// AMsgError holds the reason.
bool TvrnFuncionesMantenimientoBD::TerminaEnTransaccionSelects(const std::function<void()>& AOperacion,
                                                               std::string& AMsgError) {
    bool resultado = false;
    try {
        AOperacion();
        // Inside the try on purpose: a commit that fails has to count as a failure of the
        // operation, with its message.
        CommitSelects();
        resultado = true;
    } catch (const std::exception& e) {
        // Stored before the rollback, so that a second error there cannot replace the first and
        // more useful one.
        AMsgError = e.what();
        try {
            RollbackSelects();
        } catch (...) {
            // a lost connection cannot roll back; closing it below ends the transaction
        }
    }
    // Done after success and failure alike, so that no attachment of ours is left to make a
    // following shut-down report the database as in use.
    CierraQueryYDesconecta();
    return resultado;
}

// Closes the query before its connection. Being noexcept, it can be called from a handler without
// replacing the error being handled.
void TvrnFuncionesMantenimientoBD::CierraQueryYDesconecta() noexcept {
    try {
        if (FQuery)
            FQuery->Close();
        DesconectarDB();
    } catch (...) {
        // the result is decided; a connection that cannot close cleanly is dropped
    }
}

// -- connection and paths -------------------------------------------------------------------------

bool TvrnFuncionesMantenimientoBD::InicializaConexion(const std::string& ANombreConexion, std::string& AMsgError) {
    AMsgError.clear();
    try {
        // The connection list is built once and kept, while the current connection is selected
        // again on each call, so a changed FNombreConexion is followed.
        if (!FConexion) {
            FConexion = std::make_unique<TvrnConexiones>();
            std::vector<std::string> nombres;
            FConexion->GetNames(nombres);
        }
        FConexion->SetConexionActual(ANombreConexion);
        return true;
    } catch (const std::exception& e) {
        AMsgError = e.what();
        return false;
    }
}

// Gives the path for a type code. With a base of "/datos/", "KX" is "/datos/System/Config.fdb",
// "QZ" is "/datos/System/Metadatos.fdb" and "EM" with the name ACME is "/datos/ACME.fdb". An empty
// result with a message means failure or a refused name; an empty result without one means an
// unknown code, so callers look at both.
std::string TvrnFuncionesMantenimientoBD::GetConexion(const std::string& ATipoDB, std::string& AMsgError,
                                                      bool AIncluyeServidor) {
    AMsgError.clear();
    if (!InicializaConexion(FNombreConexion, AMsgError))
        return "";
    try {
        // Read once and then kept for as long as FDirDatosConexion is not empty, so the registry
        // is not opened for every path.
        if (FDirDatosConexion.empty()) {
            TxmlRegistry reg;
            reg.SetAccess(KEY_READ);
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            // The registered spelling of the name, never the caller's text, picks the key.
            if (reg.OpenKey("\\Software\\Varenta\\Conexiones\\" + FConexion->ConexionActual(), false))
                FDirDatosConexion = reg.ReadString("Directorio de datos");
            else
                // The records were read from that very key; without it, the record's own data
                // folder is the folder the server sees.
                FDirDatosConexion = FConexion->DirDatos();
            reg.CloseKey();
        }
        // Zero means that no separator has been chosen yet; it is then derived from the form of
        // the connection's own path.
        if (SeparadorRuta == 0)
            SetPathSeparator(FConexion->DataBasePath());
        const std::string separador(1, SeparadorRuta);
        // AIncluyeServidor chooses between the path a client connects with and the folder as the
        // server sees it. No separator is added here, so the base must already end in one.
        const std::string base = AIncluyeServidor ? FConexion->DataBasePath() : FDirDatosConexion;
        if (ATipoDB == "KX")
            return base + "System" + separador + "Config." + "fdb";
        if (ATipoDB == "QZ")
            return base + "System" + separador + "Metadatos." + "fdb";
        if (ATipoDB == "EM") {
            // Checked before the name is joined to the base, since a name with ".." or a slash
            // would point outside the data folder.
            if (!NombreBDValido(FNombreDB)) {
                AMsgError = MensajeNombreBDInvalido(FNombreDB);
                return "";
            }
            return base + FNombreDB + "." + "fdb";
        }
        return "";
    } catch (const std::exception& e) {
        AMsgError = e.what();
        return "";
    }
}

const char* const TvrnFuncionesMantenimientoBD::kCatalogoNoReconocido =
    "La versión de este programa no la reconoce el servidor Varenta.\r\nInstale el nuevo METADATOS.";

const char* const TvrnFuncionesMantenimientoBD::kCarpetaDatosInvalida =
    "La carpeta está incorrecta, no existe o no es una carpeta de datos Varenta válida.";

std::string TvrnFuncionesMantenimientoBD::MensajeCarpetaDatosInaccesible(const std::string& ANombreConexion) {
    return "No es posible accesar la carpeta de datos de la conexión \"" + ANombreConexion + "\".\r\n" +
           kCarpetaDatosInvalida;
}

// Words connection errors for the catalogue "QZ", which belongs to no company. The cases caught
// here are the ones where MensajeErrorConexion would print the company name, so the empty name
// passed on in the default case does not show up in a message.
std::string TvrnFuncionesMantenimientoBD::MensajeErrorConexionCatalogo(const EIBCError& E,
                                                                       const std::string& ANombreConexion,
                                                                       const std::string& ARuta) {
    switch (GetIBErrorCode(E)) {
    case ibcodes::IoError:
        return MensajeCarpetaDatosInaccesible(ANombreConexion);
    case ibcodes::BadOds:
        return kCatalogoNoReconocido;
    case ibcodes::ConnectionLost:
        // The company's text for it names the company.
        return ErrorConexionGeneral(E, ARuta);
    default:
        return MensajeErrorConexion(E, "", ANombreConexion, ARuta);
    }
}

// Turns the server's error number into advice for the user. Unavailable and NetworkError share a
// text because both leave the user checking the same things: the computer, the service and the
// connection data. Numbers not listed keep the server's own words.
std::string TvrnFuncionesMantenimientoBD::MensajeErrorConexion(const EIBCError& E, const std::string& ANombreBD,
                                                               const std::string& ANombreConexion,
                                                               const std::string& ADBName) {
    const int numero = GetIBErrorCode(E);
    switch (numero) {
    case ibcodes::IoError:
        return NoExiste(ANombreBD);
    case ibcodes::Unavailable:
    case ibcodes::NetworkError:
        return "No se puede hacer contacto con el Servidor de la conexión \"" + ANombreConexion +
               "\".\r\nLa computadora está apagada, no es un recurso compartido, el protocolo de comunicación es "
               "inadecuado, el Servidor de datos no está instalado o los datos de la conexión están incorrectos.";
    case ibcodes::BadOds:
        return NoCompatibleEmpresa(ANombreBD);
    case ibcodes::Login:
        return "El nombre de usuario o la contraseña son inválidos para el servidor de la conexión \"" +
               ANombreConexion + "\".\r\nEscriba los datos correctamente o consulte al Administrador del sistema.";
    case ibcodes::ConnectionLost:
        return "Se presentó un problema al intentar la conexión a " + ANombreBD +
               " realice un diagnóstico a la base de datos " + ANombreBD + " y reintente la conversión.";
    default:
        return ErrorConexionGeneral(E, ADBName);
    }
}

// Opens the database of a type code on FDtbsDatabase, replacing whatever was open there. Only
// Firebird errors of the connection step become a message and false; another kind of exception
// passes through to the caller.
bool TvrnFuncionesMantenimientoBD::ConectarDB(const std::string& ATipoDB, std::string& AMsgError) {
    if (!InicializaConexion(FNombreConexion, AMsgError))
        return false;
    AMsgError.clear();
    // Set up once. FUserName and FPassword are copied into the parameters here, so they must have
    // their values before the first connection.
    if (!FDtbsDatabase) {
        FDtbsDatabase = std::make_unique<TvrnDADatabase>();
        FDtbsDatabase->SetLibraryName(kLibreriaCliente);
        FDtbsDatabase->SetTimeout(0);
        FDtbsDatabase->SetWaitForRestoreConnect(0);
        FDtbsDatabase->SetUseLoginPrompt(false);
        FDtbsDatabase->DBParams().clear();
        FDtbsDatabase->DBParams().push_back("user_name=" + FUserName);
        FDtbsDatabase->DBParams().push_back("password=" + FPassword);
        FDtbsDatabase->Options().SetCharset("ISO8859_1");
    }
    const std::string ruta = GetConexion(ATipoDB, AMsgError, true);
    // A path refused with a reason (a company name that would leave the data folder) is not
    // handed to the server: the reason is the message.
    if (ruta.empty() && !AMsgError.empty())
        return false;
    try {
        // The object is reused for different databases, and the name can only be changed sensibly
        // while nothing is attached.
        FDtbsDatabase->Disconnect();
        FDtbsDatabase->SetDBName(ruta);
        FDtbsDatabase->Connect();
        return true;
    } catch (const EIBCError& e) {
        // Only "QZ" gets the catalogue's wording; the other types are described with the name in
        // FNombreDB.
        AMsgError = ATipoDB == "QZ" ? MensajeErrorConexionCatalogo(e, FConexion->ConexionActual(), ruta)
                                    : MensajeErrorConexion(e, FNombreDB, FConexion->ConexionActual(), ruta);
        return false;
    }
}

void TvrnFuncionesMantenimientoBD::DesconectarDB() {
    // Asking first makes a second call harmless, which matters because several error paths
    // disconnect again.
    if (FDtbsDatabase && FDtbsDatabase->Connected())
        FDtbsDatabase->Disconnect();
}

// -- companies and users --------------------------------------------------------------------------

bool TvrnFuncionesMantenimientoBD::GetAllEmpresas(std::vector<std::string>& ALista, std::string& AMsgError) {
    // The company list lives in the "KX" database, so this works without a company name in
    // FNombreDB.
    return EjecutaConsultaColumna("KX", kSqlEmpresas, "NOMBRE_BD", ALista, AMsgError);
}

bool TvrnFuncionesMantenimientoBD::ObtenerUsuariosConectados(const std::string& ATipoDB,
                                                             std::vector<std::string>& ALista,
                                                             std::string& AMsgError) {
    return EjecutaConsulta(
        ATipoDB, kSqlUsuarios,
        [&](TvrnDAQuery& q) {
            ALista.clear();
            ParaCadaFila(q, [&] {
                const std::string usuario = q.Fields(0)->AsString();
                // Firebird lists its own background workers in MON$ATTACHMENTS under these names.
                // Counting them would make a database look in use when nobody works with it.
                if (usuario != "Cache Writer" && usuario != "Garbage Collector")
                    ALista.push_back(usuario);
            });
        },
        AMsgError);
}

// -- shut-down and on-line ------------------------------------------------------------------------

bool TvrnFuncionesMantenimientoBD::SetShutDownDB(const std::string& ATipoDB, std::string& AMsgError,
                                                 bool& AUsuariosConectados) {
    // "D" denies new attachments with a time-out of 0 and asks for the multi state. It is refused
    // while users are attached, and AUsuariosConectados then tells why.
    return CambiaEstadoDB(ATipoDB, 'D', AUsuariosConectados, AMsgError);
}

bool TvrnFuncionesMantenimientoBD::DeleteShutDownDB(const std::string& ATipoDB, std::string& AMsgError) {
    bool usuariosConectados = false;
    // "C" brings the database back to normal. CambiaEstadoDB needs somewhere to report attached
    // users, but this caller has no use for the answer.
    return CambiaEstadoDB(ATipoDB, 'C', usuariosConectados, AMsgError);
}

bool TvrnFuncionesMantenimientoBD::SetShutDownDBCompleto(const std::string& ATipoDB, std::string& AMsgError,
                                                         bool& AUsuariosConectados, bool AForzar) {
    // Both letters ask for the full state. "F" is refused while anybody is attached, whereas "K"
    // forces the shut-down and disconnects whoever is there, so it belongs only where losing their
    // open work is accepted.
    return CambiaEstadoDB(ATipoDB, AForzar ? 'K' : 'F', AUsuariosConectados, AMsgError);
}

bool TvrnFuncionesMantenimientoBD::SetMantenimientoDB(const std::string& ATipoDB, std::string& AMsgError) {
    bool usuariosConectados = false;
    // "M" goes from a stricter state back to multi, which opens the database for maintenance again
    // without letting ordinary users in.
    return CambiaEstadoDB(ATipoDB, 'M', usuariosConectados, AMsgError);
}

// Changes the shut-down state through the server's configuration service, with one letter per
// change. AUsuariosConectados is only ever set to true here and never cleared, so the caller must
// start it at false, as RespaldarConGbak does.
bool TvrnFuncionesMantenimientoBD::CambiaEstadoDB(const std::string& ATipoDB, char AAccion,
                                                  bool& AUsuariosConectados, std::string& AMsgError) {
    AMsgError.clear();
    // The service runs on the server and opens the file itself, so the path goes without the
    // server part; ServidorServicios names the server separately.
    const std::string ruta = GetConexion(ATipoDB, AMsgError, false);
    if (ruta.empty() && !AMsgError.empty())
        return false;
    TvrnDAConfigService servicio;
    try {
        servicio.SetDatabaseName(ruta);
        servicio.SetLibraryName(kLibreriaCliente);
        servicio.SetLoginPrompt(false);
        servicio.SetServerName(ServidorServicios);
        servicio.Params() = {"isc_spb_user_name=" + FUserName, "isc_spb_password=" + FPassword};
        servicio.SetActive(true);
        if (AAccion == 'D')
            // Fails at once (335544557) while anybody is attached: a maintenance run never throws
            // users out.
            servicio.ShutdownDatabase(TShutdownMethod::DenyNewAttachments, 0, TShutdownState::Multi);
        else if (AAccion == 'C')
            servicio.BringDatabaseOnline(TShutdownState::Normal);
        else if (AAccion == 'F')
            servicio.ShutdownDatabase(TShutdownMethod::DenyNewAttachments, 0, TShutdownState::Full);
        else if (AAccion == 'K')
            servicio.ShutdownDatabase(TShutdownMethod::Force, 0, TShutdownState::Full);
        else if (AAccion == 'M')
            servicio.BringDatabaseOnline(TShutdownState::Multi);
        // Waits before the first question and again after the last, so that the service has time
        // to start and the new state has time to settle. The waits go through FEspera, which a
        // caller can replace.
        FEspera(kEsperaCambioEstadoMs);
        while (servicio.IsServiceRunning())
            FEspera(kEsperaCambioEstadoMs);
        FEspera(kEsperaCambioEstadoMs);
        return true;
    } catch (const EIBCError& e) {
        const int numero = GetIBErrorCode(e);
        switch (numero) {
        // Makes the change repeatable: asking for a state the database already has is a success,
        // so a rerun after an interruption is not stopped here.
        case ibcodes::BadShutdownMode:
            // Already in the state asked for.
            return true;
        case ibcodes::IoError:
            AMsgError = NoExiste(FNombreDB);
            return false;
        case ibcodes::BadOds: {
            const std::string texto = NoCompatible(FNombreDB);
            MensajeErrorDlg(nullptr, texto);
            // The console dialog is gone at once: the text must also reach the run's log.
            AMsgError = texto;
            return false;
        }
        case ibcodes::ShutdownFailed:
            // The flag lets the caller tell users at work, which may pass with time, from the
            // other failures, which give only a message.
            AUsuariosConectados = true;
            AMsgError = "La base de datos \"" + FNombreDB +
                        ".fdb\" está en uso. Verifique que no existan usuarios conectados en el sistema.";
            return false;
        default:
            AMsgError = "Error #" + std::to_string(numero) + " al accesar la base de datos \"" + FNombreDB +
                        ".fdb\"\r\n" + kConsulteDistribuidor + "\r\n" + e.what();
            return false;
        }
    }
}

// -- Firebird generation --------------------------------------------------------------------------

std::string TvrnFuncionesMantenimientoBD::MensajeErrorVersionFirebird(const std::string& ATexto) {
    // "(12029)" is the mark of an agent that could not be reached, the same one
    // ClasificaErrorEstructura looks for. Only then does advice about the agent help; in other
    // cases the line stays empty.
    const std::string sugerencia =
        ATexto.find("(12029)") != std::string::npos
            ? "Revise que el Agente Servidor de Datos se encuentre en ejecución en el equipo donde están las bases de "
              "datos."
            : "";
    return "Se ha presentado un problema al detectar la versión de Firebird: \r\n" + sugerencia + "\r\n" + ATexto;
}

// Tells the generation from the system tables: 5 when RDB$CONFIG exists in the "KX" database, 3
// when it does not, and -1 with a message when the question could not be asked.
int TvrnFuncionesMantenimientoBD::GetVersionPorRDBConfig(std::string& AMsgError) {
    bool hayFila = false;
    if (!EjecutaConsulta("KX", kSqlRdbConfig, [&](TvrnDAQuery& q) { hayFila = q.Active() && !q.IsEmpty(); },
                         AMsgError))
        return -1;
    return hayFila ? 5 : 3;
}

// Opens the "KX" database and reads the major number of its on-disk structure, or gives -1 with
// the reason. It disconnects in either case, and an error while doing so does not change the
// answer.
int TvrnFuncionesMantenimientoBD::GetVersionODS(std::string& AMsgError) {
    int ods = -1;
    if (ConectarDB("KX", AMsgError)) {
        try {
            ods = FDtbsDatabase->ODSMajorVersion();
        } catch (const std::exception& e) {
            AMsgError = e.what();
            ods = -1;
        }
    }
    try {
        DesconectarDB();
    } catch (...) {
    }
    return ods;
}

// Translates an on-disk structure number into the numbers GetVersionPorRDBConfig uses. The 0 for
// an unlisted structure equals neither 3 nor 5, so the comparison in
// CorrespondeConexionConFirebirdPrincipal fails as it must.
int TvrnFuncionesMantenimientoBD::VersionPorODS(int AODS) {
    switch (AODS) {
    case 12: return 3;
    case 13: return 5;
    default: return 0; // no generation: matches none
    }
}

bool TvrnFuncionesMantenimientoBD::CorrespondeConexionConFirebirdPrincipal(std::string& aMensajeError) {
    aMensajeError.clear();
    std::string msg;
    const int porConfig = GetVersionPorRDBConfig(msg);
    // -1 means that no answer was obtained, which has to be told apart from a mismatch: the
    // message then carries the technical reason and not the advice to update the installation.
    if (porConfig == -1) {
        aMensajeError = MensajeErrorVersionFirebird(msg);
        return false;
    }
    const int ods = GetVersionODS(msg);
    if (ods == -1) {
        aMensajeError = MensajeErrorVersionFirebird(msg);
        return false;
    }
    // The two sources must agree. Structure 13 gives 5 and matches a database with RDB$CONFIG;
    // structure 12 gives 3, and together with RDB$CONFIG it counts as a mismatch.
    if (VersionPorODS(ods) == porConfig)
        return true;
    aMensajeError = "La versión del servidor de Firebird que está utilizando en su conexión no corresponde a la "
                    "versión de Firebird instalado como principal en su equipo.\r\nActualice su instalación de "
                    "Firebird para poder continuar.";
    return false;
}

// Gives the major version reported by the server, read through a connection to "KX", or -1 with
// the reason in AMsgError. Unlike CorrespondeConexionConFirebirdPrincipal, it compares nothing.
int TvrnFuncionesMantenimientoBD::GetFirebirdVersionConexion(std::string& AMsgError) {
    int version = -1;
    if (ConectarDB("KX", AMsgError)) {
        try {
            version = FDtbsDatabase->ServerMajorVersion();
        } catch (const std::exception& e) {
            AMsgError = e.what();
        }
    }
    try {
        DesconectarDB();
    } catch (...) {
    }
    return version;
}

bool TvrnFuncionesMantenimientoBD::ExisteDataTypeCompatibilityConFirebird3EnConexion() {
    std::string msg;
    // A database that cannot be reached gives false and no message; errors after this point are
    // thrown to the caller.
    if (!ConectarDB("KX", msg))
        return false;
    bool resultado = false;
    try {
        CreaQuery();
        FQuery->SetSQL({kSqlDataTypeCompatibility});
        IniciaTransaccionSelects();
        FQuery->ExecQuery();
        // Compared as text with exactly "3.0", so another value, or no row at all, leaves the
        // result false.
        ParaCadaFila(*FQuery, [&] { resultado = FQuery->Fields(0)->AsString() == "3.0"; });
        CommitSelects();
    } catch (...) {
        try {
            RollbackSelects();
        } catch (...) {
        }
        CierraQueryYDesconecta();
        // Rethrown only after rollback and disconnection. The caller gets the original error
        // because failures of the clean-up are swallowed.
        throw;
    }
    CierraQueryYDesconecta();
    return resultado;
}

// -- validation, repair, sweep --------------------------------------------------------------------

std::string TvrnFuncionesMantenimientoBD::MensajeErrorValidacion(const EIBCError& E, const std::string& ADescProceso,
                                                                 const std::string& ANombreBD) {
    const int numero = GetIBErrorCode(E);
    switch (numero) {
    case ibcodes::LockTimeout:
    case ibcodes::BadDpbContent:
        // ADescProceso is an infinitive placed inside the sentence: "diagnosticar" gives "No es
        // posible diagnosticar la base de datos ...". The two error numbers share a text because
        // both are shown as the database being in use.
        return "No es posible " + ADescProceso + " la base de datos \"" + ANombreBD +
               ".fdb\" debido a que la está utilizando otro usuario.\r\nIntente más tarde.";
    case ibcodes::IoError:
        return NoExiste(ANombreBD);
    case ibcodes::BadOds:
        return NoCompatibleEmpresa(ANombreBD);
    case ibcodes::NetReadError:
        return "No es posible " + ADescProceso + " la base de datos \"" + ANombreBD +
               ".fdb\" debido a que hubo un problema de lectura en la conexión.\r\n" + kConsulteDistribuidor;
    case ibcodes::NetWriteError:
        return "No es posible " + ADescProceso + " la base de datos \"" + ANombreBD +
               ".fdb\" debido a que hubo un problema de escritura en la conexión.\r\n" + kConsulteDistribuidor;
    default:
        return "Error #" + std::to_string(numero) + " al " + ADescProceso + " la base de datos \"" + ANombreBD +
               ".fdb\"\r\n" + E.what() + "\r\n" + kConsulteDistribuidor;
    }
}

// Gets the validation service attached to the right database with no options set. DiagnosticarDB,
// RepararDB and RecolectarBasura call it first and stop when it gives false; the message then
// becomes their only report line.
bool TvrnFuncionesMantenimientoBD::PreparaValidacion(const std::string& ATipoDB, std::string& AMsgError) {
    if (!InicializaConexion(FNombreConexion, AMsgError))
        return false;
    // As in ConectarDB, the user and password are copied only when the service object is created,
    // so they must be known before the first validation.
    if (!FDAValidationService) {
        FDAValidationService = std::make_unique<TvrnDAValidationService>();
        FDAValidationService->SetLoginPrompt(false);
        FDAValidationService->SetLibraryName(kLibreriaCliente);
        FDAValidationService->SetServerName(ServidorServicios);
        FDAValidationService->Params().clear();
        FDAValidationService->Params().push_back("user_name=" + FUserName);
        FDAValidationService->Params().push_back("password=" + FPassword);
    }
    // The database is named when attaching: an attachment left from an interrupted run would
    // still carry the previous one.
    FDAValidationService->SetActive(false);
    // The path without the server, because the service opens the file on its own machine. A
    // refused company name leaves a message here, and the service is then not started.
    FDAValidationService->SetDatabaseName(GetConexion(ATipoDB, AMsgError, false));
    if (!AMsgError.empty())
        return false;
    FDAValidationService->SetActive(true);
    // Options from an earlier run would otherwise carry over, for instance a diagnosis into a
    // sweep. Callers that need options must therefore set them after this method.
    FDAValidationService->SetOptions(TValidateOptions{});
    return true;
}

// Runs what PreparaValidacion set up and fills AInfoList. True means that the service ran to its
// end, not that the database has no damage: the findings are in the lines, which the caller has to
// read.
bool TvrnFuncionesMantenimientoBD::EjecutaValidacion(std::vector<std::string>& AInfoList, bool ARecolectarBasura) {
    FUltimoErrorValidacion = 0;
    try {
        if (ARecolectarBasura) {
            FDAValidationService->Sweep();
            // A sweep gives no report, so one empty line stands for it and the list is not empty
            // after success.
            AInfoList.emplace_back();
            FDAValidationService->SetActive(false);
            return true;
        }
        FDAValidationService->ServiceStart();
        // The report is read to its end before the service is closed; lines arrive while the
        // server is still working.
        while (!FDAValidationService->Eof())
            AInfoList.push_back(Trim(FDAValidationService->GetNextLine()));
        TerminaServicioValidacion();
        return true;
    } catch (const EIBCError& e) {
        // Comes before the error is examined, since every way out of here must leave the database
        // free for the next step.
        TerminaServicioValidacion();
        if (GetIBErrorCode(e) == ibcodes::ValidationSummary) {
            // Firebird 3 gives the findings of a validation as this error, counts included, and
            // not as report lines: they become the report, so the caller sees the problems.
            for (const std::string& linea : e.Lines())
                AInfoList.push_back(Trim(linea));
            return true;
        }
        // Keeps the number beside the readable text, so that a caller can react to a particular
        // error without searching the message. It was set to 0 at the start, so 0 means that no
        // such error occurred in this run.
        FUltimoErrorValidacion = GetIBErrorCode(e);
        AInfoList.push_back(MensajeErrorValidacion(e, FDescProceso, FNombreDB));
        return false;
    }
}

void TvrnFuncionesMantenimientoBD::TerminaServicioValidacion() noexcept {
    // The end of the report is not the end of the service: the server may still hold its
    // attachment to the database for a moment, and a shut-down asked for right after would find
    // the database in use. The next step must find it closed.
    try {
        // Polls at short fixed pauses and not through FEspera, so a replaced wait function has no
        // effect on this loop.
        while (FDAValidationService->Active() && FDAValidationService->IsServiceRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (...) {
        // a service attachment that cannot answer any more has no work left either
    }
    FDAValidationService->SetActive(false);
}

bool TvrnFuncionesMantenimientoBD::DiagnosticarDB(const std::string& ATipoDB, std::vector<std::string>& AInfoList) {
    AInfoList.clear();
    std::string msg;
    if (!PreparaValidacion(ATipoDB, msg)) {
        AInfoList.push_back(msg);
        return false;
    }
    // Set after PreparaValidacion, which empties the options. CheckDB is what sets this apart from
    // RepararDB: it asks the server to report problems without correcting them.
    FDAValidationService->SetOptions(
        {TValidateOption::CheckDB, TValidateOption::ValidateDB, TValidateOption::ValidateFull});
    // Has to be set before EjecutaValidacion, which builds its error message from it.
    FDescProceso = "diagnosticar";
    return EjecutaValidacion(AInfoList, false);
}

void TvrnFuncionesMantenimientoBD::RepararDB(const std::string& ATipoDB, std::vector<std::string>& AInfoList) {
    AInfoList.clear();
    std::string msg;
    if (!PreparaValidacion(ATipoDB, msg)) {
        AInfoList.push_back(msg);
        return;
    }
    // The same options as a diagnosis but without CheckDB, so the server is no longer held to
    // reporting only.
    FDAValidationService->SetOptions({TValidateOption::ValidateDB, TValidateOption::ValidateFull});
    FDescProceso = "reparar";
    // The result is not passed on: a failure shows as a message in AInfoList and as a number in
    // FUltimoErrorValidacion.
    EjecutaValidacion(AInfoList, false);
}

void TvrnFuncionesMantenimientoBD::RecolectarBasura(const std::string& ATipoBD, std::vector<std::string>& AInfoList) {
    AInfoList.clear();
    std::string msg;
    if (!PreparaValidacion(ATipoBD, msg)) {
        AInfoList.push_back(msg);
        return;
    }
    FDescProceso = "diagnosticar";
    // The true selects the sweep branch, which needs no validation options, so none are set after
    // PreparaValidacion.
    EjecutaValidacion(AInfoList, true);
}

// -- indices and triggers -------------------------------------------------------------------------

bool TvrnFuncionesMantenimientoBD::GetIndices(const std::string& ATipoDB, std::vector<std::string>& ALista,
                                              std::string& AMsgError) {
    return EjecutaConsultaColumna(ATipoDB, kSqlIndices, "NOMBRE_INDICE", ALista, AMsgError);
}

bool TvrnFuncionesMantenimientoBD::GetIndicesInactivos(const std::string& ATipoDB, std::vector<std::string>& ALista,
                                                       std::string& AMsgError) {
    return EjecutaConsulta(
        ATipoDB, kSqlIndicesInactivos,
        [&](TvrnDAQuery& q) {
            ALista.clear();
            ParaCadaFila(q, [&] {
                // Each index becomes one line such as
                // "INDICE=FK_A;TABLA=VENTAS;TABLA_RELACION=CLIENTES;". The LEFT JOIN keeps indices
                // that belong to no foreign key, and those have no related table to show.
                ALista.push_back("INDICE=" + q.FieldByName("INDICE")->AsString() + ";" +
                                 "TABLA=" + q.FieldByName("TABLA")->AsString() + ";" +
                                 "TABLA_RELACION=" + q.FieldByName("TABLA_RELACION")->AsString() + ";");
            });
        },
        AMsgError);
}

// Decides where the record of switched-off triggers lives. The same database must give the same
// path on each run, or a later run would not find what an interrupted one left behind.
std::string TvrnFuncionesMantenimientoBD::RutaRegistroTriggers(const std::string& ATipoDB, std::string& AMsgError) {
    const std::string ruta = GetConexion(ATipoDB, AMsgError, false);
    if (ruta.empty())
        return "";
    // The company name becomes part of a file name of ours, as for the database itself.
    if (ATipoDB == "EM" && !NombreEmpresaEsSeguro(FNombreDB)) {
        AMsgError = MensajeNombreBDInvalido(FNombreDB);
        return "";
    }
    // A data folder on another machine cannot hold the record: it then stays on this machine, in
    // the machine-wide settings folder, under a name made of the database's whole address.
    const std::size_t barra = ruta.find_last_of('/');
    struct stat carpeta {};
    // Asks whether the database's folder exists as a directory on this machine. If so, the record
    // goes beside the database; a path without "/" or with it only at the start goes to the
    // settings folder.
    if (barra != std::string::npos && barra > 0 && ::stat(ruta.substr(0, barra).c_str(), &carpeta) == 0 &&
        S_ISDIR(carpeta.st_mode))
        return TvrnRegistroTriggers::RutaPara(ruta);
    std::string nombre;
    // Makes one flat file name out of the path: "C:/datos/ACME.fdb" becomes "C__datos_ACME.fdb".
    // Letters, digits, "." and "-" stay as they are.
    for (const char c : ruta)
        nombre += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    const std::string registros = CommonAppDataFolder() + "/Varenta/triggers";
    ::mkdir((CommonAppDataFolder() + "/Varenta").c_str(), 0755);
    ::mkdir(registros.c_str(), 0700);
    return TvrnRegistroTriggers::RutaPara(registros + "/" + nombre);
}

// Switches off the active commit triggers of a database and puts their names in ALista. The order
// is the point: read the names, take the record, write the names to it, and only then alter the
// triggers, so that RestauraTriggersInactivos can undo the work after a crash.
bool TvrnFuncionesMantenimientoBD::InactivaTriggersOnCommit(const std::string& ATipoDB,
                                                            std::vector<std::string>& ALista,
                                                            std::string& AMsgError) {
    AMsgError.clear();
    ALista.clear();
    // Settled before connecting: without a place for the record, no trigger may go off.
    const std::string ruta = RutaRegistroTriggers(ATipoDB, AMsgError);
    if (ruta.empty()) {
        if (AMsgError.empty())
            AMsgError = "No se conoce la ruta de la base de datos " + FNombreDB + "; no se inactivarán sus triggers.";
        return false;
    }
    if (!ConectarDB(ATipoDB, AMsgError))
        return false;
    return TerminaEnTransaccionSelects(
        [&] {
            CreaQuery();
            FQuery->SetSQL({kSqlTriggersOnCommitActivos});
            IniciaTransaccionSelects();
            FQuery->ExecQuery();
            std::vector<std::string> activos;
            ParaCadaFila(*FQuery, [&] { activos.push_back(FQuery->FieldByName("TRIGGER_NAME")->AsString()); });
            FQuery->Close();
            // With nothing to switch off, the method succeeds with an empty ALista and takes no
            // record.
            if (activos.empty())
                return;
            // A record already held by this object is used again, so a second call adds its names
            // to the same one.
            if (!FRegistroTriggers) {
                std::unique_ptr<TvrnRegistroTriggers> registro;
                // The record doubles as a lock between runs. The exception is caught by
                // TerminaEnTransaccionSelects, which rolls back and returns its text as the
                // message.
                if (TvrnRegistroTriggers::Toma(ruta, true, registro) == TvrnRegistroTriggers::rtEnUso)
                    throw EVrnError("Otra ejecución que no ha terminado tiene inactivos triggers de la base de datos " +
                                    FNombreDB + " (archivo " + ruta + "); no se inactivará ninguno.");
                FRegistroTriggers = std::move(registro);
            }
            // On disk before the first one goes off: no moment exists where a trigger is off
            // without a record that says so.
            FRegistroTriggers->Agrega(activos);
            // From here on the caller switches them on again, also when the commit below fails
            // (switching on a trigger that stayed on changes nothing).
            ALista = activos;
            // The statements share one transaction, so an error in one of them rolls back the
            // others too, and the database does not end up with half of its triggers off.
            for (const std::string& trigger : activos) {
                FQuery->SetSQL({kSqlInactivaTriggerAntes +
                                SqlStringLiteral("ALTER TRIGGER " + DelimitedIdentifier(trigger) + " INACTIVE") +
                                kSqlActivaTriggerDespues});
                FQuery->ExecQuery();
            }
        },
        AMsgError);
}

// Switches the given triggers on in a single transaction and, after the commit, takes their names
// off the record. One failing name undoes the whole call, so a caller that wants the others to go
// through passes them one by one.
bool TvrnFuncionesMantenimientoBD::ActivaTriggers(const std::string& ATipoDB,
                                                  const std::vector<std::string>& ATriggers, std::string& AMsgError) {
    if (!ConectarDB(ATipoDB, AMsgError))
        return false;
    std::vector<std::string> nombres;
    const bool activados = TerminaEnTransaccionSelects(
        [&] {
            CreaQuery();
            IniciaTransaccionSelects();
            for (const std::string& trigger : ATriggers) {
                // A stored name, delimited so that it keeps its case (the system tables pad it
                // with blanks); the statement is a string literal of the block.
                std::string nombre = trigger;
                // For "TR_A  " the last character that is not a blank has index 3, so the text is
                // cut from 4 on. For blanks alone the search gives npos, and npos + 1 wraps to 0,
                // which empties the text.
                nombre.erase(nombre.find_last_not_of(' ') + 1);
                nombres.push_back(nombre);
                FQuery->SetSQL({kSqlActivaTriggerAntes +
                                SqlStringLiteral("ALTER TRIGGER " + DelimitedIdentifier(nombre) + " ACTIVE") +
                                kSqlActivaTriggerDespues});
                FQuery->ExecQuery();
            }
        },
        AMsgError);
    // The record is changed only after the commit. Taking the names off earlier would lose track
    // of triggers that are still off if the commit failed.
    if (activados && FRegistroTriggers) {
        try {
            FRegistroTriggers->Quita(nombres);
            // An empty record has done its work, and dropping the object also gives up its lock
            // for other runs.
            if (FRegistroTriggers->Vacio())
                FRegistroTriggers.reset();
        } catch (...) {
            // The triggers are on: a record that still names them only makes a later run switch
            // on a trigger that is on.
        }
    }
    return activados;
}

TvrnFuncionesMantenimientoBD::TRestauracionTriggers
TvrnFuncionesMantenimientoBD::RestauraTriggersInactivos(const std::string& ATipoDB) {
    // Repairs what an interrupted run left: it takes the record found on disk, switches on the
    // triggers still off and reports them in Reactivados or Pendientes. An empty result means that
    // there was nothing to do.
    TRestauracionTriggers r;
    std::string msg;
    const std::string ruta = RutaRegistroTriggers(ATipoDB, msg);
    // Without a path there is no record either; and a record this object holds is this run's own.
    if (ruta.empty() || FRegistroTriggers)
        return r;
    std::unique_ptr<TvrnRegistroTriggers> registro;
    try {
        // The false asks only for a record that already exists. One in use belongs to a run still
        // at work, whose triggers are off on purpose, so they are left alone and only EnUso is
        // reported.
        switch (TvrnRegistroTriggers::Toma(ruta, false, registro)) {
        case TvrnRegistroTriggers::rtNoExiste:
            return r;
        case TvrnRegistroTriggers::rtEnUso:
            r.EnUso = true;
            return r;
        case TvrnRegistroTriggers::rtTomado:
            break;
        }
    } catch (const std::exception& e) {
        r.MsgError = e.what();
        return r;
    }
    const std::vector<std::string> registrados = registro->Triggers();
    if (registrados.empty())
        return r;

    // The recorded triggers that are still there and still off; the others need nothing.
    std::vector<std::string> inactivos;
    if (!EjecutaConsultaColumna(ATipoDB, kSqlTriggersOnCommitInactivos, "TRIGGER_NAME", inactivos, msg)) {
        // Without the list of inactive triggers nothing can be ruled out, so each recorded name is
        // reported as pending, and the record stays on disk.
        r.Pendientes = registrados;
        r.MsgError = msg;
        return r;
    }
    std::vector<std::string> porActivar;
    std::vector<std::string> resueltos;
    // With A and B on record and only B still off, A goes to resueltos and B to porActivar. A
    // trigger dropped in the meantime also lands in resueltos, because the query no longer returns
    // it.
    for (const auto& t : registrados)
        (std::find(inactivos.begin(), inactivos.end(), t) != inactivos.end() ? porActivar : resueltos).push_back(t);
    // Handed to the member because ActivaTriggers takes names off FRegistroTriggers; with a local
    // record, reactivated triggers would stay listed.
    FRegistroTriggers = std::move(registro);
    try {
        if (!resueltos.empty())
            FRegistroTriggers->Quita(resueltos);
    } catch (...) {
        // they are named again next time, and again need nothing
    }
    // One at a time: a trigger that cannot be switched on keeps the others from staying off.
    for (const auto& t : porActivar) {
        if (ActivaTriggers(ATipoDB, {t}, msg)) {
            r.Reactivados.push_back(t);
        } else {
            r.Pendientes.push_back(t);
            // Only the first reason is kept, while Pendientes names each trigger that failed.
            if (r.MsgError.empty())
                r.MsgError = msg;
        }
    }
    // What is still named stays on disk for the next run; the lock goes with the object.
    FRegistroTriggers.reset();
    return r;
}

// -- structure versions ---------------------------------------------------------------------------

int LeeVersionDB(TvrnDADatabase& ADatabase) {
    TvrnDATransaction transaccion;
    transaccion.SetTPBMode(tpbDefault);
    transaccion.TRParams() = {"concurrency", "nowait"};
    transaccion.SetDefaultDatabase(&ADatabase);
    transaccion.StartTransaction();
    int version = 0;
    {
        // The inner block ends the query's life before the transaction it points to is finished.
        TvrnDAQuery query;
        query.SetDatabase(&ADatabase);
        query.SetTransaction(&transaccion);
        query.SetSQL({"SELECT MAX(VERSION_DB) AS NUM_VERSION FROM VERSIONES_DB", "WHERE (PASO_ACTUAL = 0)"});
        query.ExecQuery();
        if (query.Active() && !query.Eof())
            version = query.FieldByName("NUM_VERSION")->AsInteger();
        query.Close();
    }
    // Nothing was written, so a rollback ends the transaction just as well as a commit.
    transaccion.Rollback();
    return version;
}

// Asks the catalogue which version is the newest for a type code. ADatabase is the connected
// catalogue, while ATipoDB is only the parameter of the stored procedure, not the database being
// read.
int LeeUltimaVersionDB(TvrnDADatabase& ADatabase, const std::string& ATipoDB) {
    TvrnDATransaction transaccion;
    transaccion.SetTPBMode(tpbDefault);
    transaccion.TRParams() = {"concurrency", "nowait"};
    transaccion.SetDefaultDatabase(&ADatabase);
    transaccion.StartTransaction();
    int version = 0;
    {
        TvrnDAStoredProc procedimiento;
        procedimiento.SetDatabase(&ADatabase);
        procedimiento.SetTransaction(&transaccion);
        procedimiento.SetStoredProcName("GET_ULTIMA_VERSION_DB");
        procedimiento.ParamByName("V_CLAVE_DB")->SetAsString(ATipoDB);
        procedimiento.ExecProc();
        version = procedimiento.FieldByName("ULTIMA_VERSION")->AsInteger();
    }
    transaccion.Rollback();
    return version;
}

int TvrnFuncionesMantenimientoBD::GetVersionDB(const std::string& ATipoDB, std::string& AMsgError) {
    AMsgError.clear();
    // Placed before the connection attempt so that each way out disconnects, an exception from
    // LeeVersionDB included. The version is read before the guard runs.
    const auto desconecta = DesconectaAlSalir(*this);
    // 0 together with a message means that the connection failed; errors while reading are not
    // turned into a message but thrown.
    if (!ConectarDB(ATipoDB, AMsgError))
        return 0;
    return LeeVersionDB(*FDtbsDatabase);
}

// Connects to the catalogue "QZ" whatever ATipoDB says, since the newest version of each type is
// kept there. It has no message parameter, so failures to connect come out as EVrnError.
int TvrnFuncionesMantenimientoBD::GetUltimaVersionDB(const std::string& ATipoDB) {
    const auto desconecta = DesconectaAlSalir(*this);
    std::string msg;
    // Without the catalogue there is no answer: the reason the connection gave is the error, not
    // the data layer's complaint about a closed connection (nor a connection never made).
    if (!ConectarDB("QZ", msg))
        throw EVrnError(msg);
    try {
        return LeeUltimaVersionDB(*FDtbsDatabase, ATipoDB);
    } catch (const EIBCError& e) {
        // A catalogue without what it must hold: the server's complaint alone would not say which
        // database it is about.
        throw EVrnError("No es posible leer la última versión en el catálogo de conversiones \"" +
                        FDtbsDatabase->DBName() + "\".\r\n" + e.what());
    }
}

// -- work handed to the data-server agent ---------------------------------------------------------

std::string TvrnFuncionesMantenimientoBD::LeeRutaInstalacionFirebird() {
    std::string ruta;
    std::string msg;
    EjecutaConsulta(
        "KX", kSqlRutaSeguridad,
        [&](TvrnDAQuery& q) {
            if (q.Active() && !q.Eof()) {
                const std::string archivo = q.Fields(0)->AsString();
                // Keeps the folder of the security database: "/opt/fb/security5.fdb" gives
                // "/opt/fb". Both kinds of slash are searched because the path is the server's,
                // which may run another system. A bare file name has no folder and gives an empty
                // text.
                const auto corte = archivo.find_last_of("/\\");
                ruta = corte == std::string::npos ? std::string() : archivo.substr(0, corte);
            }
        },
        msg);
    // A failed query is not an error here: the install path is then empty, and the agent request
    // goes on without it.
    return msg.empty() ? ruta : std::string();
}

std::unique_ptr<TvrnFirebirdFuncs> TvrnFuncionesMantenimientoBD::CreaFirebirdFuncs() {
    auto funcs = std::make_unique<TvrnFirebirdFuncs>();
    // Read before the configurator runs. The query disconnects when it ends, so this connection is
    // closed by the time the agent starts its work.
    const std::string rutaInstalacion = LeeRutaInstalacionFirebird();
    FConfiguradorFirebird(*funcs, *FConexion, FUserName, FPassword, rutaInstalacion);
    return funcs;
}

// Common frame for the tasks given to the agent: find the path, build a strategy for this one
// call, run AOperacion, and turn its errors into AMsgError. The call blocks until the agent
// reports the end of the task.
bool TvrnFuncionesMantenimientoBD::EjecutaEnAgente(
    bool AConRuta, const std::string& ATipoDB,
    const std::function<void(TvrnFirebirdFuncs&, const std::string&)>& AOperacion, std::string& AMsgError) {
    AMsgError.clear();
    std::string ruta;
    // A trial restore concerns no existing database, so it only needs the connection selected.
    // Either branch leaves FConexion set, which CreaFirebirdFuncs dereferences.
    if (AConRuta) {
        ruta = GetConexion(ATipoDB, AMsgError, false);
        if (ruta.empty())
            return false;
    } else if (!InicializaConexion(FNombreConexion, AMsgError)) {
        return false;
    }
    try {
        std::unique_ptr<TvrnFirebirdFuncs> funcs = CreaFirebirdFuncs();
        AOperacion(*funcs, ruta);
        return true;
    } catch (const EVrnInterrupcion&) {
        // A stop is the caller's to handle as one, never an error text of the agent's.
        throw;
    } catch (const std::exception& e) {
        AMsgError = e.what();
        return false;
    }
}

// On failure AMsgError holds the agent's text unchanged, so the marks in it are still there for
// ClasificaErrorEstructura.
bool TvrnFuncionesMantenimientoBD::ValidarEstructuraDB(const std::string& ATipoDB, std::string& AMsgError) {
    return EjecutaEnAgente(
        true, ATipoDB, [](TvrnFirebirdFuncs& f, const std::string& ruta) { f.ValidarEstructura(ruta); }, AMsgError);
}

bool TvrnFuncionesMantenimientoBD::RespaldarConGbak(const std::string& ATipoDB, const std::string& aRutaRespaldo,
                                                    const std::string& aNombreTemporalFdb, bool aRenombrarFdb,
                                                    std::string& AMsgError) {
    if (aRenombrarFdb) {
        // The agent replaces a database with its backup only when it got the database in full
        // shut-down, where the server admits nobody at all: a write after the backup's snapshot
        // would live only in the replaced file. Refused while anybody is attached.
        bool usuariosConectados = false;
        // Uses the unforced variant, so nobody is thrown out. After the backup the database is not
        // brought back on line here; that step is left to the caller, also when the agent fails.
        if (!SetShutDownDBCompleto(ATipoDB, AMsgError, usuariosConectados))
            return false;
    }
    return EjecutaEnAgente(
        true, ATipoDB,
        [&](TvrnFirebirdFuncs& f, const std::string& ruta) {
            f.RespaldarBaseDatos(ruta, aRutaRespaldo, aNombreTemporalFdb, aRenombrarFdb);
        },
        AMsgError);
}

bool TvrnFuncionesMantenimientoBD::RestaurarConGbak(const std::string& ATipoDB, const std::string& aRutaRespaldo,
                                                    const std::string& aNombreTemporalFdb, bool aRenombrarFdb,
                                                    std::string& AMsgError, bool aValidarAntesRestaurar) {
    return EjecutaEnAgente(
        true, ATipoDB,
        [&](TvrnFirebirdFuncs& f, const std::string& ruta) {
            // With validation, only the two paths reach the agent; aNombreTemporalFdb and
            // aRenombrarFdb then have no effect, because that request fixes its own renaming.
            if (aValidarAntesRestaurar)
                f.RestaurarConValidacion(ruta, aRutaRespaldo);
            else
                f.RestaurarBaseDatos(ruta, aRutaRespaldo, aNombreTemporalFdb, aRenombrarFdb);
        },
        AMsgError);
}

bool TvrnFuncionesMantenimientoBD::ProbarRestauracionConGbak(const std::string& aRutaRespaldo,
                                                             std::string& AMsgError) {
    // No type code and no database path: only the backup file and the connection matter, so
    // FNombreDB may be empty here.
    return EjecutaEnAgente(
        false, "", [&](TvrnFirebirdFuncs& f, const std::string&) { f.ProbarRestauracion(aRutaRespaldo); },
        AMsgError);
}

} // namespace vrn
