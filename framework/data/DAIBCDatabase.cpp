/*
 * Opens and closes Firebird attachments, runs transactions on them and reads information about the
 * server, all through the client library's object interface. A database object turns its name,
 * port, parameter lines and options into a path and a parameter block, and keeps the resulting
 * attachment until it disconnects. A transaction object turns its isolation level and parameter
 * lines into a second kind of block and starts on its main database. The two classes hold plain
 * pointers to each other and to their data sets, so registering and unregistering keeps both sides
 * in step. Disconnecting runs in a fixed order: data sets, the internal command, transactions,
 * then the attachment.
 */
#include "DAIBCDatabase.h"

#include "ConvertFuncsVrn.h"
#include "DAIBCDataSet.h"
#include "DAIBCParams.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vrn {

namespace {

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// The path the client library is given. "xnet://" is Windows shared memory: here the local server
// is reached over TCP instead. A port set apart is put into the host part when it names none.
std::string AttachPath(const std::string& dbName, const std::string& port) {
    std::string path = dbName;
    if (StartsWithNoCase(path, "xnet://"))
        path = "inet://localhost/" + path.substr(7);
    if (port.empty())
        return path;
    if (StartsWithNoCase(path, "inet://")) {
        std::size_t hostEnd = path.find('/', 7);
        if (hostEnd == std::string::npos)
            return path;
        std::string host = path.substr(7, hostEnd - 7);
        if (host.find(':') == std::string::npos && !host.empty())
            return path.substr(0, hostEnd) + ":" + port + path.substr(hostEnd);
        return path;
    }
    // The short form puts the port after a slash: "server:/data/a.fdb" with port 3051 becomes
    // "server/3051:/data/a.fdb".
    std::size_t colon = path.find(':');
    // "C:\..." is a drive letter, not a host.
    if (colon == std::string::npos || colon <= 1)
        return path;
    std::string host = path.substr(0, colon);
    // A slash before the colon means that the host already names a port, as in
    // "server/3050:/data/a.fdb", or that the text is a local path with a colon further on. Neither
    // takes the separate port.
    if (host.find('/') != std::string::npos || host.find('\\') != std::string::npos)
        return path;
    return host + "/" + port + path.substr(colon);
}

// Information numbers arrive with the low byte first and in varying lengths. One-byte and two-byte
// values get their sign extended: FF FF reads as -1, and 0C 00 as 12. A length of zero gives 0,
// and bytes past the fourth are ignored.
int ReadInfoInt(const unsigned char* p, unsigned len) {
    int value = 0;
    for (unsigned i = 0; i < len && i < 4; ++i)
        value |= static_cast<int>(p[i]) << (8 * i);
    if (len == 1)
        value = static_cast<signed char>(value);
    else if (len == 2)
        value = static_cast<short>(value);
    return value;
}

// Joins the two-byte length of an information item, low byte first: 04 01 is 260. The caller makes
// sure that both bytes lie inside the buffer.
unsigned ReadLen2(const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

// Transaction words: the isolation, access and wait parts, and the rest in order.
struct TTpbParts {
    // Zero in these four fields means "not given", which works because the tags they hold are
    // never zero. BuildTPB leaves such a part out.
    int Isolation = 0;        // isc_tpb_concurrency, isc_tpb_consistency or isc_tpb_read_committed
    int Version = 0;          // isc_tpb_rec_version or isc_tpb_no_rec_version (read committed only)
    int Access = 0;           // isc_tpb_read or isc_tpb_write
    int Wait = 0;             // isc_tpb_wait or isc_tpb_nowait
    // -1 stands for no timeout given, since 0 is a value that a line may set.
    int LockTimeout = -1;
    // Tags that belong to no group above, each kept once in the order of its first appearance.
    std::vector<int> Flags;
    std::vector<std::pair<int, std::string>> Tables; // lock_read / lock_write
};

// Words that take no value, spelled without the "isc_tpb_" prefix because ApplyWord strips it
// before looking here. The words with a value, lock_timeout, lock_read and lock_write, are handled
// before this table is searched.
const std::pair<const char*, int> kTpbFlags[] = {
    {"consistency", isc_tpb_consistency},   {"concurrency", isc_tpb_concurrency},
    {"shared", isc_tpb_shared},             {"protected", isc_tpb_protected},
    {"exclusive", isc_tpb_exclusive},       {"wait", isc_tpb_wait},
    {"nowait", isc_tpb_nowait},             {"read", isc_tpb_read},
    {"write", isc_tpb_write},               {"verb_time", isc_tpb_verb_time},
    {"commit_time", isc_tpb_commit_time},   {"ignore_limbo", isc_tpb_ignore_limbo},
    {"read_committed", isc_tpb_read_committed}, {"autocommit", isc_tpb_autocommit},
    {"rec_version", isc_tpb_rec_version},   {"no_rec_version", isc_tpb_no_rec_version},
    {"restart_requests", isc_tpb_restart_requests}, {"no_auto_undo", isc_tpb_no_auto_undo},
};

// Gives the starting parts of a preset level, which the parameter lines can then override. The
// presets use nowait, so a lock conflict is reported at once instead of blocking the program.
TTpbParts LevelParts(TIsolationLevel level) {
    TTpbParts p;
    switch (level) {
    case ilSnapshot:
        p.Isolation = isc_tpb_concurrency;
        p.Access = isc_tpb_write;
        p.Wait = isc_tpb_nowait;
        break;
    case ilReadCommitted:
        p.Isolation = isc_tpb_read_committed;
        p.Version = isc_tpb_rec_version;
        p.Access = isc_tpb_write;
        p.Wait = isc_tpb_nowait;
        break;
    case ilReadOnlyReadCommitted:
        p.Isolation = isc_tpb_read_committed;
        p.Version = isc_tpb_rec_version;
        p.Access = isc_tpb_read;
        p.Wait = isc_tpb_nowait;
        break;
    case ilTableStability:
        p.Isolation = isc_tpb_consistency;
        p.Access = isc_tpb_write;
        p.Wait = isc_tpb_nowait;
        break;
    case ilReadOnlyTableStability:
        p.Isolation = isc_tpb_consistency;
        p.Access = isc_tpb_read;
        p.Wait = isc_tpb_nowait;
        break;
    // Everything stays unset, so the transaction consists of its parameter lines alone.
    case ilCustom:
        break;
    }
    return p;
}

// Lays one parameter line over the parts gathered so far. Within a group the last word wins:
// ilSnapshot followed by a "wait" line keeps concurrency and write but swaps nowait for wait. A
// line with no name is skipped.
void ApplyWord(TTpbParts& p, const std::string& line) {
    TParamLine w = SplitParamLine(line);
    std::string name = w.Name;
    if (name.rfind("isc_tpb_", 0) == 0)
        name = name.substr(8);
    if (name.empty())
        return;
    if (name == "lock_timeout") {
        int seconds = 0;
        if (!TryStrToInt(Trim(w.Value), seconds) || seconds < 0)
            throw EVrnError("Valor no válido en el parámetro de transacción lock_timeout");
        p.LockTimeout = seconds;
        return;
    }
    if (name == "lock_read" || name == "lock_write") {
        std::string table = Trim(w.Value);
        if (table.empty())
            throw EVrnError("Falta la tabla del parámetro de transacción " + name);
        p.Tables.emplace_back(name == "lock_read" ? isc_tpb_lock_read : isc_tpb_lock_write, IdentifierAsStored(table));
        return;
    }
    for (const auto& [word, tag] : kTpbFlags) {
        if (name != word)
            continue;
        switch (tag) {
        case isc_tpb_concurrency:
        case isc_tpb_consistency:
        case isc_tpb_read_committed:
            // The record version only has meaning under read committed, so a change of isolation
            // drops it. Coming from ilSnapshot, a rec_version line therefore counts only when it
            // follows the read_committed line; naming the level already in force keeps the
            // version.
            if (p.Isolation != tag)
                p.Version = 0;
            p.Isolation = tag;
            break;
        case isc_tpb_rec_version:
        case isc_tpb_no_rec_version: p.Version = tag; break;
        case isc_tpb_read:
        case isc_tpb_write: p.Access = tag; break;
        case isc_tpb_wait:
        case isc_tpb_nowait: p.Wait = tag; break;
        default:
            if (std::find(p.Flags.begin(), p.Flags.end(), tag) == p.Flags.end())
                p.Flags.push_back(tag);
        }
        return;
    }
    // An unknown word is refused rather than skipped, so a mistyped line stops the transaction
    // from starting with settings nobody asked for.
    throw EVrnError("Parámetro de transacción desconocido: " + name);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TvrnDAConnectionOptions::TvrnDAConnectionOptions() {
    FEnableBCD = true;
    FKeepDesignConnected = false;
}

// The character set object exists from the start, so ConnectionCharset can return a reference even
// before the first Connect.
TvrnDADatabase::TvrnDADatabase(void*) : FCharset(std::make_unique<TFbCharset>()) {
    FLibraryName = "fbclient.dll";
    FUseLoginPrompt = false;
    // Text BLOBs surface as 8-bit memos in the connection's character set; no other rule.
    FDataTypeMap.clear();
    FDataTypeMap.push_back({dtText, ftMemo});
}

// Errors while disconnecting are swallowed, since a destructor must not let them out. Disconnect
// ends the transactions while the attachment still lives; after that only the pointers held by
// others need clearing.
TvrnDADatabase::~TvrnDADatabase() {
    try {
        Disconnect();
    } catch (...) {
    }
    // The command holds this object as its connection, so it is destroyed while the database is
    // still whole.
    FCommand.reset();
    // Copies of the lists are walked, because a data set that lets go of its connection can take
    // itself out of the original through UnregisterDataSet.
    for (TCustomDADataSet* ds : std::vector<TCustomDADataSet*>(FDataSets))
        ds->SetConnection(nullptr);
    for (TvrnDATransaction* tr : std::vector<TvrnDATransaction*>(FTransactions))
        tr->RemoveConnection(this);
}

// Setting the same name again leaves an open connection alone. A different one closes the
// connection first, because the attachment belongs to the old path; the new name serves at the
// next Connect.
void TvrnDADatabase::SetDBName(const std::string& value) {
    if (value == FDBName)
        return;
    Disconnect();
    FDBName = value;
}

// Null only clears the pointer. Otherwise AddConnection links both sides, which lets
// UnregisterTransaction clear this pointer when the transaction is destroyed.
void TvrnDADatabase::SetDefaultTransaction(TvrnDATransaction* value) {
    FDefaultTransaction = value;
    if (value)
        value->AddConnection(this);
}

std::string TvrnDADatabase::Username() const {
    for (const auto& line : FDBParams) {
        TParamLine p = SplitParamLine(line);
        if (p.Name == "user_name" || p.Name == "isc_dpb_user_name")
            return p.Value;
    }
    return {};
}

namespace {

// Removes every line for the name, with or without the "isc_dpb_" prefix, before adding the new
// one, so at most one remains. An empty value just removes the parameter. An open connection is
// unaffected, as the lines are read when attaching.
void SetParamLine(std::vector<std::string>& lines, const std::string& name, const std::string& value) {
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& l) {
                                   std::string n = SplitParamLine(l).Name;
                                   return n == name || n == "isc_dpb_" + name;
                               }),
                lines.end());
    if (!value.empty())
        lines.push_back(name + "=" + value);
}

} // namespace

void TvrnDADatabase::SetUsername(const std::string& value) { SetParamLine(FDBParams, "user_name", value); }
void TvrnDADatabase::SetPassword(const std::string& value) { SetParamLine(FDBParams, "password", value); }

namespace {

// The attachment parameters of the lines and the options; the connection character set's name in
// `charsetName`.
TFbXpb DpbDe(const std::vector<std::string>& FDBParams, const TvrnDAConnectionOptions& FOptions,
             std::string& charsetName) {
    TFbXpb dpb = NewFbXpb(Firebird::IXpbBuilder::DPB);
    // Every text of the program is UTF-8, the login and the path too. Without this tag the client
    // library reads them in the process's locale, which is ASCII for a program started by cron or
    // a service: a password with an "ñ" then fails in the client ("Bad international character")
    // before the server ever sees it. The connection character set of the data is another matter.
    InsertXpbTag(dpb.get(), isc_dpb_utf8_filename);
    // The lines go in first and the options only fill the gaps they leave. A role given in a line
    // therefore beats the one in the options, and the flags below prevent a second tag for the
    // same parameter.
    AddDpbLines(dpb.get(), FDBParams);
    bool hasDialect = false;
    bool hasRole = false;
    for (const auto& line : FDBParams) {
        TParamLine p = SplitParamLine(line);
        if (p.Name == "lc_ctype" || p.Name == "isc_dpb_lc_ctype")
            charsetName = p.Value;
        hasDialect |= p.Name == "sql_dialect" || p.Name == "isc_dpb_sql_dialect";
        hasRole |= p.Name == "sql_role_name" || p.Name == "isc_dpb_sql_role_name";
    }
    // The name is handed back as well as put in the block, because the caller needs it to convert
    // text between UTF-8 and the connection's character set.
    if (charsetName.empty() && !FOptions.Charset().empty()) {
        charsetName = FOptions.Charset();
        InsertXpbString(dpb.get(), isc_dpb_lc_ctype, charsetName);
    }
    if (!hasRole && !FOptions.Role().empty())
        InsertXpbString(dpb.get(), isc_dpb_sql_role_name, FOptions.Role());
    if (!hasDialect)
        InsertXpbInt(dpb.get(), isc_dpb_sql_dialect, static_cast<int>(TvrnDADatabase::SQLDialect));
    return dpb;
}

} // namespace

std::string TvrnDADatabase::AttachName() const { return AttachPath(FDBName, FPort); }

// Does nothing when already open, so callers may connect without asking first.
void TvrnDADatabase::Connect() {
    if (FAttachment)
        return;
    std::string charsetName;
    TFbXpb dpb = DpbDe(FDBParams, FOptions, charsetName);
    TFbStatus st;
    const std::string path = AttachPath(FDBName, FPort);
    Firebird::IAttachment* attachment =
        FbDispatcher()->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    // The block holds the password: it goes as soon as it has served, whatever the answer.
    dpb.reset();
    st.Check();
    // The handle is stored only after the status check, so a failed attach leaves the object
    // closed and free to try again.
    FAttachment = attachment;
    *FCharset = TFbCharset::FromName(charsetName);
}

// Works like Connect, with the creation settings added to the block, and leaves the connection
// open on the new database. An open connection is refused rather than closed.
void TvrnDADatabase::CreateDatabase(int APageSize) {
    if (FAttachment)
        throw EVrnError("Error en TvrnDADatabase.CreateDatabase: la conexión ya está abierta.");
    std::string charsetName;
    TFbXpb dpb = DpbDe(FDBParams, FOptions, charsetName);
    InsertXpbInt(dpb.get(), isc_dpb_page_size, APageSize);
    // The connection's character set also becomes the default of the new database. With none
    // given, the choice is left to the server.
    if (!charsetName.empty())
        InsertXpbString(dpb.get(), isc_dpb_set_db_charset, charsetName);
    TFbStatus st;
    const std::string path = AttachPath(FDBName, FPort);
    Firebird::IAttachment* attachment =
        FbDispatcher()->createDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb.reset();
    st.Check();
    FAttachment = attachment;
    *FCharset = TFbCharset::FromName(charsetName);
}

// Closes from the outside in: cursors and statements need a live transaction, and a transaction
// needs a live attachment. Calling it on a closed connection does nothing.
void TvrnDADatabase::Disconnect() {
    if (!FAttachment)
        return;
    // Holds the first transaction error so that the others are still ended and the attachment
    // dropped. With two transactions where the first fails to commit, the second ends as usual and
    // the caller then gets the first one's error.
    std::exception_ptr first;
    // Last registered goes first. The list itself is walked, not a copy, so ConnectionClosing must
    // not add or remove data sets.
    for (auto it = FDataSets.rbegin(); it != FDataSets.rend(); ++it)
        (*it)->ConnectionClosing();
    if (FCommand)
        FCommand->UnPrepare();
    for (TvrnDATransaction* tr : std::vector<TvrnDATransaction*>(FTransactions)) {
        try {
            tr->ConnectionClosing(this);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    // A connection that is already gone cannot be detached; the handle is dropped anyway.
    FbDetach(FAttachment);
    FAttachment = nullptr;
    // Thrown only once the handle is null, so the caller finds the connection closed even when
    // this call fails.
    if (first)
        std::rethrow_exception(first);
}

// Closes the open data sets, last registered first, and leaves the attachment and its transactions
// running.
void TvrnDADatabase::CloseDataSets() {
    for (auto it = FDataSets.rbegin(); it != FDataSets.rend(); ++it)
        if ((*it)->Active())
            (*it)->Close();
}

// The command is created at first use and then kept, so parameters reached through ParamByName
// belong to the same command that ExecSQL runs.
TvrnDAParams& TvrnDADatabase::Params() {
    if (!FCommand) {
        FCommand = std::make_unique<TvrnDASQL>();
        FCommand->SetConnection(this);
    }
    return FCommand->Params();
}

TvrnDAParam* TvrnDADatabase::ParamByName(const std::string& Value) { return Params().ParamByName(Value); }

void TvrnDADatabase::ExecSQL(const std::string& text) {
    // Called for its side effect: it makes sure FCommand exists.
    Params();
    FCommand->SetSQLText(text);
    TvrnDATransaction* tr = FDefaultTransaction;
    // An active default transaction on this database is joined, and the statement then stays
    // uncommitted until the owner of that transaction ends it. In other cases the statement gets a
    // private transaction, committed before returning.
    if (tr && tr->Active() && tr->MainDatabase() == this) {
        FCommand->SetTransaction(tr);
        FCommand->Execute();
        FCommand->CloseCursor();
        return;
    }
    TvrnDATransaction own;
    own.SetDefaultDatabase(this);
    own.StartTransaction();
    FCommand->SetTransaction(&own);
    try {
        FCommand->Execute();
        FCommand->CloseCursor();
        own.Commit();
    } catch (...) {
        // The command must forget the local transaction before that object goes out of scope, here
        // and on the normal path below. A failed Commit keeps its handle, so Reset can still roll
        // the work back.
        FCommand->SetTransaction(nullptr);
        own.Reset();
        throw;
    }
    FCommand->SetTransaction(nullptr);
}

// The gate for code that needs a live attachment: it throws when closed, so its callers never
// receive null.
Firebird::IAttachment* TvrnDADatabase::CheckedAttachment() const {
    if (!FAttachment)
        throw EVrnError("La conexión a la base de datos no está abierta");
    return FAttachment;
}

const TFbCharset& TvrnDADatabase::ConnectionCharset() const { return *FCharset; }

// Registering twice has no effect. The order of arrival matters, because closing runs through this
// list backwards.
void TvrnDADatabase::RegisterDataSet(TCustomDADataSet* dataSet) {
    if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
        FDataSets.push_back(dataSet);
}

void TvrnDADatabase::UnregisterDataSet(TCustomDADataSet* dataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

void TvrnDADatabase::RegisterTransaction(TvrnDATransaction* transaction) {
    if (std::find(FTransactions.begin(), FTransactions.end(), transaction) == FTransactions.end())
        FTransactions.push_back(transaction);
}

// Also clears the default transaction, which would otherwise point to a destroyed object when
// called from the transaction's destructor.
void TvrnDADatabase::UnregisterTransaction(TvrnDATransaction* transaction) {
    FTransactions.erase(std::remove(FTransactions.begin(), FTransactions.end(), transaction), FTransactions.end());
    if (FDefaultTransaction == transaction)
        FDefaultTransaction = nullptr;
}

// -- information items ---------------------------------------------------------------------------

std::vector<unsigned char> TvrnDADatabase::DatabaseInfo(const std::vector<unsigned char>& items) const {
    // The answer is a row of items, each a tag byte, a two-byte length and that many bytes of
    // data, closed by isc_info_end. The methods below walk the returned buffer by the same layout.
    Firebird::IAttachment* att = CheckedAttachment();
    TFbStatus st;
    std::vector<unsigned char> buffer(1024);
    for (;;) {
        att->getInfo(&st, static_cast<unsigned>(items.size()), items.data(), static_cast<unsigned>(buffer.size()),
                     buffer.data());
        st.Check();
        // A truncated answer is asked again with more room.
        bool truncated = false;
        for (std::size_t i = 0; i < buffer.size() && buffer[i] != isc_info_end;) {
            // The truncation mark has no length after it, so it is tested before a length is read.
            if (buffer[i] == isc_info_truncated) {
                truncated = true;
                break;
            }
            if (i + 3 > buffer.size())
                break;
            // Steps over the three header bytes and the data: an item with 4 bytes of data moves
            // the position by 7.
            i += 3 + ReadLen2(&buffer[i + 1]);
        }
        // The buffer grows fourfold from 1024 bytes, through 4096 and so on, up to 1 MB. At that
        // size the answer is returned as it stands, even if truncated, so the loop must end.
        if (!truncated || buffer.size() >= 1024 * 1024)
            return buffer;
        buffer.resize(buffer.size() * 4);
    }
}

// Returns the first item with the wanted tag. An answer without it raises an error, so a missing
// value is not mistaken for zero.
int TvrnDADatabase::DatabaseInfoInt(unsigned char item) const {
    auto buf = DatabaseInfo({item, isc_info_end});
    for (std::size_t i = 0; i + 3 <= buf.size() && buf[i] != isc_info_end;) {
        unsigned len = ReadLen2(&buf[i + 1]);
        if (buf[i] == item)
            return ReadInfoInt(&buf[i + 3], len);
        i += 3 + len;
    }
    throw EVrnError("El servidor no respondió el dato de información " + std::to_string(item));
}

std::string TvrnDADatabase::FBVersion() const {
    auto buf = DatabaseInfo({isc_info_firebird_version, isc_info_end});
    for (std::size_t i = 0; i + 3 <= buf.size() && buf[i] != isc_info_end;) {
        unsigned len = ReadLen2(&buf[i + 1]);
        if (buf[i] == isc_info_firebird_version && len >= 2) {
            // A count, then length-prefixed texts: the server's own version comes first.
            unsigned textLen = buf[i + 4];
            // Byte i+3 is the count, i+4 the length of the first text and i+5 its start. The
            // length is capped at len - 2, the room left after those two bytes: a 29-character
            // text comes with len 31.
            return Latin1ToUtf8(std::string(reinterpret_cast<const char*>(&buf[i + 5]), std::min(textLen, len - 2)));
        }
        i += 3 + len;
    }
    return {};
}

// Takes the first run of digits and dots: "LI-V6.3.11.33637 Firebird 3.0" gives "6.3.11.33637".
// Trailing dots are cut so that splitting yields no empty last piece, and a text without digits
// gives an empty result.
std::string TvrnDADatabase::ServerVersion() const {
    std::string full = FBVersion();
    std::size_t start = full.find_first_of("0123456789");
    if (start == std::string::npos)
        return {};
    std::size_t end = start;
    while (end < full.size() && (std::isdigit(static_cast<unsigned char>(full[end])) || full[end] == '.'))
        ++end;
    std::string v = full.substr(start, end - start);
    while (!v.empty() && v.back() == '.')
        v.pop_back();
    return v;
}

// Splits at the dots: "6.3.11.33637" gives 6, 3, 11 and 33637. The list has at least one element,
// since an empty version yields one empty piece.
std::vector<std::string> TvrnDADatabase::ServerVersionPieces() const {
    std::vector<std::string> pieces;
    std::string v = ServerVersion();
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = v.find('.', start);
        pieces.push_back(v.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return pieces;
}

namespace {

// A piece the version does not have raises an error instead of counting as 0: "6.3" has no index
// 2.
int VersionPiece(const std::vector<std::string>& pieces, std::size_t index) {
    if (index >= pieces.size())
        throw EVrnError("Índice de la lista fuera de rango (" + std::to_string(index) + ").");
    return StrToInt(pieces[index]);
}

} // namespace

// These four ask the server anew at each call and so need an open connection. A caller that wants
// several pieces can take them from one ServerVersionPieces call.
int TvrnDADatabase::ServerMajorVersion() const { return VersionPiece(ServerVersionPieces(), 0); }
int TvrnDADatabase::ServerMinorVersion() const { return VersionPiece(ServerVersionPieces(), 1); }
int TvrnDADatabase::ServerRelease() const { return VersionPiece(ServerVersionPieces(), 2); }
int TvrnDADatabase::ServerBuild() const { return VersionPiece(ServerVersionPieces(), 3); }

int TvrnDADatabase::ODSMajorVersion() const { return DatabaseInfoInt(isc_info_ods_version); }
int TvrnDADatabase::ODSMinorVersion() const { return DatabaseInfoInt(isc_info_ods_minor_version); }

std::string TvrnDADatabase::ClientVersion() const {
    // The object-oriented API gives only the major and minor numbers (IUtil::getClientVersion);
    // the library's own text ("LI-V6.3.11.33637 Firebird 3.0") comes from the legacy call, the
    // one use of ibase.h beyond constants and fb_interpret. It fills at most 200 bytes of
    // 8-bit text.
    char buffer[200] = {};
    isc_get_client_version(buffer);
    // strnlen keeps the length within the buffer even if no terminating zero is found.
    return AnsiToUtf8(std::string(buffer, ::strnlen(buffer, sizeof buffer)));
}

std::vector<std::string> TvrnDADatabase::UserNames() const {
    std::vector<std::string> names;
    auto buf = DatabaseInfo({isc_info_user_names, isc_info_end});
    for (std::size_t i = 0; i + 3 <= buf.size() && buf[i] != isc_info_end;) {
        unsigned len = ReadLen2(&buf[i + 1]);
        // The server repeats this tag once per name, so the walk goes on after a match. The data
        // is a length byte and the name: for SYSDBA, len is 7 and the name takes min(6, 6)
        // characters. Repeated names are kept.
        if (buf[i] == isc_info_user_names && len >= 1) {
            unsigned nameLen = std::min<unsigned>(buf[i + 3], len - 1);
            names.push_back(Latin1ToUtf8(std::string(reinterpret_cast<const char*>(&buf[i + 4]), nameLen)));
        }
        i += 3 + len;
    }
    return names;
}

// ---------------------------------------------------------------------------------------------

TvrnDATransaction::TvrnDATransaction(void*) {}

// A transaction still active is ended with its configured action, and if that fails it is rolled
// back through Reset, because the destructor must not throw. The data sets and databases then drop
// their pointers to it.
TvrnDATransaction::~TvrnDATransaction() {
    if (FHandle) {
        try {
            EndTransaction(FTimeoutAction);
        } catch (...) {
            Reset();
        }
    }
    for (TCustomDADataSet* ds : std::vector<TCustomDADataSet*>(FDataSets))
        ds->TransactionDestroyed(this);
    for (TvrnDADatabase* db : std::vector<TvrnDADatabase*>(FConnections))
        db->UnregisterTransaction(this);
}

// A narrower view of the isolation level. The levels without a mode of their own read as
// tpbDefault, and writing tpbDefault sets ilCustom, so reading a mode and writing it back can
// change the level.
TTPBMode TvrnDATransaction::TPBMode() const {
    switch (FIsolationLevel) {
    case ilReadCommitted: return tpbReadCommitted;
    case ilSnapshot: return tpbRepeatableRead;
    default: return tpbDefault;
    }
}

void TvrnDATransaction::SetTPBMode(TTPBMode value) {
    switch (value) {
    case tpbReadCommitted: FIsolationLevel = ilReadCommitted; break;
    case tpbRepeatableRead: FIsolationLevel = ilSnapshot; break;
    case tpbDefault: FIsolationLevel = ilCustom; break;
    }
}

void TvrnDATransaction::SetDefaultDatabase(TvrnDADatabase* value) {
    FDefaultDatabase = value;
    if (value)
        AddConnection(value);
}

// Links both sides, and both lists ignore duplicates, so repeated calls do no harm. The database
// needs the link to end this transaction when it disconnects.
void TvrnDATransaction::AddConnection(TvrnDADatabase* database) {
    if (!database)
        return;
    if (std::find(FConnections.begin(), FConnections.end(), database) == FConnections.end())
        FConnections.push_back(database);
    database->RegisterTransaction(this);
}

// Clears only this side of the link; the database calls it while being destroyed. A transaction
// running on that database is rolled back first, since its handle cannot outlive the attachment.
void TvrnDATransaction::RemoveConnection(TvrnDADatabase* database) {
    if (FStartedOn == database && FHandle)
        Reset();
    FConnections.erase(std::remove(FConnections.begin(), FConnections.end(), database), FConnections.end());
    if (FDefaultDatabase == database)
        FDefaultDatabase = nullptr;
}

void TvrnDATransaction::RegisterDataSet(TCustomDADataSet* dataSet) {
    if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
        FDataSets.push_back(dataSet);
}

void TvrnDATransaction::UnregisterDataSet(TCustomDADataSet* dataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

// Without a default database, a single connection is the obvious choice. With none or several the
// result is null, and StartTransaction then refuses to start.
TvrnDADatabase* TvrnDATransaction::MainDatabase() const {
    if (FDefaultDatabase)
        return FDefaultDatabase;
    return FConnections.size() == 1 ? FConnections.front() : nullptr;
}

std::vector<unsigned char> TvrnDATransaction::BuildTPB() const {
    TTpbParts parts = LevelParts(FIsolationLevel);
    // Lines are applied in order over the preset, so they can refine or replace any part of it.
    for (const auto& word : FTRParams)
        ApplyWord(parts, word);
    std::vector<unsigned char> tpb;
    if (parts.Isolation == 0 && parts.Access == 0 && parts.Wait == 0 && parts.LockTimeout < 0 && parts.Flags.empty() &&
        parts.Tables.empty())
        return tpb; // the server's defaults
    // The version byte must open the block. ilReadCommitted without lines gives five bytes:
    // version3, read_committed, rec_version, write and nowait.
    tpb.push_back(isc_tpb_version3);
    if (parts.Isolation)
        tpb.push_back(static_cast<unsigned char>(parts.Isolation));
    if (parts.Isolation == isc_tpb_read_committed && parts.Version)
        tpb.push_back(static_cast<unsigned char>(parts.Version));
    if (parts.Access)
        tpb.push_back(static_cast<unsigned char>(parts.Access));
    if (parts.Wait)
        tpb.push_back(static_cast<unsigned char>(parts.Wait));
    // The value follows its tag as a length byte and four bytes, low one first: 10 seconds gives
    // 4, 0A, 00, 00, 00.
    if (parts.LockTimeout >= 0) {
        tpb.push_back(isc_tpb_lock_timeout);
        tpb.push_back(4);
        for (int i = 0; i < 4; ++i)
            tpb.push_back(static_cast<unsigned char>((static_cast<unsigned>(parts.LockTimeout) >> (8 * i)) & 0xFF));
    }
    for (int flag : parts.Flags)
        tpb.push_back(static_cast<unsigned char>(flag));
    for (const auto& [tag, table] : parts.Tables) {
        // The name's length is stored in one byte, hence the limit of 255, counted in bytes and
        // not in characters. A table with an 8-byte name takes 11 bytes: tag, length, name and the
        // shared mode.
        if (table.size() > 255)
            throw EVrnError("Nombre de tabla demasiado largo en los parámetros de la transacción");
        tpb.push_back(static_cast<unsigned char>(tag));
        tpb.push_back(static_cast<unsigned char>(table.size()));
        tpb.insert(tpb.end(), table.begin(), table.end());
        tpb.push_back(isc_tpb_shared);
    }
    return tpb;
}

// Throws if already active, so a running handle is never overwritten. The block is built before
// the server is called, so a bad parameter line fails with nothing started.
void TvrnDATransaction::StartTransaction() {
    if (FHandle)
        throw EVrnError("La transacción ya está activa");
    TvrnDADatabase* db = MainDatabase();
    if (!db)
        throw EVrnError("La transacción no tiene una conexión asignada");
    Firebird::IAttachment* att = db->CheckedAttachment();
    std::vector<unsigned char> tpb = BuildTPB();
    TFbStatus st;
    Firebird::ITransaction* handle =
        att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.empty() ? nullptr : tpb.data());
    st.Check();
    FHandle = handle;
    // Remembers where the transaction really runs, because the default database can be changed
    // while it is active. ConnectionClosing and RemoveConnection go by this field.
    FStartedOn = db;
    db->RegisterTransaction(this);
}

Firebird::ITransaction* TvrnDATransaction::EnsureStarted() {
    if (!FHandle)
        StartTransaction();
    return FHandle;
}

void TvrnDATransaction::CheckActive(const char* what) const {
    if (!FHandle)
        throw EVrnError(std::string("La transacción no está activa (") + what + ")");
}

// Lets the data sets react while the handle is still valid. A copy is walked because one of them
// may unregister itself in response.
void TvrnDATransaction::BeforeEnd() {
    for (TCustomDADataSet* ds : std::vector<TCustomDADataSet*>(FDataSets))
        ds->TransactionEnding(this);
}

void TvrnDATransaction::EndTransaction(TIBCTransactionAction action) {
    CheckActive("fin");
    TFbStatus st;
    switch (action) {
    case taCommit:
    case taRollback:
        // Only a final end is announced to the data sets. The retaining forms below keep the
        // transaction, and with it the open cursors, so the data sets need not react and the
        // handle stays.
        BeforeEnd();
        if (action == taCommit)
            FHandle->commit(&st);
        else
            FHandle->rollback(&st);
        // If the call fails, the handle is kept and the transaction still counts as active, so the
        // caller can try again or call Reset.
        st.Check();
        FHandle = nullptr; // released by the successful call
        FStartedOn = nullptr;
        break;
    case taCommitRetaining:
        FHandle->commitRetaining(&st);
        st.Check();
        break;
    case taRollbackRetaining:
        FHandle->rollbackRetaining(&st);
        st.Check();
        break;
    }
}

void TvrnDATransaction::Commit() { EndTransaction(taCommit); }
void TvrnDATransaction::Rollback() { EndTransaction(taRollback); }
void TvrnDATransaction::CommitRetaining() { EndTransaction(taCommitRetaining); }
void TvrnDATransaction::RollbackRetaining() { EndTransaction(taRollbackRetaining); }

// Transactions started on another database are left alone.
void TvrnDATransaction::ConnectionClosing(TvrnDADatabase* database) {
    if (!FHandle || FStartedOn != database)
        return;
    // A closing connection ends the transaction for good: retaining makes no sense any more.
    TIBCTransactionAction action =
        FTimeoutAction == taCommit || FTimeoutAction == taCommitRetaining ? taCommit : taRollback;
    try {
        EndTransaction(action);
    } catch (...) {
        // After a failed end the handle still has to go before the attachment does. The error is
        // passed on for Disconnect to hold until the rest is closed.
        Reset();
        throw;
    }
}

// The last resort when a normal end has failed: errors from the data sets are ignored, the work is
// rolled back and the object is ready to start again. Without an active transaction it does
// nothing.
void TvrnDATransaction::Reset() {
    if (!FHandle)
        return;
    try {
        BeforeEnd();
    } catch (...) {
    }
    FbRollback(FHandle);
    FHandle = nullptr;
    FStartedOn = nullptr;
}

namespace {

void RunSavepointStatement(TvrnDATransaction& tr, const std::string& sql) {
    TvrnDADatabase* db = tr.MainDatabase();
    Firebird::IAttachment* att = db ? db->CheckedAttachment() : nullptr;
    if (!att)
        throw EVrnError("La transacción no tiene una conexión asignada");
    TFbStatus st;
    // The server reads statement text in the connection's character set, so the UTF-8 text,
    // savepoint name included, is converted first.
    const std::string texto = db->ConnectionCharset().FromUtf8(sql);
    // A length of 0 tells the library that the text ends at its zero byte. The four nulls stand
    // for the parameters and result row that these statements do not have.
    att->execute(&st, tr.Handle(), 0, texto.c_str(), TvrnDADatabase::SQLDialect, nullptr, nullptr, nullptr, nullptr);
    st.Check();
}

} // namespace

// A savepoint lives inside the active transaction, so without one this throws instead of starting
// it. All three methods quote the name alike, so the name given here finds the same savepoint in
// the other two.
void TvrnDATransaction::SetSavePoint(const std::string& SavePointName) {
    CheckActive("SAVEPOINT");
    RunSavepointStatement(*this, "SAVEPOINT " + QuoteIdentifier(SavePointName));
}

// Undoes the work done since the savepoint but keeps the transaction active and the savepoint
// usable.
void TvrnDATransaction::RollBackToSavePoint(const std::string& SavePointName) {
    CheckActive("ROLLBACK TO SAVEPOINT");
    RunSavepointStatement(*this, "ROLLBACK TO SAVEPOINT " + QuoteIdentifier(SavePointName));
}

// Forgets the savepoint, and those set after it, without undoing any work.
void TvrnDATransaction::ReleaseSavePoint(const std::string& SavePointName) {
    CheckActive("RELEASE SAVEPOINT");
    RunSavepointStatement(*this, "RELEASE SAVEPOINT " + QuoteIdentifier(SavePointName));
}

} // namespace vrn
