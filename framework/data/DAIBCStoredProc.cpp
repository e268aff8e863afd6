/*
 * Builds the statement that calls a Firebird procedure, runs it on the inherited command and moves
 * values between two parameter lists. FProcParams is the list the caller sees; the command has its
 * own, so CopyInputs carries values over by name and Execute brings results back by column name.
 * Preparing reads the parameter list, writes the call text from it and then prepares the command,
 * in that order. The same command serves Execute and InternalOpen, so each sets its own form of
 * the text before copying the inputs.
 */
#include "DAIBCStoredProc.h"

#include "FbClientVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

namespace vrn {

namespace {

// RDB$FIELDS.RDB$FIELD_TYPE codes.
TFieldType FieldTypeOfBlr(int type, int subType, int scale) {
    // Firebird keeps NUMERIC and DECIMAL as scaled integers with a negative scale. Type 8 with
    // scale -2 therefore becomes ftFMTBcd, so its decimals are kept, while scale 0 stays
    // ftInteger.
    switch (type) {
    case 7: return scale < 0 ? ftFMTBcd : ftSmallint;
    case 8: return scale < 0 ? ftFMTBcd : ftInteger;
    case 16: return scale < 0 ? ftFMTBcd : ftLargeint;
    case 10:
    case 11:
    case 27: return ftFloat;
    case 12: return ftDate;
    case 13: return ftTime;
    case 35: return ftDateTime;
    case 14: return ftFixedChar;
    case 37: return ftString;
    case 23: return ftBoolean;
    case 261: return subType == 1 ? ftMemo : ftBlob;
    default: return ftUnknown;
    }
}

std::string ParamReference(const std::string& name) {
    // Both forms can be read back by ParseSQLParams. An empty name would throw in
    // DelimitedIdentifier, so SetCallText leaves unnamed parameters out.
    return ":" + (IsRegularIdentifier(name) ? name : DelimitedIdentifier(name));
}

} // namespace

TvrnDAStoredProcOptions::TvrnDAStoredProcOptions() { DescribeParams = true; }

TvrnDAStoredProc::TvrnDAStoredProc(void*) : TCustomDADataSet(std::make_unique<TvrnDAStoredProcOptions>()) {
    SetAutoCommit(false);
}

void TvrnDAStoredProc::SetStoredProcName(const std::string& value) {
    if (value == FStoredProcName)
        return;
    // Dropping the prepared state makes the next access describe the new procedure. FProcParams is
    // left as it is until then.
    UnPrepare();
    FStoredProcName = value;
}

void TvrnDAStoredProc::UnPrepare() {
    TCustomDADataSet::UnPrepare();
    FPrepared = false;
}

void TvrnDAStoredProc::PrepareOnDemand() {
    // Without a connection nothing is prepared and nothing fails; callers then work on the list as
    // it stands.
    if (!FPrepared && Connection())
        Prepare();
}

TvrnDAParams& TvrnDAStoredProc::Params() {
    PrepareOnDemand();
    return FProcParams;
}

// Does not prepare. When the list is described later, input values set here are carried over by
// name.
void TvrnDAStoredProc::SetParams(const TvrnDAParams& value) { FProcParams.Assign(value); }

TvrnDAParam* TvrnDAStoredProc::ParamByName(const std::string& name) {
    PrepareOnDemand();
    return FProcParams.ParamByName(name);
}

TvrnDAParam* TvrnDAStoredProc::FindParam(const std::string& name) {
    PrepareOnDemand();
    return FProcParams.FindParam(name);
}

// Works on FProcParams directly. Going through Params() or this class's FindParam would call
// PrepareOnDemand while FPrepared is still false, and so recurse without end.
void TvrnDAStoredProc::DescribeParams() {
    TvrnDASQL q;
    q.SetConnection(Connection());
    q.SetTransaction(Transaction());
    q.SetDeferredBlobRead(false);
    q.SetSQLText("SELECT P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_TYPE, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
                 "F.RDB$FIELD_SCALE FROM RDB$PROCEDURE_PARAMETERS P "
                 "LEFT JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
                 "WHERE P.RDB$PROCEDURE_NAME = :NAME AND P.RDB$PACKAGE_NAME IS NULL "
                 "ORDER BY P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER");
    // The system tables hold the name without quotes and, for a regular one, in upper case: myProc
    // is looked up as MYPROC.
    q.Params().ParamByName("NAME")->SetAsString(IdentifierAsStored(FStoredProcName));
    q.Execute();
    TvrnDAParams described;
    TDARow row;
    while (q.Fetch(row)) {
        std::string name = row[0].Value.AsString();
        TParamType direction = row[1].Value.AsInteger() == 0 ? ptInput : ptOutput;
        // The LEFT JOIN can leave the field columns null; type 0 then maps to ftUnknown.
        TFieldType type = FieldTypeOfBlr(row[2].Value.IsNull() ? 0 : row[2].Value.AsInteger(),
                                         row[3].Value.IsNull() ? 0 : row[3].Value.AsInteger(),
                                         row[4].Value.IsNull() ? 0 : row[4].Value.AsInteger());
        TvrnDAParam* p = described.Add(name, direction, type);
        // Values set before the list was read are kept for the inputs.
        if (TvrnDAParam* old = FProcParams.FindParam(name); old && direction == ptInput)
            p->SetAsVariant(old->AsVariant());
    }
    // Replaced only after the last row, because the loop still looks up old values in FProcParams.
    FProcParams.Assign(described);
}

void TvrnDAStoredProc::SetCallText(bool select) {
    std::string inputs;
    for (int i = 0; i < FProcParams.Count(); ++i) {
        TvrnDAParam* p = FProcParams.Items(i);
        // Only named inputs go into the call. With inputs ID and QTY the text ends in (:ID, :QTY);
        // with none, the parentheses are left out.
        if (p->ParamType() == ptOutput || p->ParamType() == ptResult || p->Name().empty())
            continue;
        inputs += inputs.empty() ? "" : ", ";
        inputs += ParamReference(p->Name());
    }
    std::string name = QuoteIdentifier(FStoredProcName);
    std::string text = select ? "SELECT * FROM " + name : "EXECUTE PROCEDURE " + name;
    if (!inputs.empty())
        text += "(" + inputs + ")";
    // The comparison allows for the line end that the command's text carries, so an unchanged call
    // is not set again.
    if (Command().SQLText() != text + "\r\n")
        Command().SetSQLText(text);
    FSelectForm = select;
}

void TvrnDAStoredProc::Prepare() {
    if (FPrepared)
        return;
    CheckConnection();
    if (Trim(FStoredProcName).empty())
        throw EVrnError("El procedimiento almacenado no tiene nombre");
    // Must come before SetCallText, which takes the inputs from the described list.
    if (Options().DescribeParams)
        DescribeParams();
    SetCallText(false);
    Command().Prepare();
    // Set last, so a failure in any earlier step leaves the call unprepared and the next access
    // tries again.
    FPrepared = true;
}

void TvrnDAStoredProc::CopyInputs() {
    TvrnDAParams& target = Command().Params();
    for (int i = 0; i < target.Count(); ++i) {
        TvrnDAParam* t = target.Items(i);
        // A command parameter with no namesake in FProcParams keeps the value it has.
        if (TvrnDAParam* s = FProcParams.FindParam(t->Name()))
            t->SetAsVariant(s->AsVariant());
    }
}

void TvrnDAStoredProc::Execute() {
    CheckConnection();
    PrepareOnDemand();
    if (Active())
        Close();
    // An earlier open may have left the SELECT form in the command.
    SetCallText(false);
    CopyInputs();
    Command().Execute();
    if (Command().CursorOpen())
        Command().CloseCursor();
    // Columns are matched by exact name, not by position, and input-output parameters receive
    // their value too.
    if (Command().HasOutputRow()) {
        const auto& columns = Command().Columns();
        const TDARow& row = Command().OutputRow();
        for (std::size_t c = 0; c < columns.size(); ++c)
            for (int i = 0; i < FProcParams.Count(); ++i) {
                TvrnDAParam* p = FProcParams.Items(i);
                if (p->ParamType() != ptInput && p->Name() == columns[c].Name)
                    p->SetAsVariant(row[c].Value);
            }
    }
    TvrnDATransaction* tr = Command().EffectiveTransaction();
    if (AutoCommit() && tr && tr->Active())
        tr->CommitRetaining();
}

void TvrnDAStoredProc::InternalOpen() {
    CheckConnection();
    PrepareOnDemand();
    // Has to precede the inherited open, which runs whatever text the command holds.
    SetCallText(true);
    CopyInputs();
    TCustomDADataSet::InternalOpen();
}

TvrnDAParam* TvrnDAStoredProc::GetField(int Index) const {
    // Reads the list without preparing it. For ID (input), A and B (outputs), index 0 gives A, 1
    // gives B, and 2 or -1 gives nullptr.
    int n = 0;
    for (int i = 0; i < FProcParams.Count(); ++i) {
        TvrnDAParam* p = FProcParams.Items(i);
        if (p->ParamType() != ptOutput)
            continue;
        if (n == Index)
            return p;
        ++n;
    }
    return nullptr;
}

int TvrnDAStoredProc::GetFieldIndex(const std::string& FieldName) const {
    // Counts exactly as GetField does, so an index returned here can be passed to it.
    int n = 0;
    for (int i = 0; i < FProcParams.Count(); ++i) {
        TvrnDAParam* p = FProcParams.Items(i);
        if (p->ParamType() != ptOutput)
            continue;
        if (p->Name() == FieldName)
            return n;
        ++n;
    }
    return -1;
}

} // namespace vrn
