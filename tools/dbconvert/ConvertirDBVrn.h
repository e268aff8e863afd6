#pragma once
// dbconvert's process and its converter engine. The engine brings one target database to the
// latest structure version by running, version by version and step by step, the SQL scripts of the
// conversion catalogue (System/Metadatos.fdb of the data folder), and records its progress in the
// target's VERSIONES_DB so that a conversion stopped by a failed step resumes at that step.
//
// Scripts are SQL statements separated by lines holding "@FIN", with four commands of their own:
// "@CALL name" runs another script of the catalogue, "@RECONNECT" commits and reopens the target,
// "@LET=note" shows a progress note, "@EXE program [arguments]" runs one of the product's programs
// (see EjecutaExterno in ConvertirDBVrn_Script.cpp for the rules it starts them under).
//
// The class is the program's process too: ProcesaDB converts one database of the run (its version
// check, shut-down, upgrade, optional optimisation and structure check, and the way back on line).
//
// Its members are defined in three files: the process in ConvertirDBVrn.cpp, the converter engine
// in ConvertirDBVrn_Conversion.cpp and the script interpreter in ConvertirDBVrn_Script.cpp.
#include "IConverSincSucVrn.h"
#include "ProcesoMttoDBVrn.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class TvrnDADatabase;
class TvrnDADataset;
class TvrnDAQuery;
class TvrnDATransaction;
class TvrnFuncionesMantenimientoBD;

class TvrnConvertirDB : public TvrnProcesoMttoDB {
public:
    // The conversion events: a handler that sets `Error` stops the upgrade with its `MsgError`.
    using TOnEvent = std::function<void(TvrnConvertirDB& Sender, bool& Error, std::string& MsgError)>;
    using TOnEventUltimaVersionMd =
        std::function<void(TvrnConvertirDB& Sender, int VersionDeseada, bool& Error, std::string& MsgError)>;
    using TOnCambioVersionEvent = std::function<void(TvrnConvertirDB& Sender, int& VersionActual, int& VersionDeseada,
                                                     bool& Error, std::string& MsgError)>;
    using TNotifyEvent = std::function<void(TvrnConvertirDB& Sender)>;

    TvrnConvertirDB();
    ~TvrnConvertirDB() override;
    TvrnConvertirDB(const TvrnConvertirDB&) = delete;
    TvrnConvertirDB& operator=(const TvrnConvertirDB&) = delete;

    // -- the process --------------------------------------------------------------------------------
    // Converts the database the bag names ("NOMBRE_BD") and returns the result code: 1 converted or
    // up to date, 2 users connected, 3 error, 5 converted but a later step found a problem.
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) override;

    // -- connection --------------------------------------------------------------------------------
    // Opens (or closes) the catalogue and the target. Connecting needs BasePath,
    // TargetDatabaseName, UserName, UserPsw and TipoBaseDatos; false with the reason otherwise.
    bool SetConnected(bool Value, std::string& AMsgError);
    bool Connected() const { return FConnected; }

    // -- conversion --------------------------------------------------------------------------------
    // Brings the target to the catalogue's latest version for its type. A stop request
    // (InterrupcionVrn.h) ends it at the next point where the target's progress record is whole
    // (between versions, or after a step whose progress is recorded), or ends the program of an
    // "@EXE" it waits for and undoes that step; either way the log says where, and
    // EVrnInterrupcion is raised.
    bool UpgradeTargetDatabase(std::string& AMsgError);
    // The target's version (highest VERSIONES_DB row) and its pending step; zeros when the target
    // has no versions yet.
    bool GetTargetVersion(std::string& VersionStr, int& VersionInt, int& PasoPendiente, std::string& AMsgError);
    // The catalogue's latest version for the type.
    bool GetLastVersion(std::string& VersionStr, int& VersionInt, std::string& AMsgError);
    // Creates the target database and brings it to the latest version.
    bool CreateTargetDatabase(std::string& AMsgError);

    // -- helpers -------------------------------------------------------------------------------------
    // The first line of `AStrings` that contains `ACommandToFind` (empty when none).
    static std::string GetCommandLine(const std::vector<std::string>& AStrings, const std::string& ACommandToFind);
    // The process's message at that indentation, level ilNormal.
    void EscribeMensaje(const std::string& AMensaje, int ANivelIndentacion);
    // Whether the connection's database has the table (system tables and views included) or the
    // table has the column; names compared without regard to case.
    static bool ExisteTabla(TvrnDADatabase& AConexion, const std::string& ATabla);
    static bool ExisteCampo(TvrnDADatabase& AConexion, const std::string& ATabla, const std::string& ACampo);
    // "L" when the target is on the traditional synchroniser, "N" otherwise.
    std::string GetTipoSincronizador();

    // -- properties ------------------------------------------------------------------------------------
    bool IOError() const { return FIOError; }
    const std::string& BasePath() const { return FBasePath; }
    void SetBasePath(const std::string& Value) { FBasePath = Value; }
    const std::string& TargetDatabaseName() const { return FTargetDatabaseName; }
    void SetTargetDatabaseName(const std::string& Value) { FTargetDatabaseName = Value; }
    const std::string& TipoBaseDatos() const { return FTipoBaseDatos; }
    void SetTipoBaseDatos(const std::string& Value) { FTipoBaseDatos = Value; }
    const std::string& VersionEnProceso() const { return FVersionEnProceso; }
    int NumPasos() const { return FNumPasos; }
    int PageSize() const { return FPageSize; }
    void SetPageSize(int Value) { FPageSize = Value; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& Value) { FUserName = Value; }
    const std::string& UserPsw() const { return FUserPsw; }
    void SetUserPsw(const std::string& Value) { FUserPsw = Value; }
    const std::string& InfoAdicional() const { return FInfoAdicional; }
    void SetInfoAdicional(const std::string& Value) { FInfoAdicional = Value; }
    int PasoAct() const { return FPasoAct; }
    std::size_t NumInst() const { return FNumInst; }
    int UltimaVersionMetadatos() const { return FUltimaVersionMetadatos; }
    void SetUltimaVersionMetadatos(int Value) { FUltimaVersionMetadatos = Value; }
    TvrnDADatabase& TargetDB() { return *FdbTarget; }
    TvrnDADatabase& MetaDatosDB() { return *FdbMetaDatos; }
    TvrnDATransaction& TrnsTarget() { return *FtrnTarget; }

    TNotifyEvent OnInicioConversion;
    TNotifyEvent OnPasoConcluido;
    TNotifyEvent OnInfoAdicional;
    TOnCambioVersionEvent OnCambioVersionDB;
    TOnEvent OnFinConversionesDB;
    TOnEventUltimaVersionMd OnInicioConversionesDB;

    // The guard factory of the upgrades (CreaConversionSincSuc unless a test hands in another).
    void SetFabricaConverSincSuc(TvrnFabricaConverSincSuc AFabrica);
    // The folder "@EXE" programs are looked up in and run from: the folder of the running program
    // unless a test hands in another.
    const std::string& CarpetaProgramas() const { return FCarpetaProgramas; }
    void SetCarpetaProgramas(const std::string& Value) { FCarpetaProgramas = Value; }

    // The deepest "@CALL" chain a script may build: a deeper one (or a script that calls itself)
    // fails its step instead of exhausting the stack.
    static constexpr int kMaxProfundidadCall = 16;

protected:
    std::unique_ptr<TvrnFuncionesMantenimientoBD> FFuncionesMantenimientoBD;

private:
    // The steps of ProcesaDB (ConvertirDBVrn.cpp); `AResultado` is the run's result code.
    void Convierte(TvrnParametrosCaptura& aConfiguracion, const std::string& ANombre, const std::string& ATipo,
                   const std::string& AIdCorrida, std::string& DescError, int& AResultado);
    // The target takes part in the branch synchronisation through the traditional synchroniser.
    bool EsSincronizadorTradicional();
    // Repair, backup and restore through the agent; true when the database was restored.
    bool Optimiza(const std::string& ANombre, const std::string& ATipo, const std::string& ARutaLocal,
                  const std::string& AIdCorrida, bool& AAgenteSinRespuesta, int& AResultado);
    void ValidaEstructura(const std::string& ANombre, const std::string& ATipo, bool AOptimizada,
                          std::string& DescError, int& AResultado);
    void ReportaErrorEstructura(const std::string& ANombre, const std::string& AMsgError, std::string& DescError,
                                int& AResultado);
    void EscribeEventoCompatibilidad(const std::string& ADetalles);
    // Back to the shut-down the conversion works in, after the agent's structure check.
    void ApagaDeNuevo(const std::string& ANombre, const std::string& ATipo, int& AResultado);
    void ReportaUsuarios(const std::string& ANombre, const std::string& ATipo, const std::string& AMsgError,
                         bool AUsuariosConectados, int& AResultado);
    // Brings the database back on line and says so; whether it is.
    bool EnLinea(const std::string& ANombre, const std::string& ATipo);

    bool ConectaBase(TvrnDADatabase& ABase, const std::string& ARuta, std::string& AMsgError);
    bool DatosConexionCompletos(std::string& AMsgError) const;
    int IdTipoBaseDatos(std::string& AMsgError);
    bool ConvierteAVersion(const std::string& AVersion, int AIdTipo, bool& AVersionCompleta, std::string& AMsgError);
    bool GuardaPasoActual(int AVersion, int APaso, bool& AExisteRenglon, std::string& AMsgError);
    bool LeeScript(int AScriptId, const std::string& ANombre, std::string& AScript);
    std::string NombreConexion() const;
    std::string RutaMetadatos() const;
    void ReconectaTarget();
    void FallaPaso(int APaso, const std::string& ADetalle, bool AAplicadoEnParte);
    // Rolls the step's transaction back.
    void DeshacePaso();
    // When a stop was asked for: says where the upgrade stopped (`ADonde` completes the sentence)
    // and raises EVrnInterrupcion. Called only where the target's progress record is whole.
    void DetieneSiSePidio(const std::string& ADonde);

    // The interpreter (ConvertirDBVrn_Script.cpp).
    bool EjecutaScript(const std::string& AScript, std::string& AMsgError, int AProfundidad);
    void NotaInfoAdicional(const std::vector<std::string>& ALineas);
    bool EjecutaExterno(const std::vector<std::string>& ALineas, std::string& AMsgError);

    bool FIOError = false;
    std::unique_ptr<TvrnDADatabase> FdbMetaDatos;
    std::unique_ptr<TvrnDATransaction> FtrnMetaDatos;
    std::string FBasePath;
    std::unique_ptr<TvrnDADataset> FdstScripts;
    std::unique_ptr<TvrnDADataset> FdstBasesDatos;
    std::unique_ptr<TvrnDADataset> FdstConverBaseDatos;
    std::unique_ptr<TvrnDADataset> FdstConverBaseDatosPasos;
    std::unique_ptr<TvrnDADataset> FdstConverPorAplicar;
    std::string FTargetDatabaseName;
    std::unique_ptr<TvrnDADatabase> FdbTarget;
    std::unique_ptr<TvrnDATransaction> FtrnTarget;
    std::unique_ptr<TvrnDADataset> FdstVersionesDB;
    std::unique_ptr<TvrnDAQuery> FIBSQL;
    bool FConnected = false;
    std::string FTipoBaseDatos;
    std::size_t FNumInst = 0;
    std::string FVersionEnProceso;
    int FNumPasos = 0;
    int FPageSize = 8192;
    std::string FUserName = "SYSDBA";
    std::string FUserPsw;
    std::string FInfoAdicional;
    int FPasoAct = 0;
    int FUltimaVersionMetadatos = 0;

    // Committed work of the step being run: an "@RECONNECT" committed part of it, or an "@EXE"
    // program ended well (it works on its own connection).
    bool FPasoAplicadoEnParte = false;
    // Statements of the step run since its transaction last committed: only these make an
    // "@RECONNECT" leave part of the step applied.
    bool FPasoSinConfirmar = false;
    // The names of the scripts an "@CALL" chain is inside of, outermost first.
    std::vector<std::string> FScriptsEnCurso;
    TvrnFabricaConverSincSuc FFabricaConverSincSuc;
    std::string FCarpetaProgramas;
};

// -- script text ---------------------------------------------------------------------------------

// The next statement of a script from line `APosicion` on: its lines up to a line that, trimmed,
// is "@FIN" (which it steps past); empty lines are left out, every other line is kept as it is.
// An empty result ends the script.
std::vector<std::string> SiguienteInstruccion(const std::vector<std::string>& ALineas, std::size_t& APosicion);

} // namespace vrn
