// The data-access layer against the real server: connecting and the information items, the error
// numbers the maintenance operations select their messages by, transactions, savepoints, named
// parameters, exact numerics, Latin-1 text and BLOBs.
#include "DAIBCDatabase.h"
#include "DAIBCParams.h"
#include "DAIBCQuery.h"
#include "FbClientVrn.h"
#include "FbTestEnv.h"
#include "IBCErrorVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

using namespace vrn;

namespace {

// Checks connections, transactions, parameters and fields by asking the server what reached it,
// through values read back, sizes it computes and its monitoring tables. SetUp opens conn_ on a
// scratch database and ties tr_ to it without starting it; a statement or StartTransaction does
// that later. Exec and a plain Scalar use transactions other than tr_, so what tr_ wrote must be
// committed before they can see it, while a Scalar given tr_ reads its uncommitted rows. The
// failures under test arrive as EIBCError with the server's number, or as EVrnError.
class DataAccess : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "da");
        Connect(conn_, db_->Path());
        tr_.SetDefaultDatabase(&conn_);
    }

    // Replaces the parameters as a whole but sets only the character set among the options, so a
    // port or a role put on conn beforehand survives the call.
    void Connect(TvrnDADatabase& conn, const std::string& path) {
        conn.SetDBName(path);
        conn.DBParams() = {"user_name=" + server_->user, "password=" + server_->password};
        conn.Options().SetCharset("ISO8859_1");
        conn.Connect();
    }

    // Runs a statement on the test's connection in a transaction of its own.
    void Exec(const std::string& sql) { conn_.ExecSQL(sql); }

    // The first column of the first row of a query, in `tr` (a fresh committed read when null).
    TDAValue Scalar(const std::string& sql, TvrnDATransaction* tr = nullptr) {
        TvrnDATransaction own;
        own.SetDefaultDatabase(&conn_);
        TvrnDAQuery q;
        q.SetDatabase(&conn_);
        q.SetTransaction(tr ? tr : &own);
        q.SelectSQL() = {sql};
        q.ExecQuery();
        // The value is taken while the query is still open. No rows give a default TDAValue
        // instead of a read of Fields(0).
        TDAValue v = q.IsEmpty() ? TDAValue() : q.Fields(0)->AsVariant();
        q.Close();
        // own is active only if the query ran in it. With a caller's tr it never started, and the
        // caller's transaction stays open.
        if (own.Active())
            own.Commit();
        return v;
    }

    // Destruction runs in reverse: tr_ ends before conn_ goes, and conn_ goes before the scratch
    // database it is attached to.
    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::FbScratchDatabase> db_;
    TvrnDADatabase conn_;
    TvrnDATransaction tr_;
};

// -- connection and information ---------------------------------------------------------------

TEST_F(DataAccess, ConnectsAndReportsTheInformationItems) {
    ASSERT_TRUE(conn_.Connected());
    const std::string version = conn_.ServerVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_NE(conn_.FBVersion().find(version), std::string::npos) << conn_.FBVersion();
    // The four numbers joined by points must give the version text exactly: 3, 0, 11 and 33637
    // would need "3.0.11.33637".
    EXPECT_EQ(std::to_string(conn_.ServerMajorVersion()) + "." + std::to_string(conn_.ServerMinorVersion()) + "." +
                  std::to_string(conn_.ServerRelease()) + "." + std::to_string(conn_.ServerBuild()),
              version);
    // The server generation follows from the on-disk structure, as the maintenance check reads it.
    const int ods = conn_.ODSMajorVersion();
    // Server 3 writes structure 12; a server with another major number is expected to write 13.
    if (conn_.ServerMajorVersion() == 3)
        EXPECT_EQ(ods, 12);
    else
        EXPECT_EQ(ods, 13);
    EXPECT_GE(conn_.ODSMinorVersion(), 0);
    EXPECT_EQ(conn_.ClientVersion(), TvrnDADatabase().ClientVersion()); // the library's, not the server's
    const auto users = conn_.UserNames();
    // Compared without regard to case, because the server keeps an unquoted user name in capitals
    // while the setting may be written otherwise.
    EXPECT_TRUE(std::any_of(users.begin(), users.end(), [&](const std::string& u) { return SameText(u, server_->user); }))
        << users.size() << " users";
    // The connection's character set is what the server sees.
    EXPECT_EQ(Scalar("SELECT TRIM(C.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C "
                     "ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID WHERE A.MON$ATTACHMENT_ID = "
                     "CURRENT_CONNECTION")
                  .AsString(),
              "ISO8859_1");
    conn_.Disconnect();
    EXPECT_FALSE(conn_.Connected());
    // Without a connection the question throws instead of giving a number left from the last one.
    EXPECT_THROW(conn_.ODSMajorVersion(), EVrnError);
}

// The client library's own version text, as the installed library gives it
// ("LI-V6.3.11.33637 Firebird 3.0": the platform prefix, the InterBase-style version, the
// product and its major.minor); it needs no connection.
TEST(DataAccessClient, ClientVersionIsTheLibrarysOwnText) {
    const std::string texto = TvrnDADatabase().ClientVersion();
    // The number holds the minor version in its low byte and the major above it: 0x0300 gives 3
    // and 0, joined as "3.0".
    const unsigned v = FbUtil()->getClientVersion();
    const std::string mayorMenor = std::to_string(v >> 8) + "." + std::to_string(v & 0xFF);
    // The platform prefix (Linux: "LI") and the build kind ("V" a release).
    EXPECT_TRUE(texto.starts_with("LI-V")) << texto;
    // The same major.minor as the object-oriented API's number, at the end of the text.
    EXPECT_TRUE(texto.ends_with(" Firebird " + mayorMenor)) << texto;
    // The suite runs against the Firebird 3.0 client.
    EXPECT_NE(texto.find("Firebird 3.0"), std::string::npos) << texto;
    // A bound far above the length of the sample text, so a result that ran on past its end would
    // be noticed.
    EXPECT_LT(texto.size(), 200u);
}

TEST_F(DataAccess, PathFormsReachTheServer) {
    // Three spellings of the same file. The first carries no host, so it must be led to the server
    // by the layer itself; the third puts the port between the host and the file.
    const std::string forms[] = {
        "xnet://" + db_->File(),                        // Windows' local protocol: through the server
        "inet://" + server_->host + "/" + db_->File(),
        server_->host + "/3050:" + db_->File(),
    };
    for (const auto& path : forms) {
        TvrnDADatabase other;
        EXPECT_NO_THROW(Connect(other, path)) << path;
        EXPECT_TRUE(other.Connected()) << path;
    }
    // The port can also be given apart from the path, and Connect leaves it as set here.
    TvrnDADatabase withPort;
    withPort.SetPort("3050");
    EXPECT_NO_THROW(Connect(withPort, db_->Path()));
}

TEST_F(DataAccess, RoleOptionReachesTheServer) {
    Exec("CREATE ROLE USUARIO_VARENTA");
    // Exec finishes both statements before the second connection logs in. A role that was not
    // granted to the user would leave CURRENT_ROLE at NONE.
    Exec("GRANT USUARIO_VARENTA TO " + server_->user);
    TvrnDADatabase other;
    // Set before Connect because the role goes to the server together with the login.
    other.Options().SetRole("USUARIO_VARENTA");
    Connect(other, db_->Path());
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(&other);
    TvrnDAQuery q;
    q.SetDatabase(&other);
    q.SetTransaction(&tr);
    q.SelectSQL() = {"SELECT CURRENT_ROLE FROM RDB$DATABASE"};
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0)->AsString(), "USUARIO_VARENTA");
}

// -- error numbers --------------------------------------------------------------------------------

TEST_F(DataAccess, ConnectionErrorNumbers) {
    struct Case {
        const char* what;
        std::string path;
        std::string password;
        int number;
    };
    // Each case breaks one thing and keeps the rest right, so the number can come from that cause
    // alone. The .invalid ending is reserved and resolves to no host.
    const Case cases[] = {
        {"missing database", server_->DatabasePath(server_->FileOf("no_such_database.fdb")), server_->password,
         335544344},
        {"wrong password", db_->Path(), server_->password + "x", 335544472},
        {"unknown host", "nohost.invalid:" + db_->File(), server_->password, 335544721},
    };
    for (const auto& c : cases) {
        TvrnDADatabase db;
        db.SetDBName(c.path);
        db.DBParams() = {"user_name=" + server_->user, "password=" + c.password};
        db.Options().SetCharset("ISO8859_1");
        try {
            db.Connect();
            ADD_FAILURE() << c.what << ": connected";
        } catch (const EIBCError& e) {
            EXPECT_EQ(e.ErrorNumber(), c.number) << c.what << ": " << e.what();
            EXPECT_FALSE(e.Lines().empty()) << c.what;
            // The text of a failed login tends to be shown or logged, so it must not contain the
            // password that was tried.
            EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos) << c.what;
        }
        EXPECT_FALSE(db.Connected());
    }
}

// The login is UTF-8 like every text of the program, and reaches the server as such whatever the
// locale the program runs in (one started by cron or a service has none): a password with an "ñ"
// logs in as its user, and a wrong one is refused as a wrong login.
TEST_F(DataAccess, APasswordWithAnAccentLogsIn) {
    vrntest::FbTestUser user(*server_, "contraseña-Ñ", false);
    TvrnDADatabase db;
    db.SetDBName(db_->Path());
    db.DBParams() = {"user_name=" + user.name(), "password=" + user.password()};
    db.Options().SetCharset("ISO8859_1");
    ASSERT_NO_THROW(db.Connect());
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(&db);
    TvrnDAQuery q;
    q.SetDatabase(&db);
    q.SetTransaction(&tr);
    q.SelectSQL() = {"SELECT CURRENT_USER FROM RDB$DATABASE"};
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0)->AsString(), user.name());
    // The query and its transaction end before the disconnect, so the same db object can log in
    // again with other parameters.
    q.Close();
    tr.Commit();
    db.Disconnect();
    db.DBParams() = {"user_name=" + user.name(), "password=contraseña-equivocada"};
    try {
        db.Connect();
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const EIBCError& e) {
        // The number is the one of a plain wrong password, so the accent does not turn a refused
        // login into another kind of failure.
        EXPECT_EQ(e.ErrorNumber(), 335544472) << e.what();
    }
}

TEST_F(DataAccess, APasswordLineCannotAddAParameter) {
    // Were the value split again, the second line would stand on its own and the login succeed.
    for (const std::string& tail : {std::string("\nlc_ctype=UTF8"), std::string("\r\nuser_name=") + server_->user}) {
        // One tail breaks the line with LF and the other with CR LF, and both follow the correct
        // password. Kept whole, the value is a wrong password; cut at the break, it would be the
        // right one.
        TvrnDADatabase db;
        db.SetDBName(db_->Path());
        db.DBParams() = {"user_name=" + server_->user, "password=" + server_->password + tail};
        try {
            db.Connect();
            ADD_FAILURE() << "connected with a password that is not the user's";
        } catch (const EIBCError& e) {
            EXPECT_EQ(e.ErrorNumber(), 335544472);
        }
    }
    // "=" inside a value is part of the value.
    TvrnDADatabase db;
    db.SetDBName(db_->Path());
    // Only the first "=" divides an entry: the name is process_name and the value a=b.
    db.DBParams() = {"user_name=" + server_->user, "password=" + server_->password, "process_name=a=b"};
    EXPECT_NO_THROW(db.Connect());
}

TEST_F(DataAccess, RowConflictReportsDeadlockFirst) {
    Exec("CREATE TABLE ROWS_T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
    Exec("INSERT INTO ROWS_T VALUES (1, 0)");
    // The first writer holds the row; the second meets it with and without a lock time-out.
    const std::vector<std::vector<std::string>> secondWords = {
        {"read_committed", "rec_version", "nowait"},
        {"read_committed", "rec_version", "wait", "lock_timeout=1"},
        {"concurrency", "nowait"},
    };
    for (const auto& words : secondWords) {
        TvrnDATransaction first, second;
        first.SetDefaultDatabase(&conn_);
        first.StartTransaction();
        TvrnDADatabase other;
        Connect(other, db_->Path());
        second.SetDefaultDatabase(&other);
        // With tpbDefault the words alone make the transaction, so each round differs only in how
        // the second writer meets the held row.
        second.SetTPBMode(tpbDefault);
        second.SetTRParams(words);
        second.StartTransaction();

        TvrnDAQuery a, b;
        a.SetDatabase(&conn_);
        a.SetTransaction(&first);
        a.SelectSQL() = {"UPDATE ROWS_T SET V = V + 1 WHERE ID = 1"};
        // Neither committed nor rolled back at this point: the pending change of this row is what
        // b runs into, so a has to run first.
        a.ExecQuery();
        b.SetDatabase(&other);
        b.SetTransaction(&second);
        b.SelectSQL() = {"UPDATE ROWS_T SET V = V + 10 WHERE ID = 1"};
        try {
            b.ExecQuery();
            ADD_FAILURE() << words[0] << ": no conflict";
        } catch (const EIBCError& e) {
            // Deadlock comes first in all three rounds, also after the one-second wait. The nearer
            // cause, an update conflict or a lock conflict, stands further along the vector, so it
            // takes HasCode to find it.
            EXPECT_EQ(e.ErrorNumber(), 335544336) << words.back() << ": " << e.what();
            EXPECT_TRUE(e.HasCode(335544451) || e.HasCode(335544345)) << e.what();
        }
        // Ended by hand for two reasons: other is declared after second and is destroyed before
        // it, and the row must be free again for the next round.
        second.Rollback();
        first.Rollback();
    }
}

// -- transactions -------------------------------------------------------------------------------

TEST_F(DataAccess, ModesAndWordsAreWhatTheServerRuns) {
    struct Case {
        TTPBMode mode;
        std::vector<std::string> words;
        int isolation; // MON$ISOLATION_MODE: 0 consistency, 1 concurrency, 2 rc rec_version, 3 rc no_rec_version
        int lockTimeout; // -1 wait for ever, 0 no wait, N seconds
        int readOnly;
    };
    // The mode gives a base and the words change it. tpbReadCommitted alone does not wait, so it
    // shows 2 and 0; with wait and lock_timeout=10 it keeps 2 but waits 10 seconds. tpbDefault
    // without words is the server's own default, a snapshot that waits for ever: 1 and -1. The
    // word read makes the transaction read-only.
    const Case cases[] = {
        {tpbReadCommitted, {}, 2, 0, 0},
        {tpbRepeatableRead, {}, 1, 0, 0},
        {tpbDefault, {}, 1, -1, 0},
        {tpbDefault, {"read_committed", "rec_version", "nowait", "read"}, 2, 0, 1},
        {tpbDefault, {"concurrency", "nowait"}, 1, 0, 0},
        {tpbDefault, {"read_committed", "no_rec_version", "wait"}, 3, -1, 0},
        {tpbReadCommitted, {"read_committed", "wait", "lock_timeout=10"}, 2, 10, 0},
        {tpbDefault, {"consistency", "read"}, 0, -1, 1},
    };
    for (const auto& c : cases) {
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(&conn_);
        tr.SetTPBMode(c.mode);
        tr.SetTRParams(c.words);
        tr.StartTransaction();
        TvrnDAQuery q;
        q.SetDatabase(&conn_);
        q.SetTransaction(&tr);
        // The monitoring row of the very transaction that asks, so the values are those the server
        // applied and not those the client meant to send.
        q.SelectSQL() = {"SELECT MON$ISOLATION_MODE, MON$LOCK_TIMEOUT, MON$READ_ONLY FROM MON$TRANSACTIONS",
                         "WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION"};
        q.ExecQuery();
        std::string label = std::to_string(c.mode) + " with " + std::to_string(c.words.size()) + " words";
        EXPECT_EQ(q.FieldByName("MON$ISOLATION_MODE")->AsInteger(), c.isolation) << label;
        EXPECT_EQ(q.FieldByName("MON$LOCK_TIMEOUT")->AsInteger(), c.lockTimeout) << label;
        EXPECT_EQ(q.FieldByName("MON$READ_ONLY")->AsInteger(), c.readOnly) << label;
        tr.Commit();
        EXPECT_FALSE(tr.InTransaction());
    }
}

TEST_F(DataAccess, ReadOnlyTransactionRefusesWrites) {
    // Created and committed beforehand, so the insert is refused for the word read and not for a
    // missing table.
    Exec("CREATE TABLE RO_T (ID INTEGER)");
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(&conn_);
    tr.SetTPBMode(tpbDefault);
    tr.SetTRParams({"read_committed", "rec_version", "nowait", "read"});
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr);
    q.SelectSQL() = {"INSERT INTO RO_T VALUES (1)"};
    try {
        q.ExecQuery();
        FAIL() << "a read-only transaction wrote";
    } catch (const EIBCError& e) {
        EXPECT_EQ(e.ErrorNumber(), 335544361) << e.what();
    }
}

TEST_F(DataAccess, CommitRollbackAndTheCloseAction) {
    Exec("CREATE TABLE TA_T (ID INTEGER)");
    // Starts nothing itself: executing the statement starts tr when it is not active, which is why
    // it can follow a Commit or a Rollback directly.
    auto insert = [&](TvrnDATransaction& tr, int id) {
        TvrnDAQuery q;
        q.SetDatabase(&conn_);
        q.SetTransaction(&tr);
        q.SelectSQL() = {"INSERT INTO TA_T VALUES (:ID)"};
        q.ParamByName("ID")->SetAsInteger(id);
        q.ExecQuery();
    };
    {
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(&conn_);
        insert(tr, 1); // starts the transaction
        EXPECT_TRUE(tr.InTransaction());
        // The retaining forms settle the work done so far and leave the transaction open: row 1 is
        // kept here, and row 2 is undone by RollbackRetaining.
        tr.CommitRetaining();
        EXPECT_TRUE(tr.InTransaction());
        insert(tr, 2);
        tr.RollbackRetaining();
        insert(tr, 3);
        tr.Commit();
        insert(tr, 4);
        tr.Rollback();
        insert(tr, 5);
        tr.SetTimeoutAction(taCommit); // ends with the object
    }
    {
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(&conn_);
        insert(tr, 6); // rolled back with the object (the default action)
    }
    // Row 1 was kept by CommitRetaining, 3 by Commit and 5 by the close action; 2, 4 and 6 were
    // rolled back. The inner select puts the rows in order before LIST joins them.
    EXPECT_EQ(Scalar("SELECT LIST(ID, ',') FROM (SELECT ID FROM TA_T ORDER BY ID)").AsString(), "1,3,5");
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(&conn_);
    tr.StartTransaction();
    // Starting an active transaction is an error. It does not nest, nor does it end the first one
    // quietly.
    EXPECT_THROW(tr.StartTransaction(), EVrnError);
}

TEST_F(DataAccess, DisconnectEndsTransactionsByTheirCloseAction) {
    Exec("CREATE TABLE TD_T (ID INTEGER)");
    TvrnDADatabase other;
    Connect(other, db_->Path());
    TvrnDATransaction keep, drop;
    keep.SetDefaultDatabase(&other);
    keep.SetTimeoutAction(taCommit);
    drop.SetDefaultDatabase(&other);
    TvrnDAQuery q1, q2;
    // Pairs each query with its own transaction, row 1 with keep and row 2 with drop. Both
    // transactions are started by the inserts, so both are active when the connection closes.
    for (auto [q, tr, id] : {std::tuple{&q1, &keep, 1}, std::tuple{&q2, &drop, 2}}) {
        q->SetDatabase(&other);
        q->SetTransaction(tr);
        q->SelectSQL() = {"INSERT INTO TD_T VALUES (" + std::to_string(id) + ")"};
        q->ExecQuery();
    }
    // Each transaction is settled by its own action before the connection goes: keep commits row
    // 1, and drop, left at the default, rolls row 2 back. The list must then be "1".
    other.Disconnect();
    EXPECT_FALSE(keep.InTransaction());
    EXPECT_FALSE(drop.InTransaction());
    EXPECT_EQ(Scalar("SELECT LIST(ID) FROM TD_T").AsString(), "1");
}

TEST_F(DataAccess, Savepoints) {
    Exec("CREATE TABLE SP_T (ID INTEGER)");
    tr_.StartTransaction();
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"INSERT INTO SP_T VALUES (:ID)"};
    auto insert = [&](int id) {
        q.ParamByName("ID")->SetAsInteger(id);
        q.ExecQuery();
    };
    insert(1);
    tr_.SetSavePoint("sp1");
    insert(2);
    // A name that is no regular identifier is quoted, never spliced as SQL.
    tr_.SetSavePoint("punto dos; DELETE FROM SP_T");
    insert(3);
    // Undoes row 3 alone. Had the text after the semicolon run as SQL, rows 1 and 2 would be
    // missing as well.
    tr_.RollBackToSavePoint("punto dos; DELETE FROM SP_T");
    // Read inside tr_, because nothing is committed yet and another transaction would find the
    // table empty.
    EXPECT_EQ(Scalar("SELECT LIST(ID) FROM (SELECT ID FROM SP_T ORDER BY ID)", &tr_).AsString(), "1,2");
    // Set as sp1 and found as SP1: a regular name does not depend on case. Row 2 came after it and
    // is undone.
    tr_.RollBackToSavePoint("SP1");
    EXPECT_EQ(Scalar("SELECT LIST(ID) FROM SP_T", &tr_).AsString(), "1");
    // A wrong name raises the server's error without ending the transaction, so the Commit below
    // still keeps row 1.
    try {
        tr_.RollBackToSavePoint("NOT_THERE");
        FAIL() << "an unknown savepoint was accepted";
    } catch (const EIBCError& e) {
        EXPECT_NE(e.ErrorNumber(), 0);
    }
    tr_.Commit();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SP_T").AsInteger(), 1);
}

// -- statements and parameters ----------------------------------------------------------------

TEST_F(DataAccess, NamedParametersAndValuesThatLookLikeSQL) {
    Exec("CREATE TABLE NP_T (ID INTEGER, NOMBRE VARCHAR(60))");
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"INSERT INTO NP_T (ID, NOMBRE) VALUES (:ID, :NOMBRE)"};
    // Written to close the literal and the bracket, add a statement and hide the rest behind a
    // comment. Sent as a value it stays plain text: it must come back unchanged, and the table
    // must still hold both rows at the end.
    const std::string tricky = "x'); DELETE FROM NP_T; -- :ID";
    q.ParamByName("ID")->SetAsInteger(1);
    q.ParamByName("NOMBRE")->SetAsString(tricky);
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 1);
    q.ParamByName("ID")->SetAsInteger(2);
    q.ParamByName("NOMBRE")->Clear();
    q.Command().SetQueryRowsAffected(false);
    q.ExecQuery();
    // -1 stands for a count that was not requested, so it cannot be taken for a statement that
    // touched no row.
    EXPECT_EQ(q.RowsAffected(), -1) << "not asked";
    q.Command().SetQueryRowsAffected(true);
    tr_.Commit();

    // One name used twice, a string and a comment holding what looks like parameters.
    q.SelectSQL() = {"SELECT NOMBRE, ':ID' AS LITERAL FROM NP_T /* :NOMBRE */", "WHERE ID = :ID OR ID = :ID + 5",
                     "ORDER BY ID"};
    // Four names with a colon stand in this text: one inside a literal, one inside a comment, and
    // ID twice. The list follows the new text at once and holds one parameter.
    ASSERT_EQ(q.Params().Count(), 1);
    q.ParamByName("ID")->SetAsString("1"); // text for an integer: the server converts it
    q.ExecQuery();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldByName("NOMBRE")->AsString(), tricky);
    EXPECT_EQ(q.FieldByName("LITERAL")->AsString(), ":ID");
    q.Close();
    q.ParamByName("ID")->SetAsInteger(2);
    q.ExecQuery();
    EXPECT_TRUE(q.FieldByName("NOMBRE")->IsNull());
    tr_.Commit();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM NP_T").AsInteger(), 2);
}

TEST_F(DataAccess, ExecuteBlockTakesParametersButKeepsItsVariables) {
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"EXECUTE BLOCK (X INTEGER = :X, T VARCHAR(20) = :T)", "RETURNS (Y INTEGER, U VARCHAR(40))",
                     "AS", "DECLARE Z INTEGER;", "BEGIN",
                     "  SELECT :X * 2 FROM RDB$DATABASE INTO :Z;", "  Y = :Z;", "  U = :T || ':X';", "  SUSPEND;",
                     "END"};
    // Only the header's list takes parameters. After AS, :X and :Z are variables of the block and
    // ':X' is text, so the count is 2.
    ASSERT_EQ(q.Params().Count(), 2);
    q.ParamByName("X")->SetAsInteger(21);
    q.ParamByName("T")->SetAsString("niño");
    q.ExecQuery();
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldByName("Y")->AsInteger(), 42);
    EXPECT_EQ(q.FieldByName("U")->AsString(), "niño:X");

    // The commit-trigger statement of the maintenance operations: INTO :TRIGGER_NAME is PSQL.
    Exec("CREATE TABLE EB_T (ID INTEGER)");
    Exec("CREATE TRIGGER TR_COMMIT ON TRANSACTION COMMIT AS BEGIN END");
    q.Close();
    q.SelectSQL() = {"EXECUTE BLOCK\r\nRETURNS (TRIGGER_NAME VARCHAR(63))\r\nAS\r\nBEGIN\r\n  FOR SELECT "
                     "RDB$TRIGGER_NAME AS TRIGGER_NAME\r\n    FROM RDB$TRIGGERS\r\n    WHERE RDB$SYSTEM_FLAG = 0 "
                     "AND\r\n    RDB$TRIGGER_TYPE = 8195 AND\r\n    RDB$TRIGGER_INACTIVE = 0 INTO :TRIGGER_NAME\r\n  "
                     "DO\r\n  BEGIN\r\n    EXECUTE STATEMENT 'ALTER TRIGGER ' || TRIGGER_NAME || ' INACTIVE';\r\n    "
                     "SUSPEND;\r\n  END\r\nEND"};
    // This block has no list in its header, and the only colon name belongs to INTO, so there is
    // nothing to fill.
    EXPECT_EQ(q.Params().Count(), 0);
    // The block works as its rows are fetched, pausing at each SUSPEND. Walking to the end lets it
    // reach every trigger it finds before the commit that makes the change last.
    q.ExecQuery();
    std::vector<std::string> names;
    // A VARCHAR keeps the blanks that the CHAR column of the system table gave it.
    for (; !q.Eof(); q.Next())
        names.push_back(TrimRight(q.FieldByName("TRIGGER_NAME")->AsString()));
    tr_.Commit();
    EXPECT_EQ(names, std::vector<std::string>{"TR_COMMIT"});
    EXPECT_EQ(Scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TR_COMMIT'").AsInteger(),
              1);

    // A block with rows and side effects runs once.
    q.SelectSQL() = {"EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN INSERT INTO EB_T VALUES (1); "
                     "SELECT COUNT(*) FROM EB_T INTO :N; SUSPEND; END"};
    // Executing, reading and closing may not run the block again. A second run would insert
    // another row, and N or the final count would be 2.
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("N")->AsInteger(), 1);
    q.Close();
    tr_.Commit();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM EB_T").AsInteger(), 1);
}

TEST_F(DataAccess, ExactNumerics) {
    Exec("CREATE TABLE NUM_T (ID INTEGER, A NUMERIC(18,4), B NUMERIC(9,2), C DECIMAL(4,1), D DOUBLE PRECISION)");
    struct Row {
        int id;
        const char* a;
        const char* b;
        const char* c;
    };
    // Row 2 sits on the limits of the storage: A is the smallest 64-bit integer with four
    // decimals, and B the smallest 32-bit one with two. A double cannot hold all the digits of A.
    const Row rows[] = {
        {1, "12345678901234.5678", "0.10", "-0.5"},
        {2, "-922337203685477.5808", "-21474836.48", "999.9"},
        {3, "0.0001", "-0.05", "0.0"},
    };
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"INSERT INTO NUM_T (ID, A, B, C) VALUES (:ID, :A, :B, :C)"};
    for (const auto& r : rows) {
        q.ParamByName("ID")->SetAsInteger(r.id);
        // The decimals travel as text, so no digit passes through a binary fraction on the way in.
        q.ParamByName("A")->SetAsDecimal(r.a);
        q.ParamByName("B")->SetAsDecimal(r.b);
        q.ParamByName("C")->SetAsDecimal(r.c);
        q.ExecQuery();
    }
    // A float goes through the server's own rounding to the column's scale.
    q.ParamByName("ID")->SetAsInteger(4);
    // 3.14159 becomes 3.1416 at the four decimals of A. The text "2.675" becomes 2.68 in B; as a
    // double it would lie slightly below 2.675 and might round down.
    q.ParamByName("A")->SetAsFloat(3.14159L);
    q.ParamByName("B")->SetAsString("2.675");
    q.ParamByName("C")->Clear();
    q.ExecQuery();
    tr_.Commit();

    q.SelectSQL() = {"SELECT A, B, C, B + B + B AS S FROM NUM_T WHERE ID = :ID"};
    for (const auto& r : rows) {
        q.ParamByName("ID")->SetAsInteger(r.id);
        q.ExecQuery();
        EXPECT_EQ(q.FieldByName("A")->DataType(), ftFMTBcd);
        EXPECT_EQ(q.FieldByName("A")->Scale(), 4);
        EXPECT_EQ(q.FieldByName("A")->AsString(), r.a);
        EXPECT_EQ(q.FieldByName("B")->AsString(), r.b);
        EXPECT_EQ(q.FieldByName("C")->AsString(), r.c);
        q.Close();
    }
    q.ParamByName("ID")->SetAsInteger(1);
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("S")->AsString(), "0.30"); // 0.1 three times, exactly
    q.Close();
    q.ParamByName("ID")->SetAsInteger(4);
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("A")->AsString(), "3.1416");
    EXPECT_EQ(q.FieldByName("B")->AsString(), "2.68");
    EXPECT_TRUE(q.FieldByName("C")->IsNull());
    q.Close();
    tr_.Commit();

    // Without exact numerics the same column arrives as a float.
    conn_.Disconnect();
    // Changed while disconnected, so the new connection starts with it. q keeps its text and
    // simply runs again.
    conn_.Options().SetEnableBCD(false);
    conn_.Connect();
    q.ParamByName("ID")->SetAsInteger(1);
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("B")->DataType(), ftFloat);
    // Compared within a margin, since a binary float cannot hold 0.1 exactly.
    EXPECT_NEAR(static_cast<double>(q.FieldByName("B")->AsFloat()), 0.1, 1e-12);
}

TEST_F(DataAccess, Latin1TextCharAndBlobs) {
    Exec("CREATE TABLE TX_T (ID INTEGER, V VARCHAR(20), F CHAR(10), U VARCHAR(20) CHARACTER SET UTF8, "
         "O VARCHAR(8) CHARACTER SET OCTETS, M BLOB SUB_TYPE TEXT, MU BLOB SUB_TYPE TEXT CHARACTER SET UTF8, "
         "B BLOB SUB_TYPE BINARY)");
    const std::string text = "Compañía Ñandú ü";
    std::string binary;
    // Holds each byte value once, zero included, so a cut at a zero byte or a character conversion
    // would change what comes back.
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    std::string longText;
    // 8 characters 5000 times make 40000, more than a VARCHAR can hold.
    for (int i = 0; i < 5000; ++i)
        longText += "áéíóú ñ ";

    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"INSERT INTO TX_T VALUES (1, :V, :F, :U, :O, :M, :MU, :B)"};
    q.ParamByName("V")->SetAsString(text);
    q.ParamByName("F")->SetAsString("año");
    q.ParamByName("U")->SetAsString(text);
    // The literal is in two pieces because "A" is a hex digit: written together, \xA9A would be
    // read as a single escape.
    SetParamStringBytes(*q.ParamByName("O"), "\xC3\xA9" "A"); // U+00E9 "A": the bytes E9 41
    q.ParamByName("M")->SetAsMemo(longText);
    q.ParamByName("MU")->SetAsMemo(text);
    q.ParamByName("B")->SetAsBlob(binary);
    q.ExecQuery();
    tr_.Commit();

    // The text has 16 characters. V needs 16 bytes in Latin-1, while U needs 21 in UTF-8, where ñ,
    // í, Ñ, ú and ü take two each. M counts 40000 characters and B 256 bytes.
    EXPECT_EQ(Scalar("SELECT CHAR_LENGTH(V) || '/' || OCTET_LENGTH(V) || '/' || OCTET_LENGTH(U) || '/' || "
                     "CHAR_LENGTH(M) || '/' || OCTET_LENGTH(B) FROM TX_T")
                  .AsString(),
              "16/16/21/40000/256");

    q.SelectSQL() = {"SELECT V, F, U, O, M, MU, B FROM TX_T"};
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("V")->AsString(), text);
    EXPECT_EQ(q.FieldByName("F")->DataType(), ftFixedChar);
    EXPECT_EQ(q.FieldByName("F")->AsString(), "año"); // without the padding
    // The declared length of the column, not the three characters of the value.
    EXPECT_EQ(q.FieldByName("F")->Size(), 10);
    EXPECT_EQ(q.FieldByName("U")->AsString(), text);
    EXPECT_EQ(q.FieldByName("O")->DataType(), ftVarBytes);
    EXPECT_EQ(FieldBytesAsString(*q.FieldByName("O")), "\xC3\xA9" "A");
    EXPECT_EQ(q.FieldByName("M")->DataType(), ftMemo);
    EXPECT_EQ(q.FieldByName("B")->DataType(), ftBlob);
    // The BLOBs are read on first use; committing first must not lose them.
    tr_.Commit();
    EXPECT_EQ(q.FieldByName("M")->AsString(), longText);
    EXPECT_EQ(q.FieldByName("MU")->AsString(), text);
    EXPECT_EQ(q.FieldByName("B")->AsBytes(), binary);
    EXPECT_EQ(FieldBytesAsString(*q.FieldByName("V")), text); // Latin-1 bytes, one character each
}

TEST_F(DataAccess, AnsiBlobsKeepTheirBytes) {
    Exec("CREATE TABLE AB_T (ID INTEGER, M BLOB SUB_TYPE TEXT)");
    const std::string text = "Precio: 10 € — “citas” ‰";
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"INSERT INTO AB_T VALUES (1, :M)"};
    // The euro sign, the dash, the curly quotes and the per mille sign exist in the Windows ANSI
    // code page but not in ISO8859_1, the character set of this connection. The text is therefore
    // stored as ANSI bytes and must be read back by the matching FieldAsAnsiString.
    SetParamAnsiBlob(*q.ParamByName("M"), text);
    q.ExecQuery();
    tr_.Commit();
    q.SelectSQL() = {"SELECT M, OCTET_LENGTH(M) AS L FROM AB_T"};
    q.ExecQuery();
    EXPECT_EQ(FieldAsAnsiString(*q.FieldByName("M")), text);
    // 24 characters in 24 bytes. In UTF-8 those five signs would take three bytes each and the
    // length would be 34.
    EXPECT_EQ(q.FieldByName("L")->AsInteger(), 24);
}

TEST_F(DataAccess, DatesAndTimes) {
    Exec("CREATE TABLE DT_T (D DATE, T TIME, TS TIMESTAMP)");
    TvrnDAQuery q;
    q.SetDatabase(&conn_);
    q.SetTransaction(&tr_);
    q.SelectSQL() = {"INSERT INTO DT_T VALUES (:D, :T, :TS)"};
    const TDateTime ts = EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
    // One value serves both columns: the DATE parameter takes its day and the TIME parameter its
    // time.
    q.ParamByName("D")->SetAsDate(ts);
    q.ParamByName("T")->SetAsTime(ts);
    // A day before 1899-12-30, the zero of TDateTime. The whole part is then negative while the
    // fraction still counts forward from midnight, so 06:00 on the 29th is -1.25 and not -0.75.
    q.ParamByName("TS")->SetAsDateTime(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
    q.ExecQuery();
    tr_.Commit();
    // The server writes the values as text itself, so an error made both in sending and in reading
    // cannot cancel out here.
    EXPECT_EQ(Scalar("SELECT CAST(D AS VARCHAR(10)) || ' ' || CAST(T AS VARCHAR(13)) || ' ' || CAST(TS AS "
                     "VARCHAR(24)) FROM DT_T")
                  .AsString(),
              "2024-02-29 13:45:30.2500 1899-12-29 06:00:00.0000");
    q.SelectSQL() = {"SELECT D, T, TS FROM DT_T"};
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("D")->DataType(), ftDate);
    EXPECT_DOUBLE_EQ(q.FieldByName("D")->AsDateTime(), EncodeDate(2024, 2, 29));
    // A time is a fraction of a day and does not come back bit for bit; 1e-9 of a day is under a
    // tenth of a millisecond.
    EXPECT_NEAR(q.FieldByName("T")->AsDateTime(), EncodeTime(13, 45, 30, 250), 1e-9);
    EXPECT_DOUBLE_EQ(q.FieldByName("TS")->AsDateTime(), -1.25);
    EXPECT_DOUBLE_EQ(FieldAsDateTime(*q.FieldByName("TS")), -1.25);
}

TEST_F(DataAccess, ConnectionStatementAndItsParameters) {
    Exec("CREATE TABLE CS_T (ID INTEGER)");
    conn_.Params(); // the statement exists before its text
    // ID has no value yet, so a null is inserted. The check below turns it into 0 with COALESCE,
    // because LIST skips nulls.
    conn_.ExecSQL("INSERT INTO CS_T VALUES (:ID)");
    conn_.ParamByName("ID")->SetAsInteger(5);
    // The same text again keeps the value just set instead of building the parameters anew, so
    // this row gets 5 and not a second null.
    conn_.ExecSQL("INSERT INTO CS_T VALUES (:ID)");
    EXPECT_EQ(Scalar("SELECT LIST(COALESCE(ID, 0)) FROM (SELECT ID FROM CS_T ORDER BY ID)").AsString(), "0,5");
    // Inside the default transaction, nothing is committed for the caller.
    conn_.SetDefaultTransaction(&tr_);
    tr_.StartTransaction();
    conn_.ExecSQL("DELETE FROM CS_T");
    // Both rows come back only because ExecSQL left the running default transaction open. The two
    // inserts above, made without one, had been committed already.
    tr_.Rollback();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CS_T").AsInteger(), 2);
}

TEST_F(DataAccess, CloseDataSetsClosesEveryOpenOne) {
    conn_.CloseDataSets(); // none open: nothing happens
    TvrnDAQuery a, b, c;
    for (TvrnDAQuery* q : {&a, &b, &c}) {
        q->SetDatabase(&conn_);
        q->SetTransaction(&tr_);
        q->SelectSQL() = {"SELECT 1 FROM RDB$DATABASE"};
        q->ExecQuery();
        ASSERT_TRUE(q->Open());
    }
    // Notes each data set as it is about to close. The last one opened goes first, and the exact
    // list also shows that none is closed twice.
    std::vector<TCustomDADataSet*> closedOrder;
    for (TvrnDAQuery* q : {&a, &b, &c})
        q->BeforeClose = [&](TCustomDADataSet& ds) { closedOrder.push_back(&ds); };
    conn_.CloseDataSets();
    EXPECT_FALSE(a.Open() || b.Open() || c.Open());
    EXPECT_EQ(closedOrder, (std::vector<TCustomDADataSet*>{&c, &b, &a}));
}

} // namespace

TEST_F(DataAccess, StatementTextTravelsInTheConnectionCharacterSet) {
    // Literals and quoted names with accents in the statement itself, not only in parameters.
    Exec("CREATE TABLE \"Tabla Año\" (\"Descripción\" VARCHAR(20))");
    // The quoted names must arrive in the same bytes in each statement, or the server would not
    // find the table it has just created.
    Exec("INSERT INTO \"Tabla Año\" (\"Descripción\") VALUES ('Compañía')");
    EXPECT_EQ(Scalar("SELECT \"Descripción\" FROM \"Tabla Año\"").AsString(), "Compañía");
    // "Compañía" has 8 characters but 10 bytes in UTF-8. Sent unconverted over an ISO8859_1
    // connection, it would count 10.
    EXPECT_EQ(Scalar("SELECT CHAR_LENGTH('Compañía') FROM RDB$DATABASE").AsInteger(), 8);
    // A savepoint name goes through the same path.
    tr_.StartTransaction();
    tr_.SetSavePoint("Punto Año");
    // Found only if both calls quote and convert the name in the same way; otherwise the server
    // would know no such savepoint.
    tr_.RollBackToSavePoint("Punto Año");
    tr_.Commit();
}
