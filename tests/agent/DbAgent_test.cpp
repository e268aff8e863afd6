// dbagent's own guarantees: what it refuses, and that a failed restore never costs the database
// it was to replace.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "AgentTestEnv.h"
#include "HttpsClientVrn.h"
#include "VrnError.h"

namespace {

using vrntest::AgentTest;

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

    // Restores `backup` over `db` and expects a failure that leaves `db` as it was.
    // `why`: the reasons the failure may give (one of them).
    void ExpectFailedRestoreKeepsOriginal(const std::string& db, const std::string& backup,
                                          const std::vector<std::string>& why) {
        const auto before = Content(db);
        ASSERT_EQ(before.shutdownMode, 0);
        std::string error;
        try {
            Strategy()->Restaurar(db, backup, "", false, false);
        } catch (const vrn::EVrnError& e) {
            error = e.what();
        }
        EXPECT_TRUE(std::any_of(why.begin(), why.end(), [&](const auto& w) { return error.find(w) != std::string::npos; }))
            << error;
        EXPECT_NE(error.find("La base de datos original no se modificó."), std::string::npos) << error;
        const auto after = Content(db);
        EXPECT_EQ(after.shutdownMode, 0);
        EXPECT_EQ(after.rows, before.rows);
        EXPECT_EQ(after.idSum, before.idSum);
        EXPECT_TRUE(WorkFiles(FolderOf(db)).empty());
    }

    static std::string FolderOf(const std::string& file) { return std::filesystem::path(file).parent_path(); }
};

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

    // Not a backup at all.
    const std::string junk = data_ + "/basura.fbk";
    vrntest::WriteAll(junk, std::string(4096, 'x'));
    ExpectFailedRestoreKeepsOriginal(db, junk, {"no se pudo leer completo; no se restauró:\r\ngbak: ERROR:expected backup description record"});

    // Half a backup never reaches the server, whose restore would ask for the next volume on its
    // own standard output: gbak on the agent's side reads it first and finds it incomplete.
    const std::string half = data_ + "/mitad.fbk";
    std::filesystem::copy_file(good, half);
    std::filesystem::resize_file(half, std::filesystem::file_size(half) / 2);
    ExpectFailedRestoreKeepsOriginal(db, half, {"no se pudo leer completo; no se restauró:\r\nERROR: Backup incomplete"});

    // A sound backup that does not match the database it would replace: the restore succeeds and
    // only the row counts tell.
    const std::string other = CreateDb("otra.fdb", 1000);
    const std::string fewer = data_ + "/otra.fbk";
    Strategy()->Respaldar(other, fewer, "", false);
    ExpectFailedRestoreKeepsOriginal(db, fewer, {"La tabla T tiene 1000 registros en la base de datos restaurada y 2000 en la original."});

    // A backup the server cannot read: the server's own error.
    const std::string locked = data_ + "/cerrada.fbk";
    std::filesystem::copy_file(good, locked);
    ::chmod(locked.c_str(), 0600); // owned by the test's user, not the server's
    ExpectFailedRestoreKeepsOriginal(db, locked, {"No fue posible restaurar el respaldo"});
}

// A data folder on a small file system of its own that holds the database but not a second copy.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path, const std::string& size) : path_(path) {
        std::filesystem::create_directory(path);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size + ",mode=0770").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST_F(DbAgent, AFullDiskFailsTheRestoreAndKeepsTheOriginal) {
    const std::string small = data_ + "/pequeno";
    SmallDisk disk(small, "6m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    GiveToFirebird(small);
    StartAgent("", data_ + ";" + small);
    const std::string db = CreateDb("llena.fdb", 20000, small);
    const std::string backup = data_ + "/llena.fbk";
    Strategy()->Respaldar(db, backup, "", false);
    ASSERT_GT(std::filesystem::file_size(db) * 2, 6u * 1024 * 1024) << "the database must not fit twice";
    // Firebird 3 can stop altogether when a restore runs out of disk, so the agent must refuse
    // before the server starts writing.
    ExpectFailedRestoreKeepsOriginal(db, backup, {"No hay espacio suficiente en el disco de " + small});
    agent_.reset();
}

} // namespace
