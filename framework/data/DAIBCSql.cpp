/*
 * Prepares and runs one SQL statement at a time against Firebird, converting parameters to the
 * wire format and result rows back to the program's own values. SyncParams parses the text into
 * positional SQL and names, Prepare turns that into a statement with a described output message,
 * and Execute builds the input message and then opens a cursor or runs the statement directly.
 * Rows from Fetch and from a cursorless run both pass through DecodeRow. FColumns, FOutOffsets and
 * FOutNullOffsets run parallel and describe FOutBuffer, so Prepare fills them together and
 * FreeStatement clears them together. Text changes are noticed only when SyncParams compares the
 * joined lines with the last parsed text.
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
    // The time is rounded to whole milliseconds before it becomes a fraction of a day: 216000000
    // units are 21600000 ms, which gives 0.25 (06:00).
    double frac = hasTime ? std::round(iscTime / 10.0) / 86400000.0 : 0.0;
    if (!hasDate)
        return frac;
    // Day 15018 becomes 0 (1899-12-30) and 15017 becomes -1. On negative days the fraction is
    // subtracted, so 15017 at 06:00 yields -1.25 and not -0.75.
    double days = static_cast<double>(iscDate - kDateDelta);
    return days >= 0 ? days + frac : days - frac;
}

// The inverse of MakeDateTime. Truncating toward zero keeps the day and the magnitude of the
// fraction apart: -1.25 gives day -1 and fraction 0.25, hence date 15017 and time 216000000. With
// floor on negative values the day would come out as -2.
void SplitDateTime(TDateTime dt, int& iscDate, unsigned& iscTime) {
    double days = dt >= 0 ? std::floor(dt) : std::ceil(dt);
    double frac = std::fabs(dt - days);
    // Rounding to the nearest millisecond absorbs the binary error of the fraction, which
    // truncation could turn into a time one millisecond short.
    long long ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += dt >= 0 ? 1 : -1;
    }
    iscDate = static_cast<int>(days) + kDateDelta;
    iscTime = static_cast<unsigned>(ms * 10);
}

// Expects SQLType without its nullable bit, as Prepare stores it. Integer types with a negative
// scale are the storage form of NUMERIC and DECIMAL, so NUMERIC(9,2), a SQL_LONG with scale -2,
// becomes BCD or float and not an integer field.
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
        // The first dtText rule in the connection's map decides the field type of a text BLOB;
        // without a connection or such a rule it is ftWideMemo.
        if (c.SubType == isc_blob_text) {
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

// Types rejected here are requested from the server as text by Prepare. SQL_ARRAY counts as known,
// so its column keeps its own type in the message even though DecodeRow leaves its value unset.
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

// Copying the bytes avoids reading a typed value through a cast pointer, so p needs no particular
// alignment; sizeof(T) bytes must be readable there.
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

// Only spaces are removed, not tabs or line ends; a string made up of blanks becomes empty.
std::string RightTrimBlanks(std::string s) {
    std::size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TvrnDASQL

TvrnDASQL::TvrnDASQL(void*) {}

TvrnDASQL::~TvrnDASQL() { FreeStatement(); }

// A prepared statement belongs to the attachment it was prepared on, so it is freed before the
// connection changes. Setting the same connection again keeps the statement and an open cursor.
void TvrnDASQL::SetConnection(TvrnDADatabase* value) {
    if (value == FConnection)
        return;
    FreeStatement();
    FConnection = value;
}

// Only the lines are stored here. The old statement stays until the next SyncParams finds that the
// text differs.
void TvrnDASQL::SetSQLText(const std::string& text) { FSQL = SplitTextLines(text); }

std::string TvrnDASQL::JoinLines() const { return JoinSQLLines(FSQL); }

// Called ahead of each use of the parameters or the statement. While the text is unchanged it
// costs one join and one comparison; otherwise it closes the cursor, frees the statement and
// parses again.
void TvrnDASQL::SyncParams() {
    std::string text = JoinLines();
    if (FParsed && text == FParsedText)
        return;
    FreeStatement();
    TParsedSQL parsed;
    // With the parameter check off the text goes to the server untouched and has no named
    // parameters, which suits statements whose body contains colons of its own.
    if (FParamCheck)
        parsed = ParseSQLParams(text);
    else
        parsed.SQL = text;
    FParams.Rebuild(parsed.Names);
    FParsedNames = parsed.Names;
    FPositionalSQL = parsed.SQL;
    FParsedText = text;
    FParsed = true;
}

void TvrnDASQL::SetParamCheck(bool value) {
    if (value == FParamCheck)
        return;
    FParamCheck = value;
    // Clearing the flag forces a new parse even though the text is the same; the prepared
    // statement lives on until that parse happens.
    FParsed = false;
}

// Asking for the parameters after a text change also closes the open cursor and frees the
// statement, because it goes through SyncParams.
TvrnDAParams& TvrnDASQL::Params() {
    SyncParams();
    return FParams;
}

void TvrnDASQL::AssignParams(const TvrnDAParams& value) {
    SyncParams();
    FParams.Assign(value);
    // The positions belong to the text: they are laid again over the assigned parameters.
    FParams.Rebuild(FParsedNames);
}

// The statement's own transaction wins over the connection's default one. The result is null when
// neither exists, so callers check it before use.
TvrnDATransaction* TvrnDASQL::EffectiveTransaction() const {
    if (FTransaction)
        return FTransaction;
    return FConnection ? FConnection->DefaultTransaction() : nullptr;
}

// The cursor goes first because it was opened on the statement. The parsed text and the parameter
// values are kept, so a later Prepare can rebuild the statement without parsing again.
void TvrnDASQL::FreeStatement() {
    CloseCursor();
    if (FOutMeta) {
        FOutMeta->release();
        FOutMeta = nullptr;
    }
    FbFree(FStatement);
    FStatement = nullptr;
    FColumns.clear();
    FOutOffsets.clear();
    FOutNullOffsets.clear();
    FOutBuffer.clear();
}

void TvrnDASQL::UnPrepare() { FreeStatement(); }

// Does nothing when a statement for the current text already exists, so the other methods can call
// it freely. A first call needs a connection and a transaction, and starts the latter if
// necessary.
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
    // A transaction whose main database is another one has to take in this connection too before
    // the statement is prepared under it.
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
    // Assigned only after the check, so a failed prepare leaves FStatement null.
    FStatement = stmt;
    // Any failure while describing the columns frees the statement as well. A non-null FStatement
    // therefore means that the columns, offsets and buffer are complete, which is what the early
    // return above relies on.
    try {
        FStatementType = FStatement->getType(&st);
        st.Check();
        TFbRef<Firebird::IMessageMetadata> described(FStatement->getOutputMetadata(&st));
        st.Check();
        unsigned count = described->getCount(&st);
        TFbRef<Firebird::IMetadataBuilder> builder(described->getBuilder(&st));
        st.Check();
        // The statement's own BCD setting, once made, overrides the connection's option.
        const bool enableBCD = FEnableBCDSet ? FEnableBCD : FConnection->Options().EnableBCD();
        for (unsigned i = 0; i < count; ++i) {
            TDAColumn c;
            c.Name = described->getAlias(&st, i);
            c.Field = described->getField(&st, i);
            c.Relation = described->getRelation(&st, i);
            // Bit 0 of a Firebird type code only tells whether the value may be NULL. It is masked
            // off so the code compares equal to the SQL_ constants: 497 becomes 496, SQL_LONG.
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
                // Changing the type in the builder makes the server convert the value. The column
                // record has to change in step, because DecodeRow picks its reading by c.SQLType;
                // the added bit 1 allows NULL.
                builder->setType(&st, i, SQL_DOUBLE | 1);
                builder->setLength(&st, i, sizeof(double));
                c.SQLType = SQL_DOUBLE;
            } else if (!IsKnownOutputType(c.SQLType)) {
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
            // Done after the replacements above, so a type delivered as text is also presented as
            // a string field.
            c.FieldType = FieldTypeOf(c, enableBCD, FConnection);
            FColumns.push_back(c);
        }
        // Offsets and message length depend on the final types and lengths of the columns, so they
        // are taken from this finished layout and not from the server's original description.
        FOutMeta = builder->getMetadata(&st);
        st.Check();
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

// Prepares the statement if needed, which can start a transaction. Execute tests the same flag to
// choose between opening a cursor and running directly.
bool TvrnDASQL::HasCursor() {
    Prepare();
    TFbStatus st;
    unsigned flags = FStatement->getFlags(&st);
    st.Check();
    return (flags & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
}

// Prepares first, since the kind is the server's answer and not read from the text. Kinds without
// a case of their own come back as skOther.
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

// Creates a BLOB inside the given transaction and returns its identifier for use as a parameter
// value. Empty input writes no segment and gives an empty BLOB, not NULL.
TBlobId WriteBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, const std::string& bytes) {
    TFbStatus st;
    ISC_QUAD id{};
    // Cancelled unless written to the end.
    TFbHandle<Firebird::IBlob, FbCancel> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    st.Check();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // A segment's length is limited to 16 bits, so longer data is split: 70000 bytes go out as
        // 32768, 32768 and 4464.
        unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - pos, 32768));
        blob->putSegment(&st, chunk, bytes.data() + pos);
        st.Check();
        pos += chunk;
    }
    // Closing makes the BLOB usable by its identifier; if an exception leaves the loop earlier,
    // the handle cancels it instead.
    blob.Finish(FbClose);
    TBlobId out;
    std::memcpy(out.data(), &id, sizeof id);
    return out;
}

// Reads until the server reports no more data. A segment larger than the buffer arrives in several
// pieces, which are simply appended, so segment boundaries are lost.
std::string ReadBlobBytes(Firebird::IAttachment* att, Firebird::ITransaction* tra, const TBlobId& id) {
    TFbStatus st;
    ISC_QUAD quad;
    std::memcpy(&quad, id.data(), sizeof quad);
    TFbBlob blob(att->openBlob(&st, tra, &quad, 0, nullptr));
    st.Check();
    std::string bytes;
    char buffer[32768];
    for (;;) {
        unsigned got = 0;
        int rc = blob->getSegment(&st, sizeof buffer, buffer, &got);
        st.Check();
        bytes.append(buffer, got);
        if (rc == Firebird::IStatus::RESULT_NO_DATA)
            break;
    }
    return bytes;
}

} // namespace

TDAValue TvrnDASQL::ReadBlob(const TBlobId& id, const TDAColumn& column) {
    // The identifier is read in the transaction that produced the row, even if another has since
    // been assigned to the statement. CloseCursor keeps FCursorTransaction, so deferred BLOBs
    // remain readable after the last row while that transaction is active.
    TvrnDATransaction* tr = FCursorTransaction ? FCursorTransaction : EffectiveTransaction();
    if (!tr || !tr->Active())
        throw EVrnError("No se puede leer el BLOB: la transacción ya terminó");
    std::string bytes = ReadBlobBytes(FConnection->CheckedAttachment(), tr->Handle(), id);
    // Text BLOBs come transliterated to the connection's character set.
    if (column.SubType == isc_blob_text)
        return TDAValue::FromText(TFbCharset::DecodeAs(column.Charset, bytes));
    return TDAValue::FromBytes(bytes);
}

// The buffer must be laid out as FOutMeta describes. Values are copied out of it, so the caller
// may reuse the buffer for the next row.
void TvrnDASQL::DecodeRow(const unsigned char* buffer, TDARow& row, bool readBlobs) {
    // Starting from fresh cells keeps values of the previous row from showing through where this
    // one has NULL.
    row.assign(FColumns.size(), TDACell{});
    // Chosen by the same rule as in Prepare, so values agree with the columns' FieldType as long
    // as the setting has not changed since.
    const bool enableBCD = FEnableBCDSet ? FEnableBCD : FConnection->Options().EnableBCD();
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TDAColumn& c = FColumns[i];
        TDACell& cell = row[i];
        if (Load<short>(buffer + FOutNullOffsets[i]) != 0)
            continue;
        const unsigned char* p = buffer + FOutOffsets[i];
        // Applies the column's scale to a stored integer: 12345 with scale -2 becomes the decimal
        // 12345 with 2 places, or the float 123.45 after two divisions by 10. With scale 0 it
        // remains an integer.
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
            // A CHAR value fills its declared length, padded with blanks, so the length comes from
            // the column. Trimming is optional and applies to text only, since a trailing 0x20 in
            // binary data is part of the value.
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
            // A VARCHAR starts with a two-byte length; bytes of the field beyond that length do
            // not belong to the value.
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
            // A timestamp is two 32-bit halves, the date first and the time four bytes further on.
            cell.Value = TDAValue::FromDateTime(MakeDateTime(Load<std::int32_t>(p), Load<std::uint32_t>(p + 4), true, true));
            break;
        case SQL_TYPE_DATE: cell.Value = TDAValue::FromDateTime(MakeDateTime(Load<std::int32_t>(p), 0, true, false)); break;
        case SQL_TYPE_TIME: cell.Value = TDAValue::FromDateTime(MakeDateTime(0, Load<std::uint32_t>(p), false, true)); break;
        case SQL_BOOLEAN: cell.Value = TDAValue::FromBoolean(*p != 0); break;
        case SQL_BLOB: {
            // The identifier is stored in both cases; a pending cell can be filled later by
            // passing it to ReadBlob.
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

namespace {

// Each value travels in its own type; the server converts it to the column's type.
struct TParamPlan {
    // The type the value travels in, without the nullable bit. It has no default, so
    // PlanDescribedParam must run first; afterwards it decides which of the value fields below
    // StoreParamValue reads. Bytes holds text, binary data or the 8-byte identifier of a BLOB.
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

// Starts the plan of parameter `i` from the server's description of it; returns the described type.
unsigned PlanDescribedParam(Firebird::IMessageMetadata* described, unsigned i, TFbStatus& st, TParamPlan& p) {
    unsigned dtype = described->getType(&st, i) & ~1u;
    p.Type = dtype;
    p.SubType = described->getSubType(&st, i);
    p.Scale = described->getScale(&st, i);
    p.Length = described->getLength(&st, i);
    p.Charset = described->getCharSet(&st, i);
    st.Check();
    return dtype;
}

// A date or time target gets only its half of the value; any other target gets the full timestamp
// and leaves the conversion to the server.
void PlanDateTimeParam(const TDAValue& v, unsigned dtype, TParamPlan& p) {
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
}

void PlanTextParam(const TDAValue& v, unsigned i, const TFbCharset& cs, TParamPlan& p) {
    const bool binary = v.Kind() == TDAValueKind::Bytes;
    p.Bytes = binary ? v.AsBytes() : cs.FromUtf8(v.AsString());
    // The limit applies to the bytes after conversion to the connection's character set, not to
    // characters, so accented text may reach it sooner. With its two length bytes, a value of
    // 32765 bytes takes 32767.
    if (p.Bytes.size() > 32765)
        throw EVrnError("El valor del parámetro " + std::to_string(i + 1) + " excede la longitud máxima de una cadena");
    p.Type = SQL_VARYING;
    // An empty string is declared with length 1, while its stored length prefix is still 0, so it
    // arrives as empty and not as a blank.
    p.Length = static_cast<unsigned>(std::max<std::size_t>(p.Bytes.size(), 1));
    p.Charset = binary ? TFbCharset::csOctets : cs.Id();
    p.Scale = 0;
    p.SubType = 0;
}

// The type a value that is neither NULL nor bound for a BLOB travels in, and the value itself.
void PlanScalarParam(const TDAValue& v, unsigned dtype, unsigned i, const TFbCharset& cs, TParamPlan& p) {
    switch (v.Kind()) {
    case TDAValueKind::Boolean:
        // For a target that is not BOOLEAN, such as a SMALLINT flag, the value travels as the
        // integer 1 or 0.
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
        p.Type = SQL_INT64;
        p.Length = 8;
        // The message counts decimals as a negative scale: 123.45 is sent as the integer 12345
        // with scale -2.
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
        PlanDateTimeParam(v, dtype, p);
        break;
    case TDAValueKind::Text:
    case TDAValueKind::Bytes:
        PlanTextParam(v, i, cs, p);
        break;
    case TDAValueKind::Null:
        break;
    }
}

// What the value of parameter `i` travels as: nothing for NULL, the identifier of a BLOB written
// first for a BLOB, else the value itself in its own type.
void PlanParamValue(const TDAValue& v, unsigned dtype, unsigned i, Firebird::IAttachment* att,
                    Firebird::ITransaction* handle, const TFbCharset& cs, TParamPlan& p) {
    // NULL keeps the type the server described and needs no value; the indicator alone carries it.
    if (v.IsNull()) {
        p.Null = true;
    } else if (dtype == SQL_BLOB) {
        std::string bytes = v.Kind() == TDAValueKind::Bytes ? v.AsBytes() : cs.FromUtf8(v.AsString());
        // The BLOB must be created in the same transaction that then runs the statement, and
        // before it runs, because the parameter carries only the identifier.
        TBlobId id = WriteBlob(att, handle, bytes);
        p.Bytes.assign(reinterpret_cast<const char*>(id.data()), id.size());
    } else {
        PlanScalarParam(v, dtype, i, cs, p);
    }
}

// Tells the message builder the type parameter `i` travels in.
void DeclareParamType(Firebird::IMetadataBuilder* builder, unsigned i, unsigned dtype, TParamPlan& p, TFbStatus& st) {
    // The value travels in another type than the described one, so length, scale and subtype are
    // replaced too. An integer for a SMALLINT column is declared as a 64-bit one of length 8, and
    // the server converts it.
    if (!p.Null && p.Type != dtype) {
        builder->setType(&st, i, p.Type | 1);
        builder->setLength(&st, i, p.Length);
        builder->setScale(&st, i, p.Scale);
        builder->setSubType(&st, i, 0);
        if (p.Type == SQL_VARYING)
            builder->setCharSet(&st, i, p.Charset);
    } else if (!p.Null) {
        builder->setType(&st, i, p.Type | 1);
        // The length is that of the value, not of the column: StoreParamValue copies the whole
        // value into the room reserved here. Text too long for its column is thus left for the
        // server to judge.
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
        // The nullable bit is added even when the server described the parameter as NOT NULL, so
        // that the message can carry the NULL indicator.
        builder->setType(&st, i, dtype | 1);
    }
    st.Check();
}

// The room at dst was laid out from the type and length given to the builder, so the plan must not
// change between DeclareParamType and this call.
void StoreParamValue(unsigned char* dst, const TParamPlan& p) {
    switch (p.Type) {
    case SQL_BOOLEAN:
        *dst = static_cast<unsigned char>(p.Int);
        break;
    case SQL_INT64:
        Store<std::int64_t>(dst, p.Int);
        break;
    case SQL_DOUBLE:
        Store<double>(dst, p.Dbl);
        break;
    case SQL_TYPE_DATE:
        Store<std::int32_t>(dst, p.Date);
        break;
    case SQL_TYPE_TIME:
        Store<std::uint32_t>(dst, p.Time);
        break;
    case SQL_TIMESTAMP:
        Store<std::int32_t>(dst, p.Date);
        Store<std::uint32_t>(dst + 4, p.Time);
        break;
    case SQL_BLOB:
        std::memcpy(dst, p.Bytes.data(), 8);
        break;
    case SQL_VARYING:
        // The 16-bit length prefix cannot overflow because PlanTextParam has already refused
        // values over 32765 bytes.
        Store<unsigned short>(dst, static_cast<unsigned short>(p.Bytes.size()));
        std::memcpy(dst + 2, p.Bytes.data(), p.Bytes.size());
        break;
    default:
        break;
    }
}

// Lays the planned values into the message buffer where `inMeta` puts them.
void FillInputBuffer(Firebird::IMessageMetadata* inMeta, const std::vector<TParamPlan>& plans,
                     std::vector<unsigned char>& inBuffer, TFbStatus& st) {
    for (unsigned i = 0; i < plans.size(); ++i) {
        unsigned off = inMeta->getOffset(&st, i);
        unsigned nullOff = inMeta->getNullOffset(&st, i);
        st.Check();
        const TParamPlan& p = plans[i];
        // Firebird reads -1 in the indicator as NULL and 0 as a value present.
        Store<short>(&inBuffer[nullOff], p.Null ? -1 : 0);
        if (p.Null)
            continue;
        StoreParamValue(&inBuffer[off], p);
    }
}

// The input message of a run: its layout in `inMeta` and the parameters' values in `inBuffer`.
void BuildInputMessage(Firebird::IMessageMetadata* described, const std::vector<TvrnDAParam*>& positions,
                       Firebird::IAttachment* att, Firebird::ITransaction* handle, const TFbCharset& cs, TFbStatus& st,
                       TFbRef<Firebird::IMessageMetadata>& inMeta, std::vector<unsigned char>& inBuffer) {
    unsigned count = described->getCount(&st);
    st.Check();
    // Each placeholder the server found needs its own entry in the positions; checking first keeps
    // the loop below from indexing past their end.
    if (count != positions.size())
        throw EVrnError("La sentencia espera " + std::to_string(count) + " parámetros y tiene " +
                        std::to_string(positions.size()));
    // The work takes two passes because an offset is known only once every parameter's type and
    // length has been declared: the first plans and declares, the second writes the values.
    std::vector<TParamPlan> plans(count);
    TFbRef<Firebird::IMetadataBuilder> builder(described->getBuilder(&st));
    st.Check();
    for (unsigned i = 0; i < count; ++i) {
        const TDAValue& v = positions[i]->AsVariant();
        TParamPlan& p = plans[i];
        const unsigned dtype = PlanDescribedParam(described, i, st, p);
        PlanParamValue(v, dtype, i, att, handle, cs, p);
        DeclareParamType(builder.get(), i, dtype, p, st);
    }
    inMeta.reset(builder->getMetadata(&st));
    st.Check();
    inBuffer.assign(inMeta->getMessageLength(&st), 0);
    FillInputBuffer(inMeta.get(), plans, inBuffer, st);
}

} // namespace

// Runs the statement with the current parameter values. The results of an earlier run are dropped
// first, but the prepared statement is reused when the text is unchanged.
void TvrnDASQL::Execute() {
    Prepare();
    CloseCursor();
    FHasOutputRow = false;
    FOutputRow.clear();
    FRowsAffected = 0;
    TvrnDATransaction* tr = EffectiveTransaction();
    if (!tr)
        throw EVrnError("La sentencia no tiene una transacción asignada");
    // Needed although Prepare also starts the transaction: with a statement already prepared,
    // Prepare returns early, and the transaction may have ended since.
    Firebird::ITransaction* handle = tr->EnsureStarted();
    Firebird::IAttachment* att = FConnection->CheckedAttachment();
    const TFbCharset& cs = FConnection->ConnectionCharset();

    TFbStatus st;
    TFbRef<Firebird::IMessageMetadata> described(FStatement->getInputMetadata(&st));
    st.Check();
    TFbRef<Firebird::IMessageMetadata> inMeta;
    std::vector<unsigned char> inBuffer;
    BuildInputMessage(described.get(), FParams.Positions(), att, handle, cs, st, inMeta, inBuffer);

    const unsigned flags = FStatement->getFlags(&st);
    st.Check();
    // Without parameters the message is empty and there is no buffer to point to.
    unsigned char* inData = inBuffer.empty() ? nullptr : inBuffer.data();
    if (flags & Firebird::IStatement::FLAG_HAS_CURSOR) {
        Firebird::IResultSet* cursor = FStatement->openCursor(&st, handle, inMeta.get(), inData, FOutMeta, 0);
        st.Check();
        // Stored only after the check, so a failed open leaves no cursor for Fetch to use.
        FCursor = cursor;
        FCursorTransaction = tr;
    } else {
        ExecuteWithoutCursor(tr, handle, inMeta.get(), inData, st);
    }
}

void TvrnDASQL::ExecuteWithoutCursor(TvrnDATransaction* tr, Firebird::ITransaction* handle,
                                     Firebird::IMessageMetadata* inMeta, unsigned char* inData, TFbStatus& st) {
    // Columns without a cursor mean a single output row, as from a procedure's output parameters
    // or a RETURNING clause; it is received in the same call that runs the statement.
    bool hasOutput = !FColumns.empty();
    FStatement->execute(&st, handle, inMeta, inData, hasOutput ? FOutMeta : nullptr,
                        hasOutput ? FOutBuffer.data() : nullptr);
    st.Check();
    // Remembered so that ReadBlob, which DecodeRow calls next for BLOB columns, uses the
    // transaction of this run.
    FCursorTransaction = tr;
    if (hasOutput) {
        DecodeRow(FOutBuffer.data(), FOutputRow, true);
        FHasOutputRow = true;
    }
    // -1 stands for a count that was not asked for. Statements of other kinds keep the 0 set by
    // Execute.
    if (!FQueryRowsAffected) {
        FRowsAffected = -1;
    } else if (FStatementType == isc_info_sql_stmt_insert || FStatementType == isc_info_sql_stmt_update ||
               FStatementType == isc_info_sql_stmt_delete || FStatementType == isc_info_sql_stmt_exec_procedure) {
        FRowsAffected = static_cast<std::int64_t>(FStatement->getAffectedRecords(&st));
        st.Check();
    }
}

// Returns false without touching the row when there is no cursor or no further record. Reaching
// the end closes the cursor, so further calls also return false until the next Execute.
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

// Leaves the statement prepared, so Execute can open a new cursor on it without another round of
// preparation.
void TvrnDASQL::CloseCursor() {
    FbClose(FCursor);
    FCursor = nullptr;
}


} // namespace vrn
