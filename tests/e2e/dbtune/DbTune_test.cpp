// dbtune as an administrator runs it: connection and configuration file written with dbconfig, the
// program started with an argument vector against the real server and the real dbagent, its log
// file and console read back. The program keeps its one-second pauses around every shut-down and
// on-line step, so the runs are few.
#include "TuneTestEnv.h"
#include "CorridaProgramas.h"
#include "EnvGuard.h"
#include "ProcesoExternoVrn.h"
#include "ProgramaHijo.h"
#include "TextCodec.h"
#include "VrnError.h"
#include "AjustesOAuth2Prueba.h"
#include "ServicioOAuthFalso.h"
#include "ServidorSmtpPrueba.h"
#include "XmlRegistryVrn.h"
#include "Base64Vrn.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Programa(const std::string& nombre) { return vrntest::RutaPrograma(nombre); }

using Salida = vrntest::SalidaPrograma;
using vrntest::Contiene;

const char* const kCuentaAvisos = "avisos@varenta.prueba";
const char* const kClaveSmtp = "clave-smtp-prueba";
// "clave-smtp-prueba" as the product stores account passwords (Blowfish under its built-in key).
const char* const kClaveSmtpCifrada = "E1eb3yRorOBtqQgVqWPj1I0TSAt1Aeam3yIiyzgpCkE=";
const char* const kSinCuentas =
    "*** No se encontraron cuentas de correo de avisos en la base de datos de Varenta. No se enviará el correo.";

// The Subject header of a message, its "=?UTF-8?B?...?=" words decoded (the form the mail module
// writes a subject with accents in).
std::string Asunto(const std::string& datos) {
    const std::size_t inicio = datos.find("\r\nSubject: ");
    if (inicio == std::string::npos)
        return {};
    std::string texto;
    std::size_t p = inicio + 11;
    while (true) {
        const std::size_t fin = datos.find("\r\n", p);
        texto += datos.substr(p, fin - p);
        if (fin == std::string::npos || (datos[fin + 2] != ' ' && datos[fin + 2] != '\t'))
            break;
        p = fin + 2;
    }
    std::string asunto;
    for (std::size_t q = 0; q < texto.size();) {
        const std::size_t a = texto.find("=?UTF-8?B?", q);
        if (a == std::string::npos) {
            asunto += texto.substr(q);
            break;
        }
        const std::size_t b = texto.find("?=", a + 10);
        std::string palabra;
        vrn::DecodeBase64(texto.substr(a + 10, b - a - 10), palabra);
        asunto += palabra;
        q = b + 2;
        while (q < texto.size() && (texto[q] == ' ' || texto[q] == '\t'))
            ++q;
    }
    return asunto;
}

class DbTuneE2E : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        // The environment registers the connection "Local" as dbconfig would.
        env_.emplace(*server_, std::vector<std::string>{"ALFA", "BETA"});
        run_.emplace(env_->Dir(), *server_);
    }

    std::string Config(const std::vector<std::string>& empresas) { return run_->Config("O", "1.1", empresas); }

    std::string Archivo(const std::string& n) { return env_->Folder().CompanyFile(n); }

    // The test mail server with its CA in the machine settings and the notification account on it.
    std::unique_ptr<vrntest::ServidorSmtpPrueba> ServidorCorreo() {
        ca_.emplace(env_->Dir().path(), "correo");
        const auto cert = ca_->IssueServer("smtp", "127.0.0.1", {"IP:127.0.0.1"});
        auto smtp = std::make_unique<vrntest::ServidorSmtpPrueba>(env_->Dir().file("buzon"),
                                                                  vrntest::ServidorSmtpPrueba::Modo::StartTls,
                                                                  "127.0.0.1", 0, cert, kCuentaAvisos, kClaveSmtp);
        EXPECT_GT(smtp->Puerto(), 0) << smtp->Diagnostico();
        vrn::TxmlRegistry reg;
        reg.SetRootKey(vrn::HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(reg.OpenKey("\\Software\\Varenta\\Correo", true));
        reg.WriteString("CertificadoCA", ca_->caFile());
        reg.CloseKey();
        env_->Folder().Execute(
            env_->Folder().ConfigFile(),
            {"INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) VALUES (1, "
             "'127.0.0.1', " +
                 std::to_string(smtp->Puerto()) + ", 'N')",
             "INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, SERVIDOR_CORREO_ID, DIR_CORREO, PASSWORD) VALUES (1, "
             "'A', 1, '" +
                 std::string(kCuentaAvisos) + "', '" + kClaveSmtpCifrada + "')"});
        return smtp;
    }

    std::optional<vrntest::TestCa> ca_;
    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::EntornoTune> env_;
    std::optional<vrntest::CorridaProgramas> run_;
};

} // namespace

// One run over a company that is optimised, one in use and one whose file is missing, with
// recipients and an alias: the summary, the exit code, and the log mailed from the notification
// account.
TEST_F(DbTuneE2E, AMixedRunWithRecipients) {
    const auto smtp = ServidorCorreo();
    env_->Folder().AddCompanyRow("GAMMA");
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const vrntest::EstadoBD beta = env_->Estado(Archivo("BETA"));
    auto enUso = env_->Folder().Attach(Archivo("BETA"));
    const std::string logs = run_->CarpetaLogs();
    const Salida s = run_->Corre("dbtune", {Config({"ALFA", "BETA", "GAMMA"}), logs, "admin@empresa.mx", "sucursal"});
    enUso.Detach();
    EXPECT_EQ(s.codigo, 1) << s.err;
    std::string nombre;
    const std::string log = run_->Log(logs, &nombre);
    EXPECT_EQ(nombre.rfind("optimizar_sucursal_", 0), 0u) << nombre;
    const std::string resumen = "1 bases de datos se optimizaron correctamente.\r\n"
                                "1 bases de datos no se optimizaron por estar ocupadas.\r\n"
                                "1 bases de datos no se optimizaron por errores.\r\n";
    // The mail line is the last one, completed by "ok", without a line break after it.
    EXPECT_TRUE(log.ends_with(resumen + "Enviando log por correo... ok")) << log;
    EXPECT_TRUE(Contiene(log, "  El proceso de optimización terminó correctamente.\r\n")) << log;
    // The console shows the same run in UTF-8 with LF.
    EXPECT_TRUE(Contiene(s.out, "1 bases de datos no se optimizaron por estar ocupadas.\n")) << s.out;
    EXPECT_TRUE(s.out.ends_with("Enviando log por correo... ok\n")) << s.out;
    EXPECT_FALSE(Contiene(s.out, server_->password));
    EXPECT_FALSE(Contiene(s.out, kClaveSmtp));
    const auto recibidos = smtp->Mensajes();
    ASSERT_EQ(recibidos.size(), 1u) << smtp->Diagnostico();
    EXPECT_EQ(recibidos[0].De, kCuentaAvisos);
    EXPECT_EQ(recibidos[0].Para, std::vector<std::string>{"admin@empresa.mx"});
    EXPECT_EQ(Asunto(recibidos[0].Datos), "Resultado de optimización de base de datos - sucursal")
        << recibidos[0].Datos;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
    EXPECT_EQ(env_->Estado(Archivo("BETA")), beta);
}

// A login whose password has an "ñ", written by dbconfig into the configuration file the tools
// read: the whole run goes through, the program's own attachments and services and the agent's
// work with the same credentials.
TEST_F(DbTuneE2E, APasswordWithAnAccentRunsEndToEnd) {
    vrntest::FbTestUser user(*server_, "contraseña-Ñ", true);
    vrntest::FbTestServer login = *server_;
    login.user = user.name();
    login.password = user.password();
    vrntest::CorridaProgramas run(env_->Dir(), login);
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const std::string logs = run.CarpetaLogs();
    const Salida s = run.Corre("dbtune", {run.Config("O", "1.1", {"ALFA"}), logs});
    EXPECT_EQ(s.codigo, 1) << s.err;
    const std::string log = run.Log(logs);
    EXPECT_TRUE(Contiene(log, "  El proceso de optimización terminó correctamente.\r\n")) << log;
    EXPECT_TRUE(Contiene(log, "1 bases de datos se optimizaron correctamente.")) << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
    EXPECT_FALSE(Contiene(s.out + s.err + env_->Agente().log(), user.password()));
}

// The console is a pipe that nobody reads: the run goes on and the log is whole.
TEST_F(DbTuneE2E, OutputToAClosedPipe) {
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    int tuberia[2];
    ASSERT_EQ(::pipe(tuberia), 0);
    ::close(tuberia[0]);
    const std::string logs = run_->CarpetaLogs();
    const Salida s = run_->Corre("dbtune", {Config({"ALFA"}), logs}, {}, tuberia[1]);
    ::close(tuberia[1]);
    EXPECT_EQ(s.codigo, 1) << s.err;
    const std::string log = run_->Log(logs);
    EXPECT_TRUE(Contiene(log, "  El proceso de optimización terminó correctamente.\r\n \r\n"
                              "1 bases de datos se optimizaron correctamente."))
        << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
    // The console that stopped is reported at the end, on standard error and in the log.
    const std::string aviso = "No fue posible escribir en la consola: " + std::string(std::strerror(EPIPE)) + ".";
    EXPECT_EQ(s.err, aviso + "\n");
    EXPECT_TRUE(log.ends_with("\r\n" + aviso)) << log;
}

// Two runs on the same database at once: one optimises it, the other refuses.
TEST_F(DbTuneE2E, TwoConcurrentRuns) {
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const std::string config = Config({"ALFA"});
    const std::string logs[2] = {run_->CarpetaLogs(), run_->CarpetaLogs()};
    vrn::TvrnProcesoExterno procesos[2];
    for (int i = 0; i < 2; ++i)
        procesos[i] = run_->Lanza("dbtune", {config, logs[i]}, env_->Dir().file("c.out" + std::to_string(i)),
                                  env_->Dir().file("c.err" + std::to_string(i)));
    int optimizadas = 0, rechazadas = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run_->Espera(procesos[i]), 1);
        const std::string log = run_->Log(logs[i]);
        optimizadas += Contiene(log, "1 bases de datos se optimizaron correctamente.");
        rechazadas += Contiene(log, "Otra ejecución del programa está optimizando la base de datos ALFA");
    }
    EXPECT_EQ(optimizadas, 1);
    EXPECT_EQ(rechazadas, 1);
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
}

// dbtune killed right after the backup leaves the database off line; the next run knows that it
// was its own doing, finishes the work and brings it back.
TEST_F(DbTuneE2E, KilledAfterTheBackupThenARerunSucceeds) {
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const std::string config = Config({"ALFA"});
    const std::string out = env_->Dir().file("k.out");
    vrn::TvrnProcesoExterno proceso =
        run_->Lanza("dbtune", {config, run_->CarpetaLogs()}, out, env_->Dir().file("k.err"));
    ASSERT_TRUE(proceso.Activo());
    bool respaldado = false;
    for (int i = 0; i < 6000 && !respaldado; ++i) {
        respaldado = Contiene(vrntest::ReadAll(out), "Respaldando la base de datos ALFA...  ok");
        if (!respaldado)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    proceso.Senal(SIGKILL);
    run_->Espera(proceso);
    ASSERT_TRUE(respaldado) << vrntest::ReadAll(out);
    EXPECT_GT(env_->Estado(Archivo("ALFA")).modoShutdown, 0) << "the killed run left it off line";

    const std::string logs = run_->CarpetaLogs();
    const Salida s = run_->Corre("dbtune", {config, logs});
    EXPECT_EQ(s.codigo, 1) << s.err;
    const std::string log = run_->Log(logs);
    EXPECT_TRUE(Contiene(log, "  La base de datos ALFA quedó fuera de línea por una optimización anterior que no "
                              "terminó; se procesará de nuevo.\r\n"))
        << log;
    EXPECT_TRUE(Contiene(log, "1 bases de datos se optimizaron correctamente.")) << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
}

// Without a log folder only the console shows the body's lines; a wrong address drops the mail,
// a right one reaches the mail step, whose reason for not sending shows on the console; the exit
// code stays the run's.
TEST_F(DbTuneE2E, RecipientsWithoutALogFolder) {
    const std::string config = Config({"ALFA"});
    const std::string sinCarpeta = "La ruta para archivar logs está incorrecta, se continuará sin registrar el log.\n";
    Salida s = run_->Corre("dbtune", {config, "", "admin@empresa.mx;no es correo"});
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_EQ(s.out.rfind(sinCarpeta +
                              "\nUna de las direcciones de correo electrónico está incorrecta, no se enviará el "
                              "correo.\n",
                          0),
              0u)
        << s.out;
    EXPECT_FALSE(Contiene(s.out, "Enviando log por correo")) << s.out;

    s = run_->Corre("dbtune", {config, "", "admin@empresa.mx"});
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_EQ(s.out, sinCarpeta + "Enviando log por correo... " + "  " + kSinCuentas + "\n");
}

// The log through the providers' APIs, with the endpoints in the administrator's OAuth2 settings:
// a Google account delivers to the Gmail API; Microsoft Graph refusing the message puts its
// reason in the log, and the run's exit code stays the run's.
TEST_F(DbTuneE2E, TheLogThroughGmailAndGraph) {
    ASSERT_EQ(::geteuid(), 0u) << "the OAuth2 settings file is trusted only when root owns it: this test runs as root";
    vrntest::ServicioOAuthFalso servicio(env_->Dir().path());
    vrntest::EscribeAjustesOAuth2(env_->Dir().file("Varenta/oauth2.conf"), servicio.Ajustes());
    servicio.RespondeTokens("ya29.acceso-e2e");
    servicio.Responde("/tokeninfo", "{}");
    servicio.Responde("/gmail/v1/users/me/messages/send", "{\"id\":\"18c2f\"}");
    servicio.Responde("/v1.0/me", "{}");
    servicio.Responde("/v1.0/me/sendMail",
                      vrntest::HttpResponse{403, {}, "{\"error\":{\"code\":\"x\",\"message\":\"Access is denied\"}}"});
    env_->Folder().AddCompanyRow("GAMMA"); // no file: the run is short and fails
    const std::string config = Config({"GAMMA"});
    const auto cuenta = [&](const char* proveedor) {
        env_->Folder().Execute(
            env_->Folder().ConfigFile(),
            {"DELETE FROM CUENTAS_CORREO", "DELETE FROM SERVIDORES_CORREO",
             std::string("INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, PROVEEDOR_AUTENTICACION) VALUES (1, '") +
                 proveedor + "')",
             "INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, SERVIDOR_CORREO_ID, DIR_CORREO, REFRESH_TOKEN) "
             "VALUES (1, 'A', 1, '" +
                 std::string(kCuentaAvisos) + "', '1//refresco-e2e')"});
    };

    cuenta("G");
    const std::string logs = run_->CarpetaLogs();
    Salida s = run_->Corre("dbtune", {config, logs, "admin@empresa.mx", "sucursal"});
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_TRUE(Contiene(s.out, "Enviando log por correo... ok")) << s.out;
    const auto envios = servicio.PeticionesA("/gmail/v1/users/me/messages/send");
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_EQ(envios[0].Encabezado("Authorization"), "Bearer ya29.acceso-e2e");

    cuenta("M");
    s = run_->Corre("dbtune", {config, logs, "admin@empresa.mx", "sucursal"});
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_TRUE(Contiene(s.out, "*** Ocurrió un error al enviar el correo: Microsoft Graph no aceptó el correo: HTTP "
                                "403: Access is denied"))
        << s.out;
    EXPECT_EQ(servicio.PeticionesA("/v1.0/me/sendMail").size(), 1u);
    EXPECT_FALSE(Contiene(s.out + s.err, "ya29.") || Contiene(s.out + s.err, "1//refresco"));
}

// SIGHUP (the terminal went away) while the agent backs the database up: dbtune stops waiting,
// brings the database back on line once the server's backup lets go of it, says where it stopped
// and ends with 129. The agent, finding the database on line, never takes it off line again.
TEST_F(DbTuneE2E, AStopSignalDuringTheBackupBringsTheDatabaseBackOnLine) {
    env_->Folder().Execute(
        Archivo("ALFA"), {"EXECUTE BLOCK AS DECLARE I INTEGER = 1000; BEGIN WHILE (I < 300000) DO BEGIN "
                          "INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES (:I, 'CLIENTE ' || :I || ' ' "
                          "|| LPAD('', 40, 'X'), 'XAXX010101000', 1); I = I + 1; END END"});
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const std::string logs = run_->CarpetaLogs();
    vrntest::ProgramaHijo p(Programa("dbtune"), {Config({"ALFA", "BETA"}), logs}, env_->Dir().file("hup.out"),
                            env_->Dir().file("hup.err"), {"VRN_COMMON_APPDATA=" + env_->Dir().path()});
    ASSERT_TRUE(p.Arrancado());
    ASSERT_TRUE(p.EsperaTexto("Respaldando la base de datos ALFA...")) << p.Salida();
    p.Senal(SIGHUP);
    EXPECT_EQ(p.Espera(), 129) << p.Error();
    const std::string log = run_->Log(logs);
    // A stop, not a failed backup.
    EXPECT_FALSE(Contiene(log, "al respaldar")) << log;
    EXPECT_TRUE(Contiene(log, "  *** El proceso se interrumpió por la señal SIGHUP.\r\n")) << log;
    EXPECT_TRUE(Contiene(log, "  La base de datos ALFA se puso nuevamente en línea.\r\n")) << log;
    EXPECT_TRUE(Contiene(log, "El proceso se interrumpió por la señal SIGHUP durante la base de datos ALFA.\r\n"
                              "No se procesaron: BETA."))
        << log;
    EXPECT_FALSE(Contiene(log, "Optimización de BETA")) << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
    // The lock no longer says the run took the database off line.
    EXPECT_EQ(vrntest::ReadAll(env_->Datos() + "ALFA.dbtune.lock"), "");
    // The agent's backup went on after the program left; it ends without touching the database.
    for (int i = 0; i < 600 && !Contiene(env_->Agente().log(), "(respaldo de " + Archivo("ALFA") + ")"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa) << env_->Agente().log();
}

// SIGTERM while the agent checks the structure (the agent stalled, so the check is surely under
// way): a stop, reported as one; nothing is said against the database's structure, which goes back
// on line as it was.
TEST_F(DbTuneE2E, AStopSignalDuringTheStructureCheckIsNoStructureProblem) {
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const std::string logs = run_->CarpetaLogs();
    env_->Agente().Signal(SIGSTOP);
    vrntest::ProgramaHijo p(Programa("dbtune"), {Config({"ALFA", "BETA"}), logs}, env_->Dir().file("est.out"),
                            env_->Dir().file("est.err"), {"VRN_COMMON_APPDATA=" + env_->Dir().path()});
    ASSERT_TRUE(p.Arrancado());
    ASSERT_TRUE(p.EsperaTexto("Validando estructura de la base de datos ALFA")) << p.Salida();
    p.Senal(SIGTERM);
    EXPECT_EQ(p.Espera(), 143) << p.Error();
    env_->Agente().Signal(SIGCONT);
    const std::string log = run_->Log(logs);
    for (const char* ajeno : {"al validar la estructura", "NOTA:", "Callback aborted"})
        EXPECT_FALSE(Contiene(log, ajeno)) << ajeno << "\n" << log;
    EXPECT_TRUE(Contiene(log, "  *** El proceso se interrumpió por la señal SIGTERM.\r\n \r\n"
                              "El proceso se interrumpió por la señal SIGTERM durante la base de datos ALFA.\r\n"
                              "No se procesaron: BETA."))
        << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
    EXPECT_EQ(vrntest::ReadAll(env_->Datos() + "ALFA.dbtune.lock"), "");
}

// The log folder on a file system with no room left: the run goes on and optimises the database,
// and at its end standard error says the log could not be written and why, instead of leaving
// an empty log behind a console that reports success.
// The agent is held at its most exposed moments (right before it copies the database it backs up,
// right before it takes hold of it for the swap, and while it holds it) while dbtune is stopped
// and puts the database back on line, and a user works in it. What the log says of the database
// is what the server says once everything has ended: the agent, going on, changes neither the
// state nor the file of a database dbtune put on line; a swap it had already begun ends, and the
// log says which database dbtune put on line.
TEST_F(DbTuneE2E, AStopAtTheAgentsMostExposedMomentsLeavesTheStateTheLogTells) {
    vrntest::ScratchDir puntos;
    vrntest::EnvGuard hook("VRN_AGENTE_PUNTOS_PRUEBA", puntos.path().c_str());
    // Short status polls, so that dbtune sees the stop within a second.
    env_->ArrancaAgente("espera_respuesta_ms=300\n");
    const std::string archivo = Archivo("ALFA");
    const std::vector<std::string> orden = {"antes-de-copiar", "antes-de-retener", "retenida"};
    for (std::size_t i = 0; i < orden.size(); ++i) {
        SCOPED_TRACE(orden[i]);
        for (std::size_t j = 0; j < orden.size(); ++j)
            if (j != i)
                vrntest::PuntoDelAgente(puntos.path(), orden[j]).Sigue();
        vrntest::PuntoDelAgente alto(puntos.path(), orden[i]);
        const auto fallas = [&] {
            const std::string log = env_->Agente().log();
            std::size_t n = 0;
            for (std::size_t p = 0; (p = log.find(") con error en ", p)) != std::string::npos; ++p)
                ++n;
            return n;
        };
        const std::size_t antes = fallas();
        const std::string logs = run_->CarpetaLogs();
        vrntest::ProgramaHijo p(Programa("dbtune"), {Config({"ALFA"}), logs}, env_->Dir().file(orden[i] + ".out"),
                                env_->Dir().file(orden[i] + ".err"), {"VRN_COMMON_APPDATA=" + env_->Dir().path()});
        ASSERT_TRUE(p.Arrancado());
        ASSERT_TRUE(alto.Espera()) << p.Salida();
        p.Senal(SIGTERM);
        if (orden[i] == "retenida") {
            // dbtune's attempts to put it on line meet the hold; the swap then ends, and dbtune's
            // next attempt puts the restored copy on line.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            alto.Sigue();
            EXPECT_EQ(p.Espera(), 143) << p.Error();
            const std::string log = run_->Log(logs);
            EXPECT_TRUE(Contiene(log, "  La base de datos ALFA se puso nuevamente en línea.\r\n")) << log;
            EXPECT_TRUE(Contiene(log, "el agente llegó a poner la base de datos restaurada en " + archivo)) << log;
            EXPECT_EQ(env_->Estado(archivo).modoShutdown, 0) << log;
            EXPECT_TRUE(std::filesystem::exists(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb")) << log;
            continue;
        }
        EXPECT_EQ(p.Espera(), 143) << p.Error();
        const std::string log = run_->Log(logs);
        EXPECT_TRUE(Contiene(log, "  La base de datos ALFA se puso nuevamente en línea.\r\n")) << log;
        EXPECT_TRUE(Contiene(log, "no se movió ningún archivo") || orden[i] == "antes-de-copiar") << log;
        EXPECT_EQ(env_->Estado(archivo).modoShutdown, 0) << log;

        env_->Folder().Execute(archivo, {"UPDATE ZONAS SET NOMBRE = 'DESPUES' WHERE ID_ZONA = 1"});
        alto.Sigue();
        for (int k = 0; k < 600 && fallas() == antes; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_GT(fallas(), antes) << env_->Agente().log();
        EXPECT_EQ(env_->Estado(archivo).modoShutdown, 0) << env_->Agente().log();
        EXPECT_EQ(env_->Folder().Column(archivo, "SELECT NOMBRE FROM ZONAS WHERE ID_ZONA = 1").at(0), "DESPUES");
        EXPECT_FALSE(std::filesystem::exists(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb"));
        env_->Folder().Execute(archivo, {"UPDATE ZONAS SET NOMBRE = 'ZONA 1' WHERE ID_ZONA = 1"});
    }
}

TEST_F(DbTuneE2E, ALogFolderWithoutRoomIsReportedAtTheEnd) {
    const std::string logs = run_->CarpetaLogs();
    if (::mount("tmpfs", logs.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        const int error = errno;
        GTEST_FAIL() << "cannot mount a small file system on " << logs << " (needs root): " << std::strerror(error);
    }
    {
        std::ofstream relleno(logs + "/relleno", std::ios::binary);
        const std::string bloque(4096, 'x');
        while (relleno.write(bloque.data(), static_cast<std::streamsize>(bloque.size())))
            relleno.flush();
    }
    const Salida s = run_->Corre("dbtune", {Config({"ALFA"}), logs});
    ::umount2(logs.c_str(), MNT_DETACH);
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_TRUE(Contiene(s.out, "1 bases de datos se optimizaron correctamente.")) << s.out;
    EXPECT_EQ(s.err.rfind("No fue posible escribir el log " + logs + "/optimizar_", 0), 0u) << s.err;
    EXPECT_TRUE(Contiene(s.err, std::strerror(ENOSPC))) << s.err;
}
