/*
 * Keeps named locks between workstations as rows of the table SEMAFOROS, in two forms. An ordinary
 * lock is a database row lock held by the read transaction, so it lasts until that transaction
 * ends; a missing row is first inserted and committed through a transaction of its own. A per-user
 * lock is the committed row itself with its holder in USUARIO, so it outlives the transaction that
 * made it and stays until RelSemaforoUsr deletes it. Keys are upper-cased on entry. A database
 * must be set before a lock is taken, and taking ordinary locks first gives up those already held.
 */
#include "SemaforoVrn.h"

#include "DAIBCDataSet.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <chrono>
#include <exception>
#include <thread>

namespace vrn {

namespace {

// Two workstations inserting the same missing row: the loser's insert fails with one of these.
constexpr int kUniqueKeyViolation = 335544665;
constexpr int kNoDuplicados = 335544349;

// While another workstation's insert of the row is not committed yet, the row can be neither seen
// nor inserted; the take is retried a bounded number of times and then counts as busy.
constexpr int kIntentosCreacion = 20;
constexpr auto kPausaReintento = std::chrono::milliseconds(50);

// Failures of the insert that mean another connection has made the row or is making it. A lock
// conflict counts because the insert transaction runs with nowait and does not wait for the other
// one to commit.
bool EsOtroCreandolo(int ACodigo) {
    return IsLockConflictError(ACodigo) || ACodigo == kUniqueKeyViolation || ACodigo == kNoDuplicados;
}

// A timeout is how the waiting mode reports a held row, a conflict how the nowait mode does; both
// mean busy rather than broken.
bool EsSemaforoOcupado(int ACodigo) { return IsLockTimeoutError(ACodigo) || IsLockConflictError(ACodigo); }

// Ends the transaction without letting a std::exception out, so it can be used inside catch blocks
// and during release. Without an open transaction it does nothing, which makes a second call
// harmless.
void TerminaSinFallar(TvrnDATransaction& ATransaccion, bool AConfirma) {
    if (!ATransaccion.InTransaction())
        return;
    try {
        if (AConfirma)
            ATransaccion.Commit();
        else
            ATransaccion.Rollback();
    } catch (const std::exception&) {
        // A connection that went away took the locks with it.
        ATransaccion.Reset();
    }
}

// Joins the keys for the error text: "A" and "B" give "A, B".
std::string UneClaves(const std::vector<std::string>& AClaves) {
    std::string texto;
    for (const std::string& clave : AClaves)
        texto += (texto.empty() ? "" : ", ") + clave;
    return texto;
}

} // namespace

TvrnSemaforo::TvrnSemaforo()
    : FTransactionRead(std::make_unique<TvrnDATransaction>()),
      FTransactionInsert(std::make_unique<TvrnDATransaction>()),
      FTransactionWrite(std::make_unique<TvrnDATransaction>()), FqrySelectWithLock(std::make_unique<TvrnDAQuery>()),
      FqryInsert(std::make_unique<TvrnDAQuery>()), FDataSetUsr(std::make_unique<TvrnDADataset>()) {
    for (TvrnDATransaction* t : {FTransactionRead.get(), FTransactionInsert.get(), FTransactionWrite.get()}) {
        t->SetTPBMode(tpbDefault);
        t->SetTimeoutAction(taRollback);
    }
    FTransactionRead->SetTRParams(ParametrosLectura(true));
    FTransactionInsert->SetTRParams({"read_committed", "nowait"});
    FTransactionWrite->SetTRParams({"read_committed", "nowait"});
    // WITH LOCK locks the row it fetches, but a key without a row yields an empty result and locks
    // nothing; that is why TomaSemaforo has to create missing rows.
    FqrySelectWithLock->SetSelectSQL({"SELECT CLAVE_SEMAF FROM SEMAFOROS WHERE CLAVE_SEMAF = :CLAVE_SEMAF WITH LOCK"});
    FqryInsert->SetSelectSQL({"INSERT INTO SEMAFOROS (CLAVE_SEMAF) VALUES (:CLAVE_SEMAF)"});
    FDataSetUsr->SetSelectSQL({"SELECT CLAVE_SEMAF, USUARIO FROM SEMAFOROS WHERE CLAVE_SEMAF = :CLAVE_SEMAF"});
    FDataSetUsr->SetDeleteSQL({"DELETE FROM SEMAFOROS WHERE CLAVE_SEMAF = :CLAVE_SEMAF"});
    FDataSetUsr->SetInsertSQL({"INSERT INTO SEMAFOROS (CLAVE_SEMAF, USUARIO) VALUES (:CLAVE_SEMAF, :USUARIO)"});
}

TvrnSemaforo::~TvrnSemaforo() {
    // An exception leaving a destructor would end the program, so whatever the release raises is
    // dropped here.
    try {
        RelSemaforos();
    } catch (...) {
    }
}

void TvrnSemaforo::SetDatabase(TvrnDADatabase* Value) {
    // The locks are released first, while the statements and transactions still belong to the
    // previous database.
    RelSemaforos();
    FDatabase = Value;
    FTransactionRead->SetDefaultDatabase(Value);
    FTransactionInsert->SetDefaultDatabase(Value);
    FTransactionWrite->SetDefaultDatabase(Value);
    FqrySelectWithLock->SetConnection(Value);
    FqrySelectWithLock->SetTransaction(Value ? FTransactionRead.get() : nullptr);
    FqryInsert->SetConnection(Value);
    FqryInsert->SetTransaction(Value ? FTransactionInsert.get() : nullptr);
    FDataSetUsr->SetConnection(Value);
    FDataSetUsr->SetTransaction(Value ? FTransactionWrite.get() : nullptr);
    FDataSetUsr->SetUpdateTransaction(Value ? FTransactionWrite.get() : nullptr);
}

void TvrnSemaforo::SetSegundosEspera(int Value) {
    // A negative wait becomes zero: -5 is stored as 0 and gives "lock_timeout=0". In nowait mode
    // the new value is only stored, and ConfiguraEspera puts it to use on the next change to
    // waiting.
    FSegundosEspera = Value < 0 ? 0 : Value;
    // Takes effect at the next take, which starts the read transaction afresh.
    if (FWaitForRead)
        FTransactionRead->SetTRParams(ParametrosLectura(true));
}

std::vector<std::string> TvrnSemaforo::ParametrosLectura(bool Esperar) const {
    if (Esperar)
        return {"read_committed", "wait", "lock_timeout=" + std::to_string(FSegundosEspera)};
    return {"read_committed", "nowait"};
}

// With DeUsuario it rolls back the per-user work, so anything to be kept must be committed
// beforehand. Otherwise it ends the read transaction, and with it every ordinary lock, and empties
// the list of taken keys.
void TvrnSemaforo::TerminaTransaccion(bool DeUsuario) {
    if (DeUsuario) {
        try {
            FDataSetUsr->Close();
        } catch (const std::exception&) {
        }
        TerminaSinFallar(*FTransactionWrite, false);
        return;
    }
    try {
        FqrySelectWithLock->Close();
    } catch (const std::exception&) {
    }
    TerminaSinFallar(*FTransactionRead, true);
    FSemaforosTomados.clear();
}

// Switches the read transaction between waiting and nowait. Parameters count only when a
// transaction starts, so the current one is ended first, which drops its locks.
void TvrnSemaforo::ConfiguraEspera(bool Esperar) {
    if (FWaitForRead == Esperar)
        return;
    TerminaTransaccion(false);
    FTransactionRead->SetTRParams(ParametrosLectura(Esperar));
    FWaitForRead = Esperar;
}

// Creates the row in a separate transaction, so that the commit makes it visible to the
// read-committed read transaction without ending that one and losing the locks it holds. Losing
// the race to another workstation is not an error: the caller simply looks for the row again.
void TvrnSemaforo::InsertaSemaforo(const std::string& Clave) {
    FTransactionInsert->StartTransaction();
    try {
        FqryInsert->ParamByName("CLAVE_SEMAF")->SetAsString(Clave);
        FqryInsert->ExecQuery();
        FTransactionInsert->Commit();
    } catch (const EIBCError& e) {
        TerminaSinFallar(*FTransactionInsert, false);
        if (!EsOtroCreandolo(GetIBErrorCode(e)))
            throw;
    } catch (...) {
        TerminaSinFallar(*FTransactionInsert, false);
        throw;
    }
}

// Needs the read transaction already started. It tries to lock the row; if there is none it
// inserts it and tries again, since inserting alone does not lock. False means busy; other
// database errors pass through.
bool TvrnSemaforo::TomaSemaforo(const std::string& Clave) {
    TvrnDAQuery& bloqueo = *FqrySelectWithLock;
    for (int intento = 1;; ++intento) {
        try {
            bloqueo.Close();
            bloqueo.ParamByName("CLAVE_SEMAF")->SetAsString(Clave);
            bloqueo.ExecQuery();
            const bool tomado = !bloqueo.IsEmpty();
            bloqueo.Close();
            // The row lock stays with the transaction after the cursor closes.
            if (tomado)
                return true;
        } catch (const EIBCError& e) {
            bloqueo.Close();
            if (EsSemaforoOcupado(GetIBErrorCode(e)))
                return false;
            throw;
        }
        // With the limit at 20 there are up to 21 look-ups and 20 inserts. The first insert
        // follows at once and the other 19 wait 50 ms each, so the pauses add up to at most 950
        // ms.
        if (intento > kIntentosCreacion)
            return false;
        if (intento > 1)
            std::this_thread::sleep_for(kPausaReintento);
        InsertaSemaforo(Clave);
    }
}

// Takes all the keys or none, in the order given, within one transaction. The lock timeout applies
// to each key separately, so the waits for several busy keys add up.
void TvrnSemaforo::GetSemaforos(const std::vector<std::string>& Semaforos) {
    TerminaTransaccion(false);
    ConfiguraEspera(true);
    try {
        FTransactionRead->StartTransaction();
        std::vector<std::string> claves;
        for (const std::string& s : Semaforos)
            claves.push_back(UpperCase(s));
        FSemaforosTomados = UneClaves(claves);
        for (const std::string& clave : claves) {
            if (!TomaSemaforo(clave))
                throw EVrnError("No se pudo tomar el semáforo " + clave + "." + "\r" +
                                "Espere unos segundos y reintente la operación." + "\r" + "\r" + "GetSemaforos: [" +
                                FSemaforosTomados + "], Semáforo ocupado: [" + clave + "]");
        }
    } catch (...) {
        // The message was built before this call empties FSemaforosTomados, so it still lists the
        // requested keys.
        RelSemaforos();
        throw;
    }
}

void TvrnSemaforo::GetSemaforoObjeto(const std::string& Prefijo, int ObjetoId) {
    GetSemaforos({"@" + Prefijo + "-" + std::to_string(ObjetoId)});
}

// Answers False at once when another holds the row, instead of waiting. On success the read
// transaction is left open on purpose, because it carries the lock.
bool TvrnSemaforo::GetSemaforoNoWait(const std::string& Semaforo) {
    TerminaTransaccion(false);
    ConfiguraEspera(false);
    const std::string clave = UpperCase(Semaforo);
    try {
        FTransactionRead->StartTransaction();
        if (TomaSemaforo(clave)) {
            FSemaforosTomados = clave;
            return true;
        }
    } catch (...) {
        TerminaTransaccion(false);
        throw;
    }
    TerminaTransaccion(false);
    return false;
}

// Drops the ordinary locks and any unfinished per-user work. Committed per-user rows stay in the
// table.
void TvrnSemaforo::RelSemaforos() {
    TerminaTransaccion(false);
    TerminaTransaccion(true);
    FSemaforosTomados.clear();
}

void TvrnSemaforo::AbreSemaforoUsr(const std::string& Clave) {
    if (!FTransactionWrite->InTransaction())
        FTransactionWrite->StartTransaction();
    FDataSetUsr->Close();
    FDataSetUsr->ParamByName("CLAVE_SEMAF")->SetAsString(Clave);
    FDataSetUsr->Open();
}

// Takes the per-user lock by inserting a row with the user's name, and reports a holder other than
// that user in UsuarioErr. When the insert loses a race the result is kUsrOcupado with UsuarioErr
// empty, as the holder was never read.
int TvrnSemaforo::GetSemaforoUsrNoWait(const std::string& Semaforo, const std::string& Usuario,
                                       std::string& UsuarioErr) {
    TerminaTransaccion(true);
    UsuarioErr.clear();
    const std::string clave = UpperCase(Semaforo);
    const std::string usuario = UpperCase(Usuario);
    int resultado = kUsrOcupado;
    try {
        AbreSemaforoUsr(clave);
        if (!FDataSetUsr->IsEmpty()) {
            const std::string tenedor = FDataSetUsr->FieldByName("USUARIO")->AsString();
            // A row without a holder is an ordinary lock's: nobody's per-user lock.
            if (!tenedor.empty() && tenedor == usuario) {
                resultado = kUsrYaEraDelUsuario;
            } else {
                UsuarioErr = tenedor;
                resultado = kUsrOcupado;
            }
        } else {
            FDataSetUsr->Append();
            FDataSetUsr->FieldByName("CLAVE_SEMAF")->SetAsString(clave);
            FDataSetUsr->FieldByName("USUARIO")->SetAsString(usuario);
            FDataSetUsr->Post();
            FTransactionWrite->Commit();
            resultado = kUsrTomado;
        }
    } catch (const EIBCError& e) {
        // Another user made or is making the row at this very moment.
        if (!EsOtroCreandolo(GetIBErrorCode(e))) {
            TerminaTransaccion(true);
            throw;
        }
        resultado = kUsrOcupado;
    } catch (...) {
        // Anything else is not "taken by somebody": the caller hears of it.
        TerminaTransaccion(true);
        throw;
    }
    // After the commit of a new lock this only closes the dataset; on the paths that merely read,
    // it ends the transaction still open.
    TerminaTransaccion(true);
    return resultado;
}

// True means no row is left for the key, whether it was deleted here or never existed. A row held
// by someone else, or by nobody, is left alone and gives False, as does a std::exception.
bool TvrnSemaforo::RelSemaforoUsr(const std::string& Semaforo, const std::string& Usuario) {
    bool libre = false;
    try {
        AbreSemaforoUsr(UpperCase(Semaforo));
        if (FDataSetUsr->IsEmpty()) {
            libre = true;
        } else if (const std::string tenedor = FDataSetUsr->FieldByName("USUARIO")->AsString();
                   !tenedor.empty() && tenedor == UpperCase(Usuario)) {
            FDataSetUsr->Delete();
            FTransactionWrite->Commit();
            libre = true;
        }
    } catch (const std::exception&) {
        libre = false;
    }
    TerminaTransaccion(true);
    return libre;
}

// Reads the row without changing it. Unlike RelSemaforoUsr it passes failures on, so an unreadable
// table is not mistaken for a free lock.
bool TvrnSemaforo::SemaforoUsrTomado(const std::string& Semaforo) {
    bool tomado = false;
    try {
        AbreSemaforoUsr(UpperCase(Semaforo));
        tomado = !FDataSetUsr->IsEmpty();
    } catch (...) {
        TerminaTransaccion(true);
        throw;
    }
    TerminaTransaccion(true);
    return tomado;
}

} // namespace vrn
