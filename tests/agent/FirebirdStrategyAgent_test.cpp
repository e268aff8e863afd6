// The tools' side of the protocol against the real dbagent, which does the work through the real
// Firebird server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AgentTestEnv.h"
#include "VrnError.h"

namespace {

using vrntest::AgentTest;

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const vrn::EVrnError& e) {
        return e.what();
    }
    return "(no error)";
}

bool HasBareLineFeed(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            return true;
    return false;
}

class StrategyAgainstAgent : public AgentTest {};

TEST_F(StrategyAgainstAgent, VersionCheckFollowsTheAgentsList) {
    const std::string db = CreateDb("version.fdb", 10);
    struct Case {
        const char* setting;
        std::string error;
    } cases[] = {
        {"versiones_cliente_compatibles=1.0.4,1.0.5\n", "(no error)"},
        {"versiones_cliente_compatibles=*\n", "(no error)"}, // the answer carries no list
        {"versiones_cliente_compatibles=1.0.4\n",
         "La versión (1.0.5) del Agente Servidor de Datos no es compatible con esta versión de Administración de "
         "Sistema (1.0.5)."},
    };
    for (const auto& c : cases) {
        StartAgent(c.setting);
        EXPECT_EQ(ErrorOf([&] { Strategy()->ValidarEstructura(db); }), c.error) << c.setting;
    }
}

TEST_F(StrategyAgainstAgent, BackupThenRestoreKeepsTheReplacedDatabaseUnderItsNewName) {
    StartAgent();
    const std::string db = CreateDb("empresa.fdb", 300);
    const std::string backup = data_ + "/empresa.fbk";
    const std::string old = data_ + "/empresa_ANT_TEMP_VRN.fdb";
    auto s = Strategy();

    // The tools hand the database over in full shut-down, and nobody gets in until the swap.
    ShutDownFull(db);
    s->Respaldar(db, backup, old, true);
    EXPECT_TRUE(std::filesystem::exists(backup));
    EXPECT_TRUE(std::filesystem::exists(db)) << "the database path is never left empty";
    EXPECT_EQ(Mode(db), "full");
    EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "a backup holds all the company's data";

    s->Restaurar(db, backup, old, true, false);
    // The copy arrives shut down, for the tools to diagnose before anybody works in it; the
    // replaced database keeps its second name, in the single-user shut-down the swap held it in.
    EXPECT_EQ(Mode(db), "multi");
    EXPECT_EQ(Mode(old), "single");
    BringOnline(db);
    const auto restored = Content(db);
    EXPECT_EQ(restored.rows, 300);
    EXPECT_EQ(restored.idSum, 300 * 301 / 2);
    ASSERT_TRUE(std::filesystem::exists(old));
    BringOnline(old);
    EXPECT_EQ(Content(old).rows, 300);
    EXPECT_TRUE(WorkFiles(data_).empty());
    EXPECT_GT(pauses_, 0) << "with no synchronous wait the work runs as a polled task";
}

TEST_F(StrategyAgainstAgent, RestoreWithoutRenameReplacesTheDatabase) {
    StartAgent();
    const std::string db = CreateDb("sinrenombrar.fdb", 50);
    const std::string backup = data_ + "/sinrenombrar.fbk";
    auto s = Strategy();
    BackUpForReplacement(db, backup);
    s->RestaurarConValidacion(db, backup);
    EXPECT_FALSE(std::filesystem::exists(data_ + "/no_se_usa.fdb"));
    BringOnline(db);
    EXPECT_EQ(Content(db).rows, 50);
    EXPECT_TRUE(WorkFiles(data_).empty());

    // The backup served its one replacement.
    const std::string again = ErrorOf([&] { s->Restaurar(db, backup, data_ + "/no_se_usa.fdb", false, false); });
    EXPECT_NE(again.find("No hay constancia"), std::string::npos) << again;

    // A restore to a path with no database yet, and a test restore that keeps nothing.
    s->Restaurar(data_ + "/nueva.fdb", backup, "", false, false);
    EXPECT_EQ(Content(data_ + "/nueva.fdb").rows, 50);
    s->ProbarRestauracion(backup);
    EXPECT_TRUE(WorkFiles(data_).empty());
}

// A login whose password has an "ñ" (a server user of its own, with the administrator's rights)
// passes every request of the tools like any other: the backup and the restore of a replacement,
// a structure check and a restore to a new path.
TEST_F(StrategyAgainstAgent, APasswordWithAnAccentPassesEveryRequest) {
    StartAgent();
    vrntest::FbTestUser user(*server_, "contraseña-Ñ", true);
    const std::string db = CreateDb("acentos.fdb", 40);
    const std::string backup = data_ + "/acentos.fbk";
    const std::string old = data_ + "/acentos_ANT.fdb";
    auto s = StrategyAs(user.name(), user.password());
    ShutDownFull(db);
    EXPECT_EQ(ErrorOf([&] { s->Respaldar(db, backup, old, true); }), "(no error)");
    EXPECT_EQ(ErrorOf([&] { s->Restaurar(db, backup, old, true, false); }), "(no error)");
    BringOnline(db);
    EXPECT_EQ(Content(db).rows, 40);
    EXPECT_EQ(ErrorOf([&] { s->ValidarEstructura(db); }), "(no error)");
    EXPECT_EQ(ErrorOf([&] { s->Restaurar(data_ + "/acentos_copia.fdb", backup, "", false, false); }), "(no error)");
    EXPECT_EQ(Content(data_ + "/acentos_copia.fdb").rows, 40);
    EXPECT_TRUE(WorkFiles(data_).empty());
    EXPECT_EQ(agent_->log().find(user.password()), std::string::npos);
}

TEST_F(StrategyAgainstAgent, AnAnswerWithinTheWaitNeedsNoPolling) {
    StartAgent("espera_respuesta_ms=30000\n");
    const std::string db = CreateDb("rapida.fdb", 10);
    Strategy()->ValidarEstructura(db);
    Strategy()->Respaldar(db, data_ + "/rapida.fbk", "", false);
    EXPECT_EQ(pauses_, 0);
    const std::string log = agent_->log();
    EXPECT_EQ(log.find("/status"), std::string::npos) << log;
    EXPECT_EQ(log.find(server_->password), std::string::npos) << "the agent's log never holds the password";
}

TEST_F(StrategyAgainstAgent, AFailedTaskBringsTheAgentsLinesWithWindowsLineEnds) {
    StartAgent();
    const std::string db = CreateDb("truncada.fdb", 2000);
    const std::string backup = data_ + "/truncada.fbk";
    Strategy()->Respaldar(db, backup, "", false);
    std::filesystem::resize_file(backup, std::filesystem::file_size(backup) / 2);

    // The agent's reason comes in several lines.
    const std::string error = ErrorOf([&] { Strategy()->Restaurar(data_ + "/nueva.fdb", backup, "", false, false); });
    EXPECT_EQ(error.rfind("El respaldo " + backup + " no se pudo leer completo; no se restauró:\r\nERROR: Backup incomplete", 0), 0u)
        << error;
    EXPECT_FALSE(HasBareLineFeed(error)) << error;
    const std::string replace = ErrorOf([&] { Strategy()->Restaurar(db, backup, "", false, false); });
    EXPECT_NE(replace.find("\r\nNo se reemplazó.\r\nLa base de datos original no se modificó."), std::string::npos)
        << replace;
    EXPECT_FALSE(HasBareLineFeed(replace)) << replace;
    EXPECT_EQ(Content(db).rows, 2000);
}

TEST_F(StrategyAgainstAgent, RefusalsReachTheUserWithTheAgentsReason) {
    StartAgent();
    EXPECT_EQ(ErrorOf([&] { Strategy()->ValidarEstructura(data_ + "/no_existe.fdb"); }),
              "El archivo " + data_ + "/no_existe.fdb no existe.");
    EXPECT_NE(ErrorOf([&] { Strategy()->ValidarEstructura("/etc/passwd"); }).find("fuera de las carpetas de datos"),
              std::string::npos);
}

TEST_F(StrategyAgainstAgent, AnAgentThatDiesDuringATaskIsLostAfterSixFailedPolls) {
    StartAgent();
    const std::string db = CreateDb("muere.fdb", 20000);
    const std::string backup = data_ + "/muere.fbk";
    const auto before = Content(db);
    BackUpForReplacement(db, backup);

    // At the first "running" answer the agent is killed, once the server writes the restored copy:
    // in the middle of the restore service, not of the agent's reading of the backup before it.
    auto s = Strategy([this] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (agent_->running() && std::chrono::steady_clock::now() < limit) {
            const auto files = WorkFiles(data_);
            if (std::any_of(files.begin(), files.end(),
                            [](const std::string& f) { return f.find("restauracion") != std::string::npos; }))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        agent_->Stop(SIGKILL);
    });
    const std::string error = ErrorOf([&] { s->Restaurar(db, backup, data_ + "/muere_ANT.fdb", true, false); });
    ASSERT_GT(pauses_, 0) << "the restore ended before the first poll; make the database bigger";
    EXPECT_EQ(error.rfind("Se ha perdido la comunicación con el servidor de datos Firebird.\r\n", 0), 0u) << error;
    EXPECT_NE(error.find("(12029)"), std::string::npos) << error;

    // The original is where it was, still shut down as the backup left it, with the same rows; the
    // next start clears the agent's half-done work file.
    EXPECT_EQ(Mode(db), "full");
    BringOnline(db);
    const auto after = Content(db);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.idSum, before.idSum);
    EXPECT_FALSE(std::filesystem::exists(data_ + "/muere_ANT.fdb"));
    StartAgent();
    EXPECT_TRUE(WorkFiles(data_).empty());
}

TEST_F(StrategyAgainstAgent, AStoppedAgentGivesTheConnectionMark) {
    StartAgent();
    agent_->Stop(SIGTERM);
    const std::string error = ErrorOf([&] { Strategy()->ValidarEstructura(data_ + "/x.fdb"); });
    EXPECT_NE(error.find("(12029)"), std::string::npos) << error;
    EXPECT_FALSE(Strategy()->ServicioEnEjecucion());
}

} // namespace
