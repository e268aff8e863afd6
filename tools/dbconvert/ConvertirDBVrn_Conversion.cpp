// TvrnConvertirDB, the converter engine: connections, the catalogue, the version loop and the
// progress record of the target. The class's other parts: the process a run drives in
// ConvertirDBVrn.cpp, the script language in ConvertirDBVrn_Script.cpp.
#include "ConvertirDBVrn.h"

#include "BaseDatosEmpresaVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "FuncionesMantenimientoDB.h"
#include "IB_ErrorCodes.h"
#include "IBCErrorVrn.h"
#include "InterrupcionVrn.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

namespace vrn {

namespace {

const char* const kConsulteDistribuidor = "Consulte a su distribuidor autorizado Varenta.";
const char* const kFaltaConectarse = "Error en DatabaseCreator. Falta conectarse";
const char* const kFaltaTipo = "Error en DatabaseCreator: Falta asignar TipoBaseDatos";
const char* const kFaltaRenglonVersion = "Error al actualizar el paso actual. No existe version de base de datos";

// The catalogue's versions of a type are numbered above these; the older ones carry the habit of
// leaving their first step unrecorded (see ConvierteAVersion).
constexpr int kUltimaVersionAntigua = 1000;

// Used wherever a step is abandoned after ReconectaTarget has already committed part of it:
// rolling back cannot take that part away, so the log has to say that the next run will repeat it.
std::string TextoAplicadoEnParte(int APaso) {
    return "El paso " + std::to_string(APaso) + " quedó aplicado en parte; al reintentarlo se repetirá lo ya aplicado.";
}

// Test hook: with VRN_PRUEBA_PAUSA_PASO set to "<version>:<step>", that step waits, once its script
// has run and before its progress is recorded, until a stop has been asked for (two minutes at
// most), so that a test's signal lands inside the step.
void PausaDePrueba(int AVersion, int APaso) {
    const char* punto = std::getenv("VRN_PRUEBA_PAUSA_PASO");
    // The comparison is on exact text: step 3 of version 1200 matches only "1200:3", not "1200:03"
    // or a value with spaces around it.
    if (punto == nullptr || std::to_string(AVersion) + ":" + std::to_string(APaso) != punto)
        return;
    // A steady clock keeps the two minutes true even if the system time is changed during the
    // wait.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!Interrumpido() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Shared text for the two network codes, Unavailable and NetworkError, both when connecting and
// when creating a database.
std::string Contacto(const std::string& AConexion) {
    return "No es posible hacer contacto con el Servidor de la conexión \"" + AConexion + "\".\r\n" +
           "La computadora está apagada, no es un recurso compartido, " +
           "el protocolo de comunicación es inadecuado, el Servidor " +
           "de datos no está instalado o los datos de la conexión " + "están incorrectos.";
}

std::string UsuarioInvalido(const std::string& AConexion) {
    return "El nombre de usuario o la contraseña no son válidos para el Servidor de la conexión \"" + AConexion +
           "\".\r\n" + "Escriba los datos correctamente o consulte al Administrador " + "del sistema.";
}

// The folder of the running program: where the product's programs are installed together.
std::string CarpetaDelPrograma() {
    // The error_code overload keeps a failed read from throwing; since this runs inside the
    // converter's constructor, a link that cannot be read gives an empty folder and not a failed
    // construction.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// Ties a connection and its transaction to each other by plain pointer, so both objects must stay
// at the same address for as long as either is in use. The login prompt is off because ConectaBase
// and CreateTargetDatabase pass the user and password as parameters.
void PreparaConexion(TvrnDADatabase& ABase, TvrnDATransaction& ATransaccion) {
    ABase.SetLibraryName("fbclient.dll");
    ABase.SetUseLoginPrompt(false);
    ATransaccion.SetDefaultDatabase(&ABase);
    ABase.SetDefaultTransaction(&ATransaccion);
}

// The dataset only borrows the connection and the transaction. Its owner must release it before
// the connection goes, which is the order the converter's destructor keeps.
std::unique_ptr<TvrnDADataset> NuevoDataset(TvrnDADatabase& ABase, TvrnDATransaction& ATransaccion,
                                            std::vector<std::string> ASelect) {
    auto dataset = std::make_unique<TvrnDADataset>();
    dataset->SetDatabase(&ABase);
    dataset->SetTransaction(&ATransaccion);
    dataset->SetSelectSQL(std::move(ASelect));
    return dataset;
}

// Exactly one row: its first column as an integer in `AValor`.
bool UnRenglon(TvrnDADataset& ADataset, int& AValor) {
    // Closing first makes the following Open run the query with the parameters the caller has just
    // set, and not keep an earlier result.
    ADataset.Close();
    ADataset.Open();
    // No row and several rows are treated alike: the answer is false and `AValor` keeps what the
    // caller had in it.
    const bool uno = ADataset.RecordCount() == 1;
    if (uno)
        AValor = ADataset.Fields(0)->AsInteger();
    ADataset.Close();
    return uno;
}

// A one-shot query of the system tables on its own read-only transaction, so that a caller's
// transaction on the same connection is neither needed nor disturbed.
bool HayRenglon(TvrnDADatabase& AConexion, const std::vector<std::string>& ASql,
                const std::vector<std::pair<std::string, std::string>>& AParametros) {
    TvrnDATransaction transaccion;
    transaccion.SetDefaultDatabase(&AConexion);
    // Read-only and read-committed with record versions: another transaction's uncommitted change
    // is passed over in favour of the last committed version, and nowait keeps the query from
    // standing behind a lock.
    transaccion.TRParams() = {"read_committed", "rec_version", "nowait", "read"};
    TvrnDAQuery consulta;
    consulta.SetDatabase(&AConexion);
    consulta.SetTransaction(&transaccion);
    consulta.SetSQL(ASql);
    for (const auto& [nombre, valor] : AParametros)
        consulta.ParamByName(nombre)->SetAsString(valor);
    transaccion.StartTransaction();
    try {
        consulta.ExecQuery();
        // Only whether a first row exists matters, so nothing beyond it is read and the queries
        // can select a constant.
        const bool hay = !consulta.Eof();
        consulta.Close();
        transaccion.Commit();
        return hay;
    } catch (...) {
        // The failure may have come from the commit itself, so the transaction is rolled back only
        // if it is still active; the error then goes on to the caller.
        if (transaccion.InTransaction())
            transaccion.Rollback();
        throw;
    }
}

} // namespace

// Builds everything but connects nothing. The catalogue's queries share one connection and
// transaction, while the version record and the script statements share the target's. SetConnected
// later gives both connections their paths and credentials.
TvrnConvertirDB::TvrnConvertirDB()
    : FdbMetaDatos(std::make_unique<TvrnDADatabase>()), FtrnMetaDatos(std::make_unique<TvrnDATransaction>()),
      FdbTarget(std::make_unique<TvrnDADatabase>()), FtrnTarget(std::make_unique<TvrnDATransaction>()),
      FIBSQL(std::make_unique<TvrnDAQuery>()), FFabricaConverSincSuc(CreaConversionSincSuc),
      FCarpetaProgramas(CarpetaDelPrograma()) {
    FDescProcMtto = "convirtieron";
    PreparaConexion(*FdbMetaDatos, *FtrnMetaDatos);
    PreparaConexion(*FdbTarget, *FtrnTarget);

    FdstBasesDatos =
        NuevoDataset(*FdbMetaDatos, *FtrnMetaDatos, {"SELECT BASE_DATOS_ID FROM BASES_DATOS", "WHERE CLAVE = :CLAVE"});
    FdstConverBaseDatos = NuevoDataset(*FdbMetaDatos, *FtrnMetaDatos,
                                       {"SELECT CONVER_DB_ID FROM CONVER_BASE_DATOS",
                                        "WHERE (BASE_DATOS_ID = :BASE_DATOS_ID", "AND VERSION_DB = :VERSION_DB)"});
    // PASO_ACTUAL is the last step recorded as done, so the comparison is strict: with 3 recorded,
    // the list starts at the first step above 3, and with 0 it holds every step numbered from 1
    // up. The order matters because steps build on one another.
    FdstConverBaseDatosPasos =
        NuevoDataset(*FdbMetaDatos, *FtrnMetaDatos,
                     {"SELECT * FROM CONVER_BASE_DATOS_PASOS", "WHERE CONVER_DB_ID = :CONVER_DB_ID",
                      "AND NUM_PASO > :PASO_ACTUAL", "ORDER BY NUM_PASO"});
    // The comparison includes the starting version itself, and the ascending order serves two
    // readers: the upgrade loop converts in that order, and GetLastVersion takes the last row as
    // the highest.
    FdstConverPorAplicar =
        NuevoDataset(*FdbMetaDatos, *FtrnMetaDatos,
                     {"SELECT VERSION_DB FROM CONVER_BASE_DATOS", "WHERE (BASE_DATOS_ID = :BASE_DATOS_ID",
                      "AND VERSION_DB >= :VERSION_DB)", "ORDER BY VERSION_DB"});
    // A script can be asked for by number or by name with the same query; LeeScript fills both
    // parameters and accepts the answer only when a single row matches.
    FdstScripts = NuevoDataset(*FdbMetaDatos, *FtrnMetaDatos,
                               {"SELECT SCRIPT FROM SCRIPTS", "WHERE (SCRIPT_ID = :SCRIPT_ID) OR (NOMBRE = :NOMBRE)"});

    // Descending order puts the highest version first, which is the row GetTargetVersion reads as
    // the state of the database.
    FdstVersionesDB = NuevoDataset(*FdbTarget, *FtrnTarget, {"SELECT * FROM VERSIONES_DB", "ORDER BY VERSION_DB DESC"});
    // The progress row is written in the same transaction the step's script runs in, so one commit
    // makes both permanent and one rollback drops both.
    FdstVersionesDB->SetUpdateTransaction(FtrnTarget.get());
    // The values have no column list, so VERSIONES_DB must have exactly these three columns in
    // this order.
    FdstVersionesDB->SetInsertSQL(
        {"INSERT INTO VERSIONES_DB", "VALUES (:VERSION_DB, :FECHA_HORA_CREACION, :PASO_ACTUAL)"});
    // OLD_VERSION_DB carries the key the row had before the edit, so the update finds its row by
    // that value.
    FdstVersionesDB->SetUpdateSQL({"UPDATE VERSIONES_DB",
                                   "SET FECHA_HORA_CREACION = :FECHA_HORA_CREACION, PASO_ACTUAL = :PASO_ACTUAL",
                                   "WHERE VERSION_DB = :OLD_VERSION_DB"});

    FIBSQL->SetDatabase(FdbTarget.get());
    FIBSQL->SetTransaction(FtrnTarget.get());
    // Script statements go to the server as written: a colon in a procedure body or a string is
    // no parameter.
    FIBSQL->Command().SetParamCheck(false);
    // Nobody reads how many rows a script statement touched; asking would cost a round trip to
    // the server for each of them.
    FIBSQL->Command().SetQueryRowsAffected(false);
}

TvrnConvertirDB::~TvrnConvertirDB() {
    // An exception that leaves a destructor ends the program, so both the rollback and the
    // disconnections are kept inside their own try blocks.
    try {
        if (FtrnMetaDatos->InTransaction())
            FtrnMetaDatos->Rollback();
    } catch (...) {
        // The connection may already be gone; closing below drops what is left.
    }
    // The query and the datasets hold plain pointers to the connections and transactions, so they
    // are released before the connections are closed.
    FIBSQL.reset();
    FdstVersionesDB.reset();
    FdstScripts.reset();
    FdstConverPorAplicar.reset();
    FdstConverBaseDatosPasos.reset();
    FdstConverBaseDatos.reset();
    FdstBasesDatos.reset();
    try {
        FdbTarget->Disconnect();
        FdbMetaDatos->Disconnect();
    } catch (...) {
    }
}

void TvrnConvertirDB::SetFabricaConverSincSuc(TvrnFabricaConverSincSuc AFabrica) {
    // Passing an empty function restores the default factory, so the guard of an upgrade is not
    // built by calling an empty std::function, which would throw.
    FFabricaConverSincSuc = AFabrica ? std::move(AFabrica) : TvrnFabricaConverSincSuc(CreaConversionSincSuc);
}

void TvrnConvertirDB::EscribeMensaje(const std::string& AMensaje, int ANivelIndentacion) {
    EnviaMensajeTexto(AMensaje, ANivelIndentacion, ilNormal);
}

// -- connection --------------------------------------------------------------------------------------

bool TvrnConvertirDB::DatosConexionCompletos(std::string& AMsgError) const {
    // The tests stop at the first missing value, so one message is given at a time, and
    // `AMsgError` is left as it was when all are present. The database type is not tested here;
    // SetConnected and GetLastVersion check it themselves.
    if (FBasePath.empty())
        AMsgError = "Error en DatabaseCreator: falta asignar BasePath";
    else if (FTargetDatabaseName.empty())
        AMsgError = "Error en DatabaseCreator: falta asignar TargetDatabaseName";
    else if (FUserName.empty())
        AMsgError = "Error en DatabaseCreator: falta asignar UserName";
    else if (FUserPsw.empty())
        AMsgError = "Error en DatabaseCreator: falta asignar UserPsw";
    else
        return true;
    return false;
}

// Serves the error texts; with no maintenance functions assigned, the messages simply name an
// empty connection.
std::string TvrnConvertirDB::NombreConexion() const {
    return FFuncionesMantenimientoBD ? FFuncionesMantenimientoBD->NombreConexion() : std::string();
}

std::string TvrnConvertirDB::RutaMetadatos() const {
    // The separator is worked out from the base path on first use and then kept.
    if (SeparadorRuta == 0)
        SetPathSeparator(FBasePath);
    // No separator is put after the base path, so it must already end in one: "/datos/" with '/'
    // gives "/datos/System/Metadatos.fdb".
    return FBasePath + "System" + std::string(1, SeparadorRuta) + "Metadatos." + "fdb";
}

// Turns a server error into a message for the user and returns false. Only EIBCError is handled;
// other exceptions pass through to the caller. The parameters stay in the database object, which
// is what lets ReconectaTarget connect again without setting them.
bool TvrnConvertirDB::ConectaBase(TvrnDADatabase& ABase, const std::string& ARuta, std::string& AMsgError) {
    ABase.SetDBName(ARuta);
    ABase.Options().SetCharset("ISO8859_1");
    ABase.DBParams() = {"user_name=" + FUserName, "password=" + FUserPsw, "lc_ctype=ISO8859_1"};
    try {
        ABase.Connect();
        return true;
    } catch (const EIBCError& e) {
        const int numero = GetIBErrorCode(e);
        const std::string conexion = NombreConexion();
        switch (numero) {
        case ibcodes::IoError:
            AMsgError = TvrnFuncionesMantenimientoBD::MensajeCarpetaDatosInaccesible(conexion);
            break;
        case ibcodes::Unavailable:
        case ibcodes::NetworkError:
            AMsgError = Contacto(conexion);
            break;
        case ibcodes::BadOds: {
            // The server's code does not tell which database has the old disk structure, so the
            // path decides the text. The catalogue is tested first: a path such as
            // "/datos/System/Metadatos.fdb" contains METADATOS once in upper case and gets the
            // catalogue's message.
            const std::string ruta = UpperCase(ARuta);
            if (ruta.find("METADATOS") != std::string::npos)
                AMsgError = TvrnFuncionesMantenimientoBD::kCatalogoNoReconocido;
            else if (ruta.find("CONFIG") != std::string::npos)
                AMsgError = "La base de datos de la Configuración del sistema no es\r\ncompatible con el servidor "
                            "Firebird 5.0.\r\nEs necesario convertirla a la nueva versión vía un respaldo\r\ny una "
                            "restauración en la administración del sistema.";
            else
                AMsgError = "La base de datos de la empresa no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs "
                            "necesario convertirla a la nueva versión vía un respaldo\r\ny una restauración en la "
                            "administración del sistema.";
            break;
        }
        case ibcodes::Login:
            AMsgError = UsuarioInvalido(conexion);
            break;
        default:
            AMsgError = "Error #" + std::to_string(numero) + " al intentar la conexión a " + ABase.DBName() + "." +
                        "\r\n" + "Mensaje servidor" + e.what() + "\r\n" + kConsulteDistribuidor;
        }
        return false;
    }
}

bool TvrnConvertirDB::SetConnected(bool Value, std::string& AMsgError) {
    // Asking for the state already held does nothing and succeeds, so callers may disconnect more
    // than once, as CreateTargetDatabase does.
    if (Value == FConnected)
        return true;
    if (Value) {
        if (!DatosConexionCompletos(AMsgError))
            return false;
        if (FTipoBaseDatos.empty()) {
            AMsgError = kFaltaTipo;
            return false;
        }
        // The two connections are opened as a unit: if the target fails, the catalogue is closed
        // again, and FConnected becomes true only when both are open.
        if (!ConectaBase(*FdbMetaDatos, RutaMetadatos(), AMsgError))
            return false;
        if (!ConectaBase(*FdbTarget, FTargetDatabaseName, AMsgError)) {
            FdbMetaDatos->Disconnect();
            return false;
        }
        FConnected = true;
        // The catalogue's transaction stays open for as long as the converter is connected,
        // because its datasets all read through it. The target's is started later, by the methods
        // that use it.
        FtrnMetaDatos->StartTransaction();
        return true;
    }
    // The converter only reads the catalogue through this transaction, so a rollback loses
    // nothing.
    if (FtrnMetaDatos->InTransaction())
        FtrnMetaDatos->Rollback();
    FdbMetaDatos->Disconnect();
    FdbTarget->Disconnect();
    FConnected = false;
    return true;
}

// Replaces the target's connection with a new one and leaves a transaction active on it.
// Disconnecting needs the transaction ended first, so open work is committed; from then on a
// failure in the step can no longer undo that work.
void TvrnConvertirDB::ReconectaTarget() {
    if (FtrnTarget->InTransaction()) {
        FtrnTarget->Commit();
        // Marked only after the commit has succeeded: if the commit throws, nothing was made
        // permanent and the step is still undone whole.
        if (FPasoSinConfirmar)
            FPasoAplicadoEnParte = true;
    }
    FPasoSinConfirmar = false;
    FdbTarget->Disconnect();
    FdbTarget->Connect();
    // Callers test InTransaction before starting one, so ConvierteAVersion goes on with this
    // transaction after a reconnection.
    FtrnTarget->StartTransaction();
}

// -- catalogue and target versions ----------------------------------------------------------------------

int TvrnConvertirDB::IdTipoBaseDatos(std::string& AMsgError) {
    // Returns -1 with a message when the type has no row of its own; callers treat any negative
    // number as failure, so the catalogue's ids must not be negative.
    FdstBasesDatos->ParamByName("CLAVE")->SetAsString(FTipoBaseDatos);
    int id = 0;
    if (!UnRenglon(*FdstBasesDatos, id)) {
        // Named with the catalogue: the fault is the catalogue's, not the database's being converted.
        AMsgError = "Error: No existe el Tipo de base de datos " + FTipoBaseDatos + " en el catálogo de conversiones \"" +
                    FdbMetaDatos->DBName() + "\".";
        return -1;
    }
    return id;
}

// Gives the highest version on record and its PASO_ACTUAL. A pending step of 0 means the version
// is complete; any other value is the last step recorded. A row with 1200 and 3 means version 1200
// still lacks the steps after 3. A missing or empty table gives 0 and 0.
bool TvrnConvertirDB::GetTargetVersion(std::string& VersionStr, int& VersionInt, int& PasoPendiente,
                                       std::string& AMsgError) {
    if (!FConnected) {
        AMsgError = kFaltaConectarse;
        return false;
    }
    VersionStr = "0";
    VersionInt = 0;
    PasoPendiente = 0;
    if (!FtrnTarget->InTransaction())
        FtrnTarget->StartTransaction();
    try {
        FdstVersionesDB->Close();
        FdstVersionesDB->Open();
        if (!FdstVersionesDB->IsEmpty()) {
            FdstVersionesDB->First();
            VersionInt = FdstVersionesDB->FieldByName("VERSION_DB")->AsInteger();
            VersionStr = std::to_string(VersionInt);
            PasoPendiente = FdstVersionesDB->FieldByName("PASO_ACTUAL")->AsInteger();
        }
    } catch (const std::exception&) {
        // A database that has no VERSIONES_DB yet is at version 0.
    }
    // Ends the target's transaction even if it was open before the call, dropping whatever was
    // uncommitted in it. Call this only between steps, never with a script's work outstanding.
    FtrnTarget->Rollback();
    return true;
}

// Answers the highest version the catalogue has for the type, whether or not the converter is
// connected. A type that has no versions is not an error: the result is true with version 0.
bool TvrnConvertirDB::GetLastVersion(std::string& VersionStr, int& VersionInt, std::string& AMsgError) {
    VersionStr = "0";
    VersionInt = 0;
    if (FTipoBaseDatos.empty()) {
        AMsgError = kFaltaTipo;
        return false;
    }
    // Only the catalogue is needed: a placeholder target lets the completeness test pass.
    const bool sinTarget = FTargetDatabaseName.empty();
    if (sinTarget)
        FTargetDatabaseName = ".";
    const bool completos = DatosConexionCompletos(AMsgError);
    // The placeholder is removed before either outcome is returned, so a later SetConnected does
    // not take "." for a real path.
    if (sinTarget)
        FTargetDatabaseName.clear();
    if (!completos)
        return false;

    // Remembers whether this call opened the catalogue. Only then is it closed at the end; on a
    // connected converter the connection and its transaction must survive the call.
    const bool conectar = !FdbMetaDatos->Connected();
    if (conectar && !ConectaBase(*FdbMetaDatos, RutaMetadatos(), AMsgError))
        return false;
    bool correcto = true;
    try {
        if (!FtrnMetaDatos->InTransaction())
            FtrnMetaDatos->StartTransaction();
        const int idTipo = IdTipoBaseDatos(AMsgError);
        if (idTipo < 0) {
            correcto = false;
        } else {
            FdstConverPorAplicar->Close();
            FdstConverPorAplicar->ParamByName("BASE_DATOS_ID")->SetAsInteger(idTipo);
            // From 0 upwards the query lists every version of the type in ascending order: with
            // 1001, 1002 and 1005, the last row gives 1005.
            FdstConverPorAplicar->ParamByName("VERSION_DB")->SetAsInteger(0);
            FdstConverPorAplicar->Open();
            if (!FdstConverPorAplicar->IsEmpty()) {
                FdstConverPorAplicar->Last();
                VersionInt = FdstConverPorAplicar->FieldByName("VERSION_DB")->AsInteger();
                VersionStr = std::to_string(VersionInt);
            }
            FdstConverPorAplicar->Close();
        }
    } catch (...) {
        // The same closing as on the normal path, so an error does not leave open a catalogue that
        // was opened just for this question.
        if (conectar) {
            if (FtrnMetaDatos->InTransaction())
                FtrnMetaDatos->Rollback();
            FdbMetaDatos->Disconnect();
        }
        throw;
    }
    if (conectar) {
        if (FtrnMetaDatos->InTransaction())
            FtrnMetaDatos->Rollback();
        FdbMetaDatos->Disconnect();
    }
    return correcto;
}

// -- the upgrade -----------------------------------------------------------------------------------------

namespace {

// Holds the guard of one upgrade and gives the converter its own event bindings back when the
// upgrade ends, whichever way it ends: the guard's bindings must not outlive it.
class TGuardaConversion {
public:
    // The converter's bindings are kept before the factory makes the guard, which rebinds them.
    TGuardaConversion(TvrnConvertirDB& AConvertidor, const TvrnFabricaConverSincSuc& AFabrica, const std::string& ATipo)
        : FConvertidor(AConvertidor), FInicio(AConvertidor.OnInicioConversionesDB),
          FCambio(AConvertidor.OnCambioVersionDB), FFin(AConvertidor.OnFinConversionesDB),
          FGuarda(AFabrica(ATipo, AConvertidor)) {}
    // The bindings go back before the guard is destroyed, so at no moment does the converter hold
    // a callback into a guard that no longer exists.
    ~TGuardaConversion() {
        FConvertidor.OnInicioConversionesDB = std::move(FInicio);
        FConvertidor.OnCambioVersionDB = std::move(FCambio);
        FConvertidor.OnFinConversionesDB = std::move(FFin);
        FGuarda.reset();
    }
    TGuardaConversion(const TGuardaConversion&) = delete;
    TGuardaConversion& operator=(const TGuardaConversion&) = delete;

private:
    TvrnConvertirDB& FConvertidor;
    TvrnConvertirDB::TOnEventUltimaVersionMd FInicio;
    TvrnConvertirDB::TOnCambioVersionEvent FCambio;
    TvrnConvertirDB::TOnEvent FFin;
    // Declared last on purpose of order: members are initialised as declared, so the three saved
    // bindings above are copied before the factory can replace them. Moving this field up would
    // save the guard's bindings instead.
    IVrnConverSincSucPtr FGuarda;
};

} // namespace

// Brings the connected target from its recorded version to the newest in the catalogue, one
// version at a time. Steps already committed stay when it fails, and a later run resumes from the
// record. A requested stop leaves as an EVrnInterrupcion and not as false.
bool TvrnConvertirDB::UpgradeTargetDatabase(std::string& AMsgError) {
    AMsgError.clear();
    if (!FConnected) {
        AMsgError = kFaltaConectarse;
        return false;
    }
    if (FTipoBaseDatos.empty()) {
        AMsgError = kFaltaTipo;
        return false;
    }
    const int idTipo = IdTipoBaseDatos(AMsgError);
    if (idTipo < 0)
        return false;

    std::string versionStr;
    int versionActual = 0;
    int pasoPendiente = 0;
    if (!GetTargetVersion(versionStr, versionActual, pasoPendiente, AMsgError))
        return false;

    // A note belongs to the database it was shown for: the next database's log shows its own
    // notes, even the same ones.
    FInfoAdicional.clear();

    // Made before the events are tested below, because the factory may bind them to the guard;
    // from here every return and exception gives the old bindings back.
    TGuardaConversion guarda(*this, FFabricaConverSincSuc, GetTipoSincronizador());

    bool error = false;
    if (OnInicioConversionesDB) {
        // The handlers veto through `error`: when one sets it, the upgrade ends with whatever text
        // it left in `AMsgError`.
        OnInicioConversionesDB(*this, FUltimaVersionMetadatos, error, AMsgError);
        if (error)
            return false;
    }

    // The current version is among them, so that its pending steps are resumed.
    std::vector<int> versiones;
    // The list is copied and the dataset closed before any version runs, so the loop does not
    // depend on a dataset that GetLastVersion also reopens. With the target at 1200 and a
    // catalogue of 1199, 1200 and 1201, it holds 1200 and 1201.
    FdstConverPorAplicar->Close();
    FdstConverPorAplicar->ParamByName("BASE_DATOS_ID")->SetAsInteger(idTipo);
    FdstConverPorAplicar->ParamByName("VERSION_DB")->SetAsInteger(versionActual);
    FdstConverPorAplicar->Open();
    for (FdstConverPorAplicar->First(); !FdstConverPorAplicar->Eof(); FdstConverPorAplicar->Next())
        versiones.push_back(FdstConverPorAplicar->FieldByName("VERSION_DB")->AsInteger());
    FdstConverPorAplicar->Close();

    bool anteriorCompleta = false;
    int anterior = 0;
    for (const int version : versiones) {
        // Between versions the record is whole: a stop asked for meanwhile ends the upgrade here.
        DetieneSiSePidio(anteriorCompleta ? "al terminar la versión " + std::to_string(anterior)
                                          : "antes de convertir a la versión " + std::to_string(version));
        // The next version starts on a fresh connection, but only when this run completed the one
        // before; a version that was already up to date causes no reconnection.
        if (anteriorCompleta)
            ReconectaTarget();
        if (OnCambioVersionDB) {
            // Copies are handed over, so a handler cannot alter the loop. The first is the version
            // found at the start: a run from 1200 to 1202 reports 1200 each time.
            int actual = versionActual;
            int deseada = version;
            OnCambioVersionDB(*this, actual, deseada, error, AMsgError);
            if (error)
                return false;
        }
        anteriorCompleta = false;
        if (!ConvierteAVersion(std::to_string(version), idTipo, anteriorCompleta, AMsgError))
            return false;
        anterior = version;
    }

    if (OnFinConversionesDB) {
        OnFinConversionesDB(*this, error, AMsgError);
        if (error)
            return false;
    }
    return true;
}

// Used while a failure is already being handled, so an error of the rollback itself must not
// replace the first one; the transaction is reset instead.
void TvrnConvertirDB::DeshacePaso() {
    try {
        if (FtrnTarget->InTransaction())
            FtrnTarget->Rollback();
    } catch (...) {
        // A target that went away has nothing left to roll back; the step's lines still follow.
        FtrnTarget->Reset();
    }
}

void TvrnConvertirDB::DetieneSiSePidio(const std::string& ADonde) {
    // Zero means no signal has come. Otherwise the place is logged before the exception is thrown,
    // so callers pass the wording that fits where they stand.
    if (const int senal = SenalInterrupcion()) {
        EscribeMensaje("La conversión se detuvo por la señal " + NombreSenal(senal) + " " + ADonde + ".", 1);
        throw EVrnInterrupcion(senal);
    }
}

void TvrnConvertirDB::FallaPaso(int APaso, const std::string& ADetalle, bool AAplicadoEnParte) {
    // The rollback comes before the messages, so the target is not left with the failed step's
    // transaction open while they are sent.
    DeshacePaso();
    EscribeMensaje("Se presentó un error al convertir.", 1);
    EscribeMensaje("Paso " + std::to_string(APaso), 2);
    if (AAplicadoEnParte)
        EscribeMensaje(TextoAplicadoEnParte(APaso), 2);
    const std::string detalle = Trim(ADetalle);
    if (!detalle.empty())
        EscribeMensaje(detalle, 2);
}

bool TvrnConvertirDB::LeeScript(int AScriptId, const std::string& ANombre, std::string& AScript) {
    FdstScripts->Close();
    FdstScripts->ParamByName("SCRIPT_ID")->SetAsInteger(AScriptId);
    FdstScripts->ParamByName("NOMBRE")->SetAsString(ANombre);
    FdstScripts->Open();
    // Both conditions can match the same row and still count as one; a number that finds one
    // script and a name that finds another give two rows, and the request is refused.
    const bool uno = FdstScripts->RecordCount() == 1;
    if (uno)
        AScript = FdstScripts->FieldByName("SCRIPT")->AsString();
    FdstScripts->Close();
    return uno;
}

// Writes the step into the version's row but does not commit; the caller does, together with the
// step's work. `AExisteRenglon` chooses between editing and inserting and turns true after an
// insert. For a new version with steps 1 and 2, the first inserts 1 and the second edits that row
// to 2.
bool TvrnConvertirDB::GuardaPasoActual(int AVersion, int APaso, bool& AExisteRenglon, std::string& AMsgError) {
    // Read again inside the step's transaction: the step's script may have made the table or the
    // row itself.
    FdstVersionesDB->Close();
    FdstVersionesDB->Open();
    if (AExisteRenglon) {
        // The row is expected here, so its absence is an error and not a reason to insert it.
        if (!FdstVersionesDB->Locate("VERSION_DB", {TDAValue::FromInteger(AVersion)})) {
            AMsgError = kFaltaRenglonVersion;
            return false;
        }
        FdstVersionesDB->Edit();
    } else {
        FdstVersionesDB->Insert();
        FdstVersionesDB->FieldByName("VERSION_DB")->SetAsInteger(AVersion);
        AExisteRenglon = true;
    }
    FdstVersionesDB->FieldByName("PASO_ACTUAL")->SetAsInteger(APaso);
    FdstVersionesDB->Post();
    return true;
}

// Runs the steps one version still lacks, each in its own transaction with its progress. The
// return value tells whether the upgrade may go on; `AVersionCompleta` is true only when this call
// itself recorded the version as finished, so a version already up to date returns true and leaves
// it false.
bool TvrnConvertirDB::ConvierteAVersion(const std::string& AVersion, int AIdTipo, bool& AVersionCompleta,
                                        std::string& AMsgError) {
    AVersionCompleta = false;
    if (!FConnected) {
        AMsgError = kFaltaConectarse;
        return false;
    }
    const int version = std::stoi(AVersion);
    FdstConverBaseDatos->ParamByName("BASE_DATOS_ID")->SetAsInteger(AIdTipo);
    FdstConverBaseDatos->ParamByName("VERSION_DB")->SetAsInteger(version);
    int idConversion = 0;
    if (!UnRenglon(*FdstConverBaseDatos, idConversion)) {
        AMsgError = "Error: No existe la Conversión de base de datos " + AVersion;
        return false;
    }

    std::string versionStr;
    int versionTarget = 0;
    int pendiente = 0;
    if (!GetTargetVersion(versionStr, versionTarget, pendiente, AMsgError))
        return false;
    FPasoAct = pendiente;
    bool existeRenglon = false;
    // With no version on record there is nothing to compare, and all the steps of the requested
    // version are run.
    if (versionTarget > 0) {
        // A half-finished version blocks all others: with 1200 recorded at step 3, asking for 1201
        // fails, while asking for 1200 goes on to the later steps. This also stops the loop when
        // the closing record of the previous version could not be saved.
        if (pendiente > 0 && versionTarget != version) {
            AMsgError = "Error: antes se debe concluir la conversión a la versión " + versionStr;
            return false;
        }
        // A complete 1200 makes a request for 1200 or anything older a success with no work.
        if (pendiente == 0 && versionTarget >= version)
            return true;
        // True only when resuming this same version; a complete 1200 on the way to 1201 leaves it
        // false, so the first recorded step inserts a new row.
        existeRenglon = versionTarget == version;
    }

    EscribeMensaje("Convirtiendo a versión " + AVersion + "...", 1);
    std::vector<std::pair<int, int>> pasos; // step number, script
    FdstConverBaseDatosPasos->Close();
    FdstConverBaseDatosPasos->ParamByName("CONVER_DB_ID")->SetAsInteger(idConversion);
    FdstConverBaseDatosPasos->ParamByName("PASO_ACTUAL")->SetAsInteger(pendiente);
    FdstConverBaseDatosPasos->Open();
    for (FdstConverBaseDatosPasos->First(); !FdstConverBaseDatosPasos->Eof(); FdstConverBaseDatosPasos->Next())
        pasos.emplace_back(FdstConverBaseDatosPasos->FieldByName("NUM_PASO")->AsInteger(),
                           FdstConverBaseDatosPasos->FieldByName("SCRIPT_ID")->AsInteger());
    FdstConverBaseDatosPasos->Close();
    // Counts the steps left to run, not those of the whole version: of five steps with three
    // recorded, it is 2. It is set before OnInicioConversion so that a handler can read it.
    FNumPasos = static_cast<int>(pasos.size());
    FVersionEnProceso = AVersion;
    if (OnInicioConversion)
        OnInicioConversion(*this);

    // This means the first step of this run, whatever its number: a run that resumes an old
    // version at step 3 treats step 3 as the first.
    bool primerPaso = true;
    for (std::size_t i = 0; i < pasos.size(); ++i) {
        const auto& [paso, scriptId] = pasos[i];
        // Both marks belong to a single step. Left over from an earlier one, they would make a
        // clean failure be reported as applied in part.
        FPasoAplicadoEnParte = false;
        FPasoSinConfirmar = false;
        bool registrado = false;
        try {
            FPasoAct = paso;
            if (!FtrnTarget->InTransaction())
                FtrnTarget->StartTransaction();
            FNumInst = 0;
            std::string script;
            if (!LeeScript(scriptId, "", script)) {
                AMsgError = "Error: No existe Script " + std::to_string(scriptId);
                if (FtrnTarget->InTransaction())
                    FtrnTarget->Rollback();
                return false;
            }
            if (!EjecutaScript(script, AMsgError, 0)) {
                // No detail line is logged here; the reason travels back to the caller in
                // `AMsgError`.
                FallaPaso(paso, "", FPasoAplicadoEnParte);
                return false;
            }
            PausaDePrueba(version, paso);
            // The catalogue's old versions leave the first step of a run unrecorded.
            const bool registra = !(primerPaso && version <= kUltimaVersionAntigua);
            primerPaso = false;
            if (registra && !GuardaPasoActual(version, paso, existeRenglon, AMsgError)) {
                FtrnTarget->Rollback();
                return false;
            }
            // One commit covers the script's work and its progress row. A failure before this
            // point leaves neither, so the step can be run again from its start, apart from what a
            // reconnection inside it had already committed.
            FtrnTarget->Commit();
            registrado = registra;
            // Called once the step's work is permanent, so a handler is not told of a step that is
            // later rolled back.
            if (OnPasoConcluido)
                OnPasoConcluido(*this);
        } catch (const EVrnInterrupcion& e) {
            // A stop reaches a running step only through its "@EXE" program (ended, or not started
            // at all); the step's own work is undone, and the next run starts the step again.
            DeshacePaso();
            EscribeMensaje("La conversión se detuvo por la señal " + NombreSenal(e.Senal()) + " durante el paso " +
                               std::to_string(paso) + " de la versión " + AVersion + ".",
                           1);
            if (FPasoAplicadoEnParte)
                EscribeMensaje(TextoAplicadoEnParte(paso), 2);
            // Thrown on and not turned into false, so that the whole run ends as a stop and not as
            // a failed conversion.
            throw;
        } catch (const std::exception& e) {
            FallaPaso(paso, e.what(), FPasoAplicadoEnParte);
            return false;
        }
        // A stop waits for a step whose progress is recorded: after an unrecorded one the next run
        // would not know it ran. After the last step the version is completed first, and the
        // upgrade stops before the next one.
        if (registrado && i + 1 < pasos.size())
            DetieneSiSePidio("después del paso " + std::to_string(paso) + " de la versión " + AVersion);
    }

    try {
        if (!FtrnTarget->InTransaction())
            FtrnTarget->StartTransaction();
        // By now the version must have its row, made by a recorded step or by the scripts
        // themselves. Forcing the edit means a version that left no row ends with an error and is
        // not silently inserted as complete.
        existeRenglon = true;
        // Step 0 is the mark of a finished version, the value GetTargetVersion reports as nothing
        // pending.
        if (!GuardaPasoActual(version, 0, existeRenglon, AMsgError)) {
            FtrnTarget->Rollback();
            return false;
        }
        FtrnTarget->Commit();
        // Set only after the commit, because UpgradeTargetDatabase takes it as leave to reconnect
        // and to say the version ended.
        AVersionCompleta = true;
    } catch (const std::exception&) {
        // The version stays unreported; the next run finds its last step and finishes it.
        try {
            if (FtrnTarget->InTransaction())
                FtrnTarget->Rollback();
        } catch (...) {
            FtrnTarget->Reset();
        }
    }
    return true;
}

// -- a new database ----------------------------------------------------------------------------------------

bool TvrnConvertirDB::CreateTargetDatabase(std::string& AMsgError) {
    FIOError = false;
    // The creation uses the same target object as a normal connection, so an open session would be
    // in its way.
    if (FConnected) {
        AMsgError = "Error en ConvertirDBVrn. Antes de crear una base de datos debe desconectarse";
        return false;
    }
    bool resultado = false;
    const std::string nombre = FTargetDatabaseName;
    std::string msgDesconexion;
    try {
        FdbTarget->SetDBName(nombre);
        // The user and password travel as attachment parameters, never inside a statement's text.
        FdbTarget->DBParams() = {"user_name=" + FUserName, "password=" + FUserPsw, "lc_ctype=ISO8859_1"};
        FdbTarget->Options().SetCharset("ISO8859_1");
        FdbTarget->CreateDatabase(FPageSize);
        // More than one attached user means somebody else is already on the new file; it is left
        // to them and no conversion starts.
        if (FdbTarget->UserNames().size() > 1) {
            FdbTarget->Disconnect();
            AMsgError = "No es posible crear la base de datos \"" + nombre + "\".\r\n" +
                        "La base de datos está siendo creada por otro usuario.";
        } else {
            // The creating connection is closed because SetConnected opens both databases itself.
            // The new, empty database is then at version 0 and goes through every version of its
            // type.
            FdbTarget->Disconnect();
            resultado = SetConnected(true, AMsgError) && UpgradeTargetDatabase(AMsgError);
            // SetConnected stands before the && so that it runs even when the upgrade failed; the
            // other way round, a false result would skip the disconnection. Its message goes to a
            // separate string so that it does not overwrite the upgrade's.
            resultado = SetConnected(false, msgDesconexion) && resultado;
        }
    } catch (const EIBCError& e) {
        const int numero = GetIBErrorCode(e);
        const std::string conexion = NombreConexion();
        switch (numero) {
        case ibcodes::IoError:
            // Lets the caller tell a file problem from the rest. For type "EM" this mark is the
            // only sign, since no text is written for it below.
            FIOError = true;
            if (FTipoBaseDatos == "EX")
                AMsgError = "No es posible crear el archivo en la carpeta de exportación.\r\nLa carpeta no existe o "
                            "los datos de la conexión están incorrectos.";
            else if (FTipoBaseDatos != "EM")
                AMsgError = "No es posible crear la base de datos \"" + nombre +
                            "\" en la carpeta de datos de la conexión \"" + conexion + "\".\r\n" +
                            TvrnFuncionesMantenimientoBD::kCarpetaDatosInvalida;
            break;
        case ibcodes::Unavailable:
        case ibcodes::NetworkError:
            AMsgError = Contacto(conexion);
            break;
        case ibcodes::BadOds:
            AMsgError = "La base de datos de la empresa " + nombre + " no es\r\n" +
                        "compatible con el servidor Firebird 5.0.\r\n" +
                        "Es necesario convertirla a la nueva versión vía un respaldo\r\n" +
                        "y una restauración en la administración del sistema.";
            break;
        case ibcodes::Login:
            AMsgError = UsuarioInvalido(conexion);
            break;
        default:
            AMsgError = "Error #" + std::to_string(numero) + " al intentar la creación de " + nombre + "." + "\r\n" +
                        "Mensaje servidor" + e.what() + "\r\n" + kConsulteDistribuidor;
        }
        resultado = false;
    } catch (...) {
        // Covers what is not a server error, a requested stop among them: both connections are
        // closed and the exception goes on unchanged.
        SetConnected(false, msgDesconexion);
        FdbTarget->Disconnect();
        throw;
    }
    if (!SetConnected(false, msgDesconexion))
        resultado = false;
    // SetConnected does nothing while FConnected is false, so a target left attached by an error
    // right after its creation has to be closed here.
    if (FdbTarget->Connected())
        FdbTarget->Disconnect();
    return resultado;
}

// -- questions about the target -------------------------------------------------------------------------------

bool TvrnConvertirDB::ExisteTabla(TvrnDADatabase& AConexion, const std::string& ATabla) {
    // Firebird pads the names in its system tables with blanks, hence the TRIM; upper case on both
    // sides makes the search ignore case. The name travels as a parameter, so it needs no quoting.
    return HayRenglon(AConexion,
                      {"SELECT 1 FROM RDB$RELATIONS", "WHERE UPPER(TRIM(RDB$RELATION_NAME)) = UPPER(:TABLA)"},
                      {{"TABLA", ATabla}});
}

bool TvrnConvertirDB::ExisteCampo(TvrnDADatabase& AConexion, const std::string& ATabla, const std::string& ACampo) {
    return HayRenglon(AConexion,
                      {"SELECT 1 FROM RDB$RELATION_FIELDS", "WHERE UPPER(TRIM(RDB$RELATION_NAME)) = UPPER(:TABLA)",
                       "AND UPPER(TRIM(RDB$FIELD_NAME)) = UPPER(:CAMPO)"},
                      {{"TABLA", ATabla}, {"CAMPO", ACampo}});
}

std::string TvrnConvertirDB::GetTipoSincronizador() {
    // The order is needed: the company object is only created on a target that has the table and
    // its CLAVE column. A new, empty database stops at the first test and gets "N".
    if (!ExisteTabla(*FdbTarget, "DATOS_ADICIONALES") || !ExisteCampo(*FdbTarget, "DATOS_ADICIONALES", "CLAVE"))
        return "N";
    TVrnBaseDatosEmpresa empresa(nullptr, *FdbTarget);
    // The letter chooses the guard: UpgradeTargetDatabase passes it to the factory.
    return empresa.EsKoPALegacy() ? "L" : "N";
}

} // namespace vrn
