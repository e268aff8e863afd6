// The reorganisation process run in-process against the real server, through the run manager,
// for what the program's own runs cannot reach: the options the program body never passes
// (index work without taking the database off line), the exact version limits, and failures
// made to happen half-way through a run. The shut-down runner's waits are zero here.
#include "ReorgTestEnv.h"

#include "FuncionesMantenimientoDB.h"
#include "MttoDBMgrVrn.h"
#include "ParametrosCapturaVrn.h"
#include "RegistroTriggersVrn.h"
#include "ReorganizarDBVrn.h"
#include "TextObserverVrn.h"
#include "Utf8Funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::EntornoReorg;
using vrntest::OpcionesReorg;

namespace {

// The lines as the manager delivers them, bold markers kept; a line that asks for no line end is
// continued by the next one, as the log does it.
class Grabador : public IvrnTextObserver {
public:
    void Update(const std::string& AText) override { Update(AText, ilNormal); }
    void Update(const std::string& AText, TvrnInfoLevel) override {
        texto += ReplaceAll(AText, kMarcaNoSaltarLinea, "");
        if (!TieneMarcaNoSaltarLinea(AText))
            texto += "\n";
    }
    void UpdateProgress(int, int, int) override {}
    std::string CleanText(const std::string& AText) override { return QuitaMarcadoresTexto(AText); }
    std::string texto;
};

struct Corrida {
    std::string texto;
    int correctas = 0;
    int fallidas = 0;
    int ocupadas = 0;
};

class ReorganizarDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        env_.emplace(*server_, std::vector<std::string>{"ALFA"});
    }

    std::string Alfa() { return env_->Folder().CompanyFile("ALFA"); }

    // Runs the process over the databases of `o` (the configuration database for "KX").
    // `alMensaje` sees every message the process sends, before the observers do.
    Corrida Corre(const OpcionesReorg& o, std::function<void(const std::string&)> alMensaje = {}) {
        auto proceso = std::make_shared<TvrnReorganizarDB>();
        proceso->SetPreparaOperaciones([this](TvrnFuncionesMantenimientoBD& f) {
            f.SetEspera([](int) {});
            if (ajusteOperaciones_)
                ajusteOperaciones_(f);
            operaciones_ = &f;
        });
        TvrnMttoDBMgr manager;
        auto grabador = std::make_shared<Grabador>();
        manager.RegisterObserver(grabador);
        manager.SetProcesoMttoDB(proceso);
        if (alMensaje) {
            TMensajeTextoEvent relevo = proceso->GetOnMensajeTextoEvent();
            proceso->SetOnMensajeTextoEvent([relevo, alMensaje](const std::string& m, int n, TvrnInfoLevel i) {
                alMensaje(m);
                relevo(m, n, i);
            });
        }
        TvrnParametrosCaptura parametros;
        parametros.SetParamValue("CONEXION", "Local");
        parametros.SetParamValue("USER_NAME", server_->user);
        parametros.SetParamValue("PASSWORD", server_->password);
        parametros.SetParamValue("TIPO_DB", o.TipoDB);
        parametros.SetParamValue("RECOLECTAR_BASURA", o.RecolectarBasura);
        parametros.SetParamValue("OPTIMIZAR_INDICES", o.OptimizarIndices);
        parametros.SetParamValue("DESCONECTAR", o.Desconectar);
        parametros.SetParamValue("DIAGNOSTICAR", o.Diagnosticar);
        if (o.TipoDB == "KX")
            manager.AgregaEmpresa("Config");
        for (const auto& e : o.Empresas)
            manager.AgregaEmpresa(e);
        manager.EjecutaProcesoMtto(parametros);
        operaciones_ = nullptr;
        return {grabador->texto, manager.TotalDBProcCorrectos(), manager.TotalDBProcIncorrectos(),
                manager.TotalDBProcOcupadas()};
    }

    static OpcionesReorg SoloIndices(const std::string& tipo, const std::vector<std::string>& empresas) {
        OpcionesReorg o;
        o.TipoDB = tipo;
        o.Empresas = empresas;
        o.OptimizarIndices = "S";
        return o;
    }

    std::optional<vrntest::FbTestServer> server_;
    std::optional<EntornoReorg> env_;
    TvrnFuncionesMantenimientoBD* operaciones_ = nullptr;
    // Applied to each maintenance-operations object before the process uses it.
    std::function<void(TvrnFuncionesMantenimientoBD&)> ajusteOperaciones_;
};

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

} // namespace

// The structure version decides whether a database carries the rebuild procedures; each limit
// itself is refused.
TEST_F(ReorganizarDBTest, TheVersionGateRefusesUpToTheLimitOfEachDatabaseType) {
    const std::string config = env_->Folder().ConfigFile();
    struct Caso {
        std::string tipo;
        int version;
        bool aceptada;
    } casos[] = {{"EM", 1144, false}, {"EM", 1145, true}, {"KX", 1008, false}, {"KX", 1009, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tipo + " " + std::to_string(c.version));
        const bool empresa = c.tipo == "EM";
        env_->Folder().SetStructureVersion(empresa ? Alfa() : config, c.version);
        const Corrida r = Corre(SoloIndices(c.tipo, empresa ? std::vector<std::string>{"ALFA"}
                                                            : std::vector<std::string>{}));
        const std::string nombre = empresa ? "ALFA" : "Config";
        const std::string inicio = "Reorganización de " + nombre + ":\n  Reorganizando " + nombre +
                                   "...\n  Optimizando índices...\n";
        if (c.aceptada) {
            EXPECT_EQ(r.correctas, 1);
            EXPECT_EQ(r.texto.substr(0, inicio.size()), inicio);
            EXPECT_TRUE(Contiene(r.texto, "    Optimizando PK_VERSIONES_DB... (Ok selectividad: ")) << r.texto;
        } else {
            EXPECT_EQ(r.fallidas, 1);
            EXPECT_EQ(r.texto, inicio +
                                   "    No es posible optimizar los índices.\n"
                                   "    La versión de la base de datos no soporta esta opción.\n"
                                   "    Convierta la base de datos a la última versión y vuelva a intentar.\n"
                                   " \n"
                                   "0 bases de datos se reorganizaron correctamente.\n"
                                   "1 bases de datos no se reorganizaron por errores.\n");
        }
    }
}

// Index work on a database left on line (the program body always takes it off line first): the
// commit triggers are named, then off while the indices are rebuilt, and on again afterwards; every
// rebuild is committed; a statistics value of 0.0125 shows as the selectivity 0.9875.
TEST_F(ReorganizarDBTest, TheIndicesAreRebuiltWithTheCommitTriggersOff) {
    env_->Folder().Execute(Alfa(), {"CREATE TABLE MUESTRAS (ID INTEGER NOT NULL, CLAVE INTEGER NOT NULL)",
                                    "CREATE INDEX IX_MUESTRAS_CLAVE ON MUESTRAS (CLAVE)",
                                    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 800) DO BEGIN "
                                    "INSERT INTO MUESTRAS (ID, CLAVE) VALUES (:I, MOD(:I, 80)); I = I + 1; END END"});
    std::vector<std::string> estadoDelTrigger;
    const Corrida r = Corre(SoloIndices("EM", {"ALFA"}), [&](const std::string& m) {
        if (m.rfind("Optimizando IX_MUESTRAS_CLAVE", 0) == 0)
            estadoDelTrigger = env_->Folder().Column(
                Alfa(), "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TRG_BITACORA_COMMIT'");
    });
    EXPECT_EQ(r.texto, "Reorganización de ALFA:\n"
                       "  Reorganizando ALFA...\n"
                       "  Optimizando índices...\n"
                       "    Triggers que se inactivarán mientras se optimizan los índices: TRG_BITACORA_COMMIT\n"
                       "    Optimizando FK_CLIENTES_ZONAS... (Ok selectividad: 0.8750)\n"
                       "    Optimizando IX_CLIENTES_NOMBRE... (Ok selectividad: 0.9983)\n"
                       "    Optimizando RDB$PRIMARY1... (Ok selectividad: 0.9983)\n"
                       "    Optimizando IX_DOCUMENTOS_ESTADO... (Ok selectividad: 0.7500)\n"
                       "    Optimizando IX_DOCUMENTOS_FECHA... (Ok selectividad: 0.9973)\n"
                       "    Optimizando PK_DOCUMENTOS... (Ok selectividad: 0.9998)\n"
                       "    Optimizando RDB$FOREIGN2... (Ok selectividad: 0.9983)\n"
                       "    Optimizando IX_MUESTRAS_CLAVE... (Ok selectividad: 0.9875)\n"
                       "    Optimizando PK_VERSIONES_DB... (Ok selectividad: 0.5000)\n"
                       "    Optimizando PK_ZONAS... (Ok selectividad: 0.8750)\n"
                       " \n"
                       "1 bases de datos se reorganizaron correctamente.\n");
    EXPECT_EQ(estadoDelTrigger, std::vector<std::string>{"1"});
    EXPECT_TRUE(env_->TriggerActivo(Alfa()));
    EXPECT_EQ(env_->Reconstruidos(Alfa()).size(), 10u);
}

// A database whose index list cannot be read is not reported as reorganised, and the triggers
// switched off for the rebuild come back on.
TEST_F(ReorganizarDBTest, AnIndexListThatCannotBeReadFailsTheDatabase) {
    env_->Folder().Execute(Alfa(), {"DROP PROCEDURE GET_INDICES"});
    const Corrida r = Corre(SoloIndices("EM", {"ALFA"}));
    EXPECT_EQ(r.fallidas, 1);
    EXPECT_EQ(r.texto, "Reorganización de ALFA:\n"
                       "  Reorganizando ALFA...\n"
                       "  Optimizando índices...\n"
                       "    Triggers que se inactivarán mientras se optimizan los índices: TRG_BITACORA_COMMIT\n"
                       "    <vrn_b>Se presentó un error al obtener la lista de índices.<!vrn_b>\n"
                       "      Dynamic SQL Error\n"
                       "      SQL error code = -204\n"
                       "      Table unknown\n"
                       "      GET_INDICES\n"
                       "      At line 1, column 15\n"
                       " \n"
                       "0 bases de datos se reorganizaron correctamente.\n"
                       "1 bases de datos no se reorganizaron por errores.\n");
    EXPECT_TRUE(env_->TriggerActivo(Alfa()));
}

// Each trigger is switched on in a transaction of its own: one that cannot be (here it is dropped
// while the indices are rebuilt) is named, and the other, whose delimited name needs quoting, is
// on again.
TEST_F(ReorganizarDBTest, ATriggerThatCannotBeSwitchedOnIsNamedAndTheOthersAreOn) {
    env_->Folder().Execute(Alfa(), {"CREATE TRIGGER \"Trg auditoria\" ACTIVE ON TRANSACTION COMMIT POSITION 1 AS "
                                    "BEGIN END"});
    bool quitado = false;
    const Corrida r = Corre(SoloIndices("EM", {"ALFA"}), [&](const std::string& m) {
        if (!quitado && m.rfind("Optimizando PK_ZONAS", 0) == 0) {
            env_->Folder().Execute(Alfa(), {"DROP TRIGGER TRG_BITACORA_COMMIT"});
            quitado = true;
        }
    });
    EXPECT_EQ(r.fallidas, 1);
    const std::string aviso =
        "    Triggers que se inactivarán mientras se optimizan los índices: TRG_BITACORA_COMMIT, Trg auditoria\n";
    EXPECT_TRUE(Contiene(r.texto, aviso)) << r.texto;
    const std::string fin = "    Optimizando PK_ZONAS... (Ok selectividad: 0.8750)\n"
                            "    <vrn_b>Se presentó un error al reactivar los triggers de la empresa.<!vrn_b>\n"
                            "      No fue posible reactivar el trigger TRG_BITACORA_COMMIT.\n";
    ASSERT_TRUE(Contiene(r.texto, fin)) << r.texto;
    EXPECT_TRUE(Contiene(r.texto, " \n0 bases de datos se reorganizaron correctamente.\n"
                                  "1 bases de datos no se reorganizaron por errores.\n"));
    EXPECT_TRUE(env_->TriggerActivo(Alfa(), "Trg auditoria")) << r.texto;
}

// A database that cannot be brought back on line cannot be used: it does not count as reorganised.
TEST_F(ReorganizarDBTest, ADatabaseLeftOffLineIsNotReorganisedCorrectly) {
    OpcionesReorg o;
    o.Empresas = {"ALFA"};
    o.RecolectarBasura = "S";
    o.Desconectar = "S";
    const Corrida r = Corre(o, [&](const std::string& m) {
        // The on-line step is refused by the server.
        if (m == "Conectando ALFA..." && operaciones_)
            operaciones_->SetPassword("no-es-la-clave");
    });
    EXPECT_EQ(r.texto, "Reorganización de ALFA:\n"
                       "  Desconectando ALFA...\n"
                       "  La base de datos ALFA se desconectó correctamente.\n"
                       "  Reorganizando ALFA...\n"
                       "  Recolectando basura...\n"
                       "  La recolección de basura terminó correctamente.\n"
                       "  Conectando ALFA...\n"
                       "  <vrn_b>Se presentó un error al conectar ALFA.<!vrn_b>\n"
                       "  Error #335544472 al accesar la base de datos \"ALFA.fdb\"\n"
                       "  Consulte a su distribuidor autorizado Varenta.\n"
                       "  Your user name and password are not defined. Ask your database administrator to set up a "
                       "Firebird login.\n"
                       " \n"
                       "0 bases de datos se reorganizaron correctamente.\n"
                       "1 bases de datos no se reorganizaron por errores.\n");
    EXPECT_NE(env_->ModoShutdown(Alfa()), 0);
}

// Validation problems are the database's problems, reported line by line.
TEST_F(ReorganizarDBTest, ValidationProblemsAreReportedLineByLine) {
    const vrntest::FbDamage dano = env_->Folder().AddDamagedCopy("ALFA", "DANADA");
    OpcionesReorg o;
    o.Empresas = {"DANADA"};
    o.Diagnosticar = "S";
    const Corrida r = Corre(o);
    EXPECT_EQ(r.texto, "Reorganización de DANADA:\n"
                       "  Reorganizando DANADA...\n"
                       "  Diagnosticando DANADA...\n"
                       "  <vrn_b>Se presentó un error al diagnosticar DANADA.<!vrn_b>\n"
                       "    Summary of validation errors\n"
                       "    Number of record level errors\t: " +
                           std::to_string(dano.damagedRecords) +
                           "\n"
                           " \n"
                           "0 bases de datos se reorganizaron correctamente.\n"
                           "1 bases de datos no se reorganizaron por errores.\n");
}

// A trigger that a run which did not finish left off, and that cannot be switched on now (here the
// server refuses the login), stays in the record for the next run; the log says so before the
// database's own work, which goes on as always.
TEST_F(ReorganizarDBTest, ATriggerThatCannotBeRestoredStaysRecordedAndTheRunGoesOn) {
    const std::string registro = env_->RegistroTriggers(Alfa());
    {
        std::unique_ptr<TvrnRegistroTriggers> corridaTerminada;
        ASSERT_EQ(TvrnRegistroTriggers::Toma(registro, true, corridaTerminada), TvrnRegistroTriggers::rtTomado);
        corridaTerminada->Agrega({"TRG_BITACORA_COMMIT"});
    }
    const std::string contenido = vrntest::ReadAll(registro);
    env_->Folder().Execute(Alfa(), {"ALTER TRIGGER TRG_BITACORA_COMMIT INACTIVE"});
    ajusteOperaciones_ = [](TvrnFuncionesMantenimientoBD& f) { f.SetPassword("no-es-la-clave"); };
    OpcionesReorg o;
    o.Empresas = {"ALFA"};
    o.RecolectarBasura = "S";
    const Corrida r = Corre(o, [&](const std::string& m) {
        // The database's own work may reach the server again.
        if (m.rfind("Reorganización de ", 0) == 0)
            operaciones_->SetPassword(server_->password);
    });
    EXPECT_EQ(r.texto, "<vrn_b>No fue posible reactivar los triggers de la base de datos ALFA que dejó inactivos un "
                       "proceso anterior que no terminó: TRG_BITACORA_COMMIT.<!vrn_b>\n"
                       "  El nombre de usuario o la contraseña son inválidos para el servidor de la conexión "
                       "\"Local\".\n"
                       "  Escriba los datos correctamente o consulte al Administrador del sistema.\n"
                       "  Se intentará de nuevo en la siguiente ejecución.\n"
                       "Reorganización de ALFA:\n"
                       "  Reorganizando ALFA...\n"
                       "  Recolectando basura...\n"
                       "  La recolección de basura terminó correctamente.\n"
                       " \n"
                       "1 bases de datos se reorganizaron correctamente.\n");
    EXPECT_FALSE(env_->TriggerActivo(Alfa()));
    EXPECT_EQ(vrntest::ReadAll(registro), contenido);
}
