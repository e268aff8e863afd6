#pragma once
// A real dbagent on 127.0.0.1 for the tests: its own work folder inside the Firebird scratch folder
// (owned by the server's user), a CA and certificates made for the test, the agent's settings and
// the client's "configAgente.conf" pointing at it. Small databases are made through the server.
#include <fcntl.h>
#include <firebird/Interface.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpsTestCa.h"
#include "FbTestEnv.h"
#include "DAIBCServices.h"
#include "EnvGuard.h"
#include "Programas.h"
#include "FirebirdRemoteStrategyVrn.h"
#include "ScratchDir.h"

extern char** environ;

namespace vrntest {

// The dbagent process, started with an argument vector and stopped by its id.
class AgentProcess {
public:
    AgentProcess(const std::string& config, const std::string& log) : log_(log) {
        const std::string program = RutaPrograma("dbagent");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {program, "--config", config};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start " + program);
        // The agent says where it listens once it does.
        const std::string mark = "escuchando en https://127.0.0.1:";
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            const std::string text = ReadAll(log);
            const auto p = text.find(mark);
            // The whole line, not a piece of it still being written.
            if (p != std::string::npos && text.find('\n', p) != std::string::npos) {
                port_ = std::atoi(text.c_str() + p + mark.size());
                break;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("dbagent ended at start: " + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (port_ == 0) {
            // No destructor runs for an object whose constructor throws: stop the process here.
            Stop(SIGKILL);
            throw std::runtime_error("dbagent did not start listening: " + ReadAll(log));
        }
    }
    ~AgentProcess() { Stop(SIGTERM); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Sends the signal and waits for the end.
    void Stop(int signal) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        // A stalled agent would keep the signal pending, and this wait, forever.
        ::kill(pid_, SIGCONT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::string log() const { return ReadAll(log_); }
    // Sends a signal without waiting (SIGSTOP and SIGCONT, to stall the agent and let it go on).
    void Signal(int signal) {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// What the tests read back from a database, through the server and without the agent.
struct DbContent {
    int shutdownMode = -1;
    long long rows = -1;
    long long idSum = -1;
};

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        // One agent test at a time on this machine: Firebird 3 confuses concurrent services (the
        // error of one restore can end another), and these tests make restores fail on purpose.
        const std::string lock = std::filesystem::temp_directory_path().string() + "/vrn-dbagent-tests.lock";
        lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lockFd_ >= 0)
            ::flock(lockFd_, LOCK_EX);
        static int counter = 0;
        data_ = server_->dataDir + "/agente_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        ::mkdir(data_.c_str(), 0770);
        GiveToFirebird(data_);
        ca_ = std::make_unique<TestCa>(dir_.path(), "agente");
        files_ = ca_->IssueServer("agente", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
        ::mkdir((dir_.path() + "/Varenta").c_str(), 0755);
        appData_.Set("VRN_COMMON_APPDATA", dir_.path());
    }

    void TearDown() override {
        // The agent's own account of the requests is the first thing to read when a test fails.
        if (HasFailure() && agent_)
            std::cerr << "--- dbagent log ---\n" << agent_->log() << "---\n";
        agent_.reset();
        if (!data_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(data_, ec);
        }
        if (lockFd_ >= 0)
            ::close(lockFd_); // releases the lock
    }

    static void GiveToFirebird(const std::string& path) {
        if (passwd* pw = ::getpwnam("firebird"))
            if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                ADD_FAILURE() << "cannot give " << path << " to the server's user";
    }

    // Starts (or restarts) the agent with these extra setting lines, and points the client at it.
    void StartAgent(const std::string& extra = "", const std::string& folders = "") {
        agent_.reset();
        const std::string config = dir_.path() + "/dbagent.conf";
        // The first line of a key counts, so the test's lines go before the defaults.
        WriteAll(config, extra + "puerto=0\ncertificado=" + files_.cert + "\nllave=" + files_.key + "\ncarpetas_datos=" +
                             (folders.empty() ? data_ : folders) + "\nespera_respuesta_ms=0\n");
        agent_ = std::make_unique<AgentProcess>(config, dir_.path() + "/dbagent.log");
        WriteAll(dir_.path() + "/Varenta/configAgente.conf",
                 "puerto=" + std::to_string(agent_->port()) + "\r\ncertificado_ca=" + ca_->caFile() + "\r\n");
    }

    // The strategy as a tool makes it, with short pauses and every pause recorded.
    std::unique_ptr<vrn::TvrnFirebirdStrategyRemote> Strategy(std::function<void()> onPause = {}) {
        auto s = std::make_unique<vrn::TvrnFirebirdStrategyRemote>(server_->user, server_->password,
                                                                   "127.0.0.1:3050", "");
        vrn::TvrnEsperasAgente esperas;
        esperas.PausaSondeoMs = 20;
        esperas.TimeoutMs = 10000;
        esperas.Espera = [this, onPause](int ms) {
            ++pauses_;
            if (onPause)
                onPause();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        s->SetEsperas(esperas);
        return s;
    }

    // A database with one table T of `rows` rows (IDs 1..rows) and an index, created through the
    // server and left without attachments.
    std::string CreateDb(const std::string& name, int rows, const std::string& folder = "") {
        const std::string file = (folder.empty() ? data_ : folder) + "/" + name;
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        Firebird::ThrowStatusWrapper st(master->getStatus());
        try {
            Firebird::IXpbBuilder* dpb = Dpb(st);
            dpb->insertInt(&st, isc_dpb_page_size, 8192);
            dpb->insertInt(&st, isc_dpb_force_write, 0);
            Firebird::IAttachment* att = master->getDispatcher()->createDatabase(
                &st, ("inet://" + server_->host + "/" + file).c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
            dpb->dispose();
            for (const std::string& sql :
                 {std::string("create table T (ID integer not null primary key, S varchar(60))"),
                  std::string("create index IX_T_S on T (S)"),
                  "execute block as declare i integer = 1; begin while (i <= " + std::to_string(rows) +
                      ") do begin insert into T values (:i, 'fila número ' || :i); i = i + 1; end end"}) {
                Firebird::ITransaction* tra = att->startTransaction(&st, 0, nullptr);
                att->execute(&st, tra, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
                tra->commit(&st);
            }
            att->detach(&st);
        } catch (const Firebird::FbException& e) {
            std::string text = FbErrorText(e);
            st.dispose();
            throw std::runtime_error("cannot create " + file + ": " + text);
        }
        st.dispose();
        return file;
    }

    // The state changes the tools make around the agent's work, through the server.
    void ShutDown(const std::string& file) {
        WithConfigService(file, [](vrn::TvrnDAConfigService& s) {
            s.ShutdownDatabase(vrn::TShutdownMethod::DenyNewAttachments, 0, vrn::TShutdownState::Multi);
        });
    }
    void BringOnline(const std::string& file) {
        WithConfigService(file, [](vrn::TvrnDAConfigService& s) { s.BringDatabaseOnline(vrn::TShutdownState::Normal); });
    }
    // The shut-down state as the server's statistics report it (works in every state): "on line",
    // "multi", "single" or "full".
    std::string Mode(const std::string& file) {
        const std::string out = RunOut({"fbsvcmgr", server_->host + ":service_mgr", "action_db_stats", "dbname", file,
                                        "sts_hdr_pages"});
        if (out.find("full shutdown") != std::string::npos)
            return "full";
        if (out.find("single-user maintenance") != std::string::npos)
            return "single";
        if (out.find("multi-user maintenance") != std::string::npos)
            return "multi";
        return out.find("Attributes") != std::string::npos ? "on line" : "unreadable: " + out;
    }
    // The tools' flow up to the restore: shut down, then backed up by the agent for a replacement.
    void BackUpForReplacement(const std::string& db, const std::string& backup, const std::string& old = "") {
        ShutDown(db);
        Strategy()->Respaldar(db, backup, old, true);
    }

    DbContent Content(const std::string& file) {
        DbContent c;
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        Firebird::ThrowStatusWrapper st(master->getStatus());
        Firebird::IAttachment* att = nullptr;
        try {
            Firebird::IXpbBuilder* dpb = Dpb(st);
            att = master->getDispatcher()->attachDatabase(&st, ("inet://" + server_->host + "/" + file).c_str(),
                                                          dpb->getBufferLength(&st), dpb->getBuffer(&st));
            dpb->dispose();
            Firebird::ITransaction* tra = att->startTransaction(&st, 0, nullptr);
            auto one = [&](const char* sql) {
                Firebird::IStatement* stmt =
                    att->prepare(&st, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
                Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
                std::vector<unsigned char> buf(meta->getMessageLength(&st));
                Firebird::IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
                rs->fetchNext(&st, buf.data());
                long long v = 0;
                std::memcpy(&v, &buf[meta->getOffset(&st, 0)], sizeof v);
                rs->close(&st);
                meta->release();
                stmt->free(&st);
                return v;
            };
            c.shutdownMode = static_cast<int>(one("select cast(MON$SHUTDOWN_MODE as bigint) from MON$DATABASE"));
            c.rows = one("select cast(count(*) as bigint) from T");
            c.idSum = one("select cast(coalesce(sum(ID), 0) as bigint) from T");
            tra->commit(&st);
            att->detach(&st);
        } catch (const Firebird::FbException& e) {
            ADD_FAILURE() << "cannot read " << file << ": " << FbErrorText(e);
            if (att)
                att->release();
        }
        st.dispose();
        return c;
    }

    // The agent's own work files left in a folder.
    static std::vector<std::string> WorkFiles(const std::string& folder) {
        std::vector<std::string> r;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().find(".vrnagente-") != std::string::npos)
                r.push_back(e.path().string());
        return r;
    }

    template <class F>
    void WithConfigService(const std::string& file, F action) {
        vrn::TvrnDAConfigService s;
        s.SetServerName(server_->host);
        s.Params() = {"user_name=" + server_->user, "password=" + server_->password};
        s.SetDatabaseName(file);
        s.Attach();
        action(s);
        while (s.IsServiceRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Detach();
    }

    // A program's standard output; the credentials go through its environment, never its arguments.
    std::string RunOut(std::vector<std::string> args) const {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "ISC_", 4) != 0)
                env.emplace_back(*e);
        env.push_back("ISC_USER=" + server_->user);
        env.push_back("ISC_PASSWORD=" + server_->password);
        std::vector<char*> envp, argv;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string out;
        char buf[4096];
        for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        if (rc == 0)
            ::waitpid(pid, nullptr, 0);
        return out;
    }

    Firebird::IXpbBuilder* Dpb(Firebird::ThrowStatusWrapper& st) const {
        Firebird::IXpbBuilder* dpb = Firebird::fb_get_master_interface()->getUtilInterface()->getXpbBuilder(
            &st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, server_->user.c_str());
        dpb->insertString(&st, isc_dpb_password, server_->password.c_str());
        return dpb;
    }

    std::optional<FbTestServer> server_;
    ScratchDir dir_;
    std::string data_;
    std::unique_ptr<TestCa> ca_;
    TestCa::ServerFiles files_;
    std::unique_ptr<AgentProcess> agent_;
    EnvGuard appData_;
    int pauses_ = 0;
    int lockFd_ = -1;
};

} // namespace vrntest
