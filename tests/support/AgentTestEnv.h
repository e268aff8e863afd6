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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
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
#include "FbClientVrn.h"
#include "Programas.h"
#include "FirebirdRemoteStrategyVrn.h"
#include "ProcesoExternoVrn.h"
#include "ScratchDir.h"
#include "VrnError.h"

namespace vrntest {

// The agent stops at a named point of its work (its test hook, enabled by
// VRN_AGENTE_PUNTOS_PRUEBA naming the folder) while the test does something to the database,
// then goes on.
class PuntoDelAgente {
public:
    PuntoDelAgente(std::string carpeta, std::string punto) : base_(carpeta + "/" + punto) {
        std::filesystem::remove(base_ + ".llego");
        std::filesystem::remove(base_ + ".sigue");
    }
    ~PuntoDelAgente() { Sigue(); }
    bool Espera() {
        for (int i = 0; i < 3000; ++i) {
            if (std::filesystem::exists(base_ + ".llego"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Sigue() { WriteAll(base_ + ".sigue", ""); }

private:
    std::string base_;
};

// The dbagent process, started with an argument vector and stopped by its id.
class AgentProcess {
public:
    AgentProcess(const std::string& config, const std::string& log) : log_(log) {
        vrn::TvrnProgramaExterno agent;
        agent.Programa = RutaPrograma("dbagent");
        agent.Argumentos = {"--config", config};
        // As a service starts it: without a locale, whatever the shell that runs the tests has.
        agent.SinVariables = {"LANG", "LANGUAGE", "LC_*"};
        agent.Salida = vrn::TvrnFlujoProceso::Nulo();
        agent.Error = vrn::TvrnFlujoProceso::Archivo(log);
        process_ = vrn::LanzaProceso(agent);
        // The agent says where it listens once it does. The bound only ends an agent that hangs: a
        // machine busy with other tests may take a while to start it.
        const std::string mark = "escuchando en https://127.0.0.1:";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (port_ == 0 && std::chrono::steady_clock::now() < limit) {
            const std::string text = ReadAll(log);
            const auto p = text.find(mark);
            // The whole line, not a piece of it still being written.
            if (p != std::string::npos && text.find('\n', p) != std::string::npos) {
                port_ = std::atoi(text.c_str() + p + mark.size());
                break;
            }
            vrn::TvrnFinProceso end;
            if (process_.Termino(end))
                throw std::runtime_error("dbagent ended at start: " + text);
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
    pid_t pid() const { return process_.Pid(); }
    bool running() const { return process_.Activo(); }
    // Sends the signal and waits for the end.
    void Stop(int signal) {
        if (!process_.Activo())
            return;
        process_.Senal(signal);
        // A stalled agent would keep the signal pending, and this wait, forever.
        process_.Senal(SIGCONT);
        try {
            process_.Espera();
        } catch (const vrn::EVrnError&) {
            // Already reaped elsewhere: nothing is left to stop, and a destructor must not throw.
        }
    }
    std::string log() const { return ReadAll(log_); }
    // Sends a signal without waiting (SIGSTOP and SIGCONT, to stall the agent and let it go on).
    void Signal(int signal) { process_.Senal(signal); }

private:
    std::string log_;
    vrn::TvrnProcesoExterno process_;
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
        ASSERT_GE(lockFd_, 0) << "cannot open " << lock << ": " << std::strerror(errno);
        ASSERT_EQ(::flock(lockFd_, LOCK_EX), 0) << "cannot lock " << lock << ": " << std::strerror(errno);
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
        return StrategyAs(server_->user, server_->password, std::move(onPause));
    }
    // The same with another login.
    std::unique_ptr<vrn::TvrnFirebirdStrategyRemote> StrategyAs(const std::string& user, const std::string& password,
                                                                std::function<void()> onPause = {}) {
        auto s = std::make_unique<vrn::TvrnFirebirdStrategyRemote>(user, password, "127.0.0.1:3050", "");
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
        try {
            vrn::TFbAttachment att(OpenFbAttachment(Url(file), server_->user, server_->password, true,
                                                    [](Firebird::IXpbBuilder* dpb) {
                                                        vrn::InsertXpbInt(dpb, isc_dpb_page_size, 8192);
                                                        vrn::InsertXpbInt(dpb, isc_dpb_force_write, 0);
                                                    }));
            for (const std::string& sql :
                 {std::string("create table T (ID integer not null primary key, S varchar(60))"),
                  std::string("create index IX_T_S on T (S)"),
                  "execute block as declare i integer = 1; begin while (i <= " + std::to_string(rows) +
                      ") do begin insert into T values (:i, 'fila número ' || :i); i = i + 1; end end"}) {
                vrn::TFbStatus st;
                vrn::TFbTransaction tra(att->startTransaction(&st, 0, nullptr));
                st.Check();
                att->execute(&st, tra.get(), 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
                st.Check();
                tra.Finish(vrn::FbCommit);
            }
            att.Finish();
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot create " + file + ": " + e.what());
        }
        return file;
    }

    // The state changes the tools make around the agent's work, through the server.
    void ShutDown(const std::string& file) {
        WithConfigService(file, [](vrn::TvrnDAConfigService& s) {
            s.ShutdownDatabase(vrn::TShutdownMethod::DenyNewAttachments, 0, vrn::TShutdownState::Multi);
        });
    }
    // The state the tools hand a database over in for a backup that a restore in its place follows.
    void ShutDownFull(const std::string& file) {
        WithConfigService(file, [](vrn::TvrnDAConfigService& s) {
            s.ShutdownDatabase(vrn::TShutdownMethod::DenyNewAttachments, 0, vrn::TShutdownState::Full);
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
        ShutDownFull(db);
        Strategy()->Respaldar(db, backup, old, true);
    }

    DbContent Content(const std::string& file) {
        DbContent c;
        try {
            vrn::TFbAttachment att(
                OpenFbAttachment(Url(file), server_->user, server_->password, false, [](Firebird::IXpbBuilder*) {}));
            vrn::TFbStatus st;
            vrn::TFbTransaction tra(att->startTransaction(&st, 0, nullptr));
            st.Check();
            auto one = [&](const char* sql) {
                vrn::TFbStatement stmt(
                    att->prepare(&st, tra.get(), 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
                st.Check();
                vrn::TFbRef<Firebird::IMessageMetadata> meta(stmt->getOutputMetadata(&st));
                st.Check();
                std::vector<unsigned char> buf(meta->getMessageLength(&st));
                vrn::TFbResultSet rs(stmt->openCursor(&st, tra.get(), nullptr, nullptr, meta.get(), 0));
                st.Check();
                rs->fetchNext(&st, buf.data());
                st.Check();
                long long v = 0;
                std::memcpy(&v, &buf[meta->getOffset(&st, 0)], sizeof v);
                rs.Finish();
                stmt.Finish();
                return v;
            };
            c.shutdownMode = static_cast<int>(one("select cast(MON$SHUTDOWN_MODE as bigint) from MON$DATABASE"));
            c.rows = one("select cast(count(*) as bigint) from T");
            c.idSum = one("select cast(coalesce(sum(ID), 0) as bigint) from T");
            tra.Finish(vrn::FbCommit);
            att.Finish();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cannot read " << file << ": " << e.what();
        }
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
        vrn::TvrnProgramaExterno p;
        p.Programa = args.at(0);
        p.BuscarEnPath = true;
        p.Argumentos.assign(args.begin() + 1, args.end());
        p.SinVariables = {"ISC_*"};
        p.Variables = {"ISC_USER=" + server_->user, "ISC_PASSWORD=" + server_->password};
        p.Salida = vrn::TvrnFlujoProceso::Captura();
        p.Error = vrn::TvrnFlujoProceso::ComoSalida();
        try {
            return vrn::EjecutaProceso(p).Salida;
        } catch (const vrn::EVrnError&) {
            return {};
        }
    }

    // A database of the test through the server, never the embedded engine.
    std::string Url(const std::string& file) const { return "inet://" + server_->host + "/" + file; }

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
