// dbconvert as an administrator runs it: connection and configuration file written with dbconfig,
// the conversion catalogue in the data folder, the program started with an argument vector against
// the real server and the real dbagent, its log file and console read back. The program keeps its
// one-second pauses around every shut-down and on-line step, so the runs are few.
#include "AlSalirVrn.h"
#include "ConversionTestEnv.h"
#include "CorridaProgramas.h"
#include "ProgramaHijo.h"
#include "RegexVrn.h"
#include "TuneTestEnv.h"
#include "Utf8Funcs.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrntest::Contiene;
using vrntest::Script;

class DbConvertE2E : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        env_.emplace(*server_, std::vector<std::string>{"ALFA", "BETA"});
        catalogo_.emplace(env_->Folder());
        run_.emplace(env_->Dir(), *server_);
    }

    std::string Config(const std::vector<std::string>& empresas, const std::string& optimizar = "N",
                       const std::string& validar = "N") {
        return run_->Config("C", "1.1", empresas, {"--optimizar", optimizar, "--validar-estructura", validar});
    }

    std::string Archivo(const std::string& n) { return env_->Folder().CompanyFile(n); }
    std::string Version(const std::string& archivo) {
        return env_->Folder()
            .Column(archivo,
                    "SELECT FIRST 1 VERSION_DB || ':' || PASO_ACTUAL FROM VERSIONES_DB ORDER BY VERSION_DB DESC")
            .at(0);
    }

    // The zones the conversion scripts add, in order.
    std::string Zonas(const std::string& n) {
        return env_->Folder()
            .Column(Archivo(n), "SELECT COALESCE(LIST(ID_ZONA), '') FROM (SELECT ID_ZONA FROM ZONAS WHERE ID_ZONA > "
                                "9000 ORDER BY ID_ZONA)")
            .at(0);
    }

    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::EntornoTune> env_;
    std::optional<vrntest::CatalogoConversion> catalogo_;
    std::optional<vrntest::CorridaProgramas> run_;
};

std::string Convertida(const std::string& n) {
    return "Conversión de " + n + ":\r\n  Desconectando " + n + "...\r\n  La base de datos " + n +
           " se desconectó correctamente.\r\n"
           "  Convirtiendo a versión 1151...\r\n"
           "  [Zonas del norte]\r\n"
           "  Convirtiendo a versión 1152...\r\n"
           "  La conversión terminó correctamente.\r\n"
           "  Conectando " +
           n + "...\r\n  La base de datos " + n + " se conectó correctamente.\r\n \r\n";
}

// The process ids written one per line into the file.
std::vector<pid_t> Pids(const std::string& archivo) {
    std::vector<pid_t> r;
    std::istringstream in(vrntest::ReadAll(archivo));
    for (std::string linea; std::getline(in, linea);)
        if (!linea.empty())
            r.push_back(static_cast<pid_t>(std::stol(linea)));
    return r;
}

std::string Actualizada(const std::string& n) {
    return "Conversión de " + n + ":\r\n  La base de datos está actualizada. No es necesario convertirla.\r\n \r\n";
}

} // namespace

// Two companies brought through two versions, the log file named by the run's start; the next
// run, to standard output, finds both up to date.
TEST_F(DbConvertE2E, TwoVersionsThenUpToDate) {
    catalogo_->Version(
        1151, {Script({"@LET=Zonas del norte", "@FIN", "INSERT INTO ZONAS (ID_ZONA, NOMBRE) VALUES (9001, 'Norte')"})});
    catalogo_->Version(1152, {Script({"CREATE INDEX IX_ZONAS_NOMBRE ON ZONAS (NOMBRE)"})});
    const std::string config = Config({"ALFA", "BETA"});
    const std::string logs = run_->CarpetaLogs();
    vrntest::SalidaPrograma s = run_->Corre("dbconvert", {config, logs});
    EXPECT_EQ(s.codigo, 1) << s.err;
    std::string nombre;
    const std::string log = run_->Log(logs, &nombre);
    EXPECT_TRUE(vrn::TvrnRegex(R"(convertir_\d{8}_\d{4}\.log)").IsMatch(nombre)) << nombre;
    EXPECT_EQ(log, Convertida("ALFA") + Convertida("BETA") + "2 bases de datos se convirtieron correctamente.");
    EXPECT_EQ(Version(Archivo("ALFA")), "1152:0");
    EXPECT_EQ(Version(Archivo("BETA")), "1152:0");

    s = run_->Corre("dbconvert", {config});
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_EQ(s.out, vrn::ReplaceAll(Actualizada("ALFA") + Actualizada("BETA") +
                                         "2 bases de datos se convirtieron correctamente.\r\n",
                                     "\r\n", "\n"));
    EXPECT_FALSE(Contiene(s.out, server_->password));
}

// The optimisation and the structure check through the real agent, from the program.
TEST_F(DbConvertE2E, OptimisedAndValidatedThroughTheAgent) {
    catalogo_->Version(1151, {Script({"CREATE TABLE CONVERTIDA (N INTEGER)"})});
    const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
    const std::string logs = run_->CarpetaLogs();
    const vrntest::SalidaPrograma s = run_->Corre("dbconvert", {Config({"ALFA"}, "S", "S"), logs});
    EXPECT_EQ(s.codigo, 1) << s.err;
    const std::string log = run_->Log(logs);
    EXPECT_TRUE(Contiene(log, "  La optimización de la base de datos ALFA terminó correctamente.\r\n"
                              "  Validando estructura...\r\n"
                              "  La validación de estructura terminó correctamente.\r\n"))
        << log;
    EXPECT_TRUE(log.ends_with("1 bases de datos se convirtieron correctamente.")) << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), antes);
    EXPECT_EQ(Version(Archivo("ALFA")), "1151:0");
}

// SIGTERM while the agent backs the converted database up: the program stops waiting, brings the
// database back on line (converted, with its rows), says where it stopped and ends with 143; the
// company after it is not touched.
TEST_F(DbConvertE2E, AStopSignalDuringTheOptimisationBringsTheDatabaseBackOnLine) {
    vrntest::Agranda(*env_, Archivo("ALFA"));
    catalogo_->Version(1151, {Script({"CREATE TABLE CONVERTIDA (N INTEGER)"})});
    const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
    // Without a log folder the log goes to standard output, where the test watches it.
    vrntest::ProgramaHijo p(vrntest::RutaPrograma("dbconvert"), {Config({"ALFA", "BETA"}, "S", "N")},
                            env_->Dir().file("term.out"), env_->Dir().file("term.err"),
                            {"VRN_COMMON_APPDATA=" + env_->Dir().path()});
    ASSERT_TRUE(p.Arrancado());
    ASSERT_TRUE(p.EsperaTexto("Respaldando la base de datos...")) << p.Salida();
    p.Senal(SIGTERM);
    EXPECT_EQ(p.Espera(), 143) << p.Error();
    const std::string log = p.Salida();
    EXPECT_TRUE(Contiene(log, "  La base de datos ALFA se conectó correctamente.\n")) << log;
    EXPECT_TRUE(Contiene(log, "El proceso se interrumpió por la señal SIGTERM durante la base de datos ALFA.\n"
                              "No se procesaron: BETA."))
        << log;
    EXPECT_FALSE(Contiene(log, "Conversión de BETA")) << log;
    // A stop, not a failed backup of a converted database.
    for (const char* ajeno : {"al realizar el respaldo", "presentaron un problema", "ESTADO CRÍTICO"})
        EXPECT_FALSE(Contiene(log, ajeno)) << ajeno << "\n" << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), antes);
    EXPECT_EQ(Version(Archivo("ALFA")), "1151:0");
    EXPECT_EQ(Version(Archivo("BETA")), "1150:0");
}

// SIGTERM while the agent checks the structure of the converted database (the agent stalled, so
// the check is surely under way): a stop, not a structure problem; no warning block, and the
// database back on line, converted.
TEST_F(DbConvertE2E, AStopSignalDuringTheStructureCheckIsNoStructureProblem) {
    catalogo_->Version(1151, {Script({"CREATE TABLE CONVERTIDA (N INTEGER)"})});
    const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
    env_->Agente().Signal(SIGSTOP);
    vrntest::ProgramaHijo p(vrntest::RutaPrograma("dbconvert"), {Config({"ALFA", "BETA"}, "N", "S")},
                            env_->Dir().file("est.out"), env_->Dir().file("est.err"),
                            {"VRN_COMMON_APPDATA=" + env_->Dir().path()});
    ASSERT_TRUE(p.Arrancado());
    ASSERT_TRUE(p.EsperaTexto("Validando estructura")) << p.Salida();
    p.Senal(SIGTERM);
    EXPECT_EQ(p.Espera(), 143) << p.Error();
    env_->Agente().Signal(SIGCONT);
    const std::string log = p.Salida();
    for (const char* ajeno :
         {"al validar la estructura", "NOTA:", "Callback aborted", "presentaron un problema", "ESTADO CRÍTICO"})
        EXPECT_FALSE(Contiene(log, ajeno)) << ajeno << "\n" << log;
    EXPECT_TRUE(Contiene(log, "  La base de datos ALFA se conectó correctamente.\n \n"
                              "El proceso se interrumpió por la señal SIGTERM durante la base de datos ALFA.\n"
                              "No se procesaron: BETA."))
        << log;
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), antes);
    EXPECT_EQ(Version(Archivo("ALFA")), "1151:0");
}

// A stop asked for while a step runs ends the upgrade at the next step whose progress is recorded,
// or once the version is complete when that step was its last, and the log says where; the next
// run resumes there. The first step a run makes of a version of 1000 or lower is not recorded, so
// such a stop goes on to the step after it. (The test hook holds the step until the signal has
// come, so that it lands inside that step.)
TEST_F(DbConvertE2E, AStopSignalEndsTheUpgradeAtTheNextRecordedStep) {
    auto inserta = [](int n) {
        return Script({"INSERT INTO ZONAS (ID_ZONA, NOMBRE) VALUES (" + std::to_string(9000 + n) + ", 'Z')"});
    };
    catalogo_->Version(950, {inserta(1), inserta(2), inserta(3)});
    catalogo_->Version(1151, {inserta(4), inserta(5)});
    catalogo_->Version(1152, {inserta(6)});
    // BETA still at version 900.
    env_->Folder().Execute(Archivo("BETA"), {"DELETE FROM VERSIONES_DB",
                                             "INSERT INTO VERSIONES_DB (VERSION_DB, PASO_ACTUAL) VALUES (900, 0)"});
    struct Caso {
        std::string empresa;
        std::string pausa; // version:step where the signal lands
        std::string detenida;
        std::string version;
        std::string zonas;
    };
    const std::vector<Caso> casos = {
        {"ALFA", "1151:1", "después del paso 1 de la versión 1151", "1151:1", "9004"},
        {"ALFA", "1151:2", "al terminar la versión 1151", "1151:0", "9004,9005"},
        {"BETA", "950:1", "después del paso 2 de la versión 950", "950:2", "9001,9002"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.empresa + " " + c.pausa);
        vrntest::ProgramaHijo p(vrntest::RutaPrograma("dbconvert"), {Config({c.empresa})},
                                env_->Dir().file(c.pausa + ".out"), env_->Dir().file(c.pausa + ".err"),
                                {"VRN_COMMON_APPDATA=" + env_->Dir().path(), "VRN_PRUEBA_PAUSA_PASO=" + c.pausa});
        ASSERT_TRUE(p.Arrancado());
        ASSERT_TRUE(p.EsperaTexto("Convirtiendo a versión " + c.pausa.substr(0, c.pausa.find(':')) + "..."))
            << p.Salida();
        p.Senal(SIGTERM);
        const std::optional<int> codigo = p.EsperaHasta(std::chrono::seconds(120));
        ASSERT_TRUE(codigo.has_value()) << "the upgrade did not stop\n" << p.Salida();
        EXPECT_EQ(*codigo, 143) << p.Error();
        const std::string log = p.Salida();
        EXPECT_TRUE(Contiene(log, "  La conversión se detuvo por la señal SIGTERM " + c.detenida + ".\n"
                                  "  Conectando " + c.empresa + "...\n"))
            << log;
        EXPECT_TRUE(Contiene(log, "El proceso se interrumpió por la señal SIGTERM durante la base de datos " +
                                      c.empresa + "."))
            << log;
        EXPECT_EQ(Version(Archivo(c.empresa)), c.version);
        EXPECT_EQ(Zonas(c.empresa), c.zonas);
        EXPECT_EQ(env_->Estado(Archivo(c.empresa)).modoShutdown, 0);
    }

    // The next run goes on from where the stop left the database.
    const vrntest::SalidaPrograma s = run_->Corre("dbconvert", {Config({"ALFA", "BETA"})});
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_EQ(Version(Archivo("ALFA")), "1152:0");
    EXPECT_EQ(Zonas("ALFA"), "9004,9005,9006");
    EXPECT_EQ(Version(Archivo("BETA")), "1152:0");
    EXPECT_EQ(Zonas("BETA"), "9001,9002,9003,9004,9005,9006");
}

// A step that changes a row and then runs a program that writes the same row: the program waits
// for the step's lock and the step for the program. SIGTERM ends the program together with what it
// started (here a shell and the isql it runs), undoes the step, says the step may be partly applied
// and stops. The database stays at its previous version with the row as it was, and nothing of the
// program is left to write it afterwards.
TEST_F(DbConvertE2E, AStopSignalEndsAStepProgramWithEverythingItStarted) {
    // The product's programs sit beside dbconvert: a copy of it, in a folder with the step's program.
    vrntest::ScratchDir programas;
    fs::copy_file(vrntest::RutaPrograma("dbconvert"), programas.file("dbconvert"));
    const std::string pids = programas.file("pids");
    vrntest::WriteAll(programas.file("zona.sql"), "UPDATE ZONAS SET NOMBRE = 'programa' WHERE ID_ZONA = 1;\nCOMMIT;\n");
    // It opens the target by the name it is given, as the product's programs do.
    vrntest::WriteAll(programas.file("escribe_zona"), "#!/bin/sh\n"
                                                      "echo $$ > \"$VRN_PRUEBA_PIDS\"\n"
                                                      "/usr/bin/isql-fb -q -i zona.sql \"$1\" &\n"
                                                      "echo $! >> \"$VRN_PRUEBA_PIDS\"\n"
                                                      "wait\n");
    fs::permissions(programas.file("escribe_zona"), fs::perms::owner_all);
    // Whatever happens, nothing of the program outlives the test.
    const vrn::TvrnAlSalir limpia([archivo = pids] {
        for (const pid_t pid : Pids(archivo))
            if (Contiene(vrntest::ReadAll("/proc/" + std::to_string(pid) + "/cmdline"), "isql") ||
                Contiene(vrntest::ReadAll("/proc/" + std::to_string(pid) + "/cmdline"), "escribe_zona"))
                ::kill(pid, SIGKILL);
    });

    catalogo_->Version(1151, {Script({"UPDATE ZONAS SET NOMBRE = 'dbconvert' WHERE ID_ZONA = 1", "@FIN",
                                      "@EXE escribe_zona"})});
    const std::string zona = "SELECT NOMBRE FROM ZONAS WHERE ID_ZONA = 1";
    const std::string antes = env_->Folder().Column(Archivo("ALFA"), zona).at(0);
    vrntest::ProgramaHijo p(programas.file("dbconvert"), {Config({"ALFA", "BETA"})}, env_->Dir().file("exe.out"),
                            env_->Dir().file("exe.err"),
                            {"VRN_COMMON_APPDATA=" + env_->Dir().path(), "VRN_PRUEBA_PIDS=" + pids});
    ASSERT_TRUE(p.Arrancado());
    // Both the shell and its isql are running.
    for (int i = 0; i < 6000 && Pids(pids).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Pids(pids).size(), 2u) << p.Salida();
    p.Senal(SIGTERM);
    const std::optional<int> codigo = p.EsperaHasta(std::chrono::seconds(90));
    ASSERT_TRUE(codigo.has_value()) << "dbconvert kept waiting for the program\n" << p.Salida();
    EXPECT_EQ(*codigo, 143) << p.Error();
    const std::string log = p.Salida();
    EXPECT_TRUE(Contiene(log, "  Convirtiendo a versión 1151...\n"
                              "  La conversión se detuvo por la señal SIGTERM durante el paso 1 de la versión 1151.\n"
                              "    El paso 1 quedó aplicado en parte; al reintentarlo se repetirá lo ya aplicado.\n"
                              "  Conectando ALFA...\n"
                              "  La base de datos ALFA se conectó correctamente.\n \n"
                              "El proceso se interrumpió por la señal SIGTERM durante la base de datos ALFA.\n"
                              "No se procesaron: BETA."))
        << log << p.Error();
    for (const pid_t pid : Pids(pids))
        EXPECT_TRUE(vrntest::EsperaFinProceso(pid)) << "process " << pid << " of the step's program is still running";
    EXPECT_EQ(env_->Folder().Column(Archivo("ALFA"), zona).at(0), antes);
    EXPECT_EQ(Version(Archivo("ALFA")), "1150:0");
    EXPECT_EQ(env_->Estado(Archivo("ALFA")).modoShutdown, 0);
}
