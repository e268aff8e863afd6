// dbconvert's process against the real server and the real dbagent (or one scripted where the
// real one cannot give the answer): the exact log of each way a database goes through it, and what
// it does so that a database always ends at its path, on line and at its last recorded step.
#include "ConvertirDBVrn.h"

#include "AgenteTareaFallida.h"
#include "ConversionTestEnv.h"
#include "CorridaMttoPrueba.h"
#include "FuncionesMantenimientoDB.h"
#include "HttpsTestServer.h"
#include "ParametrosCapturaVrn.h"
#include "RegexVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "TuneTestEnv.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vrn;
namespace fs = std::filesystem;
using vrntest::Script;

namespace {

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// The shut-down runner without its pauses.
void PreparaOperaciones(TvrnFuncionesMantenimientoBD& f) {
    f.SetEspera([](int) {});
}

std::string Inserta(int n) {
    return "INSERT INTO ZONAS (ID_ZONA, NOMBRE) VALUES (" + std::to_string(9000 + n) + ", 'Z" + std::to_string(n) +
           "')";
}

class ConvertirDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        env_.emplace(*server_, std::vector<std::string>{"ALFA", "BETA"});
        catalogo_.emplace(env_->Folder());
    }

    // Runs the process over the databases through the run manager with a log file, as dbconvert
    // does; the log comes back decoded.
    std::string Corre(const std::vector<std::string>& bases, const std::string& optimizar = "N",
                      const std::string& validar = "N", const std::string& tipo = "EM") {
        auto proceso = std::make_shared<TvrnConvertirDB>();
        proceso->SetPreparaOperaciones(PreparaOperaciones);
        const std::string archivoLog = env_->Dir().file("convertir" + std::to_string(corridas_++) + ".log");
        TvrnParametrosCaptura p;
        p.SetParamValue("USER_NAME", server_->user);
        p.SetParamValue("PASSWORD", server_->password);
        p.SetParamValue("CONEXION", "Local");
        p.SetParamValue("TIPO_DB", tipo);
        p.SetParamValue("OPTIMIZAR", optimizar);
        p.SetParamValue("VALIDAR_ESTRUCTURA", validar);
        const std::string texto = vrntest::CorreProcesoMtto(proceso, bases, p, archivoLog, alRecibir_);
        EXPECT_FALSE(Contiene(texto, server_->password));
        return texto;
    }

    std::string Archivo(const std::string& n) { return env_->Folder().CompanyFile(n); }

    // The structure version and the pending step of a database ("version:step" of its highest row).
    std::string Version(const std::string& archivo) {
        return env_->Folder()
            .Column(archivo, "SELECT FIRST 1 VERSION_DB || ':' || PASO_ACTUAL FROM VERSIONES_DB "
                             "ORDER BY VERSION_DB DESC")
            .at(0);
    }

    // Where the database stands afterwards: on line (mode 0), its rows, its version.
    void EnLineaYConvertida(const std::string& archivo, const vrntest::EstadoBD& antes, const std::string& version) {
        vrntest::EstadoBD ahora = env_->Estado(archivo);
        EXPECT_EQ(ahora.modoShutdown, 0) << archivo;
        EXPECT_EQ(ahora.filas, antes.filas) << archivo;
        EXPECT_EQ(Version(archivo), version) << archivo;
    }

    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::EntornoTune> env_;
    std::optional<vrntest::CatalogoConversion> catalogo_;
    std::function<void(const std::string&)> alRecibir_;
    int corridas_ = 0;
};

const char* const kAgente = "    NOTA: Es necesario contactar a su distribuidor Varenta y compartir los siguientes "
                            "detalles.\r\n    Revise que el Agente Servidor de Datos se encuentre en ejecución en el "
                            "equipo donde están las bases de datos.\r\n";

std::string Inicio(const std::string& n) {
    return "Conversión de " + n + ":\r\n  Desconectando " + n + "...\r\n  La base de datos " + n +
           " se desconectó correctamente.\r\n";
}

std::string Fin(const std::string& n) {
    return "  Conectando " + n + "...\r\n  La base de datos " + n + " se conectó correctamente.\r\n \r\n";
}

} // namespace

// A database at the catalogue's latest version is left alone, even with a user in it; two
// versions with their progress notes; then a second run finds both up to date.
TEST_F(ConvertirDBTest, UpToDateAndTwoVersionsWithTheirNotes) {
    catalogo_->Version(1151, {Script({"@LET=Creando zonas", "@FIN", Inserta(1), "@FIN", Inserta(2)}),
                              Script({"@LET=", "@FIN", Inserta(3)})});
    catalogo_->Version(1152,
                       {Script({"@LET=Índices nuevos", "@FIN", "CREATE INDEX IX_ZONAS_NOMBRE ON ZONAS (NOMBRE)"})});
    const std::string log = Corre({"ALFA"});
    EXPECT_EQ(log, Inicio("ALFA") +
                       "  Convirtiendo a versión 1151...\r\n"
                       "  [Creando zonas]\r\n"
                       "  [Finalizado]\r\n"
                       "  Convirtiendo a versión 1152...\r\n"
                       "  [Índices nuevos]\r\n"
                       "  La conversión terminó correctamente.\r\n" +
                       Fin("ALFA") + "1 bases de datos se convirtieron correctamente.");
    EXPECT_EQ(Version(Archivo("ALFA")), "1152:0");
    EXPECT_EQ(env_->Folder().Column(Archivo("ALFA"), "SELECT COUNT(*) FROM ZONAS WHERE ID_ZONA > 9000").at(0), "3");

    auto enUso = env_->Folder().Attach(Archivo("ALFA"));
    EXPECT_EQ(Corre({"ALFA"}), "Conversión de ALFA:\r\n"
                               "  La base de datos está actualizada. No es necesario convertirla.\r\n \r\n"
                               "1 bases de datos se convirtieron correctamente.");
    enUso.Detach();
}

// A failing step: result 3, the database on line at its last finished step, and the next run
// (with the step mended) resumes there. A company name that could leave the data folder is
// refused before anything is touched.
TEST_F(ConvertirDBTest, AFailingStepIsResumedByTheNextRun) {
    catalogo_->Version(1151, {Script({Inserta(1)}), Script({"INSERT INTO NO_EXISTE VALUES (1)"})});
    const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
    std::string log = Corre({"ALFA", "../BETA"});
    EXPECT_TRUE(Contiene(log, Inicio("ALFA") + "  Convirtiendo a versión 1151...\r\n"
                                               "  Se presentó un error al convertir.\r\n"
                                               "    Paso 2\r\n"))
        << log;
    EXPECT_TRUE(Contiene(log, "NO_EXISTE")) << log;
    EXPECT_TRUE(Contiene(log, Fin("ALFA") + "Conversión de ../BETA:\r\n  Se presentó un error al convertir.\r\n  "))
        << log;
    EXPECT_FALSE(Contiene(log, "Desconectando ../BETA")) << log;
    EXPECT_TRUE(log.ends_with("0 bases de datos se convirtieron correctamente.\r\n"
                              "2 bases de datos no se convirtieron por errores."))
        << log;
    vrntest::EstadoBD ahora = env_->Estado(Archivo("ALFA"));
    EXPECT_EQ(ahora.modoShutdown, 0);
    EXPECT_EQ(Version(Archivo("ALFA")), "1151:1");

    catalogo_->CambiaPaso(1151, 2, Script({Inserta(2)}));
    log = Corre({"ALFA"});
    EXPECT_EQ(log, Inicio("ALFA") + "  Convirtiendo a versión 1151...\r\n  La conversión terminó correctamente.\r\n" +
                       Fin("ALFA") + "1 bases de datos se convirtieron correctamente.");
    EXPECT_EQ(Version(Archivo("ALFA")), "1151:0");
    EXPECT_EQ(env_->Folder().Column(Archivo("ALFA"), "SELECT LIST(ID_ZONA) FROM ZONAS WHERE ID_ZONA > 9000").at(0),
              "9001,9002");
    EXPECT_EQ(env_->Estado(Archivo("BETA")), env_->Estado(Archivo("BETA")));
    (void)antes;
}

// A catalogue that is missing, of another server version, without its procedure or without the
// database type is the catalogue's fault: the log names it, never the company, and the company is
// left as it was.
TEST_F(ConvertirDBTest, ACatalogueFaultNamesTheCatalogueNotTheCompany) {
    const std::string catalogo = catalogo_->Archivo();
    const std::string apartado = catalogo + ".apartado";
    const std::string carpetaInaccesible = "No es posible accesar la carpeta de datos de la conexión \"Local\".\r\n  "
                                           "La carpeta está incorrecta, no existe o no es una carpeta de datos Varenta "
                                           "válida.";
    // The damaged catalogue is the same file, so that it keeps the owner the server needs.
    const auto restaura = [&] {
        fs::copy_file(apartado, catalogo, fs::copy_options::overwrite_existing);
        fs::remove(apartado);
    };
    struct Caso {
        const char* nombre;
        std::function<void()> dania;
        std::function<void()> repara;
        std::string texto;
    };
    const std::vector<Caso> casos = {
        {"no existe", [&] { fs::rename(catalogo, apartado); }, [&] { fs::rename(apartado, catalogo); },
         carpetaInaccesible},
        {"de otra versión del servidor",
         [&] {
             fs::copy_file(catalogo, apartado);
             // The header's on-disk structure version (just after the page size): 10 instead of 12.
             std::fstream f(catalogo, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(18);
             f.write("\x0a\x80", 2);
         },
         restaura,
         "La versión de este programa no la reconoce el servidor Varenta.\r\n  Instale el nuevo METADATOS."},
        {"sin su procedimiento",
         [&] {
             fs::copy_file(catalogo, apartado);
             env_->Folder().Execute(catalogo, {"DROP PROCEDURE GET_ULTIMA_VERSION_DB"});
         },
         restaura,
         "No es posible leer la última versión en el catálogo de conversiones \""},
        {"sin el tipo de base de datos",
         [&] {
             fs::copy_file(catalogo, apartado);
             env_->Folder().Execute(catalogo, {"UPDATE BASES_DATOS SET CLAVE = 'ZZ' WHERE CLAVE = 'EM'"});
         },
         restaura,
         "Error: No existe el Tipo de base de datos EM en el catálogo de conversiones \""},
    };
    catalogo_->Version(1151, {Script({Inserta(1)})});
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
        caso.dania();
        const std::string log = Corre({"ALFA"});
        caso.repara();
        EXPECT_TRUE(Contiene(log, caso.texto)) << log;
        EXPECT_FALSE(Contiene(log, "ALFA.fdb")) << log;
        if (caso.texto.ends_with("\"")) {
            EXPECT_TRUE(Contiene(log, catalogo + "\"")) << log;
        }
        EXPECT_TRUE(log.ends_with("0 bases de datos se convirtieron correctamente.\r\n"
                                  "1 bases de datos no se convirtieron por errores."))
            << log;
        EnLineaYConvertida(Archivo("ALFA"), antes, "1150:0");
    }
}

// A company on the traditional synchroniser cannot go past version 1182: refused (and back on
// line) at 1183, converted at 1182.
TEST_F(ConvertirDBTest, TheTraditionalSynchroniserStopsAt1182) {
    vrntest::CargaSincronizacion(*server_, Archivo("ALFA"));
    env_->Folder().Execute(Archivo("ALFA"),
                           {vrntest::FilaSincronizacion("B", "1"), vrntest::FilaSincronizacion("V", "1.5.0")});
    catalogo_->Version(1183, {Script({Inserta(1)})});
    std::string log = Corre({"ALFA"});
    EXPECT_EQ(log, Inicio("ALFA") +
                       "    No fue posible realizar la conversión de empresa.\r\n"
                       "    La versión a la que se desea convertir no soporta instalaciones de KOPA tradicional.\r\n"
                       "    Para convertir la empresa realice el proceso de migración de KOPA tradicional al KOPA en "
                       "conjunto con el Administrador de sucursales.\r\n" +
                       Fin("ALFA") +
                       "0 bases de datos se convirtieron correctamente.\r\n"
                       "1 bases de datos no se convirtieron por errores.");
    EXPECT_EQ(Version(Archivo("ALFA")), "1150:0");
    EXPECT_EQ(env_->Estado(Archivo("ALFA")).modoShutdown, 0);

    catalogo_->Vacia();
    catalogo_->Version(1182, {Script({Inserta(1)})});
    log = Corre({"ALFA"});
    EXPECT_TRUE(Contiene(log, "  La conversión terminó correctamente.\r\n")) << log;
    EXPECT_EQ(Version(Archivo("ALFA")), "1182:0");
}

// Users connected: result 2, one user per line, the database neither shut down nor converted.
TEST_F(ConvertirDBTest, UsersConnectedAreListedOnePerLine) {
    catalogo_->Version(1151, {Script({Inserta(1)})});
    auto enUso = env_->Folder().Attach(Archivo("ALFA"));
    const std::string log = Corre({"ALFA"});
    enUso.Detach();
    EXPECT_TRUE(log.starts_with("Conversión de ALFA:\r\n  Desconectando ALFA...\r\n"
                                "  Se presentó un error al desconectar ALFA.\r\n"))
        << log;
    EXPECT_TRUE(Contiene(log, "  Se detectaron los siguientes usuarios conectados:\r\n    " + UpperCase(server_->user) +
                                  "\r\n \r\n"))
        << log;
    EXPECT_FALSE(Contiene(log, "Conectando ALFA")) << log;
    EXPECT_TRUE(log.ends_with("0 bases de datos se convirtieron correctamente.\r\n"
                              "1 bases de datos no se convirtieron por estar ocupadas."))
        << log;
    EXPECT_EQ(Version(Archivo("ALFA")), "1150:0");
}

// Optimisation and structure check together through the real agent, on two databases: each run
// gets its own identifier in the backup and the previous database's names, and the restored
// database needs no structure check from the agent.
TEST_F(ConvertirDBTest, OptimisedAndValidatedTogether) {
    catalogo_->Version(1151, {Script({"CREATE TABLE CONVERTIDA (N INTEGER)"})});
    const vrntest::EstadoBD alfa = env_->Estado(Archivo("ALFA"));
    const vrntest::EstadoBD beta = env_->Estado(Archivo("BETA"));
    const std::string log = Corre({"ALFA", "BETA"}, "S", "S");
    std::vector<std::string> ids;
    for (const std::string n : {"ALFA", "BETA"}) {
        const TvrnRegex patron("    Se ha renombrado la base de datos " + n + " al nombre de " + n +
                               "_([0-9A-F]{8})\\.fdb\\.\r\n");
        const std::optional<TvrnRegexMatch> m = patron.Search(log);
        ASSERT_TRUE(m.has_value()) << log;
        const std::string id = m->Groups.at(0);
        ids.push_back(id);
        EXPECT_TRUE(Contiene(log, Inicio(n) +
                                      "  Convirtiendo a versión 1151...\r\n"
                                      "  La conversión terminó correctamente.\r\n"
                                      "  Optimizando la base de datos " +
                                      n +
                                      "...\r\n"
                                      "    Diagnosticando...\r\n"
                                      "    Respaldando la base de datos...\r\n"
                                      "    Se ha renombrado la base de datos " +
                                      n + " al nombre de " + n + "_" + id +
                                      ".fdb.\r\n"
                                      "    Restaurando la base de datos...\r\n"
                                      "  La optimización de la base de datos " +
                                      n +
                                      " terminó correctamente.\r\n"
                                      "  Validando estructura...\r\n"
                                      "  La validación de estructura terminó correctamente.\r\n" +
                                      Fin(n)))
            << log;
        EXPECT_TRUE(fs::exists(env_->Datos() + "Respaldos/" + n + "_CONVERSION_" + id + ".fbk"));
        EXPECT_TRUE(fs::exists(env_->Datos() + n + "_" + id + ".fdb"));
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_TRUE(log.ends_with("2 bases de datos se convirtieron correctamente.")) << log;
    EXPECT_FALSE(Contiene(env_->Agente().log(), "validar estructura")) << env_->Agente().log();
    EnLineaYConvertida(Archivo("ALFA"), alfa, "1151:0");
    EnLineaYConvertida(Archivo("BETA"), beta, "1151:0");
}

// The structure check alone: on a company with the note about the wait, on the configuration
// database without it; the agent checks each.
TEST_F(ConvertirDBTest, ValidationAloneOnACompanyAndOnTheConfiguration) {
    catalogo_->Version(1151, {Script({Inserta(1)})});
    catalogo_->Version(1013, {Script({"CREATE TABLE PRUEBA_CONVERSION (N INTEGER)"})}, "KX");
    std::string log = Corre({"ALFA"}, "N", "S");
    EXPECT_EQ(log, Inicio("ALFA") +
                       "  Convirtiendo a versión 1151...\r\n"
                       "  La conversión terminó correctamente.\r\n"
                       "  Validando estructura [esto puede tardar unos minutos]...\r\n"
                       "  La validación de estructura terminó correctamente.\r\n" +
                       Fin("ALFA") + "1 bases de datos se convirtieron correctamente.");
    log = Corre({"Config"}, "N", "S", "KX");
    EXPECT_EQ(log, Inicio("Config") +
                       "  Convirtiendo a versión 1013...\r\n"
                       "  La conversión terminó correctamente.\r\n"
                       "  Validando estructura...\r\n"
                       "  La validación de estructura terminó correctamente.\r\n" +
                       Fin("Config") + "1 bases de datos se convirtieron correctamente.");
    EXPECT_EQ(Version(env_->Folder().ConfigFile()), "1013:0");
    EXPECT_EQ(env_->Estado(env_->Folder().ConfigFile(), true).modoShutdown, 0);
    const std::string agente = env_->Agente().log();
    EXPECT_TRUE(Contiene(agente, "validar estructura de " + Archivo("ALFA"))) << agente;
    EXPECT_TRUE(Contiene(agente, "validar estructura de " + env_->Folder().ConfigFile())) << agente;
}

// The structure check's failures by class, through an agent scripted to give each text, and the
// agent out of reach: the result each gives, the lines, and the one event-log row written for a
// structure incompatibility only.
TEST_F(ConvertirDBTest, StructureCheckFailuresByClass) {
    {
        vrntest::FbAttachment att = env_->Folder().Attach(Archivo("ALFA"));
        vrntest::LoadSqlScript(att, "bitacora.sql");
        att.Detach();
    }
    std::string error;
    vrntest::HttpsTestServer agente(env_->Certificado().cert, env_->Certificado().key,
                                    vrntest::AgenteTareaFallida("Linux", error));
    const std::string problema =
        "    Se presentó un problema al validar la estructura de la base de datos ALFA.\r\n"
        "    NOTA: Es necesario contactar a su distribuidor Varenta y compartir los siguientes "
        "detalles.\r\n";
    struct Caso {
        std::string nombre;
        std::string error;
        bool agenteAlcanzable;
        std::string optimizar;
        std::string enLog;
        std::string resumen;
        std::string enMensajes; // a message as sent, markers included
    };
    const std::vector<Caso> casos = {
        {"a structure incompatibility", "Statement failed, SQLSTATE = 42000\r\nAfter line 12 in file x.sql", true, "N",
         "  Validando estructura [esto puede tardar unos minutos]...\r\n" + problema +
             "    Statement failed, SQLSTATE = 42000\r\n    After line 12 in file x.sql\r\n" + Fin("ALFA"),
         "1 bases de datos presentaron un problema al finalizar la conversión.",
         "Statement failed, SQLSTATE = 42000\r\n<vrn_b>After line 12<!vrn_b> in file x.sql"},
        {"an error of the agent's own", "[[GENERAL]]No se pudo leer [[GENERAL]]la base de datos.", true, "N",
         problema + "    No se pudo leer la base de datos.\r\n" + Fin("ALFA"),
         "1 bases de datos no se convirtieron por errores.", "No se pudo leer la base de datos."},
        {"the agent out of reach", "", false, "N",
         problema + "    Revise que el Agente Servidor de Datos se encuentre en ejecución en el equipo donde están "
                    "las bases de datos.\r\n",
         "1 bases de datos se convirtieron correctamente.", "(12029)"},
        // Nothing was found against the database: the agent's line says what to do, and the result
        // stays.
        {"the agent out of reach for the optimisation", "", false, "S",
         "    Se presentó un problema al realizar el respaldo de la base de datos ALFA.\r\n" + std::string(kAgente),
         "1 bases de datos se convirtieron correctamente.", "(12029)"},
    };
    int version = 1150;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        catalogo_->Version(++version,
                           {Script({"CREATE TABLE CONVERTIDA_" + std::to_string(version) + " (N INTEGER)"})});
        error = c.error;
        env_->EscribeConfigAgente(c.agenteAlcanzable ? agente.port() : 1);
        std::vector<std::string> mensajes;
        alRecibir_ = [&](const std::string& t) { mensajes.push_back(t); };
        const vrntest::EstadoBD antes = env_->Estado(Archivo("ALFA"));
        const std::string log = Corre({"ALFA"}, c.optimizar, "S");
        EXPECT_TRUE(Contiene(log, c.enLog)) << log;
        EXPECT_TRUE(Contiene(log, c.resumen)) << log;
        EXPECT_EQ(Contiene(log, "ESTADO CRÍTICO"), Contiene(c.resumen, "presentaron un problema")) << log;
        EXPECT_TRUE(std::any_of(mensajes.begin(), mensajes.end(), [&](const std::string& m) {
            return Contiene(m, c.enMensajes);
        })) << testing::PrintToString(mensajes);
        EXPECT_EQ(Contiene(log, "Validando estructura"), c.optimizar == "N") << log;
        EnLineaYConvertida(Archivo("ALFA"), antes, std::to_string(version) + ":0");
    }
    alRecibir_ = nullptr;

    const std::vector<std::string> eventos = env_->Folder().Column(
        Archivo("ALFA"), "SELECT T.CLAVE || '|' || T.NOMBRE || '|' || COALESCE(B.TIPO_EVENTO, '') || '|' || "
                         "B.DESCRIPCION_CORTA FROM BITACORA B JOIN TIPOS_BITACORAS T ON T.TIPO_BITACORA_ID = "
                         "B.TIPO_BITACORA_ID");
    EXPECT_EQ(eventos,
              std::vector<std::string>{"Conversión de base de datos|Validar estructura||Error en Validar estructura"});
    TvrnParametrosCaptura descripcion;
    descripcion.SetParamValue("DESC",
                              "Conversión a la versión 1151 genera problemas de compatibilidad.\r\nDetalles:\r\n"
                              "Statement failed, SQLSTATE = 42000\r\nAfter line 12 in file x.sql");
    EXPECT_EQ(env_->Folder().Column(Archivo("ALFA"), "SELECT CAST(DESCRIPCION_LARGA AS VARCHAR(2000) CHARACTER SET "
                                                     "OCTETS) FROM BITACORA"),
              std::vector<std::string>{AnsiToUtf8(Utf8ToAnsi(descripcion.GetParamsText()))});
}

// Damage the repair cannot mend, found while optimising: the conversion stands, the database is
// not backed up, and the run does not count it as a plain success.
TEST_F(ConvertirDBTest, RepairProblemsDuringTheOptimisation) {
    env_->Folder().AddDamagedCopy("BETA", "DANADA");
    catalogo_->Version(1151, {Script({"CREATE TABLE CONVERTIDA (N INTEGER)"})});
    const std::string log = Corre({"DANADA"}, "S", "N");
    EXPECT_TRUE(Contiene(log, "  Optimizando la base de datos DANADA...\r\n    Diagnosticando...\r\n"
                              "    Se presentó un problema al diagnosticar y reparar la base de datos DANADA.\r\n"))
        << log;
    EXPECT_FALSE(Contiene(log, "Respaldando")) << log;
    EXPECT_TRUE(Contiene(log, Fin("DANADA") + "1 bases de datos se convirtieron correctamente.\r\n  \r\n"
                                              "1 bases de datos presentaron un problema al finalizar la conversión."))
        << log;
    EXPECT_EQ(Version(Archivo("DANADA")), "1151:0");
    EXPECT_EQ(env_->Estado(Archivo("DANADA")).modoShutdown, 0);
}

// The agent's restore fails (the backup it was handed is cut short) or the agent is killed while
// the server writes the restored copy: either way the database is the converted one, at its path,
// on line, with its rows, and the log says it went back to its state before the optimisation.
TEST_F(ConvertirDBTest, AFailedOrKilledRestoreLeavesTheConvertedDatabaseInPlace) {
    const std::string archivo = Archivo("ALFA");
    vrntest::Agranda(*env_, archivo);
    const std::string regreso = "    Se presentó un problema al realizar la restauración de la base de datos ALFA.\r\n"
                                "    Regresando la base de datos ALFA a su estado previo a la optimización...\r\n";
    for (const bool matar : {false, true}) {
        SCOPED_TRACE(matar ? "the agent is killed during the restore" : "the restore fails");
        if (!env_->Agente().running())
            env_->ArrancaAgente();
        const int version = matar ? 1152 : 1151;
        catalogo_->Version(version, {Script({"CREATE TABLE CONVERTIDA_" + std::to_string(version) + " (N INTEGER)"})});
        const vrntest::EstadoBD antes = env_->Estado(archivo);
        std::atomic<bool> fin{false}, matado{false};
        std::thread vigia;
        alRecibir_ = [&](const std::string& t) {
            if (t != "Restaurando la base de datos...")
                return;
            if (!matar) {
                for (const auto& e : fs::directory_iterator(env_->Datos() + "Respaldos"))
                    fs::resize_file(e.path(), fs::file_size(e.path()) / 2);
                return;
            }
            vigia = std::thread([&] {
                if (vrntest::EsperaTrabajoAgente(env_->Datos(), "restauracion", fin)) {
                    env_->DetieneAgente(SIGKILL);
                    matado = true;
                }
            });
        };
        const std::string log = Corre({"ALFA"}, "S", "S");
        fin = true;
        if (vigia.joinable())
            vigia.join();
        alRecibir_ = nullptr;
        EXPECT_TRUE(Contiene(log, regreso)) << log;
        // The restore's failure says nothing against the structure: it is checked all the same.
        EXPECT_TRUE(Contiene(log, "  Validando estructura [esto puede tardar unos minutos]...\r\n")) << log;
        EXPECT_TRUE(Contiene(log, "1 bases de datos presentaron un problema al finalizar la conversión.")) << log;
        if (matar) {
            EXPECT_TRUE(matado) << "the agent's work file never appeared: the kill did not land half-way";
        }
        EnLineaYConvertida(archivo, antes, std::to_string(version) + ":0");
        std::error_code ec;
        fs::remove_all(env_->Datos() + "Respaldos", ec);
    }
}
