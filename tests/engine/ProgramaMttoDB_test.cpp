/*
 * Runs the four maintenance programs in-process through EjecutaProgramaMtto and checks exit code,
 * console text, log files and the parameters handed to the process. The fixture points the machine
 * settings at a scratch folder, saves one local connection there and writes configuration files;
 * Corre then injects a fake process and captures standard output. Exit code 1 means that a run
 * took place, even if its databases failed, and 0 that it was refused before reaching a database.
 * PasswordActual and ServidorServicios are globals shared with the code under test, so the fixture
 * sets and clears them around each test.
 */
#include "ArchivoConfigMttoDB.h"
#include "ConexionesVrn.h"
#include "DateTimeFuncsVrn.h"
#include "DateTimeVrn.h"
#include "EnvGuard.h"
#include "ProcesoMttoDBVrn.h"
#include "ProgramaMttoDB.h"
#include "ScratchDir.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

// Runs every database with a fixed result and keeps what it was given.
class ProcesoPrueba : public TvrnProcesoMttoDB {
public:
    explicit ProcesoPrueba(int resultado) : resultado_(resultado) { FDescProcMtto = "probaron"; }
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string&) override {
        bases.push_back(aConfiguracion.GetParamValue("NOMBRE_BD"));
        // Overwritten on each call, so it holds the bag as it stood for the last database. Tests
        // load this text into a new bag to read single values.
        parametros = aConfiguracion.GetParamsText();
        EnviaMensajeTexto("Procesando " + bases.back(), 0, ilNormal);
        return resultado_;
    }
    std::vector<std::string> bases;
    std::string parametros;

private:
    int resultado_;
};

// Values written to a configuration file. The defaults suit dbdiagnose, with process "D" and
// version "1.0"; a test for another program changes at least the process letter, and also the
// version for dbconvert and dbtune, which take "1.1".
struct ConfigPrueba {
    std::string proceso = "D";
    std::string version = "1.0";
    std::string conexion = "Local";
    std::string tipoDB = "KX";
    std::string grupo = "T";
    std::string recolectar = "S", optimizarIndices = "N", desconectar = "N", diagnosticar = "N";
};

// A scratch machine-settings folder with one local connection, and configuration files in it.
class ProgramaMttoTest : public testing::Test {
protected:
    void SetUp() override {
        // Must come before TvrnConexiones is created and saved, so that the connection goes to the
        // scratch folder and not to the real settings of the machine.
        env_.Set("VRN_COMMON_APPDATA", dir_.path());
        TvrnConexiones conexiones;
        ASSERT_TRUE(conexiones.Add("Local", taLocal, "", prTCP, dir_.path() + "/"));
        conexiones.Save();
        // A recognisable value that no run would set, so a test can tell that the program assigned
        // the variable, even when it assigns an empty string.
        ServidorServicios = "sin tocar";
    }
    void TearDown() override {
        // Globals outlive the fixture and would carry over into later tests of the same
        // executable.
        PasswordActual.clear();
        ServidorServicios.clear();
    }

    // Writes a configuration file in the scratch folder and returns its path. With the default
    // name each call replaces the previous file, which is fine as long as the earlier one has
    // already been used.
    std::string EscribeConfig(const ConfigPrueba& c, const std::string& nombre = "conf.cfg") {
        TvrnArchivoConfigMttoDB cfg;
        cfg.SetTipoProceso(c.proceso);
        cfg.SetVersionArchivo(c.version);
        cfg.SetConexion(c.conexion);
        cfg.SetTipoDB(c.tipoDB);
        cfg.SetTipoGrupo(c.grupo);
        cfg.SetUserName("SYSDBA");
        cfg.SetRecolectarBasura(c.recolectar);
        cfg.SetOptimizarIndices(c.optimizarIndices);
        cfg.SetDesconectar(c.desconectar);
        cfg.SetDiagnosticar(c.diagnosticar);
        cfg.SetReparar("S");
        cfg.SetVerificar("N");
        cfg.SetOptimizar("N");
        cfg.SetValidarEstructura("N");
        // The password has no setter here; it travels through this global, so it has to be set
        // before the file is saved. The reorganisation test expects it in the bag as PASSWORD.
        PasswordActual = "clave de prueba";
        std::string msg;
        const std::string ruta = dir_.file(nombre);
        EXPECT_TRUE(cfg.GuardarAArchivo(ruta, msg)) << msg;
        return ruta;
    }

    // Runs a program; returns its exit code and what it wrote to standard output.
    int Corre(TvrnPrograma programa, const std::vector<std::string>& args, std::string& salida, int resultado = 1) {
        // A new process for each run, so `bases` starts empty. The fixture keeps a reference,
        // which lets the test inspect it after the program has finished.
        proceso_ = std::make_shared<ProcesoPrueba>(resultado);
        TvrnEntornoPrograma entorno;
        entorno.CreaProceso = [this] { return proceso_; };
        // Googletest allows one capture of standard output at a time, so it is opened and closed
        // around the single call.
        testing::internal::CaptureStdout();
        int codigo = EjecutaProgramaMtto(programa, args, entorno);
        salida = testing::internal::GetCapturedStdout();
        return codigo;
    }

    ScratchDir dir_;
    vrntest::EnvGuard env_;
    std::shared_ptr<ProcesoPrueba> proceso_;
};

const char* const kLectura = "No fue posible leer el archivo de configuración.\r\n";

} // namespace

// The counts lie just outside what each program accepts: one argument is required, dbtune takes at
// most four and the others at most two. The arguments are plain "x" because the count is checked
// before any of them is opened as a file.
TEST_F(ProgramaMttoTest, AWrongArgumentCountPrintsTheUsageLine) {
    struct Caso {
        TvrnPrograma programa;
        std::size_t argumentos;
        const char* uso;
    } casos[] = {
        {pgConvertir, 3, "uso: dbconvert.exe <archivo de configuracion> [<ruta para archivo log>]"},
        {pgReorganizar, 0, "uso: dbreorg.exe <archivo de configuracion> [<ruta para archivo log>]"},
        {pgDiagnosticar, 3, "uso: dbdiagnose.exe <archivo de configuracion> [<ruta para archivo log>]"},
        {pgOptimizar, 5,
         "uso: dbtune.exe <archivo de configuracion> [<ruta para archivo log>] [<destinatarios de correo>] [<alias>]"},
    };
    for (const auto& c : casos) {
        std::string salida;
        EXPECT_EQ(Corre(c.programa, std::vector<std::string>(c.argumentos, "x"), salida), 0);
        EXPECT_EQ(salida, std::string("Parametros incorrectos.\n\n") + c.uso + "\n");
    }
    // dbtune takes up to four: with four it goes on to look for the configuration file.
    std::string salida;
    // The missing file gets a different message here than in dbdiagnose, whose text starts with
    // kLectura.
    EXPECT_EQ(Corre(pgOptimizar, {dir_.file("falta.cfg"), "", "", ""}, salida), 0);
    EXPECT_EQ(salida, "La ruta al archivo de configuración está incorrecta.\n");
}

TEST_F(ProgramaMttoTest, RefusalsOfTheConfigurationGoToTheLogWithExitCodeZero) {
    ConfigPrueba reorg;
    reorg.proceso = "R";
    ConfigPrueba version110;
    version110.proceso = "C";
    // "1.10" is refused although dbconvert accepts "1.1", so the two are not treated as the same
    // version.
    version110.version = "1.10";
    ConfigPrueba tune10;
    tune10.proceso = "O";
    tune10.version = "1.0";
    ConfigPrueba otraConexion;
    otraConexion.conexion = "Remota";

    // All files are written while this table is built, before the first run, so each needs its own
    // name. Version110 is used twice: dbreorg refuses it for its process letter, dbconvert accepts
    // the letter and refuses the version. "Remota" fails because SetUp saved only "Local".
    struct Caso {
        TvrnPrograma programa;
        std::string archivo;
        std::string texto;
    } casos[] = {
        {pgDiagnosticar, dir_.file("no-existe.cfg"),
         std::string(kLectura) + "Verifique que el archivo exista en el directorio especificado."},
        {pgDiagnosticar, EscribeConfig(reorg, "r.cfg"),
         std::string(kLectura) + "El archivo de configuración es para otro proceso."},
        {pgReorganizar, EscribeConfig(version110, "c.cfg"), std::string(kLectura) + "El archivo de configuración es para otro proceso."},
        {pgConvertir, EscribeConfig(version110, "c110.cfg"),
         std::string(kLectura) +
             "La versión del archivo de configuración no es compatible con la versión actual del programa."},
        {pgDiagnosticar, EscribeConfig(otraConexion, "x.cfg"), "Error al seleccionar conexión. Remota no existe."},
    };
    for (const auto& c : casos) {
        std::string salida;
        EXPECT_EQ(Corre(c.programa, {c.archivo}, salida), 0) << c.texto;
        // Without a log folder the log is standard output: UTF-8 with LF line ends, no CR even
        // inside a several-line text.
        EXPECT_EQ(salida, ReplaceAll(c.texto, "\r\n", "\n") + "\n") << c.archivo;
        EXPECT_EQ(salida.find('\r'), std::string::npos) << salida;
        EXPECT_TRUE(proceso_->bases.empty());
    }

    // dbtune with a log folder writes the refusal to its log file.
    const std::string logs = dir_.path() + "/logs";
    std::filesystem::create_directory(logs);
    std::string salida;
    // The folder is passed without a trailing slash here and with one in later tests; the log must
    // land inside it either way.
    EXPECT_EQ(Corre(pgOptimizar, {EscribeConfig(tune10, "o.cfg"), logs}, salida), 0);
    auto archivos = std::vector<std::filesystem::path>(std::filesystem::directory_iterator(logs), {});
    ASSERT_EQ(archivos.size(), 1u);
    // Log files are Windows-1252.
    EXPECT_EQ(ReadAll(archivos[0]),
              Utf8ToAnsi(std::string(kLectura) +
                         "La versión del archivo de configuración no es compatible con la versión actual del programa."));
}

TEST_F(ProgramaMttoTest, TheConfigurationDatabaseRunsOnceInEveryProgram) {
    struct Caso {
        TvrnPrograma programa;
        const char* proceso;
        const char* version;
    } casos[] = {{pgConvertir, "C", "1.1"}, {pgReorganizar, "R", "1.0"}, {pgDiagnosticar, "D", "1.0"}};
    for (const auto& c : casos) {
        ConfigPrueba cfg;
        cfg.proceso = c.proceso;
        cfg.version = c.version;
        std::string salida;
        // The empty second argument counts as no log folder, so the run's lines go to standard
        // output.
        EXPECT_EQ(Corre(c.programa, {EscribeConfig(cfg), ""}, salida), 1) << c.proceso;
        EXPECT_EQ(proceso_->bases, std::vector<std::string>{"Config"});
        EXPECT_EQ(salida, "Procesando Config\n \n1 bases de datos se probaron correctamente.\n");
        // A local server is reached through this machine's services manager.
        EXPECT_EQ(ServidorServicios, "");
    }
}

TEST_F(ProgramaMttoTest, TheLogFileIsNamedAfterTheProgramAndTheStartTime) {
    ConfigPrueba cfg;
    cfg.proceso = "D";
    const std::string logs = dir_.path() + "/logs/";
    std::filesystem::create_directory(logs);
    std::string salida;
    // The process returns 3, an error, yet the exit code is 1: it tells that the run happened, not
    // how the databases fared. The failure shows only in the totals of the log.
    EXPECT_EQ(Corre(pgDiagnosticar, {EscribeConfig(cfg), logs}, salida, 3), 1) << "a run that took place";
    EXPECT_EQ(salida, "");
    auto archivos = std::vector<std::filesystem::path>(std::filesystem::directory_iterator(logs), {});
    ASSERT_EQ(archivos.size(), 1u);
    const std::string nombre = archivos[0].filename().string();
    // diagnosticar_yyyymmdd_hhnn.log
    EXPECT_EQ(nombre.rfind("diagnosticar_", 0), 0u) << nombre;
    // The time cannot be known in advance, so only prefix and length are checked: 13 characters of
    // prefix, 13 of date and time and 4 of extension, 30 in all.
    EXPECT_EQ(nombre.size(), std::string("diagnosticar_20261217_1200.log").size()) << nombre;
    // Lines are separated by CR LF, and none follows the last one.
    EXPECT_EQ(ReadAll(archivos[0]),
              "Procesando Config\r\n \r\n0 bases de datos se probaron correctamente.\r\n"
              "1 bases de datos no se probaron por errores.");

    // A log folder that does not exist: the creation error on the console, exit code 0.
    EXPECT_EQ(Corre(pgDiagnosticar, {EscribeConfig(cfg), dir_.path() + "/no-existe"}, salida), 0);
    EXPECT_NE(salida.find("no-existe"), std::string::npos) << salida;
    EXPECT_TRUE(proceso_->bases.empty());
}

TEST_F(ProgramaMttoTest, ALinkPlantedAtTheLogsNameIsRefusedAndItsTargetStaysUntouched) {
    namespace fs = std::filesystem;
    const std::string ajeno = dir_.file("ajeno.txt");
    WriteAll(ajeno, "contenido ajeno\n");
    const std::string logs = dir_.path() + "/logs/";
    fs::create_directory(logs);
    // The log names are easy to foresee: links at the names of the next two minutes (dbdiagnose)
    // and of the next minute's seconds (dbtune), all to a file the test owns.
    const TDateTime ahora = Now();
    for (int segundo = 0; segundo <= 120; ++segundo) {
        // A TDateTime counts days, so one second is 1/86400. Starting at 12:00:30, the 121 steps
        // reach 12:02:30 and cover three minute names and 121 second names.
        const TDateTime t = ahora + segundo / 86400.0;
        for (const std::string& nombre : {"diagnosticar_" + FormatoFechaHora("yyyymmdd_hhnn", t),
                                          "optimizar_" + FormatoFechaHora("yyyymmdd_hhnnss", t)}) {
            std::error_code ec;
            // The dbdiagnose name changes only once a minute, so most steps meet a link that is
            // already there and skip it.
            if (!fs::is_symlink(logs + nombre + ".log"))
                fs::create_symlink(ajeno, logs + nombre + ".log", ec);
        }
    }
    // Counted after planting, as the reference for the check at the end that no entry was added.
    const auto cuantos = std::distance(fs::directory_iterator(logs), {});

    ConfigPrueba diag;
    diag.proceso = "D";
    std::string salida;
    // dbdiagnose: the creation error on the console and exit code 0, as for any log that cannot
    // be created.
    EXPECT_EQ(Corre(pgDiagnosticar, {EscribeConfig(diag), logs}, salida), 0);
    EXPECT_NE(salida.find("Error al tratar de crear: " + logs + "diagnosticar_"), std::string::npos) << salida;
    EXPECT_TRUE(proceso_->bases.empty());
    EXPECT_EQ(ReadAll(ajeno), "contenido ajeno\n");

    // dbtune goes on without its log file: its log-file observer is registered with the manager
    // and takes the run's lines quietly.
    ConfigPrueba tune;
    tune.proceso = "O";
    tune.version = "1.1";
    // Unlike dbdiagnose, this program still processes its database and exits with 1 after
    // reporting the log it could not create.
    EXPECT_EQ(Corre(pgOptimizar, {EscribeConfig(tune, "o.cfg"), logs}, salida), 1) << salida;
    EXPECT_NE(salida.find("Error al tratar de crear: " + logs + "optimizar_"), std::string::npos) << salida;
    EXPECT_EQ(proceso_->bases, std::vector<std::string>{"Config"});
    EXPECT_EQ(ReadAll(ajeno), "contenido ajeno\n");

    // Nothing was added to the folder, and every link is still a link.
    EXPECT_EQ(std::distance(fs::directory_iterator(logs), {}), cuantos);
    for (const auto& entrada : fs::directory_iterator(logs))
        EXPECT_TRUE(entrada.is_symlink()) << entrada.path();
}

TEST_F(ProgramaMttoTest, ReorganisationNeedsAnOptionAndTakesTheDatabaseOffLineForIndexWork) {
    // With both work options at "N" there is nothing to do, so the program refuses with exit code
    // 0 and lists the options on the console.
    ConfigPrueba ninguna;
    ninguna.proceso = "R";
    ninguna.recolectar = "N";
    ninguna.optimizarIndices = "N";
    std::string salida;
    EXPECT_EQ(Corre(pgReorganizar, {EscribeConfig(ninguna)}, salida), 0);
    EXPECT_EQ(salida, "No es posible iniciar el proceso.\nIndique por lo menos alguna de las siguientes "
                      "opciones:\n-Recolectar basura\n-Optimizar índices\n");

    ConfigPrueba indices;
    indices.proceso = "R";
    indices.recolectar = "N";
    indices.optimizarIndices = "S";
    indices.desconectar = "N";
    EXPECT_EQ(Corre(pgReorganizar, {EscribeConfig(indices)}, salida), 1);
    TvrnParametrosCaptura bolsa;
    bolsa.SetParamsText(proceso_->parametros);
    // The file says "N", but index work forces the disconnection, so the process receives "S". The
    // other options arrive as written.
    EXPECT_EQ(bolsa.GetParamValue("DESCONECTAR"), "S");
    EXPECT_EQ(bolsa.GetParamValue("OPTIMIZAR_INDICES"), "S");
    EXPECT_EQ(bolsa.GetParamValue("RECOLECTAR_BASURA"), "N");
    EXPECT_EQ(bolsa.GetParamValue("USER_NAME"), "SYSDBA");
    EXPECT_EQ(bolsa.GetParamValue("PASSWORD"), "clave de prueba");
    EXPECT_EQ(bolsa.GetParamValue("TIPO_DB"), "KX");
    EXPECT_EQ(bolsa.GetParamValue("CONEXION"), "Local");
}

// Refuses empty names, path separators, colons, control characters and two dots in a row anywhere,
// so "x..y" fails although it is no parent step. A single dot inside a name, as in "a.b", and
// accented letters are accepted.
TEST(ProgramaMtto, CompanyNamesThatCouldLeaveTheDataFolderAreRefused) {
    for (const char* bueno : {"ACME", "Compañía_2", "EMP-01", "a.b"})
        EXPECT_TRUE(NombreEmpresaEsSeguro(bueno)) << bueno;
    for (const char* malo : {"", ".", "..", "../x", "a/b", "a\\b", "C:x", "a\x01", "a\tb", "x..y"})
        EXPECT_FALSE(NombreEmpresaEsSeguro(malo)) << malo;
}

// A local connection gives an empty name whatever the server text. For a remote one the colon
// before the port becomes a slash, "srv:3051" to "srv/3051", and a name without a port stays as it
// is.
TEST(ProgramaMtto, ServicesServerName) {
    EXPECT_EQ(ServidorServiciosDe(true, ""), "");
    EXPECT_EQ(ServidorServiciosDe(false, "srv:3051"), "srv/3051");
    EXPECT_EQ(ServidorServiciosDe(false, "srv"), "srv");
}
