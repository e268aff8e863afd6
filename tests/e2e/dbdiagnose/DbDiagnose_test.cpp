// dbdiagnose as an administrator runs it: the connection and the configuration file written with
// dbconfig, the program started with an argument vector against the real server (and the real
// dbagent for the structure check), and its log file read back whole. The program keeps its
// one-second pauses around every shut-down and on-line step, so the runs are few and cover several
// databases each.
#include "AgentTestEnv.h"
#include "CorridaProgramas.h"
#include "FbOrphanPage.h"
#include "FbFixtures.h"
#include "ProgramaHijo.h"
#include "ScratchDir.h"
#include "Utf8Funcs.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Programa(const std::string& nombre) { return vrntest::RutaPrograma(nombre); }

// A port on 127.0.0.1 where nothing listens.
int PuertoCerrado() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

std::vector<std::string> Lineas(const std::string& texto) {
    std::vector<std::string> r;
    std::size_t desde = 0;
    while (true) {
        const std::size_t fin = texto.find("\r\n", desde);
        r.push_back(texto.substr(desde, fin == std::string::npos ? std::string::npos : fin - desde));
        if (fin == std::string::npos)
            return r;
        desde = fin + 2;
    }
}

// The inactive-index query has no order: the rows of each table come as the server reads them.
void OrdenaFilasDeIndices(std::vector<std::string>& lineas) {
    for (auto it = lineas.begin(); it != lineas.end(); ++it) {
        if (it->rfind("  INDICE    ", 0) != 0)
            continue;
        auto fin = std::find_if(it + 1, lineas.end(), [](const std::string& l) { return l.rfind("  Conectando ", 0) == 0; });
        std::sort(it + 1, fin);
        it = fin - 1;
    }
}

// The log as expected, line by line. The validation's counts may or may not follow its summary
// (the server does not always send them): a count line is accepted where it is `conteo`.
void ComparaLog(const std::string& log, std::vector<std::string> esperadas, const std::string& conteo = "") {
    EXPECT_EQ(log.find("\r\n\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(log.size() < 2 || log.substr(log.size() - 2) != "\r\n") << "no line break after the last line";
    std::vector<std::string> reales;
    for (const std::string& l : Lineas(log)) {
        EXPECT_EQ(l.find('\n'), std::string::npos) << l;
        if (!conteo.empty() && l.rfind("    Number of ", 0) == 0)
            EXPECT_EQ(l, conteo);
        else
            reales.push_back(l);
    }
    OrdenaFilasDeIndices(reales);
    OrdenaFilasDeIndices(esperadas);
    EXPECT_EQ(reales, esperadas);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> Inicio(const std::string& n) {
    return {"Diagnóstico de " + n + ":", "  Desconectando " + n + "...",
            "  La base de datos " + n + " se desconectó correctamente.", "  Diagnosticando " + n + "..."};
}

std::vector<std::string> Fin(const std::string& n) {
    return {"  Conectando " + n + "...", "  La base de datos " + n + " se conectó correctamente.", " "};
}

const std::vector<std::string> kAviso = {
    "  AVISO IMPORTANTE:",
    "  ",
    "  Se detectaron problemas de compatibilidad en algunos objetos ",
    "  de la base de datos (como Stored Procedures, Triggers y Tablas).",
    "\t",
    "  A través de la experiencia, hemos detectado que estas situaciones se presentan ",
    "  cuando la base de datos ha sido personalizada o ajustada por herramientas ",
    "  externas, ajenas a los procesos estándar de Varenta. ",
    "\t",
    "  Estas bases de datos se encuentran en un ESTADO CRÍTICO. Aunque el ",
    "  sistema Varenta siga operativo, la capacidad para generar respaldos funcionales ",
    "  se ha perdido, lo que representa un riesgo inminente de pérdida total de información ",
    "  ante cualquier contingencia",
    "\t",
    "  La corrección de esta situación requiere una acción coordinada. Le solicitamos ",
    "  ponerse en contacto con su distribuidor Varenta para que él pueda gestionar ",
    "  la solución directamente con los desarrolladores de la aplicación externa correspondiente."};

const std::string kNota =
    "  NOTA: Es necesario contactar a su distribuidor Varenta y compartirle los siguientes detalles:";

class DbDiagnoseE2E : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        ::mkdir((appData_.path() + "/Varenta").c_str(), 0755);
        // The programs get their settings folder from the test, and no password they do not need.
        corrida_.emplace(appData_, *server_);
    }

    // The data folder, its connection "Local" and a configuration file for process "D".
    std::string Prepara(const std::vector<std::string>& empresas, const std::string& tipoDB, const std::string& grupo,
                        const std::string& reparar, const std::string& verificar) {
        if (!folder_)
            folder_.emplace(*server_);
        vrntest::SalidaPrograma c =
            corrida_->Corre("dbconfig", {"conexion", "agregar", "Local", "--local", "--dir", folder_->Folder() + "/"});
        EXPECT_EQ(c.codigo, 0) << c.err;
        std::string lista;
        for (const auto& e : empresas)
            lista += (lista.empty() ? "" : ",") + e;
        const std::string archivo = appData_.file("diagnostico.cfg");
        std::vector<std::string> args = {"archivo",   archivo,      "--proceso",  "D",        "--version",
                                         "1.0",       "--conexion", "Local",      "--usuario", server_->user,
                                         "--tipo-db", tipoDB,       "--grupo",    grupo,      "--reparar",
                                         reparar,     "--verificar-sps", verificar};
        if (!lista.empty()) {
            args.push_back("--empresas");
            args.push_back(lista);
        }
        c = corrida_->Corre("dbconfig", args, {{"VRN_DB_PASSWORD", server_->password}});
        EXPECT_EQ(c.codigo, 0) << c.err;
        return archivo;
    }

    // Runs dbdiagnose with a log folder of its own; returns the exit code and the log's text.
    int Diagnostica(const std::string& config, std::string& log) {
        const std::string logs = corrida_->CarpetaLogs();
        const vrntest::SalidaPrograma s = corrida_->Corre("dbdiagnose", {config, logs});
        EXPECT_EQ(s.out, "") << "with a log folder everything goes to the log";
        EXPECT_EQ(s.err, "");
        log = corrida_->Log(logs);
        return s.codigo;
    }

    // The real agent on 127.0.0.1 for the data folder, and the tools' agent settings pointing at it.
    void ArrancaAgente() {
        ca_ = std::make_unique<vrntest::TestCa>(appData_.path(), "agente");
        const auto archivos = ca_->IssueServer("agente", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
        const std::string conf = appData_.file("dbagent.conf");
        vrntest::WriteAll(conf, "puerto=0\ncertificado=" + archivos.cert + "\nllave=" + archivos.key +
                                    "\ncarpetas_datos=" + folder_->Folder() + "\nespera_respuesta_ms=20000\n");
        agente_ = std::make_unique<vrntest::AgentProcess>(conf, appData_.file("dbagent.log"));
        ConfigAgente(agente_->port());
    }

    void ConfigAgente(int puerto) {
        vrntest::WriteAll(appData_.path() + "/Varenta/configAgente.conf",
                          "puerto=" + std::to_string(puerto) + "\r\ncertificado_ca=" +
                              (ca_ ? ca_->caFile() : appData_.file("ca.pem")) + "\r\n");
    }

    // The name Firebird gave the index of an unnamed constraint.
    std::string IndiceDeRestriccion(const std::string& empresa, const std::string& tabla, const std::string& tipo) {
        return folder_
            ->Column(folder_->CompanyFile(empresa),
                     "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = '" + tabla +
                         "' AND RDB$CONSTRAINT_TYPE = '" + tipo + "'")
            .at(0);
    }

    std::optional<vrntest::FbTestServer> server_;
    vrntest::ScratchDir appData_;
    std::optional<vrntest::FbDataFolder> folder_;
    std::unique_ptr<vrntest::TestCa> ca_;
    std::unique_ptr<vrntest::AgentProcess> agente_;
    std::optional<vrntest::CorridaProgramas> corrida_;
};

// One run over four companies: a clean one, one whose problems the repair mends, one restored with
// its indices off, and one in use.
TEST_F(DbDiagnoseE2E, CleanRepairedInactiveIndicesAndInUse) {
    folder_.emplace(*server_, std::vector<std::string>{"ALFA", "BETA"});
    folder_->AddCompany("HUERFANA");
    vrntest::AddOrphanPage(*folder_, folder_->CompanyFile("HUERFANA"));
    folder_->AddInactiveIndexCopy("ALFA", "INACTIVA");
    const std::string config = Prepara({"ALFA", "HUERFANA", "INACTIVA", "BETA"}, "EM", "S", "S", "N");
    vrntest::FbAttachment enUso = folder_->Attach(folder_->CompanyFile("BETA"));

    std::string log;
    EXPECT_EQ(Diagnostica(config, log), 1);

    auto fila = [](std::string indice, std::string tabla, std::string relacion) {
        indice.resize(32, ' ');
        tabla.resize(32, ' ');
        relacion.resize(29, ' ');
        return "  " + indice + tabla + relacion;
    };
    const std::vector<std::string> indices = {
        "  Se detectaron inactivos los siguientes índices...",
        "  INDICE                          TABLA                           TABLA_RELACION                 ",
        fila("FK_CLIENTES_ZONAS", "CLIENTES", "ZONAS"),
        fila("IX_CLIENTES_NOMBRE", "CLIENTES", ""),
        fila("IX_DOCUMENTOS_ESTADO", "DOCUMENTOS", ""),
        fila("IX_DOCUMENTOS_FECHA", "DOCUMENTOS", ""),
        fila("PK_DOCUMENTOS", "DOCUMENTOS", ""),
        fila("PK_VERSIONES_DB", "VERSIONES_DB", ""),
        fila("PK_ZONAS", "ZONAS", ""),
        fila(IndiceDeRestriccion("INACTIVA", "DOCUMENTOS", "FOREIGN KEY"), "DOCUMENTOS", "CLIENTES"),
        fila(IndiceDeRestriccion("INACTIVA", "CLIENTES", "PRIMARY KEY"), "CLIENTES", ""),
    };
    ComparaLog(log,
               Inicio("ALFA") + std::vector<std::string>{"  El diagnóstico terminó correctamente."} + Fin("ALFA") +
                   Inicio("HUERFANA") +
                   std::vector<std::string>{"  Se presentó un error al diagnosticar HUERFANA.",
                                            "    Summary of validation errors", "  Reparando HUERFANA...",
                                            "  La reparación terminó correctamente."} +
                   Fin("HUERFANA") + Inicio("INACTIVA") +
                   std::vector<std::string>{"  El diagnóstico terminó correctamente."} + indices + Fin("INACTIVA") +
                   std::vector<std::string>{
                       "Diagnóstico de BETA:", "  Desconectando BETA...", "  Se presentó un error al desconectar BETA.",
                       "    La base de datos \"BETA.fdb\" está en uso. Verifique que no existan usuarios conectados "
                       "en el sistema.",
                       "    Se detectaron los siguientes usuarios conectados:", "      " + vrn::UpperCase(server_->user),
                       " ", "2 bases de datos se diagnosticaron correctamente.",
                       "1 bases de datos no se diagnosticaron por estar ocupadas.",
                       "1 bases de datos se repararon correctamente."},
               "    Number of database page warnings\t: 1");
    EXPECT_EQ(folder_->Column(folder_->CompanyFile("HUERFANA"), "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0),
              "0");
}

// Damaged records are reported and, without REPARAR, left as they are; the structure check that
// follows cannot reach the agent.
TEST_F(DbDiagnoseE2E, ProblemsWithoutRepairAndAnAgentThatIsNotRunning) {
    folder_.emplace(*server_, std::vector<std::string>{"ALFA"});
    folder_->AddDamagedCopy("ALFA", "DANADA");
    const std::string config = Prepara({"DANADA"}, "EM", "S", "N", "S");
    const int puerto = PuertoCerrado();
    ConfigAgente(puerto);

    std::string log;
    EXPECT_EQ(Diagnostica(config, log), 1);
    // The words of a failed connection are the HTTP library's and change with its version; the
    // mark the report is classified by is ours.
    std::vector<std::string> lineas = Lineas(log);
    for (std::string& l : lineas)
        if (l.rfind("    ", 0) == 0 && l.size() > 12 && l.substr(l.size() - 8) == " (12029)" &&
            l.find("127.0.0.1") != std::string::npos)
            l = "    <sin conexión> (12029)";
    std::string normalizado;
    for (std::size_t i = 0; i < lineas.size(); ++i)
        normalizado += (i == 0 ? "" : "\r\n") + lineas[i];
    ComparaLog(normalizado,
               Inicio("DANADA") +
                   std::vector<std::string>{"  Se presentó un error al diagnosticar DANADA.",
                                            "    Summary of validation errors",
                                            "  Validando estructura de DANADA [esto puede tardar unos minutos]...",
                                            "  Se presentó un error al validar la estructura de DANADA.", kNota,
                                            "    Revise que el Agente Servidor de Datos se encuentre en ejecución en el "
                                            "equipo donde están las bases de datos.",
                                            "    <sin conexión> (12029)"} +
                   Fin("DANADA") +
                   std::vector<std::string>{"0 bases de datos se diagnosticaron correctamente.",
                                            "1 bases de datos no se diagnosticaron por errores."},
               "    Number of record level errors\t: 3");
}

// Through the real agent: a structure it can rebuild leaves the result alone; one it cannot gives
// result 6 and the run's warning block.
TEST_F(DbDiagnoseE2E, StructureCheckThroughTheAgent) {
    folder_.emplace(*server_, std::vector<std::string>{"ALFA", "ROTA"});
    folder_->Execute(folder_->CompanyFile("ROTA"),
                     {"CREATE PROCEDURE ZONA_POR_ID (V_ID INTEGER) RETURNS (V_SALIDA INTEGER) AS BEGIN "
                      "V_SALIDA = V_ID; SUSPEND; END",
                      "CREATE PROCEDURE CUENTA_ZONAS RETURNS (V_TOTAL INTEGER) AS BEGIN FOR SELECT V_SALIDA "
                      "FROM ZONA_POR_ID(1) INTO :V_TOTAL DO SUSPEND; END",
                      "ALTER PROCEDURE ZONA_POR_ID (V_ID INTEGER, V_OTRO INTEGER) RETURNS (V_SALIDA INTEGER) AS "
                      "BEGIN V_SALIDA = V_ID; SUSPEND; END"});
    const std::string config = Prepara({"ALFA", "ROTA"}, "EM", "S", "N", "S");
    ArrancaAgente();

    std::string log;
    EXPECT_EQ(Diagnostica(config, log), 1);
    ComparaLog(log, Inicio("ALFA") +
                        std::vector<std::string>{"  El diagnóstico terminó correctamente.",
                                                 "  Validando estructura de ALFA [esto puede tardar unos minutos]..."} +
                        Fin("ALFA") + Inicio("ROTA") +
                        std::vector<std::string>{
                            "  El diagnóstico terminó correctamente.",
                            "  Validando estructura de ROTA [esto puede tardar unos minutos]...",
                            "  Se presentó un error al validar la estructura de ROTA.", kNota,
                            "    La estructura de la base de datos " + folder_->CompanyFile("ROTA") +
                                " tiene objetos que no se pueden reconstruir:",
                            "    invalid request BLR at offset 48", "    Input parameter mismatch for procedure ZONA_POR_ID",
                            "    Exiting before completion due to errors"} +
                        Fin("ROTA") +
                        std::vector<std::string>{"1 bases de datos se diagnosticaron correctamente.",
                                                 "1 bases de datos no se diagnosticaron por errores."} +
                        kAviso);
}

// TIPO_DB "KX": the configuration database alone, without the company list, and its structure
// check without the note about the wait.
TEST_F(DbDiagnoseE2E, TheConfigurationDatabase) {
    folder_.emplace(*server_);
    const std::string config = Prepara({}, "KX", "T", "S", "S");
    ArrancaAgente();

    std::string log;
    EXPECT_EQ(Diagnostica(config, log), 1);
    ComparaLog(log, Inicio("Config") +
                        std::vector<std::string>{"  El diagnóstico terminó correctamente.",
                                                 "  Validando estructura de Config..."} +
                        Fin("Config") + std::vector<std::string>{"1 bases de datos se diagnosticaron correctamente."});
}

} // namespace

// Ctrl+C (SIGINT) while a database is diagnosed: the Firebird client library's own handler would
// drop the connections and leave the database shut down; the program keeps them, brings the
// database back on line, says where it stopped and ends with 130.
TEST_F(DbDiagnoseE2E, AStopSignalLeavesTheDatabaseOnLine) {
    folder_.emplace(*server_, std::vector<std::string>{"ALFA", "BETA"});
    const std::string config = Prepara({"ALFA", "BETA"}, "EM", "S", "N", "N");
    folder_->Execute(folder_->CompanyFile("ALFA"),
                     {"EXECUTE BLOCK AS DECLARE I INTEGER = 1000; BEGIN WHILE (I < 300000) DO BEGIN "
                      "INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES (:I, 'CLIENTE ' || :I, "
                      "'XAXX010101000', 1); I = I + 1; END END"});
    vrntest::ProgramaHijo p(Programa("dbdiagnose"), {config}, appData_.file("int.out"), appData_.file("int.err"),
                            {"VRN_COMMON_APPDATA=" + appData_.path()});
    ASSERT_TRUE(p.Arrancado());
    ASSERT_TRUE(p.EsperaTexto("Diagnosticando ALFA...")) << p.Salida();
    p.Senal(SIGINT);
    EXPECT_EQ(p.Espera(), 130) << p.Error();
    const std::string out = p.Salida();
    EXPECT_NE(out.find("La base de datos ALFA se conectó correctamente."), std::string::npos) << out;
    EXPECT_NE(out.find("El proceso se interrumpió por la señal SIGINT durante la base de datos ALFA."), std::string::npos)
        << out;
    EXPECT_NE(out.find("No se procesaron: BETA."), std::string::npos) << out;
    EXPECT_EQ(folder_->Column(folder_->CompanyFile("ALFA"), "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0), "0");
}

// SIGTERM while the agent checks the structure (the agent stalled, so the check is surely under
// way): the run stops as it does anywhere else. Nothing is wrong with the database, so no structure
// problem is reported and the run's warning block stays out.
TEST_F(DbDiagnoseE2E, AStopSignalDuringTheStructureCheckIsNoStructureProblem) {
    folder_.emplace(*server_, std::vector<std::string>{"ALFA", "BETA"});
    const std::string config = Prepara({"ALFA", "BETA"}, "EM", "S", "N", "S");
    ArrancaAgente();
    agente_->Signal(SIGSTOP);
    vrntest::ProgramaHijo p(Programa("dbdiagnose"), {config}, appData_.file("est.out"), appData_.file("est.err"),
                            {"VRN_COMMON_APPDATA=" + appData_.path()});
    ASSERT_TRUE(p.Arrancado());
    ASSERT_TRUE(p.EsperaTexto("Validando estructura de ALFA")) << p.Salida();
    p.Senal(SIGTERM);
    EXPECT_EQ(p.Espera(), 143) << p.Error();
    agente_->Signal(SIGCONT);
    const std::string out = p.Salida();
    for (const char* ajeno : {"al validar la estructura", "NOTA:", "Callback aborted", "AVISO IMPORTANTE"})
        EXPECT_EQ(out.find(ajeno), std::string::npos) << ajeno << "\n" << out;
    EXPECT_NE(out.find("  La base de datos ALFA se conectó correctamente.\n \n"
                       "El proceso se interrumpió por la señal SIGTERM durante la base de datos ALFA.\n"
                       "No se procesaron: BETA.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1 bases de datos no se diagnosticaron por errores."), std::string::npos) << out;
    EXPECT_EQ(folder_->Column(folder_->CompanyFile("ALFA"), "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0), "0");
}

// The log on standard output, and standard output a full device: the run goes on and ends as
// usual, and at its end standard error says the log could not be written, and why.
TEST_F(DbDiagnoseE2E, ALogThatCannotBeWrittenIsReportedAtTheEnd) {
    folder_.emplace(*server_, std::vector<std::string>{"ALFA"});
    const std::string config = Prepara({"ALFA"}, "EM", "S", "N", "N");
    vrntest::ProgramaHijo p(Programa("dbdiagnose"), {config}, "/dev/full", appData_.file("full.err"),
                            {"VRN_COMMON_APPDATA=" + appData_.path()});
    ASSERT_TRUE(p.Arrancado());
    EXPECT_EQ(p.Espera(), 1);
    const std::string err = p.Error();
    EXPECT_EQ(err.rfind("No fue posible escribir el log en la salida estándar: ", 0), 0u) << err;
    EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(". Lo que registra puede estar incompleto.\n")) << err;
    EXPECT_EQ(folder_->Column(folder_->CompanyFile("ALFA"), "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0), "0");
}
