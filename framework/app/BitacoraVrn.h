#pragma once
#include "DateTimeVrn.h"
#include "ParametrosCapturaVrn.h"
#include "TextGeneratorVrn.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vrn {

class TCustomDADataSet;
class TvrnDADatabase;
class TvrnDADataset;
class TvrnDAQuery;
class TvrnDATransaction;

// A database's event log: one row of BITACORA per event, grouped by a log type (the row of
// TIPOS_BITACORAS with the log's key, added the first time the key is used), breakdown rows in
// BITACORA_DESGLOSE_DATOS, later updates of an event, purging of old events by count or by days
// after each new event, and a NAME=VALUE text of each new event for the registered observers.
//
// Every operation runs in the log's own transaction (read committed, no waiting on locks): it is
// started when the operation begins and committed when it ends, also when it ends by an
// exception, which then reaches the caller; what was done before the failure stays. The long
// description is stored as Windows-1252 bytes in a BLOB.
//
// The database is not owned: it must outlive the log, or be unset first (SetDatabase(nullptr)).
class TvrnBitacora : public IvrnTextGenerator {
public:
    TvrnBitacora(const std::string& ClaveTipoBitacora, const std::string& NombreTipoBitacora);
    // Rolls back an open transaction.
    ~TvrnBitacora() override;
    TvrnBitacora(const TvrnBitacora&) = delete;
    TvrnBitacora& operator=(const TvrnBitacora&) = delete;

    TvrnDADatabase* Database() const { return FDatabase; }
    // Rolls back an open transaction and closes the statements before binding them to the new
    // database.
    void SetDatabase(TvrnDADatabase* Value);
    // A type holding more events than MaxEvents is cut to its EventsToKeep newest; 0 = never.
    int MaxEvents() const { return FMaxEvents; }
    void SetMaxEvents(int Value) { FMaxEvents = Value; }
    int EventsToKeep() const { return FEventsToKeep; }
    // At least 1, and below MaxEvents when that is set: raises otherwise.
    void SetEventsToKeep(int Value);
    // A type spanning more distinct dates than MaxDays loses its MaxDays - DaysToKeep oldest dates,
    // at most once a day; 0 = never.
    int MaxDays() const { return FMaxDays; }
    void SetMaxDays(int Value) { FMaxDays = Value; }
    int DaysToKeep() const { return FDaysToKeep; }
    // Below MaxDays, so MaxDays is set first: raises otherwise.
    void SetDaysToKeep(int Value);
    // Kept for the callers; the observers' text names the process-wide current company instead.
    const std::string& NombreEmpresa() const { return FNombreEmpresa; }
    void SetNombreEmpresa(const std::string& Value) { FNombreEmpresa = Value; }
    // Looks the log type up first (adding it when the key is new).
    int TipoBitacoraId();
    // The event AddEvent wrote last; -1 before the first.
    int UltEventoId() const { return FUltEventoId; }

    // With date, time and user all given, they are stored; otherwise the database fills all three.
    // The date is read day-month-year or year-month-day, with '/' or '-'; a date that none of them
    // reads is taken as today. A time that cannot be read raises before anything is written.
    void AddEvent(const std::string& TipoEvento, const std::string& DescripcionCorta,
                  const std::string& DescripcionLarga, const std::string& AFecha = "", const std::string& AHora = "",
                  const std::string& AUsuario = "");
    // AddEvent with the event's breakdown rows (record type, data; in order) written in the same
    // transaction. Unlike the other operations it keeps nothing of a failed write: the event is
    // stored whole or not at all, so the caller can write it again without a duplicate. A failure
    // after the commit (an observer, the purge) leaves UltEventoId at the new event.
    void AddEventConDesglose(const std::string& TipoEvento, const std::string& DescripcionCorta,
                             const std::string& DescripcionLarga,
                             const std::vector<std::pair<std::string, std::string>>& ADatosDesglose,
                             const std::string& AFecha = "", const std::string& AHora = "",
                             const std::string& AUsuario = "");
    // An event identifier of -1 means the last event this object added (raising when there is
    // none) in these four.
    void UpdateEvent(int EventoId, const std::string& TipoEvento, const std::string& DescripcionCorta,
                     const std::string& DescripcionLarga);
    // Merges the pairs into the event's stored long description: names added, values replaced.
    void UpdateDescLargaEvent(int EventoId, const TvrnParametrosCaptura& DescripcionLarga);
    // Sets the event's TIPO_EVENTO (the argument's name notwithstanding) to DescripcionCorta.
    void UpdateTipoEventoEvent(int EventoId, const std::string& DescripcionCorta);
    void AddDatoDesgloseEvento(int AEventoId, const std::string& ATipoRegistro, const std::string& ADato);

    // An observer is registered once; each gets the new event's text through Update(AText).
    void RegisterObserver(IvrnTextObserverPtr ATextObserver) override;
    void RemoveObserver(const IvrnTextObserverPtr& ATextObserver) override;
    void NotifyObservers() override;

private:
    void GetIdTipoBitacora();
    void AgregaEvento(const std::string& TipoEvento, const std::string& DescripcionCorta,
                      const std::string& DescripcionLarga,
                      const std::vector<std::pair<std::string, std::string>>* ADatosDesglose, const std::string& AFecha,
                      const std::string& AHora, const std::string& AUsuario);
    int ResuelveEventoId(int EventoId, const std::string& AMensajeSinEvento) const;
    void Depura();
    void DepuraPorEventos();
    void DepuraPorDias();
    void EnTransaccion(const std::function<void()>& ATrabajo);
    void EnTransaccionCompleta(const std::function<void()>& ATrabajo);
    void TerminaTransaccion();
    void DeshaceTransaccion();
    // The 15 statements, in declared order.
    std::vector<TCustomDADataSet*> Sentencias() const;

    TvrnDADatabase* FDatabase = nullptr;
    int FMaxEvents = 0;
    int FEventsToKeep = 0;
    int FMaxDays = 0;
    int FDaysToKeep = 0;
    std::string FNombreEmpresa;
    std::string FClaveBitacora;
    std::string FNombreBitacora;
    int FTipoBitacoraId = -1;
    std::vector<IvrnTextObserverPtr> FObservers;
    TvrnParametrosCaptura FDatosEvento;
    std::string FTextLine;
    std::unique_ptr<TvrnDATransaction> FTransaction;
    bool FTipoBitacora = false;
    TDateTime FFechaUltVerifDepDias = 0;
    int FUltEventoId = -1;
    std::unique_ptr<TvrnDAQuery> FibsqlTipoBitacora;
    std::unique_ptr<TvrnDAQuery> FibsqlInsertTipoBitacora;
    std::unique_ptr<TvrnDAQuery> FibsqlBitacoraCount;
    std::unique_ptr<TvrnDADataset> FdtstBitacoraFechasDif;
    std::unique_ptr<TvrnDAQuery> FibsqlBitacoraMaxEventoId;
    std::unique_ptr<TvrnDAQuery> FibsqlBitacoraDelete;
    std::unique_ptr<TvrnDAQuery> FibsqlBitacoraFechasDelete;
    std::unique_ptr<TvrnDAQuery> FibsqlGenId;
    std::unique_ptr<TvrnDAQuery> FibsqlInsertBitacora;
    std::unique_ptr<TvrnDAQuery> FibsqlUpdateBitacora;
    std::unique_ptr<TvrnDAQuery> FibsqlUpdateDescLargaBitacora;
    std::unique_ptr<TvrnDAQuery> FibsqlUpdateTipoEventoBitacora;
    std::unique_ptr<TvrnDAQuery> FibsqlBitacora;
    std::unique_ptr<TvrnDAQuery> FibsqlBitacoraDatosDesglose;
    std::unique_ptr<TvrnDAQuery> FibsqlInsertBitacoraFecha;
};

} // namespace vrn
