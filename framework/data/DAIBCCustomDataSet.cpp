/*
 * Keeps the rows of a query in memory and moves a cursor over them, reading from the server as
 * navigation needs. Opening runs the statement, builds the fields and fetches one row; later rows
 * are appended. An edit works on a copy of the current row, which goes back into the list once the
 * server has accepted it. With smart fetch the list is first read with its key and chosen columns,
 * and the remaining cells are filled when a value is wanted. Observers hear of changes, and
 * scrolling reopens the active detail sets.
 */
#include "DAIBCDataSet.h"

#include "DAIBCInterno.h"
#include "ConvertFuncsVrn.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "ParametrosCapturaVrn.h"
#include "Strings.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrn {

using namespace dainterno;

// ---------------------------------------------------------------------------------------------
// TCustomDADataSet

TCustomDADataSet::TCustomDADataSet(std::unique_ptr<TDADataSetOptions> options)
    : FCommand(std::make_unique<TvrnDASQL>()), FOptions(std::move(options)) {}

TCustomDADataSet::~TCustomDADataSet() {
    // Told before anything of the data set goes, and never again afterwards.
    Notifica(edsDestruido);
    // With the list empty, the state change made by the close below reaches no observer.
    FObservadores.clear();
    QuietClose();
    SetMasterSource(nullptr);
    for (TCustomDADataSet* d : std::vector<TCustomDADataSet*>(FDetails))
        d->FMaster = nullptr;
    if (FTransaction)
        FTransaction->UnregisterDataSet(this);
    // Still set when an open failed after choosing its transaction but before the state changed,
    // because closing an inactive set does not reset it.
    if (FCursorTransaction && FCursorTransaction != FTransaction)
        FCursorTransaction->UnregisterDataSet(this);
    for (TvrnDATransaction* t : FOtherTransactions)
        t->UnregisterDataSet(this);
    if (FConnection)
        FConnection->UnregisterDataSet(this);
}

void TCustomDADataSet::SetConnection(TvrnDADatabase* value) {
    if (value == FConnection)
        return;
    QuietClose();
    FCommand->SetConnection(nullptr);
    if (FConnection)
        FConnection->UnregisterDataSet(this);
    FConnection = value;
    FCommand->SetConnection(value);
    if (value) {
        value->RegisterDataSet(this);
        if (FTransaction)
            FTransaction->AddConnection(value);
    }
}

// Registers with a transaction other than the assigned one as well, so the data set hears when it
// ends. Such extra ones are listed once, which lets the destructor withdraw from them.
void TCustomDADataSet::WatchTransaction(TvrnDATransaction* transaction) {
    if (!transaction)
        return;
    transaction->RegisterDataSet(this);
    if (transaction != FTransaction &&
        std::find(FOtherTransactions.begin(), FOtherTransactions.end(), transaction) == FOtherTransactions.end())
        FOtherTransactions.push_back(transaction);
}

void TCustomDADataSet::SetTransaction(TvrnDATransaction* value) {
    if (value == FTransaction)
        return;
    QuietClose();
    // An old transaction also held in the list of extra ones keeps its registration, because that
    // list still counts on it.
    if (FTransaction &&
        std::find(FOtherTransactions.begin(), FOtherTransactions.end(), FTransaction) == FOtherTransactions.end())
        FTransaction->UnregisterDataSet(this);
    FTransaction = value;
    FCommand->SetTransaction(value);
    if (value) {
        value->RegisterDataSet(this);
        if (FConnection)
            value->AddConnection(FConnection);
    }
}

// Forgets a transaction that is going away. The rows are dropped if the cursor was opened in it,
// and the pointer is removed from the command, the extra list, the record commands and both
// smart-fetch commands, because one left behind would dangle.
void TCustomDADataSet::TransactionDestroyed(TvrnDATransaction* transaction) {
    if (FCursorTransaction == transaction)
        QuietClose();
    if (FTransaction == transaction) {
        FTransaction = nullptr;
        FCommand->SetTransaction(nullptr);
    }
    FOtherTransactions.erase(std::remove(FOtherTransactions.begin(), FOtherTransactions.end(), transaction),
                             FOtherTransactions.end());
    for (auto& cmd : FRecordCommands)
        if (cmd && cmd->Transaction() == transaction)
            cmd->SetTransaction(nullptr);
    for (auto* cmd : {FSmartCommand.get(), FRestoCommand.get()})
        if (cmd && cmd->Transaction() == transaction)
            cmd->SetTransaction(nullptr);
}

void TCustomDADataSet::SetSQL(const std::vector<std::string>& value) {
    QuietClose();
    FCommand->SetSQL(value);
}

void TCustomDADataSet::Prepare() {
    CheckConnection();
    FCommand->Prepare();
}

void TCustomDADataSet::UnPrepare() {
    QuietClose();
    FCommand->UnPrepare();
    for (auto* cmd : {FSmartCommand.get(), FRestoCommand.get()})
        if (cmd)
            cmd->UnPrepare();
}

void TCustomDADataSet::CheckConnection() const {
    if (!FConnection)
        throw EVrnError("El conjunto de datos no tiene una conexión asignada");
    if (!FConnection->Connected())
        throw EVrnError("La conexión a la base de datos no está abierta");
}

void TCustomDADataSet::Open() {
    if (Active())
        return;
    DoBeforeOpen();
    InternalOpen();
    SetEstado(dsBrowse);
    DoAfterOpen();
}

void TCustomDADataSet::Close() {
    if (!Active())
        return;
    DoBeforeClose();
    InternalClose();
    SetEstado(dsInactive);
    if (AfterClose)
        AfterClose(*this);
}

// Closes without running BeforeClose or AfterClose, though observers still hear the change of
// state. An inactive set may hold an open cursor, for instance after a failed open, so the
// commands are closed in that case as well.
void TCustomDADataSet::QuietClose() {
    if (!Active()) {
        FCommand->CloseCursor();
        if (FSmartCommand)
            FSmartCommand->CloseCursor();
        return;
    }
    InternalClose();
    SetEstado(dsInactive);
}

void TCustomDADataSet::Execute() {
    CheckConnection();
    if (Active())
        Close();
    FCommand->SetDeferredBlobRead(FOptions->DeferredBlobRead);
    FCommand->SetTrimFixedChar(FOptions->TrimFixedChar);
    // Whatever gives rows (a SELECT, an EXECUTE BLOCK that suspends) is opened, and so runs once.
    if (FCommand->HasCursor()) {
        Open();
        return;
    }
    FillFromMaster();
    FCommand->Execute();
    TvrnDATransaction* tr = FCommand->EffectiveTransaction();
    if (FAutoCommit && tr && tr->Active())
        tr->CommitRetaining();
}

// Copies the master's current values into the select's parameters of the same name. A parameter
// without a matching field keeps its value; with no master, or a closed one, nothing is touched.
void TCustomDADataSet::FillFromMaster() {
    if (!FMaster || !FMaster->Active())
        return;
    TvrnDAParams& params = FCommand->Params();
    for (int i = 0; i < params.Count(); ++i) {
        TvrnDAParam* p = params.Items(i);
        if (TField* f = FMaster->FindField(p->Name()))
            p->SetAsVariant(f->AsVariant());
    }
}

// Tries smart fetch first, then the plain statement, which may give a cursor or a single output
// row. If the open fails midway the state has not changed yet, since Open sets it afterwards.
void TCustomDADataSet::InternalOpen() {
    CheckConnection();
    FCommand->SetDeferredBlobRead(FOptions->DeferredBlobRead);
    FCommand->SetTrimFixedChar(FOptions->TrimFixedChar);
    FillFromMaster();
    FSmartActivo = false;
    if (AbreSmartFetch()) {
        CreateFields();
        FRows.clear();
        FAllFetched = false;
    } else if (FCommand->Execute(); !FCommand->CursorOpen()) {
        if (FCommand->HasOutputRow()) {
            // A single row (EXECUTE PROCEDURE): shown as a one-row data set.
            CreateFields();
            FRows.assign(1, FCommand->OutputRow());
            FAllFetched = true;
        } else {
            throw EVrnError("La sentencia no devuelve registros");
        }
    } else {
        CreateFields();
        FRows.clear();
        FAllFetched = false;
    }
    FCursorTransaction = FCommand->EffectiveTransaction();
    WatchTransaction(FCursorTransaction);
    if (FOptions->DefaultValues)
        ReadServerDefaults();
    // One row is read ahead, so that an empty result is known at once: FCurrent becomes -1 and
    // both FBof and FEof are true.
    if (!FAllFetched)
        FetchOne();
    FCurrent = FRows.empty() ? -1 : 0;
    FBof = true;
    FEof = FRows.empty();
    FModified = false;
}

void TCustomDADataSet::InternalClose() {
    FCommand->CloseCursor();
    if (FSmartCommand)
        FSmartCommand->CloseCursor();
    FSmartActivo = false;
    FRows.clear();
    FFields.clear();
    FEditRow.clear();
    FOldRow.clear();
    FCurrent = -1;
    FEof = FBof = true;
    // Marks a closed set as having nothing left, so FetchOne returns at once instead of reading a
    // closed cursor.
    FAllFetched = true;
    FModified = false;
    FCursorTransaction = nullptr;
}

void TCustomDADataSet::CreateFields() {
    FFields.clear();
    const auto& columns = FCommand->Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto f = std::make_unique<TField>(this, static_cast<int>(i), columns[i], columns[i].FieldType);
        // A value is demanded when the column comes from a table and is not nullable; a computed
        // column has no relation and stays optional.
        f->SetRequired(FOptions->RequiredFields && !columns[i].Nullable && !columns[i].Relation.empty());
        FFields.push_back(std::move(f));
    }
}

void TCustomDADataSet::ReadServerDefaults() {
    // The declared DEFAULT of each column of a table, from the column or else its domain.
    std::vector<std::string> relations;
    for (const auto& f : FFields) {
        const std::string& r = f->Column().Relation;
        if (!r.empty() && std::find(relations.begin(), relations.end(), r) == relations.end())
            relations.push_back(r);
    }
    if (relations.empty())
        return;
    TvrnDASQL q;
    q.SetConnection(FConnection);
    q.SetTransaction(FCommand->EffectiveTransaction());
    q.SetSQLText("SELECT RF.RDB$FIELD_NAME, COALESCE(RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE) "
                 "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                 "WHERE RF.RDB$RELATION_NAME = :R");
    q.SetDeferredBlobRead(false);
    for (const auto& rel : relations) {
        q.Params().ParamByName("R")->SetAsString(rel);
        q.Execute();
        TDARow row;
        while (q.Fetch(row)) {
            if (row[1].Value.IsNull())
                continue;
            std::string column = row[0].Value.AsString();
            std::string source = Trim(row[1].Value.AsString());
            // The stored source keeps its keyword: "DEFAULT 0" becomes "0", and a source without
            // the word is used as it is.
            if (source.size() >= 7 && SameText(source.substr(0, 7), "DEFAULT"))
                source = Trim(source.substr(7));
            for (auto& f : FFields)
                if (f->Column().Relation == rel && f->Column().Field == column)
                    f->SetDefaultExpression(source);
        }
    }
}

// Appends the next row from the open cursor to FRows and returns false at the end. FAllFetched
// latches that end, so an exhausted cursor is not read again; the current position does not move.
bool TCustomDADataSet::FetchOne() {
    if (FAllFetched)
        return false;
    TDARow row;
    if (!(FSmartActivo ? *FSmartCommand : *FCommand).Fetch(row)) {
        FAllFetched = true;
        return false;
    }
    if (FSmartActivo) {
        // The row as the select gives it, with what the key statement did not read pending.
        TDARow completa(FFields.size());
        for (TDACell& c : completa)
            c.Pending = true;
        // With five fields and FColsSmart = {0, 3}, the two cells read go to places 0 and 3, while
        // 1, 2 and 4 stay pending until CompletaFila fills them.
        for (std::size_t k = 0; k < FColsSmart.size(); ++k)
            completa[static_cast<std::size_t>(FColsSmart[k])] = std::move(row[k]);
        row = std::move(completa);
    }
    FRows.push_back(std::move(row));
    return true;
}

bool TCustomDADataSet::FilaPendiente(int fila) const {
    if (fila < 0 || fila >= static_cast<int>(FRows.size()))
        return false;
    const TDARow& row = FRows[static_cast<std::size_t>(fila)];
    return std::any_of(row.begin(), row.end(), [](const TDACell& c) { return c.Pending; });
}

namespace {

constexpr const char* kAliasSmart = "VRN_SMART";

std::string ParamClave(std::size_t k) { return "VRN_SMART_CLAVE_" + std::to_string(k); }

} // namespace

// Finds the result columns that act as the record key, as indexes into the columns. Names in
// FKeyFields take precedence; otherwise the tables are tried in the order their columns appear,
// and the first whose whole primary key is in the result gives it. An empty list means no usable
// key.
std::vector<int> TCustomDADataSet::ColumnasClave() {
    const auto& cols = FCommand->Columns();
    std::vector<int> clave;
    if (!Trim(FKeyFields).empty()) {
        std::vector<std::string> nombres;
        SplitToList(FKeyFields, ";", nombres);
        for (const std::string& n : nombres) {
            if (Trim(n).empty())
                continue;
            const auto it =
                std::find_if(cols.begin(), cols.end(), [&](const TDAColumn& c) { return SameText(c.Name, Trim(n)); });
            // One unknown name voids the whole key, as a shortened key could match more than one
            // record.
            if (it == cols.end())
                return {};
            clave.push_back(static_cast<int>(it - cols.begin()));
        }
        return clave;
    }
    TvrnDASQL q;
    q.SetConnection(FConnection);
    q.SetTransaction(FCommand->EffectiveTransaction());
    q.SetSQLText("SELECT S.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS C "
                 "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                 "WHERE C.RDB$RELATION_NAME = :R AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                 "ORDER BY S.RDB$FIELD_POSITION");
    std::vector<std::string> vistas;
    for (const TDAColumn& c : cols) {
        if (c.Relation.empty() || std::find(vistas.begin(), vistas.end(), c.Relation) != vistas.end())
            continue;
        vistas.push_back(c.Relation);
        q.Params().ParamByName("R")->SetAsString(c.Relation);
        q.Execute();
        // Cleared per table, so parts of an incomplete key do not mix with the next table's
        // columns.
        clave.clear();
        bool completa = true;
        TDARow fila;
        while (q.Fetch(fila)) {
            const std::string campo = fila[0].Value.AsString();
            // A key column the result may give as null (through an outer join) identifies nothing.
            const auto it = std::find_if(cols.begin(), cols.end(), [&](const TDAColumn& o) {
                return o.Relation == c.Relation && o.Field == campo && !o.Nullable;
            });
            if (it == cols.end())
                completa = false;
            else
                clave.push_back(static_cast<int>(it - cols.begin()));
        }
        // A table without a primary key yields no rows and leaves completa true, hence the test
        // for an empty list.
        if (completa && !clave.empty())
            return clave;
    }
    return {};
}

// Sets up two commands over the same select: one lists the key and prefetched columns, the other
// reads a whole record by key. Returning false means the caller runs the plain select;
// FSmartActivo is raised at the very end, so a failure leaves the set in plain mode.
bool TCustomDADataSet::AbreSmartFetch() {
    // The record's key travels as named parameters, beside the select's own, which must have
    // names to be handed on.
    if (!FSmartFetch.Enabled || !FCommand->ParamCheck() || !FCommand->HasCursor())
        return false;
    TvrnDAParams& propios = FCommand->Params();
    for (int i = 0; i < propios.Count(); ++i)
        if (propios.Items(i)->Name().empty())
            return false;
    const auto& cols = FCommand->Columns();
    // Read through a derived table, whose columns must have names, each its own.
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].Name.empty())
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (SameText(cols[i].Name, cols[j].Name))
                return false;
    }
    const std::vector<int> clave = ColumnasClave();
    if (clave.empty())
        return false;
    // The key comes first and is read with the list, because CompletaFila needs its values to find
    // the record. With key {0} and prefetched column 3 the result is {0, 3}; a repeated name is
    // added once.
    std::vector<int> leidas = clave;
    std::vector<std::string> precargados;
    SplitToList(FSmartFetch.PrefetchedFields, ";", precargados);
    for (const std::string& n : precargados)
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (!Trim(n).empty() && SameText(cols[i].Name, Trim(n)) &&
                std::find(leidas.begin(), leidas.end(), static_cast<int>(i)) == leidas.end())
                leidas.push_back(static_cast<int>(i));
    // Nothing would be left for later.
    if (leidas.size() == cols.size())
        return false;

    const std::string alias = kAliasSmart;
    const auto columna = [&](int i) {
        return alias + "." + DelimitedIdentifier(cols[static_cast<std::size_t>(i)].Name);
    };
    // The select stays whole inside the derived table, its ORDER BY and parameters with it; the
    // server computes only the columns read from it.
    const std::string derivada = "FROM (\n" + FCommand->SQLText() + "\n) " + alias;
    std::string lista;
    for (int i : leidas)
        lista += (lista.empty() ? "" : ", ") + columna(i);
    // IS NOT DISTINCT FROM lets a null key value match a null, which = would not. Two key columns
    // give two conditions joined by AND, on :VRN_SMART_CLAVE_0 and :VRN_SMART_CLAVE_1.
    std::string condicion;
    for (std::size_t k = 0; k < clave.size(); ++k)
        condicion += (k == 0 ? " WHERE " : " AND ") + columna(clave[k]) + " IS NOT DISTINCT FROM :" + ParamClave(k);

    // Gives a command the select's own settings, and its parameter values after the text is set.
    // CompletaFila later fills in the key parameters alone, so the select's values in the second
    // command come from here.
    const auto prepara = [&](std::unique_ptr<TvrnDASQL>& cmd, const std::string& texto) {
        if (!cmd)
            cmd = std::make_unique<TvrnDASQL>();
        cmd->SetConnection(FConnection);
        cmd->SetTransaction(FCommand->Transaction());
        cmd->SetParamCheck(FCommand->ParamCheck());
        cmd->SetSQLText(texto);
        cmd->AssignParams(FCommand->Params());
        cmd->SetDeferredBlobRead(FOptions->DeferredBlobRead);
        cmd->SetTrimFixedChar(FOptions->TrimFixedChar);
    };
    prepara(FSmartCommand, "SELECT " + lista + "\n" + derivada);
    prepara(FRestoCommand, "SELECT " + alias + ".*\n" + derivada + condicion);
    // Both are prepared before either runs, so giving up here leaves no cursor half read.
    try {
        // A select the server cannot read as a derived table is read whole.
        FSmartCommand->Prepare();
        FRestoCommand->Prepare();
    } catch (const EIBCError&) {
        return false;
    }
    FSmartCommand->Execute();
    FColsSmart = leidas;
    FColsClave = clave;
    FSmartActivo = true;
    return true;
}

// Reads the pending cells of one row by running the second smart-fetch command with the row's key.
// It changes nothing when smart fetch is off or the row is complete, and cells already read keep
// their values, even if the record has changed since.
void TCustomDADataSet::CompletaFila(TDARow& row) {
    if (!FSmartActivo || std::none_of(row.begin(), row.end(), [](const TDACell& c) { return c.Pending; }))
        return;
    for (std::size_t k = 0; k < FColsClave.size(); ++k)
        FRestoCommand->Params()
            .ParamByName(ParamClave(k))
            ->SetAsVariant(row[static_cast<std::size_t>(FColsClave[k])].Value);
    FRestoCommand->Execute();
    TDARow leida;
    // The statement selects the alias's columns in the select's order, so cell i of the answer
    // belongs to cell i of the row.
    const bool hay = FRestoCommand->Fetch(leida);
    FRestoCommand->CloseCursor();
    // A record gone since the list was read keeps its key and shows nothing else.
    for (std::size_t i = 0; i < row.size(); ++i)
        if (row[i].Pending)
            row[i] = hay && i < leida.size() ? std::move(leida[i]) : TDACell{};
}

// Loads rows until at least filas are in memory or the cursor ends, and returns how many there
// are: asking for 10 of a 7-row result gives 7. The current record stays put.
int TCustomDADataSet::LeeHasta(int filas) {
    while (static_cast<int>(FRows.size()) < filas && FetchOne()) {
    }
    return static_cast<int>(FRows.size());
}

void TCustomDADataSet::FetchAll() {
    while (FetchOne()) {
    }
}

void TCustomDADataSet::LoadPendingBlobs(TDARow& row) {
    // Comes first, because the cells it brings may themselves carry BLOBs still to be read.
    CompletaFila(row);
    const auto& columns = FCommand->Columns();
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i].BlobPending)
            continue;
        row[i].Value = FCommand->ReadBlob(row[i].BlobId, columns[i]);
        row[i].BlobPending = false;
    }
}

void TCustomDADataSet::TransactionEnding(TvrnDATransaction* transaction) {
    if (!Active() || FCursorTransaction != transaction)
        return;
    // Rows, the rest of smart-fetched records and BLOBs are read while the transaction still
    // lives, so the data set stays usable.
    FetchAll();
    for (auto& row : FRows)
        LoadPendingBlobs(row);
    // The edit copy has cells of its own, which loading FRows does not fill.
    if (!FEditRow.empty())
        LoadPendingBlobs(FEditRow);
    FCommand->CloseCursor();
    if (FSmartCommand)
        FSmartCommand->CloseCursor();
    // Smart fetch can be turned off because no cell is pending any more. Clearing the cursor's
    // transaction makes a later end of the same transaction pass without effect.
    FSmartActivo = false;
    FCursorTransaction = nullptr;
}

// The normal close runs the hooks; if one raises, the quiet close still leaves the set inactive.
// The statements are then unprepared, since their handles belong to the attachment that is ending.
void TCustomDADataSet::ConnectionClosing() {
    try {
        Close();
    } catch (...) {
        QuietClose();
    }
    FCommand->UnPrepare();
    for (auto& cmd : FRecordCommands)
        if (cmd)
            cmd->UnPrepare();
    for (auto* cmd : {FSmartCommand.get(), FRestoCommand.get()})
        if (cmd)
            cmd->UnPrepare();
}

// -- values of the current record ---------------------------------------------------------------

void TCustomDADataSet::CheckActive() const {
    if (!Active())
        throw EVrnError("El conjunto de datos está cerrado");
}

// Picks the row that reads go to. FFilaLectura, when it names a loaded row, redirects reads to it;
// the exception is the row under edit, whose values are in FEditRow. While row 2 is edited,
// FFilaLectura 5 gives FRows[5] and 2 gives the edit copy.
TDARow& TCustomDADataSet::CurrentRow() {
    if (FFilaLectura >= 0 && FFilaLectura < static_cast<int>(FRows.size()) &&
        !(FState == dsEdit && FFilaLectura == FCurrent))
        return FRows[static_cast<std::size_t>(FFilaLectura)];
    if (FState == dsEdit || FState == dsInsert)
        return FEditRow;
    if (FCurrent < 0 || FCurrent >= static_cast<int>(FRows.size()))
        throw EVrnError("El conjunto de datos no tiene un registro actual");
    return FRows[static_cast<std::size_t>(FCurrent)];
}

// Loads what the cell still lacks and keeps it in the row, so the next read is served from memory.
// In browse state without a current row it returns a shared null instead of raising. The reference
// points into the row and ends with it.
const TDAValue& TCustomDADataSet::CurrentValue(int index) {
    static const TDAValue kNull;
    CheckActive();
    if ((FState == dsBrowse) && (FCurrent < 0 || FCurrent >= static_cast<int>(FRows.size())) &&
        (FFilaLectura < 0 || FFilaLectura >= static_cast<int>(FRows.size())))
        return kNull;
    TDARow& row = CurrentRow();
    if (row[static_cast<std::size_t>(index)].Pending)
        CompletaFila(row);
    TDACell& cell = row[static_cast<std::size_t>(index)];
    if (cell.BlobPending) {
        cell.Value = FCommand->ReadBlob(cell.BlobId, FCommand->Columns()[static_cast<std::size_t>(index)]);
        cell.BlobPending = false;
    }
    return cell.Value;
}

// Writes to the edit copy; the loaded row stays as it was until Post. FModified is set even when
// the value is the same.
void TCustomDADataSet::SetCurrentValue(int index, const TDAValue& value) {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        throw EVrnError("El conjunto de datos no está en modo de edición o inserción");
    TDACell& cell = FEditRow[static_cast<std::size_t>(index)];
    cell.Value = value;
    // Otherwise the next read would replace the new value with the stored BLOB.
    cell.BlobPending = false;
    FModified = true;
    Notifica(edsCampo, index);
}

TDAValue TCustomDADataSet::OldValue(int index) const {
    if (FState == dsEdit)
        return FOldRow[static_cast<std::size_t>(index)].Value;
    if (FState == dsInsert)
        return {};
    if (FCurrent >= 0 && FCurrent < static_cast<int>(FRows.size())) {
        // Reading the rest of a smart-fetched record changes no value the data set shows.
        auto& row = const_cast<TDARow&>(FRows[static_cast<std::size_t>(FCurrent)]);
        const_cast<TCustomDADataSet*>(this)->CompletaFila(row);
        return row[static_cast<std::size_t>(index)].Value;
    }
    return {};
}

// -- navigation ---------------------------------------------------------------------------------

void TCustomDADataSet::CheckBrowseMode() {
    CheckActive();
    if (FState == dsEdit || FState == dsInsert) {
        // A control may still hold typed text that only reaches its field now.
        Notifica(edsActualizaRegistro);
        // An untouched edit is dropped without a statement. If Post raises, the exception leaves
        // the set in edit state and the calling navigation does not happen.
        if (FModified)
            Post();
        else
            Cancel();
    }
}

bool TCustomDADataSet::IsEmpty() const { return !Active() || FRows.empty(); }

int TCustomDADataSet::RecordCount() {
    if (!Active())
        return 0;
    FetchAll();
    return static_cast<int>(FRows.size());
}

int TCustomDADataSet::RecNo() const {
    if (!Active() || FCurrent < 0)
        return 0;
    return FCurrent + 1;
}

void TCustomDADataSet::SetPosition(int index) {
    FCurrent = index;
    FBof = index <= 0;
    FEof = FRows.empty();
    DoAfterScroll();
}

void TCustomDADataSet::First() {
    CheckBrowseMode();
    if (FRows.empty()) {
        FBof = FEof = true;
        return;
    }
    FCurrent = 0;
    FBof = true;
    FEof = false;
    DoAfterScroll();
}

void TCustomDADataSet::Next() {
    CheckBrowseMode();
    // Fetches when the next row is not loaded yet. At the end FCurrent stays on the last row and
    // FEof turns true, without a scroll event.
    if (FCurrent + 1 < static_cast<int>(FRows.size()) || FetchOne()) {
        ++FCurrent;
        FBof = false;
        FEof = false;
        DoAfterScroll();
    } else {
        FEof = true;
    }
}

void TCustomDADataSet::Prior() {
    CheckBrowseMode();
    if (FCurrent > 0) {
        --FCurrent;
        FBof = false;
        FEof = false;
        DoAfterScroll();
    } else {
        FBof = true;
    }
}

void TCustomDADataSet::Last() {
    CheckBrowseMode();
    FetchAll();
    if (FRows.empty()) {
        FBof = FEof = true;
        return;
    }
    FCurrent = static_cast<int>(FRows.size()) - 1;
    FEof = true;
    FBof = false;
    DoAfterScroll();
}

// Returns the records actually passed, negative when going back. From the first of 3 rows,
// MoveBy(5) moves twice, the third Next sets FEof and stops the loop, and the result is 2. The
// scroll hooks run at each step.
int TCustomDADataSet::MoveBy(int distance) {
    int moved = 0;
    while (distance > 0 && !FEof) {
        int before = FCurrent;
        Next();
        if (FCurrent != before)
            ++moved;
        --distance;
    }
    while (distance < 0 && !FBof) {
        int before = FCurrent;
        Prior();
        if (FCurrent != before)
            --moved;
        ++distance;
    }
    return moved;
}

// Searches from the first row, with the whole result loaded, and moves to the first match. Pending
// cells and BLOBs are read as the comparison reaches them, and a row is left at its first
// difference. Without a match the current record does not change.
bool TCustomDADataSet::Locate(const std::string& KeyFields, const std::vector<TDAValue>& KeyValues,
                              TLocateOptions Options) {
    CheckBrowseMode();
    std::vector<std::string> names;
    SplitToList(KeyFields, ";", names);
    std::vector<int> indexes;
    for (const auto& n : names) {
        if (Trim(n).empty())
            continue;
        indexes.push_back(FieldByName(Trim(n))->Index());
    }
    if (indexes.size() != KeyValues.size())
        throw EVrnError("Locate: el número de valores no corresponde al de campos");
    FetchAll();
    for (std::size_t r = 0; r < FRows.size(); ++r) {
        bool all = true;
        for (std::size_t k = 0; k < indexes.size() && all; ++k) {
            if (FRows[r][static_cast<std::size_t>(indexes[k])].Pending)
                CompletaFila(FRows[r]);
            TDACell& cell = FRows[r][static_cast<std::size_t>(indexes[k])];
            if (cell.BlobPending) {
                cell.Value = FCommand->ReadBlob(cell.BlobId, FCommand->Columns()[static_cast<std::size_t>(indexes[k])]);
                cell.BlobPending = false;
            }
            all = ValuesMatch(cell.Value, KeyValues[k], Options);
        }
        if (all) {
            SetPosition(static_cast<int>(r));
            return true;
        }
    }
    return false;
}

TField* TCustomDADataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EVrnError("Índice de campo fuera de rango: " + std::to_string(index));
    return FFields[static_cast<std::size_t>(index)].get();
}

// The first match wins when two columns share a name; a missing name gives null here, while
// FieldByName raises.
TField* TCustomDADataSet::FindField(const std::string& name) const {
    for (const auto& f : FFields)
        if (SameText(f->FieldName(), name))
            return f.get();
    return nullptr;
}

TField* TCustomDADataSet::FieldByName(const std::string& name) const {
    if (TField* f = FindField(name))
        return f;
    throw EVrnError("No se encontró el campo '" + name + "'.");
}

// -- editing ------------------------------------------------------------------------------------

void TCustomDADataSet::ApplyDefaultExpressions() {
    // Values go straight into FEditRow, without a field event and without setting FModified. The
    // order of the tests matters: quoted text is recognised before keywords, so 'NULL' in quotes
    // is text while a bare NULL leaves the cell empty.
    for (auto& f : FFields) {
        std::string expr = Trim(f->DefaultExpression());
        if (expr.empty())
            continue;
        TDAValue v;
        std::string upper = UpperCase(expr);
        try {
            if (expr.size() >= 2 && expr.front() == '\'' && expr.back() == '\'') {
                std::string text = ReplaceAll(expr.substr(1, expr.size() - 2), "''", "'");
                std::string t = UpperCase(text);
                bool isDate = f->DataType() == ftDate || f->DataType() == ftTime || f->DataType() == ftDateTime;
                // The date words count as such in date and time fields; a text field with default
                // 'NOW' gets the word itself.
                if (isDate && t == "NOW")
                    v = TDAValue::FromDateTime(Now());
                else if (isDate && t == "TODAY")
                    v = TDAValue::FromDateTime(Date());
                else if (isDate && t == "TOMORROW")
                    v = TDAValue::FromDateTime(Date() + 1);
                else if (isDate && t == "YESTERDAY")
                    v = TDAValue::FromDateTime(Date() - 1);
                else
                    v = TDAValue::FromText(text);
            } else if (upper == "NULL") {
                continue;
            } else if (upper == "TRUE" || upper == "FALSE") {
                v = TDAValue::FromBoolean(upper == "TRUE");
            } else if (upper == "CURRENT_TIMESTAMP" || upper == "LOCALTIMESTAMP" || upper == "CURRENT_TIME" ||
                       upper == "LOCALTIME") {
                v = TDAValue::FromDateTime(Now());
            } else if (upper == "CURRENT_DATE") {
                v = TDAValue::FromDateTime(Date());
            } else if (upper == "USER" || upper == "CURRENT_USER") {
                v = TDAValue::FromText(FConnection ? UpperCase(FConnection->Username()) : std::string());
            } else if (!expr.empty() && (std::isdigit(static_cast<unsigned char>(expr[0])) || expr[0] == '-' ||
                                         expr[0] == '+' || expr[0] == '.')) {
                v = TDAValue::FromDecimalText(expr);
            } else {
                continue; // an expression only the server can evaluate
            }
            FEditRow[static_cast<std::size_t>(f->Index())].Value = ToFieldKind(v, f->DataType(), f->Scale());
        } catch (const EVrnError&) {
            // A default this side cannot read is left to the server.
        }
    }
}

void TCustomDADataSet::Insert() {
    CheckBrowseMode();
    if (BeforeInsert)
        BeforeInsert(*this);
    FEditRow.assign(FFields.size(), TDACell{});
    FOldRow.assign(FFields.size(), TDACell{});
    // Post will place the new record before the current one; in an empty set it goes to place 0.
    FInsertAt = FCurrent < 0 ? 0 : FCurrent;
    SetEstado(dsInsert);
    // Reset before the defaults and OnNewRecord: defaults leave it false, so CheckBrowseMode
    // cancels a record nobody filled in, while a value set by the handler makes it true and has
    // the record posted.
    FModified = false;
    ApplyDefaultExpressions();
    if (OnNewRecord)
        OnNewRecord(*this);
    // The defaults went into the new record without a field event each.
    Notifica(edsRegistro);
    if (AfterInsert)
        AfterInsert(*this);
}

void TCustomDADataSet::Append() {
    CheckBrowseMode();
    FetchAll();
    FCurrent = static_cast<int>(FRows.size()) - 1;
    Insert();
    // Insert aimed at the last row; with 3 rows it set 2, and 3 puts the new record after it.
    FInsertAt = static_cast<int>(FRows.size());
}

void TCustomDADataSet::Edit() {
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (FRows.empty()) {
        Insert();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    TDARow& row = FRows[static_cast<std::size_t>(FCurrent)];
    // Loaded before the copies, so both hold complete values and old-value parameters do not meet
    // an unread cell.
    LoadPendingBlobs(row);
    FEditRow = row;
    FOldRow = row;
    SetEstado(dsEdit);
    FModified = false;
    if (AfterEdit)
        AfterEdit(*this);
}

void TCustomDADataSet::Post() {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    Notifica(edsActualizaRegistro);
    // Runs before the required fields are checked, so the handler can still fill them. Up to the
    // server's answer an exception leaves the edit state and FEditRow intact, and Post can be
    // called again.
    if (BeforePost)
        BeforePost(*this);
    for (const auto& f : FFields)
        if (f->Required() && FEditRow[static_cast<std::size_t>(f->Index())].Value.IsNull())
            throw EVrnError("El campo '" + f->FieldName() + "' debe tener un valor.");
    if (FState == dsInsert)
        ApplyInsert();
    else
        ApplyUpdate();
    if (FState == dsInsert) {
        int at = std::clamp(FInsertAt, 0, static_cast<int>(FRows.size()));
        FRows.insert(FRows.begin() + at, FEditRow);
        FCurrent = at;
    } else {
        FRows[static_cast<std::size_t>(FCurrent)] = FEditRow;
    }
    FEditRow.clear();
    FOldRow.clear();
    SetEstado(dsBrowse);
    FModified = false;
    FEof = false;
    DoAfterPost();
    // The server may have changed the row (defaults, triggers, the refresh after the post).
    Notifica(edsRegistro);
}

// Dropping the edit copy is enough to undo, since the edit did not touch the loaded rows.
void TCustomDADataSet::Cancel() {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    FEditRow.clear();
    FOldRow.clear();
    SetEstado(dsBrowse);
    FModified = false;
    if (AfterCancel)
        AfterCancel(*this);
}

void TCustomDADataSet::Delete() {
    CheckActive();
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (FState == dsEdit)
        Cancel();
    if (FRows.empty())
        throw EVrnError("No se puede eliminar: el conjunto de datos está vacío");
    if (BeforeDelete)
        BeforeDelete(*this);
    LoadPendingBlobs(FRows[static_cast<std::size_t>(FCurrent)]);
    FOldRow = FRows[static_cast<std::size_t>(FCurrent)];
    // Both buffers hold the row while the statement runs, though the state stays browse; they are
    // emptied on failure as well as on success.
    FEditRow = FOldRow;
    try {
        ApplyDelete();
    } catch (...) {
        FEditRow.clear();
        FOldRow.clear();
        throw;
    }
    FEditRow.clear();
    FOldRow.clear();
    FRows.erase(FRows.begin() + FCurrent);
    // After deleting the last loaded row the next one is fetched into its place. With rows 0 to 2
    // loaded and 2 deleted, a fetched row becomes the new 2; with none left FCurrent falls to 1,
    // or to -1 once the list is empty.
    if (FCurrent >= static_cast<int>(FRows.size()) && !FetchOne())
        FCurrent = static_cast<int>(FRows.size()) - 1;
    FEof = FRows.empty();
    FBof = FCurrent <= 0;
    if (AfterDelete)
        AfterDelete(*this);
    if (!FRows.empty())
        DoAfterScroll();
    else
        Notifica(edsRegistro);
}

void TCustomDADataSet::RefreshRecord() {
    CheckActive();
    if (FRows.empty())
        return;
    ApplyRefresh();
    Notifica(edsRegistro);
}

// Runs the query again and returns to the same record number, not the same key. Number 5 in a
// result that now has 3 rows gives the last, min(5, 3) - 1 = 2. For 0 or 1 the position left by
// Open stands.
void TCustomDADataSet::Refresh() {
    CheckBrowseMode();
    int recNo = RecNo();
    Close();
    Open();
    if (recNo > 1) {
        while (static_cast<int>(FRows.size()) < recNo && FetchOne()) {
        }
        if (!FRows.empty()) {
            FCurrent = std::min(recNo, static_cast<int>(FRows.size())) - 1;
            FBof = FCurrent == 0;
            FEof = false;
            // Open reported the first record; whoever shows the record must show this one.
            Notifica(edsRegistro);
        }
    }
}

void TCustomDADataSet::SetEstado(TDataSetState value) {
    if (FState == value)
        return;
    FState = value;
    Notifica(edsEstado);
}

// Null and repeated observers are ignored. The list holds plain pointers, so an observer must
// leave with QuitaObservador before it is destroyed.
void TCustomDADataSet::AgregaObservador(IvrnObservadorDataSet* Observador) {
    if (Observador && std::find(FObservadores.begin(), FObservadores.end(), Observador) == FObservadores.end())
        FObservadores.push_back(Observador);
}

void TCustomDADataSet::QuitaObservador(IvrnObservadorDataSet* Observador) { std::erase(FObservadores, Observador); }

void TCustomDADataSet::Notifica(TDAEventoDataSet Evento, int Campo) {
    // A watcher may come or go while it is being told; the ones that left are skipped.
    const std::vector<IvrnObservadorDataSet*> copia = FObservadores;
    for (IvrnObservadorDataSet* o : copia)
        if (std::find(FObservadores.begin(), FObservadores.end(), o) != FObservadores.end())
            o->EventoDataSet(*this, Evento, Campo);
}

// Unless a descendant replaces them, changes are refused and refreshing a record reads nothing.
void TCustomDADataSet::ApplyInsert() { throw EVrnError("El conjunto de datos no permite insertar registros"); }
void TCustomDADataSet::ApplyUpdate() { throw EVrnError("El conjunto de datos no permite modificar registros"); }
void TCustomDADataSet::ApplyDelete() { throw EVrnError("El conjunto de datos no permite eliminar registros"); }
void TCustomDADataSet::ApplyRefresh() {}

TvrnDASQL& TCustomDADataSet::RecordCommand(int kind) {
    auto& cmd = FRecordCommands[static_cast<std::size_t>(kind)];
    if (!cmd)
        cmd = std::make_unique<TvrnDASQL>();
    return *cmd;
}

// Runs a statement for the current record, filling its parameters by name, and returns the
// affected row count. With copyResult the values it returns go back into the edit copy, or into
// the loaded row when browsing. Outside an edit there must be a current record.
std::int64_t TCustomDADataSet::RunRecordStatement(int kind, const std::vector<std::string>& sql,
                                                  TvrnDATransaction* transaction, bool copyResult) {
    CheckConnection();
    TvrnDASQL& cmd = RecordCommand(kind);
    cmd.SetConnection(FConnection);
    cmd.SetTransaction(transaction);
    if (cmd.SQL() != sql)
        cmd.SetSQL(sql);
    cmd.SetDeferredBlobRead(false);
    cmd.SetTrimFixedChar(FOptions->TrimFixedChar);
    WatchTransaction(cmd.EffectiveTransaction());
    const bool editing = FState == dsEdit || FState == dsInsert;
    if (!editing && FCurrent >= 0 && FCurrent < static_cast<int>(FRows.size()))
        CompletaFila(FRows[static_cast<std::size_t>(FCurrent)]);
    const TDARow& current = editing ? FEditRow : FRows[static_cast<std::size_t>(FCurrent)];
    const TDARow& old = editing ? FOldRow : FRows[static_cast<std::size_t>(FCurrent)];
    TvrnDAParams& params = cmd.Params();
    for (int i = 0; i < params.Count(); ++i) {
        TvrnDAParam* p = params.Items(i);
        const std::string& name = p->Name();
        // OLD_ID takes field ID from before the edit, so a changed key still finds its record; ID
        // takes the new value. If no field ID exists, the full name OLD_ID is tried as a field and
        // then as a parameter of the select. A name found nowhere keeps the value it had.
        if (name.size() > 4 && SameText(name.substr(0, 4), "OLD_")) {
            if (TField* f = FindField(name.substr(4))) {
                p->SetAsVariant(old[static_cast<std::size_t>(f->Index())].Value);
                continue;
            }
        }
        if (TField* f = FindField(name)) {
            p->SetAsVariant(current[static_cast<std::size_t>(f->Index())].Value);
            continue;
        }
        // A parameter of the select statement of the same name (a master key, for instance).
        if (TvrnDAParam* own = FCommand->Params().FindParam(name))
            p->SetAsVariant(own->AsVariant());
    }
    cmd.Execute();
    if (copyResult) {
        TDARow row;
        bool found = false;
        // The returned row comes either through a cursor, of which one row is taken, or as a
        // single output row.
        if (cmd.CursorOpen()) {
            found = cmd.Fetch(row);
            cmd.CloseCursor();
        } else if (cmd.HasOutputRow()) {
            row = cmd.OutputRow();
            found = true;
        }
        if (found) {
            TDARow& target = editing ? FEditRow : FRows[static_cast<std::size_t>(FCurrent)];
            const auto& columns = cmd.Columns();
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (TField* f = FindField(columns[c].Name)) {
                    TDACell& cell = target[static_cast<std::size_t>(f->Index())];
                    cell.Value = ToFieldKind(row[c].Value, f->DataType(), f->Scale());
                    cell.BlobPending = false;
                }
        }
    }
    return cmd.RowsAffected();
}

// -- hooks ----------------------------------------------------------------------------------------

void TCustomDADataSet::DoBeforeOpen() {
    if (BeforeOpen)
        BeforeOpen(*this);
}

void TCustomDADataSet::DoAfterOpen() {
    if (AfterOpen)
        AfterOpen(*this);
    if (!IsEmpty())
        DoAfterScroll();
}

void TCustomDADataSet::DoBeforeClose() {
    if (BeforeClose)
        BeforeClose(*this);
}

void TCustomDADataSet::DoAfterPost() {
    if (AfterPost)
        AfterPost(*this);
}

// Tells observers, runs the handler and then reopens the details, which pick up the new master
// values in FillFromMaster as they open. Details that are closed stay closed.
void TCustomDADataSet::DoAfterScroll() {
    Notifica(edsRegistro);
    if (AfterScroll)
        AfterScroll(*this);
    for (TCustomDADataSet* d : std::vector<TCustomDADataSet*>(FDetails))
        if (d->Active()) {
            d->Close();
            d->Open();
        }
}

void TCustomDADataSet::SetMasterSource(TCustomDADataSet* value) {
    if (value == FMaster)
        return;
    // Walks up from the new master and raises before anything is changed if it meets this set. If
    // A is B's master, giving A the master B goes B, A and stops there.
    for (TCustomDADataSet* m = value; m; m = m->FMaster)
        if (m == this)
            throw EVrnError("Un conjunto de datos no puede ser su propio maestro");
    if (FMaster)
        FMaster->FDetails.erase(std::remove(FMaster->FDetails.begin(), FMaster->FDetails.end(), this),
                                FMaster->FDetails.end());
    FMaster = value;
    if (value)
        value->FDetails.push_back(this);
}

} // namespace vrn
