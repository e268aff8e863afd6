/*
 * Keeps a tree of keys (TIPO 'L') and values (TIPO 'V') in the REGISTRY table, where each row
 * names its parent in PADRE_ID and 0 is the root. Operations work relative to a current key held
 * in FPadreIdAct, FCurrentKey and FCurrentPath, which have to change together. Statements share
 * one transaction that IniciaTrn opens when needed and CommitTrn ends, called by the operations or
 * by the idle timer. A search leaves its query open on the row it found, and the readers take the
 * columns from there. Database errors are caught, reported through ReportaError and returned as
 * false, empty or -1.
 */
#include "RegistryVrn.h"

#include "DAIBCDatabase.h"
#include "DAIBCParams.h"
#include "DAIBCQuery.h"
#include "DialogsSp.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"
#include "TextCodec.h"
#include "VrnError.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <set>

namespace vrn {

TvrnRegistry* RegistryActual = nullptr;
std::string RutaBaseRegistry;

namespace {

const char* const kMensajeErrorAcceso =
    "Error al tratar de accesar los valores de usuario.\rConsulte a su distribuidor autorizado Varenta.";
const char* const kPuntoRetornoBorrado = "VRN_REGISTRY_BORRA_LLAVE";

std::unique_ptr<TvrnDAQuery> NuevaConsulta(const std::vector<std::string>& ALineas) {
    auto consulta = std::make_unique<TvrnDAQuery>();
    consulta->SetSelectSQL(ALineas);
    return consulta;
}

// Used for cleanup, often while another error is being handled; an exception from Close here would
// replace the result the caller is about to return.
void CierraSinFallar(TvrnDAQuery& AConsulta) {
    try {
        AConsulta.Close();
    } catch (const std::exception&) {
    }
}

// The path's segments; empty for a path the tree refuses ("", "\" alone, two backslashes in a
// row). A trailing backslash ends the path.
std::vector<std::string> Segmentos(const std::string& ARuta, bool& AAbsoluta) {
    std::vector<std::string> segmentos;
    AAbsoluta = !ARuta.empty() && ARuta.front() == '\\';
    if (ARuta.empty() || ARuta.find("\\\\") != std::string::npos)
        return segmentos;
    // Skipping the leading backslash keeps an empty first segment out. "\A\B\" gives A and B:
    // after B the start equals the length and the loop ends. For "\" alone it ends at once,
    // leaving no segments.
    std::size_t inicio = AAbsoluta ? 1 : 0;
    while (inicio < ARuta.size()) {
        std::size_t fin = ARuta.find('\\', inicio);
        if (fin == std::string::npos)
            fin = ARuta.size();
        segmentos.push_back(ARuta.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    return segmentos;
}

// The identity of the row a write statement stores; its value columns are left to the caller.
void PonIdentidadFila(TvrnDAQuery& AEscritura, int AId, const std::string& ANombre, char ATipo, int APadreId) {
    AEscritura.ParamByName("ELEMENTO_ID")->SetAsInteger(AId);
    AEscritura.ParamByName("NOMBRE")->SetAsString(ANombre);
    AEscritura.ParamByName("TIPO")->SetAsString(std::string(1, ATipo));
    AEscritura.ParamByName("PADRE_ID")->SetAsInteger(APadreId);
}

// A name or text value reaches the server in the connection's character set, and only this side's
// conversion into that set is silent (a character the set lacks becomes "?", so "€x" would land
// on the row of "?x"); from there on the server transliterates into the column's own set and
// raises on whatever that set lacks. A text the connection's set gives back unchanged is
// therefore either stored exactly or refused by the server.
bool ViajaExacto(const TvrnDADatabase* ABase, const std::string& ATexto) {
    if (!ABase)
        return true; // no connection: the statement itself fails
    const TFbCharset& juego = ABase->ConnectionCharset();
    return juego.ToUtf8(juego.FromUtf8(ATexto)) == ATexto;
}

// The long text travels as Windows-1252 bytes, stored as they come.
bool CabeEnAnsi(const std::string& ATexto) { return AnsiToUtf8(Utf8ToAnsi(ATexto)) == ATexto; }

// Refuses, before anything is written, a text the table could not give back as it was.
void ExigeExacto(bool AExacto) {
    // Callers run this inside their try block, so the refusal follows the same path as a database
    // error.
    if (!AExacto)
        throw EVrnError("Error en TvrnRegistry: el texto no cabe en la columna sin alterarse.");
}

} // namespace

// One public operation: a failure is shown at most once however many steps of it fail.
class TvrnRegistry::TOperacion {
public:
    // Public operations call each other, as WriteString does through NotifyObservers and
    // GetIdName. Only the outermost one clears the flag, so an inner call cannot make a second
    // dialog appear for the same action.
    explicit TOperacion(TvrnRegistry& ARegistry) : FRegistry(ARegistry) {
        if (FRegistry.FOperaciones++ == 0)
            FRegistry.FErrorMostrado = false;
    }
    ~TOperacion() { --FRegistry.FOperaciones; }
    TOperacion(const TOperacion&) = delete;
    TOperacion& operator=(const TOperacion&) = delete;

private:
    TvrnRegistry& FRegistry;
};

// Keeps the idle timer from committing while a statement runs (a dialog's message loop may
// deliver its event in the middle of one).
class TvrnRegistry::TAccesoBd {
public:
    // The earlier value is kept and put back, so the end of an inner guard does not lift the
    // protection of an outer one.
    explicit TAccesoBd(TvrnRegistry& ARegistry) : FRegistry(ARegistry), FAnterior(ARegistry.FAccesandoBd) {
        FRegistry.FAccesandoBd = true;
    }
    ~TAccesoBd() { FRegistry.FAccesandoBd = FAnterior; }
    TAccesoBd(const TAccesoBd&) = delete;
    TAccesoBd& operator=(const TAccesoBd&) = delete;

private:
    TvrnRegistry& FRegistry;
    bool FAnterior;
};

TvrnRegistry::TvrnRegistry(std::unique_ptr<IvrnTemporizador> ATemporizador)
    : FTransaction(std::make_unique<TvrnDATransaction>()), FtmrVrn(std::move(ATemporizador)) {
    FibsqlSelect = NuevaConsulta({"SELECT * FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID) AND (NOMBRE=:NOMBRE)"});
    FibsqlInsert =
        NuevaConsulta({"INSERT INTO REGISTRY", "(ELEMENTO_ID, NOMBRE, TIPO, PADRE_ID, VALOR, VALOR_BLOB, VALOR_MEMO)",
                       "VALUES (:ELEMENTO_ID, :NOMBRE, :TIPO, :PADRE_ID, :VALOR, :VALOR_BLOB, :VALOR_MEMO)"});
    FibsqlDelete = NuevaConsulta({"DELETE FROM REGISTRY", "WHERE ELEMENTO_ID=:ELEMENTO_ID"});
    FibsqlUpdate = NuevaConsulta({"UPDATE REGISTRY SET",
                                  "NOMBRE=:NOMBRE, TIPO=:TIPO, PADRE_ID=:PADRE_ID, VALOR=:VALOR, "
                                  "VALOR_BLOB=:VALOR_BLOB, VALOR_MEMO=:VALOR_MEMO",
                                  "WHERE ELEMENTO_ID=:ELEMENTO_ID"});
    FibsqlSubKeys =
        NuevaConsulta({"SELECT COUNT(*) AS NUM_LLAVES FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID) AND (TIPO='L')"});
    FibsqlSelectAll = NuevaConsulta({"SELECT * FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID)"});
    FibsqlSelectV =
        NuevaConsulta({"SELECT * FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID) AND (NOMBRE=:NOMBRE) AND (TIPO='V')"});
    // Waiting on a row another workstation is writing is bounded, so a window never freezes
    // behind it; a read sees the last committed value meanwhile.
    FTransaction->SetTRParams({"read_committed", "wait", "lock_timeout=10"});
    // A null timer is replaced by a manual one, so the rest of the class can use FtmrVrn without
    // testing it. It starts disabled and is armed by IniciaTrn.
    if (!FtmrVrn)
        FtmrVrn = std::make_unique<TvrnTemporizadorManual>();
    FtmrVrn->SetEnabled(false);
    FtmrVrn->SetInterval(kIntervaloCommitMs);
    FtmrVrn->SetOnTimer([this] { TimerCommitTrn(); });
}

TvrnRegistry::~TvrnRegistry() {
    // The handler holds this object's address, so it is detached before anything else. Pending
    // writes are then committed, not dropped, by CierraConsultas.
    FtmrVrn->SetOnTimer(nullptr);
    try {
        CierraConsultas();
    } catch (...) {
        // A dialog service that failed while reporting the failed commit.
    }
}

// SetDataBase closes and rebinds the statements through this list; one left out of it would stay
// tied to the previous database.
std::vector<TvrnDAQuery*> TvrnRegistry::Sentencias() const {
    return {FibsqlSelect.get(),  FibsqlInsert.get(),    FibsqlDelete.get(), FibsqlUpdate.get(),
            FibsqlSubKeys.get(), FibsqlSelectAll.get(), FibsqlSelectV.get()};
}

void TvrnRegistry::SetDataBase(TvrnDADatabase* Value) {
    // Writes still pending are rolled back, not saved, so a caller that wants them must commit
    // before changing the database. The transaction is ended and the statements closed while they
    // still belong to the old connection, and only then are they bound to the new one.
    FtmrVrn->SetEnabled(false);
    if (FTransaction->InTransaction()) {
        try {
            FTransaction->Rollback();
        } catch (const std::exception&) {
            // When even the rollback fails, as with a lost connection, the transaction is reset so
            // that the change of database can go on.
            FTransaction->Reset();
        }
    }
    for (TvrnDAQuery* sentencia : Sentencias())
        CierraSinFallar(*sentencia);
    FDataBase = Value;
    FTransaction->SetDefaultDatabase(Value);
    for (TvrnDAQuery* sentencia : Sentencias()) {
        sentencia->SetConnection(Value);
        sentencia->SetTransaction(Value ? FTransaction.get() : nullptr);
    }
}

// -- transaction ------------------------------------------------------------------------------

void TvrnRegistry::IniciaTrn() {
    if (!FTransaction->InTransaction())
        FTransaction->StartTransaction();
    // Switching the timer off and on restarts its countdown, so the automatic commit comes after a
    // quiet interval and not in the middle of a run of accesses. Without automatic commit the
    // writes wait for an explicit one.
    if (FUsarCommitAutomatico) {
        FtmrVrn->SetEnabled(false);
        FtmrVrn->SetEnabled(true);
    }
}

void TvrnRegistry::TimerCommitTrn() {
    TOperacion operacion(*this);
    // A statement is still running further up the call stack, so the commit is put off for one
    // more interval instead of ending the transaction under it.
    if (FAccesandoBd) {
        FtmrVrn->SetEnabled(false);
        FtmrVrn->SetEnabled(true);
        return;
    }
    CommitTrn();
}

bool TvrnRegistry::CommitTrn() {
    TOperacion operacion(*this);
    // The timer is stopped even when there is nothing to commit, and that case counts as success.
    // The next IniciaTrn arms it again.
    FtmrVrn->SetEnabled(false);
    if (!FTransaction->InTransaction())
        return true;
    try {
        TAccesoBd acceso(*this);
        FTransaction->Commit();
        return true;
    } catch (const std::exception&) {
        // The writes are lost with the transaction; the tree starts afresh at the next access.
        FTransaction->Reset();
        ReportaError();
        return false;
    }
}

// Closes the reading queries before the commit and returns the commit's result, which callers pass
// on as "saved". Any row a search left current is gone afterwards, so its columns must be read
// before this call. Writes pending from earlier operations are committed as well.
bool TvrnRegistry::CierraConsultas() {
    for (TvrnDAQuery* consulta : {FibsqlSelect.get(), FibsqlSelectV.get(), FibsqlSubKeys.get(), FibsqlSelectAll.get()})
        CierraSinFallar(*consulta);
    return CommitTrn();
}

// Outside an operation every failure is shown. Inside one the flag is set even when FOcultaErrores
// mutes the dialog, so lifting the mute halfway does not bring up a late message.
void TvrnRegistry::ReportaError() {
    if (FOperaciones > 0 && FErrorMostrado)
        return;
    if (FOperaciones > 0)
        FErrorMostrado = true;
    if (!FOcultaErrores)
        MensajeErrorDlg(nullptr, kMensajeErrorAcceso);
}

void TvrnRegistry::Ejecuta(TvrnDAQuery& AConsulta) {
    TAccesoBd acceso(*this);
    AConsulta.ExecQuery();
}

// -- rows -------------------------------------------------------------------------------------

TvrnRegistry::TBusqueda TvrnRegistry::BuscaElemento(int PadreId, const std::string& Nombre, char Tipo,
                                                    TElemento& Elemento) {
    // Values have a query of their own, so a value's row stays readable in FibsqlSelectV while
    // keys are searched through FibsqlSelect. The query remains open only when the result is
    // Existe.
    TvrnDAQuery& consulta = Tipo == 'V' ? *FibsqlSelectV : *FibsqlSelect;
    // Such a name was never stored; searching for it would find the row of its "?" look-alike.
    if (!ViajaExacto(FDataBase, Nombre)) {
        CierraSinFallar(consulta);
        return TBusqueda::NoExiste;
    }
    try {
        // An earlier successful search may have left this query open on its row, so it is closed
        // before the parameters change.
        consulta.Close();
        IniciaTrn();
        consulta.ParamByName("PADRE_ID")->SetAsInteger(PadreId);
        consulta.ParamByName("NOMBRE")->SetAsString(Nombre);
        Ejecuta(consulta);
        // A key and a value of the same name may both be there; the row of the asked kind stays
        // current for the caller to read.
        if (!consulta.IsEmpty()) {
            for (consulta.First(); !consulta.Eof(); consulta.Next()) {
                if (consulta.FieldByName("TIPO")->AsString() == std::string(1, Tipo)) {
                    Elemento.Id = consulta.FieldByName("ELEMENTO_ID")->AsInteger();
                    Elemento.PadreId = consulta.FieldByName("PADRE_ID")->AsInteger();
                    return TBusqueda::Existe;
                }
            }
        }
        consulta.Close();
        return TBusqueda::NoExiste;
    } catch (const EIBCError& e) {
        CierraSinFallar(consulta);
        // A name longer than the column: no row holds it.
        if (e.HasCode(ibcodes::StringTruncation))
            return TBusqueda::NoExiste;
        ReportaError();
        return TBusqueda::Error;
    } catch (const std::exception&) {
        CierraSinFallar(consulta);
        ReportaError();
        return TBusqueda::Error;
    }
}

void TvrnRegistry::InsertaFila(const std::string& Nombre, char Tipo) {
    // The check comes before IniciaTrn, so a refused name neither opens a transaction nor arms the
    // timer.
    ExigeExacto(ViajaExacto(FDataBase, Nombre));
    IniciaTrn();
    TvrnDAQuery& insercion = *FibsqlInsert;
    // A new row is sent with -1 because its id is not known here. Callers that need the real one,
    // Recorre and WriteStream, search for the row again after inserting it.
    PonIdentidadFila(insercion, -1, Nombre, Tipo, FPadreIdAct);
    // WriteString uses this same statement and may have left a text in these parameters, so all
    // three are emptied before each insert.
    insercion.ParamByName("VALOR")->Clear();
    insercion.ParamByName("VALOR_BLOB")->Clear();
    insercion.ParamByName("VALOR_MEMO")->Clear();
    Ejecuta(insercion);
}

// Removes this one row and leaves its children alone; a key that may have some has to go through
// BorraSubarbol.
void TvrnRegistry::BorraFila(int Id) {
    IniciaTrn();
    FibsqlDelete->ParamByName("ELEMENTO_ID")->SetAsInteger(Id);
    Ejecuta(*FibsqlDelete);
}

// Collects the ids with a stack of keys still to visit, then deletes in reverse, so children go
// before their parents. If key 5 holds value 8 and key 6, and 6 holds value 9, the list becomes 5,
// 8, 6, 9 and the deletions run 9, 6, 8, 5. The caller also uses the list to see whether the
// current key was removed.
void TvrnRegistry::BorraSubarbol(int Id, std::vector<int>& Borrados) {
    // Every row below the key is found first; a damaged table whose parents loop is walked once.
    std::vector<int> pendientes{Id};
    std::set<int> vistos{Id};
    Borrados.clear();
    TvrnDAQuery& hijos = *FibsqlSelectAll;
    while (!pendientes.empty()) {
        const int padre = pendientes.back();
        pendientes.pop_back();
        Borrados.push_back(padre);
        hijos.Close();
        IniciaTrn();
        hijos.ParamByName("PADRE_ID")->SetAsInteger(padre);
        Ejecuta(hijos);
        if (!hijos.IsEmpty()) {
            for (hijos.First(); !hijos.Eof(); hijos.Next()) {
                const int id = hijos.FieldByName("ELEMENTO_ID")->AsInteger();
                // The set starts with the top key itself, so a row that leads back to it is
                // skipped as well.
                if (!vistos.insert(id).second)
                    continue;
                if (hijos.FieldByName("TIPO")->AsString() == "L")
                    pendientes.push_back(id);
                else
                    Borrados.push_back(id);
            }
        }
        hijos.Close();
    }
    for (auto it = Borrados.rbegin(); it != Borrados.rend(); ++it)
        BorraFila(*it);
}

// -- keys -------------------------------------------------------------------------------------

void TvrnRegistry::Restaura(const TEstado& AEstado) {
    FPadreIdAct = AEstado.PadreIdAct;
    FCurrentKey = AEstado.CurrentKey;
    FCurrentPath = AEstado.CurrentPath;
}

// Moves the current key one segment at a time and leaves it wherever a failure stopped it, so
// callers save the state first and restore it. A relative path starts at the current key, an
// absolute one at the root. For "\A\B" the path grows to "\A", then "\A\B", and FCurrentKey ends
// as "B".
bool TvrnRegistry::Recorre(const std::string& Ruta, bool CanCreate, TElemento* Ultimo) {
    bool absoluta = false;
    const std::vector<std::string> segmentos = Segmentos(Ruta, absoluta);
    if (segmentos.empty())
        return false;
    if (absoluta) {
        FPadreIdAct = 0;
        FCurrentPath.clear();
    }
    // Each level hands the rest of the path to the next and, when the rest fails, removes the key
    // it made itself.
    std::function<bool(std::size_t)> nivel = [&](std::size_t i) -> bool {
        const std::string& segmento = segmentos[i];
        const bool esUltimo = i + 1 == segmentos.size();
        TElemento llave;
        TBusqueda busqueda = BuscaElemento(FPadreIdAct, segmento, 'L', llave);
        if (busqueda == TBusqueda::Error)
            return false;
        bool creada = false;
        if (busqueda == TBusqueda::NoExiste) {
            if (!CanCreate)
                return false;
            try {
                InsertaFila(segmento, 'L');
                creada = true;
            } catch (const std::exception&) {
                // Not reported: another workstation may have made the same key a moment ago, and
                // the search below finds it.
            }
            // A missing last key is followed by a commit, which also saves the parents inserted on
            // the way: creating "\A\B" from nothing stores both at this point. If that commit
            // fails the walk fails too.
            if (esUltimo && !CierraConsultas())
                return false;
            // This second search gets the id of the row, whether it was inserted here or by
            // another workstation.
            if (BuscaElemento(FPadreIdAct, segmento, 'L', llave) != TBusqueda::Existe)
                return false;
        }
        FPadreIdAct = llave.Id;
        FCurrentPath += "\\" + segmento;
        if (esUltimo) {
            FCurrentKey = segmento;
            if (Ultimo)
                *Ultimo = llave;
            return true;
        }
        if (nivel(i + 1))
            return true;
        // Only a key this level inserted is removed. Keys that were already there stay, even
        // though the path below them could not be completed.
        if (creada) {
            try {
                BorraFila(llave.Id);
            } catch (const std::exception&) {
                ReportaError();
            }
            CierraConsultas();
        }
        return false;
    };
    return nivel(0);
}

bool TvrnRegistry::RecorreYRegresa(const std::string& Ruta, bool CanCreate, TElemento* Ultimo,
                                   std::string* RutaAlcanzada) {
    const TEstado antes = Estado();
    const bool ok = Recorre(Ruta, CanCreate, Ultimo);
    // The path reached is copied before the restore, which overwrites FCurrentPath. DeleteKey
    // needs it to work out the parent of a deleted key.
    if (RutaAlcanzada)
        *RutaAlcanzada = FCurrentPath;
    Restaura(antes);
    return ok;
}

bool TvrnRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    TOperacion operacion(*this);
    const TEstado antes = Estado();
    if (Recorre(Key, CanCreate, nullptr))
        return true;
    Restaura(antes);
    return false;
}

// An existing key also gives true, and the current key is the same before and after.
bool TvrnRegistry::CreateKey(const std::string& Key) {
    TOperacion operacion(*this);
    return RecorreYRegresa(Key, true, nullptr, nullptr);
}

bool TvrnRegistry::KeyExists(const std::string& Key) {
    TOperacion operacion(*this);
    return RecorreYRegresa(Key, false, nullptr, nullptr);
}

bool TvrnRegistry::DeleteKey(const std::string& Key) {
    TOperacion operacion(*this);
    TElemento llave;
    std::string rutaBorrada;
    // A path without segments fails here, so the root itself can't be deleted. The key's id,
    // parent and full path are taken now, while the row still exists.
    if (!RecorreYRegresa(Key, false, &llave, &rutaBorrada))
        return false;
    std::vector<int> borrados;
    try {
        IniciaTrn();
        // The subtree goes as a whole or not at all; writes pending before it stay pending.
        FTransaction->SetSavePoint(kPuntoRetornoBorrado);
        try {
            BorraSubarbol(llave.Id, borrados);
        } catch (const std::exception&) {
            FTransaction->RollBackToSavePoint(kPuntoRetornoBorrado);
            throw;
        }
        FTransaction->ReleaseSavePoint(kPuntoRetornoBorrado);
    } catch (const std::exception&) {
        ReportaError();
        return false;
    }
    // The current key is moved only once the deletion is committed; after a failed commit it stays
    // where it was.
    const bool ok = CierraConsultas();
    // The current key went with the subtree: its parent takes its place.
    if (ok && std::find(borrados.begin(), borrados.end(), FPadreIdAct) != borrados.end()) {
        // With "\A\B" deleted while "\A\B\C" was current, the path becomes "\A" and the key name
        // "A". Deleting "\A" leaves an empty path and an empty name, which is the root.
        FPadreIdAct = llave.PadreId;
        FCurrentPath = rutaBorrada.substr(0, rutaBorrada.rfind('\\'));
        const std::size_t corte = FCurrentPath.rfind('\\');
        FCurrentKey = corte == std::string::npos ? "" : FCurrentPath.substr(corte + 1);
    }
    return ok;
}

bool TvrnRegistry::HasSubKeys() {
    TOperacion operacion(*this);
    std::int64_t llaves = 0;
    try {
        FibsqlSubKeys->Close();
        IniciaTrn();
        FibsqlSubKeys->ParamByName("PADRE_ID")->SetAsInteger(FPadreIdAct);
        Ejecuta(*FibsqlSubKeys);
        // The count is copied out before CierraConsultas closes the query it is read from.
        llaves = FibsqlSubKeys->FieldByName("NUM_LLAVES")->AsLargeInt();
    } catch (const std::exception&) {
        ReportaError();
        CierraConsultas();
        return false;
    }
    CierraConsultas();
    return llaves > 0;
}

bool TvrnRegistry::Nombres(char Tipo, std::vector<std::string>& Strings) {
    TOperacion operacion(*this);
    Strings.clear();
    // Pending writes are committed before the listing. If that commit fails the names are still
    // read, but the result is false.
    bool ok = CierraConsultas();
    try {
        IniciaTrn();
        FibsqlSelectAll->ParamByName("PADRE_ID")->SetAsInteger(FPadreIdAct);
        Ejecuta(*FibsqlSelectAll);
        if (!FibsqlSelectAll->IsEmpty()) {
            // Keys and values are separated here and not in the SQL, because BorraSubarbol uses
            // the same statement and needs both kinds.
            for (FibsqlSelectAll->First(); !FibsqlSelectAll->Eof(); FibsqlSelectAll->Next())
                if (FibsqlSelectAll->FieldByName("TIPO")->AsString() == std::string(1, Tipo))
                    Strings.push_back(FibsqlSelectAll->FieldByName("NOMBRE")->AsString());
        }
    } catch (const std::exception&) {
        Strings.clear();
        ReportaError();
        ok = false;
    }
    // The close comes first in the expression so that it runs even when ok is already false.
    return CierraConsultas() && ok;
}

bool TvrnRegistry::GetKeyNames(std::vector<std::string>& Strings) { return Nombres('L', Strings); }

bool TvrnRegistry::GetValueNames(std::vector<std::string>& Strings) { return Nombres('V', Strings); }

// -- values -----------------------------------------------------------------------------------

bool TvrnRegistry::WriteString(const std::string& Name, const std::string& Value, bool Guardar, bool EsBlob,
                               bool AsBytes) {
    TOperacion operacion(*this);
    TElemento valor;
    // The search decides between update and insert: an existing value keeps its row and id. A
    // failed search stops here, as taking it for "not found" would try to insert a duplicate.
    const TBusqueda busqueda = BuscaValor(Name, valor);
    if (busqueda == TBusqueda::Error)
        return false;
    try {
        // A byte per character is what AsBytes asks for; every other text must come back as given.
        ExigeExacto(ViajaExacto(FDataBase, Name) &&
                    (AsBytes || (EsBlob ? CabeEnAnsi(Value) : ViajaExacto(FDataBase, Value))));
        IniciaTrn();
        TvrnDAQuery& escritura = busqueda == TBusqueda::Existe ? *FibsqlUpdate : *FibsqlInsert;
        PonIdentidadFila(escritura, busqueda == TBusqueda::Existe ? valor.Id : -1, Name, 'V', FPadreIdAct);
        escritura.ParamByName("VALOR_BLOB")->Clear();
        TvrnDAParam& texto = *escritura.ParamByName("VALOR");
        TvrnDAParam& memo = *escritura.ParamByName("VALOR_MEMO");
        // The text goes into just one of VALOR and VALOR_MEMO and the other is cleared, so a value
        // that changes from short to long leaves no old text behind.
        if (EsBlob) {
            texto.Clear();
            if (AsBytes)
                SetParamStringBytes(memo, Value);
            else
                SetParamAnsiBlob(memo, Value);
        } else {
            if (AsBytes)
                SetParamStringBytes(texto, Value);
            else
                texto.SetAsString(Value);
            memo.Clear();
        }
        Ejecuta(escritura);
    } catch (const std::exception&) {
        ReportaError();
        return false;
    }
    // Observers are told before any commit. The id lookup made for them already sees the write
    // because it runs in the same transaction.
    NotifyObservers(Name);
    // With Guardar false the write waits in the open transaction for the timer or the next
    // operation that commits, and true means only that the statement ran.
    return !Guardar || CierraConsultas();
}

// Runs ALee on the row the search left current in FibsqlSelectV, guarded so that the timer cannot
// commit and close it during the read. False covers both a missing value and a failed read; only
// the second is reported.
template <class TLectura>
bool TvrnRegistry::LeeValor(const std::string& Name, TLectura&& ALee) {
    TElemento valor;
    if (BuscaValor(Name, valor) != TBusqueda::Existe)
        return false;
    try {
        TAccesoBd acceso(*this);
        ALee(*FibsqlSelectV);
        return true;
    } catch (const std::exception&) {
        ReportaError();
        return false;
    }
}

std::string TvrnRegistry::ReadString(const std::string& Name, bool EsBlob, bool AsBytes) {
    TOperacion operacion(*this);
    std::string texto;
    LeeValor(Name, [&](TvrnDAQuery& AFila) {
        // EsBlob must match the one used for writing, because WriteString clears the column it
        // does not use. AsBytes likewise picks the conversion that undoes the one made on writing.
        // A missing value gives an empty text.
        const TField& campo = *AFila.FieldByName(EsBlob ? "VALOR_MEMO" : "VALOR");
        texto = AsBytes ? FieldBytesAsString(campo) : EsBlob ? FieldAsAnsiString(campo) : campo.AsString();
    });
    return texto;
}

bool TvrnRegistry::ValueExists(const std::string& Name) {
    TOperacion operacion(*this);
    TElemento valor;
    return BuscaValor(Name, valor) == TBusqueda::Existe;
}

int TvrnRegistry::GetIdName(const std::string& Name) {
    TOperacion operacion(*this);
    TElemento valor;
    // The id is that of the stored row, and -1 stands for a missing value as well as for a failed
    // search.
    return BuscaValor(Name, valor) == TBusqueda::Existe ? valor.Id : -1;
}

bool TvrnRegistry::DeleteValue(const std::string& Name) {
    TOperacion operacion(*this);
    TElemento valor;
    if (BuscaValor(Name, valor) != TBusqueda::Existe)
        return false;
    try {
        // The deletion is committed at once, together with whatever was pending, and observers are
        // not told of it.
        BorraFila(valor.Id);
    } catch (const std::exception&) {
        ReportaError();
        CierraConsultas();
        return false;
    }
    return CierraConsultas();
}

void TvrnRegistry::SalvaStreamaBlob(TvrnDAParam& BlobField, std::istream& lStream) {
    // A stream that was read to its end carries error flags that can make the seek fail, so they
    // are cleared first. The whole stream is then stored from its beginning, whatever its position
    // was.
    lStream.clear();
    lStream.seekg(0);
    // Looking one byte ahead detects an empty stream, which is stored as null. The look itself
    // sets the end flag, so it is cleared again for the caller.
    if (lStream.peek() == std::char_traits<char>::eof()) {
        lStream.clear();
        BlobField.Clear();
        return;
    }
    BlobField.LoadFromStream(lStream);
}

bool TvrnRegistry::WriteStream(const std::string& Name, std::istream* Value, bool Guardar) {
    TOperacion operacion(*this);
    TElemento valor;
    const TBusqueda busqueda = BuscaValor(Name, valor);
    if (busqueda == TBusqueda::Error)
        return false;
    try {
        // The old row is deleted and a new one inserted, so no text from a former WriteString
        // survives, but the value's id may change, unlike in WriteString.
        if (busqueda == TBusqueda::Existe) {
            try {
                BorraFila(valor.Id);
            } catch (const std::exception&) {
                // The insert below fails on the name then, and that is reported.
            }
        }
        InsertaFila(Name, 'V');
        if (BuscaValor(Name, valor) != TBusqueda::Existe)
            return false;
        // A null stream still leaves the value in the table, with its name and no content.
        // Otherwise the new row, found again for its id, is filled by an update.
        if (Value) {
            TvrnDAQuery& escritura = *FibsqlUpdate;
            PonIdentidadFila(escritura, valor.Id, Name, 'V', FPadreIdAct);
            escritura.ParamByName("VALOR")->Clear();
            escritura.ParamByName("VALOR_MEMO")->Clear();
            SalvaStreamaBlob(*escritura.ParamByName("VALOR_BLOB"), *Value);
            IniciaTrn();
            Ejecuta(escritura);
        }
    } catch (const std::exception&) {
        ReportaError();
        return false;
    }
    NotifyObservers(Name);
    return !Guardar || CierraConsultas();
}

bool TvrnRegistry::ReadStream(const std::string& Name, std::stringstream& Stream) {
    TOperacion operacion(*this);
    // Emptied and its flags cleared before the lookup, so a missing or failed read does not leave
    // the caller with earlier content.
    Stream.str("");
    Stream.clear();
    std::string bytes;
    if (!LeeValor(Name, [&](TvrnDAQuery& AFila) { bytes = AFila.FieldByName("VALOR_BLOB")->AsBytes(); }))
        return false;
    Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Both positions return to the start so the caller can read straight away. A value that exists
    // with no content gives false, like a missing one; ValueExists tells them apart.
    Stream.seekg(0);
    Stream.seekp(0);
    return !bytes.empty();
}

// -- observers --------------------------------------------------------------------------------

void TvrnRegistry::RegisterObserver(IvrnRegistryObserverPtr ARegistryObserver) {
    FObservers.push_back(std::move(ARegistryObserver));
}

void TvrnRegistry::RemoveObserver(const IvrnRegistryObserverPtr& ARegistryObserver) {
    for (auto it = FObservers.begin(); it != FObservers.end(); ++it) {
        // Observers are matched by address and the first match alone is removed, so one registered
        // twice must be removed twice.
        if (it->get() == ARegistryObserver.get()) {
            FObservers.erase(it);
            return;
        }
    }
}

void TvrnRegistry::NotifyObservers(const std::string& ACampo) {
    TOperacion operacion(*this);
    // An observer that unregisters itself while being told does not upset the round.
    const std::vector<IvrnRegistryObserverPtr> observadores = FObservers;
    // The id is looked up again for each observer: if an earlier one deleted the value, the later
    // ones receive -1. An observer added during the round is first told at the next change.
    for (const IvrnRegistryObserverPtr& o : observadores)
        if (o)
            o->ValorCambiado(FCurrentPath, ACampo, GetIdName(ACampo));
}

} // namespace vrn
