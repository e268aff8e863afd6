#pragma once
// Thin helpers over the Firebird client's object interface shared by the data-access and service
// modules, dbagent and the tests: the master interfaces, a status that turns errors into
// EIBCError, guards that end client objects at the end of a scope, parameter blocks (item by item
// or from "name=value" lines), character-set conversion at the boundary, identifier and string
// literal quoting and the rewriting of named statement parameters. The client's own header stays
// out of here: the guards end their objects through this layer's functions, so only code that
// works with the objects themselves includes it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IMaster;
class IUtil;
class IProvider;
class IStatus;
class CheckStatusWrapper;
class IXpbBuilder;
class IReferenceCounted;
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IBlob;
class IService;
} // namespace Firebird

namespace vrn {

Firebird::IMaster* FbMaster();
Firebird::IUtil* FbUtil();
// The y-valve: every attachment and service goes through it.
Firebird::IProvider* FbDispatcher();

// A status of its own that never throws by itself: Check() raises EIBCError when the last call
// failed (and clears it), so no Firebird exception type ever leaves the layer.
class TFbStatus {
public:
    TFbStatus();
    ~TFbStatus();
    TFbStatus(const TFbStatus&) = delete;
    TFbStatus& operator=(const TFbStatus&) = delete;

    Firebird::CheckStatusWrapper* operator&() { return FWrapper; }
    Firebird::CheckStatusWrapper* get() { return FWrapper; }
    bool Failed() const;
    // Raises the error of the last call, if any.
    void Check();
    // Forgets the error of the last call.
    void Clear();

private:
    Firebird::IStatus* FStatus;
    Firebird::CheckStatusWrapper* FWrapper;
};

// Parameter-block builders are disposed, not released, so a plain unique_ptr would leak them.
struct TFbXpbDeleter {
    void operator()(Firebird::IXpbBuilder* builder) const;
};
using TFbXpb = std::unique_ptr<Firebird::IXpbBuilder, TFbXpbDeleter>;

// An empty builder of the kind (IXpbBuilder::DPB, SPB_ATTACH, SPB_START, ...); a failure raises
// EIBCError.
TFbXpb NewFbXpb(unsigned kind);

// One item more in a parameter block; a failure (a value too long for its item, say) raises
// EIBCError. A string goes in with its length, so a NUL inside it cannot cut it short and make it
// name something else than what was checked.
void InsertXpbTag(Firebird::IXpbBuilder* block, unsigned char tag);
void InsertXpbInt(Firebird::IXpbBuilder* block, unsigned char tag, int value);
void InsertXpbByte(Firebird::IXpbBuilder* block, unsigned char tag, unsigned char value);
void InsertXpbString(Firebird::IXpbBuilder* block, unsigned char tag, std::string_view value);

// Releases a reference-counted client object (metadata, a metadata builder) at the end of a scope.
struct TFbReleaser {
    void operator()(Firebird::IReferenceCounted* object) const;
};
template <class T>
using TFbRef = std::unique_ptr<T, TFbReleaser>;

// The endings of the client objects that stand for something on the server. A successful detach,
// commit, rollback, free, close or cancel frees the handle as well; after a failed one (the
// connection is gone, say) the handle is still ours and is released, so it never leaks. Either
// way the pointer is finished with afterwards. The failure is left in `failure` for its Check(),
// or dropped by the forms without one. A commit that fails is rolled back before the release: its
// work is not kept either way.
void FbDetach(Firebird::IAttachment* attachment, TFbStatus& failure);
void FbDetach(Firebird::IService* service, TFbStatus& failure);
void FbCommit(Firebird::ITransaction* transaction, TFbStatus& failure);
void FbRollback(Firebird::ITransaction* transaction, TFbStatus& failure);
void FbFree(Firebird::IStatement* statement, TFbStatus& failure);
void FbClose(Firebird::IResultSet* cursor, TFbStatus& failure);
void FbClose(Firebird::IBlob* blob, TFbStatus& failure);
void FbCancel(Firebird::IBlob* blob, TFbStatus& failure);
void FbDetach(Firebird::IAttachment* attachment);
void FbDetach(Firebird::IService* service);
void FbRollback(Firebird::ITransaction* transaction);
void FbFree(Firebird::IStatement* statement);
void FbClose(Firebird::IResultSet* cursor);
void FbClose(Firebird::IBlob* blob);

// Holds a client object and ends it with `End` (one of the endings above) when the scope ends,
// however it ends; the ending's failure is dropped then, since the object is gone either way.
// Finish() ends it earlier and raises that failure: with an ending of its own, too, as a
// transaction held for rolling back is finally committed. release() lets it go unended, after a
// call that freed it (a successful dropDatabase, say).
template <class T, void (*End)(T*, TFbStatus&)>
class TFbHandle {
public:
    using TEnding = void (*)(T*, TFbStatus&);

    TFbHandle() = default;
    explicit TFbHandle(T* object) : FObject(object) {}
    ~TFbHandle() { reset(); }
    TFbHandle(TFbHandle&& other) noexcept : FObject(other.release()) {}
    TFbHandle& operator=(TFbHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    TFbHandle(const TFbHandle&) = delete;
    TFbHandle& operator=(const TFbHandle&) = delete;

    T* get() const { return FObject; }
    T* operator->() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }

    // Ends the object held, if any, and holds `object` instead.
    void reset(T* object = nullptr) {
        if (T* old = release()) {
            TFbStatus dropped;
            End(old, dropped);
        }
        FObject = object;
    }
    T* release() {
        T* object = FObject;
        FObject = nullptr;
        return object;
    }
    void Finish(TEnding ending = End) {
        T* object = release();
        if (!object)
            return;
        TFbStatus failure;
        ending(object, failure);
        failure.Check();
    }

private:
    T* FObject = nullptr;
};

using TFbAttachment = TFbHandle<Firebird::IAttachment, FbDetach>;
// Work not committed with Finish(FbCommit) is undone.
using TFbTransaction = TFbHandle<Firebird::ITransaction, FbRollback>;
using TFbStatement = TFbHandle<Firebird::IStatement, FbFree>;
using TFbResultSet = TFbHandle<Firebird::IResultSet, FbClose>;
// A blob read; one being written is held with FbCancel and finished with FbClose.
using TFbBlob = TFbHandle<Firebird::IBlob, FbClose>;

// A character set of a connection: its Firebird id and the conversion of its bytes to and from
// UTF-8. NONE and unknown sets travel as Latin-1, so no byte is lost.
class TFbCharset {
public:
    static constexpr unsigned csNone = 0;
    static constexpr unsigned csOctets = 1;
    static constexpr unsigned csAscii = 2;
    static constexpr unsigned csUnicodeFss = 3;
    static constexpr unsigned csUtf8 = 4;
    static constexpr unsigned csIso8859_1 = 21;
    static constexpr unsigned csWin1252 = 53;

    TFbCharset() = default;
    explicit TFbCharset(unsigned id) : FId(id) {}
    // By the connection option's name ("ISO8859_1", "UTF8", ...); empty gives NONE. An unknown
    // name keeps id NONE for the conversions.
    static TFbCharset FromName(const std::string& name);

    unsigned Id() const { return FId; }
    std::string ToUtf8(std::string_view bytes) const;
    std::string FromUtf8(std::string_view text) const;
    // The same for a field whose own character set id is given (OCTETS stays as it is).
    static std::string DecodeAs(unsigned charsetId, std::string_view bytes);

private:
    unsigned FId = csNone;
};

// One "name=value" line: the name is what stands before the first "=", trimmed and lower-cased;
// the value is everything after it, untouched. A line without "=" gives the whole line as the
// name and an empty value; `hasValue` tells the two apart.
struct TParamLine {
    std::string Name;
    std::string Value;
    bool HasValue = false;
};
TParamLine SplitParamLine(const std::string& line);

// Builds an attachment parameter block from the lines, item by item. Known names (with or
// without the "isc_dpb_" prefix): user_name, password, password_enc, sql_role_name, lc_ctype,
// sql_dialect, num_buffers, force_write, no_reserve, page_size, dbkey_scope, no_garbage_collect,
// set_db_readonly, set_db_sql_dialect, set_page_buffers, sweep_interval, connect_timeout,
// dummy_packet_interval, process_name, process_id, auth_plugin_list, no_db_triggers, config (lines
// of firebird.conf for this attachment only, "Providers=Remote,Loopback" for instance). An unknown
// name or a number that is not one raises EVrnError that names the parameter and never shows its
// value.
void AddDpbLines(Firebird::IXpbBuilder* dpb, const std::vector<std::string>& lines);

// The "name=value" lines that the attachment parameter block takes.
bool IsKnownDpbName(const std::string& name);

// Firebird identifiers. A regular identifier (letter, then letters, digits, "$" and "_", at most
// 63 characters) is case-insensitive and stands unquoted in upper case; anything else becomes a
// delimited identifier with its double quotes doubled. An empty name raises EVrnError.
bool IsRegularIdentifier(std::string_view name);
std::string QuoteIdentifier(const std::string& name);
// The name always delimited, so it keeps its exact case: for a name as the system tables store
// it, where upper-casing a regular-looking "abc" would name another object. An empty name raises
// EVrnError.
std::string DelimitedIdentifier(std::string_view name);
// A text as an SQL string literal: in single quotes, its own single quotes doubled.
std::string SqlStringLiteral(std::string_view text);
// The name as the system tables store it: a regular identifier upper-cased, any other as it is.
std::string IdentifierAsStored(const std::string& name);

// The rewriting of named parameters. ":NAME" (or ':"Name"') becomes "?" and NAME is listed in
// order; a "?" that is already positional is listed with an empty name. Strings, quoted
// identifiers and comments are copied untouched, and so are PSQL bodies: the body of an
// EXECUTE BLOCK after its AS, and every CREATE/ALTER/RECREATE of a procedure, function, trigger
// or package, where ":NAME" names a PSQL variable. A quoted name without its closing quote, or an
// empty one (':""'), raises EVrnError with its position.
struct TParsedSQL {
    std::string SQL;
    std::vector<std::string> Names;
};
TParsedSQL ParseSQLParams(const std::string& sql);

// Lines joined the way a string list gives its text: each line followed by CR LF.
std::string JoinSQLLines(const std::vector<std::string>& lines);

} // namespace vrn
