// dbtune's process against the real server and the real dbagent: the exact log of a successful
// run, the summary of a mixed run, and what the process does so that a database never ends away
// from its path, damaged or off line.
#include "AlSalirVrn.h"
#include "OptimizarDBWindowsVrn.h"

#include "ConexionesVrn.h"
#include "CorridaMttoPrueba.h"
#include "FirebirdFuncs.h"
#include "FirebirdRemoteStrategyVrn.h"
#include "FuncionesMantenimientoDB.h"
#include "ObserverMemVrn.h"
#include "ParametrosCapturaVrn.h"
#include "TextCodec.h"
#include "TuneTestEnv.h"
#include "AgenteTareaFallida.h"
#include "HttpsTestServer.h"
#include "AjustesOAuth2Prueba.h"
#include "Base64Vrn.h"
#include "ServicioOAuthFalso.h"
#include "ServidorSmtpPrueba.h"
#include "XmlRegistryVrn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vrn;
namespace fs = std::filesystem;

namespace {

struct Corrida {
    std::string memoria; // the memory observer's buffer
    std::string log;     // the log file, decoded from Windows-1252
};

// The shut-down runner without its pauses.
void PreparaOperaciones(TvrnFuncionesMantenimientoBD& f) {
    f.SetEspera([](int) {});
}

class OptimizarDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        env_.emplace(*server_, std::vector<std::string>{"ALFA", "BETA"});
        proceso_ = std::make_shared<TvrnOptimizarDBWindows>();
        proceso_->SetPreparaOperaciones(PreparaOperaciones);
        proceso_->SetMarcaTiempo([] { return std::string("20260102_030405"); });
    }

    // Runs the process over the databases through the run manager, with a memory observer and a
    // log file, as dbtune does.
    Corrida Corre(const std::vector<std::string>& bases, const std::string& tipo = "EM") {
        auto memoria = std::make_shared<TvrnObserverMem>();
        TvrnParametrosCaptura p;
        p.SetParamValue("USER_NAME", server_->user);
        p.SetParamValue("PASSWORD", server_->password);
        p.SetParamValue("CONEXION", "Local");
        p.SetParamValue("TIPO_DB", tipo);
        // alRecibir_ watches the messages on their way, to act at a given step.
        std::string log =
            vrntest::CorreProcesoMtto(proceso_, bases, p, env_->Dir().file("optimizar.log"), alRecibir_, {memoria});
        return {memoria->Buffer(), std::move(log)};
    }

    std::string Archivo(const std::string& n) { return env_->Folder().CompanyFile(n); }

    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::EntornoTune> env_;
    std::shared_ptr<TvrnOptimizarDBWindows> proceso_;
    std::function<void(const std::string&)> alRecibir_;
};

// The lines of a successful optimisation, as the run manager indents them.
std::string Exito(const std::string& nombre, const std::string& temporal, bool esConfig) {
    return "Optimización de " + nombre + ":\r\n" +                                                        //
           "  Poniendo fuera de línea la base de datos " + nombre + "...  ok\r\n" +                       //
           "  Diagnosticando base de datos " + nombre + "...  ok\r\n" +                                   //
           "  Validando estructura de la base de datos " + nombre +                                       //
           (esConfig ? "" : " [esto puede tardar unos minutos]") + "...  ok\r\n" +                        //
           "  Respaldando la base de datos " + nombre + "...  ok\r\n" +                                   //
           "  Moviendo la base de datos " + nombre + " original al archivo " + temporal + "...  ok\r\n" + //
           "  Restaurando respaldo de base de datos " + nombre + "...  ok\r\n" +                          //
           "  Diagnosticando base de datos " + nombre + " recién restaurada...  ok\r\n" +                 //
           "  El proceso de optimización terminó correctamente.\r\n" +                                    //
           " \r\n";
}

std::string Mayusculas(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

using vrntest::Agranda;
using vrntest::EsperaTrabajoAgente;
using vrntest::TrabajosAgente;

} // namespace

TEST_F(OptimizarDBTest, ACompanyAndTheConfigurationAreOptimisedWithAnExactLog) {
    struct Caso {
        std::string nombre, tipo, archivo, temporal, respaldo;
        bool esConfig;
    };
    const std::string d = env_->Datos();
    // The configuration first: its backup folder is two levels below a "Respaldos" that does not
    // exist yet.
    const std::vector<Caso> casos = {
        {"Config", "KX", d + "System/Config.fdb", d + "System/Config_ANT_TEMP_VRN.fdb",
         d + "Respaldos/System/Config_MANTENIMIENTO.fbk", true},
        {"ALFA", "EM", d + "ALFA.fdb", d + "ALFA_ANT_TEMP_VRN.fdb", d + "Respaldos/ALFA_MANTENIMIENTO.fbk", false},
    };
    for (const Caso& c : casos) {
        const vrntest::EstadoBD antes = env_->Estado(c.archivo, c.esConfig);
        const Corrida r = Corre({c.nombre}, c.tipo);
        const std::string esperado =
            Exito(c.nombre, c.temporal, c.esConfig) + "1 bases de datos se optimizaron correctamente.\r\n";
        EXPECT_EQ(r.memoria, esperado);
        // The log file ends without a line break after its last line.
        EXPECT_EQ(r.log, esperado.substr(0, esperado.size() - 2));
        EXPECT_EQ(env_->Estado(c.archivo, c.esConfig), antes) << c.nombre;
        EXPECT_EQ(antes.modoShutdown, 0);
        // The previous database stays under the temporary name, beside the backup.
        EXPECT_TRUE(fs::exists(c.temporal)) << c.temporal;
        EXPECT_TRUE(fs::exists(c.respaldo)) << c.respaldo;
    }
    EXPECT_EQ(proceso_->GetDescProcMtto(), "optimizaron");
}

TEST_F(OptimizarDBTest, AMixedRunCountsOneOptimisedOneBusyAndOneFailed) {
    // GAMMA is listed but has no database file.
    env_->Folder().AddCompanyRow("GAMMA");
    const vrntest::EstadoBD beta = env_->Estado(Archivo("BETA"));
    auto enUso = env_->Folder().Attach(Archivo("BETA"));
    const Corrida r = Corre({"ALFA", "BETA", "GAMMA"});
    enUso.Detach();
    EXPECT_TRUE(Contiene(r.memoria, Exito("ALFA", env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb", false)));
    // The busy database: its users after the failure, with blanks of their own per level.
    EXPECT_TRUE(Contiene(r.memoria, "  Poniendo fuera de línea la base de datos BETA... \r\n"
                                    "    Se presentó un error al poner fuera de línea BETA.\r\n"))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "      Se detectaron los siguientes usuarios conectados:\r\n        " +
                                        Mayusculas(server_->user) + "\r\n"))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "Optimización de GAMMA:\r\n \r\n  *** No fue posible terminar el proceso de "
                                    "optimización. Ocurrió el siguiente error: \r\n"))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "1 bases de datos se optimizaron correctamente.\r\n"
                                    "1 bases de datos no se optimizaron por estar ocupadas.\r\n"
                                    "1 bases de datos no se optimizaron por errores.\r\n"))
        << r.memoria;
    EXPECT_EQ(env_->Estado(Archivo("BETA")), beta);
    EXPECT_FALSE(fs::exists(env_->Datos() + "BETA_ANT_TEMP_VRN.fdb"));
}

// Each case breaks one thing; afterwards the database must be at its path, on line, with its rows,
// and the log must say what happened to it.
TEST_F(OptimizarDBTest, AFailureNeverLeavesTheDatabaseAwayFromItsPathOrOffLine) {
    const std::string respaldo = env_->Datos() + "Respaldos/ALFA_MANTENIMIENTO.fbk";
    struct Caso {
        std::string nombre;
        std::function<void()> prepara; // before the run
        std::string paso;              // the step at whose message `actua` runs
        std::function<void()> actua;
        int resultado;
        std::vector<std::string> enLog;
    };
    const std::string enLinea = "  La base de datos ALFA se puso nuevamente en línea.\r\n";
    // After a lost agent the process moves nothing, brings the database back on line (which keeps
    // the agent from replacing it later) and says so.
    const std::string kTareaIncierta =
        "  La comunicación con el Agente Servidor de Datos se interrumpió y su tarea puede seguir en curso; no se "
        "movió ningún archivo. La base de datos está en " +
        Archivo("ALFA") + " y volvió a estar en línea, por lo que el agente ya no la reemplazará.\r\n";
    // The first case lets the process make the backup folder, owned like the data folder, so that
    // the server can write there in the next ones.
    const std::vector<Caso> casos = {
        {"the backup is truncated before the restore",
         [&] { fs::remove_all(respaldo); },
         "Restaurando respaldo",
         [&] { fs::resize_file(respaldo, fs::file_size(respaldo) / 2); },
         rpFallo,
         {"*** Ocurrió un error al restaurar la base de datos ALFA.", enLinea}},
        {"the agent fails the backup (its name is taken by a folder)",
         [&] { fs::create_directories(respaldo); },
         "",
         nullptr,
         rpFallo,
         {"*** Ocurrió un error al respaldar la base de datos ALFA.", enLinea}},
        {"the agent cannot be reached",
         [&] { env_->EscribeConfigAgente(1); },
         "",
         nullptr,
         rpFallo,
         {"(12029)", "Revise que el Agente Servidor de Datos se encuentre en ejecución",
          "NOTA: Es necesario contactar a su distribuidor Varenta y compartirle los siguientes detalles:"}},
        {"the agent dies as the backup starts (an earlier backup file exists)",
         [&] { vrntest::WriteAll(respaldo, "respaldo anterior"); },
         "Respaldando la base de datos",
         [&] { env_->DetieneAgente(SIGKILL); },
         rpFallo,
         {"*** Ocurrió un error al respaldar la base de datos ALFA.", kTareaIncierta, enLinea}},
        {"the agent dies as the restore starts",
         nullptr,
         "Restaurando respaldo",
         [&] { env_->DetieneAgente(SIGKILL); },
         rpFallo,
         {"*** Ocurrió un error al restaurar la base de datos ALFA.", kTareaIncierta, enLinea}},
        {"a user attaches during the structure check",
         nullptr,
         "Validando estructura",
         [&] { /* set below */ },
         rpOcupada,
         {"Se detectaron los siguientes usuarios conectados:"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (!env_->Agente().running())
            env_->ArrancaAgente();
        env_->EscribeConfigAgente(env_->Agente().port());
        const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
        if (c.prepara)
            c.prepara();
        std::optional<vrntest::FbAttachment> usuario;
        alRecibir_ = [&](const std::string& t) {
            if (c.paso.empty() || t.rfind(c.paso, 0) != 0)
                return;
            if (c.resultado == rpOcupada)
                usuario.emplace(env_->Folder().Attach(Archivo("ALFA")));
            else
                c.actua();
        };
        std::string descError;
        proceso_ = std::make_shared<TvrnOptimizarDBWindows>();
        proceso_->SetPreparaOperaciones(PreparaOperaciones);
        const Corrida r = Corre({"ALFA"});
        if (usuario)
            usuario->Detach();
        for (const auto& texto : c.enLog)
            EXPECT_TRUE(Contiene(r.memoria, texto)) << texto << "\n" << r.memoria;
        EXPECT_TRUE(Contiene(r.memoria, c.resultado == rpOcupada ? "no se optimizaron por estar ocupadas"
                                                                 : "no se optimizaron por errores"))
            << r.memoria;
        EXPECT_EQ(env_->Estado(Archivo("ALFA")), antes) << r.memoria;
        if (c.nombre.find("earlier backup") != std::string::npos) {
            EXPECT_EQ(vrntest::ReadAll(respaldo), "respaldo anterior");
        }
        alRecibir_ = nullptr;
        std::error_code ec;
        fs::remove_all(respaldo, ec);
        fs::remove(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb", ec);
    }
}

// The agent's work stopped half-way: the backup file runs out of room, or the agent dies while the
// server writes the backup or the restored copy. The database, and an earlier backup, stay as they
// were; after a lost agent nothing is moved. The database is made large enough (some 40 MB) for the
// kill to land while the server is still writing.
TEST_F(OptimizarDBTest, AnAgentTaskStoppedHalfWayLeavesTheDatabaseAndThePreviousBackupAsTheyWere) {
    const std::string archivo = Archivo("ALFA");
    Agranda(*env_, archivo);
    const std::string respaldos = env_->Datos() + "Respaldos";
    const std::string respaldo = respaldos + "/ALFA_MANTENIMIENTO.fbk";
    const std::string enLinea = "  La base de datos ALFA se puso nuevamente en línea.\r\n";
    const std::string kTareaIncierta =
        "  La comunicación con el Agente Servidor de Datos se interrumpió y su tarea puede seguir en curso; no se "
        "movió ningún archivo. La base de datos está en " +
        archivo + " y volvió a estar en línea, por lo que el agente ya no la reemplazará.\r\n";
    const auto& trabajos = TrabajosAgente;
    struct stat datos {};
    ASSERT_EQ(::stat(env_->Datos().c_str(), &datos), 0);

    struct Caso {
        std::string nombre;
        std::string paso;    // the step during which the agent is killed; empty: not killed
        std::string carpeta; // where the agent's work file of that step appears
        std::string tipo;
        std::string error;
    };
    const std::vector<Caso> casos = {
        {"the backup runs out of room half-written", "", respaldos, "respaldo",
         "*** Ocurrió un error al respaldar la base de datos ALFA."},
        {"the agent is killed while the server writes the backup", "Respaldando la base de datos", respaldos,
         "respaldo", "*** Ocurrió un error al respaldar la base de datos ALFA."},
        {"the agent is killed while the server writes the restored copy", "Restaurando respaldo", env_->Datos(),
         "restauracion", "*** Ocurrió un error al restaurar la base de datos ALFA."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (!env_->Agente().running())
            env_->ArrancaAgente();
        const vrntest::EstadoBD antes = env_->Estado(archivo);
        fs::create_directories(respaldos);
        ASSERT_EQ(::chown(respaldos.c_str(), datos.st_uid, datos.st_gid), 0);
        bool montado = false;
        if (c.paso.empty()) {
            // Room for the earlier backup and a little more: far less than the new one needs.
            if (::mount("tmpfs", respaldos.c_str(), "tmpfs", 0, "size=256k,mode=0770") != 0) {
                std::cout << "skipped: cannot mount a small file system here\n";
                continue;
            }
            montado = true;
            ASSERT_EQ(::chown(respaldos.c_str(), datos.st_uid, datos.st_gid), 0);
        }
        vrntest::WriteAll(respaldo, "respaldo anterior");

        // Kills the agent as soon as the server has written part of the work file.
        std::atomic<bool> fin{false}, matado{false};
        std::thread vigia;
        alRecibir_ = [&](const std::string& t) {
            if (c.paso.empty() || t.rfind(c.paso, 0) != 0 || vigia.joinable())
                return;
            vigia = std::thread([&] {
                if (EsperaTrabajoAgente(c.carpeta, c.tipo, fin)) {
                    env_->DetieneAgente(SIGKILL);
                    matado = true;
                }
            });
        };
        proceso_ = std::make_shared<TvrnOptimizarDBWindows>();
        proceso_->SetPreparaOperaciones(PreparaOperaciones);
        const Corrida r = Corre({"ALFA"});
        fin = true;
        if (vigia.joinable())
            vigia.join();
        alRecibir_ = nullptr;

        EXPECT_TRUE(Contiene(r.memoria, c.error)) << r.memoria;
        EXPECT_TRUE(Contiene(r.memoria, enLinea)) << r.memoria;
        EXPECT_TRUE(Contiene(r.memoria, "1 bases de datos no se optimizaron por errores.")) << r.memoria;
        EXPECT_EQ(env_->Estado(archivo), antes) << r.memoria;
        // The earlier backup gives way only to a complete new one.
        if (c.tipo == "respaldo") {
            EXPECT_TRUE(vrntest::ReadAll(respaldo) == "respaldo anterior");
        }
        EXPECT_FALSE(fs::exists(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb"));
        if (c.paso.empty()) {
            // The agent was there to clean up after the failed service.
            EXPECT_TRUE(trabajos(respaldos, "respaldo").empty());
        } else {
            EXPECT_TRUE(matado) << "the agent's work file never appeared: the kill did not land half-way";
            EXPECT_TRUE(Contiene(r.memoria, kTareaIncierta)) << r.memoria;
            // The half-written work file stays until the agent starts again, which clears it.
            env_->ArrancaAgente();
            EXPECT_TRUE(trabajos(c.carpeta, c.tipo).empty());
        }
        if (montado) {
            EXPECT_EQ(::umount2(respaldos.c_str(), MNT_DETACH), 0);
        }
        std::error_code ec;
        fs::remove_all(respaldos, ec);
    }
}

// The structure check's failure as the log shows it: the note in place of the placeholder, the
// script lines in bold, and a "%" of the agent's text left alone. The database stays on line.
TEST_F(OptimizarDBTest, AStructureErrorIsReportedWithItsScriptLinesInBold) {
    const std::string error = "Statement failed 100% %s\r\nAfter line 12 in file x.sql\r\nAfter line 140 in file x.sql";
    vrntest::HttpsTestServer agente(env_->Certificado().cert, env_->Certificado().key,
                                    vrntest::AgenteTareaFallida("Windows", error));
    env_->EscribeConfigAgente(agente.port());
    std::vector<std::string> recibidos;
    alRecibir_ = [&](const std::string& t) { recibidos.push_back(t); };
    const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
    const Corrida r = Corre({"ALFA"});
    const std::string esperado =
        "*** Ocurrió un error al validar la estructura de la base de datos ALFA.\r\n"
        "NOTA: Es necesario contactar a su distribuidor Varenta y compartirle los siguientes detalles:\r\n"
        "Statement failed 100% %s\r\n<vrn_b>After line 12<!vrn_b> in file x.sql\r\n<vrn_b>After line 140<!vrn_b> in "
        "file x.sql";
    EXPECT_NE(std::find(recibidos.begin(), recibidos.end(), esperado), recibidos.end())
        << testing::PrintToString(recibidos);
    EXPECT_TRUE(Contiene(r.memoria, "  After line 12 in file x.sql\r\n")) << r.memoria;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), antes);
    EXPECT_FALSE(Contiene(r.memoria, "se puso nuevamente en línea")) << "it was already on line";
}

TEST_F(OptimizarDBTest, ALeftoverTemporaryFileIsKeptUnderATimeStampedName) {
    const std::string temporal = env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb";
    const std::string conservado = env_->Datos() + "ALFA_ANT_TEMP_VRN_20260102_030405.fdb";
    vrntest::WriteAll(temporal, "copia de una corrida anterior");
    const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
    const Corrida r = Corre({"ALFA"});
    EXPECT_TRUE(Contiene(r.memoria, "  Se encontró el archivo " + temporal +
                                        " de una optimización anterior; se conservó como " + conservado + ".\r\n"))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "1 bases de datos se optimizaron correctamente."));
    EXPECT_EQ(vrntest::ReadAll(conservado), "copia de una corrida anterior");
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), antes);
}

TEST_F(OptimizarDBTest, RefusedBeforeTouchingTheDatabase) {
    // A database that someone else shut down stays as it was.
    TvrnFuncionesMantenimientoBD f;
    f.SetEspera([](int) {});
    f.SetNombreConexion("Local");
    f.SetUserName(server_->user);
    f.SetPassword(server_->password);
    f.SetNombreBD("BETA");
    std::string msg;
    bool usuarios = false;
    ASSERT_TRUE(f.SetShutDownDB("EM", msg, usuarios)) << msg;
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const vrntest::EstadoBD beta = env_->Estado(Archivo("BETA"));
    ASSERT_EQ(beta.modoShutdown, 1);

    // Another run holds ALFA.
    const std::string candado = env_->Datos() + "ALFA.dbtune.lock";
    const int fd = ::open(candado.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    env_->Folder().AddCompanyRow("../ALFA");

    const Corrida r = Corre({"ALFA", "BETA", "../ALFA"});
    ::close(fd);
    EXPECT_TRUE(Contiene(r.memoria, "Otra ejecución del programa está optimizando la base de datos ALFA (archivo de "
                                    "bloqueo " +
                                        candado + "); no se procesará."))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "La base de datos BETA ya estaba fuera de línea al iniciar su optimización; no se "
                                    "procesará."))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "El nombre de la empresa \"../ALFA\" no puede usarse como nombre de archivo; no se "
                                    "procesará."))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "3 bases de datos no se optimizaron por errores.")) << r.memoria;
    EXPECT_FALSE(Contiene(r.memoria, "Poniendo fuera de línea")) << r.memoria;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), alfa);
    EXPECT_EQ(env_->Estado(Archivo("BETA")), beta);
    ASSERT_TRUE(f.DeleteShutDownDB("EM", msg)) << msg;
}

TEST_F(OptimizarDBTest, ARestoredCopyThatFailsItsDiagnosisIsSetAsideAndThePreviousDatabaseReturns) {
    const std::string archivo = Archivo("ALFA");
    const std::string sospechosa = env_->Datos() + "ALFA_RESTAURADA_CON_ERRORES_20260102_030405.fdb";
    const vrntest::EstadoBD antes = env_->Estado(archivo);
    // Marks the users' rows of the previous database, so that the test can tell the two apart.
    env_->Folder().Execute(archivo, {"UPDATE ZONAS SET NOMBRE = 'ANTERIOR' WHERE ID_ZONA = 1"});
    // A fault in the page inventory, and pages whose headers name the wrong kind of page (the
    // validation then takes longer to let go of the copy).
    const std::vector<std::pair<std::string, std::function<void()>>> danos = {
        {"a data page marked free", [&] { vrntest::MarkDataPageFree(archivo); }},
        {"damaged page headers", [&] { vrntest::DamagePageHeaders(archivo); }},
    };
    for (const auto& [nombre, dana] : danos) {
        SCOPED_TRACE(nombre);
        alRecibir_ = [&, dana = dana](const std::string& t) {
            if (t.rfind("Diagnosticando base de datos ALFA recién restaurada", 0) == 0)
                dana();
        };
        const Corrida r = Corre({"ALFA"});
        EXPECT_TRUE(
            Contiene(r.memoria, "  La base de datos restaurada de ALFA no se usará (la copia restaurada no pasó "
                                "el diagnóstico): la base de datos anterior volvió a " +
                                    archivo + " y la copia restaurada se conservó como " + sospechosa + ".\r\n"))
            << r.memoria;
        EXPECT_TRUE(
            Contiene(r.memoria, "  *** Se presentó un error al diagnosticar la base de datosALFA recién restaurada."))
            << r.memoria;
        EXPECT_TRUE(Contiene(r.memoria, "La base de datos ALFA se puso nuevamente en línea.")) << r.memoria;
        EXPECT_TRUE(Contiene(r.memoria, "1 bases de datos no se optimizaron por errores.")) << r.memoria;
        EXPECT_EQ(env_->Estado(archivo), antes);
        EXPECT_EQ(env_->Folder().Column(archivo, "SELECT NOMBRE FROM ZONAS WHERE ID_ZONA = 1").at(0), "ANTERIOR");
        EXPECT_TRUE(fs::exists(sospechosa));
        EXPECT_FALSE(fs::exists(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb"));
        std::error_code ec;
        fs::remove(sospechosa, ec);
    }
}

// The agent's backup and the swap that follows it: whatever a user commits in the meantime ends up
// in the database at its path, on line. A user who was attached before the backup makes it fail
// as busy; one who comes while it runs is refused at the door.
TEST_F(OptimizarDBTest, AWriteCommittedAroundTheBackupIsNeverLost) {
    const std::string archivo = Archivo("ALFA");
    Agranda(*env_, archivo);
    const std::string respaldos = env_->Datos() + "Respaldos";
    fs::create_directories(respaldos);
    struct stat datos {};
    ASSERT_EQ(::stat(env_->Datos().c_str(), &datos), 0);
    ASSERT_EQ(::chown(respaldos.c_str(), datos.st_uid, datos.st_gid), 0);
    // An update, a delete and an insert, each committed on its own.
    const std::vector<std::string> escrituras = {
        "UPDATE ZONAS SET NOMBRE = 'ESCRITA' WHERE ID_ZONA = 1",
        "DELETE FROM CLIENTES WHERE ID_CLIENTE = 1500",
        "INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES (900000, 'NUEVO', 'XAXX010101000', 1)",
    };
    const auto vistas = [&] {
        return std::vector<std::string>{
            env_->Folder().Column(archivo, "SELECT NOMBRE FROM ZONAS WHERE ID_ZONA = 1").at(0),
            env_->Folder().Column(archivo, "SELECT COUNT(*) FROM CLIENTES WHERE ID_CLIENTE = 1500").at(0),
            env_->Folder().Column(archivo, "SELECT COUNT(*) FROM CLIENTES WHERE ID_CLIENTE = 900000").at(0)};
    };
    const std::vector<std::string> escritas = {"ESCRITA", "0", "1"};

    for (const bool conectadoAntes : {true, false}) {
        SCOPED_TRACE(conectadoAntes ? "attached before the backup" : "attaching while the backup runs");
        const std::vector<std::string> previas = vistas();
        std::atomic<bool> fin{false};
        std::vector<bool> confirmadas(escrituras.size(), false);
        std::string rechazo;
        std::optional<vrntest::FbAttachment> usuario;
        std::thread escritor;
        alRecibir_ = [&](const std::string& t) {
            if (t.rfind("Respaldando la base de datos ALFA", 0) == 0) {
                // The tools have it in multi-user maintenance now: the administrator still gets in,
                // until the full shut-down the backup starts with.
                if (conectadoAntes)
                    usuario.emplace(env_->Folder().Attach(archivo));
                escritor = std::thread([&] {
                    EsperaTrabajoAgente(respaldos, "respaldo", fin);
                    try {
                        if (!usuario)
                            usuario.emplace(env_->Folder().Attach(archivo));
                        for (std::size_t i = 0; i < escrituras.size(); ++i) {
                            usuario->Execute(escrituras[i]);
                            confirmadas[i] = true;
                        }
                    } catch (const std::exception& e) {
                        rechazo = e.what();
                    }
                    if (usuario)
                        usuario->Detach();
                });
            } else if (t.rfind("*** Ocurrió un error al respaldar", 0) == 0 || t.rfind("Moviendo", 0) == 0) {
                fin = true;
            }
        };
        proceso_ = std::make_shared<TvrnOptimizarDBWindows>();
        proceso_->SetPreparaOperaciones(PreparaOperaciones);
        const Corrida r = Corre({"ALFA"});
        fin = true;
        if (escritor.joinable())
            escritor.join();
        alRecibir_ = nullptr;

        EXPECT_EQ(env_->Estado(archivo).modoShutdown, 0) << r.memoria;
        const std::vector<std::string> ahora = vistas();
        for (std::size_t i = 0; i < escrituras.size(); ++i)
            EXPECT_EQ(ahora[i], confirmadas[i] ? escritas[i] : previas[i]) << escrituras[i] << "\n" << r.memoria;
        if (conectadoAntes) {
            EXPECT_TRUE(confirmadas.back()) << rechazo;
            EXPECT_TRUE(Contiene(r.memoria, "*** Ocurrió un error al respaldar la base de datos ALFA.")) << r.memoria;
            // The full shut-down the backup needs is refused while anybody is attached.
            EXPECT_TRUE(Contiene(r.memoria, "La base de datos \"ALFA.fdb\" está en uso.")) << r.memoria;
        } else {
            EXPECT_FALSE(confirmadas.front()) << "nobody gets in while the backup runs";
            EXPECT_TRUE(Contiene(rechazo, "shutdown")) << rechazo;
            EXPECT_TRUE(Contiene(r.memoria, "1 bases de datos se optimizaron correctamente.")) << r.memoria;
        }
        std::error_code ec;
        fs::remove(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb", ec);
        // The next case writes the same rows again.
        env_->Folder().Execute(archivo, {"UPDATE ZONAS SET NOMBRE = 'OTRA' WHERE ID_ZONA = 1",
                                         "DELETE FROM CLIENTES WHERE ID_CLIENTE = 900000"});
        env_->Folder().Execute(archivo, {"UPDATE OR INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES "
                                         "(1500, 'DE NUEVO', 'XAXX010101000', 1) MATCHING (ID_CLIENTE)"});
    }
}

// The agent stalls during the restore; dbtune gives up, brings the database back on line, and a
// user works in it. When the agent goes on, it must not put its copy in place of that work.
TEST_F(OptimizarDBTest, AStalledAgentNeverSwapsInItsCopyAfterDbtuneGaveUp) {
    const std::string archivo = Archivo("ALFA");
    Agranda(*env_, archivo);
    const TvrnAlSalir reanuda([&env = *env_] { env.Agente().Signal(SIGCONT); });
    // The agent's strategy with short time-outs, so that dbtune gives up within seconds.
    proceso_->SetPreparaOperaciones([](TvrnFuncionesMantenimientoBD& f) {
        PreparaOperaciones(f);
        f.SetConfiguradorFirebird([](TvrnFirebirdFuncs& funcs, TvrnConexiones&, const std::string& usuario,
                                     const std::string& clave, const std::string& ruta) {
            auto estrategia = std::make_shared<TvrnFirebirdStrategyRemote>(usuario, clave, "127.0.0.1:3050", ruta);
            TvrnEsperasAgente esperas;
            esperas.TimeoutMs = 1000;
            esperas.PausaSondeoMs = 100;
            estrategia->SetEsperas(esperas);
            funcs.SetEstrategia(estrategia);
        });
    });
    std::atomic<bool> fin{false}, detenido{false};
    std::thread vigia;
    alRecibir_ = [&](const std::string& t) {
        if (t.rfind("Restaurando respaldo", 0) == 0)
            vigia = std::thread([&] {
                if (EsperaTrabajoAgente(env_->Datos(), "restauracion", fin)) {
                    env_->Agente().Signal(SIGSTOP);
                    detenido = true;
                }
            });
    };
    const Corrida r = Corre({"ALFA"});
    fin = true;
    if (vigia.joinable())
        vigia.join();
    alRecibir_ = nullptr;
    ASSERT_TRUE(detenido) << "the restore's work file never appeared\n" << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "*** Ocurrió un error al restaurar la base de datos ALFA.")) << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, " y volvió a estar en línea, por lo que el agente ya no la reemplazará."))
        << r.memoria;

    // A user works in the database the run gave back.
    env_->Folder().Execute(archivo, {"UPDATE ZONAS SET NOMBRE = 'DESPUES' WHERE ID_ZONA = 1",
                                     "INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES (900001, "
                                     "'DESPUES', 'XAXX010101000', 1)"});
    env_->Agente().Signal(SIGCONT);
    const std::string fin_tarea = "(restauración de " + archivo + ") con error";
    for (int i = 0; i < 1200 && !Contiene(env_->Agente().log(), fin_tarea); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string log = env_->Agente().log();
    EXPECT_TRUE(Contiene(log, fin_tarea)) << log;
    EXPECT_TRUE(Contiene(log, "está en línea desde su respaldo")) << log;

    EXPECT_EQ(env_->Estado(archivo).modoShutdown, 0);
    EXPECT_EQ(env_->Folder().Column(archivo, "SELECT NOMBRE FROM ZONAS WHERE ID_ZONA = 1").at(0), "DESPUES");
    EXPECT_EQ(env_->Folder().Column(archivo, "SELECT COUNT(*) FROM CLIENTES WHERE ID_CLIENTE = 900001").at(0), "1");
    EXPECT_FALSE(fs::exists(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb"));
    EXPECT_TRUE(TrabajosAgente(env_->Datos(), "restauracion").empty());
}

// An administrator attaches to the restored copy before dbtune diagnoses it (its shut-down admits
// them): the diagnosis cannot run, and the copy, which may hold their work, stays where it is and
// goes on line.
TEST_F(OptimizarDBTest, ARestoredCopyInUseIsKeptWithTheUsersWork) {
    const std::string archivo = Archivo("ALFA");
    std::optional<vrntest::FbAttachment> usuario;
    std::thread escritor;
    alRecibir_ = [&](const std::string& t) {
        if (t.rfind("Diagnosticando base de datos ALFA recién restaurada", 0) == 0) {
            usuario.emplace(env_->Folder().Attach(archivo));
            escritor = std::thread([&] {
                usuario->Execute("INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES (900002, "
                                 "'EN LA COPIA', 'XAXX010101000', 1)");
            });
        } else if (usuario && t.find("error al diagnosticar") != std::string::npos) {
            // The user stays until the diagnosis has met them, however long that takes, and leaves
            // before the run goes on.
            escritor.join();
            usuario->Detach();
        }
    };
    const Corrida r = Corre({"ALFA"});
    if (escritor.joinable())
        escritor.join();
    if (usuario && usuario->Attached())
        usuario->Detach();
    EXPECT_TRUE(
        Contiene(r.memoria, "  *** Se presentó un error al diagnosticar la base de datosALFA recién restaurada."))
        << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "  La base de datos restaurada de ALFA se conserva en " + archivo)) << r.memoria;
    EXPECT_TRUE(Contiene(r.memoria, "La base de datos ALFA se puso nuevamente en línea.")) << r.memoria;
    EXPECT_FALSE(Contiene(r.memoria, "no se usará")) << r.memoria;
    EXPECT_EQ(env_->Estado(archivo).modoShutdown, 0);
    EXPECT_EQ(env_->Folder().Column(archivo, "SELECT COUNT(*) FROM CLIENTES WHERE ID_CLIENTE = 900002").at(0), "1");
    EXPECT_TRUE(fs::exists(env_->Datos() + "ALFA_ANT_TEMP_VRN.fdb"));
}

// A data folder on a small file system that fills up during the run: whichever step runs out of
// room, the database stays at its path, on line, with its rows. Needs the right to mount a tmpfs;
// fails without it.
TEST(OptimizarDBDiscoLleno, ADataFolderWithoutRoomLeavesTheDatabaseAsItWas) {
    std::optional<vrntest::FbTestServer> server;
    VRN_REQUIRE_FB_SERVER(server);
    std::string punto = server->dataDir + "/lleno_XXXXXX";
    ASSERT_NE(::mkdtemp(punto.data()), nullptr);
    struct stat datos {};
    ASSERT_EQ(::stat(server->dataDir.c_str(), &datos), 0);
    if (::mount("tmpfs", punto.c_str(), "tmpfs", 0, "size=24m,mode=0770") != 0) {
        const int error = errno;
        ::rmdir(punto.c_str());
        GTEST_FAIL() << "cannot mount a small file system on " << punto << " (needs root): " << std::strerror(error);
    }
    ASSERT_EQ(::chown(punto.c_str(), datos.st_uid, datos.st_gid), 0);
    vrntest::FbTestServer pequeno = *server;
    pequeno.dataDir = punto;
    {
        vrntest::EntornoTune env(pequeno, {"ALFA"});
        const std::string archivo = env.Folder().CompanyFile("ALFA");
        // The room left decides which step runs out of it: with 1 MB the structure check's scratch
        // copy, with 3 MB the restore (the agent refuses it before it starts).
        for (const long long megas : {1LL, 3LL}) {
            SCOPED_TRACE(std::to_string(megas) + " MB free");
            const vrntest::EstadoBD antes = env.Estado(archivo);
            struct statvfs sv {};
            ASSERT_EQ(::statvfs(punto.c_str(), &sv), 0);
            const long long libre = static_cast<long long>(sv.f_bavail) * static_cast<long long>(sv.f_frsize);
            const std::string relleno = punto + "/relleno";
            {
                std::ofstream f(relleno, std::ios::binary);
                const std::string bloque(1 << 16, 'x');
                for (long long escrito = 0; escrito + megas * (1 << 20) + static_cast<long long>(bloque.size()) < libre;
                     escrito += static_cast<long long>(bloque.size()))
                    f.write(bloque.data(), static_cast<std::streamsize>(bloque.size()));
            }
            auto proceso = std::make_shared<TvrnOptimizarDBWindows>();
            proceso->SetPreparaOperaciones(PreparaOperaciones);
            std::string mensajes;
            proceso->SetOnMensajeTextoEvent([&](const std::string& t, int, TvrnInfoLevel) { mensajes += t + "\n"; });
            TvrnParametrosCaptura p;
            p.SetParamValue("USER_NAME", server->user);
            p.SetParamValue("PASSWORD", server->password);
            p.SetParamValue("CONEXION", "Local");
            p.SetParamValue("TIPO_DB", "EM");
            p.SetParamValue("NOMBRE_BD", "ALFA");
            std::string descError;
            const int resultado = proceso->ProcesaDB(p, descError);
            ::unlink(relleno.c_str());
            EXPECT_NE(resultado, rpOcupada) << mensajes;
            EXPECT_EQ(env.Estado(archivo), antes) << mensajes;
            std::error_code ec;
            fs::remove(env.Datos() + "ALFA_ANT_TEMP_VRN.fdb", ec);
            fs::remove(env.Datos() + "Respaldos/ALFA_MANTENIMIENTO.fbk", ec);
        }
    }
    EXPECT_EQ(::umount(punto.c_str()), 0);
    ::rmdir(punto.c_str());
}

// -- the log mail -----------------------------------------------------------------------------------

namespace {

constexpr const char* kCuentaAvisos = "avisos@varenta.prueba";
constexpr const char* kClaveSmtp = "clave-smtp-prueba";
// Blowfish-CBC under the accounts' built-in key, 8-byte IV first, Base64 (made with OpenSSL's
// BF_set_key over the key's 10 bytes and BF_cbc_encrypt): "clave-smtp-prueba" and "otra-clave".
constexpr const char* kClaveSmtpCifrada = "E1eb3yRorOBtqQgVqWPj1I0TSAt1Aeam3yIiyzgpCkE=";
constexpr const char* kOtraClaveCifrada = "E1eb3yRorODwTqqEmV8YOhDrTxY8aObT";
constexpr const char* kAsunto = "Resultado de optimización de base de datos";
constexpr const char* kSinCuentas =
    "*** No se encontraron cuentas de correo de avisos en la base de datos de Varenta. No se enviará el correo.";
constexpr const char* kSinClave =
    "*** No fue posible desencriptar la contraseña de la cuenta de correo. No se enviará el correo.";

// The decoded subject, then a NUL, then the decoded text body of a received message, read by
// Python's mail parser so that no code under test reads its own output.
std::string AsuntoYCuerpo(const vrntest::ScratchDir& dir, const std::string& datos) {
    const std::string archivo = dir.file("recibido.eml");
    std::ofstream(archivo, std::ios::binary) << datos;
    const std::string orden =
        "python3 -c \"import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "b = m.get_body(('plain',))\n"
        "sys.stdout.buffer.write((str(m['Subject']) + '\\0' + (b.get_content() if b else '')).encode())\n"
        "\" " +
        archivo;
    std::string salida;
    if (FILE* f = ::popen(orden.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            salida.append(buf, n);
        ::pclose(f);
    }
    return salida;
}

struct Linea {
    std::string texto;
    int nivel;
    bool operator==(const Linea&) const = default;
};

class LogCorreoTest : public OptimizarDBTest {
protected:
    void SetUp() override {
        OptimizarDBTest::SetUp();
        if (HasFatalFailure())
            return;
        ca_.emplace(env_->Dir().path(), "correo");
        const auto cert = ca_->IssueServer("smtp", "127.0.0.1", {"IP:127.0.0.1"});
        smtp_ = std::make_unique<vrntest::ServidorSmtpPrueba>(env_->Dir().file("buzon"),
                                                              vrntest::ServidorSmtpPrueba::Modo::StartTls, "127.0.0.1",
                                                              0, cert, kCuentaAvisos, kClaveSmtp);
        ASSERT_GT(smtp_->Puerto(), 0) << smtp_->Diagnostico();
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Varenta\\Correo", true));
        reg.WriteString("CertificadoCA", ca_->caFile());
        reg.CloseKey();
        Config({"INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
                "VALUES (1, '127.0.0.1', " +
                    std::to_string(smtp_->Puerto()) + ", 'N')",
                "INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
                "VALUES (2, 'smtp.gmail.com', 587, 'G')"});
    }

    void Config(const std::vector<std::string>& sentencias) {
        env_->Folder().Execute(env_->Folder().ConfigFile(), sentencias);
    }

    static std::string Cuenta(int id, const std::string& tipo, const std::string& empresa, int servidor,
                              const std::string& direccion, const std::string& clave) {
        return "INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, EMPRESA_ID, SERVIDOR_CORREO_ID, DIR_CORREO, "
               "PASSWORD) VALUES (" +
               std::to_string(id) + ", '" + tipo + "', " + empresa + ", " + std::to_string(servidor) + ", '" +
               direccion + "', '" + clave + "')";
    }

    // A run over a company whose database is missing gives the process the run's settings (user,
    // connection, recipients, alias) without the optimisation's pauses; then the mail, its lines
    // as the process sends them.
    bool Envia(const std::string& destinatarios, const std::string& alias, const std::string& cuerpo) {
        proceso_->SetOnMensajeTextoEvent([](const std::string&, int, TvrnInfoLevel) {});
        TvrnParametrosCaptura p;
        p.SetParamValue("USER_NAME", server_->user);
        p.SetParamValue("PASSWORD", server_->password);
        p.SetParamValue("CONEXION", "Local");
        p.SetParamValue("TIPO_DB", "EM");
        p.SetParamValue("NOMBRE_BD", "FALTANTE");
        p.SetParamValue("DESTINATARIOS", destinatarios);
        p.SetParamValue("ALIAS", alias);
        std::string descError;
        proceso_->ProcesaDB(p, descError);
        lineas_.clear();
        proceso_->SetOnMensajeTextoEvent([this](const std::string& t, int n, TvrnInfoLevel) {
            lineas_.push_back({t, n});
        });
        return proceso_->SendLogEmail(cuerpo);
    }

    std::optional<vrntest::TestCa> ca_;
    std::unique_ptr<vrntest::ServidorSmtpPrueba> smtp_;
    std::vector<Linea> lineas_;
};

} // namespace

// The notification account wins over a company's; the log goes to every parsed recipient, as the
// account, with the alias in the subject and the log as the body.
TEST_F(LogCorreoTest, TheLogGoesFromTheNotificationAccountToTheRecipients) {
    Config({Cuenta(1, "E", "1", 1, "empresa@varenta.prueba", kClaveSmtpCifrada),
            Cuenta(2, "A", "NULL", 1, kCuentaAvisos, kClaveSmtpCifrada)});
    const std::string cuerpo = "Optimización de ALFA:\r\n  El proceso de optimización terminó correctamente.\r\n";
    EXPECT_TRUE(Envia(" Ana López | ana@destino.prueba ;luis@destino.prueba;", "sucursal", cuerpo));
    EXPECT_TRUE(lineas_.empty());
    const auto recibidos = smtp_->Mensajes();
    ASSERT_EQ(recibidos.size(), 1u) << smtp_->Diagnostico();
    EXPECT_EQ(recibidos[0].De, kCuentaAvisos);
    EXPECT_EQ(recibidos[0].Para, (std::vector<std::string>{"ana@destino.prueba", "luis@destino.prueba"}));
    const std::string& datos = recibidos[0].Datos;
    EXPECT_TRUE(Contiene(datos, "From: avisos@varenta.prueba") || Contiene(datos, "<avisos@varenta.prueba>")) << datos;
    const std::string decodificado = AsuntoYCuerpo(env_->Dir(), datos);
    const std::size_t corte = decodificado.find('\0');
    ASSERT_NE(corte, std::string::npos) << datos;
    EXPECT_EQ(decodificado.substr(0, corte), std::string(kAsunto) + " - sucursal");
    EXPECT_EQ(decodificado.substr(corte + 1), cuerpo);
    EXPECT_FALSE(Contiene(datos, kClaveSmtp));
}

// The subject without an alias, and the company account ("E") when there is no notification
// account: an "A" account that belongs to a company is not one.
TEST_F(LogCorreoTest, WithoutANotificationAccountTheCompanyAccountSends) {
    Config({Cuenta(1, "A", "7", 1, "otra@varenta.prueba", kClaveSmtpCifrada),
            Cuenta(2, "E", "3", 1, kCuentaAvisos, kClaveSmtpCifrada)});
    EXPECT_TRUE(Envia("ana@destino.prueba", "", "Bitácora"));
    EXPECT_TRUE(lineas_.empty());
    const auto recibidos = smtp_->Mensajes();
    ASSERT_EQ(recibidos.size(), 1u) << smtp_->Diagnostico();
    EXPECT_EQ(recibidos[0].De, kCuentaAvisos);
    const std::string decodificado = AsuntoYCuerpo(env_->Dir(), recibidos[0].Datos);
    EXPECT_EQ(decodificado.substr(0, decodificado.find('\0')), kAsunto);
}

// Google and Microsoft accounts send through their APIs with the account's refresh token (the
// password column is never decrypted); a refusal by the provider is a failure with its reason.
TEST_F(LogCorreoTest, ProviderAccountsSendThroughTheirApis) {
    ASSERT_EQ(::geteuid(), 0u) << "the OAuth2 settings file is trusted only when root owns it: this test runs as root";
    vrntest::ServicioOAuthFalso servicio(env_->Dir().path());
    vrntest::EscribeAjustesOAuth2(AjustesOAuth2File(), servicio.Ajustes());
    servicio.RespondeTokens("ya29.acceso-dbtune");
    servicio.Responde("/tokeninfo", "{}");
    servicio.Responde("/gmail/v1/users/me/messages/send", "{\"id\":\"18c2f\"}");
    servicio.Responde("/v1.0/me", "{}");
    servicio.Responde("/v1.0/me/sendMail", vrntest::HttpResponse{202, {}, ""});
    Config({"INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, PROVEEDOR_AUTENTICACION) VALUES (3, 'M')"});
    const auto cuentaApi = [](int servidor) {
        return "INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, SERVIDOR_CORREO_ID, DIR_CORREO, PASSWORD, "
               "REFRESH_TOKEN) VALUES (1, 'A', " +
               std::to_string(servidor) + ", '" + kCuentaAvisos + "', 'no es cifrado', '1//refresco-dbtune')";
    };
    const std::string cuerpo = "Optimización de ALFA:\r\n  El proceso de optimización terminó correctamente.\r\n";

    struct Caso {
        const char* nombre;
        int servidor;
        const char* ruta;
        bool base64url; // Gmail's "raw" member, else Graph's plain Base64 body
    };
    for (const Caso& c :
         {Caso{"Gmail", 2, "/gmail/v1/users/me/messages/send", true}, Caso{"Graph", 3, "/v1.0/me/sendMail", false}}) {
        SCOPED_TRACE(c.nombre);
        Config({"DELETE FROM CUENTAS_CORREO", cuentaApi(c.servidor)});
        EXPECT_TRUE(Envia("ana@destino.prueba", "sucursal", cuerpo));
        EXPECT_TRUE(lineas_.empty());
        const auto envios = servicio.PeticionesA(c.ruta);
        ASSERT_EQ(envios.size(), 1u);
        std::string texto = envios[0].completa.body;
        if (c.base64url) {
            texto = texto.substr(8, texto.size() - 10); // {"raw":"..."}
            for (char& ch : texto)
                ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
        }
        std::string mime;
        ASSERT_TRUE(DecodeBase64(texto, mime));
        const std::string decodificado = AsuntoYCuerpo(env_->Dir(), mime);
        const std::size_t corte = decodificado.find('\0');
        ASSERT_NE(corte, std::string::npos) << mime;
        EXPECT_EQ(decodificado.substr(0, corte), std::string(kAsunto) + " - sucursal");
        EXPECT_EQ(decodificado.substr(corte + 1), cuerpo);
        const auto refrescos = servicio.PeticionesA(vrntest::ServicioOAuthFalso::kRutaToken);
        ASSERT_FALSE(refrescos.empty());
        EXPECT_EQ(vrntest::ServicioOAuthFalso::Formulario(refrescos.back().completa.body)["refresh_token"],
                  "1//refresco-dbtune");
    }

    // Graph refuses the message: the run's log says why.
    servicio.Responde(
        "/v1.0/me/sendMail",
        vrntest::HttpResponse{400, {}, "{\"error\":{\"code\":\"x\",\"message\":\"Recipient not valid\"}}"});
    EXPECT_FALSE(Envia("ana@destino.prueba", "sucursal", cuerpo));
    EXPECT_EQ(lineas_, (std::vector<Linea>{{" ", 0},
                                           {"*** Ocurrió un error al enviar el correo: Microsoft Graph no aceptó el "
                                            "correo: HTTP 400: Recipient not valid",
                                            0}}));
    // The grant has expired: the designed credentials text.
    servicio.RespondeError(400, "invalid_grant");
    EXPECT_FALSE(Envia("ana@destino.prueba", "sucursal", cuerpo));
    EXPECT_EQ(lineas_, (std::vector<Linea>{{" ", 0},
                                           {"*** Ocurrió un error el enviar el correo: Las credenciales utilizadas han "
                                            "expirado.\r\nContacte a su distribuidor Varenta.",
                                            0}}));
    for (const Linea& l : lineas_)
        EXPECT_FALSE(Contiene(l.texto, "ya29.") || Contiene(l.texto, "1//refresco"));
}

// Every way the mail does not go: the lines the process sends, and nothing at the server.
TEST_F(LogCorreoTest, WhyTheMailDidNotGo) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> cuentas;
        std::vector<Linea> lineas;
        int autenticaciones;
    };
    const std::vector<Caso> casos = {
        {"no account at all", {}, {{kSinCuentas, 1}}, 0},
        {"only a company's notification account",
         {Cuenta(1, "A", "2", 1, kCuentaAvisos, kClaveSmtpCifrada)},
         {{kSinCuentas, 1}},
         0},
        {"a password that does not decrypt",
         {Cuenta(1, "A", "NULL", 1, kCuentaAvisos, "no es cifrado")},
         {{kSinClave, 1}},
         0},
        {"a password the server refuses",
         {Cuenta(1, "A", "NULL", 1, kCuentaAvisos, kOtraClaveCifrada)},
         {{" ", 0},
          {"*** Ocurrió un error el enviar el correo: La dirección de correo o la contraseña están incorrectos.", 0}},
         1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Config({"DELETE FROM CUENTAS_CORREO"});
        if (!caso.cuentas.empty())
            Config(caso.cuentas);
        const int antes = smtp_->Autenticaciones();
        EXPECT_FALSE(Envia("ana@destino.prueba", "sucursal", "Bitácora"));
        EXPECT_EQ(lineas_, caso.lineas);
        EXPECT_EQ(smtp_->Autenticaciones() - antes, caso.autenticaciones);
        EXPECT_TRUE(smtp_->Mensajes().empty());
        for (const Linea& l : lineas_)
            EXPECT_FALSE(Contiene(l.texto, server_->password) || Contiene(l.texto, kClaveSmtp));
    }
}
