#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace vrn {

class TvrnDATransaction;
class TCustomDADataSet;
class TvrnDAParam;
class TvrnDAParams;
class TvrnDASQL;
class TFbCharset;

// ---------------------------------------------------------------------------------------------
// Connection options. Only the exact-numeric switch and the design-time flag change their
// defaults; the rest are the ordinary options that the callers fill in before connecting.
class TvrnDAConnectionOptions {
public:
    TvrnDAConnectionOptions();

    // NUMERIC and DECIMAL columns arrive as exact scaled integers (TDAValue decimals) when true,
    // as binary floating point when false.
    bool EnableBCD() const { return FEnableBCD; }
    void SetEnableBCD(bool value) { FEnableBCD = value; }
    bool KeepDesignConnected() const { return FKeepDesignConnected; }
    void SetKeepDesignConnected(bool value) { FKeepDesignConnected = value; }
    // The connection character set (lc_ctype); the system always asks for "ISO8859_1". Empty
    // leaves the server's NONE; an "lc_ctype=" line of DBParams takes precedence.
    const std::string& Charset() const { return FCharset; }
    void SetCharset(const std::string& value) { FCharset = value; }
    // The SQL role (sql_role_name); empty for none.
    const std::string& Role() const { return FRole; }
    void SetRole(const std::string& value) { FRole = value; }

private:
    bool FEnableBCD = false;
    bool FKeepDesignConnected = true;
    std::string FCharset;
    std::string FRole;
};

// The field type a database type is surfaced as. Only text BLOBs have a rule today.
enum TFieldType {
    ftUnknown,
    ftString,
    ftFixedChar,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftFMTBcd,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftBlob,
    ftMemo,
    ftWideMemo
};

// The integer, real and numeric kinds among the field types.
inline bool EsCampoEntero(TFieldType tipo) { return tipo == ftSmallint || tipo == ftInteger || tipo == ftLargeint; }
inline bool EsCampoReal(TFieldType tipo) { return tipo == ftFloat || tipo == ftFMTBcd; }
inline bool EsCampoNumerico(TFieldType tipo) { return EsCampoEntero(tipo) || EsCampoReal(tipo); }

// Database type numbers of the connection's data-type map.
inline constexpr int dtText = 417; // BLOB SUB_TYPE TEXT

struct TDataTypeRule {
    int DBType;
    TFieldType FieldType;
};

// ---------------------------------------------------------------------------------------------
// A database connection. DBName is the database path as the connection settings give it
// ("host:path", "host/port:path", "inet://host/path", "xnet://path"); "xnet://" has no meaning
// on Linux and is attached through the local server as "inet://localhost/...".
//
// DBParams holds "name=value" lines (user_name, password, sql_role_name, lc_ctype, ...). Each
// line becomes one item of the attachment's parameter block: the value after the first "=" is
// taken as it stands and never split again. Neither the lines nor the block are ever written to
// a log or an exception text. The path and the text values (user name, password, role) are
// UTF-8, and the block says so to the server, whatever the process's locale.
class TvrnDADatabase {
public:
    // The owner is not used: the caller owns the object.
    explicit TvrnDADatabase(void* AOwner = nullptr);
    virtual ~TvrnDADatabase(); // disconnects
    TvrnDADatabase(const TvrnDADatabase&) = delete;
    TvrnDADatabase& operator=(const TvrnDADatabase&) = delete;

    // -- stored properties -------------------------------------------------------------------
    const std::string& DBName() const { return FDBName; }
    void SetDBName(const std::string& value);
    // Second name of DBName.
    const std::string& DatabaseName() const { return FDBName; }
    void SetDatabaseName(const std::string& value) { SetDBName(value); }
    TvrnDAConnectionOptions& Options() { return FOptions; }
    const TvrnDAConnectionOptions& Options() const { return FOptions; }
    // The client library is linked; the name is kept only as a setting.
    const std::string& LibraryName() const { return FLibraryName; }
    void SetLibraryName(const std::string& value) { FLibraryName = value; }
    // A console program never prompts; the flag is kept only as a setting.
    bool UseLoginPrompt() const { return FUseLoginPrompt; }
    void SetUseLoginPrompt(bool value) { FUseLoginPrompt = value; }
    TvrnDATransaction* DefaultTransaction() const { return FDefaultTransaction; }
    void SetDefaultTransaction(TvrnDATransaction* value);
    std::vector<std::string>& DBParams() { return FDBParams; }
    const std::vector<std::string>& DBParams() const { return FDBParams; }
    void SetDBParams(const std::vector<std::string>& value) { FDBParams = value; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int value) { FTimeout = value; }
    int WaitForRestoreConnect() const { return FWaitForRestoreConnect; }
    void SetWaitForRestoreConnect(int value) { FWaitForRestoreConnect = value; }

    // The user and password of the connection: the "user_name" and "password" lines of DBParams
    // under another name (setting one writes the line, an empty value removes it).
    std::string Username() const;
    void SetUsername(const std::string& value);
    void SetPassword(const std::string& value);
    // The TCP port, inserted into DBName's host part when that names none; empty for the default.
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& value) { FPort = value; }
    // The name the client library is given for DBName and Port ("xnet://" mapped to the local
    // server): what another program on this machine must be handed to open the same database.
    std::string AttachName() const;

    // The data-type map: exactly one rule after construction, text BLOBs as ftMemo.
    std::vector<TDataTypeRule>& DataTypeMap() { return FDataTypeMap; }
    const std::vector<TDataTypeRule>& DataTypeMap() const { return FDataTypeMap; }

    // -- connecting ----------------------------------------------------------------------------
    // Attaches to DBName. Firebird errors raise EIBCError; a malformed parameter line raises
    // EVrnError naming the parameter, never its value.
    void Connect();
    // Creates the database DBName and stays attached to it, with the user and password of
    // DBParams (never in the text of a statement), the page size given and the connection
    // character set as its default one. Firebird errors raise EIBCError.
    void CreateDatabase(int APageSize);
    // Closes the data sets, ends the open transactions by their TimeoutAction and detaches.
    void Disconnect();
    void Open() { Connect(); }
    void Close() { Disconnect(); }
    bool Connected() const { return FAttachment != nullptr; }
    void SetConnected(bool value) { value ? Connect() : Disconnect(); }
    bool TestConnected() const { return Connected(); }

    // Closes every open data set bound to this connection, last bound first.
    void CloseDataSets();

    // The connection's own statement: runs `text` (":NAME" parameters allowed) in the default
    // transaction, or in a transaction of its own that is committed at once when there is none
    // or it is not active. ParamByName reaches its parameters (the outputs of the last run too).
    void ExecSQL(const std::string& text);
    TvrnDAParam* ParamByName(const std::string& Value);
    TvrnDAParams& Params();

    // -- information items ----------------------------------------------------------------------
    // The server version as numbers, "3.0.11.33637".
    std::string ServerVersion() const;
    int ServerMajorVersion() const;
    int ServerMinorVersion() const;
    // The third and fourth piece of ServerVersion; a missing piece raises EVrnError, a piece that
    // is not a number raises EVrnError.
    int ServerRelease() const;
    int ServerBuild() const;
    // The Firebird version item of the database information ("LI-V3.0.11.33637 Firebird 3.0").
    std::string FBVersion() const;
    // On-disk structure, 12 for Firebird 3 and 13 for Firebird 4 and 5.
    int ODSMajorVersion() const;
    int ODSMinorVersion() const;
    // The client library's own version text, as the library reports it: the platform prefix,
    // an InterBase-style version and the product ("LI-V6.3.11.33637 Firebird 3.0"). Needs no
    // connection.
    std::string ClientVersion() const;
    // The users attached to the database, as the server lets this user see them.
    std::vector<std::string> UserNames() const;

    // -- for the other modules of the data-access layer -----------------------------------------
    // The attachment, or nullptr while disconnected. Not to be released by the caller.
    Firebird::IAttachment* Attachment() const { return FAttachment; }
    // The attachment, raising EVrnError when disconnected.
    Firebird::IAttachment* CheckedAttachment() const;
    // The connection character set as it was attached.
    const TFbCharset& ConnectionCharset() const;
    // The dialect the statements are prepared in.
    static constexpr unsigned SQLDialect = 3;

    // Registration of the objects that depend on the attachment (called by those objects).
    void RegisterDataSet(TCustomDADataSet* dataSet);
    void UnregisterDataSet(TCustomDADataSet* dataSet);
    void RegisterTransaction(TvrnDATransaction* transaction);
    void UnregisterTransaction(TvrnDATransaction* transaction);
    const std::vector<TCustomDADataSet*>& DataSets() const { return FDataSets; }

private:
    std::vector<unsigned char> DatabaseInfo(const std::vector<unsigned char>& items) const;
    int DatabaseInfoInt(unsigned char item) const;
    std::vector<std::string> ServerVersionPieces() const;

    std::string FDBName;
    TvrnDAConnectionOptions FOptions;
    std::string FLibraryName;
    bool FUseLoginPrompt = true;
    TvrnDATransaction* FDefaultTransaction = nullptr;
    std::vector<std::string> FDBParams;
    int FTimeout = 0;
    int FWaitForRestoreConnect = 0;
    std::string FPort;
    std::vector<TDataTypeRule> FDataTypeMap;

    Firebird::IAttachment* FAttachment = nullptr;
    std::unique_ptr<TFbCharset> FCharset;
    std::vector<TCustomDADataSet*> FDataSets;
    std::vector<TvrnDATransaction*> FTransactions;
    std::unique_ptr<TvrnDASQL> FCommand;
};

// ---------------------------------------------------------------------------------------------
// Transaction modes.
enum TTPBMode { tpbDefault = 0, tpbReadCommitted = 1, tpbRepeatableRead = 2 };

// What happens to a transaction that is still open when it is closed (its connection closes or
// the object is destroyed) without an explicit commit or rollback.
enum TIBCTransactionAction { taCommit = 0, taRollback = 1, taCommitRetaining = 2, taRollbackRetaining = 3 };

// The isolation levels behind TPBMode.
enum TIsolationLevel {
    ilSnapshot,
    ilReadCommitted,
    ilReadOnlyReadCommitted,
    ilTableStability,
    ilReadOnlyTableStability,
    ilCustom
};

// A transaction. The parameter block is built from the isolation level and the TRParams words
// ("read_committed", "rec_version", "nowait", "wait", "read", "write", "concurrency",
// "consistency", "no_rec_version", "lock_timeout=N", ...; an optional "isc_tpb_" prefix is
// accepted). Under tpbDefault (the custom level) the words alone decide, and no words at all give
// the server's defaults (concurrency, write, wait). Under the other levels the level gives the
// isolation, read-write access and no waiting (a console run must not hang on a locked row), and
// each word given replaces the part it names. An unknown word raises EVrnError when the
// transaction starts.
class TvrnDATransaction {
public:
    explicit TvrnDATransaction(void* AOwner = nullptr);
    virtual ~TvrnDATransaction(); // an open transaction ends by TimeoutAction
    TvrnDATransaction(const TvrnDATransaction&) = delete;
    TvrnDATransaction& operator=(const TvrnDATransaction&) = delete;

    TTPBMode TPBMode() const;
    void SetTPBMode(TTPBMode value);
    TIsolationLevel IsolationLevel() const { return FIsolationLevel; }
    void SetIsolationLevel(TIsolationLevel value) { FIsolationLevel = value; }
    std::vector<std::string>& TRParams() { return FTRParams; }
    const std::vector<std::string>& TRParams() const { return FTRParams; }
    void SetTRParams(const std::vector<std::string>& value) { FTRParams = value; }
    TvrnDADatabase* DefaultDatabase() const { return FDefaultDatabase; }
    void SetDefaultDatabase(TvrnDADatabase* value);
    TvrnDADatabase* DefaultConnection() const { return FDefaultDatabase; }
    void SetDefaultConnection(TvrnDADatabase* value) { SetDefaultDatabase(value); }
    TIBCTransactionAction TimeoutAction() const { return FTimeoutAction; }
    void SetTimeoutAction(TIBCTransactionAction value) { FTimeoutAction = value; }
    TIBCTransactionAction DefaultCloseAction() const { return FTimeoutAction; }
    void SetDefaultCloseAction(TIBCTransactionAction value) { FTimeoutAction = value; }

    bool InTransaction() const { return FHandle != nullptr; }
    bool Active() const { return FHandle != nullptr; }

    // Starting an active transaction raises EVrnError, as does starting one without a connection.
    void StartTransaction();
    void Start() { StartTransaction(); }
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();

    // SAVEPOINT / ROLLBACK TO SAVEPOINT / RELEASE SAVEPOINT in the running transaction. The name
    // is a Firebird identifier: a regular one is used as it is, any other is quoted.
    void SetSavePoint(const std::string& SavePointName);
    void RollBackToSavePoint(const std::string& SavePointName);
    void ReleaseSavePoint(const std::string& SavePointName);

    // The default connection, or the only connection the transaction has been used with.
    TvrnDADatabase* MainDatabase() const;
    // Drops a running transaction without raising (rolled back where the server still answers);
    // for a connection that went away.
    void Reset();

    // The running transaction's handle, or nullptr. Not to be released by the caller.
    Firebird::ITransaction* Handle() const { return FHandle; }
    // The handle, starting the transaction first when it is not active.
    Firebird::ITransaction* EnsureStarted();

    // The parameter block the words would give (for tests and the diagnosis of a bad word).
    std::vector<unsigned char> BuildTPB() const;

    // Registration (called by the data sets and the connections).
    void AddConnection(TvrnDADatabase* database);
    void RemoveConnection(TvrnDADatabase* database);
    void RegisterDataSet(TCustomDADataSet* dataSet);
    void UnregisterDataSet(TCustomDADataSet* dataSet);
    // The connection closes: the transaction ends by TimeoutAction.
    void ConnectionClosing(TvrnDADatabase* database);

private:
    void EndTransaction(TIBCTransactionAction action);
    void BeforeEnd();
    void CheckActive(const char* what) const;

    TIsolationLevel FIsolationLevel = ilReadCommitted;
    std::vector<std::string> FTRParams;
    TvrnDADatabase* FDefaultDatabase = nullptr;
    TIBCTransactionAction FTimeoutAction = taRollback;
    std::vector<TvrnDADatabase*> FConnections;
    std::vector<TCustomDADataSet*> FDataSets;
    TvrnDADatabase* FStartedOn = nullptr;
    Firebird::ITransaction* FHandle = nullptr;
};

} // namespace vrn
