/*
 * Runs Firebird statements and keeps their rows in memory as an editable data set. TvrnDASQL
 * prepares its text when first needed, sends each parameter in its own type and decodes the rows.
 * TCustomDADataSet pulls those rows on demand into FRows, edits the current one in a separate
 * buffer and hands posted or deleted records to the Apply methods, which TvrnDADataset implements
 * with its own SQL. When the cursor's transaction ends, remaining rows and BLOBs are loaded first.
 * A scroll reopens the active details, and TvrnDADefaultValuesBuffer saves asking the server again
 * for the defaults of an unchanged SELECT.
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

namespace {

// ISC_DATE counts days from 1858-11-17; a date-time value counts them from 1899-12-30.
constexpr int kDateDelta = 15018;
constexpr double kTimeUnitsPerDay = 864000000.0; // ISC_TIME is 1/10000 s

// Before 1899-12-30 the fraction counts forward from midnight by magnitude (-1.25 is
// 1899-12-29 06:00), which is the date-time convention of the whole system.
TDateTime MakeDateTime(int iscDate, unsigned iscTime, bool hasDate, bool hasTime) {
    // Server time is rounded to whole milliseconds, the same step SplitDateTime writes. 06:00 is
    // 216000000 units, so 21600000 ms and a fraction of 0.25.
    double frac = hasTime ? std::round(iscTime / 10.0) / 86400000.0 : 0.0;
    if (!hasDate)
        return frac;
    // The fraction is subtracted on negative days to follow the convention above: ISC date 15017
    // is day -1, and with 06:00 it gives -1.25, not -0.75.
    double days = static_cast<double>(iscDate - kDateDelta);
    return days >= 0 ? days + frac : days - frac;
}

// The inverse of MakeDateTime, used for parameters. Rounding toward zero separates the day from
// the magnitude of the fraction: -1.25 gives day -1 and 0.25, so ISC date 15017 and time
// 216000000.
void SplitDateTime(TDateTime dt, int& iscDate, unsigned& iscTime) {
    double days = dt >= 0 ? std::floor(dt) : std::ceil(dt);
    double frac = std::fabs(dt - days);
    long long ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += dt >= 0 ? 1 : -1;
    }
    iscDate = static_cast<int>(days) + kDateDelta;
    iscTime = static_cast<unsigned>(ms * 10);
}

// Chooses the field type from the described column. A negative scale marks a NUMERIC or DECIMAL
// held in an integer, which becomes exact (ftFMTBcd) or floating according to enableBCD. Character
// set OCTETS means binary data, not text.
TFieldType FieldTypeOf(const TDAColumn& c, bool enableBCD, const TvrnDADatabase* db) {
    switch (c.SQLType) {
    case SQL_TEXT: return c.Charset == TFbCharset::csOctets ? ftBytes : ftFixedChar;
    case SQL_VARYING: return c.Charset == TFbCharset::csOctets ? ftVarBytes : ftString;
    case SQL_SHORT:
        if (c.Scale < 0)
            return enableBCD ? ftFMTBcd : ftFloat;
        return ftSmallint;
    case SQL_LONG:
        if (c.Scale < 0)
            return enableBCD ? ftFMTBcd : ftFloat;
        return ftInteger;
    case SQL_INT64:
        if (c.Scale < 0)
            return enableBCD ? ftFMTBcd : ftFloat;
        return ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ftFloat;
    case SQL_TIMESTAMP: return ftDateTime;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_BOOLEAN: return ftBoolean;
    case SQL_BLOB:
        if (c.SubType == isc_blob_text) {
            // The first rule for text BLOBs in the connection's type map wins; without a
            // connection or a rule the field is a wide memo.
            if (db)
                for (const auto& rule : db->DataTypeMap())
                    if (rule.DBType == dtText)
                        return rule.FieldType;
            return ftWideMemo;
        }
        return ftBlob;
    default: return ftString;
    }
}

// Types that DecodeRow has a case for, plus arrays. Prepare asks for anything else as text, so a
// type added here also needs decoding there. Arrays are listed so that they are not turned into
// text; their cells stay null.
bool IsKnownOutputType(unsigned t) {
    switch (t) {
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
    case SQL_BLOB:
    case SQL_ARRAY: return true;
    default: return false;
    }
}

bool IsNumericKind(TDAValueKind k) {
    return k == TDAValueKind::Integer || k == TDAValueKind::Decimal || k == TDAValueKind::Float ||
           k == TDAValueKind::Boolean;
}

// Decimal comparison without binary floating point where both sides are exact.
int CompareExact(const TDAValue& a, const TDAValue& b) {
    // Both sides are raised to the larger scale before they are compared. 1.5 is 15 with scale 1
    // and 1.50 is 150 with scale 2: the first becomes 150 and they are equal.
    int scale = std::max(a.Scale(), b.Scale());
    auto up = [&](const TDAValue& v) -> long double {
        long double x = static_cast<long double>(v.Scaled());
        for (int i = v.Scale(); i < scale; ++i)
            x *= 10;
        return x;
    };
    long double x = up(a), y = up(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The comparison behind Locate. Null matches null and nothing else. Two numeric kinds compare by
// value, exactly when neither is Float or Boolean; any other pair is compared as text, and the two
// options have effect just there.
bool ValuesMatch(const TDAValue& a, const TDAValue& b, TLocateOptions options) {
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    if (IsNumericKind(a.Kind()) && IsNumericKind(b.Kind())) {
        if (a.Kind() != TDAValueKind::Float && b.Kind() != TDAValueKind::Float && a.Kind() != TDAValueKind::Boolean &&
            b.Kind() != TDAValueKind::Boolean)
            return CompareExact(a, b) == 0;
        return a.AsFloat() == b.AsFloat();
    }
    std::string x = a.AsString(), y = b.AsString();
    // The field's text is cut to the key's length in bytes: key "MAR" finds "MARTES" because "MAR"
    // is what remains. A field shorter than the key cannot match, and an empty key matches any
    // value that is not null.
    if (options & loPartialKey) {
        if (x.size() < y.size())
            return false;
        x = x.substr(0, y.size());
    }
    return (options & loCaseInsensitive) ? SameText(x, y) : x == y;
}

// A value in the kind its field stores, so the record holds what the database would give back.
TDAValue ToFieldKind(const TDAValue& v, TFieldType type, int scale) {
    // Null has no kind to convert, so it passes through for every field type.
    if (v.IsNull())
        return v;
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: return TDAValue::FromInteger(v.AsInt64());
    case ftFMTBcd: {
        TDAValue d;
        switch (v.Kind()) {
        case TDAValueKind::Integer: d = TDAValue::FromDecimal(v.Scaled(), 0); break;
        case TDAValueKind::Decimal: d = v; break;
        case TDAValueKind::Float: {
            // A floating value is scaled by powers of ten and rounded once: 12.5 for scale 2
            // becomes 1250. It is then already at the column's scale and skips the adjustment
            // below.
            long double f = v.AsFloat();
            for (int i = 0; i < scale; ++i)
                f *= 10;
            d = TDAValue::FromDecimal(static_cast<std::int64_t>(std::llround(f)), scale);
            return d;
        }
        default: d = TDAValue::FromDecimalText(v.AsString());
        }
        // Bring it to the column's scale, rounding half away from zero when it has more.
        std::int64_t s = d.Scaled();
        // With fewer decimals than the column, zeros are appended: 15 at scale 1 becomes 150 at
        // scale 2. The value is the same; only its stored form changes.
        int sc = d.Scale();
        while (sc < scale) {
            s *= 10;
            ++sc;
        }
        if (sc > scale) {
            std::int64_t p = 1;
            for (int i = scale; i < sc; ++i)
                p *= 10;
            // Worked case: 12345 at scale 3 going to scale 2 gives p = 10, q = 1234, r = 5; twice
            // r reaches p, so the result is 1235. For -12345, r is -5 and the result is -1235.
            std::int64_t q = s / p, r = s % p;
            if (r * 2 >= p)
                ++q;
            else if (r * 2 <= -p)
                --q;
            s = q;
            sc = scale;
        }
        return TDAValue::FromDecimal(s, sc);
    }
    case ftFloat: return TDAValue::FromFloat(v.AsFloat());
    // A date field drops the time of day; a time field, below, keeps the magnitude of the fraction
    // and drops the day. A full timestamp assigned to either is therefore accepted and cut.
    case ftDate: return TDAValue::FromDateTime(std::trunc(v.AsDateTime()));
    case ftTime: {
        TDateTime t = v.AsDateTime();
        return TDAValue::FromDateTime(std::fabs(t - std::trunc(t)));
    }
    case ftDateTime: return TDAValue::FromDateTime(v.AsDateTime());
    case ftBoolean: return TDAValue::FromBoolean(v.AsBoolean());
    case ftBytes:
    case ftVarBytes:
    case ftBlob: return TDAValue::FromBytes(v.AsBytes());
    // Bytes put into a text field stay bytes, without being decoded; every other kind is stored as
    // its text.
    default: return v.Kind() == TDAValueKind::Bytes ? v : TDAValue::FromText(v.AsString());
    }
}

// Releases a reference-counted client object at the end of a scope, whatever happens.
template <typename T>
class TRelease {
public:
    // Takes over the reference the caller already holds and adds none, so the same pointer must
    // not be released anywhere else.
    explicit TRelease(T* p = nullptr) : FP(p) {}
    ~TRelease() {
        if (FP)
            FP->release();
    }
    TRelease(const TRelease&) = delete;
    TRelease& operator=(const TRelease&) = delete;
    T* get() const { return FP; }
    T* operator->() const { return FP; }
    // Lets go of the object held before taking the new one. Execute relies on it to fill inMeta
    // inside a block and still have it when the statement runs.
    void reset(T* p) {
        if (FP)
            FP->release();
        FP = p;
    }

private:
    T* FP;
};

// Copies a value out of a message buffer. Going through memcpy avoids reading through a cast
// pointer, which would need the right alignment and would break the aliasing rules. Store does the
// same in the other direction.
template <typename T>
T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

std::string RightTrimBlanks(std::string s) {
    // With nothing but blanks there is no last character to keep, and the erase starts at 0, which
    // leaves an empty string.
    std::size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TvrnDASQL

TvrnDASQL::TvrnDASQL(void*) {}

TvrnDASQL::~TvrnDASQL() { FreeStatement(); }

// A prepared statement belongs to one attachment, so it is freed while the old connection is still
// set. Assigning the same connection again returns early and keeps the statement prepared.
void TvrnDASQL::SetConnection(TvrnDADatabase* value) {
    if (value == FConnection)
        return;
    FreeStatement();
    FConnection = value;
}

void TvrnDASQL::SetSQLText(const std::string& text) { FSQL = SplitTextLines(text); }

std::string TvrnDASQL::JoinLines() const { return JoinSQLLines(FSQL); }

// Brings the parameters in line with the SQL lines, which can be edited at any time without
// notice. The joined text is compared with the one last parsed; when it differs, the prepared
// statement is dropped, since it came from the old text, and names and positions are built again.
void TvrnDASQL::SyncParams() {
    std::string text = JoinLines();
    if (FParsed && text == FParsedText)
        return;
    FreeStatement();
    TParsedSQL parsed = ParseSQLParams(text);
    FParams.Rebuild(parsed.Names);
    FParsedNames = parsed.Names;
    FPositionalSQL = parsed.SQL;
    FParsedText = text;
    FParsed = true;
}

TvrnDAParams& TvrnDASQL::Params() {
    SyncParams();
    return FParams;
}

void TvrnDASQL::AssignParams(const TvrnDAParams& value) {
    // The names must come from the current text before they are used below to rebuild the
    // positions.
    SyncParams();
    FParams.Assign(value);
    // The positions belong to the text: they are laid again over the assigned parameters.
    FParams.Rebuild(FParsedNames);
}

// The statement's own transaction has priority, then the connection's default one; null when there
// is neither. It is worked out on each call, so a change of default is seen by the next execution.
TvrnDATransaction* TvrnDASQL::EffectiveTransaction() const {
    if (FTransaction)
        return FTransaction;
    return FConnection ? FConnection->DefaultTransaction() : nullptr;
}

// Undoes Prepare and may be called in any state, even twice. The cursor goes first because it was
// opened from this statement, and the column lists are emptied because Prepare appends to them.
void TvrnDASQL::FreeStatement() {
    CloseCursor();
    if (FOutMeta) {
        FOutMeta->release();
        FOutMeta = nullptr;
    }
    if (FStatement) {
        TFbStatus st;
        // In the Firebird API a successful free also releases the interface; after a failed one
        // the reference is still ours and has to be released by hand. Closing cursors and BLOBs
        // follows the same rule.
        FStatement->free(&st);
        if (st.Failed())
            FStatement->release();
        FStatement = nullptr;
    }
    FColumns.clear();
    FOutOffsets.clear();
    FOutNullOffsets.clear();
    FOutBuffer.clear();
}

void TvrnDASQL::UnPrepare() { FreeStatement(); }

// Prepares once and keeps the result until the text or the connection changes. It needs a
// connection, a text that is not blank and a transaction, which it starts if necessary because
// Firebird prepares inside one. Afterwards the columns, the output layout and the row buffer are
// ready.
void TvrnDASQL::Prepare() {
    SyncParams();
    if (FStatement)
        return;
    if (!FConnection)
        throw EVrnError("La sentencia no tiene una conexión asignada");
    Firebird::IAttachment* att = FConnection->CheckedAttachment();
    if (Trim(FPositionalSQL).empty())
        throw EVrnError("La sentencia SQL está vacía");
    TvrnDATransaction* tr = EffectiveTransaction();
    if (!tr)
        throw EVrnError("La sentencia no tiene una transacción asignada");
    Firebird::ITransaction* handle = tr->EnsureStarted();
    if (tr->MainDatabase() != FConnection)
        tr->AddConnection(FConnection);

    TFbStatus st;
    // The server reads the statement text in the connection's character set, names and literals
    // included, so it must not travel as UTF-8.
    const std::string texto = FConnection->ConnectionCharset().FromUtf8(FPositionalSQL);
    Firebird::IStatement* stmt =
        att->prepare(&st, handle, static_cast<unsigned>(texto.size()), texto.c_str(),
                     TvrnDADatabase::SQLDialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.Check();
    FStatement = stmt;
    // FStatement is already set here, and its presence is what tells later calls that everything
    // is prepared. If describing the columns fails, it must be freed again, or the next call would
    // go on with half-filled columns.
    try {
        FStatementType = FStatement->getType(&st);
        st.Check();
        TRelease<Firebird::IMessageMetadata> described(FStatement->getOutputMetadata(&st));
        st.Check();
        unsigned count = described->getCount(&st);
        // The builder starts as a copy of the described output. Changing a column's type in it
        // asks the server to deliver the value converted.
        TRelease<Firebird::IMetadataBuilder> builder(described->getBuilder(&st));
        st.Check();
        // A setting made on this statement overrides the connection's. DecodeRow repeats the same
        // choice, so that the values fit the field types decided here.
        const bool enableBCD = FEnableBCDSet ? FEnableBCD : FConnection->Options().EnableBCD();
        for (unsigned i = 0; i < count; ++i) {
            TDAColumn c;
            c.Name = described->getAlias(&st, i);
            c.Field = described->getField(&st, i);
            c.Relation = described->getRelation(&st, i);
            // The lowest bit of an SQL type just says that the column may be null; 449 is 448
            // (SQL_VARYING) with that bit. It is removed to compare types and put back with "| 1"
            // when a type is set.
            c.SQLType = described->getType(&st, i) & ~1u;
            c.SubType = described->getSubType(&st, i);
            c.Scale = described->getScale(&st, i);
            c.Length = described->getLength(&st, i);
            c.Charset = described->getCharSet(&st, i);
            c.Nullable = described->isNullable(&st, i);
            st.Check();
            c.Name = Latin1ToUtf8(c.Name);
            c.Field = Latin1ToUtf8(c.Field);
            c.Relation = Latin1ToUtf8(c.Relation);
            // Binary floats arrive as doubles; types this client does not know (those of later
            // servers) arrive as their text.
            if (c.SQLType == SQL_FLOAT || c.SQLType == SQL_D_FLOAT) {
                builder->setType(&st, i, SQL_DOUBLE | 1);
                builder->setLength(&st, i, sizeof(double));
                c.SQLType = SQL_DOUBLE;
            } else if (!IsKnownOutputType(c.SQLType)) {
                // The column's description is changed together with the builder, since DecodeRow
                // goes by FColumns: the two must agree on type, length and scale or the buffer
                // would be read wrongly.
                builder->setType(&st, i, SQL_VARYING | 1);
                builder->setLength(&st, i, 128);
                builder->setCharSet(&st, i, TFbCharset::csNone);
                builder->setScale(&st, i, 0);
                c.SQLType = SQL_VARYING;
                c.Charset = TFbCharset::csNone;
                c.Length = 128;
                c.Scale = 0;
            }
            st.Check();
            c.FieldType = FieldTypeOf(c, enableBCD, FConnection);
            FColumns.push_back(c);
        }
        // The final layout is what the cursor must deliver, so it is kept as long as the
        // statement. The offsets are taken from it, not from the described one, because changed
        // types move the columns.
        FOutMeta = builder->getMetadata(&st);
        st.Check();
        // One buffer serves every row; each fetch overwrites it, and so a row has to be decoded
        // before the next one is asked for.
        FOutBuffer.assign(FOutMeta->getMessageLength(&st), 0);
        for (unsigned i = 0; i < count; ++i) {
            FOutOffsets.push_back(FOutMeta->getOffset(&st, i));
            FOutNullOffsets.push_back(FOutMeta->getNullOffset(&st, i));
        }
        st.Check();
    } catch (...) {
        FreeStatement();
        throw;
    }
}

// Tells whether the statement must be opened and fetched or just executed. The answer comes from
// the server, which makes it right for an EXECUTE BLOCK with SUSPEND too; asking prepares the
// statement if needed.
bool TvrnDASQL::HasCursor() {
    Prepare();
    TFbStatus st;
    unsigned flags = FStatement->getFlags(&st);
    st.Check();
    return (flags & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
}

// Maps the server's statement type to the public enumeration, preparing first. Types without a
// case of their own are reported as skOther.
TStatementKind TvrnDASQL::StatementKind() {
    Prepare();
    switch (FStatementType) {
    case isc_info_sql_stmt_select: return skSelect;
    case isc_info_sql_stmt_select_for_upd: return skSelectForUpdate;
    case isc_info_sql_stmt_insert: return skInsert;
    case isc_info_sql_stmt_update: return skUpdate;
    case isc_info_sql_stmt_delete: return skDelete;
    case isc_info_sql_stmt_ddl: return skDDL;
    case isc_info_sql_stmt_exec_procedure: return skExecProcedure;
    case isc_info_sql_stmt_savepoint: return skSavepoint;
    default: return skOther;
    }
}

const std::vector<TDAColumn>& TvrnDASQL::Columns() {
    Prepare();
    return FColumns;
}

namespace {

// Stores the bytes as a new BLOB within the given transaction and returns its 8-byte id, which is
// what a parameter carries. Empty input still creates a BLOB, one without content, so it stays
// different from null.
TBlobId WriteBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, const std::string& bytes) {
    TFbStatus st;
    ISC_QUAD id{};
    Firebird::IBlob* blob = att->createBlob(&st, tra, &id, 0, nullptr);
    st.Check();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Sent in pieces because a segment's length has to fit in 16 bits: 70000 bytes go as
        // 32768, 32768 and 4464.
        unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - pos, 32768));
        blob->putSegment(&st, chunk, bytes.data() + pos);
        if (st.Failed()) {
            // Cancelling uses a status of its own, so the first error is still in st when Check
            // raises it.
            TFbStatus ignore;
            blob->cancel(&ignore);
            if (ignore.Failed())
                blob->release();
            st.Check();
        }
        pos += chunk;
    }
    blob->close(&st);
    if (st.Failed()) {
        blob->release();
        st.Check();
    }
    TBlobId out;
    std::memcpy(out.data(), &id, sizeof id);
    return out;
}

// Reads a whole BLOB. A segment longer than the buffer arrives in several calls, each appended in
// order, until the server reports that there is no more data.
std::string ReadBlobBytes(Firebird::IAttachment* att, Firebird::ITransaction* tra, const TBlobId& id) {
    TFbStatus st;
    ISC_QUAD quad;
    std::memcpy(&quad, id.data(), sizeof quad);
    Firebird::IBlob* blob = att->openBlob(&st, tra, &quad, 0, nullptr);
    st.Check();
    std::string bytes;
    char buffer[32768];
    for (;;) {
        unsigned got = 0;
        int rc = blob->getSegment(&st, sizeof buffer, buffer, &got);
        if (st.Failed()) {
            blob->release();
            st.Check();
        }
        bytes.append(buffer, got);
        if (rc == Firebird::IStatus::RESULT_NO_DATA)
            break;
    }
    // By now all the bytes are here, so a failure to close is not raised; the interface is just
    // released.
    blob->close(&st);
    if (st.Failed())
        blob->release();
    return bytes;
}

} // namespace

TDAValue TvrnDASQL::ReadBlob(const TBlobId& id, const TDAColumn& column) {
    // A BLOB id is read in the transaction that produced the row. FCursorTransaction stays set
    // when the cursor closes, so BLOBs left pending can still be read after the last row, as long
    // as that transaction is active.
    TvrnDATransaction* tr = FCursorTransaction ? FCursorTransaction : EffectiveTransaction();
    if (!tr || !tr->Active())
        throw EVrnError("No se puede leer el BLOB: la transacción ya terminó");
    std::string bytes = ReadBlobBytes(FConnection->CheckedAttachment(), tr->Handle(), id);
    // Text BLOBs come transliterated to the connection's character set.
    if (column.SubType == isc_blob_text)
        return TDAValue::FromText(TFbCharset::DecodeAs(column.Charset, bytes));
    return TDAValue::FromBytes(bytes);
}

// Turns one output message into cells, one for each column. With readBlobs false a BLOB cell keeps
// its id and is marked pending, to be read when someone asks for its value.
void TvrnDASQL::DecodeRow(const unsigned char* buffer, TDARow& row, bool readBlobs) {
    row.assign(FColumns.size(), TDACell{});
    const bool enableBCD = FEnableBCDSet ? FEnableBCD : FConnection->Options().EnableBCD();
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TDAColumn& c = FColumns[i];
        TDACell& cell = row[i];
        // Each column has a null indicator of its own. When it is set, the data area holds nothing
        // of use and the cell stays as created, null.
        if (Load<short>(buffer + FOutNullOffsets[i]) != 0)
            continue;
        const unsigned char* p = buffer + FOutOffsets[i];
        // Integers carry their decimals in the column's scale. Raw 12345 with scale -2 is 123.45:
        // with BCD it is kept as 12345 and 2 decimals, otherwise it is divided by ten twice and
        // becomes floating.
        auto number = [&](std::int64_t v) {
            if (c.Scale >= 0)
                return TDAValue::FromInteger(v);
            if (enableBCD)
                return TDAValue::FromDecimal(v, -c.Scale);
            long double f = static_cast<long double>(v);
            for (int s = 0; s < -c.Scale; ++s)
                f /= 10;
            return TDAValue::FromFloat(f);
        };
        switch (c.SQLType) {
        case SQL_TEXT: {
            // A fixed-length column fills its whole length, padded with blanks. Those are removed
            // when FTrimFixedChar asks for it, but not from OCTETS data, where a byte of that
            // value belongs to the content.
            std::string bytes(reinterpret_cast<const char*>(p), c.Length);
            if (c.Charset == TFbCharset::csOctets) {
                cell.Value = TDAValue::FromBytes(bytes);
            } else {
                if (FTrimFixedChar)
                    bytes = RightTrimBlanks(bytes);
                cell.Value = TDAValue::FromText(TFbCharset::DecodeAs(c.Charset, bytes));
            }
            break;
        }
        case SQL_VARYING: {
            // A variable-length value starts with its length in two bytes; what follows it in the
            // buffer is not part of the value.
            auto len = Load<unsigned short>(p);
            std::string bytes(reinterpret_cast<const char*>(p + 2), len);
            if (c.Charset == TFbCharset::csOctets)
                cell.Value = TDAValue::FromBytes(bytes);
            else
                cell.Value = TDAValue::FromText(TFbCharset::DecodeAs(c.Charset, bytes));
            break;
        }
        case SQL_SHORT: cell.Value = number(Load<std::int16_t>(p)); break;
        case SQL_LONG: cell.Value = number(Load<std::int32_t>(p)); break;
        case SQL_INT64: cell.Value = number(Load<std::int64_t>(p)); break;
        case SQL_DOUBLE: cell.Value = TDAValue::FromFloat(Load<double>(p)); break;
        case SQL_TIMESTAMP:
            // A timestamp is the date in four bytes followed by the time in the next four, the
            // order in which Execute writes it.
            cell.Value = TDAValue::FromDateTime(MakeDateTime(Load<std::int32_t>(p), Load<std::uint32_t>(p + 4), true, true));
            break;
        case SQL_TYPE_DATE: cell.Value = TDAValue::FromDateTime(MakeDateTime(Load<std::int32_t>(p), 0, true, false)); break;
        case SQL_TYPE_TIME: cell.Value = TDAValue::FromDateTime(MakeDateTime(0, Load<std::uint32_t>(p), false, true)); break;
        case SQL_BOOLEAN: cell.Value = TDAValue::FromBoolean(*p != 0); break;
        case SQL_BLOB: {
            std::memcpy(cell.BlobId.data(), p, cell.BlobId.size());
            if (readBlobs)
                cell.Value = ReadBlob(cell.BlobId, c);
            else
                cell.BlobPending = true;
            break;
        }
        default: break; // arrays are not read
        }
    }
}

// Runs the statement with the current parameters. The input message is built in two passes: the
// first decides each parameter's type and length, the second writes the values at the offsets that
// follow from them. Then either a cursor is left open for Fetch, or the statement is executed and
// its single output row, if any, and affected count are kept.
void TvrnDASQL::Execute() {
    Prepare();
    // The last run's cursor, output row and count are dropped first, so that a failure further on
    // cannot leave old results looking like new ones.
    CloseCursor();
    FHasOutputRow = false;
    FOutputRow.clear();
    FRowsAffected = 0;
    TvrnDATransaction* tr = EffectiveTransaction();
    if (!tr)
        throw EVrnError("La sentencia no tiene una transacción asignada");
    // The transaction may have ended since the statement was prepared, so it is started again here
    // if needed.
    Firebird::ITransaction* handle = tr->EnsureStarted();
    Firebird::IAttachment* att = FConnection->CheckedAttachment();
    const TFbCharset& cs = FConnection->ConnectionCharset();

    TFbStatus st;
    TRelease<Firebird::IMessageMetadata> described(FStatement->getInputMetadata(&st));
    st.Check();
    TRelease<Firebird::IMessageMetadata> inMeta;
    std::vector<unsigned char> inBuffer;
    {
        unsigned count = described->getCount(&st);
        st.Check();
        const auto& positions = FParams.Positions();
        // The server counts placeholders, so a name used twice counts twice and is compared with
        // the positions, not with the distinct names.
        if (count != positions.size())
            throw EVrnError("La sentencia espera " + std::to_string(count) + " parámetros y tiene " +
                            std::to_string(positions.size()));
        // Each value travels in its own type; the server converts it to the column's type.
        struct TPlan {
            unsigned Type;
            int SubType = 0;
            int Scale = 0;
            unsigned Length = 0;
            unsigned Charset = 0;
            std::string Bytes;
            std::int64_t Int = 0;
            double Dbl = 0;
            int Date = 0;
            unsigned Time = 0;
            bool Null = false;
        };
        std::vector<TPlan> plans(count);
        TRelease<Firebird::IMetadataBuilder> builder(described->getBuilder(&st));
        st.Check();
        for (unsigned i = 0; i < count; ++i) {
            // Each position points to its parameter, which is how a name that appears several
            // times gets the same value in all its places.
            const TDAValue& v = positions[i]->AsVariant();
            // The type the server expects is used where the value alone does not decide: for
            // nulls, BLOBs, booleans and dates.
            unsigned dtype = described->getType(&st, i) & ~1u;
            TPlan& p = plans[i];
            p.Type = dtype;
            p.SubType = described->getSubType(&st, i);
            p.Scale = described->getScale(&st, i);
            p.Length = described->getLength(&st, i);
            p.Charset = described->getCharSet(&st, i);
            st.Check();
            if (v.IsNull()) {
                p.Null = true;
            } else if (dtype == SQL_BLOB) {
                // A BLOB parameter is written first, in the transaction that will run the
                // statement, and just its id goes into the message. Text is converted to the
                // connection's character set; bytes go unchanged.
                std::string bytes = v.Kind() == TDAValueKind::Bytes ? v.AsBytes() : cs.FromUtf8(v.AsString());
                TBlobId id = WriteBlob(att, handle, bytes);
                p.Bytes.assign(reinterpret_cast<const char*>(id.data()), id.size());
            } else {
                switch (v.Kind()) {
                case TDAValueKind::Boolean:
                    // Firebird does not convert BOOLEAN to a number, so for a target of another
                    // type the value travels as the integer 1 or 0.
                    if (dtype == SQL_BOOLEAN) {
                        p.Type = SQL_BOOLEAN;
                        p.Length = 1;
                    } else {
                        p.Type = SQL_INT64;
                        p.Length = 8;
                    }
                    p.Scale = 0;
                    p.Int = v.AsBoolean() ? 1 : 0;
                    break;
                case TDAValueKind::Integer:
                case TDAValueKind::Decimal:
                    // Exact numbers travel as a 64-bit integer with a scale. The value counts
                    // decimals upwards and Firebird downwards, hence the sign: 123.45 is sent as
                    // 12345 with scale -2.
                    p.Type = SQL_INT64;
                    p.Length = 8;
                    p.Scale = -v.Scale();
                    p.Int = v.Scaled();
                    break;
                case TDAValueKind::Float:
                    p.Type = SQL_DOUBLE;
                    p.Length = 8;
                    p.Scale = 0;
                    p.Dbl = static_cast<double>(v.AsFloat());
                    break;
                case TDAValueKind::DateTime:
                    // Both halves are computed, and the expected type decides which are sent: just
                    // the date, just the time, or, for any other target, a full timestamp that the
                    // server converts.
                    SplitDateTime(v.AsDateTime(), p.Date, p.Time);
                    p.Scale = 0;
                    if (dtype == SQL_TYPE_DATE) {
                        p.Type = SQL_TYPE_DATE;
                        p.Length = 4;
                    } else if (dtype == SQL_TYPE_TIME) {
                        p.Type = SQL_TYPE_TIME;
                        p.Length = 4;
                    } else {
                        p.Type = SQL_TIMESTAMP;
                        p.Length = 8;
                    }
                    break;
                case TDAValueKind::Text:
                case TDAValueKind::Bytes: {
                    const bool binary = v.Kind() == TDAValueKind::Bytes;
                    p.Bytes = binary ? v.AsBytes() : cs.FromUtf8(v.AsString());
                    // The limit is in bytes after conversion, the longest VARCHAR Firebird takes.
                    // Checking here gives a message with the parameter's position, counted from 1.
                    if (p.Bytes.size() > 32765)
                        throw EVrnError("El valor del parámetro " + std::to_string(i + 1) +
                                        " excede la longitud máxima de una cadena");
                    p.Type = SQL_VARYING;
                    // The declared length is at least 1 even for an empty string; the true length,
                    // 0, goes in the prefix written with the value.
                    p.Length = static_cast<unsigned>(std::max<std::size_t>(p.Bytes.size(), 1));
                    // Marking bytes as OCTETS keeps the server from transliterating them; text is
                    // declared in the character set it has just been converted to.
                    p.Charset = binary ? TFbCharset::csOctets : cs.Id();
                    p.Scale = 0;
                    p.SubType = 0;
                    break;
                }
                case TDAValueKind::Null: break;
                }
            }
            // The value travels in a type other than the expected one, so type, length, scale and
            // subtype are all replaced. When the types agree, the branch below still sets the
            // length, which follows the value and not the column.
            if (!p.Null && p.Type != dtype) {
                builder->setType(&st, i, p.Type | 1);
                builder->setLength(&st, i, p.Length);
                builder->setScale(&st, i, p.Scale);
                builder->setSubType(&st, i, 0);
                if (p.Type == SQL_VARYING)
                    builder->setCharSet(&st, i, p.Charset);
            } else if (!p.Null) {
                builder->setType(&st, i, p.Type | 1);
                builder->setLength(&st, i, p.Type == SQL_BLOB ? 8 : p.Length);
                builder->setScale(&st, i, p.Scale);
                if (p.Type == SQL_VARYING || p.Type == SQL_TEXT) {
                    builder->setCharSet(&st, i, p.Charset);
                    if (p.Type == SQL_TEXT) {
                        // A fixed-length parameter takes the value as a variable one.
                        builder->setType(&st, i, SQL_VARYING | 1);
                        p.Type = SQL_VARYING;
                    }
                }
            } else {
                // A null keeps the described type and just has to be declared nullable; without
                // that bit the server would have no indicator to look at.
                builder->setType(&st, i, dtype | 1);
            }
            st.Check();
        }
        // Offsets exist once the builder has produced the final layout, which is why the values
        // wait in plans until now.
        inMeta.reset(builder->getMetadata(&st));
        st.Check();
        inBuffer.assign(inMeta->getMessageLength(&st), 0);
        for (unsigned i = 0; i < count; ++i) {
            unsigned off = inMeta->getOffset(&st, i);
            unsigned nullOff = inMeta->getNullOffset(&st, i);
            st.Check();
            TPlan& p = plans[i];
            // The indicator is -1 for null and 0 for a value. The data area of a null stays zero
            // from the initial fill.
            Store<short>(&inBuffer[nullOff], p.Null ? -1 : 0);
            if (p.Null)
                continue;
            unsigned char* dst = &inBuffer[off];
            switch (p.Type) {
            case SQL_BOOLEAN: *dst = static_cast<unsigned char>(p.Int); break;
            case SQL_INT64: Store<std::int64_t>(dst, p.Int); break;
            case SQL_DOUBLE: Store<double>(dst, p.Dbl); break;
            case SQL_TYPE_DATE: Store<std::int32_t>(dst, p.Date); break;
            case SQL_TYPE_TIME: Store<std::uint32_t>(dst, p.Time); break;
            case SQL_TIMESTAMP:
                Store<std::int32_t>(dst, p.Date);
                Store<std::uint32_t>(dst + 4, p.Time);
                break;
            case SQL_BLOB: std::memcpy(dst, p.Bytes.data(), 8); break;
            case SQL_VARYING:
                // The same form DecodeRow reads: two bytes of length, then the text. The size
                // check in the first pass keeps the length within those 16 bits.
                Store<unsigned short>(dst, static_cast<unsigned short>(p.Bytes.size()));
                std::memcpy(dst + 2, p.Bytes.data(), p.Bytes.size());
                break;
            default: break;
            }
        }
    }

    const unsigned flags = FStatement->getFlags(&st);
    st.Check();
    if (flags & Firebird::IStatement::FLAG_HAS_CURSOR) {
        Firebird::IResultSet* cursor =
            FStatement->openCursor(&st, handle, inMeta.get(), inBuffer.empty() ? nullptr : inBuffer.data(), FOutMeta, 0);
        st.Check();
        // Stored after the check, so that FCursor is null unless a cursor is really open. Fetch
        // and CloseCursor depend on that.
        FCursor = cursor;
        FCursorTransaction = tr;
    } else {
        bool hasOutput = !FColumns.empty();
        FStatement->execute(&st, handle, inMeta.get(), inBuffer.empty() ? nullptr : inBuffer.data(),
                            hasOutput ? FOutMeta : nullptr, hasOutput ? FOutBuffer.data() : nullptr);
        st.Check();
        // Set before the output row is decoded, because ReadBlob looks here first for the
        // transaction.
        FCursorTransaction = tr;
        if (hasOutput) {
            // BLOBs of a single output row are read at once, whatever the deferred setting says,
            // since the row is handed out complete.
            DecodeRow(FOutBuffer.data(), FOutputRow, true);
            FHasOutputRow = true;
        }
        // The count is asked for data changes and for procedures, the type under which Firebird
        // can report an INSERT with RETURNING. Other statements leave it at 0.
        if (FStatementType == isc_info_sql_stmt_insert || FStatementType == isc_info_sql_stmt_update ||
            FStatementType == isc_info_sql_stmt_delete || FStatementType == isc_info_sql_stmt_exec_procedure) {
            FRowsAffected = static_cast<std::int64_t>(FStatement->getAffectedRecords(&st));
            st.Check();
        }
    }
}

// Gives the next row, or false when there is none or no cursor is open. The end of the rows closes
// the cursor, so calling again simply returns false.
bool TvrnDASQL::Fetch(TDARow& row) {
    if (!FCursor)
        return false;
    TFbStatus st;
    int rc = FCursor->fetchNext(&st, FOutBuffer.data());
    st.Check();
    if (rc != Firebird::IStatus::RESULT_OK) {
        CloseCursor();
        return false;
    }
    DecodeRow(FOutBuffer.data(), row, !FDeferredBlobRead);
    return true;
}

// Closes the cursor if there is one. It is used while cleaning up and does not report a failed
// close; the interface is released and the pointer cleared in either case.
void TvrnDASQL::CloseCursor() {
    if (!FCursor)
        return;
    TFbStatus st;
    FCursor->close(&st);
    if (st.Failed())
        FCursor->release();
    FCursor = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Options

TvrnDADatasetOptions::TvrnDADatasetOptions() {
    // With SetEmptyStrToNull, TField stores an empty text as null; DefaultValues makes opening
    // look up the columns' defaults, which the defaults buffer later switches off for an unchanged
    // SELECT; DeferredBlobRead leaves BLOBs on the server until their value is used.
    SetEmptyStrToNull = true;
    SetFieldsReadOnly = false;
    RequiredFields = false;
    DefaultValues = true;
    StrictUpdate = false;
    AutoPrepare = true;
    QueryRowsAffected = false;
    CacheBlobs = false;
    CacheArrays = false;
    DeferredBlobRead = true;
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TCustomDADataSet* dataSet, int index, const TDAColumn& column, TFieldType type)
    : FDataSet(dataSet), FIndex(index), FColumn(column), FName(column.Name), FDataType(type) {
    switch (column.SQLType) {
    case SQL_TEXT:
    case SQL_VARYING: {
        // The server describes lengths in bytes, while a field's size is in characters. A UTF-8
        // column of 40 bytes holds 10 characters, at four bytes each.
        unsigned bytesPerChar = 1;
        if (column.Charset == TFbCharset::csUtf8)
            bytesPerChar = 4;
        else if (column.Charset == TFbCharset::csUnicodeFss)
            bytesPerChar = 3;
        FSize = static_cast<int>(column.Length / bytesPerChar);
        break;
    }
    default: break;
    }
    // The server's scale of -2 becomes 2 decimals. ToFieldKind uses it to bring assigned values to
    // the column's precision.
    if (type == ftFMTBcd)
        FScale = -column.Scale;
}

// Table and column as the database names them, whatever alias the SELECT gives. Empty for an
// expression, which has no table behind it.
std::string TField::Origin() const {
    if (FColumn.Relation.empty() || FColumn.Field.empty())
        return {};
    return FColumn.Relation + "." + FColumn.Field;
}

// A field holds no value of its own. Each reader asks the data set for the cell at its index, so
// the same TField follows the current record, including the edit buffer, and loads a pending BLOB
// on the way.
TDAValue TField::AsVariant() const { return FDataSet->CurrentValue(FIndex); }
bool TField::IsNull() const { return FDataSet->CurrentValue(FIndex).IsNull(); }
std::string TField::AsString() const { return FDataSet->CurrentValue(FIndex).AsString(); }
int TField::AsInteger() const { return FDataSet->CurrentValue(FIndex).AsInteger(); }
std::int64_t TField::AsLargeInt() const { return FDataSet->CurrentValue(FIndex).AsInt64(); }
long double TField::AsFloat() const { return FDataSet->CurrentValue(FIndex).AsFloat(); }
TDateTime TField::AsDateTime() const { return FDataSet->CurrentValue(FIndex).AsDateTime(); }
bool TField::AsBoolean() const { return FDataSet->CurrentValue(FIndex).AsBoolean(); }
std::string TField::AsBytes() const { return FDataSet->CurrentValue(FIndex).AsBytes(); }

// The value as the database holds it: bytes unchanged, text converted back from UTF-8 to the
// connection's character set, or to Latin-1 when the data set has no connection.
std::string TField::RawBytes() const {
    const TDAValue& v = FDataSet->CurrentValue(FIndex);
    if (v.Kind() == TDAValueKind::Bytes)
        return v.AsBytes();
    const TvrnDADatabase* db = FDataSet->Connection();
    return db ? db->ConnectionCharset().FromUtf8(v.AsString()) : Utf8ToLatin1(v.AsString());
}

// The common path of all the setters below. A read-only field refuses the value; otherwise it is
// turned into the field's kind, so 12.5 in a column with two decimals is stored as 1250 with scale
// 2. SetCurrentValue then refuses it unless the record is being edited or inserted.
void TField::SetAsVariant(const TDAValue& value) {
    if (FReadOnly)
        throw EVrnError("Field '" + FName + "' cannot be modified");
    TDAValue v = value;
    if (v.Kind() == TDAValueKind::Text && v.AsString().empty() && FDataSet->Options().SetEmptyStrToNull)
        v = TDAValue();
    FDataSet->SetCurrentValue(FIndex, ToFieldKind(v, FDataType, FScale));
}

void TField::SetAsString(const std::string& value) { SetAsVariant(TDAValue::FromText(value)); }
void TField::SetAsInteger(int value) { SetAsVariant(TDAValue::FromInteger(value)); }
void TField::SetAsLargeInt(std::int64_t value) { SetAsVariant(TDAValue::FromInteger(value)); }
void TField::SetAsFloat(long double value) { SetAsVariant(TDAValue::FromFloat(value)); }
void TField::SetAsDateTime(TDateTime value) { SetAsVariant(TDAValue::FromDateTime(value)); }
void TField::SetAsBoolean(bool value) { SetAsVariant(TDAValue::FromBoolean(value)); }
void TField::SetAsDecimal(const std::string& value) { SetAsVariant(TDAValue::FromDecimalText(value)); }
void TField::SetAsBytes(const std::string& bytes) { SetAsVariant(TDAValue::FromBytes(bytes)); }

// The text for editing. OnGetText receives the plain text and may replace it; its last argument is
// false here and true in DisplayText, so one handler can serve both.
std::string TField::Text() const {
    std::string text = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, false);
    return text;
}

std::string TField::DisplayText() const {
    std::string text = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, true);
    return text;
}

// A handler takes over the whole assignment: when there is one, nothing is stored unless the
// handler does it.
void TField::SetText(const std::string& text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

TDAValue TField::OldValue() const { return FDataSet->OldValue(FIndex); }

// ---------------------------------------------------------------------------------------------
// TCustomDADataSet

TCustomDADataSet::TCustomDADataSet(std::unique_ptr<TDADataSetOptions> options)
    : FCommand(std::make_unique<TvrnDASQL>()), FOptions(std::move(options)) {}

// Leaves no pointer to this object behind. It is closed without events, removed from its master,
// and its details lose their link to it. It is then unregistered from the transactions and the
// connection, which would otherwise notify an object that no longer exists.
TCustomDADataSet::~TCustomDADataSet() {
    QuietClose();
    SetMasterSource(nullptr);
    for (TCustomDADataSet* d : std::vector<TCustomDADataSet*>(FDetails))
        d->FMaster = nullptr;
    if (FTransaction)
        FTransaction->UnregisterDataSet(this);
    if (FCursorTransaction && FCursorTransaction != FTransaction)
        FCursorTransaction->UnregisterDataSet(this);
    for (TvrnDATransaction* t : FOtherTransactions)
        t->UnregisterDataSet(this);
    if (FConnection)
        FConnection->UnregisterDataSet(this);
}

// Changing the connection closes the data set without events and drops the prepared statement
// before the new one is set. An assigned transaction is also told of the new connection, so that
// it can cover it.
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

// Registers with a transaction to hear when it ends or is destroyed. Those other than FTransaction
// are remembered, once each, so that the destructor can unregister from them.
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
    // If the old transaction is also watched for another reason, such as writing, the registration
    // has to stay, or its end would go unnoticed.
    if (FTransaction && std::find(FOtherTransactions.begin(), FOtherTransactions.end(), FTransaction) == FOtherTransactions.end())
        FTransaction->UnregisterDataSet(this);
    FTransaction = value;
    FCommand->SetTransaction(value);
    if (value) {
        value->RegisterDataSet(this);
        if (FConnection)
            value->AddConnection(FConnection);
    }
}

// Removes each reference to a transaction that is going away: the open cursor, the assigned
// transaction, the watched list and the record commands, which keep the one they last ran in.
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
}

void TCustomDADataSet::CheckConnection() const {
    if (!FConnection)
        throw EVrnError("El conjunto de datos no tiene una conexión asignada");
    if (!FConnection->Connected())
        throw EVrnError("La conexión a la base de datos no está abierta");
}

// Runs the hooks around InternalOpen. The state changes once the rows are there, so an exception
// while opening leaves the data set inactive. Opening an open data set does nothing.
void TCustomDADataSet::Open() {
    if (Active())
        return;
    DoBeforeOpen();
    InternalOpen();
    FState = dsBrowse;
    DoAfterOpen();
}

void TCustomDADataSet::Close() {
    if (!Active())
        return;
    DoBeforeClose();
    InternalClose();
    FState = dsInactive;
    if (AfterClose)
        AfterClose(*this);
}

// Closes without events, for destruction and for changes of SQL, connection or transaction. Even
// an inactive data set can hold a cursor, when opening failed after the statement had run, so the
// cursor is closed in that case too.
void TCustomDADataSet::QuietClose() {
    if (!Active()) {
        FCommand->CloseCursor();
        return;
    }
    InternalClose();
    FState = dsInactive;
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
    // Reached just by statements without a cursor; for the others, opening takes the master's
    // values itself.
    FillFromMaster();
    FCommand->Execute();
    TvrnDATransaction* tr = FCommand->EffectiveTransaction();
    // The commit is a retaining one, which keeps the transaction usable for other data sets that
    // share it.
    if (FAutoCommit && tr && tr->Active())
        tr->CommitRetaining();
}

// Gives each parameter named like a field of the master the value of the master's current record.
// Parameters without such a field keep what the caller set, and with a closed master none is
// touched.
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

// Runs the SELECT and prepares the rows in memory. The parameters are filled before execution, and
// the fields are created before the defaults are read, since those are stored in the fields. A
// statement that yields neither a cursor nor an output row is refused.
void TCustomDADataSet::InternalOpen() {
    CheckConnection();
    FCommand->SetDeferredBlobRead(FOptions->DeferredBlobRead);
    FCommand->SetTrimFixedChar(FOptions->TrimFixedChar);
    FillFromMaster();
    FCommand->Execute();
    if (!FCommand->CursorOpen()) {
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
    // Watching the cursor's transaction is what brings the call to TransactionEnding before a
    // commit or rollback cuts off the remaining rows.
    WatchTransaction(FCursorTransaction);
    if (FOptions->DefaultValues)
        ReadServerDefaults();
    // One row is fetched at once, so that it is known whether the result is empty. The rest come
    // as navigation asks for them.
    if (!FAllFetched)
        FetchOne();
    // FCurrent indexes FRows from 0, and -1 means that there is no record.
    FCurrent = FRows.empty() ? -1 : 0;
    FBof = true;
    FEof = FRows.empty();
    FModified = false;
}

void TCustomDADataSet::InternalClose() {
    FCommand->CloseCursor();
    FRows.clear();
    FFields.clear();
    FEditRow.clear();
    FOldRow.clear();
    FCurrent = -1;
    FEof = FBof = true;
    // With nothing left to fetch, a stray FetchOne on a closed data set answers false and does not
    // reach the command.
    FAllFetched = true;
    FModified = false;
    FCursorTransaction = nullptr;
}

void TCustomDADataSet::CreateFields() {
    FFields.clear();
    const auto& columns = FCommand->Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto f = std::make_unique<TField>(this, static_cast<int>(i), columns[i], columns[i].FieldType);
        // Required applies to NOT NULL columns that come from a table; a computed column has no
        // table, and nobody could be asked to fill it.
        f->SetRequired(FOptions->RequiredFields && !columns[i].Nullable && !columns[i].Relation.empty());
        FFields.push_back(std::move(f));
    }
}

void TCustomDADataSet::ReadServerDefaults() {
    // The declared DEFAULT of each column of a table, from the column or else its domain.
    std::vector<std::string> relations;
    // Each table is listed once, even when many columns come from it, so the query below runs once
    // per table. Expressions have no table and are passed over.
    for (const auto& f : FFields) {
        const std::string& r = f->Column().Relation;
        if (!r.empty() && std::find(relations.begin(), relations.end(), r) == relations.end())
            relations.push_back(r);
    }
    if (relations.empty())
        return;
    TvrnDASQL q;
    q.SetConnection(FConnection);
    // The lookup runs in the SELECT's own transaction but with a separate statement, so the main
    // cursor stays open and in place.
    q.SetTransaction(FCommand->EffectiveTransaction());
    q.SetSQLText("SELECT RF.RDB$FIELD_NAME, COALESCE(RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE) "
                 "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                 "WHERE RF.RDB$RELATION_NAME = :R");
    // The default's source is a text BLOB. It is used right after each fetch, so it is read with
    // the row.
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
            // The stored source includes the keyword: "DEFAULT 0" leaves "0", the form that
            // ApplyDefaultExpressions interprets.
            if (source.size() >= 7 && SameText(source.substr(0, 7), "DEFAULT"))
                source = Trim(source.substr(7));
            // Compared by table and original column, so a column under an alias gets its default,
            // and so does one selected twice.
            for (auto& f : FFields)
                if (f->Column().Relation == rel && f->Column().Field == column)
                    f->SetDefaultExpression(source);
        }
    }
}

// Moves one row from the cursor to the end of FRows. Rows are added in server order and existing
// indexes stay valid. False means that the result is exhausted, which is remembered.
bool TCustomDADataSet::FetchOne() {
    if (FAllFetched)
        return false;
    TDARow row;
    if (!FCommand->Fetch(row)) {
        FAllFetched = true;
        return false;
    }
    FRows.push_back(std::move(row));
    return true;
}

void TCustomDADataSet::FetchAll() {
    while (FetchOne()) {
    }
}

// Reads each BLOB of the row that has been left on the server and clears its mark, so it is not
// read twice.
void TCustomDADataSet::LoadPendingBlobs(TDARow& row) {
    const auto& columns = FCommand->Columns();
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i].BlobPending)
            continue;
        row[i].Value = FCommand->ReadBlob(row[i].BlobId, columns[i]);
        row[i].BlobPending = false;
    }
}

void TCustomDADataSet::TransactionEnding(TvrnDATransaction* transaction) {
    // A data set whose cursor runs in another transaction loses nothing, and ignores the notice.
    if (!Active() || FCursorTransaction != transaction)
        return;
    // Rows and BLOBs are read while the transaction still lives, so the data set stays usable.
    FetchAll();
    for (auto& row : FRows)
        LoadPendingBlobs(row);
    if (!FEditRow.empty())
        LoadPendingBlobs(FEditRow);
    // From here on the rows live in memory alone; with the transaction forgotten, its later
    // destruction no longer closes the data set.
    FCommand->CloseCursor();
    FCursorTransaction = nullptr;
}

// A normal close comes first, so that the close events run. If one of them throws, the data set is
// closed without events, because the connection will go anyway. The statements are then freed
// while the attachment still exists.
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
}

// -- values of the current record ---------------------------------------------------------------

void TCustomDADataSet::CheckActive() const {
    if (!Active())
        throw EVrnError("El conjunto de datos está cerrado");
}

// During an edit or insert the record is the edit buffer, not the stored row, so what the user has
// typed is what fields show and what gets posted.
TDARow& TCustomDADataSet::CurrentRow() {
    if (FState == dsEdit || FState == dsInsert)
        return FEditRow;
    if (FCurrent < 0 || FCurrent >= static_cast<int>(FRows.size()))
        throw EVrnError("El conjunto de datos no tiene un registro actual");
    return FRows[static_cast<std::size_t>(FCurrent)];
}

// Reads a cell of the current record and loads its BLOB on first use; the loaded value stays in
// the row. With no record in browse mode it returns a shared null, so fields of an empty data set
// read as null and do not raise.
const TDAValue& TCustomDADataSet::CurrentValue(int index) {
    static const TDAValue kNull;
    CheckActive();
    if ((FState == dsBrowse) && (FCurrent < 0 || FCurrent >= static_cast<int>(FRows.size())))
        return kNull;
    TDACell& cell = CurrentRow()[static_cast<std::size_t>(index)];
    if (cell.BlobPending) {
        cell.Value = FCommand->ReadBlob(cell.BlobId, FCommand->Columns()[static_cast<std::size_t>(index)]);
        cell.BlobPending = false;
    }
    return cell.Value;
}

void TCustomDADataSet::SetCurrentValue(int index, const TDAValue& value) {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        throw EVrnError("El conjunto de datos no está en modo de edición o inserción");
    TDACell& cell = FEditRow[static_cast<std::size_t>(index)];
    cell.Value = value;
    // The assigned value replaces the BLOB. If the mark stayed, the next read would fetch the
    // server's content over it.
    cell.BlobPending = false;
    FModified = true;
}

TDAValue TCustomDADataSet::OldValue(int index) const {
    // Edit copied the row after loading its BLOBs, so the old values are complete here. A record
    // being inserted has none, and gives null.
    if (FState == dsEdit)
        return FOldRow[static_cast<std::size_t>(index)].Value;
    if (FState == dsInsert)
        return {};
    if (FCurrent >= 0 && FCurrent < static_cast<int>(FRows.size()))
        return FRows[static_cast<std::size_t>(FCurrent)][static_cast<std::size_t>(index)].Value;
    return {};
}

// -- navigation ---------------------------------------------------------------------------------

void TCustomDADataSet::CheckBrowseMode() {
    CheckActive();
    if (FState == dsEdit || FState == dsInsert) {
        if (FModified)
            Post();
        else
            Cancel();
    }
}

bool TCustomDADataSet::IsEmpty() const { return !Active() || FRows.empty(); }

// Has to bring the remaining rows to memory to count them, which can be costly for a large result.
int TCustomDADataSet::RecordCount() {
    if (!Active())
        return 0;
    FetchAll();
    return static_cast<int>(FRows.size());
}

// Counted from 1; 0 means closed or without a record.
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
    // A row in memory is used before another is fetched. FetchOne appends just one, so the index
    // increased below is valid either way. At the end the position stays on the last row and FEof
    // alone tells the caller.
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

// Returns how many records it really moved, negative when going back. On the third of 5 rows, a
// distance of 4 moves twice, the next step sets FEof and the loop stops, with 2 as the result.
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

// Goes to the first row, from the top, whose fields match all the values. Field names are
// separated by semicolons and blank ones are skipped; an unknown name, or a number of values that
// differs, raises. When nothing matches, the position stays where it was.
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
            TDACell& cell = FRows[r][static_cast<std::size_t>(indexes[k])];
            // Key fields can be BLOBs too; one still on the server is read before it is compared.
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

// Ignores case. When two columns share a name, the first is returned.
TField* TCustomDADataSet::FindField(const std::string& name) const {
    for (const auto& f : FFields)
        if (SameText(f->FieldName(), name))
            return f.get();
    return nullptr;
}

TField* TCustomDADataSet::FieldByName(const std::string& name) const {
    if (TField* f = FindField(name))
        return f;
    throw EVrnError("Field '" + name + "' not found");
}

// -- editing ------------------------------------------------------------------------------------

void TCustomDADataSet::ApplyDefaultExpressions() {
    // Fills the new record with the defaults this side can work out: quoted literals, the date and
    // user keywords, booleans and numbers. The others are skipped and their fields stay null.
    for (auto& f : FFields) {
        std::string expr = Trim(f->DefaultExpression());
        if (expr.empty())
            continue;
        TDAValue v;
        std::string upper = UpperCase(expr);
        try {
            if (expr.size() >= 2 && expr.front() == '\'' && expr.back() == '\'') {
                // The outer quotes are removed and doubled ones reduced, so 'It''s' gives It's.
                std::string text = ReplaceAll(expr.substr(1, expr.size() - 2), "''", "'");
                std::string t = UpperCase(text);
                bool isDate = f->DataType() == ftDate || f->DataType() == ftTime || f->DataType() == ftDateTime;
                // 'NOW', 'TODAY' and the like are Firebird's date literals, and mean a date just
                // in date or time fields. In a text field the same word is plain text.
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
                // The full date and time serves all four keywords; ToFieldKind cuts off the day
                // when the field is a time.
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
            // Written straight into the buffer, not through SetCurrentValue, so FModified stays
            // false. A new record that has nothing but defaults is then cancelled, not posted,
            // when the user moves away.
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
    // The new row goes before the current one, or to the start when there is none. FCurrent is not
    // moved, so after a cancel the old record is current again.
    FInsertAt = FCurrent < 0 ? 0 : FCurrent;
    FState = dsInsert;
    FModified = false;
    // Defaults come before OnNewRecord, so the handler can replace them; what it assigns counts as
    // a change.
    ApplyDefaultExpressions();
    if (OnNewRecord)
        OnNewRecord(*this);
    if (AfterInsert)
        AfterInsert(*this);
}

void TCustomDADataSet::Append() {
    CheckBrowseMode();
    // All rows must be in memory, or rows fetched later would end up after the one that was added
    // as the last.
    FetchAll();
    FCurrent = static_cast<int>(FRows.size()) - 1;
    Insert();
    // Insert has just set the position to before the last row; it is corrected to the end.
    FInsertAt = static_cast<int>(FRows.size());
}

void TCustomDADataSet::Edit() {
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    // With no record to change, editing an empty data set starts a new one.
    if (FRows.empty()) {
        Insert();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    TDARow& row = FRows[static_cast<std::size_t>(FCurrent)];
    // BLOBs are loaded before the row is copied, so that both copies have the real content and the
    // update can send it back or compare with it.
    LoadPendingBlobs(row);
    FEditRow = row;
    FOldRow = row;
    FState = dsEdit;
    FModified = false;
    if (AfterEdit)
        AfterEdit(*this);
}

// Sends the record to the database and then stores it in FRows. BeforePost runs before the
// required fields are checked, so it can still fill them. If the check or the statement raises,
// the data set stays in edit or insert with the values intact.
void TCustomDADataSet::Post() {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    if (BeforePost)
        BeforePost(*this);
    for (const auto& f : FFields)
        if (f->Required() && FEditRow[static_cast<std::size_t>(f->Index())].Value.IsNull())
            throw EVrnError("Field '" + f->FieldName() + "' must have a value");
    // The Apply methods may change FEditRow with values the server returns, so it is copied into
    // FRows afterwards.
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
    FState = dsBrowse;
    FModified = false;
    FEof = false;
    // The state is browse again by this point, so a refresh started in the hook writes into the
    // stored row.
    DoAfterPost();
}

void TCustomDADataSet::Cancel() {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    FEditRow.clear();
    FOldRow.clear();
    FState = dsBrowse;
    FModified = false;
    if (AfterCancel)
        AfterCancel(*this);
}

// On a record being inserted it just cancels, since the database knows nothing of it. Otherwise a
// pending edit is dropped, the statement runs, and the row leaves memory once the server has
// accepted.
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
    FEditRow = FOldRow;
    // When the statement fails the row stays in FRows and the position does not change; just the
    // copies are cleared.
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
    // The next row has moved into the deleted one's index. If there was none in memory, one more
    // is fetched; failing that, the position goes back one. Deleting the last of 3 rows leaves
    // FCurrent at 1, and deleting a single row leaves -1.
    if (FCurrent >= static_cast<int>(FRows.size()) && !FetchOne())
        FCurrent = static_cast<int>(FRows.size()) - 1;
    FEof = FRows.empty();
    FBof = FCurrent <= 0;
    if (AfterDelete)
        AfterDelete(*this);
    if (!FRows.empty())
        DoAfterScroll();
}

void TCustomDADataSet::RefreshRecord() {
    CheckActive();
    if (FRows.empty())
        return;
    ApplyRefresh();
}

// Runs the SELECT again and returns to the same record number, which may be another record if rows
// were added or removed. If number 5 was current and 3 rows remain, the third becomes current.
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
        }
    }
}

// By default a data set is read-only: writes raise, while a refresh does nothing. TvrnDADataset
// replaces all four.
void TCustomDADataSet::ApplyInsert() { throw EVrnError("El conjunto de datos no permite insertar registros"); }
void TCustomDADataSet::ApplyUpdate() { throw EVrnError("El conjunto de datos no permite modificar registros"); }
void TCustomDADataSet::ApplyDelete() { throw EVrnError("El conjunto de datos no permite eliminar registros"); }
void TCustomDADataSet::ApplyRefresh() {}

// One command for each kind of statement, created on first use and kept, so that repeated posts
// find theirs already prepared.
TvrnDASQL& TCustomDADataSet::RecordCommand(int kind) {
    auto& cmd = FRecordCommands[static_cast<std::size_t>(kind)];
    if (!cmd)
        cmd = std::make_unique<TvrnDASQL>();
    return *cmd;
}

// Runs an insert, update, delete or refresh for the current record. Parameters are filled by name
// from the record, and with copyResult the row that comes back is laid over it. Returns the number
// of affected rows, which is 0 for a SELECT.
std::int64_t TCustomDADataSet::RunRecordStatement(int kind, const std::vector<std::string>& sql,
                                                  TvrnDATransaction* transaction, bool copyResult) {
    CheckConnection();
    TvrnDASQL& cmd = RecordCommand(kind);
    cmd.SetConnection(FConnection);
    cmd.SetTransaction(transaction);
    if (cmd.SQL() != sql)
        cmd.SetSQL(sql);
    // The returned cells are marked as loaded when they are copied below, so their BLOBs must come
    // with the row.
    cmd.SetDeferredBlobRead(false);
    cmd.SetTrimFixedChar(FOptions->TrimFixedChar);
    // The write can run in a transaction that the SELECT does not use, and its destruction has to
    // be noticed as well.
    WatchTransaction(cmd.EffectiveTransaction());
    const bool editing = FState == dsEdit || FState == dsInsert;
    // While editing, new and old values come from the two buffers; in browse mode, as for a delete
    // or a refresh, both are the stored row.
    const TDARow& current = editing ? FEditRow : FRows[static_cast<std::size_t>(FCurrent)];
    const TDARow& old = editing ? FOldRow : FRows[static_cast<std::size_t>(FCurrent)];
    TvrnDAParams& params = cmd.Params();
    for (int i = 0; i < params.Count(); ++i) {
        TvrnDAParam* p = params.Items(i);
        const std::string& name = p->Name();
        // ":OLD_ID" takes ID as it was before the edit, which lets an update find its record after
        // the key was changed. When no field has the rest of the name, the whole name is tried as
        // a field.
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
        // A refresh SELECT gives a cursor, RETURNING can give a single output row; either way one
        // row is used. If none came back, the record stays as it is.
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
            // Columns are matched by name, so the statement may return some of the fields, in any
            // order; those without a field are ignored.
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
    // An empty result causes no scroll, so active details are not reopened by it.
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

// Tells the handler first and then reopens each active detail, so that it takes its parameters
// from the new record. It must be closed first, because Open does nothing when active. The list is
// copied since a handler run by a detail could change it.
void TCustomDADataSet::DoAfterScroll() {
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
    // Follows the chain of masters upwards. A cycle would make DoAfterScroll reopen data sets
    // without end, so it is refused before any link is changed.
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

// ---------------------------------------------------------------------------------------------
// TvrnDADefaultValuesBuffer

TvrnDADefaultValuesBuffer::TvrnDADefaultValuesBuffer(TvrnDADataset* Dataset)
    : FDataset(Dataset), FParametrosCaptura(std::make_unique<TvrnParametrosCaptura>()) {
    // Field names are compared as the data set names them.
    FParametrosCaptura->SetCaseSensitive(true);
}

TvrnDADefaultValuesBuffer::~TvrnDADefaultValuesBuffer() = default;

// Decides before opening whether the server must be asked for defaults. A new SELECT text switches
// the lookup on and empties the buffer. If the text is the one saved with the defaults, the lookup
// is switched off and LoadDefaults supplies them after opening.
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

// Runs before closing, while the fields still exist, and keeps their defaults together with the
// SELECT they belong to. It is marked as saved even when no field has a default, so such a table
// is not asked about again.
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

// Gives the saved defaults to the fields, which are created anew on each open. Without saved ones
// it does nothing, and what the server lookup found stays.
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

// Watching it lets TransactionDestroyed clear the pointer before anyone writes through it.
void TvrnDADataset::SetUpdateTransaction(TvrnDATransaction* value) {
    FUpdateTransaction = value;
    WatchTransaction(value);
}

void TvrnDADataset::TransactionDestroyed(TvrnDATransaction* transaction) {
    if (FUpdateTransaction == transaction)
        FUpdateTransaction = nullptr;
    TCustomDADataSet::TransactionDestroyed(transaction);
}

// FieldIndex is changed when the field exists and left as it was otherwise.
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

// Writes go to the update transaction when there is one, which allows a long-lived read
// transaction beside short writes; otherwise they share the SELECT's.
TvrnDATransaction* TvrnDADataset::WriteTransaction() const {
    if (FUpdateTransaction)
        return FUpdateTransaction;
    return FCommand->EffectiveTransaction();
}

// Commits a successful write under AutoCommit, keeping the transaction active. It is called after
// the strict check, so a write that touched the wrong number of rows is not committed here.
void TvrnDADataset::AfterWrite(TvrnDATransaction* transaction) {
    if (AutoCommit() && transaction && transaction->Active())
        transaction->CommitRetaining();
}

namespace {

void CheckStatement(const std::vector<std::string>& sql, const char* what) {
    if (Trim(JoinSQLLines(sql)).empty())
        throw EVrnError(std::string("El conjunto de datos no tiene sentencia para ") + what);
}

// Under StrictUpdate a write must touch exactly one row. 0 means that the record was not found,
// perhaps because someone else removed it; more than 1 means that the WHERE is too wide.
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
    // The statement runs in either case; strictness just decides whether its count is judged. An
    // error leaves the record in edit mode, since Post has not yet stored it.
    CheckStrict(Options().StrictUpdate, RunRecordStatement(kUpdateCommand, FUpdateSQL, tr, true), "Modificar");
    AfterWrite(tr);
}

void TvrnDADataset::ApplyDelete() {
    CheckStatement(FDeleteSQL, "eliminar");
    TvrnDATransaction* tr = WriteTransaction();
    CheckStrict(Options().StrictUpdate, RunRecordStatement(kDeleteCommand, FDeleteSQL, tr, false), "Eliminar");
    AfterWrite(tr);
}

void TvrnDADataset::ApplyRefresh() {
    if (Trim(JoinSQLLines(FRefreshSQL)).empty())
        return;
    // The row is read where it was written, so a refresh sees the transaction's own changes.
    RunRecordStatement(kRefreshCommand, FRefreshSQL, WriteTransaction(), true);
}

// The handler goes first because it may change the SELECT, and the buffer has to compare the final
// text. Both come before InternalOpen looks at the DefaultValues option.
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

// Saves the defaults here because InternalClose destroys the fields. A quiet close skips this
// hook, and so saves nothing.
void TvrnDADataset::DoBeforeClose() {
    TCustomDADataSet::DoBeforeClose();
    if (FDefaultValuesVrn)
        FDefaultValuesBuffer->GuardaDefaults();
}

// The record is read again before AfterPost, so that the handler sees what triggers and defaults
// put into it. Without a refresh statement just the handler runs.
void TvrnDADataset::DoAfterPost() {
    if (FRefreshAfterPost && !Trim(JoinSQLLines(FRefreshSQL)).empty() && Active())
        RefreshRecord();
    TCustomDADataSet::DoAfterPost();
}

// Runs on each change of record and then lets the base class notify AfterScroll and reopen the
// details, which see whatever the filter handler has done.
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
