// The agent strategy's own decisions: addresses from the server name and the agent configuration,
// the exact request bodies, and the task cycle's edge cases that a real agent cannot be made to
// show on demand (another operating system, a failure streak broken by an answer). The whole run
// against the real dbagent lives with the agent's tests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EndlessFiles.h"
#include "EnvGuard.h"
#include "FactoryFirebirdStrategyVrn.h"
#include "FirebirdFuncs.h"
#include "FirebirdRemoteStrategyVrn.h"
#include "HttpsTestCa.h"
#include "HttpsTestServer.h"
#include "PlainListener.h"
#include "ScratchDir.h"
#include "VrnError.h"

namespace {

using vrn::TvrnFirebirdStrategyRemote;
using vrntest::HttpRequest;
using vrntest::HttpResponse;

// Points the common application data at a scratch directory, so the agent settings read by the
// code under test are the ones written here. Until Write is called there is no file, which is a
// case of its own.
class AgentConfig {
public:
    AgentConfig() {
        ::mkdir((dir_.path() + "/Varenta").c_str(), 0755);
    }
    void Write(const std::string& text) { vrntest::WriteAll(dir_.path() + "/Varenta/configAgente.conf", text); }
    const vrntest::ScratchDir& dir() const { return dir_; }

private:
    // Must be declared before appData_, whose initializer takes its path.
    vrntest::ScratchDir dir_;
    vrntest::EnvGuard appData_{"VRN_COMMON_APPDATA", dir_.path()};
};

TEST(FirebirdStrategyAddress, ServerNameAndConfigurationGiveBothPorts) {
    // The port after the server name is Firebird's, while the agent's port comes only from the
    // settings. In the fourth row "srv:3052:x" gives Firebird 3052 and drops the third part, and "
    // PUERTO = 9444 " gives agent port 9444, so the name is matched without regard to case and the
    // blanks around it and its value are ignored.
    struct Case {
        const char* config; // nullptr: no file
        const char* server;
        const char* agent;
        const char* firebird;
    } cases[] = {
        {nullptr, "srv", "srv:8443", "3050"},
        {nullptr, "srv:3051", "srv:8443", "3051"},
        {"puerto=9443\r\n", "srv", "srv:9443", "3050"},
        {"otra=1\r\n PUERTO = 9444 \r\n", "srv:3052:x", "srv:9444", "3052"},
        {"certificado_ca=/x.pem\n", "srv", "srv:8443", "3050"}, // no port in the file: the default
    };
    for (const auto& c : cases) {
        // A new folder for each row, so a file written for one row cannot reach the next.
        AgentConfig config;
        if (c.config)
            config.Write(c.config);
        TvrnFirebirdStrategyRemote s("SYSDBA", "x", c.server, "");
        EXPECT_EQ(s.Server(), c.agent) << c.server;
        EXPECT_EQ(s.PuertoFirebird(), c.firebird) << c.server;
    }
}

// A settings file that is not a regular file (a FIFO nobody writes, a link to /dev/zero) leaves the
// defaults, promptly: the tools must not hang before they even reach the agent.
TEST(FirebirdStrategyAddress, AnAgentSettingsFileThatNeverEndsLeavesTheDefaults) {
    vrntest::ScratchDir dir;
    for (const std::string& archivo : vrntest::MakeEndlessFiles(dir.path())) {
        const auto r = vrntest::ResultWithin(std::chrono::seconds(5), [&] {
            const vrn::TvrnConfigAgenteCliente c = vrn::LeeConfigAgente(archivo);
            // 0 means that the file was treated as absent and the default port was kept.
            return !c.Existe && c.Puerto == vrn::TvrnFirebirdStrategyRemote::kPuertoAgenteDefault ? 0 : 1;
        });
        // Comparing with an optional that holds 0 asks for both things at once: the call ended
        // within the limit and it gave the defaults.
        EXPECT_EQ(r, std::optional<int>(0)) << archivo;
    }
}

TEST(FirebirdStrategyAddress, ALocalConnectionTalksToThisMachine) {
    AgentConfig config;
    auto s = vrn::TvrnFactoryFirebirdStrategy::GetStrategyFirebird(true, "u", "p", "srv:3051", "");
    // The factory returns the general interface, and the two addresses are read through the
    // concrete class.
    auto* remote = dynamic_cast<TvrnFirebirdStrategyRemote*>(s.get());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->Server(), "127.0.0.1:8443");
    EXPECT_EQ(remote->PuertoFirebird(), "3050");
    // The fixture's default /version answer lists this same number as compatible, so a new client
    // version has to be changed in both places.
    EXPECT_EQ(vrn::VersionClienteAgente(), "1.0.5");
    // Even for a local connection the work goes through the agent, so the strategy does not call
    // itself local and asking it for a gbak version raises.
    EXPECT_FALSE(s->EsFirebirdLocal());
    EXPECT_THROW(s->GbakVersion("gbak"), vrn::EVrnError);
}

TEST(FirebirdStrategyAddress, TheFacadeRefusesToWorkUnconfigured) {
    vrn::TvrnFirebirdFuncs funcs;
    EXPECT_THROW(funcs.ValidarEstructura("/x.fdb"), vrn::EVrnError);
}

// A scripted agent: /version answers with `version`, POSTs with `post`, /status with the next
// entry of `polls` (the last one repeats).
class ScriptedAgent : public ::testing::Test {
protected:
    // The order matters: the CA signs the server certificate, the server needs that certificate to
    // start, and only a started server has a port to write into the settings.
    void SetUp() override {
        ca_ = std::make_unique<vrntest::TestCa>(config_.dir().path(), "ca");
        // The certificate names the IP address because that is the host the strategy connects to.
        files_ = ca_->IssueServer("agente", "agente", {"IP:127.0.0.1"});
        server_ = std::make_unique<vrntest::HttpsTestServer>(files_.cert, files_.key, [this](const HttpRequest& r) {
            if (r.target == "/version")
                return version_;
            if (r.method == "POST")
                return post_;
            // Whatever is neither /version nor a POST takes the next answer. With two entries the
            // indexes run 0, 1, 1, and so on. polls_ must not be empty: size() - 1 would wrap
            // around and the index would run past the end.
            const size_t i = std::min(polled_++, polls_.size() - 1);
            return polls_[i];
        });
        config_.Write("puerto=" + std::to_string(server_->port()) + "\r\ncertificado_ca=" + ca_->caFile() + "\r\n");
    }

    // The 3050 in the server name is Firebird's port; the agent's comes from the settings that
    // SetUp wrote. Each call builds a new strategy, so a test can change the settings or the
    // scripted answers first.
    std::unique_ptr<TvrnFirebirdStrategyRemote> Strategy() {
        auto s = std::make_unique<TvrnFirebirdStrategyRemote>("SYSDBA", "clave secreta", "127.0.0.1:3050",
                                                              "C:\\Program Files\\Firebird");
        vrn::TvrnEsperasAgente esperas;
        esperas.TimeoutMs = 5000;
        // Records each pause instead of sleeping, so polling tests run at once and can check the
        // lengths. It captures the fixture, which must outlive the strategy.
        esperas.Espera = [this](int ms) { waits_.push_back(ms); };
        s->SetEsperas(esperas);
        return s;
    }

    static HttpResponse Json(int status, const nlohmann::json& j) { return {status, {}, j.dump()}; }

    AgentConfig config_;
    std::unique_ptr<vrntest::TestCa> ca_;
    vrntest::TestCa::ServerFiles files_;
    std::unique_ptr<vrntest::HttpsTestServer> server_;
    // Together these defaults make a whole task succeed: a compatible version, a task id, and OK
    // on the first poll. Tests replace only the answer they are about.
    HttpResponse version_ = Json(200, {{"version_servidor", "1.0.5"}, {"versiones_cliente_compatibles", {"1.0.5"}}});
    HttpResponse post_ = Json(200, {{"task_id", "t1"}, {"sistema", "Linux"}});
    std::vector<HttpResponse> polls_{Json(200, {{"estatus", "OK"}})};
    std::atomic<size_t> polled_{0};
    std::vector<int> waits_;
};

TEST_F(ScriptedAgent, BodiesCarryTheDesignedMembersInOrderAndNoCredentialsElsewhere) {
    // Without a task_id the call ends after the POST, so the POST is the last request recorded.
    post_ = Json(200, {{"sistema", "Linux"}});
    // Bodies are compared as text, so the order of the members counts, as does sending true and
    // false as the strings "True" and "False". Backslashes in paths become slashes, in the install
    // path too. In the Restaurar row the false becomes renombrar, while the final true leaves no
    // member in the body.
    struct Case {
        std::function<void(TvrnFirebirdStrategyRemote&)> call;
        std::string target;
        std::string body;
    } cases[] = {
        {[](auto& s) { s.Respaldar("C:\\d\\a.fdb", "C:\\d\\a.fbk", "C:\\d\\a_ANT.fdb", true); }, "/respaldar-bd",
         R"({"ruta_bd":"C:/d/a.fdb","ruta_respaldo":"C:/d/a.fbk","nombre_respaldo_fdb":"C:/d/a_ANT.fdb","puerto":"3050",)"
         R"("install_path":"C:/Program Files/Firebird","renombrar":"True","usuario":"SYSDBA","contrasena":"clave secreta"})"},
        {[](auto& s) { s.Restaurar("/d/a.fdb", "/d/a.fbk", "", false, true); }, "/restaurar-bd",
         R"({"ruta_bd":"/d/a.fdb","ruta_respaldo":"/d/a.fbk","nombre_respaldo_fdb":"","puerto":"3050",)"
         R"("install_path":"C:/Program Files/Firebird","renombrar":"False","usuario":"SYSDBA","contrasena":"clave secreta"})"},
        {[](auto& s) { s.RestaurarConValidacion("/d/a.fdb", "/d/a.fbk"); }, "/restaurar-bd",
         R"({"ruta_bd":"/d/a.fdb","ruta_respaldo":"/d/a.fbk","nombre_respaldo_fdb":"","puerto":"3050",)"
         R"("install_path":"C:/Program Files/Firebird","renombrar":"True","restaurar_con_validar":"True",)"
         R"("usuario":"SYSDBA","contrasena":"clave secreta"})"},
        {[](auto& s) { s.ProbarRestauracion("/d/año.fbk"); }, "/restaurar-bd",
         R"({"ruta_bd":"","ruta_respaldo":"/d/año.fbk","nombre_respaldo_fdb":"","puerto":"3050",)"
         R"("install_path":"C:/Program Files/Firebird","renombrar":"False","probar_restauracion":"True",)"
         R"("sin_datos":"True","usuario":"SYSDBA","contrasena":"clave secreta"})"},
        {[](auto& s) { s.ValidarEstructura("/d/a.fdb"); }, "/validar-estructura",
         R"({"ruta_bd":"/d/a.fdb","usuario":"SYSDBA","contrasena":"clave secreta","puerto":"3050",)"
         R"("install_path":"C:/Program Files/Firebird"})"},
    };
    for (const auto& c : cases) {
        auto s = Strategy();
        c.call(*s);
        const auto requests = server_->requests();
        // The server keeps the requests of earlier rows, so only the last two are looked at: the
        // version check, then the task.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[requests.size() - 2].target, "/version");
        const HttpRequest post = requests.back();
        EXPECT_EQ(post.target, c.target);
        EXPECT_EQ(post.body, c.body);
        EXPECT_EQ(post.Header("Content-Type"), std::vector<std::string>{"application/json"});
        for (const auto& [n, v] : post.headers)
            EXPECT_EQ(v.find("secreta"), std::string::npos) << n;
    }
    EXPECT_EQ(polled_, 0u) << "an answer without task_id ends the call without polling";
}

TEST_F(ScriptedAgent, ARunningTaskIsPolledEveryPauseUntilOk) {
    // Three polls need just two pauses, since the OK ends the cycle at once.
    polls_ = {Json(200, {{"estatus", "running"}}), Json(200, {{"estatus", "running"}}), Json(200, {{"estatus", "OK"}})};
    Strategy()->Respaldar("/d/a.fdb", "/d/a.fbk", "", false);
    EXPECT_EQ(waits_, (std::vector<int>{5000, 5000}));
    EXPECT_EQ(server_->last().target, "/status?task_id=t1");
}

TEST_F(ScriptedAgent, AFailedTaskGivesItsLinesWithLineEndsAfterTheAgentsSystem) {
    struct Case {
        const char* sistema;
        const char* expected;
    } cases[] = {{"Linux", "uno\r\ndos"}, {"Windows", "uno\ndos"}};
    // The same "uno\ndos" gets carriage returns added when the agent reports Linux and is passed
    // on unchanged when it reports Windows.
    for (const auto& c : cases) {
        polled_ = 0;
        post_ = Json(200, {{"task_id", "t1"}, {"sistema", c.sistema}});
        polls_ = {Json(200, {{"estatus", "error"}, {"msg_error", "uno\ndos"}})};
        try {
            Strategy()->Restaurar("/d/a.fdb", "/d/a.fbk", "", false, false);
            ADD_FAILURE() << "no exception";
        } catch (const vrn::EVrnError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}

TEST_F(ScriptedAgent, SixFailedPollsInARowLoseTheAgentButAnAnswerInBetweenResetsTheCount) {
    const HttpResponse fallo{500, {}, ""};
    const HttpResponse corriendo = Json(200, {{"estatus", "running"}});
    // Ten polls fail in all, but never more than five in a row: the running answer in the middle
    // starts the count again, and the OK arrives before a sixth.
    polls_ = {fallo, fallo, fallo, fallo, fallo, corriendo, fallo, fallo, fallo, fallo, fallo, Json(200, {{"estatus", "OK"}})};
    EXPECT_NO_THROW(Strategy()->Respaldar("/d/a.fdb", "/d/a.fbk", "", false));

    // Starts the count again so that the check at the end covers this second run alone.
    polled_ = 0;
    polls_ = {fallo};
    try {
        Strategy()->Respaldar("/d/a.fdb", "/d/a.fbk", "", false);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::EVrnError& e) {
        EXPECT_EQ(std::string(e.what()), "Se ha perdido la comunicación con el servidor de datos Firebird.\r\n");
    }
    EXPECT_EQ(polled_, 6u);
}

// A task sent and left without an answer may be running: the error says the agent was lost, which
// callers read as "do not touch the files". A request that never left says the agent is not there.
TEST_F(ScriptedAgent, ATaskLeftWithoutAnAnswerIsLostCommunicationNotAPlainFailure) {
    // The version check still succeeds; it is the task's own POST that gets no answer.
    post_.hangUp = true;
    try {
        Strategy()->Restaurar("/d/a.fdb", "/d/a.fbk", "", true, false);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::EVrnError& e) {
        // Searching back from position 0 tests for a prefix, so more detail may follow the fixed
        // sentence.
        EXPECT_EQ(std::string(e.what()).rfind("Se ha perdido la comunicación con el servidor de datos Firebird.\r\n", 0), 0u)
            << e.what();
    }
    // With the server gone the version check, which comes before the task, cannot connect, so no
    // task was sent. The (12029) in the message is what ClasificaErrorEstructura recognizes as
    // AgenteSinRespuesta.
    server_.reset();
    try {
        Strategy()->Restaurar("/d/a.fdb", "/d/a.fbk", "", true, false);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::EVrnError& e) {
        EXPECT_EQ(std::string(e.what()).find("perdido"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("(12029)"), std::string::npos) << e.what();
    }
}

TEST_F(ScriptedAgent, VersionCheckOutcomes) {
    // The list of compatible clients decides, not the server's own number: server 2.0.0 passes
    // because the list has 1.0.5, and an answer without a list passes too. A 401 shows the agent's
    // detail as it is, while a 404 is replaced by a fixed text.
    struct Case {
        nlohmann::json answer;
        int status;
        std::string error; // empty: passes
    } cases[] = {
        {{{"version_servidor", "2.0.0"}, {"versiones_cliente_compatibles", {"1.0.4", "1.0.5"}}}, 200, ""},
        {{{"version_servidor", "2.0.0"}}, 200, ""},
        {{{"version_servidor", "1.0.4"}, {"versiones_cliente_compatibles", {"1.0.4"}}},
         200,
         "La versión (1.0.4) del Agente Servidor de Datos no es compatible con esta versión de Administración de "
         "Sistema (1.0.5)."},
        {{{"detail", "x"}},
         404,
         "No fue posible establecer una correcta comunicación con el Agente Servidor de Datos.\r\nRevise que la "
         "versión del Agente Servidor de Datos sea la correcta para esta versión de Administración del sistema."},
        {{{"detail", "Usuario o contraseña incorrectos."}}, 401, "Usuario o contraseña incorrectos."},
    };
    post_ = Json(200, {{"sistema", "Linux"}});
    for (const auto& c : cases) {
        version_ = Json(c.status, c.answer);
        try {
            Strategy()->ValidarEstructura("/d/a.fdb");
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(c.error, "") << c.answer.dump();
        } catch (const vrn::EVrnError& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.answer.dump();
        }
    }
}

TEST_F(ScriptedAgent, AnAgentWhoseCertificateNobodyVouchesForGetsNothing) {
    // Without the agent's CA in the settings the certificate is refused whatever its subject
    // says, and the credentials never leave this machine.
    config_.Write("puerto=" + std::to_string(server_->port()) + "\r\n");
    try {
        Strategy()->ValidarEstructura("/d/a.fdb");
        ADD_FAILURE() << "no exception";
    } catch (const vrn::EVrnError& e) {
        EXPECT_NE(std::string(e.what()), "");
        // A refused certificate must not look like an agent that is not there, which is what
        // (12029) stands for in these tests.
        EXPECT_EQ(std::string(e.what()).find("(12029)"), std::string::npos) << e.what();
    }
    // Not even /version arrives, because the connection is given up before a request is sent.
    EXPECT_TRUE(server_->requests().empty());
}

// An agent (or whoever answers in its place) that sends the task elsewhere gets the task refused:
// the credentials in the body go to the agent's own address and nowhere else.
TEST_F(ScriptedAgent, ATaskAnsweredWithARedirectFailsAndGoesNowhereElse) {
    vrntest::PlainListener plain;
    for (const int status : {307, 302}) {
        post_ = {status, {{"Location", plain.Url("/respaldar-bd")}}, ""};
        try {
            Strategy()->Respaldar("/d/a.fdb", "/d/a.fbk", "", false);
            ADD_FAILURE() << status << ": no exception";
        } catch (const vrn::EVrnError& e) {
            // The message must carry the status number, so that the user can tell a redirect from
            // another failure.
            EXPECT_NE(std::string(e.what()).find(std::to_string(status)), std::string::npos) << e.what();
        }
        const auto leaked = plain.Received();
        // Connections are counted as well as bytes, so merely opening one to the redirect's
        // address fails the test.
        EXPECT_EQ(leaked.connections, 0) << status << " sent on: " << leaked.bytes;
        EXPECT_EQ(polled_, 0u);
    }
}

TEST_F(ScriptedAgent, FirebirdVersionComesFromItsOwnRequest) {
    // This target is not exactly /version and the request is not a POST, so the scripted agent
    // answers it from polls_. The number arrives as text and is returned as an integer.
    polls_ = {Json(200, {{"version_firebird", "30011"}})};
    EXPECT_EQ(Strategy()->GetFirebirdVersion(), 30011);
    // Here the install path keeps its backslashes, percent-encoded as %5C, unlike in the JSON
    // bodies, where they become slashes.
    EXPECT_EQ(server_->last().target, "/version_firebird?path=C%3A%5CProgram%20Files%5CFirebird");

    polled_ = 0;
    polls_ = {Json(500, {{"detail", "sin servidor"}})};
    // EXPECT_THROW checks only the type, so the inner catch compares the text and then throws
    // again.
    EXPECT_THROW(
        {
            try {
                Strategy()->GetFirebirdVersion();
            } catch (const vrn::EVrnError& e) {
                EXPECT_STREQ(e.what(), "sin servidor");
                throw;
            }
        },
        vrn::EVrnError);
}

} // namespace
