/*
 * Handles the life of a record located by key: moving to it, saving, deleting, locking and
 * cancelling, with the transaction ended and restarted around each step. Skip is the centre: a
 * stored procedure returns the key of the wanted record, the key goes into the query's parameters
 * and the query is reopened; the Goto, SkipId and Reposiciona methods all end there. Guardar and
 * Eliminar first save the key in FIdSalv, commit, and then use it to find the record or a
 * neighbour again. Database errors become a dialog plus a numeric code in FLastGuardarError,
 * FLastEliminarError or FLastLockError. Field formats are parsed once and attached to the fields
 * each time the data set opens.
 */
#include "IBDataSetVrn.h"

#include "AlSalirVrn.h"
#include "CursorEsperaVrn.h"
#include "DAIBCStoredProc.h"
#include "DialogsSp.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"
#include "SemaforoVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <algorithm>

namespace vrn {

namespace {

// The Firebird errors the messages tell apart.
constexpr int kLlaveDuplicadaIndice = 335544349;      // duplicate value in a unique index
constexpr int kLlaveDuplicadaRestriccion = 335544665; // PRIMARY or UNIQUE KEY constraint
constexpr int kLlaveForanea = 335544466;              // FOREIGN KEY constraint
constexpr int kExcepcionUsuario = 335544517;          // an exception raised by the database's code

// The database's own way of saying "duplicate key" from a trigger or procedure.
constexpr const char* kExcepcionLlaveDuplicada = "EX_LLAVE_DUPLICADA";

// Limits the loops that copy key parts into FIdSalv, FIdRepos and the lookup keys; query
// parameters beyond the fifth are not carried there.
constexpr int kMaxPartesLlave = 5;

// The transaction a procedure runs in: its own, else its connection's default one. It is committed
// after every call, so it may not be the data set's: that would commit the record's unfinished
// work (a save half done, the caller's own transaction).
TvrnDATransaction& TransaccionDe(TvrnDAStoredProc& proc, const TvrnDADataset& ds) {
    TvrnDATransaction* tr = proc.Transaction() ? proc.Transaction() : proc.Command().EffectiveTransaction();
    if (!tr)
        throw EVrnError("El procedimiento " + proc.StoredProcName() + " no tiene una transacción asignada");
    // The data set's transaction is resolved by the same rule as the procedure's, own first and
    // then the connection's default, so two objects that both fall back on the same default are
    // caught by the comparison. The cast is there because Command() is not const.
    const TvrnDATransaction* propia =
        ds.Transaction() ? ds.Transaction() : const_cast<TvrnDADataset&>(ds).Command().EffectiveTransaction();
    if (tr == propia)
        throw EVrnError("El procedimiento " + proc.StoredProcName() +
                        " necesita una transacción distinta de la del conjunto de datos");
    return *tr;
}

// Starts a procedure's transaction when needed and commits it on every way out: the normal one
// reports a failed commit, an exception already on its way is not replaced by one.
class TCommitAlSalir {
public:
    explicit TCommitAlSalir(TvrnDATransaction& tr) : FTr(tr) {
        // A transaction that is already active is joined, and it is still committed at the end,
        // along with whatever else was pending in it.
        if (!FTr.Active())
            FTr.StartTransaction();
    }
    ~TCommitAlSalir() {
        if (FTerminado)
            return;
        // This path also runs while an exception unwinds the stack, where a second exception
        // leaving the destructor would end the program.
        try {
            if (FTr.Active())
                FTr.Commit();
        } catch (...) {
        }
    }
    TCommitAlSalir(const TCommitAlSalir&) = delete;
    TCommitAlSalir& operator=(const TCommitAlSalir&) = delete;
    void Termina() {
        // Marked before the commit, so that if Commit raises, the destructor does not try it
        // again.
        FTerminado = true;
        if (FTr.Active())
            FTr.Commit();
    }

private:
    TvrnDATransaction& FTr;
    bool FTerminado = false;
};

// The inputs of a procedure, in order.
std::vector<TvrnDAParam*> Entradas(TvrnDAStoredProc& proc) {
    std::vector<TvrnDAParam*> entradas;
    TvrnDAParams& params = proc.Params();
    for (int i = 0; i < params.Count(); ++i) {
        TvrnDAParam* p = params.Items(i);
        if (p->ParamType() == ptInput || p->ParamType() == ptInputOutput)
            entradas.push_back(p);
    }
    return entradas;
}

// The document locks of a delete, held for the delete step only.
class TSemaforosDocumento {
public:
    // Takes a lock on one document (prefix plus the id in campoClave), or on the prefix alone when
    // no key field is set. The id is read from the current record, so this must be built before
    // Delete moves off it.
    TSemaforosDocumento(bool esDocumento, TvrnSemaforo* semaforo, const std::string& prefijo,
                        const std::string& campoClave, TCustomDADataSet& ds) {
        if (!esDocumento || !semaforo)
            return;
        if (!campoClave.empty())
            semaforo->GetSemaforoObjeto(prefijo, ds.FieldByName(campoClave)->AsInteger());
        else
            semaforo->GetSemaforos({prefijo});
        // Kept only once the lock is held: the destructor releases nothing when the data set is
        // not a document or has no lock service.
        FSemaforo = semaforo;
    }
    ~TSemaforosDocumento() {
        if (!FSemaforo)
            return;
        try {
            FSemaforo->RelSemaforos();
        } catch (...) {
            // The locks end with the lock service's transaction anyway.
        }
    }
    TSemaforosDocumento(const TSemaforosDocumento&) = delete;
    TSemaforosDocumento& operator=(const TSemaforosDocumento&) = delete;

private:
    TvrnSemaforo* FSemaforo = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TvrnIBDataSet::TvrnIBDataSet(void* AOwner) : TvrnDADataset(AOwner), FQSelectId(std::make_unique<TvrnDADataset>()) {
    // The id lookup reads one row by its key: the column defaults would only cost a query.
    FQSelectId->SetDefaultValuesVrn(false);
    FQSelectId->Options().DefaultValues = false;
}

TvrnIBDataSet::~TvrnIBDataSet() {
    // Closed while this class's part still exists.
    QuietClose();
    ClearObjFormatos();
}

void TvrnIBDataSet::SetNaturalezaElemento(TNaturalezaElem value) {
    FNaturalezaElemento = value;
    // The gender letter that completes the messages: "eliminad" plus "o" or "a", and "l" plus the
    // same letter for the pronoun.
    FNatChar = value == neMasculino ? 'o' : 'a';
}

void TvrnIBDataSet::SetDataSetBase(TvrnIBDataSet* value) {
    // A data set named as its own base counts as having none, since copying from itself would do
    // nothing useful.
    FDataSetBase = value == this ? nullptr : value;
    if (FDataSetBase)
        CopiaDeBase();
}

void TvrnIBDataSet::SetFormatos(const std::vector<std::string>& value) {
    FFormatos = value;
    // The lines changed: the parsed ones are stale (open fields keep the handlers they have).
    if (FObjFormatosAsignados)
        AsignarObjFormatos();
}

// Overwrites this data set's own settings with the base's. The transaction, the lock service and
// the event handlers are not copied, so each data set needs its own.
void TvrnIBDataSet::CopiaDeBase() {
    TvrnIBDataSet& b = *FDataSetBase;
    SetNaturalezaElemento(b.NaturalezaElemento());
    FNombreElemento = b.FNombreElemento;
    FConfirmaElim = b.FConfirmaElim;
    FAvisarDuplicado = b.FAvisarDuplicado;
    FMsgEliminar = b.FMsgEliminar;
    SetDatabase(b.Database());
    SetSkipStoredProc(b.SkipStoredProc());
    SetGenIdStoredProc(b.GenIdStoredProc());
    SetDeleteSQL(b.DeleteSQL());
    SetUpdateSQL(b.UpdateSQL());
    SetInsertSQL(b.InsertSQL());
    SetSelectSQL(b.SelectSQL());
    SetRefreshSQL(b.RefreshSQL());
    SetFormatos(b.Formatos());
    FEsDocumento = b.FEsDocumento;
    FPrefijoSemaforo = b.FPrefijoSemaforo;
    FCampoClaveSemaforo = b.FCampoClaveSemaforo;
    FNomTabla = b.FNomTabla;
    FNomCampoId = b.FNomCampoId;
}

void TvrnIBDataSet::Loaded() {
    // Copied again although SetDataSetBase already did it, to pick up what changed in the base
    // since then. It must come before the connection test, because the copy may replace the
    // Database.
    if (FDataSetBase)
        CopiaDeBase();
    TvrnDATransaction* tr = Transaction();
    if (tr && Database() && Database()->Connected()) {
        if (!tr->Active())
            tr->StartTransaction();
        if (FAutoOpen)
            Open();
    }
    AsignarObjFormatos();
}

std::string TvrnIBDataSet::ElElemento(bool IniciarConMayusc) const {
    const std::string frase = (FNaturalezaElemento == neMasculino ? "el " : "la ") + FNombreElemento;
    return IniciarConMayusc ? PrimeraMayuscula(frase) : frase;
}

std::string TvrnIBDataSet::EsteElemento(bool IniciarConMayusc) const {
    const std::string frase = (FNaturalezaElemento == neMasculino ? "este " : "esta ") + FNombreElemento;
    return IniciarConMayusc ? PrimeraMayuscula(frase) : frase;
}

std::string TvrnIBDataSet::MsgEliminadoPorOtro() const {
    return EsteElemento(true) + " acaba de ser eliminad" + FNatChar + " por otro usuario.";
}

// The data set's own transaction, or the default one of its connection; raises when there is
// neither, so callers can use the reference without a test.
TvrnDATransaction& TvrnIBDataSet::TransaccionDatos() {
    TvrnDATransaction* tr = Transaction() ? Transaction() : Command().EffectiveTransaction();
    if (!tr)
        throw EVrnError("El conjunto de datos no tiene una transacción asignada");
    return *tr;
}

// Gives the data set a fresh transaction and throws away whatever was not committed. That is why
// Guardar and Eliminar commit before they move: the Skip that follows comes through here. The data
// set is left closed, and the caller reopens it.
void TvrnIBDataSet::Reinicia() {
    Close();
    TvrnDATransaction& tr = TransaccionDatos();
    if (tr.Active())
        tr.Rollback();
    tr.StartTransaction();
}

// -- moving -----------------------------------------------------------------------------------

bool TvrnIBDataSet::Skip(TSkipDir Dir, const std::vector<TDAValue>& Id) {
    // The procedure's inputs are the direction and then the key parts; its outputs are the key
    // found, matched with the query's parameters by position. When nothing lies in that direction
    // the answer is false and the record on screen stays open.
    if (!FSkipStoredProc)
        throw EVrnError("El conjunto de datos no tiene procedimiento para desplazarse entre registros");
    TvrnEsperaSQL espera;
    TvrnDAStoredProc& proc = *FSkipStoredProc;
    const std::vector<TvrnDAParam*> entradas = Entradas(proc);
    if (entradas.empty())
        throw EVrnError("El procedimiento " + proc.StoredProcName() + " no recibe la dirección");
    entradas[0]->SetAsInteger(static_cast<int>(Dir));
    const int nParams = Params().Count();
    const auto nEntradas = static_cast<int>(entradas.size());
    // No key given means starting from the current record, or from the last saved key when the
    // data set is closed. Input k + 1 takes key part k because input 0 is the direction; parts
    // with no matching input are dropped.
    if (Id.empty()) {
        for (int k = 0; k < nParams && k + 1 < nEntradas; ++k) {
            TDAValue valor;
            if (Active())
                valor = FieldByName(Params().Items(k)->Name())->AsVariant();
            else if (k < kMaxPartesLlave)
                valor = FIdSalv.Ids[static_cast<std::size_t>(k)];
            entradas[static_cast<std::size_t>(k) + 1]->SetAsVariant(valor);
        }
    } else {
        for (int k = 0; k < static_cast<int>(Id.size()) && k < nParams && k + 1 < nEntradas; ++k)
            entradas[static_cast<std::size_t>(k) + 1]->SetAsVariant(Id[static_cast<std::size_t>(k)]);
    }
    // Cleared before the search, so the data set stops counting as being modified or new even when
    // Skip then returns false.
    FEnModificar = false;
    FEsNuevo = false;

    std::vector<TDAValue> salidas;
    {
        proc.Close();
        // The outputs are read while the procedure's transaction is still open, and Termina then
        // commits it and reports a failure. The block ends that transaction before the data set's
        // own is touched.
        TCommitAlSalir commit(TransaccionDe(proc, *this));
        proc.ExecProc();
        for (int k = 0; k < nParams; ++k) {
            TvrnDAParam* salida = proc.Fields(k);
            salidas.push_back(salida ? salida->AsVariant() : TDAValue());
        }
        commit.Termina();
    }
    // An empty first key part means no record was found. First and last go on regardless, so with
    // an empty table the query is still opened and shows no rows, and the result is false.
    const bool encontrado = !salidas.empty() && !salidas.front().AsString().empty();
    if (!encontrado && Dir != sdFirstRec && Dir != sdLastRec)
        return false;

    // Inside a transaction the caller controls, the data set is just closed, since Reinicia would
    // roll the caller's work back.
    if (FInTransactionVrn)
        Close();
    else
        Reinicia();
    for (int k = 0; k < nParams; ++k)
        Params().Items(k)->SetAsVariant(salidas[static_cast<std::size_t>(k)]);
    Open();
    bool resultado = !IsEmpty();
    // The handler can turn the result into false, but the data set has already moved and stays
    // open on the new record.
    if (resultado && OnRegistroLeido) {
        bool error = false;
        OnRegistroLeido(this, error);
        resultado = !error;
    }
    return resultado;
}

void TvrnIBDataSet::CheckQueryId() {
    FQSelectId->SetDatabase(Database());
    FQSelectId->SetTransaction(Transaction());
    const std::string campo = QuoteIdentifier(FNomCampoId);
    const std::vector<std::string> sql = {"SELECT * FROM " + QuoteIdentifier(FNomTabla),
                                          "WHERE " + campo + " = :" + campo};
    // The statement is set again only when the table or id column changed, so repeated lookups
    // reuse it.
    if (FQSelectId->SQL() != sql)
        FQSelectId->SetSQL(sql);
}

// Goes from a single id to the full key in two steps: FQSelectId reads the row by its id, the
// columns named like the query's parameters form the key, and Skip moves to it. False when no row
// has that id.
bool TvrnIBDataSet::GotoIdValor(const TDAValue& Id) {
    TvrnEsperaSQL espera;
    // Done before the lookup because FQSelectId runs in this same transaction, and rolling back
    // later would end it under an open cursor.
    if (!FInTransactionVrn)
        Reinicia();
    FQSelectId->Close();
    TvrnDADataset& q = *FQSelectId;
    const TvrnAlSalir cierra([&q] { q.Close(); });
    // Must come before Items(0) is used: the lookup's parameter comes from the statement set here.
    CheckQueryId();
    FQSelectId->Params().Items(0)->SetAsVariant(Id);
    FQSelectId->Open();
    FQSelectId->First();
    if (FQSelectId->IsEmpty())
        return false;
    std::vector<TDAValue> llave;
    for (int k = 0; k < Params().Count() && k < kMaxPartesLlave; ++k)
        llave.push_back(FQSelectId->FieldByName(Params().Items(k)->Name())->AsVariant());
    // Closed by hand before Skip, which may roll back the transaction; the guard above covers the
    // early return and exceptions.
    FQSelectId->Close();
    return Skip(sdCurrRec, llave);
}

bool TvrnIBDataSet::GotoId(int Id) { return GotoIdValor(TDAValue::FromInteger(Id)); }

bool TvrnIBDataSet::GotoId(const std::string& Id) { return GotoIdValor(TDAValue::FromText(Id)); }

// Tries the full key first and then the id in the first field, so a record whose other key parts
// have changed can still be found.
bool TvrnIBDataSet::GotoCurrent(TCustomDADataSet& DataSetFuente) {
    FEsStrId = false;
    TField* primero = DataSetFuente.Fields(0);
    int id = 0;
    std::string idStr;
    try {
        // An id that cannot be read as an integer raises EVrnError, and that is how text ids are
        // recognised.
        id = primero->AsInteger();
    } catch (const EVrnError&) {
        idStr = primero->AsString();
        FEsStrId = true;
    }
    // Every value is copied out before Skip runs, because the source may be this same data set, as
    // in LockRegistroActual, and Skip closes it.
    std::vector<TDAValue> llave;
    for (int k = 0; k < Params().Count() && k < kMaxPartesLlave; ++k)
        llave.push_back(DataSetFuente.FieldByName(Params().Items(k)->Name())->AsVariant());
    if (Skip(sdCurrRec, llave))
        return true;
    return FEsStrId ? GotoId(idStr) : GotoId(id);
}

// Works the other way round: it moves the other data set to this one's record. Two parameters A
// and B give the field list "A;B" with their values in the same order. This data set must be open
// on a record.
void TvrnIBDataSet::Sincroniza(TCustomDADataSet& DataSet) {
    TvrnEsperaSQL espera;
    std::string campos;
    std::vector<TDAValue> valores;
    for (int k = 0; k < Params().Count(); ++k) {
        const std::string& nombre = Params().Items(k)->Name();
        campos += (k > 0 ? ";" : "") + nombre;
        valores.push_back(FieldByName(nombre)->AsVariant());
    }
    DataSet.Locate(campos, valores, 0);
}

void TvrnIBDataSet::SalvaId(TIdGuardado& destino) {
    // With no fields there is nothing to save, and the key saved earlier is kept.
    if (FieldCount() == 0)
        return;
    destino.EsStr = false;
    destino.Id0Str.clear();
    TField* primero = Fields(0);
    try {
        destino.Id0 = primero->AsInteger();
    } catch (const EVrnError&) {
        destino.Id0 = 0;
        destino.Id0Str = primero->AsString();
        destino.EsStr = true;
    }
    // Emptied first so that parts of a longer key saved before do not remain.
    destino.Ids = TArrOfIds{};
    for (int k = 0; k < Params().Count() && k < kMaxPartesLlave; ++k)
        destino.Ids[static_cast<std::size_t>(k)] = FieldByName(Params().Items(k)->Name())->AsVariant();
}

bool TvrnIBDataSet::SkipId(const TIdGuardado& origen) {
    // The whole array is passed, unused parts included; Skip takes no more of them than the query
    // has parameters.
    if (Skip(sdCurrRec, std::vector<TDAValue>(origen.Ids.begin(), origen.Ids.end())))
        return true;
    return origen.EsStr ? GotoId(origen.Id0Str) : GotoId(origen.Id0);
}

void TvrnIBDataSet::SalvaIdActual() {
    SalvaId(FIdSalv);
    FEsStrId = FIdSalv.EsStr;
}

// A separate slot from FIdSalv, which Guardar and Eliminar overwrite, so this position survives a
// save or a delete.
void TvrnIBDataSet::SalvaIdRepos() { SalvaId(FIdRepos); }

bool TvrnIBDataSet::SkipIdActual() { return SkipId(FIdSalv); }

bool TvrnIBDataSet::SkipIdRepos() { return SkipId(FIdRepos); }

// Used when the saved record may be gone: it looks for the neighbour of the key in FIdSalv and, if
// there is none on that side, goes to the first or the last record. After deleting the last
// record, sdNextRec finds nothing and GetLast shows the new last one.
void TvrnIBDataSet::Reposiciona(TSkipDir Dir, bool AlPrimero) {
    if (!Skip(Dir, std::vector<TDAValue>(FIdSalv.Ids.begin(), FIdSalv.Ids.end()))) {
        if (AlPrimero)
            GetFirst();
        else
            GetLast();
    }
}

// -- saving -----------------------------------------------------------------------------------

bool TvrnIBDataSet::Guardar(bool PostEdit) {
    // Read before Post, which takes the data set out of dsInsert. With PostEdit the record is
    // posted and put back in edit without a commit, and a later call without PostEdit runs
    // OnGuardar and commits.
    const bool EsAlta = State() == dsInsert;
    FLastGuardarError = 0;
    // Set again on each save and read after OnGuardar rejects one, to decide whether the message
    // about the deleted record is shown.
    FMostrarMsgError = true;
    TvrnEsperaSQL espera;
    bool resultado = false;
    try {
        if (EsAlta && FGenIdStoredProc) {
            TvrnDAStoredProc& gen = *FGenIdStoredProc;
            gen.Close();
            // The new id is committed at once in the procedure's own transaction. If the save
            // fails later, the id is not given back, and the next attempt runs the procedure
            // again.
            TCommitAlSalir commit(TransaccionDe(gen, *this));
            gen.ExecProc();
            TvrnDAParam* salida = gen.Fields(0);
            if (!salida)
                throw EVrnError("El procedimiento " + gen.StoredProcName() + " no devuelve el nuevo id");
            const int nuevoId = salida->AsInteger();
            commit.Termina();
            // The id must be the first field, and it must be in place before SalvaIdActual, or the
            // record could not be found again after the commit.
            Fields(0)->SetAsInteger(nuevoId);
            FEsNuevo = true;
        }
        // Taken after the user's changes and before Post, so FIdSalv holds the key the record will
        // have once saved.
        SalvaIdActual();
        if (State() == dsEdit || State() == dsInsert)
            Post();
        if (PostEdit) {
            Edit();
            // Marks a new record that is posted but not committed. The next Guardar finds it in
            // dsEdit and would otherwise take it for an existing one.
            FEnPostEdit = EsAlta && State() == dsEdit;
            resultado = true;
        } else {
            // A record saved before with PostEdit is still new: a rejection must not take it for
            // an existing record that somebody deleted.
            const bool eraPostEdit = FEnPostEdit;
            FEnPostEdit = false;
            bool error = false;
            if (OnGuardar)
                OnGuardar(this, EsAlta, error);
            if (error) {
                const bool nuevo = EsAlta || eraPostEdit || FEsNuevo;
                // What the user typed goes into the new insert, so nothing has to be typed again;
                // the id does not, since the next save numbers the record anew.
                std::vector<std::pair<std::string, TDAValue>> tecleados;
                // Copied out before Reinicia closes the data set and its fields are gone. The loop
                // starts at 1 to leave out the id in field 0.
                if (nuevo)
                    for (int i = 1; i < FieldCount(); ++i)
                        tecleados.emplace_back(Fields(i)->FieldName(), Fields(i)->AsVariant());
                Reinicia();
                // The parameters become null, and a comparison with null matches no row, so a
                // query that compares its key with "=" opens empty and the insert starts clean.
                for (int k = 0; k < Params().Count(); ++k)
                    Params().Items(k)->Clear();
                Open();
                if (nuevo) {
                    Insert();
                    for (const auto& [nombre, valor] : tecleados)
                        if (TField* f = FindField(nombre); f && !f->ReadOnly())
                            f->SetAsVariant(valor);
                    FLastGuardarError = 3;
                } else if (!SkipIdActual()) {
                    // An existing record that cannot be found after the rollback was deleted by
                    // someone else. Code 2 records it and the data set moves to the previous
                    // record, or to the first.
                    Reposiciona(sdPriorRec, true);
                    // The normal cursor comes back before the dialog; otherwise the wait cursor
                    // would stay while the user has to answer.
                    espera.Restaura();
                    if (FMostrarMsgError)
                        MensajeErrorDlg(FOwnerDlg, MsgEliminadoPorOtro());
                    FLastGuardarError = 2;
                }
                resultado = false;
            } else {
                Close();
                TvrnDATransaction& tr = TransaccionDatos();
                if (tr.Active())
                    tr.Commit();
                // AfterGuardar runs with the data committed and the data set closed. It may start
                // the transaction itself, hence the second Active test.
                if (AfterGuardar)
                    AfterGuardar(this);
                if (!tr.Active())
                    tr.StartTransaction();
                if (!SkipIdActual()) {
                    Reposiciona(sdPriorRec, true);
                    espera.Restaura();
                    MensajeErrorDlg(FOwnerDlg, MsgEliminadoPorOtro());
                    // The save did succeed and the result stays true; code 8 just says that the
                    // record could not be found again afterwards.
                    FLastGuardarError = 8;
                }
                resultado = true;
            }
        }
    } catch (const EIBCError& e) {
        if (OnGuardarError)
            OnGuardarError(this);
        // The id given to a failed insert is removed, since the next attempt numbers the record
        // anew.
        if (PostEdit && State() == dsInsert && FieldCount() > 0)
            Fields(0)->Clear();
        espera.Restaura();
        // False means a duplicate key that this data set does not announce: the exception goes on
        // to the caller, with no message shown and no code set.
        if (!TraduceErrorGuardar(e))
            throw;
        resultado = false;
    }
    // True only after code 3, where the user is left on a reopened insert holding the typed
    // values.
    FEnModificar = FLastGuardarError == 3;
    return resultado;
}

bool TvrnIBDataSet::TraduceErrorGuardar(const EIBCError& E) {
    const int codigo = GetIBErrorCode(E);
    const std::string servidor = E.what();
    std::string msg;
    // A duplicate raised by the database's own code also arrives as kExcepcionUsuario, so it is
    // recognised by its name and must be tested before the general user exception below, which
    // would show the raw text.
    const bool duplicado =
        codigo == kLlaveDuplicadaIndice || codigo == kLlaveDuplicadaRestriccion ||
        (codigo == kExcepcionUsuario && servidor.find(kExcepcionLlaveDuplicada) != std::string::npos);
    if (IsLockConflictError(codigo)) {
        msg = "No es posible guardar " + EsteElemento(false) +
              " debido a que uno de los datos indicados de otra carpeta " + "lo está modificando otro usuario." + "\r" +
              "Intente más tarde.";
        FLastGuardarError = 5;
    } else if (duplicado) {
        if (!FAvisarDuplicado)
            return false;
        msg = EsteElemento(true) + " ya se encuentra registrad" + FNatChar + ".";
        FLastGuardarError = 4;
    } else if (codigo == kLlaveForanea) {
        msg = "No es posible guardar " + EsteElemento(false) +
              " debido a que uno de los datos indicados de otra carpeta " + "acaba de ser eliminado por otro usuario." +
              "\r" + "Actualice las listas de " + EsteElemento(false) + " para identificar el dato eliminado.";
        FLastGuardarError = 7;
    } else if (codigo == kExcepcionUsuario) {
        msg = "No es posible guardar " + EsteElemento(false) + "." + "\r" + servidor;
        FLastGuardarError = 6;
    } else {
        msg = "No es posible guardar " + EsteElemento(false) + "." + "\r" + "Error #" + std::to_string(codigo) + "." +
              "\r" + servidor;
        FLastGuardarError = 1;
    }
    MensajeErrorDlg(FOwnerDlg, msg);
    return true;
}

// -- deleting ---------------------------------------------------------------------------------

void TvrnIBDataSet::TraduceErrorEliminar(const EIBCError& E, const void* AOwner, bool ConCodigo) {
    // The numbers differ from those of a save: here 3 is a foreign key, 4 a user exception, 5 a
    // lock conflict and 1 anything else.
    const int codigo = GetIBErrorCode(E);
    const std::string servidor = E.what();
    std::string msg;
    int resultado = 0;
    if (IsLockConflictError(codigo)) {
        msg = "No es posible eliminar " + EsteElemento(false) + " debido a que l" + FNatChar +
              " está modificando otro usuario." + "\r" + "Intente más tarde.";
        resultado = 5;
    } else if (codigo == kLlaveForanea) {
        msg = "No es posible eliminar " + EsteElemento(false) + " porque l" + FNatChar + " tiene asignad" + FNatChar +
              " otra carpeta del sistema.";
        resultado = 3;
    } else if (codigo == kExcepcionUsuario) {
        msg = "No es posible eliminar " + EsteElemento(false) + "." + "\r" + servidor;
        resultado = 4;
    } else {
        msg = "No es posible eliminar " + EsteElemento(false) + "." + "\r" + "Error #" + std::to_string(codigo) + "." +
              "\r" + servidor;
        resultado = 1;
    }
    // EliminaRegistroActual passes false, so its failures show the message but leave
    // FLastEliminarError as it was.
    if (ConCodigo)
        FLastEliminarError = resultado;
    MensajeErrorDlg(AOwner, msg);
}

// Asks, deletes, lets the handlers object, commits and moves to the next record. Whatever ends
// short of the commit goes through the resync block at the end, which rolls back and returns to
// the record.
bool TvrnIBDataSet::Eliminar() {
    std::string pregunta;
    if (FConfirmaElim) {
        pregunta = Trim(FMsgEliminar);
        if (pregunta.empty())
            pregunta = "¿Desea eliminar permanentemente " + EsteElemento(false) + "?";
    }
    FLastEliminarError = 0;
    // Starts as true so that a refusal, a veto from BeforeEliminar, a rejection or a database
    // error needs no code of its own to restore the record.
    bool resync = true;
    bool resultado = false;
    // Saved even before the question, because a "no" also leads to the resync, which needs the
    // key.
    SalvaIdActual();
    if (!FConfirmaElim || ConfirmacionDlg(FOwnerDlg, pregunta, true) == mrYes) {
        bool error = false;
        if (BeforeEliminar)
            BeforeEliminar(this, error);
        if (!error) {
            try {
                {
                    TvrnEsperaSQL espera;
                    // The inner block releases the document locks and the wait cursor right after
                    // Delete, before the handlers run, and before the error dialog when Delete
                    // raises.
                    TSemaforosDocumento semaforos(FEsDocumento, FSemaforo, FPrefijoSemaforo, FCampoClaveSemaforo,
                                                  *this);
                    Delete();
                }
                bool rechazo = false;
                // Both handlers run with the row already deleted but not committed, so a rejection
                // is undone by the rollback. OnEliminar is not called once OnValidaEliminar has
                // rejected.
                if (OnValidaEliminar)
                    OnValidaEliminar(this, rechazo);
                if (!rechazo && OnEliminar)
                    OnEliminar(this, rechazo);
                if (!rechazo) {
                    Close();
                    TvrnDATransaction& tr = TransaccionDatos();
                    if (tr.Active())
                        tr.Commit();
                    if (AfterEliminar)
                        AfterEliminar(this);
                    if (!tr.Active())
                        tr.StartTransaction();
                    // The deleted key is still in FIdSalv and serves as the starting point: the
                    // next record, or the last when there is none.
                    Reposiciona(sdNextRec, false);
                }
                resync = rechazo;
                resultado = !rechazo;
            } catch (const EIBCError& e) {
                TraduceErrorEliminar(e, FOwnerDlg, true);
                resultado = false;
            }
        }
    }
    if (resync) {
        FEnModificar = false;
        FEsNuevo = false;
        Reinicia();
        // If the record is missing even after the rollback, another user deleted it. Code 2 then
        // replaces the one a database error may have set.
        if (!SkipIdActual()) {
            Reposiciona(sdNextRec, false);
            MensajeErrorDlg(FOwnerDlg, MsgEliminadoPorOtro());
            FLastEliminarError = 2;
        }
    }
    return resultado;
}

// Deletes the current record with no question, no commit and no move afterwards: the caller owns
// the transaction and decides when it ends. BeforeEliminar receives AOwner here, where Eliminar
// passes the data set.
bool TvrnIBDataSet::EliminaRegistroActual(const void* AOwner) {
    bool error = false;
    if (BeforeEliminar)
        BeforeEliminar(AOwner, error);
    if (error)
        return false;
    bool resultado = false;
    try {
        TSemaforosDocumento semaforos(FEsDocumento, FSemaforo, FPrefijoSemaforo, FCampoClaveSemaforo, *this);
        TvrnEsperaSQL espera;
        Delete();
        resultado = true;
    } catch (const EIBCError& e) {
        FEnModificar = false;
        // On each way out after the attempt both flags are cleared, also when an exception of
        // another kind passes through.
        FEsNuevo = false;
        TraduceErrorEliminar(e, AOwner, false);
        return false;
    } catch (...) {
        FEnModificar = false;
        FEsNuevo = false;
        throw;
    }
    FEnModificar = false;
    FEsNuevo = false;
    return resultado;
}

// -- locking and cancelling ---------------------------------------------------------------------

bool TvrnIBDataSet::LockRegistroActual(const void* AOwner, bool MsgEliminado) {
    FLastLockError = 0;
    FEsNuevo = false;
    // A record already being modified is refused with code 3, because the reread below could roll
    // back what the user has typed.
    if (State() == dsEdit && FEnModificar) {
        FLastLockError = 3;
        return false;
    }
    for (;;) {
        try {
            // Rereads the record before locking it, so the user starts from the stored values and
            // not from those the screen loaded earlier. Code 2 when it no longer exists.
            if (!GotoCurrent(*this)) {
                FLastLockError = 2;
                FEnModificar = false;
                if (MsgEliminado)
                    MensajeErrorDlg(AOwner, MsgEliminadoPorOtro());
                return false;
            }
            // Set after GotoCurrent, since the Skip inside it clears this flag.
            FEnModificar = true;
            // The post of the unchanged record runs its UPDATE, which takes the row lock in the
            // data set's transaction until it ends.
            Edit();
            Post();
            // Post left the edit state; this second Edit returns to it, with the row now locked,
            // for the user to type.
            Edit();
            return true;
        } catch (const EIBCError& e) {
            FEnModificar = false;
            // Leaves the edit that the failed Post kept open, so the next attempt or the caller
            // finds the data set browsing.
            if (Active())
                Cancel();
            const int codigo = GetIBErrorCode(e);
            if (IsLockConflictError(codigo)) {
                const std::string msg = EsteElemento(true) + " l" + FNatChar + " está modificando otro usuario." +
                                        "\r" + "Intente más tarde.";
                if (MensajeReintentarDlg(AOwner, msg) == mrRetry) {
                    FLastLockError = 0;
                    // A retry starts again from GotoCurrent, so it also picks up what the other
                    // user has saved meanwhile.
                    continue;
                }
                FLastLockError = 4;
            } else if (codigo == kExcepcionUsuario) {
                MensajeErrorDlg(AOwner, "No es posible modificar " + EsteElemento(false) + "." + "\r" + e.what());
                FLastLockError = 5;
            } else {
                MensajeErrorDlg(AOwner, "No es posible modificar " + EsteElemento(false) + "." + "\r" + "Error #" +
                                            std::to_string(codigo) + "." + "\r" + e.what());
                FLastLockError = 1;
            }
            return false;
        }
    }
}

// The same lock as LockRegistroActual for a given id, but silent: no message, no retry and no
// error code, and FEnModificar is not set. False covers both a missing record and a database
// error.
bool TvrnIBDataSet::LockId(int AId) {
    try {
        if (!GotoId(AId))
            return false;
        Edit();
        Post();
        Edit();
        return true;
    } catch (const EIBCError&) {
        if (Active())
            Cancel();
        return false;
    }
}

void TvrnIBDataSet::Cancelar() {
    // Called before the rollback, while the handler can still read what the user typed.
    if (OnCancelar)
        OnCancelar(this);
    Reinicia();
    FEnPostEdit = false;
    FEnModificar = false;
    FEsNuevo = false;
    // The parameters still hold the last key, so this shows that record as stored.
    Open();
}

// -- field formats ------------------------------------------------------------------------------

void TvrnIBDataSet::AsignarObjFormatos() {
    FObjFormatos.clear();
    for (const std::string& linea : FFormatos) {
        // Only the first "=" separates the field name, so "TIPO={A=Alta;B=Baja}" keeps its code
        // list whole. Lines without "=" and formats of no known kind are left out, and their
        // fields show as usual.
        const std::size_t igual = linea.find('=');
        if (igual == std::string::npos)
            continue;
        // Shared because the handlers of open fields hold the same object and may outlive this
        // list when it is cleared or parsed again.
        auto formato = std::make_shared<const TFormatoCampo>(LeeFormatoCampo(linea.substr(igual + 1)));
        if (formato->Clase != TClaseFormato::Ninguno)
            FObjFormatos.emplace_back(Trim(linea.substr(0, igual)), std::move(formato));
    }
    FObjFormatosAsignados = true;
}

void TvrnIBDataSet::ClearObjFormatos() {
    FObjFormatos.clear();
    // With the flag down, the next open parses FFormatos again.
    FObjFormatosAsignados = false;
}

void TvrnIBDataSet::InternalOpen() {
    // The base opens first because the fields must exist before handlers can be attached to them.
    TvrnDADataset::InternalOpen();
    AsignaFormatosACampos();
}

void TvrnIBDataSet::AsignaFormatosACampos() {
    // A data set opened before Loaded still shows its code lists.
    if (!FObjFormatosAsignados)
        AsignarObjFormatos();
    for (const auto& [nombre, formato] : FObjFormatos) {
        TField* campo = FindField(nombre);
        // A format may name a field this query does not return; it is passed over.
        if (!campo)
            continue;
        // A plain copy of the pointer: before C++20 a structured binding cannot be captured by a
        // lambda, and the copy keeps the format alive as long as the handler.
        std::shared_ptr<const TFormatoCampo> f = formato;
        campo->OnGetText = [f](TField& sender, std::string& texto, bool mostrar) {
            texto = TextoConFormato(*f, sender.AsVariant(), sender.DataType(), mostrar);
        };
        // Dates and times get no edit handler, so typing in them follows the field's ordinary
        // conversion.
        if (FormatoConEdicion(*f))
            campo->OnSetText = [f](TField& sender, const std::string& texto) {
                // ValorDeTexto raises before the assignment, so text that does not convert leaves
                // the field's value untouched.
                sender.SetAsVariant(ValorDeTexto(*f, texto, sender.DataType(), sender.FieldName()));
            };
    }
}

} // namespace vrn
