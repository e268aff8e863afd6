/*
 * Gives a data set its write side and remembers column defaults between openings. The Apply
 * methods that write refuse a blank statement, pick the write transaction, run the statement
 * through RunRecordStatement and let AfterWrite commit when AutoCommit is on. Around them, the
 * open and close hooks drive the defaults buffer in a cycle: compare the select text before
 * opening, put saved expressions back after opening, store them before closing. The buffer steers
 * the open through Options().DefaultValues, so its check has to run first.
 */
#include "DAIBCDataSet.h"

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

// ---------------------------------------------------------------------------------------------
// TvrnDADefaultValuesBuffer

TvrnDADefaultValuesBuffer::TvrnDADefaultValuesBuffer(TvrnDADataset* Dataset)
    : FDataset(Dataset), FParametrosCaptura(std::make_unique<TvrnParametrosCaptura>()) {
    // Field names are compared as the data set names them.
    FParametrosCaptura->SetCaseSensitive(true);
}

// Defined here because the header only declares TvrnParametrosCaptura, and unique_ptr needs the
// complete type to delete it.
TvrnDADefaultValuesBuffer::~TvrnDADefaultValuesBuffer() = default;

// Opening text A, closing it and opening A again finds the saved text equal, so DefaultValues goes
// off and LoadDefaults supplies the expressions. Opening B instead turns the option on and empties
// the buffer, and the close of B saves anew. An equal text with nothing saved leaves the option as
// it stands.
void TvrnDADefaultValuesBuffer::CheckLoadDefaults() {
    std::string text = JoinSQLLines(FDataset->SelectSQL());
    if (text != FSQLStringAlGuardar) {
        FDataset->Options().DefaultValues = true;
        FDefaultsGuardados = false;
        FParametrosCaptura->Clear(false);
    } else if (FDefaultsGuardados) {
        FDataset->Options().DefaultValues = false;
    }
}

// Columns without an expression are not stored. Once saved, later closes return at once until
// CheckLoadDefaults meets a different text.
void TvrnDADefaultValuesBuffer::GuardaDefaults() {
    if (FDefaultsGuardados)
        return;
    for (int i = 0; i < FDataset->FieldCount(); ++i) {
        TField* f = FDataset->Fields(i);
        if (!f->DefaultExpression().empty())
            FParametrosCaptura->SetParamValue(f->FieldName(), f->DefaultExpression());
    }
    FDefaultsGuardados = true;
    FSQLStringAlGuardar = JoinSQLLines(FDataset->SelectSQL());
}

void TvrnDADefaultValuesBuffer::LoadDefaults() {
    if (!FDefaultsGuardados)
        return;
    for (int i = 0; i < FParametrosCaptura->Count(); ++i) {
        std::string name = FParametrosCaptura->GetParamName(i);
        if (TField* f = FDataset->FindField(name))
            f->SetDefaultExpression(FParametrosCaptura->GetParamValue(i));
    }
}

// ---------------------------------------------------------------------------------------------
// TvrnDADataset

TvrnDADataset::TvrnDADataset(void*) : TCustomDADataSet(std::make_unique<TvrnDADatasetOptions>()) {
    // Options() casts to TvrnDADatasetOptions without a check, so the base must be given an object
    // of that type, as above.
    SetAutoCommit(false);
    FRefreshAfterPost = true;
    FLegacyFilterRecord = true;
    FDefaultValuesBuffer = std::make_unique<TvrnDADefaultValuesBuffer>(this);
    FDefaultValuesVrn = true;
}

TvrnDADataset::~TvrnDADataset() {
    // Closed here, while this class's part still exists, without saving into the buffer.
    QuietClose();
    FDefaultValuesBuffer.reset();
    if (FUpdateTransaction)
        FUpdateTransaction->UnregisterDataSet(this);
}

void TvrnDADataset::SetUpdateTransaction(TvrnDATransaction* value) {
    FUpdateTransaction = value;
    WatchTransaction(value);
}

// With the pointer cleared, WriteTransaction falls back to the transaction of the select command.
void TvrnDADataset::TransactionDestroyed(TvrnDATransaction* transaction) {
    if (FUpdateTransaction == transaction)
        FUpdateTransaction = nullptr;
    TCustomDADataSet::TransactionDestroyed(transaction);
}

bool TvrnDADataset::FieldExist(const std::string& FieldName, int& FieldIndex) const {
    TField* f = FindField(FieldName);
    if (!f)
        return false;
    FieldIndex = f->Index();
    return true;
}

int TvrnDADataset::GetFieldIndex(const std::string& FieldName) const {
    TField* f = FindField(FieldName);
    return f ? f->Index() : -1;
}

void TvrnDADataset::SetParamValue(int ParamIndex, const TDAValue& aValue) {
    Params().Items(ParamIndex)->SetAsVariant(aValue);
}

TvrnDATransaction* TvrnDADataset::WriteTransaction() const {
    if (FUpdateTransaction)
        return FUpdateTransaction;
    return FCommand->EffectiveTransaction();
}

// Callers pass the transaction they picked before running the statement, so the commit lands where
// the write went. With AutoCommit off the change waits for the caller's own commit.
void TvrnDADataset::AfterWrite(TvrnDATransaction* transaction) {
    if (AutoCommit() && transaction && transaction->Active())
        transaction->CommitRetaining();
}

namespace {

void CheckStatement(const std::vector<std::string>& sql, const char* what) {
    if (Trim(JoinSQLLines(sql)).empty())
        throw EVrnError(std::string("El conjunto de datos no tiene sentencia para ") + what);
}

// Under strict, counts of 0, 2 or -1 all throw. The statement has already run by then, but the
// throw skips AfterWrite, so a wrong count is not committed here.
void CheckStrict(bool strict, std::int64_t rows, const char* what) {
    if (strict && rows != 1)
        throw EVrnError(std::string(what) + ": se esperaba un registro y la sentencia afectó " + std::to_string(rows));
}

} // namespace

void TvrnDADataset::ApplyInsert() {
    CheckStatement(FInsertSQL, "insertar");
    TvrnDATransaction* tr = WriteTransaction();
    // A RETURNING clause hands back what the server put into the row (generated keys).
    RunRecordStatement(kInsertCommand, FInsertSQL, tr, true);
    AfterWrite(tr);
}

void TvrnDADataset::ApplyUpdate() {
    CheckStatement(FUpdateSQL, "modificar");
    TvrnDATransaction* tr = WriteTransaction();
    CheckStrict(Options().StrictUpdate, RunRecordStatement(kUpdateCommand, FUpdateSQL, tr, true), "Modificar");
    AfterWrite(tr);
}

void TvrnDADataset::ApplyDelete() {
    CheckStatement(FDeleteSQL, "eliminar");
    TvrnDATransaction* tr = WriteTransaction();
    CheckStrict(Options().StrictUpdate, RunRecordStatement(kDeleteCommand, FDeleteSQL, tr, false), "Eliminar");
    AfterWrite(tr);
}

// Unlike the writing methods, a blank statement is no error here: the record keeps its values.
void TvrnDADataset::ApplyRefresh() {
    if (Trim(JoinSQLLines(FRefreshSQL)).empty())
        return;
    // The row is read where it was written, so a refresh sees the transaction's own changes.
    RunRecordStatement(kRefreshCommand, FRefreshSQL, WriteTransaction(), true);
}

void TvrnDADataset::DoBeforeOpen() {
    TCustomDADataSet::DoBeforeOpen();
    if (FDefaultValuesVrn)
        FDefaultValuesBuffer->CheckLoadDefaults();
}

void TvrnDADataset::DoAfterOpen() {
    TCustomDADataSet::DoAfterOpen();
    if (FDefaultValuesVrn)
        FDefaultValuesBuffer->LoadDefaults();
}

// Saving has to happen before the close, while the fields can still be read.
void TvrnDADataset::DoBeforeClose() {
    TCustomDADataSet::DoBeforeClose();
    if (FDefaultValuesVrn)
        FDefaultValuesBuffer->GuardaDefaults();
}

// The refresh precedes the base step, so what runs there sees the re-read values.
void TvrnDADataset::DoAfterPost() {
    if (FRefreshAfterPost && !Trim(JoinSQLLines(FRefreshSQL)).empty() && Active())
        RefreshRecord();
    TCustomDADataSet::DoAfterPost();
}

void TvrnDADataset::DoAfterScroll() {
    if (FLegacyFilterRecord && OnFilterRecord && !IsEmpty()) {
        // Kept for the screens that used the handler to react to the current record: its answer
        // hides nothing.
        bool accept = true;
        OnFilterRecord(*this, accept);
    }
    TCustomDADataSet::DoAfterScroll();
}

} // namespace vrn

