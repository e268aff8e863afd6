// The test data folders (tests/support/FbFixtures.h, tests/fixtures/*.sql): what the maintenance
// programs read from the configuration and company databases is there, the index procedures
// answer the way dbreorg calls them, the damaged and inactive-index copies are what the diagnosis
// cases need, and nothing is left behind.
#include "DAIBCDatabase.h"
#include "DAIBCParams.h"
#include "DAIBCQuery.h"
#include "DAIBCServices.h"
#include "DAIBCStoredProc.h"
#include "FbClientVrn.h"
#include "FbFixtures.h"
#include "IBCErrorVrn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::FbDataFolder;

namespace {

// -- splitting the scripts ------------------------------------------------------------------------

TEST(FixtureScript, SplitsStatementsTheWayIsqlDoes) {
    struct Case {
        const char* label;
        std::string script;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"terminators inside strings, names and comments do not split",
         "-- a; comment\nINSERT INTO T VALUES ('a;b', 'it''s;');\n/* c; */ SELECT \"x;\" FROM T;\n",
         {"INSERT INTO T VALUES ('a;b', 'it''s;')", "SELECT \"x;\" FROM T"}},
        {"SET TERM changes the terminator and gives no statement",
         "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN X = 1; END^\nSET TERM ; ^\nSELECT 1 FROM RDB$DATABASE;",
         {"CREATE PROCEDURE P AS BEGIN X = 1; END", "SELECT 1 FROM RDB$DATABASE"}},
        {"COMMIT is left to the loader", "DELETE FROM T;\ncommit work;\nCOMMIT;\n-- the end\n", {"DELETE FROM T"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vrntest::SplitSqlScript(c.script), c.statements) << c.label;

    EXPECT_THROW(vrntest::SplitSqlScript("SELECT 1 FROM RDB$DATABASE"), std::runtime_error);
    EXPECT_THROW(vrntest::SplitSqlScript("SELECT 'open FROM T;"), std::runtime_error);
}

// -- the shared data folder -----------------------------------------------------------------------

// One folder for the suite: the configuration database and ALFA. What only some tests use (BETA
// and the copies of ALFA) is made on first use, since CTest runs each test in a process of its own.
class Fixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = vrntest::FbTestServer::FromEnvironment();
        if (!server_)
            return;
        try {
            folder_ = std::make_unique<FbDataFolder>(*server_, std::vector<std::string>{"ALFA"});
        } catch (const std::exception& e) {
            setUpError_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        folder_.reset();
        made_.clear();
    }

    void SetUp() override {
        if (!server_)
            GTEST_FAIL() << "no Firebird test server configured; run scripts/test";
        ASSERT_TRUE(setUpError_.empty()) << setUpError_;
    }

    // The company `name`, made on first use.
    static std::string Company(const std::string& name) {
        if (!made_.count(name)) {
            if (name == "BETA")
                folder_->AddCompany(name);
            else if (name == "ALFA_DANADA")
                folder_->AddDamagedCopy("ALFA", name);
            else if (name == "ALFA_REPARABLE")
                folder_->AddRepairableCopy("ALFA", name);
            else if (name == "ALFA_INACTIVA")
                folder_->AddInactiveIndexCopy("ALFA", name);
            made_.insert(name);
        }
        return folder_->CompanyFile(name);
    }

    // A connection as the programs open one.
    static void Connect(TvrnDADatabase& db, const std::string& file) {
        db.SetDBName(folder_->Path(file));
        db.DBParams() = {"user_name=" + server_->user, "password=" + server_->password};
        db.Options().SetCharset("ISO8859_1");
        db.Connect();
    }

    static std::optional<vrntest::FbTestServer> server_;
    static std::unique_ptr<FbDataFolder> folder_;
    static std::set<std::string> made_;
    static std::string setUpError_;
};

std::optional<vrntest::FbTestServer> Fixtures::server_;
std::unique_ptr<FbDataFolder> Fixtures::folder_;
std::set<std::string> Fixtures::made_{"ALFA"};
std::string Fixtures::setUpError_;

TEST_F(Fixtures, ConfigurationListsTheCompaniesAndEveryDatabaseHasItsVersion) {
    EXPECT_EQ(folder_->Column(folder_->ConfigFile(), "SELECT NOMBRE_CORTO AS NOMBRE_BD FROM EMPRESAS"),
              folder_->Companies());

    // The structure version as the programs read it.
    const std::string version = "SELECT MAX(VERSION_DB) AS NUM_VERSION FROM VERSIONES_DB\r\nWHERE (PASO_ACTUAL = 0)";
    EXPECT_EQ(folder_->Column(folder_->ConfigFile(), version), std::vector<std::string>{"1012"});
    EXPECT_EQ(folder_->Column(Company("ALFA"), version), std::vector<std::string>{"1150"});

    // A conversion left half-way does not count.
    folder_->SetStructureVersion(Company("ALFA"), 1160, 3);
    EXPECT_EQ(folder_->Column(Company("ALFA"), version), std::vector<std::string>{"1150"});
    folder_->SetStructureVersion(Company("ALFA"), vrntest::kCompanyStructureVersion);
    EXPECT_EQ(folder_->Column(Company("ALFA"), version), std::vector<std::string>{"1150"});
}

TEST_F(Fixtures, GetIndicesListsTheActiveUserIndicesTableByTable) {
    struct Case {
        std::string file;
        std::vector<std::string> indices;
    };
    const Case cases[] = {
        {folder_->ConfigFile(),
         {"IX_EMPRESAS_RAZON_SOCIAL", "PK_EMPRESAS", "UQ_EMPRESAS_NOMBRE_CORTO", "PK_VERSIONES_DB"}},
        // The RDB$ names are the unnamed primary key of CLIENTES and the unnamed foreign key of
        // DOCUMENTOS.
        {Company("ALFA"),
         {"FK_CLIENTES_ZONAS", "IX_CLIENTES_NOMBRE", "RDB$PRIMARY1", "IX_DOCUMENTOS_ESTADO", "IX_DOCUMENTOS_FECHA",
          "PK_DOCUMENTOS", "RDB$FOREIGN2", "PK_VERSIONES_DB", "PK_ZONAS"}},
        // Nothing to rebuild while every index is off.
        {Company("ALFA_INACTIVA"), {}},
    };
    for (const Case& c : cases) {
        TvrnDADatabase db;
        Connect(db, c.file);
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(&db);
        TvrnDAQuery q;
        q.SetDatabase(&db);
        q.SetTransaction(&tr);
        q.SelectSQL() = {"SELECT * FROM GET_INDICES"};
        q.ExecQuery();
        std::vector<std::string> names;
        for (; !q.Eof(); q.Next())
            names.push_back(q.FieldByName("NOMBRE_INDICE")->AsString());
        q.Close();
        tr.Commit();
        EXPECT_EQ(names, c.indices) << c.file;
    }
}

TEST_F(Fixtures, RebuildGivesTheIndexStatisticAndReallySwitchesPlainIndicesOffAndOn) {
    struct Case {
        const char* index;
        double statistic; // 1 / distinct keys
        bool switched;    // constraint indices cannot be switched off: statistics only
    };
    const Case cases[] = {
        {"IX_DOCUMENTOS_ESTADO", 1.0 / 4, true},
        {"IX_DOCUMENTOS_FECHA", 1.0 / 365, true},
        {"IX_CLIENTES_NOMBRE", 1.0 / 600, true},
        {"FK_CLIENTES_ZONAS", 1.0 / 8, false},
        {"PK_ZONAS", 1.0 / 8, false},
    };
    // As dbreorg runs it: one connection and one transaction for all the indices of a database.
    TvrnDADatabase db;
    Connect(db, Company("ALFA"));
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(&db);
    db.SetDefaultTransaction(&tr);
    TvrnDAStoredProc proc;
    proc.SetDatabase(&db);
    proc.SetTransaction(&tr);
    proc.SetStoredProcName("RECONSTRUIR_INDICE");
    tr.StartTransaction();
    for (const Case& c : cases) {
        proc.ParamByName("V_NOMBRE_INDICE")->SetAsString(c.index);
        proc.ExecProc();
        EXPECT_NEAR(static_cast<double>(proc.FieldByName("ESTADISTICA_ACTUAL")->AsFloat()), c.statistic, 1e-6)
            << c.index;
        proc.Close();
    }
    tr.Commit();

    for (const Case& c : cases) {
        // An index that was switched off and on again keeps 0 where a fresh one has NULL.
        const std::string state = folder_->Column(
            Company("ALFA"), "SELECT COALESCE(CAST(RDB$INDEX_INACTIVE AS VARCHAR(6)), 'NULL') FROM RDB$INDICES "
                             "WHERE RDB$INDEX_NAME = " + vrn::SqlStringLiteral(c.index))[0];
        EXPECT_EQ(state, c.switched ? "0" : "NULL") << c.index;
    }
    EXPECT_EQ(folder_->Column(Company("ALFA"), "SELECT COUNT(*) FROM BITACORA_INDICES")[0], "5");
}

TEST_F(Fixtures, ForcedRebuildFailureRaisesAndTheCallerRollsItsWorkBack) {
    folder_->ForceIndexFailure(Company("BETA"), "IX_DOCUMENTOS_FECHA");
    TvrnDADatabase db;
    Connect(db, Company("BETA"));
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(&db);
    TvrnDAStoredProc proc;
    proc.SetDatabase(&db);
    proc.SetTransaction(&tr);
    proc.SetStoredProcName("RECONSTRUIR_INDICE");
    auto rebuild = [&](const std::string& index) {
        proc.ParamByName("V_NOMBRE_INDICE")->SetAsString(index);
        proc.ExecProc();
        proc.Close();
    };

    tr.StartTransaction();
    rebuild("IX_CLIENTES_NOMBRE");
    try {
        rebuild("IX_DOCUMENTOS_FECHA");
        ADD_FAILURE() << "the forced failure did not happen";
    } catch (const EIBCError& e) {
        EXPECT_EQ(e.ErrorNumber(), 335544517) << e.what(); // a user exception
        EXPECT_NE(std::string(e.what()).find("IX_DOCUMENTOS_FECHA"), std::string::npos) << e.what();
    }
    tr.Rollback();
    EXPECT_EQ(folder_->Column(Company("BETA"), "SELECT COUNT(*) FROM BITACORA_INDICES")[0], "0");
    // The failing index was not touched.
    EXPECT_EQ(folder_->Column(Company("BETA"), "SELECT COALESCE(CAST(RDB$INDEX_INACTIVE AS VARCHAR(6)), 'NULL') "
                                               "FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_DOCUMENTOS_FECHA'")[0],
              "NULL");

    folder_->ClearIndexFailures(Company("BETA"));
    tr.StartTransaction();
    EXPECT_NO_THROW(rebuild("IX_DOCUMENTOS_FECHA"));
    tr.Rollback();
}

TEST_F(Fixtures, CommitTriggerIsOnAndLeavesItsMarkOnlyWhileOn) {
    // The selection dbreorg switches off.
    EXPECT_EQ(folder_->Column(Company("ALFA"), "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 "
                                               "AND RDB$TRIGGER_TYPE = 8195 AND RDB$TRIGGER_INACTIVE = 0"),
              std::vector<std::string>{"TRG_BITACORA_COMMIT"});

    auto commitMarked = [&](const std::string& mark) {
        folder_->Execute(Company("ALFA"), {"EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN "
                                           "X = RDB$SET_CONTEXT('USER_TRANSACTION', 'BITACORA_COMMIT', " +
                                           vrn::SqlStringLiteral(mark) + "); END"});
    };
    commitMarked("encendido");
    folder_->Execute(Company("ALFA"), {"ALTER TRIGGER TRG_BITACORA_COMMIT INACTIVE"});
    commitMarked("apagado");
    folder_->Execute(Company("ALFA"), {"ALTER TRIGGER TRG_BITACORA_COMMIT ACTIVE"});
    EXPECT_EQ(folder_->Column(Company("ALFA"), "SELECT MARCA FROM BITACORA_COMMIT"),
              std::vector<std::string>{"encendido"});
}

TEST_F(Fixtures, DamagedCopiesFailFullValidationAndOnlyThePageInventoryOneIsRepaired) {
    ASSERT_TRUE(vrntest::CanDamageFile(Company("ALFA"))) << "this process may not write the server's files";
    // The Firebird error of a validation (0 when it ends normally), read-only or repairing as
    // dbdiagnose runs them.
    auto validate = [&](const std::string& company, unsigned options) {
        TvrnDAValidationService service;
        service.SetServerName(server_->host);
        service.SetDatabaseName(Company(company));
        service.Params() = {"user_name=" + server_->user, "password=" + server_->password};
        service.SetActive(true);
        service.SetOptions(TValidateOptions::FromInt(options));
        try {
            service.ServiceStart();
            while (!service.Eof())
                service.GetNextLine();
        } catch (const EIBCError& e) {
            return e.ErrorNumber();
        }
        return 0;
    };
    constexpr unsigned kDiagnose = 49;
    constexpr unsigned kRepair = 48;
    constexpr int kProblems = 335740952;
    struct Case {
        const char* company;
        int before;
        int afterRepair;
    };
    const Case cases[] = {{"ALFA", 0, 0}, {"ALFA_DANADA", kProblems, kProblems}, {"ALFA_REPARABLE", kProblems, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(validate(c.company, kDiagnose), c.before) << c.company;
        validate(c.company, kRepair);
        EXPECT_EQ(validate(c.company, kDiagnose), c.afterRepair) << c.company;
    }
}

TEST_F(Fixtures, InactiveIndexCopyHasEveryIndexOffWithBothKindsOfForeignKey) {
    // The inactive-index query, joined on the referenced index and on the constraint name: only
    // the first finds the table behind a foreign key to an unnamed primary key.
    const std::string byIndex =
        "SELECT TRIM(A.RDB$INDEX_NAME) || '>' || COALESCE(TRIM(B.RDB$RELATION_NAME), '') FROM RDB$INDICES A "
        "LEFT JOIN RDB$RELATION_CONSTRAINTS B ON B.RDB$INDEX_NAME = A.RDB$FOREIGN_KEY "
        "WHERE A.RDB$INDEX_INACTIVE != 0 AND A.RDB$INDEX_INACTIVE IS NOT NULL ORDER BY 1";
    const std::string byConstraintName =
        "SELECT TRIM(A.RDB$INDEX_NAME) || '>' || COALESCE(TRIM(B.RDB$RELATION_NAME), '') FROM RDB$INDICES A "
        "LEFT JOIN RDB$RELATION_CONSTRAINTS B ON A.RDB$FOREIGN_KEY = B.RDB$CONSTRAINT_NAME "
        "WHERE A.RDB$INDEX_INACTIVE != 0 AND A.RDB$INDEX_INACTIVE IS NOT NULL AND A.RDB$FOREIGN_KEY IS NOT NULL "
        "ORDER BY 1";
    EXPECT_EQ(folder_->Column(Company("ALFA_INACTIVA"), byIndex),
              (std::vector<std::string>{"FK_CLIENTES_ZONAS>ZONAS", "IX_CLIENTES_NOMBRE>", "IX_DOCUMENTOS_ESTADO>",
                                        "IX_DOCUMENTOS_FECHA>", "PK_DOCUMENTOS>", "PK_VERSIONES_DB>", "PK_ZONAS>",
                                        "RDB$FOREIGN2>CLIENTES", "RDB$PRIMARY1>"}));
    EXPECT_EQ(folder_->Column(Company("ALFA_INACTIVA"), byConstraintName),
              (std::vector<std::string>{"FK_CLIENTES_ZONAS>ZONAS", "RDB$FOREIGN2>"}));
    // The source keeps its indices on.
    EXPECT_EQ(folder_->Column(Company("ALFA"), byIndex), std::vector<std::string>{});
}

TEST_F(Fixtures, HeldAttachmentKeepsTheDatabaseInUse) {
    // What the user list and the shut-down see: user attachments other than the asking one.
    const std::string others = "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                               "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION";
    {
        vrntest::FbAttachment inUse = folder_->Attach(Company("ALFA"));
        EXPECT_EQ(folder_->Column(Company("ALFA"), others)[0], "1");
    }
    EXPECT_EQ(folder_->Column(Company("ALFA"), others)[0], "0");
}

// A folder of its own: the one of the suite is removed only when the suite ends.
TEST(FixturesCleanup, RemoveLeavesNothingBehindEvenADatabaseLeftShutDown) {
    std::optional<vrntest::FbTestServer> server;
    VRN_REQUIRE_FB_SERVER(server);
    FbDataFolder gamma(*server, {"GAMMA"});
    gamma.AddInactiveIndexCopy("GAMMA", "GAMMA_INACTIVA");
    const std::string path = gamma.Folder();
    ASSERT_TRUE(std::filesystem::exists(gamma.ConfigFile()));
    ASSERT_TRUE(std::filesystem::exists(gamma.CompanyFile("GAMMA_INACTIVA")));
    {
        TvrnDAConfigService service;
        service.SetServerName(server->host);
        service.SetDatabaseName(gamma.CompanyFile("GAMMA"));
        service.Params() = {"user_name=" + server->user, "password=" + server->password};
        service.SetActive(true);
        service.ShutdownDatabase(TShutdownMethod::DenyNewAttachments, 0);
    }
    gamma.Remove();
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
