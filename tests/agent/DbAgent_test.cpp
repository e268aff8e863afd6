// dbagent's own guarantees: what it refuses, and that a failed restore never costs the database
// it was to replace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AgentTestEnv.h"
#include "EndlessFiles.h"
#include "FbFixtures.h"
#include "EnvGuard.h"
#include "ProgramaHijo.h"
#include "HttpsClientVrn.h"
#include "VrnError.h"

namespace {

using vrntest::AgentTest;

// A TLS connection to the agent that writes raw bytes as the test hands them over, for requests
// the tools' client never makes. The socket does not block, so a long send notices the agent's
// answer as soon as it comes.
class RawTls {
public:
    RawTls(int port, const std::string& caFile) {
        // The agent hangs up on a body it refuses; writing on must not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_client_method());
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (!ctx_ || SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1 || fd_ < 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to the agent");
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, "localhost");
        SSL_set1_host(ssl_, "localhost");
        if (SSL_connect(ssl_) != 1)
            throw std::runtime_error("no TLS session with the agent");
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawTls() {
        SSL_free(ssl_);
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    RawTls(const RawTls&) = delete;
    RawTls& operator=(const RawTls&) = delete;

    // Writes `bytes`, unless the agent answers (or hangs up) first: false then.
    bool SendUnlessAnswered(std::string_view bytes) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!bytes.empty()) {
            if (Answered())
                return false;
            ERR_clear_error();
            const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            const int e = SSL_get_error(ssl_, n);
            if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ)
                return false;
            if (std::chrono::steady_clock::now() > limit)
                throw std::runtime_error("the agent neither reads nor answers");
            pollfd p{fd_, POLLIN | POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
        return true;
    }

    // What the agent sends until it closes the connection; `closed` tells whether it did, or fell
    // silent for a few seconds instead.
    std::string ReadToEnd(bool& closed) {
        std::string r;
        char buf[16384];
        closed = false;
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n > 0) {
                r.append(buf, static_cast<size_t>(n));
                continue;
            }
            const int e = SSL_get_error(ssl_, n);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                closed = true;
                return r;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0)
                return r;
        }
    }

private:
    bool Answered() {
        char c;
        ERR_clear_error();
        const int n = SSL_peek(ssl_, &c, 1);
        if (n > 0)
            return true;
        const int e = SSL_get_error(ssl_, n);
        return e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE;
    }

    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
};

// The peak resident memory of a process, in KB.
long PeakMemoryKb(pid_t pid) {
    std::istringstream in(vrntest::ReadAll("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// `plain` bytes of zeros, gzip-compressed a piece at a time: a small body that inflates without
// measure.
std::string GzipOfZeros(size_t plain) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib");
    std::string in(64 * 1024, '\0'), out, buf(64 * 1024, '\0');
    for (size_t left = plain;;) {
        const size_t n = std::min(left, in.size());
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&z);
    return out;
}

class DbAgent : public AgentTest {
protected:
    // A raw request to the agent; the answer's status and body.
    std::pair<int, nlohmann::json> Post(const std::string& path, const std::string& body) {
        vrn::TvrnHttpsClient c;
        c.SetArchivoCertificadoCA(ca_->caFile());
        c.SetContentType("application/json");
        c.SetConnectionParams("https://127.0.0.1:" + std::to_string(agent_->port()) + path);
        std::string answer, error;
        bool timeout = false;
        const int status = c.Post(body, answer, timeout, error);
        return {status, nlohmann::json::parse(answer, nullptr, false)};
    }

    std::pair<int, nlohmann::json> Get(const std::string& path) {
        vrn::TvrnHttpsClient c;
        c.SetArchivoCertificadoCA(ca_->caFile());
        c.SetConnectionParams("https://127.0.0.1:" + std::to_string(agent_->port()) + path);
        std::string answer, error;
        bool timeout = false;
        const int status = c.Get(answer, timeout, error);
        return {status, nlohmann::json::parse(answer, nullptr, false)};
    }

    nlohmann::json Request(const std::string& db, const std::string& backup) const {
        return {{"ruta_bd", db},         {"ruta_respaldo", backup},          {"nombre_respaldo_fdb", ""},
                {"puerto", "3050"},      {"install_path", ""},               {"renombrar", "False"},
                {"usuario", server_->user}, {"contrasena", server_->password}};
    }

    // Restores `backup` over `db` and expects a failure that leaves `db` in the state it was in,
    // with the content `before`. `why`: the reasons the failure may give (one of them).
    void ExpectFailedRestoreKeepsOriginal(const std::string& db, const std::string& backup,
                                          const std::vector<std::string>& why, const vrntest::DbContent& before) {
        const std::string mode = Mode(db);
        std::string error;
        try {
            Strategy()->Restaurar(db, backup, FolderOf(db) + "/anterior.fdb", true, false);
        } catch (const vrn::EVrnError& e) {
            error = e.what();
        }
        EXPECT_TRUE(std::any_of(why.begin(), why.end(), [&](const auto& w) { return error.find(w) != std::string::npos; }))
            << error;
        EXPECT_NE(error.find("La base de datos original no se modificó."), std::string::npos) << error;
        EXPECT_EQ(Mode(db), mode);
        if (mode != "on line")
            BringOnline(db);
        const auto after = Content(db);
        EXPECT_EQ(after.rows, before.rows);
        EXPECT_EQ(after.idSum, before.idSum);
        EXPECT_TRUE(WorkFiles(FolderOf(db)).empty());
        EXPECT_FALSE(std::filesystem::exists(FolderOf(db) + "/anterior.fdb"));
        ShutDownTo(db, mode);
    }

    // Back to a state read with Mode(), from on line.
    void ShutDownTo(const std::string& db, const std::string& mode) {
        if (mode == "on line")
            return;
        WithConfigService(db, [&](vrn::TvrnDAConfigService& s) {
            s.ShutdownDatabase(vrn::TShutdownMethod::DenyNewAttachments, 0,
                               mode == "full"     ? vrn::TShutdownState::Full
                               : mode == "single" ? vrn::TShutdownState::Single
                                                  : vrn::TShutdownState::Multi);
        });
    }

    static std::string FolderOf(const std::string& file) { return std::filesystem::path(file).parent_path(); }
};

// A settings file that never ends (a FIFO nobody writes, a link to /dev/zero) stops the agent at
// once with a sentence that names it, instead of a start that never comes.
TEST(DbAgentStart, ASettingsFileThatNeverEndsIsRefusedAtOnce) {
    vrntest::ScratchDir dir;
    for (const std::string& archivo : vrntest::MakeEndlessFiles(dir.path())) {
        vrntest::ProgramaHijo agente(vrntest::RutaPrograma("dbagent"), {"--config", archivo},
                                     dir.file("agente.out"), dir.file("agente.err"));
        ASSERT_TRUE(agente.Arrancado());
        EXPECT_TRUE(agente.EsperaTexto("No se puede leer el archivo de configuración " + archivo,
                                       std::chrono::seconds(5), dir.file("agente.err")))
            << agente.Error();
        EXPECT_EQ(agente.Espera(), 2);
    }
}

TEST_F(DbAgent, RefusesWhatItMustNotTouch) {
    StartAgent();
    const std::string db = CreateDb("protegida.fdb", 5);
    const std::string outside = dir_.path() + "/fuera";
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory_symlink(outside, data_ + "/enlace");
    std::filesystem::create_symlink("/etc/hostname", data_ + "/enlace.fbk");

    struct Case {
        std::string path;
        std::string body;
        int status;
        std::string detail; // a part of it
    } cases[] = {
        {"/respaldar-bd", Request(db, "/tmp/x.fbk").dump(), 403, "fuera de las carpetas de datos"},
        {"/respaldar-bd", Request(db, data_ + "/../x.fbk").dump(), 403, "\"..\""},
        {"/respaldar-bd", Request(db, data_ + "/enlace/x.fbk").dump(), 403, "fuera de las carpetas de datos"},
        {"/respaldar-bd", Request(db, data_ + "/enlace.fbk").dump(), 403, "enlace simbólico"},
        {"/restaurar-bd", Request("relativa.fdb", data_ + "/x.fbk").dump(), 403, "absoluta"},
        {"/restaurar-bd", Request(db, data_ + "/no_hay.fbk").dump(), 422, "no existe"},
        {"/respaldar-bd", Request(db, db).dump(), 400, "mismo archivo"},
        {"/respaldar-bd", "{\"ruta_bd\": ", 400, "JSON"},
        {"/respaldar-bd", "[1,2]", 400, "JSON"},
        {"/respaldar-bd", nlohmann::json{{"ruta_bd", db}, {"renombrar", true}}.dump(), 400, "\"renombrar\""},
        {"/respaldar-bd", nlohmann::json{{"ruta_bd", db}, {"ruta_respaldo", data_ + "/x.fbk"}}.dump(), 400,
         "\"usuario\""},
        {"/validar-estructura", [&] { auto j = Request("/etc/passwd", ""); j["contrasena"] = "no es"; return j.dump(); }(),
         401, "Usuario o contraseña incorrectos."},
        {"/validar-estructura", [&] { auto j = Request(db, ""); j["puerto"] = "3050:x"; return j.dump(); }(), 400,
         "\"puerto\""},
    };
    for (const auto& c : cases) {
        auto [status, answer] = Post(c.path, c.body);
        EXPECT_EQ(status, c.status) << c.body;
        ASSERT_TRUE(answer.is_object()) << c.body;
        EXPECT_NE(answer.value("detail", "").find(c.detail), std::string::npos) << answer.dump();
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(agent_->log().find(server_->password), std::string::npos);
}

TEST_F(DbAgent, AnotherTaskOnTheSameDatabaseWaitsItsTurn) {
    StartAgent();
    const std::string db = CreateDb("ocupada.fdb", 20000);
    auto first = Post("/respaldar-bd", Request(db, data_ + "/a.fbk").dump());
    auto second = Post("/respaldar-bd", Request(db, data_ + "/b.fbk").dump());
    EXPECT_EQ(first.first, 200);
    EXPECT_EQ(second.first, 409) << second.second.dump();

    // The first one still ends well.
    const std::string id = first.second.value("task_id", "");
    ASSERT_FALSE(id.empty());
    std::string estatus = "running";
    for (int i = 0; i < 3000 && estatus == "running"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        estatus = Get("/status?task_id=" + id).second.value("estatus", "");
    }
    EXPECT_EQ(estatus, "OK");
}

TEST_F(DbAgent, AFailedRestoreLeavesTheOriginalInPlace) {
    StartAgent();
    const std::string db = CreateDb("original.fdb", 2000);
    const std::string good = data_ + "/buena.fbk";
    Strategy()->Respaldar(db, good, "", false);

    // What the agent reads before any restore: not a backup at all, half a backup (never handed to
    // the server, whose restore would ask for the next volume on its own standard output), and a
    // backup the server cannot read. Restored where no database is yet, so nothing else stops them.
    const std::string junk = data_ + "/basura.fbk";
    vrntest::WriteAll(junk, std::string(4096, 'x'));
    const std::string half = data_ + "/mitad.fbk";
    std::filesystem::copy_file(good, half);
    std::filesystem::resize_file(half, std::filesystem::file_size(half) / 2);
    const std::string locked = data_ + "/cerrada.fbk";
    std::filesystem::copy_file(good, locked);
    ::chmod(locked.c_str(), 0600); // owned by the test's user, not the server's
    struct Case {
        std::string backup, why;
    } cases[] = {
        {junk, "no se pudo leer completo; no se restauró:\r\ngbak: ERROR:expected backup description record"},
        {half, "no se pudo leer completo; no se restauró:\r\nERROR: Backup incomplete"},
        {locked, "No fue posible restaurar el respaldo"},
    };
    for (const auto& c : cases) {
        std::string error = "(no error)";
        try {
            Strategy()->Restaurar(data_ + "/nueva.fdb", c.backup, "", false, false);
        } catch (const vrn::EVrnError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(data_ + "/nueva.fdb"));
        EXPECT_TRUE(WorkFiles(data_).empty());
    }

    // Over an existing database only the backup the agent made of it for that, unchanged: not one
    // made without the shut-down (it may lack what was written meanwhile), not another database's,
    // and not its own once the file changed.
    const auto before = Content(db);
    const std::string noRecord = "No hay constancia de que el agente haya respaldado";
    ShutDownFull(db);
    for (const auto& c : cases)
        ExpectFailedRestoreKeepsOriginal(db, c.backup, {noRecord}, before);
    ExpectFailedRestoreKeepsOriginal(db, good, {noRecord}, before);
    const std::string other = CreateDb("otra.fdb", 1000);
    const std::string otherBackup = data_ + "/otra.fbk";
    BackUpForReplacement(other, otherBackup);
    ExpectFailedRestoreKeepsOriginal(db, otherBackup, {noRecord}, before);
    const std::string own = data_ + "/propia.fbk";
    Strategy()->Respaldar(db, own, "", true);
    EXPECT_EQ(Mode(db), "full");
    std::filesystem::resize_file(own, std::filesystem::file_size(own) / 2);
    ExpectFailedRestoreKeepsOriginal(db, own, {"El respaldo " + own + " cambió después de que el agente lo hizo."},
                                     before);

    // Its own, unchanged, but the database left the full shut-down since: put on line (the tools
    // gave up, say), or put on line and shut down again.
    Strategy()->Respaldar(db, own, "", true);
    BringOnline(db);
    ExpectFailedRestoreKeepsOriginal(db, own, {"está en línea desde su respaldo"}, before);
    ShutDownFull(db);
    Strategy()->Respaldar(db, own, "", true);
    BringOnline(db);
    ShutDownTo(db, "full");
    ExpectFailedRestoreKeepsOriginal(db, own, {"cambió desde su respaldo"}, before);
}

// From the backup's snapshot to the swap nobody may write to the database, and the agent never
// changes the state of a database the tools took back: whatever happens at the agent's most
// exposed moments, every committed write stays at the database's path and the state is the one
// the last hand gave it.
TEST_F(DbAgent, NoWriteAfterTheBackupIsLostAndTheToolsStateStands) {
    vrntest::ScratchDir puntos;
    vrntest::EnvGuard hook("VRN_AGENTE_PUNTOS_PRUEBA", puntos.path().c_str());
    StartAgent();
    const std::string db = CreateDb("expuesta.fdb", 2000);
    const std::string backup = data_ + "/expuesta.fbk";
    const auto escribe = [&](int id) {
        auto a = vrntest::FbAttachment::Attach(*server_, db);
        a.Execute("insert into T (ID) values (" + std::to_string(id) + ")");
        a.Detach();
    };
    const auto tiene = [&](int id) {
        if (Mode(db) != "on line")
            BringOnline(db);
        auto a = vrntest::FbAttachment::Attach(*server_, db);
        return a.Column("select count(*) from T where ID = " + std::to_string(id)).at(0) == "1";
    };
    const auto falla = [](const std::function<void()>& llamada) {
        try {
            llamada();
        } catch (const vrn::EVrnError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };

    // Only in full shut-down: the agent never takes a database there itself.
    ShutDown(db);
    EXPECT_NE(falla([&] { Strategy()->Respaldar(db, backup, "", true); }).find("debe estar fuera de línea por completo"),
              std::string::npos);
    EXPECT_EQ(Mode(db), "multi");
    BringOnline(db);

    {
        // Put on line and written in before the copy: refused, the write stays.
        ShutDownFull(db);
        vrntest::PuntoDelAgente copia(puntos.path(), "antes-de-copiar");
        std::string error;
        std::thread tarea([&] { error = falla([&] { Strategy()->Respaldar(db, backup, "", true); }); });
        ASSERT_TRUE(copia.Espera());
        BringOnline(db);
        escribe(900001);
        copia.Sigue();
        tarea.join();
        EXPECT_NE(error.find("cambió mientras se copiaba"), std::string::npos) << error;
        EXPECT_EQ(Mode(db), "on line");
        EXPECT_TRUE(tiene(900001));
    }
    vrntest::PuntoDelAgente(puntos.path(), "antes-de-copiar").Sigue();

    struct Caso {
        const char* que;
        bool otraVezCompleto; // shut down fully again after the write
        const char* motivo;
        const char* modo;
    } casos[] = {
        {"put on line and written in", false, "dejó de estar fuera de línea por completo desde su respaldo", "on line"},
        // Found in full shut-down again, the database is held for the look at who came, and left
        // in the single-user shut-down of the hold: off line still, as it was handed over.
        {"put on line, written in and shut down again", true, "Alguien se conectó a la base de datos", "single"},
    };
    int id = 900100;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        ShutDownFull(db);
        Strategy()->Respaldar(db, backup, "", true);
        vrntest::PuntoDelAgente retener(puntos.path(), "antes-de-retener");
        std::string error;
        std::thread tarea([&] {
            error = falla([&] { Strategy()->Restaurar(db, backup, data_ + "/expuesta_ANT.fdb", true, false); });
        });
        // The header was read and found as the backup left it; now the tools take the database back.
        ASSERT_TRUE(retener.Espera());
        BringOnline(db);
        escribe(++id);
        if (c.otraVezCompleto)
            ShutDownFull(db);
        retener.Sigue();
        tarea.join();
        EXPECT_NE(error.find(c.motivo), std::string::npos) << error;
        EXPECT_NE(error.find("La base de datos original no se modificó."), std::string::npos) << error;
        EXPECT_EQ(Mode(db), c.modo) << "the agent left the state alone";
        EXPECT_FALSE(std::filesystem::exists(data_ + "/expuesta_ANT.fdb"));
        EXPECT_TRUE(tiene(id));
        EXPECT_TRUE(WorkFiles(data_).empty());
    }
}

// A body is held whole in memory before the request is handled, so the agent must refuse an
// oversized one from its headers alone, whether its size is declared, streamed in chunks, left to
// the end of the connection or hidden by compression, and then close the connection: the unread
// rest, here a stream of requests, must never be taken for the next request.
TEST_F(DbAgent, ABodyTooLargeOrOfUnknownSizeIsRefusedBeforeItIsRead) {
    StartAgent();
    constexpr uint64_t kStreamed = 300ull * 1024 * 1024;
    const std::string gzip = GzipOfZeros(50u * 1024 * 1024);
    ASSERT_LT(gzip.size(), 64u * 1024) << "within the declared limit, so only the encoding can refuse it";

    std::string filler;
    while (filler.size() < 64 * 1024)
        filler += "GET /contrabando HTTP/1.1\r\nHost: localhost\r\n\r\n";
    filler.resize(64 * 1024);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", filler.size());
    const std::string chunk = size + filler + "\r\n";

    struct Case {
        const char* what;
        std::string headers;
        std::string piece;      // repeated for a streamed body
        uint64_t streamed;      // body bytes streamed (0: the body is `piece`, sent once)
        std::string ending;     // after a body sent whole
        int status;
    } cases[] = {
        {"chunked", "Transfer-Encoding: chunked\r\n", chunk, kStreamed, "0\r\n\r\n", 411},
        {"declared length", "Content-Length: " + std::to_string(kStreamed) + "\r\n", filler, kStreamed, "", 413},
        {"no length, to the end of the connection", "", filler, kStreamed, "", 411},
        {"gzip", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n", gzip, 0, "",
         415},
    };
    for (const auto& c : cases) {
        RawTls tls(agent_->port(), ca_->caFile());
        ASSERT_TRUE(tls.SendUnlessAnswered("POST /respaldar-bd HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                           "application/json\r\n" +
                                           c.headers + "\r\n"))
            << c.what;
        uint64_t sent = 0;
        bool whole = true;
        do {
            whole = tls.SendUnlessAnswered(c.piece);
            if (whole)
                sent += c.piece.size();
        } while (whole && sent < c.streamed);
        if (whole)
            tls.SendUnlessAnswered(c.ending);
        if (c.streamed > 0) {
            EXPECT_LT(sent, c.streamed / 10) << c.what << ": the answer came only after the body";
        }

        bool closed = false;
        const std::string answer = tls.ReadToEnd(closed);
        EXPECT_TRUE(closed) << c.what << ": the connection stays open after the refusal";
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.what << ": " << answer;
        const auto bodyAt = answer.find("\r\n\r\n");
        const auto json = nlohmann::json::parse(bodyAt == std::string::npos ? "" : answer.substr(bodyAt + 4), nullptr, false);
        EXPECT_TRUE(json.is_object() && !json.value("detail", "").empty()) << c.what << ": " << answer;
    }

    EXPECT_LT(PeakMemoryKb(agent_->pid()), 64 * 1024);
    EXPECT_EQ(Get("/version").first, 200);
    EXPECT_EQ(agent_->log().find("/contrabando"), std::string::npos) << "a refused body was read as requests";
}

// Headers are bounded before they are held: their number, their size in all and the size of each
// line (431), and the request line (414). A client that sends them without end is answered as soon
// as it passes a bound, and the agent's memory stays small; what the tools send passes.
TEST_F(DbAgent, HeadersBeyondTheirBoundsAreRefusedBeforeTheyAreHeld) {
    StartAgent();
    constexpr uint64_t kHundredMb = 100ull * 1024 * 1024;
    const std::string small = "X-Relleno: x\r\n";
    struct Case {
        const char* what;
        std::string requestLine;
        std::string header; // one header line, sent again and again after Host
        uint64_t count;     // how many times (the sending stops once the agent answers)
        int status;
    } cases[] = {
        {"100 MB of small headers", "GET /version HTTP/1.1", small, kHundredMb / small.size(), 431},
        {"a few bytes, but more headers than allowed", "GET /version HTTP/1.1", small, 100, 431},
        {"forty headers of a kilobyte", "GET /version HTTP/1.1", "X-Relleno: " + std::string(1010, 'x') + "\r\n", 40,
         431},
        {"one header of 16 KB", "GET /version HTTP/1.1", "X-Relleno: " + std::string(16 * 1024, 'x') + "\r\n", 1, 431},
        {"a request line of 16 KB", "GET /version?relleno=" + std::string(16 * 1024, 'x') + " HTTP/1.1", "", 0, 414},
        {"more than the tools send, within the bounds", "GET /version HTTP/1.1",
         "X-Relleno: " + std::string(86, 'x') + "\r\n", 50, 200},
    };
    for (const auto& c : cases) {
        RawTls tls(agent_->port(), ca_->caFile());
        ASSERT_TRUE(tls.SendUnlessAnswered(c.requestLine + "\r\nHost: localhost\r\n")) << c.what;
        // In pieces of about a megabyte, so an answer is noticed between them.
        const uint64_t perPiece = c.header.empty() ? 1 : std::max<uint64_t>(1, (1u << 20) / c.header.size());
        uint64_t sent = 0;
        bool whole = true;
        while (whole && sent < c.count) {
            const uint64_t n = std::min(perPiece, c.count - sent);
            std::string piece;
            for (uint64_t i = 0; i < n; ++i)
                piece += c.header;
            whole = tls.SendUnlessAnswered(piece);
            if (whole)
                sent += n;
        }
        if (whole)
            tls.SendUnlessAnswered("\r\n");
        if (c.count * c.header.size() > (8u << 20)) {
            EXPECT_LT(sent, c.count / 10) << c.what << ": the answer came only after the headers";
        }
        bool closed = false;
        const std::string answer = tls.ReadToEnd(closed);
        EXPECT_TRUE(closed) << c.what;
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u)
            << c.what << ": " << answer.substr(0, 300);
        const auto bodyAt = answer.find("\r\n\r\n");
        const auto json =
            nlohmann::json::parse(bodyAt == std::string::npos ? "" : answer.substr(bodyAt + 4), nullptr, false);
        if (c.status != 200) {
            EXPECT_TRUE(json.is_object() && !json.value("detail", "").empty()) << c.what << ": " << answer.substr(0, 300);
        }
    }
    EXPECT_LT(PeakMemoryKb(agent_->pid()), 64 * 1024);
    EXPECT_EQ(Get("/version").first, 200);
}

// A data folder on a small file system of its own that holds the database but not a second copy.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path, const std::string& size) : path_(path) {
        std::filesystem::create_directory(path);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size + ",mode=0770").c_str()) == 0;
        if (!mounted_)
            error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

TEST_F(DbAgent, AStructureCheckWithoutRoomIsRefusedBeforeTheServerWrites) {
    const std::string small = data_ + "/estrecho";
    SmallDisk disk(small, "8m");
    ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs on " << small << " (needs root): " << disk.error();
    GiveToFirebird(small);
    StartAgent("", data_ + ";" + small);
    const std::string db = CreateDb("estrecha.fdb", 200, small);
    const auto before = Content(db);
    // The scratch database would fit; a server that fills its disk stops all the same, so the
    // check asks for the restore's margin.
    std::string error = "(no error)";
    try {
        Strategy()->ValidarEstructura(db);
    } catch (const vrn::EVrnError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("No hay espacio suficiente en el disco de " + small), std::string::npos) << error;
    EXPECT_TRUE(WorkFiles(small).empty());
    const auto after = Content(db);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.shutdownMode, 0);
    agent_.reset();
}

TEST_F(DbAgent, AFullDiskFailsTheRestoreAndKeepsTheOriginal) {
    // The backup for a replacement is made of a copy of the database beside it; the restore needs
    // room for a database that may grow. Each is refused before anything is written.
    struct Caso {
        const char* tamano;
        bool respaldoCabe;
        std::string motivo;
    } casos[] = {
        {"6m", false, "para respaldar"},
        {"14m", true, "para restaurar"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tamano);
        const std::string small = data_ + "/pequeno_" + c.tamano;
        SmallDisk disk(small, c.tamano);
        ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs on " << small << " (needs root): " << disk.error();
        GiveToFirebird(small);
        StartAgent("", data_ + ";" + small);
        const std::string db = CreateDb("llena.fdb", 20000, small);
        const std::string backup = data_ + "/llena.fbk";
        const auto before = Content(db);
        ShutDownFull(db);
        std::string error;
        try {
            Strategy()->Respaldar(db, backup, "", true);
        } catch (const vrn::EVrnError& e) {
            error = e.what();
        }
        if (!c.respaldoCabe) {
            EXPECT_NE(error.find("No hay espacio suficiente en el disco de " + small + " para respaldar"),
                      std::string::npos)
                << error;
            EXPECT_EQ(Mode(db), "full");
            EXPECT_TRUE(WorkFiles(small).empty());
        } else {
            ASSERT_EQ(error, "") << "the copy fits";
            // Firebird 3 can stop altogether when a restore runs out of disk, so the agent must
            // refuse before the server starts writing.
            ExpectFailedRestoreKeepsOriginal(db, backup, {"No hay espacio suficiente en el disco de " + small}, before);
        }
        agent_.reset();
    }
}

TEST_F(DbAgent, MalformedCredentialsAreABadRequestNotAnUnreachableServer) {
    StartAgent();
    const std::string db = CreateDb("credenciales.fdb", 5);
    const std::string nul(1, '\0');
    struct Case {
        const char* what;
        std::string user;
        std::string password; // empty: the right one
        std::string port;
        int status;
        std::string detail; // a part of it
        bool raw = false;     // the password goes into the body as it stands, not as JSON text
    } cases[] = {
        {"a user name of 300 characters", std::string(300, 'A'), "", "3050", 400, "\"usuario\" excede los 31"},
        {"a user name one past the limit", std::string(32, 'A'), "", "3050", 400, "\"usuario\" excede los 31"},
        {"a NUL in the user name", server_->user + nul + "X", "", "3050", 400, "\"usuario\" contiene caracteres"},
        {"a line feed in the user name", server_->user + "\n", "", "3050", 400, "\"usuario\" contiene caracteres"},
        {"a NUL in the password", "", "clave" + nul + "oculta", "3050", 400, "\"contrasena\" contiene caracteres"},
        {"an escape in the password", "", "clave\x1boculta", "3050", 400, "\"contrasena\" contiene caracteres"},
        // Within the limits the server decides, and an unknown user is its refusal. A password has
        // no limit of its own: Firebird 3 takes one of 300 bytes.
        {"a user name at the limit", std::string(31, 'A'), "", "3050", 401, "Usuario o contraseña incorrectos."},
        {"a password of 300 bytes", "", std::string(300, 'p'), "3050", 401, "Usuario o contraseña incorrectos."},
        // Credentials are UTF-8 like every text, whatever they hold: the server reads them as sent.
        {"a user name with an Ñ", "USUARIOÑ", "", "3050", 401, "Usuario o contraseña incorrectos."},
        {"a wrong password with an ñ", "", "contraseña-oculta", "3050", 401, "Usuario o contraseña incorrectos."},
        {"a user name beyond the basic plane", "USUARIO\xF0\x9F\x98\x80", "", "3050", 401,
         "Usuario o contraseña incorrectos."},
        {"a password beyond the basic plane", "", "clave\xF0\x9F\x98\x80oculta", "3050", 401,
         "Usuario o contraseña incorrectos."},
        // A body that is not UTF-8 is no JSON text.
        {"a password in Latin-1", "", "clave\xF1oculta", "3050", 400, "no es un objeto JSON válido", true},
        {"a password with half a surrogate pair", "", "clave\\udc00oculta", "3050", 400, "no es un objeto JSON válido",
         true},
        // Only a server that cannot be reached is one.
        {"no server on that port", "", "", "1", 503, "No fue posible conectar con el servidor Firebird"},
    };
    for (const auto& c : cases) {
        auto request = Request(db, "");
        if (!c.user.empty())
            request["usuario"] = c.user;
        if (!c.password.empty())
            request["contrasena"] = c.raw ? "@contrasena@" : c.password;
        request["puerto"] = c.port;
        std::string body = request.dump();
        if (c.raw)
            body.replace(body.find("@contrasena@"), 12, c.password);
        auto [status, answer] = Post("/validar-estructura", body);
        EXPECT_EQ(status, c.status) << c.what;
        ASSERT_TRUE(answer.is_object()) << c.what;
        EXPECT_NE(answer.value("detail", "").find(c.detail), std::string::npos) << c.what << ": " << answer.dump();
        EXPECT_EQ(answer.value("detail", "").find("oculta"), std::string::npos) << c.what;
    }
    EXPECT_EQ(agent_->log().find("oculta"), std::string::npos);
    EXPECT_EQ(agent_->log().find(server_->password), std::string::npos);
}

// A client that connects and falls silent: with nothing sent, after the first bytes of a TLS
// record, or after a whole ClientHello whose answer it never reads.
class SilentClient {
public:
    enum TKind { Nothing, PartOfARecord, ClientHello };

    SilentClient(int port, TKind kind) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to the agent");
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        if (kind == PartOfARecord) {
            // A handshake record header announcing 512 bytes, and two of them.
            const char start[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00};
            if (::send(fd_, start, sizeof start, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof start))
                throw std::runtime_error("cannot start the handshake");
        } else if (kind == ClientHello) {
            // Written through memory, so the agent's answer is never read and the handshake stops
            // there, however fast the agent answers.
            ctx_ = SSL_CTX_new(TLS_client_method());
            ssl_ = SSL_new(ctx_);
            BIO* out = BIO_new(BIO_s_mem());
            SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), out);
            ERR_clear_error();
            const int r = SSL_connect(ssl_);
            if (r == 1 || SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ)
                throw std::runtime_error("no ClientHello");
            char* hello = nullptr;
            const long size = BIO_get_mem_data(out, &hello);
            if (size <= 0 || ::send(fd_, hello, static_cast<size_t>(size), MSG_NOSIGNAL) != size)
                throw std::runtime_error("cannot send the ClientHello");
        }
    }
    ~SilentClient() {
        if (ssl_)
            SSL_free(ssl_);
        if (ctx_)
            SSL_CTX_free(ctx_);
        ::close(fd_);
    }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    // Whether the agent hangs up by `deadline` (what it sends meanwhile is read and dropped).
    bool ClosedBy(std::chrono::steady_clock::time_point deadline) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return true;
            if (n > 0)
                continue;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    }

private:
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

TEST_F(DbAgent, SilentClientsNeverHoldBackTheToolsRequests) {
    // The tools' requests may wait in their handler for the work to end (here up to 20 s): that
    // wait must not be what silent clients are cut off by, nor be held back by them.
    StartAgent("espera_respuesta_ms=20000\n");
    const std::string db = CreateDb("concurrida.fdb", 50);
    std::vector<std::unique_ptr<SilentClient>> silent;
    const auto opened = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i)
        silent.push_back(std::make_unique<SilentClient>(
            agent_->port(), i % 4 == 0 ? SilentClient::ClientHello
                            : i % 4 == 1 ? SilentClient::PartOfARecord
                                         : SilentClient::Nothing));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // all of them accepted by now

    using Seconds = std::chrono::duration<double>;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/version").first, 200);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 5.0) << "GET /version";
    start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(Strategy()->ValidarEstructura(db));
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 5.0) << "the structure check";
    EXPECT_EQ(pauses_, 0) << "answered without a task, within the handler's wait";

    // And the silent ones are let go after a short wait of their own, not kept for ever.
    int closed = 0;
    for (auto& c : silent)
        closed += c->ClosedBy(opened + std::chrono::seconds(10)) ? 1 : 0;
    EXPECT_EQ(closed, 40);
}

// Clients that keep the agent waiting without ever falling silent for long: each sends one byte
// every two seconds, of its TLS handshake, of its request's headers or of its request's body. They
// run on a thread of their own until the agent has closed them all or the test ends.
class SlowClients {
public:
    enum TKind { Handshake, Headers, Body };

    SlowClients(int port, const std::string& caFile, int count) : clients_(static_cast<size_t>(count)) {
        ::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_ || SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1)
            throw std::runtime_error("no TLS context");
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        for (size_t i = 0; i < clients_.size(); ++i) {
            Client& c = clients_[i];
            c.kind = static_cast<TKind>(i % 3);
            c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c.fd < 0 || (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS))
                throw std::runtime_error("cannot connect to the agent");
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (Client& c : clients_) {
            if (c.ssl)
                SSL_free(c.ssl);
            ::close(c.fd);
        }
        SSL_CTX_free(ctx_);
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    // How many the agent closed.
    int Closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.closed; }));
    }
    // Whether the agent closed them all by `deadline` (waits until then at most).
    bool AllClosedBy(std::chrono::steady_clock::time_point deadline) {
        while (Closed() < static_cast<int>(clients_.size())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

private:
    enum TState { Connecting, Handshaking, Sending };
    struct Client {
        TKind kind = Headers;
        int fd = -1;
        SSL* ssl = nullptr;
        TState state = Connecting;
        std::string script;   // what it sends at once, then one byte at a time from `slow`
        size_t slow = 0;
        size_t next = 0;      // the next byte of the script
        std::chrono::steady_clock::time_point due{};
        bool closed = false;
    };

    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const Client& c : clients_)
                fds.push_back({c.fd, static_cast<short>(c.closed ? 0 : POLLIN | (c.state == Connecting ? POLLOUT : 0)), 0});
            ::poll(fds.data(), fds.size(), 50);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < clients_.size(); ++i) {
                Client& c = clients_[i];
                if (c.closed)
                    continue;
                const bool closed = !Step(c, fds[i].revents, now);
                if (closed) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    c.closed = true;
                }
            }
        }
    }

    // One turn of a client; false once the agent has closed it.
    bool Step(Client& c, short events, std::chrono::steady_clock::time_point now) {
        if (c.state == Connecting) {
            if (!(events & (POLLOUT | POLLERR | POLLHUP)))
                return true;
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                return false;
            if (c.kind == Handshake) {
                c.script = ClientHello();
                c.slow = 0;
                c.state = Sending;
            } else {
                c.ssl = SSL_new(ctx_);
                SSL_set_fd(c.ssl, c.fd);
                SSL_set_tlsext_host_name(c.ssl, "localhost");
                SSL_set1_host(c.ssl, "localhost");
                c.state = Handshaking;
            }
            c.due = now;
        }
        if (c.state == Handshaking) {
            ERR_clear_error();
            const int r = SSL_connect(c.ssl);
            if (r != 1) {
                const int e = SSL_get_error(c.ssl, r);
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
            const std::string head = c.kind == Headers
                                         ? "GET /version HTTP/1.1\r\nHost: localhost\r\nX-Relleno: "
                                         : "POST /validar-estructura HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                           "application/json\r\nContent-Length: 60000\r\n\r\n";
            c.script = head + std::string(4096, 'x');
            c.slow = c.kind == Headers ? 0 : head.size();
            c.state = Sending;
        }
        // Whatever the agent sends is read and dropped; its end is what counts.
        if (events & (POLLIN | POLLERR | POLLHUP)) {
            char buf[4096];
            for (;;) {
                ssize_t n;
                if (c.ssl) {
                    ERR_clear_error();
                    n = SSL_read(c.ssl, buf, sizeof buf);
                    if (n <= 0) {
                        const int e = SSL_get_error(c.ssl, static_cast<int>(n));
                        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                            break;
                        return false;
                    }
                } else {
                    n = ::recv(c.fd, buf, sizeof buf, 0);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                        return false;
                    if (n < 0)
                        break;
                }
            }
        }
        if (now < c.due)
            return true;
        // Everything before `slow` at once, then one byte.
        const size_t upTo = std::min(c.script.size(), std::max(c.next, c.slow) + 1);
        while (c.next < upTo) {
            ssize_t n;
            if (c.ssl) {
                ERR_clear_error();
                n = SSL_write(c.ssl, c.script.data() + c.next, static_cast<int>(upTo - c.next));
                if (n <= 0) {
                    const int e = SSL_get_error(c.ssl, static_cast<int>(n));
                    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
                }
            } else {
                n = ::send(c.fd, c.script.data() + c.next, upTo - c.next, MSG_NOSIGNAL);
                if (n < 0)
                    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            }
            c.next += static_cast<size_t>(n);
        }
        c.due = now + std::chrono::seconds(2);
        return true;
    }

    // A ClientHello, made in memory: its answer is never read, so the handshake goes no further.
    std::string ClientHello() {
        SSL* ssl = SSL_new(ctx_);
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, BIO_new(BIO_s_mem()), out);
        ERR_clear_error();
        SSL_connect(ssl);
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        std::string hello(data, static_cast<size_t>(std::max(size, 0L)));
        SSL_free(ssl);
        return hello;
    }

    SSL_CTX* ctx_ = nullptr;
    std::vector<Client> clients_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// More slow clients than the agent serves at once: the tools are answered within a few seconds all
// the same, and the slow ones are let go within a bound of their own however steadily they send.
TEST_F(DbAgent, SlowClientsNeverHoldBackTheToolsRequests) {
    StartAgent("espera_respuesta_ms=20000\n");
    const std::string db = CreateDb("lentos.fdb", 50);
    const auto opened = std::chrono::steady_clock::now();
    SlowClients slow(agent_->port(), ca_->caFile(), 300);

    using Seconds = std::chrono::duration<double>;
    for (int round = 1; round <= 3; ++round) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get("/version").first, 200) << "round " << round;
        EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 5.0) << "round " << round;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(Strategy()->ValidarEstructura(db));
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 5.0) << "the structure check";

    EXPECT_TRUE(slow.AllClosedBy(opened + std::chrono::seconds(30))) << slow.Closed() << " of 300 closed";
}

} // namespace
