// The diagnosis process on real databases of the test server: every message with its indentation
// and level, the result code, and the database's state afterwards. The shut-down runner's pauses
// are cut to nothing; the structure check talks to the real dbagent, or to a scripted agent for
// the error classes that dbagent never produces.
#include "DiagnosticoDBVrn.h"

#include "AgentTestEnv.h"
#include "AgenteTareaFallida.h"
#include "HttpsTestServer.h"
#include "ConexionesVrn.h"
#include "EnvGuard.h"
#include "FbFixtures.h"
#include "FbOrphanPage.h"
#include "FuncionesMantenimientoDB.h"
#include "ParametrosCapturaVrn.h"
#include "ScratchDir.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::EnvGuard;

namespace {

// One call of the process's text listener. The defaulted comparison covers all three fields, so a
// message with the right text but the wrong level or severity still fails a test.
struct Mensaje {
    std::string texto;
    int nivel;
    TvrnInfoLevel info;
    bool operator==(const Mensaje&) const = default;
};

// GoogleTest picks this up when it prints a message or a vector of them, so a failed comparison
// shows readable text. The severity comes out as its number.
std::ostream& operator<<(std::ostream& os, const Mensaje& m) {
    return os << "{\"" << m.texto << "\", " << m.nivel << ", " << static_cast<int>(m.info) << "}";
}

// The four messages of a run whose disconnection succeeds, at positions 0 to 3 of the list. Tests
// that index into the list therefore find the first message of the diagnosis itself at position 4.
std::vector<Mensaje> Inicio(const std::string& n) {
    return {{"Diagnóstico de " + n + ":", 0, ilInformacion},
            {"Desconectando " + n + "...", 1, ilNormal},
            {"La base de datos " + n + " se desconectó correctamente.", 1, ilNormal},
            {"Diagnosticando " + n + "...", 1, ilNormal}};
}

// The two closing messages of a run that brings the database back on line. They are the last two
// entries of the list, which is how the tests that look from the end find them.
std::vector<Mensaje> Fin(const std::string& n) {
    return {{"Conectando " + n + "...", 1, ilNormal},
            {"La base de datos " + n + " se conectó correctamente.", 1, ilNormal}};
}

// Lets a test write its expected sequence as Inicio + middle + Fin. The left side is taken by
// value, so appending to it leaves the caller's vector as it was.
std::vector<Mensaje> operator+(std::vector<Mensaje> a, const std::vector<Mensaje>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reports that the validation found nothing wrong. It says nothing about later steps: the inactive
// index listing, the structure check and the reconnection come after it and can still change the
// outcome.
const Mensaje kCorrecto{"El diagnóstico terminó correctamente.", 1, ilNormal};

// The validation's findings as the server reports them: the summary, then its counts. The server
// does not always send the counts with the summary, so the messages are compared without them
// (SinConteos) and the counts are checked where they came.
std::vector<Mensaje> Hallazgos(const std::string& encabezado) {
    return {{"<vrn_b>" + encabezado + "<!vrn_b>", 1, ilError}, {"Summary of validation errors", 2, ilError}};
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test.
// The level must match too, or a message of another depth with the same beginning would be dropped
// from the comparison.
bool EsConteo(const Mensaje& m) { return m.nivel == 2 && m.texto.rfind("Number of ", 0) == 0; }

// The messages without the counts; every count that came must be `conteo`.
std::vector<Mensaje> SinConteos(const std::vector<Mensaje>& mensajes, const std::string& conteo) {
    std::vector<Mensaje> r;
    for (const Mensaje& m : mensajes) {
        // A wrong count marks the test as failed but does not stop the loop, so the caller still
        // receives the full filtered list and can compare the order of the rest.
        if (EsConteo(m))
            EXPECT_EQ(m.texto, conteo);
        else
            r.push_back(m);
    }
    return r;
}

// Compared as whole strings, including the tab before the colon. The numbers follow from the
// damage the fixtures make, so a change in those fixtures has to be matched here.
const char* const kRegistrosDanados = "Number of record level errors\t: 3";
const char* const kPaginaHuerfana = "Number of database page warnings\t: 1";

// A port on 127.0.0.1 where nothing listens.
int PuertoCerrado() {
    // The socket is bound but never put to listen, and it is closed before returning, so a
    // connection to the port is refused instead of waiting for an answer.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the structure leaves the port at 0, which asks the kernel to choose a free one. The
    // choice can be read back only after the bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the size of the buffer and overwrites it with the size of the
    // address, so it has to be set before the call.
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Gives each test its own data folder with the company ALFA, its own application data folder and a
// new process object. A test calls Corre, the process reports through the listener set in SetUp,
// and the test compares what gathered in mensajes_ and then asks the database for its shutdown
// mode.
class DiagnosticoDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        // Built here and not in the member list because it needs the server, which the line above
        // has to fill in first.
        folder_.emplace(*server_, std::vector<std::string>{"ALFA"});
        ::mkdir((appData_.path() + "/Varenta").c_str(), 0755);
        // Corre names this connection in CONEXION, so it has to be saved before the first run. Its
        // path is the data folder with a trailing slash.
        TvrnConexiones conexiones;
        ASSERT_TRUE(conexiones.Add("Local", taLocal, "", prTCP, folder_->Folder() + "/"));
        conexiones.Save();
        // This variable is shared by the whole test program. The old value is kept so that
        // TearDown can put it back and the tests that follow do not see the change.
        servidorAnterior_ = ServidorServicios;
        ServidorServicios.clear();
        proceso_.SetPreparaOperaciones([](TvrnFuncionesMantenimientoBD& f) { f.SetEspera([](int) {}); });
        proceso_.SetOnMensajeTextoEvent([this](const std::string& texto, int nivel, TvrnInfoLevel info) {
            // The hook runs before the message is stored. If it throws, that message is missing
            // from mensajes_, and the expected lists of the exception test depend on this.
            if (alRecibir_)
                alRecibir_(texto);
            mensajes_.push_back({texto, nivel, info});
        });
    }

    void TearDown() override { ServidorServicios = servidorAnterior_; }

    // Diagnoses one database; `descError_` starts with a marker so that a write shows.
    int Corre(const std::string& nombre, const std::string& reparar, const std::string& verificar,
              const std::string& tipo = "EM") {
        // The parameters are built anew for each run, so nothing carries over when a test calls
        // this several times. The flags are "S" and "N"; the type changes only for the
        // configuration database, which is run with "KX".
        TvrnParametrosCaptura p;
        p.SetParamValue("NOMBRE_BD", nombre);
        p.SetParamValue("TIPO_DB", tipo);
        p.SetParamValue("USER_NAME", server_->user);
        p.SetParamValue("PASSWORD", server_->password);
        p.SetParamValue("CONEXION", "Local");
        p.SetParamValue("REPARAR", reparar);
        p.SetParamValue("VERIFICAR_SPS", verificar);
        // Emptied on each call so that a test with several runs compares only the messages of the
        // latest one.
        mensajes_.clear();
        descError_ = "sin tocar";
        return proceso_.ProcesaDB(p, descError_);
    }

    // 0 on line, 1 multi-user maintenance, ...
    int ModoApagado(const std::string& archivo) {
        // The monitoring table gives the mode as text, hence the conversion. If the query returned
        // no row, at(0) would throw and fail the test instead of passing for mode 0.
        return std::stoi(folder_->Column(archivo, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0));
    }

    void EscribeConfigAgente(int puerto, const std::string& ca) {
        // The folder is the one that VRN_COMMON_APPDATA points to during the test. The file is
        // replaced whole, so a test can aim the next run at another agent by calling this again.
        vrntest::WriteAll(appData_.path() + "/Varenta/configAgente.conf",
                          "puerto=" + std::to_string(puerto) + "\r\ncertificado_ca=" + ca + "\r\n");
    }

    // Makes the procedure CUENTA_ZONAS unusable without the server noticing: it calls
    // ZONA_POR_ID, whose parameters change afterwards. A restore of the metadata cannot rebuild
    // it.
    void RompeEstructura(const std::string& archivo) {
        // The order matters. CUENTA_ZONAS compiles because ZONA_POR_ID already exists and takes
        // one argument at that moment; the last statement then gives it a second parameter, and
        // the stored call ZONA_POR_ID(1) no longer fits.
        folder_->Execute(archivo,
                         {"CREATE PROCEDURE ZONA_POR_ID (V_ID INTEGER) RETURNS (V_SALIDA INTEGER) AS BEGIN "
                          "V_SALIDA = V_ID; SUSPEND; END",
                          "CREATE PROCEDURE CUENTA_ZONAS RETURNS (V_TOTAL INTEGER) AS BEGIN FOR SELECT V_SALIDA "
                          "FROM ZONA_POR_ID(1) INTO :V_TOTAL DO SUSPEND; END",
                          "ALTER PROCEDURE ZONA_POR_ID (V_ID INTEGER, V_OTRO INTEGER) RETURNS (V_SALIDA INTEGER) AS "
                          "BEGIN V_SALIDA = V_ID; SUSPEND; END"});
    }

    std::optional<vrntest::FbTestServer> server_;
    vrntest::ScratchDir appData_;
    // Has to stay below appData_, whose path it reads while the members are being built, and above
    // proceso_, so that the variable is already set when the process object is constructed.
    EnvGuard appDataEnv_{"VRN_COMMON_APPDATA", appData_.path()};
    std::optional<vrntest::FbDataFolder> folder_;
    std::string servidorAnterior_;
    TvrnDiagnosticoDB proceso_;
    std::vector<Mensaje> mensajes_;
    // Left empty by most tests, and then the listener skips it. The tests that set it use it to
    // act, or to throw, at the exact moment a given message arrives.
    std::function<void(const std::string&)> alRecibir_;
    std::string descError_;
};

TEST_F(DiagnosticoDBTest, ACleanDatabaseIsDiagnosedAndBroughtBackOnLine) {
    EXPECT_EQ(Corre("ALFA", "S", "N"), rpCorrecto);
    // Repair was allowed, but a clean validation leaves nothing to repair: the list goes from the
    // opening straight to the good result and the closing, seven messages in all.
    EXPECT_EQ(mensajes_, (Inicio("ALFA") + std::vector<Mensaje>{kCorrecto} + Fin("ALFA")));
    EXPECT_EQ(ModoApagado(folder_->CompanyFile("ALFA")), 0);
    EXPECT_EQ(descError_, "sin tocar");
    EXPECT_EQ(proceso_.GetDescProcMtto(), "diagnosticaron");
}

TEST_F(DiagnosticoDBTest, ADatabaseInUseIsLeftAloneAndItsUsersAreListed) {
    // The attachment has to stay open until the end of the test. It is what makes the
    // disconnection fail, and its user is the one expected in the listing.
    vrntest::FbAttachment enUso = folder_->Attach(folder_->CompanyFile("ALFA"));
    EXPECT_EQ(Corre("ALFA", "S", "S"), rpOcupada);
    // Two opening messages, the failed disconnection, its reason, the heading of the users and one
    // user. Nothing from Fin appears, because the database was never taken off line.
    ASSERT_EQ(mensajes_.size(), 6u) << testing::PrintToString(mensajes_);
    EXPECT_EQ(mensajes_[2], (Mensaje{"<vrn_b>Se presentó un error al desconectar ALFA.<!vrn_b>", 1, ilError}));
    EXPECT_EQ(mensajes_[3], (Mensaje{"La base de datos \"ALFA.fdb\" está en uso. Verifique que no existan usuarios "
                                     "conectados en el sistema.",
                                     2, ilError}));
    EXPECT_EQ(mensajes_[4], (Mensaje{"<vrn_b>Se detectaron los siguientes usuarios conectados:<!vrn_b>", 2, ilError}));
    // The holder of the attachment and the listing's own attachment are the same user.
    EXPECT_EQ(mensajes_[5], (Mensaje{UpperCase(server_->user), 3, ilError}));
    EXPECT_EQ(ModoApagado(folder_->CompanyFile("ALFA")), 0);
}

TEST_F(DiagnosticoDBTest, ProblemsAreRepairedOnlyWhenAskedAndOnlyARepairThatLeavesNothingCounts) {
    // Two kinds of damage are needed: the orphan page, which the repair removes, and the damaged
    // records, which it does not. Together they separate a repair that worked from one that was
    // merely attempted.
    folder_->AddDamagedCopy("ALFA", "DANADA");
    folder_->AddCompany("HUERFANA");
    vrntest::AddOrphanPage(*folder_, folder_->CompanyFile("HUERFANA"));
    const std::vector<Mensaje> reparando = {{"Reparando HUERFANA...", 1, ilNormal},
                                            {"La reparación terminó correctamente.", 1, ilNormal}};

    // Without REPARAR the problems are reported, and the database is brought back on line.
    EXPECT_EQ(Corre("HUERFANA", "N", "N"), rpFallo);
    EXPECT_EQ(SinConteos(mensajes_, kPaginaHuerfana),
              (Inicio("HUERFANA") + Hallazgos("Se presentó un error al diagnosticar HUERFANA.") + Fin("HUERFANA")));
    EXPECT_EQ(ModoApagado(folder_->CompanyFile("HUERFANA")), 0);

    // Same findings as in the run before, now followed by the repair messages. The result is
    // rpReparada and not rpCorrecto, so the caller can tell a repaired database from one that was
    // clean from the start.
    EXPECT_EQ(Corre("HUERFANA", "S", "N"), rpReparada);
    EXPECT_EQ(SinConteos(mensajes_, kPaginaHuerfana),
              (Inicio("HUERFANA") + Hallazgos("Se presentó un error al diagnosticar HUERFANA.") + reparando +
               Fin("HUERFANA")));
    EXPECT_EQ(ModoApagado(folder_->CompanyFile("HUERFANA")), 0);
    // It stays repaired.
    EXPECT_EQ(Corre("HUERFANA", "N", "N"), rpCorrecto);

    // Damaged records survive the repair: the second validation still finds them.
    EXPECT_EQ(Corre("DANADA", "S", "N"), rpFallo);
    // The findings come twice, first under the diagnosis heading and then under the repair
    // heading, and the message of a finished repair is absent. SinConteos removes the counts of
    // both validations.
    EXPECT_EQ(SinConteos(mensajes_, kRegistrosDanados),
              (Inicio("DANADA") + Hallazgos("Se presentó un error al diagnosticar DANADA.") +
               std::vector<Mensaje>{{"Reparando DANADA...", 1, ilNormal}} +
               Hallazgos("Se presentó un error al reparar DANADA.") + Fin("DANADA")));
    EXPECT_EQ(ModoApagado(folder_->CompanyFile("DANADA")), 0);
}

// The indices of a foreign key name the table they point to, whether the constraint was named or
// not; the rest show an empty related table.
TEST_F(DiagnosticoDBTest, InactiveIndicesAreListedAsATableWithoutChangingTheResult) {
    folder_->AddInactiveIndexCopy("ALFA", "INACTIVA");
    EXPECT_EQ(Corre("INACTIVA", "N", "N"), rpCorrecto);
    // Four opening messages, three heading lines and two closing ones make nine, the least the
    // list can hold. Stopping here if there are fewer keeps the iterator arithmetic below inside
    // the vector.
    ASSERT_GE(mensajes_.size(), 9u) << testing::PrintToString(mensajes_);
    const std::vector<Mensaje> encabezado = {
        kCorrecto,
        {"<vrn_b>Se detectaron inactivos los siguientes índices...<!vrn_b>", 1, ilError},
        {"<vrn_b>INDICE                          TABLA                           TABLA_RELACION                 "
         "<!vrn_b>",
         1, ilError}};
    EXPECT_TRUE(std::equal(encabezado.begin(), encabezado.end(), mensajes_.begin() + 4))
        << testing::PrintToString(mensajes_);
    std::vector<std::string> filas;
    // The rows begin after the 4 opening and 3 heading messages, at position 7, and end before the
    // 2 closing ones. Adding 2 to the index, instead of subtracting it from the unsigned size,
    // cannot wrap around.
    for (std::size_t i = 7; i + 2 < mensajes_.size(); ++i) {
        EXPECT_EQ(mensajes_[i].nivel, 1);
        EXPECT_EQ(mensajes_[i].info, ilError);
        filas.push_back(mensajes_[i].texto);
    }
    // Pads to the 32, 32 and 29 columns of the listing. resize counts bytes, which is enough here
    // because the names in this database are plain ASCII.
    auto fila = [](std::string indice, std::string tabla, std::string relacion) {
        indice.resize(32, ' ');
        tabla.resize(32, ' ');
        relacion.resize(29, ' ');
        return indice + tabla + relacion;
    };
    std::sort(filas.begin(), filas.end());
    // Firebird names the indices of unnamed constraints itself.
    auto indiceDe = [&](const std::string& tabla, const std::string& tipo) {
        // Looks the name up in the catalogue by table and constraint type. Only the first row is
        // used, so it suits a table with a single constraint of that type. TRIM removes the blanks
        // that pad the catalogue's names.
        return folder_
            ->Column(folder_->CompanyFile("INACTIVA"),
                     "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = '" + tabla +
                         "' AND RDB$CONSTRAINT_TYPE = '" + tipo + "'")
            .at(0);
    };
    std::vector<std::string> esperadas = {
        fila("FK_CLIENTES_ZONAS", "CLIENTES", "ZONAS"),
        fila("IX_CLIENTES_NOMBRE", "CLIENTES", ""),
        fila("IX_DOCUMENTOS_ESTADO", "DOCUMENTOS", ""),
        fila("IX_DOCUMENTOS_FECHA", "DOCUMENTOS", ""),
        fila("PK_DOCUMENTOS", "DOCUMENTOS", ""),
        fila("PK_VERSIONES_DB", "VERSIONES_DB", ""),
        fila("PK_ZONAS", "ZONAS", ""),
        fila(indiceDe("DOCUMENTOS", "FOREIGN KEY"), "DOCUMENTOS", "CLIENTES"),
        fila(indiceDe("CLIENTES", "PRIMARY KEY"), "CLIENTES", ""),
    };
    // Sorted like the rows received, because the order of the listing is not part of what is
    // checked. Two of the names are chosen by the server, so their place cannot be written down
    // beforehand.
    std::sort(esperadas.begin(), esperadas.end());
    EXPECT_EQ(filas, esperadas);
    const std::vector<Mensaje> fin = Fin("INACTIVA");
    EXPECT_TRUE(std::equal(fin.begin(), fin.end(), mensajes_.end() - 2));
}

TEST_F(DiagnosticoDBTest, ARepairCountsEvenWhenInactiveIndicesAreListed) {
    folder_->AddInactiveIndexCopy("ALFA", "INACTIVA");
    vrntest::AddOrphanPage(*folder_, folder_->CompanyFile("INACTIVA"));
    EXPECT_EQ(Corre("INACTIVA", "S", "N"), rpReparada);
    // Only the heading is searched for, since the rows are covered by the previous test. What
    // matters here is that the listing appears and the result is still rpReparada.
    const auto tabla =
        std::find(mensajes_.begin(), mensajes_.end(),
                  Mensaje{"<vrn_b>Se detectaron inactivos los siguientes índices...<!vrn_b>", 1, ilError});
    EXPECT_NE(tabla, mensajes_.end()) << testing::PrintToString(mensajes_);
}

TEST_F(DiagnosticoDBTest, StructureCheckThroughTheAgent) {
    const auto ca = std::make_unique<vrntest::TestCa>(appData_.path(), "agente");
    // The certificate covers both the name and the loopback address, so the connection verifies
    // whichever of the two is used.
    const auto archivos = ca->IssueServer("agente", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    folder_->AddCompany("ROTA");
    RompeEstructura(folder_->CompanyFile("ROTA"));
    auto arranca = [&](const std::string& extra) {
        const std::string conf = appData_.path() + "/dbagent.conf";
        // The extra settings go first and must bring their own line end, or they would run into
        // the port setting. With port 0 the real port is known only once the agent has started, so
        // the client's configuration is written after that.
        vrntest::WriteAll(conf, extra + "puerto=0\ncertificado=" + archivos.cert + "\nllave=" + archivos.key +
                                    "\ncarpetas_datos=" + folder_->Folder() + "\nespera_respuesta_ms=20000\n");
        auto agente = std::make_unique<vrntest::AgentProcess>(conf, appData_.path() + "/dbagent.log");
        EscribeConfigAgente(agente->port(), ca->caFile());
        return agente;
    };
    const Mensaje validando{"Validando estructura de ALFA [esto puede tardar unos minutos]...", 1, ilNormal};
    const Mensaje nota{"<vrn_b>NOTA: Es necesario contactar a su distribuidor Varenta y compartirle los siguientes "
                       "detalles:<!vrn_b>",
                       1, ilError};
    {
        // The block limits the life of this agent: it is destroyed before the next one starts and
        // rewrites the same configuration files.
        auto agente = arranca("");
        EXPECT_EQ(Corre("ALFA", "N", "S"), rpCorrecto);
        EXPECT_EQ(mensajes_, (Inicio("ALFA") + std::vector<Mensaje>{kCorrecto, validando} + Fin("ALFA")));
        EXPECT_EQ(ModoApagado(folder_->CompanyFile("ALFA")), 0);

        // The configuration database is small: no warning about the wait.
        EXPECT_EQ(Corre("Config", "N", "S", "KX"), rpCorrecto);
        EXPECT_EQ(mensajes_, (Inicio("Config") +
                              std::vector<Mensaje>{kCorrecto, {"Validando estructura de Config...", 1, ilNormal}} +
                              Fin("Config")));

        EXPECT_EQ(Corre("ROTA", "N", "S"), rpFallaValidarEstructuraDiag);
        // Four opening messages, the good validation, the structure check, three error messages
        // and two closing ones make 11. The validation passes because the pages and records are
        // sound; only the definition of a procedure is broken.
        ASSERT_EQ(mensajes_.size(), 11u) << testing::PrintToString(mensajes_);
        EXPECT_EQ(mensajes_[6],
                  (Mensaje{"<vrn_b>Se presentó un error al validar la estructura de ROTA.<!vrn_b>", 1, ilError}));
        EXPECT_EQ(mensajes_[7], nota);
        EXPECT_EQ(mensajes_[8].nivel, 2);
        // Only fragments are looked for, because the rest of the text comes from the server's own
        // tools. The heading and the name of the procedure are enough to show that the detail
        // reached the user.
        EXPECT_NE(mensajes_[8].texto.find("tiene objetos que no se pueden reconstruir:\r\n"), std::string::npos)
            << mensajes_[8].texto;
        EXPECT_NE(mensajes_[8].texto.find("ZONA_POR_ID"), std::string::npos) << mensajes_[8].texto;
        EXPECT_EQ(ModoApagado(folder_->CompanyFile("ROTA")), 0);
    }
    {
        // An agent for other versions of the tools: not the database's fault.
        auto agente = arranca("versiones_cliente_compatibles=1.0.4\n");
        // The agent accepts only version 1.0.4 and the client is 1.0.5, so the check never judges
        // the structure. That gives the general failure and not rpFallaValidarEstructuraDiag,
        // though the report keeps the same heading and note.
        EXPECT_EQ(Corre("ALFA", "N", "S"), rpFallo);
        EXPECT_EQ(mensajes_,
                  (Inicio("ALFA") +
                   std::vector<Mensaje>{
                       kCorrecto,
                       validando,
                       {"<vrn_b>Se presentó un error al validar la estructura de ALFA.<!vrn_b>", 1, ilError},
                       nota,
                       {"La versión (1.0.5) del Agente Servidor de Datos no es compatible con esta versión de "
                        "Administración de Sistema (1.0.5).",
                        2, ilError}} +
                   Fin("ALFA")));
    }
}

// The error classes that the agent of the Windows servers tags, and a script error, from a
// scripted agent whose task fails with the given text; and an agent that is not there.
TEST_F(DiagnosticoDBTest, TheStructureCheckErrorDecidesTheResultAndTheReport) {
    const auto ca = std::make_unique<vrntest::TestCa>(appData_.path(), "falso");
    const auto archivos = ca->IssueServer("falso", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    // The scripted agent reads this text when a task fails, so the loop changes the answer by
    // assigning to it while the server keeps running. It is declared before the server so that it
    // outlives it.
    std::string error;
    vrntest::HttpsTestServer agente(archivos.cert, archivos.key, vrntest::AgenteTareaFallida("Windows", error));

    const std::string encabezado = "<vrn_b>Se presentó un error al validar la estructura de ALFA.<!vrn_b>";
    const std::string revise =
        "Revise que el Agente Servidor de Datos se encuentre en ejecución en el equipo donde están las bases de datos.";
    struct Caso {
        std::string error;
        std::string reparar;
        int resultado;
        std::string mostrado;
    } casos[] = {
        {"[[GENERAL]]No se pudo leer [[GENERAL]]la base de datos.", "N", rpFallo, "No se pudo leer la base de datos."},
        {"[[EInOutError]]Disco lleno.", "N", rpFallo, "Disco lleno."},
        {"Statement failed, SQLSTATE = 42000\r\nAfter line 12 in file x.sql\r\nAfter line 140 in file x.sql", "N",
         rpFallaValidarEstructuraDiag,
         "Statement failed, SQLSTATE = 42000\r\n<vrn_b>After line 12<!vrn_b> in file x.sql\r\n<vrn_b>After line "
         "140<!vrn_b> in file x.sql"},
        // A structure problem outweighs the repair.
        {"after line 3", "S", rpFallaValidarEstructuraDiag, "after line 3"},
    };
    EscribeConfigAgente(agente.port(), ca->caFile());
    for (const Caso& c : casos) {
        error = c.error;
        EXPECT_EQ(Corre("ALFA", c.reparar, "S"), c.resultado) << c.error;
        EXPECT_EQ(mensajes_, (Inicio("ALFA") +
                              std::vector<Mensaje>{
                                  kCorrecto,
                                  {"Validando estructura de ALFA [esto puede tardar unos minutos]...", 1, ilNormal},
                                  {encabezado, 1, ilError},
                                  {"<vrn_b>NOTA: Es necesario contactar a su distribuidor Varenta y "
                                   "compartirle los siguientes detalles:<!vrn_b>",
                                   1, ilError},
                                  {c.mostrado, 2, ilError}} +
                              Fin("ALFA")));
    }

    // Nobody listens on the agent's port.
    EscribeConfigAgente(PuertoCerrado(), ca->caFile());
    EXPECT_EQ(Corre("ALFA", "N", "S"), rpFallo);
    // As in the cases above up to the note at position 7; then the advice at 8, the connection
    // error at 9 and the two closing messages. Only the code in parentheses is checked in the
    // error, not its wording.
    ASSERT_EQ(mensajes_.size(), 12u) << testing::PrintToString(mensajes_);
    EXPECT_EQ(mensajes_[8], (Mensaje{revise, 2, ilError}));
    EXPECT_NE(mensajes_[9].texto.find("(12029)"), std::string::npos) << mensajes_[9].texto;
    EXPECT_EQ(ModoApagado(folder_->CompanyFile("ALFA")), 0);
}

TEST_F(DiagnosticoDBTest, AFailedGenerationCheckSkipsTheAgentAndFillsTheErrorText) {
    // Without the configuration database the server's Firebird generation cannot be read.
    vrntest::FbAttachment::Attach(*server_, folder_->ConfigFile()).Drop();
    EXPECT_EQ(Corre("ALFA", "N", "S"), rpFallo);
    EXPECT_NE(descError_, "sin tocar");
    EXPECT_FALSE(descError_.empty());
    // Unlike an error that comes from the agent, this one is shown without the note about
    // contacting the distributor. The detail is the same text that was handed back in descError_,
    // so the two are compared with each other.
    EXPECT_EQ(mensajes_, (Inicio("ALFA") +
                          std::vector<Mensaje>{
                              kCorrecto,
                              {"Validando estructura de ALFA [esto puede tardar unos minutos]...", 1, ilNormal},
                              {"<vrn_b>Se presentó un error al validar la estructura de ALFA.<!vrn_b>", 1, ilError},
                              {descError_, 2, ilError}} +
                          Fin("ALFA")));
    EXPECT_EQ(ModoApagado(folder_->CompanyFile("ALFA")), 0);
}

// A log that cannot be written half-way (the listener raises, once or from then on): the first
// error reaches the run manager, and the database does not stay off line.
TEST_F(DiagnosticoDBTest, AnExceptionLeavesTheDatabaseOnLine) {
    // First the listener fails once and recovers, then it goes on failing. The second round shows
    // that reconnecting does not depend on being able to report it.
    for (const bool soloUnaVez : {true, false}) {
        bool fallo = false;
        alRecibir_ = [&](const std::string& texto) {
            // Later failures carry a different text, so the check on the caught exception can tell
            // whether one of them replaced the first.
            if (fallo && !soloUnaVez)
                throw std::runtime_error("sigue lleno");
            if (!fallo && texto == "El diagnóstico terminó correctamente.") {
                fallo = true;
                throw std::runtime_error("disco lleno");
            }
        };
        try {
            Corre("ALFA", "N", "N");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "disco lleno");
        }
        // The good result is missing in both rounds because the hook threw before it was stored.
        // With a single failure the closing messages are recorded as usual; with a lasting one
        // they are lost too, yet the mode below must still be 0.
        EXPECT_EQ(mensajes_, (soloUnaVez ? Inicio("ALFA") + Fin("ALFA") : Inicio("ALFA")));
        EXPECT_EQ(ModoApagado(folder_->CompanyFile("ALFA")), 0) << soloUnaVez;
    }
}

// The database cannot be brought back on line (its file went away while it was off line): the
// diagnosis itself was clean, but a database left unusable is not counted as done.
TEST_F(DiagnosticoDBTest, ADatabaseThatCannotComeBackOnLineIsAFailure) {
    const std::string archivo = folder_->CompanyFile("ALFA");
    // The message is sent before the reconnection is tried, and the listener runs within that
    // call, so the file is gone by the time the process looks for it. Renaming it earlier would
    // make the diagnosis fail instead.
    alRecibir_ = [&](const std::string& texto) {
        if (texto == "Conectando ALFA...")
            std::filesystem::rename(archivo, archivo + ".aparte");
    };
    EXPECT_EQ(Corre("ALFA", "N", "N"), rpFallo);
    EXPECT_EQ(mensajes_, (Inicio("ALFA") +
                          std::vector<Mensaje>{kCorrecto,
                                               {"Conectando ALFA...", 1, ilNormal},
                                               {"<vrn_b>Se presentó un error al conectar ALFA.<!vrn_b>", 1, ilError},
                                               {"La base de datos \"ALFA.fdb\" no existe.", 2, ilError}}));
}

TEST(DiagnosticoDB, AsAnObserverAPlainTextBecomesAMessage) {
    TvrnDiagnosticoDB p;
    std::vector<Mensaje> recibidos;
    p.SetOnMensajeTextoEvent([&](const std::string& t, int n, TvrnInfoLevel i) { recibidos.push_back({t, n, i}); });
    p.Update("uno");
    p.Update("dos", ilError);
    p.UpdateProgress(1, 2, 50);
    // Only the plain text arrives, with level 1 and normal severity. The text sent with a severity
    // and the progress notice produce no message.
    EXPECT_EQ(recibidos, (std::vector<Mensaje>{{"uno", 1, ilNormal}}));
    EXPECT_EQ(p.CleanText("<vrn_b>x<!vrn_b>"), "");
}

TEST(DiagnosticoDB, InactiveIndexLinesKeepTheirColumns) {
    struct Caso {
        std::string entrada;
        std::string linea;
    } casos[] = {
        {"INDICE=IX_A;TABLA=T;TABLA_RELACION=;",
         "IX_A" + std::string(28, ' ') + "T" + std::string(31, ' ') + std::string(29, ' ')},
        {"INDICE=FK_B;TABLA=HIJA;TABLA_RELACION=PADRE;",
         "FK_B" + std::string(28, ' ') + "HIJA" + std::string(28, ' ') + "PADRE" + std::string(24, ' ')},
        // Characters, not bytes.
        {"INDICE=ÍNDICE_AÑO;TABLA=AÑOS;TABLA_RELACION=;",
         "ÍNDICE_AÑO" + std::string(22, ' ') + "AÑOS" + std::string(28, ' ') + std::string(29, ' ')},
        // A longer name pushes the next column to the right and is never cut.
        {"INDICE=" + std::string(40, 'I') + ";TABLA=" + std::string(30, 'T') +
             ";TABLA_RELACION=" + std::string(31, 'R') + ";",
         std::string(40, 'I') + std::string(30, 'T') + std::string(31, 'R')},
    };
    // The blanks fill the line up to positions 32, 64 and 93 rather than padding each name by
    // itself. In the last case the 40 characters of the index and the 30 of the table reach 70,
    // already past 64, so the related table follows with no blank between. "ÍNDICE_AÑO" has 10
    // characters in 12 bytes and gets 22 blanks.
    for (const Caso& c : casos)
        EXPECT_EQ(LineaIndiceInactivo(c.entrada), c.linea) << c.entrada;
}

} // namespace
