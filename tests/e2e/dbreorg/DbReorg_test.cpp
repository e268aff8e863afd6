// dbreorg as an administrator runs it: the built program, started with an argument vector, its
// configuration file and the connection settings on disk, against real databases. The shut-down
// runner waits its designed seconds here, so the runs are few and each covers several databases.
#include "CorridaProgramas.h"
#include "ReorgTestEnv.h"
#include "ProgramaHijo.h"

#include "RegistroTriggersVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using vrntest::EntornoReorg;
using vrntest::OpcionesReorg;
using vrntest::SalidaPrograma;
using vrn::TvrnRegistroTriggers;

namespace {

std::string ProgramaDbReorg() { return vrntest::RutaPrograma("dbreorg"); }

// Lines joined by CR LF, as the log file has them (`fin` "\n": as the console has them).
std::string Lineas(const std::vector<std::string>& lineas, const std::string& fin = "\r\n") {
    std::string texto;
    for (const auto& l : lineas)
        texto += (texto.empty() ? "" : fin) + l;
    return texto;
}

class DbReorgE2E : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
    }

    // Runs a program of the build (dbreorg unless said) with the arguments, on the test's settings
    // folder. The child gets none of the test server's credentials: its password can only come from
    // the configuration file.
    SalidaPrograma Corre(const EntornoReorg& env, const std::vector<std::string>& args,
                         const std::string& programa = "dbreorg") {
        return vrntest::CorridaProgramas(env.Dir(), *server_, {"VRN_TEST_*", "VRN_CIPHER_*", "ISC_*"})
            .Corre(programa, args);
    }

    std::optional<vrntest::FbTestServer> server_;
};

} // namespace

// Index work over several companies, each taken off line first (the program asks for it): one
// rebuilt, one whose rebuild fails half-way, one too old for the rebuild, one in use.
TEST_F(DbReorgE2E, RebuildsTheIndicesOfEachCompanyOffLine) {
    EntornoReorg env(*server_, {"ALFA", "BETA", "GAMMA", "OCUPADA"});
    vrntest::FbDataFolder& f = env.Folder();
    f.ForceIndexFailure(f.CompanyFile("BETA"), "IX_DOCUMENTOS_FECHA");
    f.SetStructureVersion(f.CompanyFile("GAMMA"), 1144);
    OpcionesReorg o;
    o.Empresas = {"ALFA", "BETA", "GAMMA", "OCUPADA"};
    o.OptimizarIndices = "S";
    const std::string cfg = env.EscribeConfig(o);
    const std::string logs = env.Dir().path() + "/logs";
    std::filesystem::create_directory(logs);

    vrntest::FbAttachment enUso = f.Attach(f.CompanyFile("OCUPADA"));
    const SalidaPrograma s = Corre(env, {cfg, logs});
    enUso.Detach();

    EXPECT_EQ(s.codigo, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "");
    std::vector<std::filesystem::path> archivos(std::filesystem::directory_iterator(logs), {});
    ASSERT_EQ(archivos.size(), 1u);
    const std::string nombre = archivos[0].filename().string();
    EXPECT_EQ(nombre.size(), std::string("reorganizar_yyyymmdd_hhnn.log").size()) << nombre;
    EXPECT_EQ(nombre.rfind("reorganizar_", 0), 0u) << nombre;

    const std::vector<std::string> indicesHastaLaFalla = {
        "    Optimizando FK_CLIENTES_ZONAS... (Ok selectividad: 0.8750)",
        "    Optimizando IX_CLIENTES_NOMBRE... (Ok selectividad: 0.9983)",
        "    Optimizando RDB$PRIMARY1... (Ok selectividad: 0.9983)",
        "    Optimizando IX_DOCUMENTOS_ESTADO... (Ok selectividad: 0.7500)",
    };
    std::vector<std::string> esperado = {
        "Reorganización de ALFA:",
        "  Desconectando ALFA...",
        "  La base de datos ALFA se desconectó correctamente.",
        "  Reorganizando ALFA...",
        "  Optimizando índices...",
        "    Triggers que se inactivarán mientras se optimizan los índices: TRG_BITACORA_COMMIT",
    };
    esperado.insert(esperado.end(), indicesHastaLaFalla.begin(), indicesHastaLaFalla.end());
    esperado.insert(esperado.end(), {
        "    Optimizando IX_DOCUMENTOS_FECHA... (Ok selectividad: 0.9973)",
        "    Optimizando PK_DOCUMENTOS... (Ok selectividad: 0.9998)",
        "    Optimizando RDB$FOREIGN2... (Ok selectividad: 0.9983)",
        "    Optimizando PK_VERSIONES_DB... (Ok selectividad: 0.5000)",
        "    Optimizando PK_ZONAS... (Ok selectividad: 0.8750)",
        "  Conectando ALFA...",
        "  La base de datos ALFA se conectó correctamente.",
        " ",
        "Reorganización de BETA:",
        "  Desconectando BETA...",
        "  La base de datos BETA se desconectó correctamente.",
        "  Reorganizando BETA...",
        "  Optimizando índices...",
        "    Triggers que se inactivarán mientras se optimizan los índices: TRG_BITACORA_COMMIT",
    });
    esperado.insert(esperado.end(), indicesHastaLaFalla.begin(), indicesHastaLaFalla.end());
    esperado.insert(esperado.end(), {
        "    Optimizando IX_DOCUMENTOS_FECHA... (Error)",
        "    Se presentó un error al reconstruir el índice IX_DOCUMENTOS_FECHA.",
        "      exception 1",
        "      E_REORGANIZACION",
        "      Falla provocada al reconstruir el indice IX_DOCUMENTOS_FECHA",
        "      At procedure 'RECONSTRUIR_INDICE' line: 9, col: 9",
        "  Conectando BETA...",
        "  La base de datos BETA se conectó correctamente.",
        " ",
        "Reorganización de GAMMA:",
        "  Desconectando GAMMA...",
        "  La base de datos GAMMA se desconectó correctamente.",
        "  Reorganizando GAMMA...",
        "  Optimizando índices...",
        "    No es posible optimizar los índices.",
        "    La versión de la base de datos no soporta esta opción.",
        "    Convierta la base de datos a la última versión y vuelva a intentar.",
        "  Conectando GAMMA...",
        "  La base de datos GAMMA se conectó correctamente.",
        " ",
        "Reorganización de OCUPADA:",
        "  Desconectando OCUPADA...",
        "  Se presentó un error al desconectar OCUPADA.",
        "    La base de datos \"OCUPADA.fdb\" está en uso. Verifique que no existan usuarios conectados en el sistema.",
        "    Se detectaron los siguientes usuarios conectados:",
        "      " + vrn::UpperCase(server_->user),
        " ",
        "1 bases de datos se reorganizaron correctamente.",
        "1 bases de datos no se reorganizaron por estar ocupadas.",
        "2 bases de datos no se reorganizaron por errores.",
    });
    // The log file is Windows-1252 without a line end after its last line.
    EXPECT_EQ(vrn::AnsiToUtf8(vrntest::ReadAll(archivos[0])), Lineas(esperado));

    // ALFA's rebuilds are committed; BETA's first four were undone with the fifth.
    EXPECT_EQ(env.Reconstruidos(f.CompanyFile("ALFA")).size(), 9u);
    EXPECT_EQ(env.Reconstruidos(f.CompanyFile("BETA")), std::vector<std::string>{});
    for (const char* empresa : {"ALFA", "BETA", "GAMMA", "OCUPADA"}) {
        SCOPED_TRACE(empresa);
        EXPECT_TRUE(env.TriggerActivo(f.CompanyFile(empresa)));
        EXPECT_EQ(env.ModoShutdown(f.CompanyFile(empresa)), 0);
    }
}

// A sweep alone leaves the database on line. Without a log folder the log is standard output
// (UTF-8 with LF line ends, the last line ended too).
TEST_F(DbReorgE2E, SweepsWithoutTakingTheDatabaseOffLine) {
    EntornoReorg env(*server_, {"ALFA"});
    OpcionesReorg o;
    o.Grupo = "T";
    o.RecolectarBasura = "S";
    const SalidaPrograma s = Corre(env, {env.EscribeConfig(o)});
    EXPECT_EQ(s.codigo, 1);
    EXPECT_EQ(s.out, Lineas({"Reorganización de ALFA:", "  Reorganizando ALFA...", "  Recolectando basura...",
                             "  La recolección de basura terminó correctamente.", " ",
                             "1 bases de datos se reorganizaron correctamente."},
                            "\n") +
                         "\n");
    EXPECT_EQ(s.err, "");
}

// Names as the configuration file selects them and as the configuration database holds them: a
// company selected in another letter case is processed under its own name (the file on the server
// is named after it), and a name with control characters is refused with them written out, so it
// cannot forge lines of the log.
TEST_F(DbReorgE2E, SelectedNamesAreTheCompaniesOwnAndHostileOnesAreShownEscaped) {
    EntornoReorg env(*server_, {"ALFA"});
    env.Folder().AddCompanyRow("X\n  Reorganización de Y:\r\x7F\\");
    OpcionesReorg o;
    o.Empresas = {"alfa", "Beta"};
    o.RecolectarBasura = "S";
    SalidaPrograma s = Corre(env, {env.EscribeConfig(o)});
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_NE(s.out.find("Reorganización de ALFA:"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("1 bases de datos se reorganizaron correctamente."), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("  Beta"), std::string::npos) << "a name the configuration database lacks is ignored";

    o.Empresas.clear();
    o.Grupo = "T";
    s = Corre(env, {env.EscribeConfig(o)});
    EXPECT_NE(s.out.find("La empresa \"X\\x0A  Reorganización de Y:\\x0D\\x7F\\\\\" tiene un nombre corto que no puede "
                         "usarse como nombre de archivo; no se procesará."),
              std::string::npos)
        << s.out;
    EXPECT_EQ(s.out.find("\n  Reorganización de Y"), std::string::npos) << s.out;
}

// The configuration database: its indices rebuilt and the database validated, off line.
TEST_F(DbReorgE2E, ReorganisesTheConfigurationDatabase) {
    EntornoReorg env(*server_, {});
    OpcionesReorg o;
    o.TipoDB = "KX";
    o.Grupo = "T";
    o.OptimizarIndices = "S";
    o.Diagnosticar = "S";
    const SalidaPrograma s = Corre(env, {env.EscribeConfig(o), ""});
    EXPECT_EQ(s.codigo, 1);
    // No company yet: the statistics of EMPRESAS' indices are 0.
    EXPECT_EQ(s.out, Lineas({"Reorganización de Config:",
                             "  Desconectando Config...",
                             "  La base de datos Config se desconectó correctamente.",
                             "  Reorganizando Config...",
                             "  Optimizando índices...",
                             "    Optimizando IX_EMPRESAS_RAZON_SOCIAL... (Ok selectividad: 1.0000)",
                             "    Optimizando PK_EMPRESAS... (Ok selectividad: 1.0000)",
                             "    Optimizando UQ_EMPRESAS_NOMBRE_CORTO... (Ok selectividad: 1.0000)",
                             "    Optimizando PK_VERSIONES_DB... (Ok selectividad: 0.0000)",
                             "  Diagnosticando Config...",
                             "  El diagnóstico terminó correctamente.",
                             "  Conectando Config...",
                             "  La base de datos Config se conectó correctamente.",
                             " ",
                             "1 bases de datos se reorganizaron correctamente."},
                            "\n") +
                         "\n");
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(env.Reconstruidos(env.Folder().ConfigFile()).size(), 4u);
    EXPECT_EQ(env.ModoShutdown(env.Folder().ConfigFile()), 0);
}

// SIGTERM (a service manager stopping the run) while the indices are rebuilt: the database in hand
// gets its commit trigger back and goes back on line, the log says where the run stopped and what
// it left out and ends on a whole line, and the program ends with 143.
TEST_F(DbReorgE2E, AStopSignalPutsTheDatabaseInHandBackInOrder) {
    EntornoReorg env(*server_, {"ALFA", "BETA"});
    vrntest::FbDataFolder& f = env.Folder();
    // Enough rows for the rebuilds to take a moment.
    f.Execute(f.CompanyFile("ALFA"), {"EXECUTE BLOCK AS DECLARE I INTEGER = 1000; BEGIN WHILE (I < 300000) DO BEGIN "
                                      "INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES (:I, 'CLIENTE ' "
                                      "|| :I, 'XAXX010101000', 1); I = I + 1; END END"});
    OpcionesReorg o;
    o.Empresas = {"ALFA", "BETA"};
    o.OptimizarIndices = "S";
    const std::string cfg = env.EscribeConfig(o);
    // Without a log folder the log goes to standard output, where the test watches it.
    vrntest::ProgramaHijo p(ProgramaDbReorg(), {cfg}, env.Dir().file("term.out"), env.Dir().file("term.err"));
    ASSERT_TRUE(p.Arrancado());
    ASSERT_TRUE(p.EsperaTexto("    Optimizando ")) << p.Salida();
    p.Senal(SIGTERM);
    EXPECT_EQ(p.Espera(), 143) << p.Error();
    const std::string out = p.Salida();
    EXPECT_NE(out.find("El proceso se interrumpió por la señal SIGTERM durante la base de datos ALFA."), std::string::npos)
        << out;
    EXPECT_NE(out.find("No se procesaron: BETA."), std::string::npos) << out;
    EXPECT_NE(out.find("La base de datos ALFA se conectó correctamente."), std::string::npos) << out;
    EXPECT_EQ(out.find("Reorganización de BETA"), std::string::npos) << out;
    // No line is left open: every index line the log started ends with its outcome.
    std::istringstream lineas(out);
    for (std::string l; std::getline(lineas, l);) {
        if (l.rfind("    Optimizando ", 0) == 0) {
            EXPECT_NE(l.find("(Ok selectividad: "), std::string::npos) << l;
        }
    }
    EXPECT_EQ(f.Column(f.CompanyFile("ALFA"), "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0), "0");
    EXPECT_EQ(f.Column(f.CompanyFile("ALFA"),
                       "SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = "
                       "'TRG_BITACORA_COMMIT'")
                  .at(0),
              "0");
}

// SIGKILL while the indices are rebuilt (the test hook holds the run at the first index, with the
// commit trigger off): nothing of the killed run can switch the trigger on again, but its record
// can. The next run, of dbreorg or of another program, switches it on before anything else on the
// database, says so, and the record goes.
TEST_F(DbReorgE2E, ATriggerLeftOffByAKilledRunIsSwitchedOnByTheNextRun) {
    EntornoReorg env(*server_, {"ALFA"});
    const std::string alfa = env.Folder().CompanyFile("ALFA");
    const std::string registro = env.RegistroTriggers(alfa);
    const std::string pausa = env.Dir().file("pausa");
    OpcionesReorg reorg;
    reorg.Empresas = {"ALFA"};
    reorg.OptimizarIndices = "S";
    OpcionesReorg diag = reorg;
    diag.Proceso = "D";
    const std::string cfgReorg = env.EscribeConfig(reorg, "reorg.cfg");
    const std::string aviso = "Se reactivaron los triggers de la base de datos ALFA que dejó inactivos un proceso "
                              "anterior que no terminó: TRG_BITACORA_COMMIT.\n";
    struct Siguiente {
        std::string programa;
        std::string cfg;
        std::string titulo;
        std::string resumen;
    } siguientes[] = {
        {"dbreorg", cfgReorg, "Reorganización de ALFA:\n", "1 bases de datos se reorganizaron correctamente.\n"},
        {"dbdiagnose", env.EscribeConfig(diag, "diag.cfg"), "Diagnóstico de ALFA:\n",
         "1 bases de datos se diagnosticaron correctamente.\n"},
    };
    for (const Siguiente& s : siguientes) {
        SCOPED_TRACE(s.programa);
        vrntest::WriteAll(pausa, "");
        {
            vrntest::ProgramaHijo p(ProgramaDbReorg(), {cfgReorg}, env.Dir().file("kill.out"),
                                    env.Dir().file("kill.err"), {"VRN_PRUEBA_PAUSA_INDICES=" + pausa});
            ASSERT_TRUE(p.Arrancado());
            ASSERT_TRUE(p.EsperaTexto("    Optimizando FK_CLIENTES_ZONAS...")) << p.Salida();
            EXPECT_FALSE(env.TriggerActivo(alfa));
            EXPECT_EQ(TvrnRegistroTriggers::LeeContenido(vrntest::ReadAll(registro)),
                      std::vector<std::string>{"TRG_BITACORA_COMMIT"});
            p.Senal(SIGKILL);
            EXPECT_EQ(p.Espera(), vrntest::ProgramaHijo::kMuertoPorSenal + SIGKILL);
        }
        ::unlink(pausa.c_str());
        ASSERT_FALSE(env.TriggerActivo(alfa)) << "the killed run left it off";

        const SalidaPrograma r = Corre(env, {s.cfg}, s.programa);
        EXPECT_EQ(r.codigo, 1) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, aviso.size() + s.titulo.size()), aviso + s.titulo) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), s.resumen.size())), s.resumen) << r.out;
        EXPECT_TRUE(env.TriggerActivo(alfa));
        EXPECT_FALSE(std::filesystem::exists(registro));
        EXPECT_EQ(env.ModoShutdown(alfa), 0);
    }
}

// A record whose run is still alive (here the test holds its lock, as that run would) is left
// alone by another program: the trigger stays off and the record whole. Once that run is over, the
// same record is acted on.
TEST_F(DbReorgE2E, ARecordWhoseRunIsAliveIsLeftAlone) {
    EntornoReorg env(*server_, {"ALFA"});
    const std::string alfa = env.Folder().CompanyFile("ALFA");
    const std::string registro = env.RegistroTriggers(alfa);
    OpcionesReorg diag;
    diag.Proceso = "D";
    diag.Empresas = {"ALFA"};
    const std::string cfg = env.EscribeConfig(diag, "diag.cfg");

    std::unique_ptr<TvrnRegistroTriggers> vivo;
    ASSERT_EQ(TvrnRegistroTriggers::Toma(registro, true, vivo), TvrnRegistroTriggers::rtTomado);
    vivo->Agrega({"TRG_BITACORA_COMMIT"});
    env.Folder().Execute(alfa, {"ALTER TRIGGER TRG_BITACORA_COMMIT INACTIVE"});
    const std::string contenido = vrntest::ReadAll(registro);

    SalidaPrograma r = Corre(env, {cfg}, "dbdiagnose");
    EXPECT_EQ(r.codigo, 1) << r.err;
    EXPECT_EQ(r.out.rfind("Diagnóstico de ALFA:\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("triggers"), std::string::npos) << r.out;
    EXPECT_FALSE(env.TriggerActivo(alfa));
    EXPECT_EQ(vrntest::ReadAll(registro), contenido);

    vivo.reset();
    r = Corre(env, {cfg}, "dbdiagnose");
    EXPECT_EQ(r.codigo, 1) << r.err;
    EXPECT_EQ(r.out.rfind("Se reactivaron los triggers de la base de datos ALFA que dejó inactivos un proceso anterior "
                          "que no terminó: TRG_BITACORA_COMMIT.\nDiagnóstico de ALFA:\n",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(env.TriggerActivo(alfa));
    EXPECT_FALSE(std::filesystem::exists(registro));
}
