#pragma once
// The maintenance-operations object: one object bound to one named connection and, per call, to
// one database of a given type ("KX" configuration, "QZ" metadata, "EM" the company named by
// NombreBD). Every database operation that the four tools run lives here. Operations report
// failure through their result and a message (or lines of a list); only the few cases noted at
// each operation let an exception through.
//
// The object never keeps an attachment between operations: each query operation connects,
// works and disconnects. Shut-down and on-line use a service object of their own per call.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class EIBCError;
class TvrnConexiones;
class TvrnDADatabase;
class TvrnDAQuery;
class TvrnDATransaction;
class TvrnDAValidationService;
class TvrnFirebirdFuncs;
class TvrnRegistroTriggers;

class TvrnFuncionesMantenimientoBD {
public:
    // Pause of the shut-down runner, in milliseconds. Production sleeps; tests inject their own.
    using TEspera = std::function<void(int AMilisegundos)>;
    // Gives the Firebird strategy to the holder the agent faces use. The default configures the
    // data-server agent strategy for the connection; tests hand in a strategy of their own.
    using TConfiguradorFirebird =
        std::function<void(TvrnFirebirdFuncs& AFuncs, TvrnConexiones& AConexion, const std::string& AUserName,
                           const std::string& APassword, const std::string& ARutaInstalacionFirebird)>;

    // The pauses of the shut-down runner: before polling, between polls and after the service.
    static constexpr int kEsperaCambioEstadoMs = 1000;

    // `AOwner` stands for the owning component; the caller owns the object.
    explicit TvrnFuncionesMantenimientoBD(void* AOwner = nullptr);
    // Rolls back an open query transaction and closes the connection.
    ~TvrnFuncionesMantenimientoBD();
    TvrnFuncionesMantenimientoBD(const TvrnFuncionesMantenimientoBD&) = delete;
    TvrnFuncionesMantenimientoBD& operator=(const TvrnFuncionesMantenimientoBD&) = delete;

    // -- properties -----------------------------------------------------------------------------
    // The connection records; nullptr until InicializaConexion.
    TvrnConexiones* Conexion() const { return FConexion.get(); }
    const std::string& NombreBD() const { return FNombreDB; }
    void SetNombreBD(const std::string& Value) { FNombreDB = Value; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& Value) { FUserName = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    const std::string& NombreConexion() const { return FNombreConexion; }
    void SetNombreConexion(const std::string& Value) { FNombreConexion = Value; }

    void SetEspera(TEspera AEspera);
    void SetConfiguradorFirebird(TConfiguradorFirebird AConfigurador);

    // -- connection, paths, companies, users --------------------------------------------------
    // Loads the connection records once and selects `ANombreConexion`; False with the message
    // when the name is not registered.
    bool InicializaConexion(const std::string& ANombreConexion, std::string& AMsgError);
    // The path of a database of the type: as the server sees it, or with the server part of the
    // connection when `AIncluyeServidor`. An unknown type gives an empty path and no message. A
    // company name (NombreBD) that could leave the data folder (a path separator, "..", ":", a
    // control character) or is empty gives an empty path and a message. Never raises.
    std::string GetConexion(const std::string& ATipoDB, std::string& AMsgError, bool AIncluyeServidor);
    // Connects the object's connection to the database of the type. A Firebird error gives False
    // and the user's text for its number; any other exception passes to the caller.
    bool ConectarDB(const std::string& ATipoDB, std::string& AMsgError);
    void DesconectarDB();
    // The short names of the companies (EMPRESAS.NOMBRE_CORTO of the configuration database).
    bool GetAllEmpresas(std::vector<std::string>& ALista, std::string& AMsgError);
    // The users attached to the database, this object's own attachment included, without the
    // engine's own attachments.
    bool ObtenerUsuariosConectados(const std::string& ATipoDB, std::vector<std::string>& ALista,
                                   std::string& AMsgError);
    // Multi-user maintenance shut-down that fails at once while attachments remain (then
    // AUsuariosConectados becomes True). Already shut down counts as success. Non-database
    // exceptions pass to the caller.
    bool SetShutDownDB(const std::string& ATipoDB, std::string& AMsgError, bool& AUsuariosConectados);
    // Back on line; already on line counts as success.
    bool DeleteShutDownDB(const std::string& ATipoDB, std::string& AMsgError);
    // Full shut-down, which admits no attachment at all; fails like SetShutDownDB while any
    // attachment remains, or, with `AForzar`, ends them. Already in it counts as success.
    bool SetShutDownDBCompleto(const std::string& ATipoDB, std::string& AMsgError, bool& AUsuariosConectados,
                               bool AForzar = false);
    // From a stricter shut-down (single-user or full) to multi-user maintenance, the state
    // SetShutDownDB gives, without a moment on line. A database already in it counts as success.
    bool SetMantenimientoDB(const std::string& ATipoDB, std::string& AMsgError);
    // Whether the Firebird generation of the connection's server (by RDB$CONFIG in the
    // configuration database) matches the generation of that database's on-disk structure.
    bool CorrespondeConexionConFirebirdPrincipal(std::string& aMensajeError);
    // The server's major version through the configuration database; -1 with the connection
    // message when it cannot connect.
    int GetFirebirdVersionConexion(std::string& AMsgError);
    // Whether the server runs with DataTypeCompatibility 3.0. Query errors (a server without
    // RDB$CONFIG) pass to the caller.
    bool ExisteDataTypeCompatibilityConFirebird3EnConexion();

    // -- validation, repair, sweep ------------------------------------------------------------
    // Full read-only validation; the server's report lines (or one error line) into AInfoList.
    // An error while attaching to the service manager passes to the caller.
    bool DiagnosticarDB(const std::string& ATipoDB, std::vector<std::string>& AInfoList);
    // Full validation that mends what it can; the lines tell.
    void RepararDB(const std::string& ATipoDB, std::vector<std::string>& AInfoList);
    // Sweep; one empty line on success, the error line otherwise.
    void RecolectarBasura(const std::string& ATipoBD, std::vector<std::string>& AInfoList);
    // The Firebird error number the last validation, repair or sweep run ended with: 0 when it ran
    // to its report (findings included).
    int UltimoErrorValidacion() const { return FUltimoErrorValidacion; }

    // -- indices, triggers, versions ----------------------------------------------------------
    // NOMBRE_INDICE of every row of the company procedure GET_INDICES.
    bool GetIndices(const std::string& ATipoDB, std::vector<std::string>& ALista, std::string& AMsgError);
    // "INDICE=<index>;TABLA=<table>;TABLA_RELACION=<referenced table>;" per inactive index.
    bool GetIndicesInactivos(const std::string& ATipoDB, std::vector<std::string>& ALista, std::string& AMsgError);
    // Switches off every active ON TRANSACTION COMMIT trigger and lists their names. Before any
    // goes off their names are on disk in the record beside the database (RegistroTriggersVrn.h),
    // which this object then holds until ActivaTriggers has switched them all on again, or until
    // the object goes: what a run that ended first left off, the next run switches on
    // (RestauraTriggersInactivos). While a run that is still alive holds the record, nothing is
    // switched off: False with the reason and an empty list. A record that cannot be written is a
    // failure too.
    bool InactivaTriggersOnCommit(const std::string& ATipoDB, std::vector<std::string>& ALista,
                                  std::string& AMsgError);
    // Switches the named triggers (names as the system tables store them) back on, all in one
    // transaction: the first failure undoes the activations of this call. The ones switched on
    // leave the record this object holds; a record left without names is removed.
    bool ActivaTriggers(const std::string& ATipoDB, const std::vector<std::string>& ATriggers, std::string& AMsgError);

    // What RestauraTriggersInactivos found and did.
    struct TRestauracionTriggers {
        // A run that is still alive holds the record: its triggers were left alone.
        bool EnUso = false;
        // Switched back on; their names left the record.
        std::vector<std::string> Reactivados;
        // Recorded and still off: the record keeps them for the next run.
        std::vector<std::string> Pendientes;
        // Why they could not be switched on, or why the record could not be read.
        std::string MsgError;
    };
    // Switches back on the commit triggers that a run which ended without doing so left off (its
    // record is there and its lock is free). A trigger that is on again or no longer exists only
    // leaves the record. Nothing here raises; without a record it does not connect.
    TRestauracionTriggers RestauraTriggersInactivos(const std::string& ATipoDB);
    // The path of that record for the database of the type; empty (with the reason, when there is
    // one) when the database has no path that can hold it.
    std::string RutaRegistroTriggers(const std::string& ATipoDB, std::string& AMsgError);
    // The structure version (highest finished VERSIONES_DB row); 0 when it cannot connect or no
    // row is finished. Query errors pass to the caller.
    int GetVersionDB(const std::string& ATipoDB, std::string& AMsgError);
    // The latest structure version the metadata database offers for the type. Every error
    // passes to the caller.
    int GetUltimaVersionDB(const std::string& ATipoDB);

    // -- work handed to the data-server agent -------------------------------------------------
    // A run asked to stop while the agent works passes through as EVrnInterrupcion
    // (InterrupcionVrn.h): the work was not refused, only no longer waited for.
    bool ValidarEstructuraDB(const std::string& ATipoDB, std::string& AMsgError);
    // With aRenombrarFdb (the restore that follows replaces the database) the database is first
    // taken to full shut-down, the state the agent needs for that.
    bool RespaldarConGbak(const std::string& ATipoDB, const std::string& aRutaRespaldo,
                          const std::string& aNombreTemporalFdb, bool aRenombrarFdb, std::string& AMsgError);
    bool RestaurarConGbak(const std::string& ATipoDB, const std::string& aRutaRespaldo,
                          const std::string& aNombreTemporalFdb, bool aRenombrarFdb, std::string& AMsgError,
                          bool aValidarAntesRestaurar);
    bool ProbarRestauracionConGbak(const std::string& aRutaRespaldo, std::string& AMsgError);

    // -- the user texts of database errors (public so that they can be checked on their own) --
    // ConectarDB's text for a Firebird error.
    static std::string MensajeErrorConexion(const EIBCError& E, const std::string& ANombreBD,
                                            const std::string& ANombreConexion, const std::string& ADBName);
    // The same for the conversion catalogue at `ARuta`: its faults are never the company's.
    static std::string MensajeErrorConexionCatalogo(const EIBCError& E, const std::string& ANombreConexion,
                                                    const std::string& ARuta);
    // The texts of an unreachable data folder and of a catalogue this program does not know.
    static std::string MensajeCarpetaDatosInaccesible(const std::string& ANombreConexion);
    static const char* const kCatalogoNoReconocido;
    static const char* const kCarpetaDatosInvalida;
    // The validation runner's line for a Firebird error; `ADescProceso` is the verb.
    static std::string MensajeErrorValidacion(const EIBCError& E, const std::string& ADescProceso,
                                              const std::string& ANombreBD);
    static std::string MensajeErrorVersionFirebird(const std::string& ATexto);

private:
    void CreaQuery();
    void IniciaTransaccionSelects();
    void CommitSelects();
    void RollbackSelects();
    // One ending for the operations on the selects transaction, so that they all report and clean
    // up alike: `AOperacion` then commit; an exception becomes the message and rolls back; the
    // query is closed and the connection dropped either way.
    bool TerminaEnTransaccionSelects(const std::function<void()>& AOperacion, std::string& AMsgError);
    void CierraQueryYDesconecta() noexcept;
    // The common pattern of the query operations: connect, run `ASQL` in the query transaction,
    // hand each row to `ALeeFila`, commit; any exception becomes the message.
    bool EjecutaConsulta(const std::string& ATipoDB, const std::string& ASQL,
                         const std::function<void(TvrnDAQuery&)>& ALeeFila, std::string& AMsgError);
    // The same for a query whose answer is one column: its values, in order, replace `ALista`.
    bool EjecutaConsultaColumna(const std::string& ATipoDB, const std::string& ASQL, const char* ACampo,
                                std::vector<std::string>& ALista, std::string& AMsgError);
    bool CambiaEstadoDB(const std::string& ATipoDB, char AAccion, bool& AUsuariosConectados, std::string& AMsgError);
    int GetVersionODS(std::string& AMsgError);
    int GetVersionPorRDBConfig(std::string& AMsgError);
    static int VersionPorODS(int AODS);
    bool PreparaValidacion(const std::string& ATipoDB, std::string& AMsgError);
    bool EjecutaValidacion(std::vector<std::string>& AInfoList, bool ARecolectarBasura);
    // Waits for the validation service to end, then leaves the service manager.
    void TerminaServicioValidacion() noexcept;
    std::string LeeRutaInstalacionFirebird();
    std::unique_ptr<TvrnFirebirdFuncs> CreaFirebirdFuncs();
    // The faces over the agent: the database path (when `AConRuta`), a configured holder of the
    // strategy and the call; any exception becomes the message.
    bool EjecutaEnAgente(bool AConRuta, const std::string& ATipoDB,
                         const std::function<void(TvrnFirebirdFuncs&, const std::string&)>& AOperacion,
                         std::string& AMsgError);

    std::unique_ptr<TvrnDATransaction> FtrnSelects;
    std::string FUserName;
    std::string FPassword;
    std::string FNombreConexion;
    std::unique_ptr<TvrnDAQuery> FQuery;
    std::string FDescProceso;
    std::string FNombreDB;
    std::unique_ptr<TvrnConexiones> FConexion;
    std::string FDirDatosConexion;
    std::unique_ptr<TvrnDAValidationService> FDAValidationService;
    std::unique_ptr<TvrnDADatabase> FDtbsDatabase;
    TEspera FEspera;
    TConfiguradorFirebird FConfiguradorFirebird;
    int FUltimoErrorValidacion = 0;
    // The record of the triggers this object switched off, held while any may still be off.
    std::unique_ptr<TvrnRegistroTriggers> FRegistroTriggers;
};

// The structure version of an open database: the highest VERSIONES_DB.VERSION_DB whose
// conversion finished (PASO_ACTUAL = 0); 0 when there is none.
int LeeVersionDB(TvrnDADatabase& ADatabase);
// The latest structure version that the open metadata database offers for the type ("KX",
// "EM"), through its procedure GET_ULTIMA_VERSION_DB.
int LeeUltimaVersionDB(TvrnDADatabase& ADatabase, const std::string& ATipoDB);

} // namespace vrn
