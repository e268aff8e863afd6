/*
 * Wraps the Firebird client interface and the text rules that go with it. API calls report into a
 * TFbStatus, whose Check turns an error into an exception; the functions that end a handle either
 * leave the error in the caller's status or drop it. Connection parameter lines are split, looked
 * up in a table of known names and written into a parameter block. The rest converts text between
 * UTF-8 and the connection character set, quotes identifiers and literals, and rewrites named SQL
 * parameters as question marks while leaving strings and comments untouched.
 */
#include "FbClientVrn.h"

#include "ConvertFuncsVrn.h"
#include "IBCErrorVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cctype>

namespace vrn {

Firebird::IMaster* FbMaster() {
    // Fetched once, on first use; initialisation of a local static is thread-safe in C++, so
    // callers need no lock.
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* FbUtil() {
    static Firebird::IUtil* util = FbMaster()->getUtilInterface();
    return util;
}

Firebird::IProvider* FbDispatcher() {
    // One reference for the whole process; the y-valve lives as long as the client library.
    static Firebird::IProvider* provider = FbMaster()->getDispatcher();
    return provider;
}

// ---------------------------------------------------------------------------------------------

TFbStatus::TFbStatus() : FStatus(FbMaster()->getStatus()), FWrapper(new Firebird::CheckStatusWrapper(FStatus)) {}

TFbStatus::~TFbStatus() {
    // The wrapper works on FStatus, so it goes first.
    delete FWrapper;
    FStatus->dispose();
}

// Only the error bit counts; a status that holds nothing but warnings is not a failure.
bool TFbStatus::Failed() const { return (FWrapper->getState() & Firebird::IStatus::STATE_ERRORS) != 0; }

void TFbStatus::Check() {
    if (!Failed())
        return;
    // The exception is built before init(), which wipes the vector it is read from. After the
    // throw the status can be used again.
    EIBCError error = IBCErrorFromStatus(FWrapper);
    FWrapper->init();
    throw error;
}

void TFbStatus::Clear() { FWrapper->init(); }

// ---------------------------------------------------------------------------------------------

void TFbXpbDeleter::operator()(Firebird::IXpbBuilder* builder) const {
    if (builder)
        builder->dispose();
}

TFbXpb NewFbXpb(unsigned kind) {
    TFbStatus st;
    // The null buffer of length 0 starts an empty block. The builder is owned before Check runs,
    // so a throw there cannot leak it.
    TFbXpb builder(FbUtil()->getXpbBuilder(&st, kind, nullptr, 0));
    st.Check();
    return builder;
}

void InsertXpbTag(Firebird::IXpbBuilder* block, unsigned char tag) {
    TFbStatus st;
    block->insertTag(&st, tag);
    st.Check();
}

void InsertXpbInt(Firebird::IXpbBuilder* block, unsigned char tag, int value) {
    TFbStatus st;
    block->insertInt(&st, tag, value);
    st.Check();
}

void InsertXpbByte(Firebird::IXpbBuilder* block, unsigned char tag, unsigned char value) {
    TFbStatus st;
    // Written as a one-byte value, where InsertXpbInt would write an integer.
    block->insertBytes(&st, tag, &value, 1);
    st.Check();
}

void InsertXpbString(Firebird::IXpbBuilder* block, unsigned char tag, std::string_view value) {
    TFbStatus st;
    // The length is passed explicitly, so the text needs no terminating zero.
    block->insertBytes(&st, tag, value.data(), static_cast<unsigned>(value.size()));
    st.Check();
}

// ---------------------------------------------------------------------------------------------

void TFbReleaser::operator()(Firebird::IReferenceCounted* object) const {
    if (object)
        object->release();
}

namespace {

// Releases the handle when its ending call failed.
template <class T, class TCall>
void EndOrRelease(T* object, TFbStatus& st, TCall call) {
    // A null handle is accepted and leaves the status as it was.
    if (!object)
        return;
    call(object);
    // A successful ending call already gives up the reference, so releasing then would be one
    // release too many. After a failure the reference is still held and would leak.
    if (st.Failed())
        object->release();
}

// The type of `end` selects the overload that takes a status, so the one-argument functions below
// can pass their own name without calling themselves.
template <class T>
void EndDroppingFailure(void (*end)(T*, TFbStatus&), T* object) {
    TFbStatus dropped;
    end(object, dropped);
}

} // namespace

void FbDetach(Firebird::IAttachment* attachment, TFbStatus& st) {
    EndOrRelease(attachment, st, [&](auto* a) { a->detach(&st); });
}

void FbDetach(Firebird::IService* service, TFbStatus& st) {
    EndOrRelease(service, st, [&](auto* s) { s->detach(&st); });
}

void FbCommit(Firebird::ITransaction* transaction, TFbStatus& st) {
    if (!transaction)
        return;
    // Does not go through EndOrRelease, because a transaction whose commit failed is still open
    // and needs a rollback, not just a release. The one-argument FbRollback uses its own status,
    // so `st` keeps the commit's error.
    transaction->commit(&st);
    // The commit's failure is the one to report; the rollback only frees what is left.
    if (st.Failed())
        FbRollback(transaction);
}

void FbRollback(Firebird::ITransaction* transaction, TFbStatus& st) {
    EndOrRelease(transaction, st, [&](auto* t) { t->rollback(&st); });
}

void FbFree(Firebird::IStatement* statement, TFbStatus& st) {
    EndOrRelease(statement, st, [&](auto* s) { s->free(&st); });
}

void FbClose(Firebird::IResultSet* cursor, TFbStatus& st) {
    EndOrRelease(cursor, st, [&](auto* c) { c->close(&st); });
}

void FbClose(Firebird::IBlob* blob, TFbStatus& st) {
    EndOrRelease(blob, st, [&](auto* b) { b->close(&st); });
}

void FbCancel(Firebird::IBlob* blob, TFbStatus& st) {
    // Cancelling discards a blob that is being written, whereas closing it keeps the contents.
    EndOrRelease(blob, st, [&](auto* b) { b->cancel(&st); });
}

void FbDetach(Firebird::IAttachment* attachment) { EndDroppingFailure(FbDetach, attachment); }
void FbDetach(Firebird::IService* service) { EndDroppingFailure(FbDetach, service); }
void FbRollback(Firebird::ITransaction* transaction) { EndDroppingFailure(FbRollback, transaction); }
void FbFree(Firebird::IStatement* statement) { EndDroppingFailure(FbFree, statement); }
void FbClose(Firebird::IResultSet* cursor) { EndDroppingFailure(FbClose, cursor); }
void FbClose(Firebird::IBlob* blob) { EndDroppingFailure(FbClose, blob); }

// ---------------------------------------------------------------------------------------------

TFbCharset TFbCharset::FromName(const std::string& name) {
    // Case and outer blanks do not matter: " utf8 " gives csUtf8. A name not listed here, or an
    // empty one, gives csNone.
    std::string n = UpperCase(Trim(name));
    if (n == "ISO8859_1" || n == "LATIN1" || n == "ISO88591")
        return TFbCharset(csIso8859_1);
    if (n == "UTF8" || n == "UTF-8")
        return TFbCharset(csUtf8);
    if (n == "UNICODE_FSS")
        return TFbCharset(csUnicodeFss);
    if (n == "WIN1252")
        return TFbCharset(csWin1252);
    if (n == "ASCII")
        return TFbCharset(csAscii);
    if (n == "OCTETS" || n == "BINARY")
        return TFbCharset(csOctets);
    return TFbCharset(csNone);
}

std::string TFbCharset::DecodeAs(unsigned charsetId, std::string_view bytes) {
    // UTF-8 and UNICODE_FSS bytes are passed on without being checked. The default takes in NONE,
    // ASCII and every id not listed, reading them as Latin-1, where each byte stands for one
    // character: E9 becomes C3 A9.
    switch (charsetId) {
    case csOctets:
        return std::string(bytes);
    case csUtf8:
    case csUnicodeFss:
        return std::string(bytes);
    case csWin1252:
        return AnsiToUtf8(bytes);
    default:
        return Latin1ToUtf8(bytes);
    }
}

std::string TFbCharset::ToUtf8(std::string_view bytes) const { return DecodeAs(FId, bytes); }

std::string TFbCharset::FromUtf8(std::string_view text) const {
    // Mirrors DecodeAs case by case; a character set added to one needs adding to the other, or
    // text would change on a round trip.
    switch (FId) {
    case csOctets:
    case csUtf8:
    case csUnicodeFss:
        return std::string(text);
    case csWin1252:
        return Utf8ToAnsi(text);
    default:
        return Utf8ToLatin1(text);
    }
}

// ---------------------------------------------------------------------------------------------

TParamLine SplitParamLine(const std::string& line) {
    TParamLine result;
    // Only the first equals sign separates, so "password=a=b" gives the value "a=b". The name is
    // trimmed and lower-cased, but the value is kept exactly as written, because blanks may belong
    // to it.
    auto eq = line.find('=');
    std::string name = eq == std::string::npos ? line : line.substr(0, eq);
    result.Name = LowerCase(Trim(name));
    if (eq != std::string::npos) {
        result.Value = line.substr(eq + 1);
        // Tells "name=" with an empty value from "name" alone; Value is empty in both.
        result.HasValue = true;
    }
    return result;
}

namespace {

// Decides how AddDpbLines writes an item: as text, as a number, or as a bare tag.
enum class TItemKind { String, Int, Byte, Flag };

struct TDpbItem {
    const char* Name;
    unsigned char Tag;
    TItemKind Kind;
};

// Names must be in lower case and without the isc_dpb_ prefix, since FindDpbItem compares them
// exactly after stripping it. Two names may share a tag, as user and user_name do.
const TDpbItem kDpbItems[] = {
    {"user_name", isc_dpb_user_name, TItemKind::String},
    {"user", isc_dpb_user_name, TItemKind::String},
    {"password", isc_dpb_password, TItemKind::String},
    {"password_enc", isc_dpb_password_enc, TItemKind::String},
    {"sql_role_name", isc_dpb_sql_role_name, TItemKind::String},
    {"lc_ctype", isc_dpb_lc_ctype, TItemKind::String},
    {"lc_messages", isc_dpb_lc_messages, TItemKind::String},
    {"sql_dialect", isc_dpb_sql_dialect, TItemKind::Int},
    {"num_buffers", isc_dpb_num_buffers, TItemKind::Int},
    {"force_write", isc_dpb_force_write, TItemKind::Int},
    {"no_reserve", isc_dpb_no_reserve, TItemKind::Int},
    {"page_size", isc_dpb_page_size, TItemKind::Int},
    {"dbkey_scope", isc_dpb_dbkey_scope, TItemKind::Int},
    {"no_garbage_collect", isc_dpb_no_garbage_collect, TItemKind::Flag},
    {"set_db_readonly", isc_dpb_set_db_readonly, TItemKind::Int},
    {"set_db_sql_dialect", isc_dpb_set_db_sql_dialect, TItemKind::Int},
    {"set_page_buffers", isc_dpb_set_page_buffers, TItemKind::Int},
    {"sweep_interval", isc_dpb_sweep_interval, TItemKind::Int},
    {"connect_timeout", isc_dpb_connect_timeout, TItemKind::Int},
    {"dummy_packet_interval", isc_dpb_dummy_packet_interval, TItemKind::Int},
    {"process_name", isc_dpb_process_name, TItemKind::String},
    {"process_id", isc_dpb_process_id, TItemKind::Int},
    {"auth_plugin_list", isc_dpb_auth_plugin_list, TItemKind::String},
    {"no_db_triggers", isc_dpb_no_db_triggers, TItemKind::Int},
    {"config", isc_dpb_config, TItemKind::String},
};

const TDpbItem* FindDpbItem(const std::string& lowerName) {
    std::string n = lowerName;
    // Takes off the 8 characters of the prefix, so "isc_dpb_user_name" and "user_name" find the
    // same entry.
    if (n.rfind("isc_dpb_", 0) == 0)
        n = n.substr(8);
    for (const auto& item : kDpbItems)
        if (n == item.Name)
            return &item;
    return nullptr;
}

} // namespace

bool IsKnownDpbName(const std::string& name) { return FindDpbItem(LowerCase(Trim(name))) != nullptr; }

void AddDpbLines(Firebird::IXpbBuilder* dpb, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        // Blank lines are skipped. The others are written in list order, and a repeated name is
        // written again rather than replacing the first.
        if (Trim(line).empty())
            continue;
        TParamLine p = SplitParamLine(line);
        const TDpbItem* item = FindDpbItem(p.Name);
        // Only the name may appear in the message: the value can be a password.
        if (!item)
            throw EVrnError("Parámetro de conexión desconocido: " + p.Name);
        switch (item->Kind) {
        case TItemKind::String:
            // Not trimmed, unlike the numbers below, so a password with blanks at either end
            // arrives whole.
            InsertXpbString(dpb, item->Tag, p.Value);
            break;
        case TItemKind::Int:
        case TItemKind::Byte: {
            int number = 0;
            if (!TryStrToInt(Trim(p.Value), number))
                throw EVrnError("Valor no numérico en el parámetro de conexión " + p.Name);
            InsertXpbInt(dpb, item->Tag, number);
            break;
        }
        case TItemKind::Flag:
            // The presence of the tag is the setting; text after an equals sign is not read.
            InsertXpbTag(dpb, item->Tag);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------

bool IsRegularIdentifier(std::string_view name) {
    // The limit counts bytes, not characters.
    if (name.empty() || name.size() > 63)
        return false;
    // The cast matters: a plain char may be negative for non-ASCII bytes, which is undefined
    // behaviour in the <cctype> functions. The first character must be a letter; digits, $ and _
    // are accepted only after it.
    if (!std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '$' || c == '_'))
            return false;
    }
    return true;
}

namespace {

std::string Quoted(std::string_view text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        // Doubling the quote character keeps it inside the text instead of ending it: a"b becomes
        // "a""b".
        if (c == quote)
            out += quote;
        out += c;
    }
    out += quote;
    return out;
}

} // namespace

std::string QuoteIdentifier(const std::string& name) {
    // Upper case is what the server makes of an unquoted name, so myProc gives MYPROC. A name such
    // as My Proc is delimited and keeps its case.
    if (IsRegularIdentifier(name))
        return UpperCase(name);
    return DelimitedIdentifier(name);
}

std::string DelimitedIdentifier(std::string_view name) {
    // SQL has no empty delimited identifier, so this fails here rather than at the server.
    if (name.empty())
        throw EVrnError("Nombre de objeto vacío");
    return Quoted(name, '"');
}

// For example, it's becomes 'it''s'.
std::string SqlStringLiteral(std::string_view text) { return Quoted(text, '\''); }

std::string IdentifierAsStored(const std::string& name) {
    // For comparing with names in the system tables, which hold no quotes. Use QuoteIdentifier
    // when the name goes into a statement.
    return IsRegularIdentifier(name) ? UpperCase(name) : name;
}

// ---------------------------------------------------------------------------------------------

namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsIdentChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$';
}

// Walks a statement token by token, knowing what is code and what is not.
class TSqlScanner {
public:
    explicit TSqlScanner(const std::string& s) : FS(s) {}

    // Length of the non-code item (string, quoted identifier, comment) at `i`, or 0.
    std::size_t SkipLength(std::size_t i) const {
        const std::size_t n = FS.size();
        char c = FS[i];
        // The comment ends before the line break, which the caller then handles as ordinary code.
        if (c == '-' && i + 1 < n && FS[i + 1] == '-') {
            std::size_t j = FS.find_first_of("\r\n", i);
            return (j == std::string::npos ? n : j) - i;
        }
        if (c == '/' && i + 1 < n && FS[i + 1] == '*') {
            std::size_t j = FS.find("*/", i + 2);
            // An unterminated comment runs to the end of the text, and so do the unterminated
            // strings below.
            return (j == std::string::npos ? n : j + 2) - i;
        }
        // The check on the previous character keeps the last letter of a longer word, as in
        // "seq'", from being read as the start of such a literal.
        if ((c == 'q' || c == 'Q') && i + 2 < n && FS[i + 1] == '\'' && (i == 0 || !IsIdentChar(FS[i - 1]))) {
            // Alternative string literal q'<delimiter>...<delimiter>'.
            char open = FS[i + 2];
            char close = open == '(' ? ')' : open == '{' ? '}' : open == '[' ? ']' : open == '<' ? '>' : open;
            // Only the closing delimiter followed directly by a quote ends the literal. In
            // q'(it's)' the inner quote is passed over and the length is 9.
            for (std::size_t j = i + 3; j + 1 < n; ++j)
                if (FS[j] == close && FS[j + 1] == '\'')
                    return j + 2 - i;
            return n - i;
        }
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (FS[j] == c) {
                    // A doubled quote is one character of the text, not its end: 'a''b' is a
                    // single item of length 6.
                    if (j + 1 < n && FS[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    return j + 1 - i;
                }
                ++j;
            }
            return n - i;
        }
        return 0;
    }

    // The upper-cased leading words of the statement (at most `count`), skipping comments.
    std::vector<std::string> LeadingWords(std::size_t count) const {
        std::vector<std::string> words;
        std::size_t i = 0;
        const std::size_t n = FS.size();
        while (i < n && words.size() < count) {
            if (std::isspace(static_cast<unsigned char>(FS[i]))) {
                ++i;
                continue;
            }
            std::size_t skip = SkipLength(i);
            // Only comments are skipped here; a plain string or a quoted identifier also has a
            // length but ends the list of words below.
            if (skip && (FS[i] == '-' || FS[i] == '/')) {
                i += skip;
                continue;
            }
            // Anything that cannot start a word stops the search, so "SELECT * FROM T" gives just
            // SELECT.
            if (!IsIdentStart(FS[i]))
                break;
            std::size_t j = i;
            while (j < n && IsIdentChar(FS[j]))
                ++j;
            words.push_back(UpperCase(FS.substr(i, j - i)));
            i = j;
        }
        return words;
    }

private:
    // Held by reference, so the scanned string must outlive the scanner and stay unchanged.
    const std::string& FS;
};

bool IsPsqlDdl(const std::vector<std::string>& w) {
    std::size_t k = 0;
    if (k < w.size() && (w[k] == "CREATE" || w[k] == "ALTER" || w[k] == "RECREATE")) {
        ++k;
        // CREATE OR ALTER PROCEDURE puts the deciding word fourth, which is why ParseSQLParams
        // asks for 4 leading words.
        if (k + 1 < w.size() && w[k] == "OR" && w[k + 1] == "ALTER")
            k += 2;
        if (k < w.size())
            return w[k] == "PROCEDURE" || w[k] == "TRIGGER" || w[k] == "FUNCTION" || w[k] == "PACKAGE";
    }
    return false;
}

} // namespace

TParsedSQL ParseSQLParams(const std::string& sql) {
    TParsedSQL result;
    TSqlScanner scanner(sql);
    auto words = scanner.LeadingWords(4);
    // In the body of a procedure or trigger, :NAME is a PSQL variable. The text is returned
    // unchanged and Names stays empty.
    if (IsPsqlDdl(words)) {
        result.SQL = sql;
        return result;
    }
    const bool executeBlock = words.size() >= 2 && words[0] == "EXECUTE" && words[1] == "BLOCK";

    std::string& out = result.SQL;
    out.reserve(sql.size());
    const std::size_t n = sql.size();
    // Open parentheses, so that an AS inside the parameter lists of an EXECUTE BLOCK is not taken
    // for the start of its body.
    int depth = 0;
    std::size_t i = 0;
    while (i < n) {
        char c = sql[i];
        // Strings, quoted identifiers and comments are copied whole, so the colon in '12:30' or a
        // question mark in a comment is not taken for a parameter.
        if (std::size_t skip = scanner.SkipLength(i)) {
            out.append(sql, i, skip);
            i += skip;
            continue;
        }
        // Words are consumed whole, so the AS test cannot match the tail of a longer word such as
        // ALIAS.
        if (IsIdentStart(c)) {
            std::size_t j = i;
            while (j < n && IsIdentChar(sql[j]))
                ++j;
            std::string word = sql.substr(i, j - i);
            out += word;
            i = j;
            // The body of an EXECUTE BLOCK starts at its AS outside the parameter lists: from
            // there on ":NAME" is a PSQL variable.
            if (executeBlock && depth == 0 && UpperCase(word) == "AS") {
                out.append(sql, i, std::string::npos);
                return result;
            }
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray closing parenthesis does not take the depth below 0, which would hide the AS
            // that follows.
            if (depth > 0)
                --depth;
        } else if (c == '?') {
            // An unnamed marker adds an empty name, so Names keeps one entry per question mark, in
            // the same order.
            result.Names.emplace_back();
            out += '?';
            ++i;
            continue;
        } else if (c == ':' && i + 1 < n) {
            char d = sql[i + 1];
            // An underscore may start a parameter name, although IsIdentStart rejects it. A colon
            // followed by anything else, except a double quote, is copied as it stands.
            if (IsIdentStart(d) || d == '_') {
                std::size_t j = i + 1;
                while (j < n && IsIdentChar(sql[j]))
                    ++j;
                // Repeated names are not merged: "A = :ID OR B = :ID" becomes "A = ? OR B = ?"
                // with Names holding ID twice. The name keeps the case it was written in.
                result.Names.push_back(sql.substr(i + 1, j - i - 1));
                out += '?';
                i = j;
                continue;
            }
            if (d == '"') {
                std::string name;
                std::size_t j = i + 2;
                bool closed = false;
                while (j < n && !closed) {
                    // Undoes the doubling made by DelimitedIdentifier, so :"a""b" gives the name
                    // a"b. This test must come before the one for a single quote, or the name
                    // would end too early.
                    if (sql[j] == '"' && j + 1 < n && sql[j + 1] == '"') {
                        name += '"';
                        j += 2;
                    } else if (sql[j] == '"') {
                        closed = true;
                        ++j;
                    } else {
                        name += sql[j++];
                    }
                }
                // Taken as a name, an open quote would swallow the rest of the statement and send
                // the server something else than what was written. The text itself stays out of
                // the message: it may hold values.
                const std::string where = "del parámetro en la posición " +
                                          std::to_string(Utf8Length(std::string_view(sql).substr(0, i)) + 1) +
                                          " de la sentencia";
                if (!closed)
                    throw EVrnError("Error en ParseSQLParams, falta la comilla de cierre del nombre " + where + ".");
                if (name.empty())
                    throw EVrnError("Error en ParseSQLParams, el nombre " + where + " está vacío.");
                result.Names.push_back(name);
                out += '?';
                i = j;
                continue;
            }
        }
        // Parentheses also arrive here; the branches above only count them.
        out += c;
        ++i;
    }
    return result;
}

std::string JoinSQLLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) {
        s += l;
        // The last line gets its line end too, so A and B give "A\r\nB\r\n"; an empty list gives
        // an empty string.
        s += "\r\n";
    }
    return s;
}

} // namespace vrn
