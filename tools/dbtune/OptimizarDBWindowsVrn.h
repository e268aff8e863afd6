#pragma once
#include "ProcesoMttoDBVrn.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class TvrnFuncionesMantenimientoBD;
class TvrnBloqueoOptimizacion;
class IVrnConfigServidorCorreo;

// dbtune's process. For one database: Firebird check, off line, diagnosis, structure check through
// the data-server agent, backup and restore in place through the agent, diagnosis of the restored
// copy. Result codes: 1 optimised, 2 users connected, 3 failed.
//
// Administrators run it unattended over many databases, so whatever fails, the database ends at its
// own path, whole and on line:
// - a database that this run took off line is brought back on line after any failure, and the log
//   says so;
// - the process itself renames a database file only while no agent task of its own can be running:
//   to keep a leftover copy of an earlier run aside (never overwritten) and to put the previous
//   database back when the restored copy fails its diagnosis (the suspect copy keeps a clear name
//   beside it), and only when nobody is attached to the copy. After a failed or lost agent call it
//   only reports where the files are and brings the database back on line, which keeps the agent
//   from replacing it later;
// - the restored copy arrives shut down and goes on line only once its diagnosis passes;
// - a lock file per database in the data folder refuses a second run on the same database;
// - a database already shut down when the run reaches it is left alone (someone shut it down for
//   a reason), unless the lock file says that a run of this program that did not finish did it;
// - a company name that is not a safe file name is refused before any path is built.
// The data folder must therefore be reachable at the path the server uses: dbtune runs on the
// database server, beside the agent.
//
// Run parameters read: "NOMBRE_BD", "TIPO_DB", "USER_NAME", "PASSWORD", "RUTA_GBAK", "CONEXION",
// "LOG_PATH", "DESTINATARIOS", "ALIAS".
class TvrnOptimizarDBWindows : public TvrnProcesoMttoDB {
public:
    // The database size above which the log warns that the work takes longer.
    static constexpr long long kTamanoGrande = 2000000000LL;
    // Whether the file at `ruta` is above that size; a size that cannot be read is no reason to warn.
    static bool EsTamanoGrande(const std::string& ruta);
    // How long the clean-up waits for the one attachment of a single-user shut-down to leave.
    static constexpr int kEsperaTurnoMs = 300000;

    TvrnOptimizarDBWindows();
    ~TvrnOptimizarDBWindows() override;
    TvrnOptimizarDBWindows(const TvrnOptimizarDBWindows&) = delete;
    TvrnOptimizarDBWindows& operator=(const TvrnOptimizarDBWindows&) = delete;

    // `DescError` is left unchanged. A connection name missing from the list, or an exception that
    // is not an ordinary one, passes to the caller after the clean-up.
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) override;

    const std::string& Destinatarios() const { return FDestinatarios; }
    void SetDestinatarios(const std::string& Value) { FDestinatarios = Value; }
    const std::string& Alias() const { return FAlias; }
    // The log folder of the run; empty when the run has no log file (and no observer listens).
    const std::string& LogPath() const { return FLogPath; }

    // The time stamp of the names given to copies kept aside; tests fix it.
    void SetMarcaTiempo(std::function<std::string()> AMarcaTiempo);

    // Mails ABody to the recipients of the last database processed, from the notification account
    // of the configuration database (the company account "E" when there is none), reached through
    // the run's connection with the run's user. True when the mail went; the reasons it did not
    // go out as lines of the process. A configuration database that cannot be read, or a port
    // that is not a number, raises.
    bool SendLogEmail(const std::string& ABody);

private:
    void SecuenciaPasos();
    // The steps of the sequence, in their order. Each raises what ends the sequence.
    // Announces the company and refuses a name that cannot be part of a file name.
    void IniciaEmpresa();
    // The paths of the database, its second name and its backup, and the run's lock beside them.
    void PreparaRutas(char ASeparador);
    void RevisaServidorPrincipal();
    // Refuses a database someone else shut down; takes over one an unfinished run left off line.
    void RevisaFueraDeLineaPrevio();
    void ValidaEstructura();
    void Respalda();
    void Restaura();
    // Diagnoses the restored copy and, when that fails, records what the clean-up makes of it.
    void DiagnosticaRestaurada();
    void FueraDeLinea(bool AConMensajes);
    void EnLinea();
    // `ACorrio`, when given, tells whether the validation ran at all (its report may still fail).
    void Diagnostico(const std::string& AProgreso, const std::string& AEncabezado, bool* ACorrio = nullptr);
    void ApartaSobrante();
    void DevuelveAnterior(const std::string& AMotivo);
    void Limpieza();
    // Brings the database on line, waiting up to kEsperaTurnoMs for the attachment that holds a
    // single-user shut-down to go.
    bool PonEnLineaCuandoHayaTurno(std::string& AMsgError);
    void LiberaBloqueo();
    void Mensaje(const std::string& ATexto, int ANivel = 1, TvrnInfoLevel AInfo = ilNormal);
    bool EnviaCorreoLog(const IVrnConfigServidorCorreo& ACuenta, const std::string& AAsunto, const std::string& ABody);

    std::string FDBUser;
    std::string FDBPass;
    std::string FEmpresa;
    std::string FRutaGbak;
    std::string FTipoDB;
    std::string FLogPath;
    std::string FRutaConex;
    std::string FDestinatarios;
    std::string FAlias;
    bool FDesconexionExitosa = false;
    std::unique_ptr<TvrnFuncionesMantenimientoBD> FFuncionesMantenimientoBD;
    bool FEsConfig = false;
    std::string FRutaBDActual;
    std::string FRutaArchivarBDActual;
    std::string FRutaRestaurar;
    std::string FNombreBDShutdown;
    std::string FRutaRespaldo;

    // The database at its path is off line because this run put it there.
    bool FFueraDeLinea = false;
    // An agent call did not end cleanly: a task of it may still run on the server.
    bool FTareaIncierta = false;
    // The restored copy at the database's path failed its diagnosis.
    bool FRestauradaSospechosa = false;
    // The diagnosis of the restored copy broke off on damage instead of giving its report.
    bool FValidacionInterrumpida = false;
    // The diagnosis of the restored copy could not run: the copy stays where it is.
    bool FRestauradaSinDiagnostico = false;
    // The lock of the database being processed, held until its clean-up is done.
    std::unique_ptr<TvrnBloqueoOptimizacion> FBloqueo;
    std::function<std::string()> FMarcaTiempo;
};

// Whether the recipients text is a list the mail can go to: every non-empty piece (separated by
// ";") an address, or a name, "|" and an address, that the address validation accepts, and one at
// least.
bool DestinatariosValidos(const std::string& ADestinatarios);

} // namespace vrn
