// dbconvert as an administrator runs it: connection and configuration file written with dbconfig,
// the conversion catalogue in the data folder, the program started with an argument vector against
// the real server and the real dbagent, its log file and console read back. The program keeps its
// one-second pauses around every shut-down and on-line step, so the runs are few.
#include "ConversionTestEnv.h"
#include "CorridaProgramas.h"
#include "ProgramaHijo.h"
#include "RegexVrn.h"
#include "TuneTestEnv.h"
#include "Utf8Funcs.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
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
    EXPECT_EQ(env_->Estado(Archivo("ALFA")), antes);
    EXPECT_EQ(Version(Archivo("ALFA")), "1151:0");
    EXPECT_EQ(Version(Archivo("BETA")), "1150:0");
}
