/*
 * Keeps an event log in database tables, grouped by log type, and trims it after each event added.
 * The type's key is resolved to an identifier once per object, and the type is inserted if it does
 * not exist. Both ways of adding an event share one path: take a generated identifier, insert,
 * read the row back, commit, tell the observers, then purge. The statements share one transaction,
 * which the wrappers open when needed and close afterwards, so a database must be assigned before
 * the first event. Methods that change an event accept -1 for the last one this object added.
 */
#include "BitacoraVrn.h"

#include "DAIBCDataSet.h"
#include "DAIBCDatabase.h"
#include "DAIBCParams.h"
#include "DAIBCQuery.h"
#include "DateTimeFuncsVrn.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <algorithm>
#include <cstdint>

namespace vrn {

namespace {

std::unique_ptr<TvrnDAQuery> NuevaConsulta(const std::vector<std::string>& ALineas) {
    auto consulta = std::make_unique<TvrnDAQuery>();
    consulta->SetSelectSQL(ALineas);
    return consulta;
}

// The orders the callers have written event dates in over the years; a date none of them reads
// still gets its event logged, under today's date.
TDateTime LeeFecha(const std::string& AFecha) {
    static const struct {
        const char* Formato;
        char Separador;
    } kFormatos[] = {{"dd/mm/yyyy", '/'}, {"yyyy/mm/dd", '/'}, {"dd-mm-yyyy", '-'}, {"yyyy-mm-dd", '-'}};
    TFormatSettings fs = FormatSettings();
    // The order decides ambiguous dates: "03/04/2024" is taken as 3 April by the first entry. The
    // separator is set together with the format, because both must match the text.
    for (const auto& f : kFormatos) {
        fs.ShortDateFormat = f.Formato;
        fs.DateSeparator = f.Separador;
        TDateTime fecha = 0;
        if (TryStrToDate(AFecha, fecha, fs))
            return fecha;
    }
    return Date();
}

// A time is never guessed: an unreadable one raises the conversion error.
TDateTime LeeHora(const std::string& AHora) {
    TFormatSettings fs = FormatSettings();
    fs.TimeSeparator = ':';
    return StrToTime(AHora, fs);
}

std::string EntreComillas(const std::string& ATexto) { return "\"" + ATexto + "\""; }

} // namespace

// The date of the last day check starts at yesterday, so the first event a new object adds already
// triggers that check when a day limit is set.
TvrnBitacora::TvrnBitacora(const std::string& ClaveTipoBitacora, const std::string& NombreTipoBitacora)
    : FClaveBitacora(ClaveTipoBitacora), FNombreBitacora(NombreTipoBitacora),
      FTransaction(std::make_unique<TvrnDATransaction>()), FFechaUltVerifDepDias(Date() - 1) {
    // With nowait, a row locked by another connection raises an error at once instead of blocking
    // the program that is logging. The purges count on this and swallow the error.
    FTransaction->SetTRParams({"read_committed", "rec_version", "nowait"});
    // Only the text is set here: each statement is prepared on the server the first time it runs,
    // so a log that writes one event does not prepare the fifteen.
    FibsqlTipoBitacora = NuevaConsulta({"SELECT * FROM TIPOS_BITACORAS", "WHERE CLAVE = :CLAVE"});
    // The row goes in with -1 as its identifier; GetIdTipoBitacora afterwards reads the stored one
    // back by CLAVE.
    FibsqlInsertTipoBitacora = NuevaConsulta(
        {"INSERT INTO TIPOS_BITACORAS", "  (TIPO_BITACORA_ID, NOMBRE, CLAVE)", "VALUES", "  (-1, :NOMBRE, :CLAVE)"});
    FibsqlBitacoraCount =
        NuevaConsulta({"SELECT COUNT(*) AS NUM_REG", "FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID"});
    // Oldest first, whatever order the server would give the distinct dates in.
    FdtstBitacoraFechasDif = std::make_unique<TvrnDADataset>();
    FdtstBitacoraFechasDif->SetSelectSQL(
        {"SELECT DISTINCT(FECHA)", "FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID", "ORDER BY FECHA"});
    // Kept for the callers' sake; BITACORA has no EVENTO_ID, so nothing runs it.
    FibsqlBitacoraMaxEventoId = NuevaConsulta(
        {"SELECT MAX(EVENTO_ID) AS MAX_EVENTO_ID", "FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID"});
    // The identifier breaks ties between events of the same second, so the oldest are the ones cut.
    FibsqlBitacoraDelete = NuevaConsulta({"DELETE FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID",
                                          "ORDER BY TIPO_BITACORA_ID, FECHA, HORA, ID", "ROWS :NUM_EVENTOS_A_ELIM"});
    // Deletes whole dates, the given one included, so DepuraPorDias must pass the last date to
    // remove and not the first to keep.
    FibsqlBitacoraFechasDelete =
        NuevaConsulta({"DELETE FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID", "  AND FECHA <= :FECHA"});
    // Generators work outside transaction control, so a number taken for an event that is rolled
    // back is not given again and leaves a gap in the IDs.
    FibsqlGenId = NuevaConsulta({"SELECT GEN_ID(ID_BITACORA,1) AS ID", "FROM RDB$DATABASE"});
    FibsqlInsertBitacora = NuevaConsulta(
        {"INSERT INTO BITACORA", "  (ID, TIPO_BITACORA_ID, TIPO_EVENTO, DESCRIPCION_CORTA, DESCRIPCION_LARGA)",
         "VALUES", "  (:ID, :TIPO_BITACORA_ID, :TIPO_EVENTO, :DESCRIPCION_CORTA, :DESCRIPCION_LARGA)"});
    FibsqlUpdateBitacora = NuevaConsulta({"UPDATE BITACORA", "SET TIPO_EVENTO = :TIPO_EVENTO,",
                                          "    DESCRIPCION_CORTA = :DESCRIPCION_CORTA,",
                                          "    DESCRIPCION_LARGA = :DESCRIPCION_LARGA", "WHERE ID = :ID"});
    FibsqlUpdateDescLargaBitacora =
        NuevaConsulta({"UPDATE BITACORA", "SET DESCRIPCION_LARGA = :DESCRIPCION_LARGA", "WHERE ID = :ID"});
    FibsqlUpdateTipoEventoBitacora =
        NuevaConsulta({"UPDATE BITACORA", "SET TIPO_EVENTO = :TIPO_EVENTO", "WHERE ID = :ID"});
    FibsqlBitacora = NuevaConsulta({"SELECT * FROM BITACORA WHERE ID = :ID"});
    FibsqlBitacoraDatosDesglose = NuevaConsulta({"INSERT INTO BITACORA_DESGLOSE_DATOS",
                                                 "(BITACORA_DESGLOSE_DATO_ID, BITACORA_ID, TIPO_REGISTRO, DATO)",
                                                 "VALUES", "(-1, :BITACORA_ID, :TIPO_REGISTRO, :DATO)"});
    // Used when the caller supplies date, time and user; the shorter insert above leaves those
    // three columns to the database.
    FibsqlInsertBitacoraFecha = NuevaConsulta(
        {"INSERT INTO BITACORA",
         "  (ID, TIPO_BITACORA_ID, TIPO_EVENTO, DESCRIPCION_CORTA, DESCRIPCION_LARGA, FECHA, HORA, USUARIO)", "VALUES",
         "  (:ID, :TIPO_BITACORA_ID, :TIPO_EVENTO, :DESCRIPCION_CORTA, :DESCRIPCION_LARGA, :FECHA, :HORA, :USUARIO)"});
}

// DeshaceTransaccion swallows a failing rollback, which matters here because an exception must not
// leave a destructor.
TvrnBitacora::~TvrnBitacora() { DeshaceTransaccion(); }

// SetDatabase reaches the statements only through this list, so a new statement has to be added
// here or it gets neither connection nor transaction. The pointers are borrowed; the object keeps
// ownership.
std::vector<TCustomDADataSet*> TvrnBitacora::Sentencias() const {
    return {FibsqlTipoBitacora.get(),
            FibsqlInsertTipoBitacora.get(),
            FibsqlBitacoraCount.get(),
            FdtstBitacoraFechasDif.get(),
            FibsqlBitacoraMaxEventoId.get(),
            FibsqlBitacoraDelete.get(),
            FibsqlBitacoraFechasDelete.get(),
            FibsqlGenId.get(),
            FibsqlInsertBitacora.get(),
            FibsqlUpdateBitacora.get(),
            FibsqlUpdateDescLargaBitacora.get(),
            FibsqlUpdateTipoEventoBitacora.get(),
            FibsqlBitacora.get(),
            FibsqlBitacoraDatosDesglose.get(),
            FibsqlInsertBitacoraFecha.get()};
}

void TvrnBitacora::SetDatabase(TvrnDADatabase* Value) {
    // The open transaction and the cursors belong to the old database, so they are ended before
    // any statement is pointed at the new one.
    DeshaceTransaccion();
    for (TCustomDADataSet* sentencia : Sentencias())
        sentencia->Close();
    FDatabase = Value;
    // Unset, the statements let go of the old database too: it may be gone before the log is.
    FTransaction->SetDefaultDatabase(Value);
    for (TCustomDADataSet* sentencia : Sentencias()) {
        sentencia->SetConnection(Value);
        sentencia->SetTransaction(Value ? FTransaction.get() : nullptr);
    }
}

void TvrnBitacora::SetEventsToKeep(int Value) {
    // Keeping none would empty the log type at the first purge.
    if (Value < 1)
        throw EVrnError("Error en TvrnBitacora.SetEventsToKeep: " + EntreComillas(std::to_string(Value)) +
                        " debe ser mayor que cero.");
    // The upper bound counts only once a maximum is set. With FMaxEvents at 1000, 999 is accepted
    // and 1000 is rejected, so a purge always has something to remove.
    if (FMaxEvents > 0 && Value >= FMaxEvents)
        throw EVrnError("Error en TvrnBitacora.SetEventsToKeep: " + EntreComillas(std::to_string(Value)) +
                        " debe ser menor que " + EntreComillas(std::to_string(FMaxEvents)) + ".");
    FEventsToKeep = Value;
}

void TvrnBitacora::SetDaysToKeep(int Value) {
    // FMaxDays has to be set first, because the value is compared with it even while it is still
    // 0. With a maximum of 30, 29 is accepted and 30 is rejected.
    if (Value >= FMaxDays)
        throw EVrnError("Error en TvrnBitacora: DaysToKeep debe ser menor que MaxDays.");
    FDaysToKeep = Value;
}

int TvrnBitacora::TipoBitacoraId() {
    // The first call may query the database and insert the log type, and it raises if the type
    // cannot be established; later calls use the stored identifier.
    GetIdTipoBitacora();
    return FTipoBitacoraId;
}

// -- the log's transaction --------------------------------------------------------------------

void TvrnBitacora::DeshaceTransaccion() {
    if (!FTransaction->InTransaction())
        return;
    try {
        FTransaction->Rollback();
    } catch (...) {
        // A connection that went away: the transaction is dropped all the same.
        FTransaction->Reset();
    }
}

void TvrnBitacora::TerminaTransaccion() {
    if (!FTransaction->InTransaction())
        return;
    try {
        FTransaction->Commit();
    } catch (...) {
        // Without the reset the failed transaction would still count as open, and the next
        // operation would join it instead of starting its own.
        FTransaction->Reset();
        throw;
    }
}

void TvrnBitacora::EnTransaccion(const std::function<void()>& ATrabajo) {
    // A transaction that is already open is joined, but it is also committed at the end. Calling
    // this from inside another EnTransaccion would therefore end the outer work early.
    if (!FTransaction->InTransaction())
        FTransaction->StartTransaction();
    try {
        ATrabajo();
    } catch (...) {
        // What was written before the failure is kept; the caller hears of the failure itself.
        try {
            // A second error from this commit is dropped so that the rethrow below delivers the
            // one that stopped the work.
            TerminaTransaccion();
        } catch (...) {
        }
        throw;
    }
    // Stands outside the try, so a failing commit goes straight to the caller and is not treated
    // as a failure of the work.
    TerminaTransaccion();
}

void TvrnBitacora::EnTransaccionCompleta(const std::function<void()>& ATrabajo) {
    if (!FTransaction->InTransaction())
        FTransaction->StartTransaction();
    try {
        ATrabajo();
    } catch (...) {
        // The difference from EnTransaccion: a failure undoes everything written since the
        // transaction began, so a retry cannot leave duplicates behind.
        DeshaceTransaccion();
        throw;
    }
    TerminaTransaccion();
}

// -- the log type -----------------------------------------------------------------------------

void TvrnBitacora::GetIdTipoBitacora() {
    // The flag means the look-up was attempted, not that it succeeded; an identifier still at -1
    // tells the two apart. Later calls then raise here without touching the database again.
    if (FTipoBitacora) {
        if (FTipoBitacoraId == -1)
            throw EVrnError("Error en TvrnBitacora.GetIdTipoBitacora: El tipo de bitácora " +
                            EntreComillas(FClaveBitacora) + " no pudo ser establecido.");
        return;
    }
    // Looked up once per object, also when the look-up fails.
    FTipoBitacora = true;
    // The flag is already set at this point, so a call made before SetDatabase uses up the
    // object's only look-up, and assigning a database later does not repeat it.
    if (!FDatabase)
        throw EVrnError("Error en TvrnBitacora.GetIdTipoBitacora: No se ha asignado aún la base de datos.");
    EnTransaccion([this] {
        auto buscaTipo = [this] {
            FibsqlTipoBitacora->ParamByName("CLAVE")->SetAsString(FClaveBitacora);
            FibsqlTipoBitacora->ExecQuery();
            const bool existe = !FibsqlTipoBitacora->IsEmpty();
            if (existe)
                FTipoBitacoraId = FibsqlTipoBitacora->FieldByName("TIPO_BITACORA_ID")->AsInteger();
            // Closed on both outcomes, because the same statement may be executed a second time
            // after the insert.
            FibsqlTipoBitacora->Close();
            return existe;
        };
        if (buscaTipo())
            return;
        try {
            FibsqlInsertTipoBitacora->ParamByName("NOMBRE")->SetAsString(FNombreBitacora);
            FibsqlInsertTipoBitacora->ParamByName("CLAVE")->SetAsString(FClaveBitacora);
            FibsqlInsertTipoBitacora->ExecQuery();
        } catch (const std::exception&) {
            // Another process added the same key at the same moment: its row is read below.
            FTransaction->Rollback();
            // The second look-up needs an open transaction, and EnTransaccion commits this new one
            // when the work ends.
            FTransaction->StartTransaction();
        }
        // Serves both outcomes of the insert: after a success it fetches the stored identifier,
        // after a failure it tests whether another process's row exists. If none does, this error
        // takes the place of the insert's own.
        if (!buscaTipo())
            throw EVrnError("Error en TvrnBitacora.GetIdTipoBitacora: Error al leer el tipo de bitácora " +
                            EntreComillas(FClaveBitacora) + ".");
    });
}

// -- events -----------------------------------------------------------------------------------

void TvrnBitacora::AddEvent(const std::string& TipoEvento, const std::string& DescripcionCorta,
                            const std::string& DescripcionLarga, const std::string& AFecha, const std::string& AHora,
                            const std::string& AUsuario) {
    AgregaEvento(TipoEvento, DescripcionCorta, DescripcionLarga, nullptr, AFecha, AHora, AUsuario);
}

void TvrnBitacora::AddEventConDesglose(const std::string& TipoEvento, const std::string& DescripcionCorta,
                                       const std::string& DescripcionLarga,
                                       const std::vector<std::pair<std::string, std::string>>& ADatosDesglose,
                                       const std::string& AFecha, const std::string& AHora,
                                       const std::string& AUsuario) {
    // The pointer itself selects the transaction rule: even an empty list gets the all-or-nothing
    // write, and only nullptr gets the one that keeps partial work.
    AgregaEvento(TipoEvento, DescripcionCorta, DescripcionLarga, &ADatosDesglose, AFecha, AHora, AUsuario);
}

// Without a breakdown the event alone is one statement, and the log's rule (keep what was done)
// applies; with one, a half-written event would be written again by a caller that retries, so the
// whole write is undone instead.
void TvrnBitacora::AgregaEvento(const std::string& TipoEvento, const std::string& DescripcionCorta,
                                const std::string& DescripcionLarga,
                                const std::vector<std::pair<std::string, std::string>>* ADatosDesglose,
                                const std::string& AFecha, const std::string& AHora, const std::string& AUsuario) {
    // Must come before the event's transaction is opened, because the first look-up runs in a
    // transaction of its own and commits it.
    GetIdTipoBitacora();
    // Read once, so that filling the data inside the transaction and sending it after the commit
    // follow the same decision.
    const bool conObservadores = !FObservers.empty();
    int eventoId = -1;
    auto escribe = [&] {
        FibsqlGenId->ExecQuery();
        eventoId = FibsqlGenId->FieldByName("ID")->AsInteger();
        FibsqlGenId->Close();

        // The three values go together: if one of them is empty, the other two are ignored and the
        // database's own values are used.
        const bool conFechaHoraUsuario = !AFecha.empty() && !AHora.empty() && !AUsuario.empty();
        TvrnDAQuery& insercion = conFechaHoraUsuario ? *FibsqlInsertBitacoraFecha : *FibsqlInsertBitacora;
        insercion.ParamByName("ID")->SetAsInteger(eventoId);
        insercion.ParamByName("TIPO_BITACORA_ID")->SetAsInteger(FTipoBitacoraId);
        insercion.ParamByName("TIPO_EVENTO")->SetAsString(TipoEvento);
        insercion.ParamByName("DESCRIPCION_CORTA")->SetAsString(DescripcionCorta);
        SetParamAnsiBlob(*insercion.ParamByName("DESCRIPCION_LARGA"), DescripcionLarga);
        if (conFechaHoraUsuario) {
            // An unreadable date becomes today, but an unreadable time raises before the insert
            // runs, so that event is not logged at all.
            insercion.ParamByName("FECHA")->SetAsDate(LeeFecha(AFecha));
            insercion.ParamByName("HORA")->SetAsTime(LeeHora(AHora));
            insercion.ParamByName("USUARIO")->SetAsString(AUsuario);
        }
        insercion.ExecQuery();

        if (ADatosDesglose) {
            // The detail rows carry the identifier of the event, which is why the event is
            // inserted first; the same prepared statement is run again for each pair.
            for (const auto& [tipoRegistro, dato] : *ADatosDesglose) {
                FibsqlBitacoraDatosDesglose->ParamByName("BITACORA_ID")->SetAsInteger(eventoId);
                FibsqlBitacoraDatosDesglose->ParamByName("TIPO_REGISTRO")->SetAsString(tipoRegistro);
                FibsqlBitacoraDatosDesglose->ParamByName("DATO")->SetAsString(dato);
                FibsqlBitacoraDatosDesglose->ExecQuery();
            }
        }

        // The date, time and user the database stored, which the caller may not have given.
        FibsqlBitacora->ParamByName("ID")->SetAsInteger(eventoId);
        // Runs inside the same transaction, so it sees the row just inserted although it has not
        // been committed yet.
        FibsqlBitacora->ExecQuery();
        if (conObservadores) {
            // Each event's text holds that event alone.
            FDatosEvento.Clear(true);
            FDatosEvento.SetParamValue("NOMBRE_EMPRESA", ::vrn::NombreEmpresa);
            FDatosEvento.SetParamValue("TIPO_BITACORA_CLAVE", FClaveBitacora);
            FDatosEvento.SetParamValue("TIPO_BITACORA_NOMBRE", FNombreBitacora);
            FDatosEvento.SetParamValue("TIPO_EVENTO", TipoEvento);
            FDatosEvento.SetParamValue("DESCRIPCION_CORTA", DescripcionCorta);
            FDatosEvento.SetParamValue("DESCRIPCION_LARGA", DescripcionLarga);
            if (!FibsqlBitacora->IsEmpty()) {
                // Observers get a fixed format whatever the regional settings: 5 March 2024 at
                // 14:07:09 becomes "20240305" and "14:07:09". A null column is sent as an empty
                // text.
                const TField* fecha = FibsqlBitacora->FieldByName("FECHA");
                const TField* hora = FibsqlBitacora->FieldByName("HORA");
                FDatosEvento.SetParamValue("FECHA",
                                           fecha->IsNull() ? "" : FormatoFechaHora("yyyymmdd", fecha->AsDateTime()));
                FDatosEvento.SetParamValue("HORA",
                                           hora->IsNull() ? "" : FormatoFechaHora("hh:nn:ss", hora->AsDateTime()));
                FDatosEvento.SetParamValue("USUARIO", FibsqlBitacora->FieldByName("USUARIO")->AsString());
            }
        }
        FibsqlBitacora->Close();
    };
    if (ADatosDesglose)
        EnTransaccionCompleta(escribe);
    else
        EnTransaccion(escribe);
    // Reached only once the write and its commit have succeeded. After an exception, -1 in the
    // update methods still refers to the earlier event, if there was one.
    FUltEventoId = eventoId;

    if (conObservadores) {
        // Observers are told after the commit, so one that raises cannot undo the event. Its
        // exception does reach the caller, and the purge is then left for a later event.
        FTextLine = FDatosEvento.GetParamsText();
        NotifyObservers();
    }
    // Runs in transactions of its own, after the event has been committed, so a failing purge does
    // not take the event with it.
    Depura();
}

int TvrnBitacora::ResuelveEventoId(int EventoId, const std::string& AMensajeSinEvento) const {
    if (EventoId != -1)
        return EventoId;
    // -1 works only after this object has added an event itself; events written by other objects
    // or in earlier runs need their explicit identifier.
    if (FUltEventoId == -1)
        throw EVrnError(AMensajeSinEvento + EntreComillas(FClaveBitacora) + ".");
    return FUltEventoId;
}

void TvrnBitacora::UpdateEvent(int EventoId, const std::string& TipoEvento, const std::string& DescripcionCorta,
                               const std::string& DescripcionLarga) {
    const int id = ResuelveEventoId(
        EventoId, "Error en TvrnBitacora.UpdateEvent: No existe un evento recién registrado (FUltEventoId = -1): ");
    EnTransaccion([&] {
        FibsqlUpdateBitacora->ParamByName("TIPO_EVENTO")->SetAsString(TipoEvento);
        FibsqlUpdateBitacora->ParamByName("DESCRIPCION_CORTA")->SetAsString(DescripcionCorta);
        SetParamAnsiBlob(*FibsqlUpdateBitacora->ParamByName("DESCRIPCION_LARGA"), DescripcionLarga);
        FibsqlUpdateBitacora->ParamByName("ID")->SetAsInteger(id);
        FibsqlUpdateBitacora->ExecQuery();
        FibsqlBitacora->ParamByName("ID")->SetAsInteger(id);
        FibsqlBitacora->ExecQuery();
        FibsqlBitacora->Close();
    });
}

void TvrnBitacora::UpdateDescLargaEvent(int EventoId, const TvrnParametrosCaptura& DescripcionLarga) {
    const int id = ResuelveEventoId(EventoId, "Error en TvrnBitacora.UpdateDescLargaEvent: No existe un evento "
                                              "recién registrado (FUltEventoId = -1). Clave bitácora: ");
    // A missing row is only noted inside the work and raised after it, so the transaction ends in
    // the normal way first.
    bool sinEvento = false;
    EnTransaccion([&] {
        FibsqlBitacora->ParamByName("ID")->SetAsInteger(id);
        FibsqlBitacora->ExecQuery();
        if (FibsqlBitacora->IsEmpty()) {
            FibsqlBitacora->Close();
            sinEvento = true;
            return;
        }
        // The stored text is loaded first and the given values are set over it by name, so entries
        // the caller does not mention are written back. This reuses the member that holds the
        // observers' data, which is why AgregaEvento clears it before filling it.
        FDatosEvento.SetParamsText(FieldAsAnsiString(*FibsqlBitacora->FieldByName("DESCRIPCION_LARGA")));
        FibsqlBitacora->Close();
        for (int i = 0; i < DescripcionLarga.Count(); ++i)
            FDatosEvento.SetParamValue(DescripcionLarga.GetParamName(i), DescripcionLarga.GetParamValue(i));
        SetParamAnsiBlob(*FibsqlUpdateDescLargaBitacora->ParamByName("DESCRIPCION_LARGA"),
                         FDatosEvento.GetParamsText());
        FibsqlUpdateDescLargaBitacora->ParamByName("ID")->SetAsInteger(id);
        FibsqlUpdateDescLargaBitacora->ExecQuery();
        FibsqlBitacora->ExecQuery();
        FibsqlBitacora->Close();
    });
    if (sinEvento)
        throw EVrnError("Error en TvrnBitacora.UpdateDescLargaEvent: No existe la descripción larga del evento. "
                        "Clave bitácora: " +
                        EntreComillas(FClaveBitacora) + ".");
}

void TvrnBitacora::UpdateTipoEventoEvent(int EventoId, const std::string& DescripcionCorta) {
    const int id = ResuelveEventoId(EventoId, "Error en TvrnBitacora.UpdateTipoEventoEvent: No existe un evento "
                                              "recién registrado (FUltEventoId = -1). Clave bitácora: ");
    EnTransaccion([&] {
        // Despite its name, the parameter holds the new event type; the short and long
        // descriptions stay as they were.
        FibsqlUpdateTipoEventoBitacora->ParamByName("TIPO_EVENTO")->SetAsString(DescripcionCorta);
        FibsqlUpdateTipoEventoBitacora->ParamByName("ID")->SetAsInteger(id);
        FibsqlUpdateTipoEventoBitacora->ExecQuery();
        FibsqlBitacora->ParamByName("ID")->SetAsInteger(id);
        FibsqlBitacora->ExecQuery();
        FibsqlBitacora->Close();
    });
}

void TvrnBitacora::AddDatoDesgloseEvento(int AEventoId, const std::string& ATipoRegistro, const std::string& ADato) {
    const int id = ResuelveEventoId(AEventoId, "Error en TvrnBitacora.AddDatoDesgloseEvento: No existe un evento "
                                               "recién registrado (FUltEventoId = -1). Clave bitácora: ");
    // Each detail added this way has its own transaction, so a failure here leaves the event and
    // its earlier details in place, unlike the single write of AddEventConDesglose.
    EnTransaccion([&] {
        FibsqlBitacoraDatosDesglose->ParamByName("BITACORA_ID")->SetAsInteger(id);
        FibsqlBitacoraDatosDesglose->ParamByName("TIPO_REGISTRO")->SetAsString(ATipoRegistro);
        FibsqlBitacoraDatosDesglose->ParamByName("DATO")->SetAsString(ADato);
        FibsqlBitacoraDatosDesglose->ExecQuery();
    });
}

// -- purging ----------------------------------------------------------------------------------

void TvrnBitacora::Depura() {
    // A maximum of 0 turns that purge off. The count is checked after each event, while the dates
    // are checked at most once a day, and both may run for the same event.
    if (FMaxEvents != 0)
        DepuraPorEventos();
    if (FMaxDays != 0 && FFechaUltVerifDepDias != Date())
        DepuraPorDias();
}

void TvrnBitacora::DepuraPorEventos() {
    // A keep that was never set would empty the log type.
    if (FEventsToKeep < 1)
        return;
    GetIdTipoBitacora();
    EnTransaccion([this] {
        FibsqlBitacoraCount->ParamByName("TIPO_BITACORA_ID")->SetAsInteger(FTipoBitacoraId);
        FibsqlBitacoraCount->ExecQuery();
        const std::int64_t eventos = FibsqlBitacoraCount->FieldByName("NUM_REG")->AsLargeInt();
        FibsqlBitacoraCount->Close();
        // Once the maximum is passed, the log is cut down to the number to keep, not to the
        // maximum. With a maximum of 1000 and 800 to keep, 1050 events lose the oldest 250, while
        // exactly 1000 lose none. The gap between both numbers spares a delete on every event.
        const std::int64_t aEliminar = eventos - FEventsToKeep;
        if (eventos <= FMaxEvents || aEliminar <= 0)
            return;
        try {
            FibsqlBitacoraDelete->ParamByName("TIPO_BITACORA_ID")->SetAsInteger(FTipoBitacoraId);
            FibsqlBitacoraDelete->ParamByName("NUM_EVENTOS_A_ELIM")->SetAsLargeInt(aEliminar);
            FibsqlBitacoraDelete->ExecQuery();
        } catch (const std::exception&) {
            // The event is logged; a purge that could not run (rows locked by another writer) is
            // tried again after the next one.
        }
    });
}

void TvrnBitacora::DepuraPorDias() {
    // At most once a day per object, also when this one fails.
    FFechaUltVerifDepDias = Date();
    GetIdTipoBitacora();
    EnTransaccion([this] {
        TvrnDADataset& fechas = *FdtstBitacoraFechasDif;
        fechas.ParamByName("TIPO_BITACORA_ID")->SetAsInteger(FTipoBitacoraId);
        fechas.Open();
        const int numFechas = fechas.RecordCount();
        // Counts dates that have events, not calendar days. The number removed is the difference
        // of the two limits: with a maximum of 30 and 20 to keep, 31 dates lose the oldest 10 and
        // 21 remain, while 30 dates lose none.
        const int aSaltar = std::min(FMaxDays - FDaysToKeep, numFechas);
        if (numFechas <= FMaxDays || aSaltar <= 0) {
            fechas.Close();
            return;
        }
        fechas.First();
        // The dates come oldest first, so moving 9 rows on from the first reaches the tenth, the
        // last one to delete when 10 go. The test above guarantees at least 1, so the move is
        // never negative.
        fechas.MoveBy(aSaltar - 1);
        // Taken before Close, because the field's value belongs to the open data set.
        const TDateTime ultimaFecha = fechas.Fields(0)->AsDateTime();
        fechas.Close();
        try {
            FibsqlBitacoraFechasDelete->ParamByName("TIPO_BITACORA_ID")->SetAsInteger(FTipoBitacoraId);
            FibsqlBitacoraFechasDelete->ParamByName("FECHA")->SetAsDate(ultimaFecha);
            FibsqlBitacoraFechasDelete->ExecQuery();
        } catch (const std::exception&) {
            // As for the count purge: tried again on a later day.
        }
    });
}

// -- observers --------------------------------------------------------------------------------

void TvrnBitacora::RegisterObserver(IvrnTextObserverPtr ATextObserver) {
    if (!ATextObserver)
        return;
    // Observers are compared by the object they point to, so registering the same one twice does
    // not deliver each event to it twice.
    const bool registrado = std::any_of(FObservers.begin(), FObservers.end(),
                                        [&](const IvrnTextObserverPtr& o) { return o.get() == ATextObserver.get(); });
    if (!registrado)
        FObservers.push_back(std::move(ATextObserver));
}

void TvrnBitacora::RemoveObserver(const IvrnTextObserverPtr& ATextObserver) {
    // Matched by object as in RegisterObserver; one that was never registered is ignored without
    // an error.
    auto it = std::find_if(FObservers.begin(), FObservers.end(),
                           [&](const IvrnTextObserverPtr& o) { return o.get() == ATextObserver.get(); });
    if (it != FObservers.end())
        FObservers.erase(it);
}

void TvrnBitacora::NotifyObservers() {
    // An observer that unregisters itself while being told does not upset the round.
    const std::vector<IvrnTextObserverPtr> observadores = FObservers;
    // The round follows the copied list: an observer removed by another one midway is still told
    // of this event, and one added midway is not told until the next.
    for (const IvrnTextObserverPtr& o : observadores)
        o->Update(FTextLine);
}

} // namespace vrn
