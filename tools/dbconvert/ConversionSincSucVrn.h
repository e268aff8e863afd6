#pragma once
// The conversion guard of companies on the current branch synchroniser (KOPA). A company that is
// the head office or a branch of the synchronisation must have been prepared for the conversion,
// by the gradual update of branches ('x' row) or by the preparation of the company ('b' row), for
// exactly the version the catalogue brings it to; otherwise the upgrade is refused before any
// version runs. While the company converts, the head office and disconnected points of sale create
// their synchronisation commands by hand ("manual command mode", the 'z' row holds "S"); at the
// end the preparation row is marked "CONVERTIDO", the manual mode is left and the synchronisation
// agent is told through commands queued in KOPAN_COMANDOS_AGENTE. A company without a role row
// ('B') is left alone.
//
// The constructor binds the converter's three conversion events to this object; the converter
// gives itself its own bindings back before it releases the guard.
//
// Reads and the other statements run in the guard's own read-committed transaction, committed
// right after each statement (also when it fails, apart from a failed delete, which is rolled
// back): nothing of the guard stays open while the converter's steps run. The synchronisation rows
// are written through ACT_DATOS_ADICIONALES on the converter's target transaction and committed at
// once. A failure other than a failed row read (which counts as a missing row) leaves the event as
// an exception and ends the database's conversion.
#include "IConverSincSucVrn.h"

#include <memory>
#include <optional>
#include <string>

namespace vrn {

class TvrnConvertirDB;
class TvrnDAQuery;
class TvrnDAStoredProc;
class TvrnDATransaction;

class TvrnConversionSincSuc : public IVrnConverSincSuc {
public:
    explicit TvrnConversionSincSuc(TvrnConvertirDB& ADBCreator);
    ~TvrnConversionSincSuc() override;
    TvrnConversionSincSuc(const TvrnConversionSincSuc&) = delete;
    TvrnConversionSincSuc& operator=(const TvrnConversionSincSuc&) = delete;

    // "Matriz" for the head office, "Sucursal" for a branch; `ADesc` is left as it is otherwise.
    void GetDescTipoSincronizacion(std::string& ADesc) override;
    // The role the start of the upgrade found ('B' row): "1" head office, "2" branch, empty when
    // the company has none (or before the start).
    void GetTipoSincronizacion(std::string& ATipo) override;
    // Refuses (`AError` true, the reason in `AMsgError`) a company whose preparation is missing,
    // unfinished or made for a version other than `AVersionDeseada`; starts the manual command
    // mode at the head office and at a disconnected point of sale.
    void InicioConversionesDB(TvrnConvertirDB& ASender, int AVersionDeseada, bool& AError,
                              std::string& AMsgError) override;
    // Marks the preparation converted, leaves the manual command mode and queues the agent's
    // commands.
    void FinConversionesDB(TvrnConvertirDB& ASender, bool& AError, std::string& AMsgError) override;
    // At the head office, starts the manual command mode again before versions 1177 and 1178.
    void CambioVersionDB(TvrnConvertirDB& ASender, int& AVersionActual, int& AVersionDeseada, bool& AError,
                         std::string& AMsgError) override;

private:
    // A synchronisation row as the guard reads it.
    struct TDatoAdicional {
        std::string Clave;
        std::string Datos;
    };

    bool EsMatriz() const { return FTipoBaseDatos == "1"; }
    bool EsSucursal() const { return FTipoBaseDatos == "2"; }

    // Runs `AConsulta` in the own transaction (started when inactive) and hands it, run, to
    // `ALee`; then commits. When the statement fails the transaction is committed too, or rolled
    // back with `ADeshaceSiFalla`, and the failure goes on. The statement is unprepared afterwards,
    // so that it holds nothing of the database while the converter's steps run.
    template <class TLectura>
    auto Ejecuta(TvrnDAQuery& AConsulta, TLectura ALee, bool ADeshaceSiFalla = false);
    void Ejecuta(TvrnDAQuery& AConsulta, bool ADeshaceSiFalla = false);

    // The first synchronisation row of that kind; nothing when there is none or it cannot be read.
    std::optional<TDatoAdicional> ObtenerDatoAdicional(const std::string& ATipoReg);
    // Writes the row of that kind (ELEM_ID 0) on the converter's target transaction and commits.
    void AgregarDatoAdicional(const std::string& ATipoReg, const std::string& ADatos, const std::string& AClave);
    // Deletes every synchronisation row of that kind.
    void EliminarDatoAdicional(const std::string& ATipoReg);
    bool EsPvOffline();
    // Whether the command trigger ONCOMMIT_KOPAN_COMANDOS_CREADOR is active (also when missing).
    bool TriggersActivos();
    // EXECUTE PROCEDURE of one of the manual-mode procedures; FTriggersActivos is tested again.
    void EjecutaModoManual(const std::string& AProcedimiento);
    void IniciaModoManual();
    // The agent's schema version: the 'V' row's CLAVE, "NA" without one.
    std::string VersionEsquema();
    void AgregaComando(const std::string& AObjJson, int APrioridad, const std::string& AOrigen);
    // The gradual-update test of the start (step 7).
    bool ActualizacionGradualTerminada();

    bool FEsPvOffline = false;
    std::string FVersion;
    std::string FAnioVersion;
    std::string FProgreso;
    std::string FProceso;
    std::string FTipoBaseDatos;
    // Declared before the statements, so that they go before it.
    std::unique_ptr<TvrnDATransaction> FTransaction;
    TvrnConvertirDB& FDBCreator;
    std::unique_ptr<TvrnDAQuery> FibsqlObtenerDatoAdicional;
    std::unique_ptr<TvrnDAQuery> FibsqlEsPvOffline;
    std::unique_ptr<TvrnDAStoredProc> FspAgregarDatoAdicional;
    std::unique_ptr<TvrnDAQuery> FibsqlDatosAdicionales;
    std::unique_ptr<TvrnDAQuery> FibsqlEliminarDatoAdicional;
    // Until a trigger test says otherwise there is no manual mode to leave.
    bool FTriggersActivos = true;
    std::unique_ptr<TvrnDAQuery> FibsqlGetDatos;
    std::unique_ptr<TvrnDAQuery> FibsqlComandos;
    std::unique_ptr<TvrnDAQuery> FibsqlGetSucursalesConverGradual;
    std::string FTipoPreparacion;
};

} // namespace vrn
