// Stored-procedure calls and the editable data set against the real server: the order of the
// writing statements and the refresh around the events, the defaults buffer, the legacy filter
// call and the master-detail link.
#include "DAIBCDatabase.h"
#include "DAIBCParams.h"
#include "DAIBCQuery.h"
#include "DAIBCStoredProc.h"
#include "FbTestEnv.h"
#include "IBCErrorVrn.h"
#include "ParametrosCapturaVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace vrn;

namespace {

// Drives stored procedures and data sets with their own write statements against a scratch
// database, checking what the server holds as well as what the client shows. SetUp makes the
// tables through db_, then connects conn_ and starts tr_. Scalar, Run and the tests' data sets
// share these two, so rows written by one are seen by the others before a commit. A second
// TvrnDADatabase is opened where a commit has to be proved. The smart fetch tests compare a read
// that leaves part of a record for later with a plain read of the same select.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "dset");
        // The trigger writes CREADO from NOMBRE, a value the client never sends, so it shows
        // whether a record was re-read: inserting ana gives "ANA alta" and updating to luis gives
        // "LUIS cambio".
        db_->Execute({
            "CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40) DEFAULT 'SIN NOMBRE', "
            "SALDO NUMERIC(15,2) DEFAULT 0, CREADO VARCHAR(40))",
            "CREATE TRIGGER CLIENTES_BIU FOR CLIENTES BEFORE INSERT OR UPDATE AS BEGIN "
            "IF (INSERTING) THEN NEW.CREADO = UPPER(NEW.NOMBRE) || ' alta'; "
            "ELSE NEW.CREADO = UPPER(NEW.NOMBRE) || ' cambio'; END",
            "CREATE TABLE MOVS (CLIENTE_ID INTEGER, IMPORTE NUMERIC(15,2))",
        });
        conn_.SetDBName(db_->Path());
        conn_.DBParams() = {"user_name=" + server_->user, "password=" + server_->password};
        conn_.Options().SetCharset("ISO8859_1");
        conn_.Connect();
        // tr_ is already running when a test body begins, so a test that commits it and wants to
        // go on in a known transaction starts it again itself.
        tr_.SetDefaultDatabase(&conn_);
        tr_.StartTransaction();
    }

    // Reads inside tr_, so it sees what the test has written and not yet committed. A result
    // without rows gives a default TDAValue instead of touching Fields(0).
    TDAValue Scalar(const std::string& sql) {
        TvrnDAQuery q;
        q.SetDatabase(&conn_);
        q.SetTransaction(&tr_);
        q.SelectSQL() = {sql};
        q.ExecQuery();
        return q.IsEmpty() ? TDAValue() : q.Fields(0)->AsVariant();
    }

    // The statement stays uncommitted in tr_: data sets on tr_ see its rows, another connection
    // does not until tr_ commits.
    void Run(const std::string& sql) {
        TvrnDAQuery q;
        q.SetDatabase(&conn_);
        q.SetTransaction(&tr_);
        q.SelectSQL() = {sql};
        q.ExecQuery();
    }

    // The order of these members matters. They are destroyed in reverse, so the transaction goes
    // first, then its connection, and the scratch database only after the connection to it is
    // gone.
    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::FbScratchDatabase> db_;
    TvrnDADatabase conn_;
    TvrnDATransaction tr_;
};

// -- stored procedures ------------------------------------------------------------------------

TEST_F(DataSetTest, StoredProcedureFindsItsParametersAndGivesItsOutputs) {
    // KX gives 50102 and another key gives 50100, so two runs with different keys show that the
    // input really reaches the server each time.
    db_->Execute({"CREATE PROCEDURE GET_ULTIMA_VERSION_DB (V_CLAVE_DB VARCHAR(2)) "
                  "RETURNS (ULTIMA_VERSION INTEGER, NOTA VARCHAR(30), MONTO NUMERIC(9,2)) AS BEGIN "
                  "ULTIMA_VERSION = IIF(:V_CLAVE_DB = 'KX', 50102, 50100); "
                  "NOTA = 'clave ' || :V_CLAVE_DB || ' año'; MONTO = 12.34; END"});
    TvrnDAStoredProc proc;
    proc.SetDatabase(&conn_);
    proc.SetTransaction(&tr_);
    proc.SetStoredProcName("get_ultima_version_db");
    // Only the name is set: reaching a parameter reads the list from the server first.
    TvrnDAParam* input = proc.ParamByName("V_CLAVE_DB");
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(proc.Prepared());
    EXPECT_EQ(input->ParamType(), ptInput);
    input->SetAsString("KX");
    proc.ExecQuery();
    EXPECT_EQ(proc.FieldByName("ULTIMA_VERSION")->AsInteger(), 50102);
    EXPECT_EQ(proc.FieldByName("nota")->AsString(), "clave KX año");
    EXPECT_EQ(proc.FieldByName("MONTO")->AsString(), "12.34");
    // Outputs count from 0: three of them fill 0 to 2, and index 3 gives null instead of throwing.
    // FieldByName ignores case, as "nota" shows above, while FieldIndex wants the exact name and
    // does not count the input parameter.
    ASSERT_NE(proc.Fields(1), nullptr);
    EXPECT_EQ(proc.Fields(1)->Name(), "NOTA");
    EXPECT_EQ(proc.Fields(3), nullptr);
    EXPECT_EQ(proc.FieldIndex("MONTO"), 2);
    EXPECT_EQ(proc.FieldIndex("monto"), -1);
    EXPECT_EQ(proc.FieldIndex("V_CLAVE_DB"), -1);

    // Only the value changes between the two runs. EM takes the other branch of the IIF, so a
    // result left over from the first run would still show 50102.
    proc.ParamByName("V_CLAVE_DB")->SetAsString("EM");
    proc.ExecQuery();
    EXPECT_EQ(proc.FieldByName("ULTIMA_VERSION")->AsInteger(), 50100);
}

TEST_F(DataSetTest, StoredProcedureNamesAreIdentifiersNotSQL) {
    // Quoted names keep their blank and mixed case on the server, and the calls below pass them
    // without the quotes. A plain name is still found in lower case, as get_ultima_version_db is
    // in the test before. Valor 21 gives Doble 42.
    db_->Execute({"CREATE PROCEDURE \"Mi Proc\" (\"Valor\" INTEGER) RETURNS (\"Doble\" INTEGER) AS BEGIN "
                  "\"Doble\" = \"Valor\" * 2; SUSPEND; END",
                  "CREATE PROCEDURE SIN_PARAMS RETURNS (N INTEGER) AS BEGIN N = 1; SUSPEND; N = 2; SUSPEND; END"});
    TvrnDAStoredProc proc;
    proc.SetDatabase(&conn_);
    proc.SetTransaction(&tr_);
    proc.SetStoredProcName("Mi Proc");
    proc.ParamByName("Valor")->SetAsInteger(21);
    proc.ExecProc();
    EXPECT_EQ(proc.FieldByName("Doble")->AsInteger(), 42);

    // Opened, a selectable procedure gives its rows.
    TvrnDAStoredProc rows;
    rows.SetDatabase(&conn_);
    rows.SetTransaction(&tr_);
    rows.SetStoredProcName("SIN_PARAMS");
    rows.Open();
    // Each SUSPEND sends one row, so N = 1 and N = 2 make two records.
    EXPECT_EQ(rows.RecordCount(), 2);

    TvrnDAStoredProc bad;
    bad.SetDatabase(&conn_);
    bad.SetTransaction(&tr_);
    // The whole text is taken as one procedure name, which does not exist, so the call ends in an
    // EIBCError with a nonzero number. Spliced in as SQL, the part after the semicolon would stand
    // as a statement of its own.
    bad.SetStoredProcName("SIN_PARAMS; DELETE FROM CLIENTES");
    try {
        bad.ExecProc();
        FAIL() << "an unknown procedure ran";
    } catch (const EIBCError& e) {
        EXPECT_NE(e.ErrorNumber(), 0) << e.what();
    }
}

// -- the editable data set ---------------------------------------------------------------------

// Logs the writing steps between the events.
class LoggedDataset : public TvrnDADataset {
public:
    // Filled by the overrides below and by the event handlers a test installs, so a single list
    // holds the order of both kinds of steps.
    std::vector<std::string> log;

protected:
    // The overrides log before they call the base class, so a step that throws has still left its
    // name in the log.
    void ApplyInsert() override {
        log.push_back("insert");
        TvrnDADataset::ApplyInsert();
    }
    void ApplyUpdate() override {
        log.push_back("update");
        TvrnDADataset::ApplyUpdate();
    }
    void ApplyDelete() override {
        log.push_back("delete");
        TvrnDADataset::ApplyDelete();
    }
    void ApplyRefresh() override {
        log.push_back("refresh");
        TvrnDADataset::ApplyRefresh();
    }
};

TEST_F(DataSetTest, PostRunsTheStatementThenTheRefreshThenTheEvent) {
    LoggedDataset ds;
    ds.SetDatabase(&conn_);
    ds.SetTransaction(&tr_);
    ds.SelectSQL() = {"SELECT ID, NOMBRE, SALDO, CREADO FROM CLIENTES ORDER BY ID"};
    ds.InsertSQL() = {"INSERT INTO CLIENTES (ID, NOMBRE, SALDO) VALUES (:ID, :NOMBRE, :SALDO)"};
    // The two key parameters differ: :ID is the edited value and :OLD_ID the one the record had
    // before. Changing 1 to 2 runs SET ID = 2 WHERE ID = 1; with :ID in both places the statement
    // would look for a row 2 that is not there yet.
    ds.UpdateSQL() = {"UPDATE CLIENTES SET ID = :ID, NOMBRE = :NOMBRE, SALDO = :SALDO WHERE ID = :OLD_ID"};
    ds.DeleteSQL() = {"DELETE FROM CLIENTES WHERE ID = :OLD_ID"};
    // Looks by the new key, which the row already carries when the refresh runs. It brings back
    // NOMBRE and CREADO but not SALDO.
    ds.RefreshSQL() = {"SELECT NOMBRE, CREADO FROM CLIENTES WHERE ID = :ID"};
    std::string seenByAfterPost;
    ds.BeforePost = [&](TCustomDADataSet&) { ds.log.push_back("BeforePost"); };
    // Keeps what the event can read at that very moment. Looking at the field after Post would not
    // tell whether the refresh ran before or after the event.
    ds.AfterPost = [&](TCustomDADataSet& d) {
        ds.log.push_back("AfterPost");
        seenByAfterPost = d.FieldByName("CREADO")->AsString();
    };
    ds.BeforeDelete = [&](TCustomDADataSet&) { ds.log.push_back("BeforeDelete"); };
    ds.AfterDelete = [&](TCustomDADataSet&) { ds.log.push_back("AfterDelete"); };
    ds.Open();
    ASSERT_TRUE(ds.IsEmpty());

    ds.Insert();
    // The declared defaults of the columns, read from the server.
    EXPECT_EQ(ds.FieldByName("NOMBRE")->AsString(), "SIN NOMBRE");
    // The default is declared as 0, and the field shows it with the two decimals of NUMERIC(15,2).
    EXPECT_EQ(ds.FieldByName("SALDO")->AsString(), "0.00");
    ds.FieldByName("ID")->SetAsInteger(1);
    ds.FieldByName("NOMBRE")->SetAsString("ana");
    ds.FieldByName("SALDO")->SetAsString("10.5");
    ds.Post();
    EXPECT_EQ(ds.log, (std::vector<std::string>{"BeforePost", "insert", "refresh", "AfterPost"}));
    EXPECT_EQ(seenByAfterPost, "ANA alta"); // the trigger's value, re-read before the event
    // SALDO is not in the refresh select, so turning "10.5" into "10.50" is the work of the field
    // and its scale, not of a re-read.
    EXPECT_EQ(ds.FieldByName("SALDO")->AsString(), "10.50");

    ds.log.clear();
    ds.Edit();
    ds.FieldByName("ID")->SetAsInteger(2); // the key itself: the statement finds the row by OLD_ID
    ds.FieldByName("NOMBRE")->SetAsString("luis");
    ds.Post();
    EXPECT_EQ(ds.log, (std::vector<std::string>{"BeforePost", "update", "refresh", "AfterPost"}));
    EXPECT_EQ(seenByAfterPost, "LUIS cambio");
    // Asks the table itself: one row with the new key means the record was moved, not copied.
    EXPECT_EQ(Scalar("SELECT LIST(ID || ':' || NOMBRE) FROM CLIENTES").AsString(), "2:luis");

    // Without a refresh statement, or with the refresh switched off, the record is not re-read.
    for (int variant = 0; variant < 2; ++variant) {
        // In both rounds the trigger changes CREADO on the server, to "EVA cambio" and then "IVO
        // cambio", while the data set keeps the older text. Round 0 has no refresh statement;
        // round 1 has one but the switch is off.
        ds.log.clear();
        if (variant == 0)
            ds.RefreshSQL().clear();
        else {
            ds.RefreshSQL() = {"SELECT NOMBRE, CREADO FROM CLIENTES WHERE ID = :ID"};
            ds.SetRefreshAfterPost(false);
        }
        ds.Edit();
        ds.FieldByName("NOMBRE")->SetAsString(variant == 0 ? "eva" : "ivo");
        ds.Post();
        EXPECT_EQ(ds.log, (std::vector<std::string>{"BeforePost", "update", "AfterPost"}));
        EXPECT_EQ(seenByAfterPost, "LUIS cambio"); // what the data set last read
    }
    // An explicit refresh works while the refresh after a post is off. The last name posted was
    // ivo, so CREADO catches up with it here.
    ds.RefreshRecord();
    EXPECT_EQ(ds.FieldByName("CREADO")->AsString(), "IVO cambio");

    ds.log.clear();
    ds.Delete();
    // No refresh is logged for a delete, since no row is left to read again.
    EXPECT_EQ(ds.log, (std::vector<std::string>{"BeforeDelete", "delete", "AfterDelete"}));
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CLIENTES").AsInteger(), 0);
}

TEST_F(DataSetTest, FailedPostKeepsTheEditAndEmptyTextIsNull) {
    // The row is not committed, but the primary key already counts it within tr_, so a second ID 1
    // is refused.
    Run("INSERT INTO CLIENTES (ID, NOMBRE) VALUES (1, 'a')");
    TvrnDADataset ds;
    ds.SetDatabase(&conn_);
    ds.SetTransaction(&tr_);
    ds.SelectSQL() = {"SELECT ID, NOMBRE FROM CLIENTES"};
    ds.InsertSQL() = {"INSERT INTO CLIENTES (ID, NOMBRE) VALUES (:ID, :NOMBRE)"};
    ds.Open();
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(1);
    try {
        ds.Post();
        FAIL() << "a duplicate key was accepted";
    } catch (const EIBCError& e) {
        // The server may report the repeated key with either of these two numbers, so both are
        // accepted.
        EXPECT_TRUE(e.ErrorNumber() == 335544665 || e.ErrorNumber() == 335544349) << e.what();
    }
    // The failed post leaves the new record open with its values. The lines below correct it and
    // post again without another Insert, which is what lets a user repair an entry instead of
    // typing it anew.
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("ID")->SetAsInteger(3);
    // Empty text turns into null in the field at once, before anything is sent. The insert names
    // NOMBRE, so this null is stored and the column's default 'SIN NOMBRE' does not replace it.
    ds.FieldByName("NOMBRE")->SetAsString("");
    EXPECT_TRUE(ds.FieldByName("NOMBRE")->IsNull());
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_TRUE(Scalar("SELECT NOMBRE FROM CLIENTES WHERE ID = 3").IsNull());
    // A data set without an update statement refuses the post instead of guessing one.
    ds.Edit();
    ds.FieldByName("NOMBRE")->SetAsString("x");
    EXPECT_THROW(ds.Post(), EVrnError);
    ds.Cancel();
}

TEST_F(DataSetTest, AutoCommitMakesEachWriteVisible) {
    TvrnDADataset ds;
    ds.SetDatabase(&conn_);
    ds.SetTransaction(&tr_);
    // With this on, the Post below must commit by itself; the test never commits tr_.
    ds.SetAutoCommit(true);
    ds.SelectSQL() = {"SELECT ID, NOMBRE FROM CLIENTES"};
    ds.InsertSQL() = {"INSERT INTO CLIENTES (ID, NOMBRE) VALUES (:ID, :NOMBRE)"};
    ds.Open();
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.Post();
    // Another connection in its own transaction sees committed rows only, so a count of 1 proves
    // the commit. Read through tr_, the row would be counted either way. The query starts otr when
    // it runs.
    TvrnDADatabase other;
    other.SetDBName(db_->Path());
    other.DBParams() = conn_.DBParams();
    other.Connect();
    TvrnDATransaction otr;
    otr.SetDefaultDatabase(&other);
    TvrnDAQuery q;
    q.SetDatabase(&other);
    q.SetTransaction(&otr);
    q.SelectSQL() = {"SELECT COUNT(*) FROM CLIENTES"};
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0)->AsInteger(), 1);
}

TEST_F(DataSetTest, DefaultsBufferAsksTheServerOncePerStatementText) {
    TvrnDADataset ds;
    ds.SetDatabase(&conn_);
    ds.SetTransaction(&tr_);
    ds.SelectSQL() = {"SELECT *", "FROM CLIENTES"};
    bool serverAsked = false;
    // Read inside the event, the option tells whether this opening asked the server for defaults.
    // Each Open overwrites serverAsked, so the checks look at the latest one.
    ds.AfterOpen = [&](TCustomDADataSet& d) { serverAsked = d.Options().DefaultValues; };

    ds.Open();
    EXPECT_TRUE(serverAsked);
    // The expression is the SQL text of the default, quotes included, and not its value. A column
    // without a default gives empty text.
    EXPECT_EQ(ds.FieldByName("NOMBRE")->DefaultExpression(), "'SIN NOMBRE'");
    EXPECT_EQ(ds.FieldByName("SALDO")->DefaultExpression(), "0");
    EXPECT_EQ(ds.FieldByName("ID")->DefaultExpression(), "");
    ds.Close();
    // Saving happens on Close, not on Open: further down a newly opened text still has nothing
    // saved until it is closed.
    ASSERT_TRUE(ds.DefaultValuesBuffer().DefaultsGuardados());
    // The saved text is each line of the select followed by CR LF. The defaults are kept as
    // NAME=expression lines for the columns that have one, so ID does not appear.
    EXPECT_EQ(ds.DefaultValuesBuffer().SQLStringAlGuardar(), "SELECT *\r\nFROM CLIENTES\r\n");
    EXPECT_EQ(ds.DefaultValuesBuffer().ParametrosCaptura().GetParamsText(), "NOMBRE='SIN NOMBRE'\r\nSALDO=0\r\n");

    // The server's default changes: the same text keeps what was saved and does not ask.
    tr_.Commit();
    // Changed through db_ once tr_ has been committed, so the reading transaction no longer holds
    // the table. From here the server says 'OTRO' and the buffer 'SIN NOMBRE', which tells the two
    // sources apart.
    db_->Execute({"ALTER TABLE CLIENTES ALTER NOMBRE SET DEFAULT 'OTRO'"});
    tr_.StartTransaction();
    ds.Open();
    EXPECT_FALSE(serverAsked);
    EXPECT_EQ(ds.FieldByName("NOMBRE")->DefaultExpression(), "'SIN NOMBRE'");
    EXPECT_EQ(ds.FieldByName("SALDO")->DefaultExpression(), "0");
    ds.Close();

    // One character more and the server is asked again.
    ds.SelectSQL() = {"SELECT * ", "FROM CLIENTES"};
    ds.Open();
    EXPECT_TRUE(serverAsked);
    // Opening with a different text drops what was saved for the old one; the Close that follows
    // saves the new defaults.
    EXPECT_FALSE(ds.DefaultValuesBuffer().DefaultsGuardados());
    EXPECT_EQ(ds.FieldByName("NOMBRE")->DefaultExpression(), "'OTRO'");
    ds.Close();
    EXPECT_TRUE(ds.DefaultValuesBuffer().DefaultsGuardados());

    // A query never touches its buffer nor asks for defaults.
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"SELECT * FROM CLIENTES"};
    q.ExecQuery();
    // The server has the default 'OTRO' by now, so the empty text shows that the query did not ask
    // for it.
    EXPECT_EQ(q.FieldByName("NOMBRE")->DefaultExpression(), "");
    q.Close();
    EXPECT_FALSE(q.DefaultValuesBuffer().DefaultsGuardados());
    EXPECT_FALSE(q.Options().DefaultValues);
}

TEST_F(DataSetTest, LegacyFilterRecordIsCalledPerScrollAndHidesNothing) {
    for (int id = 1; id <= 3; ++id)
        Run("INSERT INTO CLIENTES (ID) VALUES (" + std::to_string(id) + ")");
    struct Case {
        bool legacy;
        const char* where;
        int callsAfterOpen;
        int callsAfterWalk;
    };
    // With three rows the handler runs once on opening and once for each of the two moves that
    // reach a record. The last Next finds the end and makes no call, hence 1 and then 3. An empty
    // result or the legacy switch off gives 0.
    const Case cases[] = {{true, "", 1, 3}, {true, " WHERE ID > 5", 0, 0}, {false, "", 0, 0}};
    for (const auto& c : cases) {
        TvrnDADataset ds;
        ds.SetDatabase(&conn_);
        ds.SetTransaction(&tr_);
        ds.SetLegacyFilterRecord(c.legacy);
        ds.SelectSQL() = {std::string("SELECT ID FROM CLIENTES") + c.where + " ORDER BY ID"};
        int calls = 0;
        std::vector<int> seen;
        ds.OnFilterRecord = [&](TCustomDADataSet& d, bool& accept) {
            ++calls;
            // The record offered to the handler is already the current one. IDs 1 to 3 in order
            // equal the record numbers, which count from 1.
            EXPECT_EQ(d.FieldByName("ID")->AsInteger(), d.RecNo());
            // Refuses every record; the walk still has to see all three, because the answer hides
            // none of them.
            accept = false;
        };
        ds.Open();
        EXPECT_EQ(calls, c.callsAfterOpen) << c.legacy << c.where;
        for (; !ds.Eof(); ds.Next())
            seen.push_back(ds.FieldByName("ID")->AsInteger());
        EXPECT_EQ(calls, c.callsAfterWalk) << c.legacy << c.where;
        EXPECT_EQ(seen.size(), std::string(c.where).empty() ? 3u : 0u);
    }
}

TEST_F(DataSetTest, NavigationLocateAndFieldLookup) {
    for (int id = 1; id <= 4; ++id)
        Run("INSERT INTO CLIENTES (ID, NOMBRE, SALDO) VALUES (" + std::to_string(id) + ", 'Cliente " +
            std::to_string(id) + "', " + std::to_string(id) + ".25)");
    TvrnDADataset ds;
    ds.SetDatabase(&conn_);
    ds.SetTransaction(&tr_);
    ds.SelectSQL() = {"SELECT ID, NOMBRE, SALDO FROM CLIENTES ORDER BY ID"};
    ds.Open();
    // The start value is one no lookup would give, so finding -7 again proves that FieldExist
    // leaves the index alone when the name is missing. GetFieldIndex reports the same case as -1.
    int index = -7;
    EXPECT_TRUE(ds.FieldExist("nombre", index));
    EXPECT_EQ(index, 1);
    index = -7;
    EXPECT_FALSE(ds.FieldExist("FALTA", index));
    EXPECT_EQ(index, -7);
    EXPECT_EQ(ds.GetFieldIndex("SALDO"), 2);
    EXPECT_EQ(ds.GetFieldIndex("FALTA"), -1);

    EXPECT_TRUE(ds.Locate("SALDO", {TDAValue::FromDecimalText("3.25")}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    // Field names are separated by semicolons and the values follow in the same order. "cliente 2"
    // meets "Cliente 2" only through loCaseInsensitive; the same text without the option finds
    // nothing.
    EXPECT_TRUE(ds.Locate("NOMBRE;ID", {TDAValue::FromText("cliente 2"), TDAValue::FromInteger(2)}, loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_FALSE(ds.Locate("NOMBRE", {TDAValue::FromText("cliente 2")}));
    ds.Last();
    // Last sets Eof although it stands on a record, so the fields of row 4 can still be read.
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    ds.First();
    // MoveBy returns the steps made: two from record 1 lead to record 3.
    EXPECT_EQ(ds.MoveBy(2), 2);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(ds.RecordCount(), 4);
    // A commit reads the rest first: the data set stays readable.
    tr_.Commit();
    ds.First();
    EXPECT_EQ(ds.FieldByName("NOMBRE")->AsString(), "Cliente 1");
}

// -- smart fetch -----------------------------------------------------------------------------

// Every row of a data set as text, field by field but CUENTA, read with the current record moved
// along.
std::vector<std::string> Filas(TvrnDADataset& ds) {
    std::vector<std::string> filas;
    // Starts from the first record, wherever the caller left the data set. Using the fields also
    // makes a waiting record read its rest, so a walk through here completes the whole smart
    // fetch.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string fila;
        // CUENTA takes a new number each time it is computed, so two reads of the same row would
        // never agree on it.
        for (int i = 0; i < ds.FieldCount(); ++i)
            if (ds.Fields(i)->FieldName() != "CUENTA")
                fila += (i ? "|" : "") + (ds.Fields(i)->IsNull() ? std::string("<null>") : ds.Fields(i)->AsString());
        filas.push_back(fila);
    }
    return filas;
}

// The key (a two-column primary key, found by itself) and the pre-fetched field come first; the
// rest of a record is read when one of its fields is used, and a commit reads what is left. The
// rows, their order and the select's parameter are those of a whole read. CUENTA counts on the
// server every time it is computed.
TEST_F(DataSetTest, SmartFetchReadsTheKeyAndPrefetchedFieldsFirst) {
    db_->Execute({"CREATE TABLE SALDOS (SERIE CHAR(2) NOT NULL, NUMERO INTEGER NOT NULL, NOMBRE VARCHAR(20), "
                  "IMPORTE NUMERIC(9,2), PRIMARY KEY (SERIE, NUMERO))",
                  "CREATE SEQUENCE G_CUENTA"});
    for (const char* fila : {"'A', 1, 'uno', 1.50", "'A', 2, 'dos', NULL", "'B', 1, 'tres', 3.00", "'B', 2, NULL, 4.25",
                             "'C', 9, 'fuera', 9.00"})
        Run(std::string("INSERT INTO SALDOS VALUES (") + fila + ")");
    const std::vector<std::string> sql = {
        "SELECT S.NOMBRE, S.IMPORTE, GEN_ID(G_CUENTA, 1) AS CUENTA, S.NUMERO, S.SERIE",
        "FROM SALDOS S WHERE S.SERIE <> :FUERA ORDER BY S.NUMERO DESC, S.SERIE"};
    // A step of 0 reads the sequence without moving it, while the select moves it by 1 for each
    // CUENTA it computes. The difference between two calls is therefore the number of records read
    // whole.
    const auto cuenta = [this] { return Scalar("SELECT GEN_ID(G_CUENTA, 0) FROM RDB$DATABASE").AsInt64(); };

    TvrnDADataset entero;
    entero.SetDatabase(&conn_);
    entero.SetTransaction(&tr_);
    entero.SelectSQL() = sql;
    entero.ParamByName("FUERA")->SetAsString("C");
    entero.Open();
    const std::vector<std::string> esperadas = Filas(entero);
    ASSERT_EQ(esperadas.size(), 4u);
    entero.Close();
    // Taken after the plain read, whose own rows moved the sequence as well, so later differences
    // count the smart fetch alone.
    const std::int64_t antes = cuenta();

    TvrnDADataset ds;
    ds.SetDatabase(&conn_);
    ds.SetTransaction(&tr_);
    ds.SelectSQL() = sql;
    ds.ParamByName("FUERA")->SetAsString("C");
    ds.SmartFetch().Enabled = true;
    ds.SmartFetch().PrefetchedFields = "NOMBRE;";
    ds.Open();
    ASSERT_TRUE(ds.SmartFetchActivo());
    // Asked for up to 10 rows, it gives the 4 there are. The sequence has not moved, so CUENTA was
    // computed for none of them.
    EXPECT_EQ(ds.LeeHasta(10), 4);
    EXPECT_EQ(cuenta(), antes);
    for (int f = 0; f < 4; ++f)
        EXPECT_TRUE(ds.FilaPendiente(f)) << f;
    // The key and the pre-fetched field read nothing more.
    ds.MoveBy(3);
    // NUMERO descending and then SERIE gives the order A2, B2, A1, B1, so three moves from the
    // first record stand on B1, named "tres".
    EXPECT_EQ(ds.FieldByName("SERIE")->AsString() + ds.FieldByName("NOMBRE")->AsString(), "Btres");
    EXPECT_EQ(cuenta(), antes);
    EXPECT_EQ(ds.FieldByName("IMPORTE")->AsString(), "3.00");
    // One field outside the key and the pre-fetched ones brings in the rest of that record alone.
    // CUENTA came with the same read, so asking for it next computes nothing again.
    EXPECT_EQ(cuenta(), antes + 1);
    EXPECT_EQ(ds.FieldByName("CUENTA")->AsLargeInt(), antes + 1);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(ds.FilaPendiente(f), f != 3) << f;
    EXPECT_EQ(Filas(ds), esperadas);
    // The walk completes the other three records and does not read B1 a second time: 1 + 3 = 4.
    EXPECT_EQ(cuenta(), antes + 4);

    // A commit while rows wait reads the rest of them first.
    ds.Close();
    ds.Open();
    // Reopening put the records back to waiting, and this brings in their keys without the rest.
    // That is the state the commit has to resolve, since the rows must stay readable after it.
    ds.LeeHasta(10);
    tr_.Commit();
    EXPECT_FALSE(ds.SmartFetchActivo());
    for (int f = 0; f < 4; ++f)
        EXPECT_FALSE(ds.FilaPendiente(f)) << f;
    EXPECT_EQ(Filas(ds), esperadas);
}

// Selects a smart fetch cannot read by a key are read whole, as without it.
TEST_F(DataSetTest, SmartFetchReadsWholeWhatHasNoKey) {
    Run("INSERT INTO CLIENTES (ID, NOMBRE, SALDO) VALUES (1, 'Uno', 1)");
    Run("INSERT INTO CLIENTES (ID, NOMBRE, SALDO) VALUES (2, 'Dos', 2)");
    Run("INSERT INTO MOVS VALUES (1, 5)");
    // Clients 9 and 8 do not exist, so an outer join starting from MOVS gives two rows with a null
    // ID. A null key could not find its record later.
    Run("INSERT INTO MOVS VALUES (9, 6)");
    Run("INSERT INTO MOVS VALUES (8, 7)");
    const std::vector<std::tuple<std::string, std::string, std::string>> casos = {
        // select, key fields, pre-fetched
        {"SELECT CLIENTE_ID, IMPORTE FROM MOVS", "", ""}, // a table without a key
        // a name twice
        {"SELECT C.ID, C.NOMBRE, M.CLIENTE_ID AS ID FROM CLIENTES C LEFT JOIN MOVS M ON M.CLIENTE_ID = C.ID "
         "ORDER BY C.ID",
         "", ""},
        {"SELECT ID, NOMBRE, SALDO + 1 FROM CLIENTES ORDER BY ID", "", ""}, // an expression the server names
        // a primary key through an outer join, null for two rows
        {"SELECT M.IMPORTE, C.ID, C.NOMBRE FROM MOVS M LEFT JOIN CLIENTES C ON C.ID = M.CLIENTE_ID "
         "ORDER BY M.IMPORTE",
         "", ""},
        {"SELECT ID, NOMBRE FROM CLIENTES ORDER BY ID", "CLAVE", ""},   // a key that is not there
        {"SELECT ID, NOMBRE FROM CLIENTES ORDER BY ID", "", "NOMBRE;"}, // nothing left for later
    };
    // Each select is read twice, plainly and with smart fetch asked for. Falling back must be
    // silent: no error, the fetch not active, and the same rows in the same order. An empty key
    // text leaves the data set to look for the key itself.
    for (const auto& [sql, clave, precargados] : casos) {
        SCOPED_TRACE(sql);
        TvrnDADataset entero;
        entero.SetDatabase(&conn_);
        entero.SetTransaction(&tr_);
        entero.SelectSQL() = {sql};
        entero.Open();
        TvrnDADataset ds;
        ds.SetDatabase(&conn_);
        ds.SetTransaction(&tr_);
        ds.SelectSQL() = {sql};
        ds.SetKeyFields(clave);
        ds.SmartFetch().Enabled = true;
        ds.SmartFetch().PrefetchedFields = precargados;
        ds.Open();
        EXPECT_FALSE(ds.SmartFetchActivo());
        EXPECT_EQ(Filas(ds), Filas(entero));
    }
}

TEST_F(DataSetTest, DetailFollowsItsMaster) {
    Run("INSERT INTO CLIENTES (ID) VALUES (1)");
    Run("INSERT INTO CLIENTES (ID) VALUES (2)");
    Run("INSERT INTO MOVS VALUES (1, 10)");
    Run("INSERT INTO MOVS VALUES (2, 20)");
    Run("INSERT INTO MOVS VALUES (2, 30)");
    TvrnDAQuery master;
    master.SetDatabase(&conn_);
    master.SetTransaction(&tr_);
    master.SelectSQL() = {"SELECT ID FROM CLIENTES ORDER BY ID"};
    // Declared after master, so it is destroyed first, while the master it follows still exists.
    TvrnDADataset detail;
    detail.SetDatabase(&conn_);
    detail.SetTransaction(&tr_);
    // The link works by name: the master's field ID supplies the parameter :ID, which is not set
    // by hand anywhere in the test.
    detail.SetDataSource(&master);
    detail.SelectSQL() = {"SELECT SUM(IMPORTE) AS TOTAL FROM MOVS WHERE CLIENTE_ID = :ID"};
    master.ExecQuery();
    detail.TvrnDADataset::Open();
    EXPECT_EQ(detail.FieldByName("TOTAL")->AsString(), "10.00");
    // Moving the master is enough to run the detail again. Client 2 has 20 and 30, so the total
    // becomes 50.00 without a call on detail.
    master.Next();
    EXPECT_EQ(detail.FieldByName("TOTAL")->AsString(), "50.00");
}

} // namespace
