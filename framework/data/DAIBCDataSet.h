#pragma once
#include "DAIBCDatabase.h"
#include "DAIBCParams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace vrn {

class TvrnParametrosCaptura;
class TCustomDADataSet;
class TFbStatus;

// A BLOB identifier as the server hands it out.
using TBlobId = std::array<unsigned char, 8>;

// One value of a row. A BLOB that has not been read yet keeps its identifier until first use.
struct TDACell {
    TDAValue Value;
    bool BlobPending = false;
    TBlobId BlobId{};
    // Not read yet: a field of a smart-fetched record outside its key and pre-fetched fields.
    bool Pending = false;
};
using TDARow = std::vector<TDACell>;

// What the server says about one column of a result.
struct TDAColumn {
    std::string Name;     // alias, as the statement names the column
    std::string Field;    // the column of the table, empty for an expression
    std::string Relation; // the table, empty for an expression
    unsigned SQLType = 0; // SQL_* without the null bit
    int SubType = 0;
    int Scale = 0;       // Firebird's negative scale
    unsigned Length = 0; // bytes
    unsigned Charset = 0;
    bool Nullable = true;
    TFieldType FieldType = ftUnknown;
};

enum TStatementKind {
    skUnknown,
    skSelect,
    skSelectForUpdate,
    skInsert,
    skUpdate,
    skDelete,
    skDDL,
    skExecProcedure,
    skSavepoint,
    skOther
};

// ---------------------------------------------------------------------------------------------
// A statement: the command object of every data set and the runner of the connection's ExecSQL.
// The text may use ":NAME" parameters; they are rewritten to positional ones (see ParseSQLParams)
// and filled from Params at each run. Values travel in their own type and the server converts
// them to the column's: text in the connection character set, exact decimals as scaled integers.
// A statement used on its own does not watch its connection and transaction: they must outlive
// it (the data sets keep track of theirs).
class TvrnDASQL {
public:
    explicit TvrnDASQL(void* AOwner = nullptr);
    virtual ~TvrnDASQL();
    TvrnDASQL(const TvrnDASQL&) = delete;
    TvrnDASQL& operator=(const TvrnDASQL&) = delete;

    TvrnDADatabase* Connection() const { return FConnection; }
    void SetConnection(TvrnDADatabase* value);
    TvrnDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TvrnDATransaction* value) { FTransaction = value; }
    std::vector<std::string>& SQL() { return FSQL; }
    const std::vector<std::string>& SQL() const { return FSQL; }
    void SetSQL(const std::vector<std::string>& value) { FSQL = value; }
    void SetSQLText(const std::string& text);
    std::string SQLText() const { return JoinLines(); }
    // Whether ":NAME" in the text names a parameter (the default). Off, the text goes to the
    // server exactly as written, colons included, and the statement takes no parameters: the
    // conversion scripts are such texts.
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool value);
    // Whether an INSERT, UPDATE, DELETE or EXECUTE PROCEDURE asks the server afterwards how many
    // rows it touched (the default). Off, RowsAffected stays -1 and each run saves that round
    // trip: for statements run by the thousand whose counts nobody reads.
    bool QueryRowsAffected() const { return FQueryRowsAffected; }
    void SetQueryRowsAffected(bool value) { FQueryRowsAffected = value; }
    // The parameters, rebuilt from the text whenever the text changed.
    TvrnDAParams& Params();
    // Takes the names, types and values of `value` for the parameters of the text.
    void AssignParams(const TvrnDAParams& value);

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return FStatement != nullptr; }
    TStatementKind StatementKind();
    // Whether running the statement gives rows to fetch.
    bool HasCursor();

    // Runs the statement. A statement with a cursor leaves the cursor open for Fetch; one with a
    // single output row (EXECUTE PROCEDURE, RETURNING) puts it into OutputRow.
    void Execute();
    // Whether the last Execute opened a cursor.
    bool CursorOpen() const { return FCursor != nullptr; }
    // The next row, false at the end (the cursor then closes).
    bool Fetch(TDARow& row);
    void CloseCursor();
    const std::vector<TDAColumn>& Columns();
    const TDARow& OutputRow() const { return FOutputRow; }
    bool HasOutputRow() const { return FHasOutputRow; }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t RowsAffected() const { return FRowsAffected; }
    // Exact numerics as decimals (true) or floats; the connection's option by default.
    void SetEnableBCD(bool value) {
        FEnableBCDSet = true;
        FEnableBCD = value;
    }
    // CHAR values without their trailing blanks.
    void SetTrimFixedChar(bool value) { FTrimFixedChar = value; }
    // BLOBs read with the row (false) or on first use (true).
    void SetDeferredBlobRead(bool value) { FDeferredBlobRead = value; }

    // The transaction the statement runs in: its own, else the connection's default one.
    TvrnDATransaction* EffectiveTransaction() const;
    // Reads a BLOB in the transaction of the statement.
    TDAValue ReadBlob(const TBlobId& id, const TDAColumn& column);

private:
    std::string JoinLines() const;
    void SyncParams();
    void DecodeRow(const unsigned char* buffer, TDARow& row, bool readBlobs);
    void FreeStatement();
    // The run of a statement without a cursor: its output row, if any, and the rows it touched.
    void ExecuteWithoutCursor(TvrnDATransaction* tr, Firebird::ITransaction* handle, Firebird::IMessageMetadata* inMeta,
                              unsigned char* inData, TFbStatus& st);

    TvrnDADatabase* FConnection = nullptr;
    TvrnDATransaction* FTransaction = nullptr;
    std::vector<std::string> FSQL;
    TvrnDAParams FParams;
    std::string FParsedText;
    std::vector<std::string> FParsedNames;
    bool FParsed = false;
    std::string FPositionalSQL;
    Firebird::IStatement* FStatement = nullptr;
    Firebird::IMessageMetadata* FOutMeta = nullptr;
    Firebird::IResultSet* FCursor = nullptr;
    TvrnDATransaction* FCursorTransaction = nullptr;
    std::vector<unsigned char> FOutBuffer;
    std::vector<TDAColumn> FColumns;
    std::vector<unsigned> FOutOffsets, FOutNullOffsets;
    TDARow FOutputRow;
    bool FHasOutputRow = false;
    std::int64_t FRowsAffected = 0;
    unsigned FStatementType = 0;
    bool FEnableBCDSet = false;
    bool FEnableBCD = true;
    bool FTrimFixedChar = true;
    bool FDeferredBlobRead = true;
    bool FParamCheck = true;
    bool FQueryRowsAffected = true;
};

// ---------------------------------------------------------------------------------------------
// Data-set options; the layer's base defaults. The wrappers change some of them (below).
struct TDADataSetOptions {
    bool SetEmptyStrToNull = false; // an empty string written to a field stores NULL
    bool SetFieldsReadOnly = true;
    bool RequiredFields = true; // NOT NULL columns are required on the client
    bool DefaultValues = false; // read each column's declared DEFAULT into DefaultExpression
    bool StrictUpdate = true;   // an update or delete must touch exactly one row
    bool AutoPrepare = false;
    bool QueryRowsAffected = true;
    bool CacheBlobs = true;
    bool CacheArrays = true;
    bool DeferredBlobRead = false; // BLOB contents are read on first use, not with the row
    bool TrimFixedChar = true;     // CHAR values without trailing blanks
    bool LongStrings = true;
    bool DescribeParams = false; // a procedure's parameters are read from the server on prepare
    virtual ~TDADataSetOptions() = default;
};

struct TvrnDADatasetOptions : TDADataSetOptions {
    TvrnDADatasetOptions();
};

// ---------------------------------------------------------------------------------------------
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };

// What a data set tells whoever watches it: the desktop's data sources, which pass it on to the
// controls bound to its fields.
enum TDAEventoDataSet {
    edsEstado,            // the state changed (open, close, edit, insert, post, cancel)
    edsRegistro,          // the current record moved or its values were replaced
    edsCampo,             // one field of the record being edited was written
    edsActualizaRegistro, // about to post: controls write what they hold into their fields now
    edsDestruido          // the data set is going away: drop every pointer to it
};

class IvrnObservadorDataSet {
public:
    virtual ~IvrnObservadorDataSet() = default;
    // `Campo` is the field's index for edsCampo, -1 for the others.
    virtual void EventoDataSet(TCustomDADataSet& DataSet, TDAEventoDataSet Evento, int Campo) = 0;
};
using TLocateOptions = unsigned;

// One column of an open data set; it reads and writes the current record.
class TField {
public:
    TField(TCustomDADataSet* dataSet, int index, const TDAColumn& column, TFieldType type);

    const std::string& FieldName() const { return FName; }
    int Index() const { return FIndex; }
    int FieldNo() const { return FIndex + 1; }
    TFieldType DataType() const { return FDataType; }
    // Characters of a text column, bytes of a binary one; 0 for other types.
    int Size() const { return FSize; }
    // Decimals of an exact numeric.
    int Scale() const { return FScale; }
    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    const std::string& DefaultExpression() const { return FDefaultExpression; }
    void SetDefaultExpression(const std::string& value) { FDefaultExpression = value; }
    // "TABLE.COLUMN" for a column of a table, empty for an expression.
    std::string Origin() const;
    const TDAColumn& Column() const { return FColumn; }
    TCustomDADataSet* DataSet() const { return FDataSet; }

    bool IsNull() const;
    // A copy: the record it comes from may move when more rows are fetched.
    TDAValue AsVariant() const;
    TDAValue Value() const { return AsVariant(); }
    std::string AsString() const;
    int AsInteger() const;
    std::int64_t AsLargeInt() const;
    long double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    std::string AsBytes() const;
    // The bytes the value has in the connection's character set (binary values as they are).
    std::string RawBytes() const;

    // Writing needs the data set in edit or insert state (EVrnError otherwise).
    void SetAsVariant(const TDAValue& value);
    void SetValue(const TDAValue& value) { SetAsVariant(value); }
    void SetAsString(const std::string& value);
    void SetAsInteger(int value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsFloat(long double value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void SetAsDecimal(const std::string& value);
    void SetAsBytes(const std::string& bytes);
    void Clear() { SetAsVariant(TDAValue()); }

    // The text shown and the text typed: the handlers decide when set.
    std::function<void(TField& sender, std::string& text, bool displayText)> OnGetText;
    std::function<void(TField& sender, const std::string& text)> OnSetText;
    std::string Text() const;
    std::string DisplayText() const;
    void SetText(const std::string& text);
    // The value the current record had before the edit began.
    TDAValue OldValue() const;

private:
    TCustomDADataSet* FDataSet;
    int FIndex;
    TDAColumn FColumn;
    std::string FName;
    TFieldType FDataType;
    int FSize = 0;
    int FScale = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    std::string FDefaultExpression;
};

// ---------------------------------------------------------------------------------------------
// The base of every data set of the layer: a statement with its fields and a cache of the rows
// fetched so far, read forwards from the server and moved in freely on the client. When its
// transaction ends, the rows not yet fetched (and their BLOBs) are read first, so an open data
// set stays readable after a commit.
// Smart fetch: the rows are read first with only the fields that identify them (KeyFields) and
// the pre-fetched ones; the rest of a record is read, by its key, the first time one of its other
// fields is used.
struct TDASmartFetchOptions {
    bool Enabled = false;
    std::string PrefetchedFields; // field names, each followed by ";"
};

class TCustomDADataSet {
public:
    using TNotifyEvent = std::function<void(TCustomDADataSet& DataSet)>;
    using TFilterRecordEvent = std::function<void(TCustomDADataSet& DataSet, bool& Accept)>;

    explicit TCustomDADataSet(std::unique_ptr<TDADataSetOptions> options);
    virtual ~TCustomDADataSet();
    TCustomDADataSet(const TCustomDADataSet&) = delete;
    TCustomDADataSet& operator=(const TCustomDADataSet&) = delete;

    TvrnDADatabase* Connection() const { return FConnection; }
    void SetConnection(TvrnDADatabase* value);
    // The reading transaction; without one the connection's default transaction is used. A
    // transaction that is not active is started by the first statement (and left to the caller).
    TvrnDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TvrnDATransaction* value);
    std::vector<std::string>& SQL() { return FCommand->SQL(); }
    const std::vector<std::string>& SQL() const { return FCommand->SQL(); }
    void SetSQL(const std::vector<std::string>& value);
    TvrnDAParams& Params() { return FCommand->Params(); }
    void SetParams(const TvrnDAParams& value) { FCommand->AssignParams(value); }
    TDADataSetOptions& Options() { return *FOptions; }
    const TDADataSetOptions& Options() const { return *FOptions; }
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool value) { FAutoCommit = value; }
    TvrnDASQL& Command() { return *FCommand; }
    // Read at each Open. A smart fetch needs the select's result to have named, distinct columns
    // and a key among them, and its parameters (if any) to be named; a select that cannot be read
    // so is read whole, as without it. The select's own order is kept.
    TDASmartFetchOptions& SmartFetch() { return FSmartFetch; }
    const TDASmartFetchOptions& SmartFetch() const { return FSmartFetch; }
    // The fields that identify a record of the result, separated by ";". Empty: the primary key of
    // the first table of the result whose primary-key columns all come in it.
    const std::string& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const std::string& value) { FKeyFields = value; }
    // Whether the rows of the open data set are being read by a smart fetch.
    bool SmartFetchActivo() const { return FSmartActivo; }
    // Whether a cached row still waits for the rest of its fields.
    bool FilaPendiente(int fila) const;
    // Master of a master-detail link: parameters named like the master's fields take their values
    // when this data set opens or runs, and an open detail follows its master's scrolling.
    TCustomDADataSet* MasterSource() const { return FMaster; }
    void SetMasterSource(TCustomDADataSet* value);

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return FCommand->Prepared(); }

    // Open runs the statement and reads the first row; a statement without rows cannot be opened
    // (EVrnError). Execute runs any statement and opens the data set when it returns rows.
    void Open();
    void Close();
    virtual void Execute();
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    TDataSetState State() const { return FState; }
    std::int64_t RowsAffected() const { return FCommand->RowsAffected(); }

    // Navigation. A pending edit is posted when modified and cancelled otherwise, first.
    void First();
    void Next();
    void Prior();
    void Last();
    int MoveBy(int distance);
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    bool IsEmpty() const;
    // Every row is fetched to count them.
    int RecordCount();
    // 1-based number of the current record, 0 when there is none.
    int RecNo() const;
    // Field names separated by ";", one value each.
    bool Locate(const std::string& KeyFields, const std::vector<TDAValue>& KeyValues, TLocateOptions Options = 0);

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TField* Fields(int index) const;
    // Raises EVrnError "Field 'NAME' not found" when absent.
    TField* FieldByName(const std::string& name) const;
    TField* FindField(const std::string& name) const;

    TvrnDAParam* ParamByName(const std::string& Value) { return Params().ParamByName(Value); }
    TvrnDAParam* FindParam(const std::string& Value) { return Params().FindParam(Value); }

    // Editing.
    bool Modified() const { return FModified; }
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Re-reads the current record (RefreshSQL of the editable data set).
    void RefreshRecord();
    // Closes and opens again, keeping the position by record number where possible.
    void Refresh();

    // Events, called at the places their names say.
    TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit,
        BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, AfterScroll, OnNewRecord;
    TFilterRecordEvent OnFilterRecord;

    // -- the rows around the current one, for grids -------------------------------------------
    // Rows fetched so far, and whether the result has been read to its end.
    int FilasLeidas() const { return static_cast<int>(FRows.size()); }
    bool TodasLeidas() const { return FAllFetched; }
    // Fetches forwards until `filas` rows are cached or the result ends; gives the rows cached.
    // The current record stays where it is and nobody is told.
    int LeeHasta(int filas);
    // While 0 or more, the fields read that cached row instead of the current record (the current
    // record of an edit still reads its edit buffer); -1 reads the current record again. Nothing
    // moves and nobody is told: a grid draws the rows it shows so.
    void SetFilaLectura(int fila) { FFilaLectura = fila; }
    int FilaLectura() const { return FFilaLectura; }

    // Watchers are told in the order they were added; one added twice is told once.
    void AgregaObservador(IvrnObservadorDataSet* Observador);
    void QuitaObservador(IvrnObservadorDataSet* Observador);

    // -- for the fields, the connection and the transactions -------------------------------------
    const TDAValue& CurrentValue(int index);
    void SetCurrentValue(int index, const TDAValue& value);
    TDAValue OldValue(int index) const;
    void SetModifiedFlag(bool value) { FModified = value; }
    // The transaction is about to end: the rest of the rows (and their BLOBs) are read so the
    // cache stays usable, and the cursor closes.
    void TransactionEnding(TvrnDATransaction* transaction);
    virtual void TransactionDestroyed(TvrnDATransaction* transaction);
    // The connection goes away: close and free the statements.
    void ConnectionClosing();

protected:
    // The steps that the events frame; a subclass adds its own work around them.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterPost();
    virtual void DoAfterScroll();
    virtual void InternalOpen();
    virtual void InternalClose();
    // The statements that write a record; the base has none.
    virtual void ApplyInsert();
    virtual void ApplyUpdate();
    virtual void ApplyDelete();
    virtual void ApplyRefresh();
    virtual void ReadServerDefaults();

    enum { kInsertCommand, kUpdateCommand, kDeleteCommand, kRefreshCommand };
    // Runs `sql` with parameters named after the fields (":NAME" the record's value, ":OLD_NAME"
    // the value before the edit; other names take the select's parameter of that name) in
    // `transaction`; a result row, when there is one and `copyResult`, goes into the record.
    // Gives the rows affected.
    std::int64_t RunRecordStatement(int kind, const std::vector<std::string>& sql, TvrnDATransaction* transaction,
                                    bool copyResult);
    // Closes without events (destruction, a changed statement or connection).
    void QuietClose();
    void CheckConnection() const;
    // Makes the data set hear about the end of a transaction it reads or writes in.
    void WatchTransaction(TvrnDATransaction* transaction);

    std::unique_ptr<TvrnDASQL> FCommand;
    std::unique_ptr<TDADataSetOptions> FOptions;
    std::vector<std::unique_ptr<TField>> FFields;

private:
    bool FetchOne();
    void FetchAll();
    // The rest of a smart-fetched record first, then its BLOBs.
    void LoadPendingBlobs(TDARow& row);
    // Opens the smart fetch's statement: false when the select is to be read whole.
    bool AbreSmartFetch();
    std::vector<int> ColumnasClave();
    // Reads the fields of a smart-fetched record that are still pending.
    void CompletaFila(TDARow& row);
    void CreateFields();
    void SetPosition(int index);
    void SetEstado(TDataSetState value);
    void Notifica(TDAEventoDataSet Evento, int Campo = -1);
    void CheckActive() const;
    void CheckBrowseMode();
    TDARow& CurrentRow();
    void ApplyDefaultExpressions();
    void FillFromMaster();
    TvrnDASQL& RecordCommand(int kind);

    TvrnDADatabase* FConnection = nullptr;
    TvrnDATransaction* FTransaction = nullptr;
    TvrnDATransaction* FCursorTransaction = nullptr;
    std::vector<TvrnDATransaction*> FOtherTransactions;
    std::array<std::unique_ptr<TvrnDASQL>, 4> FRecordCommands;
    TCustomDADataSet* FMaster = nullptr;
    std::vector<TCustomDADataSet*> FDetails;
    bool FAutoCommit = false;
    TDataSetState FState = dsInactive;
    std::vector<TDARow> FRows;
    int FCurrent = -1;
    bool FEof = true;
    bool FBof = true;
    bool FAllFetched = true;
    bool FModified = false;
    TDARow FEditRow;
    TDARow FOldRow;
    int FInsertAt = -1;
    int FFilaLectura = -1;
    std::vector<IvrnObservadorDataSet*> FObservadores;
    TDASmartFetchOptions FSmartFetch;
    std::string FKeyFields;
    // While FSmartActivo: the statement that reads the key and pre-fetched fields of every row,
    // the one that reads one record by its key, the columns the first gives (indices of the
    // select's columns, in its order) and the key's columns.
    bool FSmartActivo = false;
    std::unique_ptr<TvrnDASQL> FSmartCommand;
    std::unique_ptr<TvrnDASQL> FRestoCommand;
    std::vector<int> FColsSmart;
    std::vector<int> FColsClave;
};

// Points a data set's fields at another cached row for its lifetime (SetFilaLectura), and back to
// what they read before on every way out.
class TLecturaFila {
public:
    TLecturaFila(TCustomDADataSet& ds, int fila) : FDataSet(ds), FAnterior(ds.FilaLectura()) {
        ds.SetFilaLectura(fila);
    }
    ~TLecturaFila() { FDataSet.SetFilaLectura(FAnterior); }
    TLecturaFila(const TLecturaFila&) = delete;
    TLecturaFila& operator=(const TLecturaFila&) = delete;

private:
    TCustomDADataSet& FDataSet;
    int FAnterior;
};

// ---------------------------------------------------------------------------------------------
class TvrnDADataset;

// The server-side default values of a statement text's columns, kept so that reopening the same
// text does not ask the server again.
class TvrnDADefaultValuesBuffer {
public:
    explicit TvrnDADefaultValuesBuffer(TvrnDADataset* Dataset);
    ~TvrnDADefaultValuesBuffer();
    TvrnDADefaultValuesBuffer(const TvrnDADefaultValuesBuffer&) = delete;
    TvrnDADefaultValuesBuffer& operator=(const TvrnDADefaultValuesBuffer&) = delete;

    bool DefaultsGuardados() const { return FDefaultsGuardados; }
    const std::string& SQLStringAlGuardar() const { return FSQLStringAlGuardar; }
    const TvrnParametrosCaptura& ParametrosCaptura() const { return *FParametrosCaptura; }

    void GuardaDefaults();
    void LoadDefaults();
    void CheckLoadDefaults();

private:
    bool FDefaultsGuardados = false;
    std::string FSQLStringAlGuardar;
    TvrnDADataset* FDataset;
    std::unique_ptr<TvrnParametrosCaptura> FParametrosCaptura;
};

// The editable data set: the select statement with the statements that write its records.
// InsertSQL, UpdateSQL, DeleteSQL and RefreshSQL use parameters named after the fields, ":NAME"
// for the record's value and ":OLD_NAME" for the value it had when the edit began. No statement
// is generated: posting an insert, an update or a delete without its statement raises EVrnError.
class TvrnDADataset : public TCustomDADataSet {
public:
    explicit TvrnDADataset(void* parent = nullptr);
    ~TvrnDADataset() override;

    TvrnDADatabase* Database() const { return Connection(); }
    void SetDatabase(TvrnDADatabase* value) { SetConnection(value); }
    std::vector<std::string>& SelectSQL() { return SQL(); }
    void SetSelectSQL(const std::vector<std::string>& value) { SetSQL(value); }
    std::vector<std::string>& UpdateSQL() { return FUpdateSQL; }
    void SetUpdateSQL(const std::vector<std::string>& value) { FUpdateSQL = value; }
    std::vector<std::string>& DeleteSQL() { return FDeleteSQL; }
    void SetDeleteSQL(const std::vector<std::string>& value) { FDeleteSQL = value; }
    std::vector<std::string>& InsertSQL() { return FInsertSQL; }
    void SetInsertSQL(const std::vector<std::string>& value) { FInsertSQL = value; }
    std::vector<std::string>& RefreshSQL() { return FRefreshSQL; }
    void SetRefreshSQL(const std::vector<std::string>& value) { FRefreshSQL = value; }
    // The same lists under their second names.
    std::vector<std::string>& SQLUpdate() { return FUpdateSQL; }
    std::vector<std::string>& SQLDelete() { return FDeleteSQL; }
    std::vector<std::string>& SQLInsert() { return FInsertSQL; }
    std::vector<std::string>& SQLRefresh() { return FRefreshSQL; }
    // The transaction of the writing statements; the reading one when none is set.
    TvrnDATransaction* UpdateTransaction() const { return FUpdateTransaction; }
    void SetUpdateTransaction(TvrnDATransaction* value);
    // The master of a master-detail link (MasterSource under its stored name).
    TCustomDADataSet* DataSource() const { return MasterSource(); }
    void SetDataSource(TCustomDADataSet* value) { SetMasterSource(value); }
    bool LocalConstraints() const { return FLocalConstraints; }
    void SetLocalConstraints(bool value) { FLocalConstraints = value; }
    bool RefreshAfterPost() const { return FRefreshAfterPost; }
    void SetRefreshAfterPost(bool value) { FRefreshAfterPost = value; }
    bool LegacyFilterRecord() const { return FLegacyFilterRecord; }
    void SetLegacyFilterRecord(bool value) { FLegacyFilterRecord = value; }
    bool DefaultValuesVrn() const { return FDefaultValuesVrn; }
    void SetDefaultValuesVrn(bool value) { FDefaultValuesVrn = value; }
    TvrnDADatasetOptions& Options() { return static_cast<TvrnDADatasetOptions&>(*FOptions); }
    const TvrnDADatasetOptions& Options() const { return static_cast<const TvrnDADatasetOptions&>(*FOptions); }
    const TvrnDADefaultValuesBuffer& DefaultValuesBuffer() const { return *FDefaultValuesBuffer; }

    // True and the index when a field of that name exists; False with FieldIndex untouched.
    bool FieldExist(const std::string& FieldName, int& FieldIndex) const;
    int GetFieldIndex(const std::string& FieldName) const;
    int FieldIndex(const std::string& FieldName) const { return GetFieldIndex(FieldName); }
    void SetParamValue(int ParamIndex, const TDAValue& aValue);
    void RecordModified(bool value) { SetModifiedFlag(value); }
    void TransactionDestroyed(TvrnDATransaction* transaction) override;

protected:
    void DoBeforeOpen() override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    void DoAfterPost() override;
    void DoAfterScroll() override;
    void ApplyInsert() override;
    void ApplyUpdate() override;
    void ApplyDelete() override;
    void ApplyRefresh() override;

    std::unique_ptr<TvrnDADefaultValuesBuffer> FDefaultValuesBuffer;
    bool FRefreshAfterPost = true;
    bool FLegacyFilterRecord = true;
    bool FDefaultValuesVrn = true;

private:
    TvrnDATransaction* WriteTransaction() const;
    void AfterWrite(TvrnDATransaction* transaction);

    std::vector<std::string> FUpdateSQL, FDeleteSQL, FInsertSQL, FRefreshSQL;
    TvrnDATransaction* FUpdateTransaction = nullptr;
    bool FLocalConstraints = false;
};

} // namespace vrn
