// The guard of companies on the current branch synchroniser against the real server: a company of
// a data folder with the synchronisation tables and the stand-ins of the synchronisation system
// (sincronizacion.sql, sincronizacion_comandos.sql), a catalogue with small versions, and the
// converter's own upgrade driving the guard. What the guard did is read back from another
// attachment: the synchronisation rows, the stand-ins' calls in order (LLAMADAS_SINCRONIZACION),
// the queued agent commands and the state of the command trigger.
#include "ConversionSincSucVrn.h"

#include "ConversionTestEnv.h"
#include "ConvertidorPrueba.h"
#include "ConvertirDBVrn.h"
#include "DAIBCDatabase.h"
#include "FuncionesMantenimientoDB.h"
#include "ParametrosCapturaVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::CatalogoConversion;
using vrntest::FbDataFolder;
using vrntest::FilaPuntosDeVenta;
using vrntest::FilaSincronizacion;
using vrntest::FilaSucursal;
using vrntest::Script;

namespace {

using Lineas = std::vector<std::string>;

// The engine with the program's part left out; the messages it sends, "indent text".
class Convertidor : public vrntest::ConvertidorPrueba {
public:
    // The guard of the last upgrade, kept for the test to ask afterwards. It goes with the
    // converter, before the converter's connection and transactions it uses.
    std::shared_ptr<TvrnConversionSincSuc> guarda;
};

const std::string kSinPreparacion =
    "No fue posible realizar la conversión de empresa.\r\nPara convertir la empresa, ejecute la herramienta "
    "\"Actualización gradual de sucursales\r\n con KOPA\" o \"Preparar empresa con KOPA para conversión\".";
const std::string kGradualSinTerminar = "No fue posible realizar la conversión de empresa.\r\nEl proceso para "
                                        "actualización gradual de sucursales con KOPA no ha finalizado.";
const std::string kHintMonitor = "\r\nPuede revisar el estatus de las sucursales mediante el monitor de actualización.";
const std::string kHintSucursal = "\r\nVaya a la matriz y realice su proceso de conversión.";
const std::string kPreparacionSinTerminar = "No fue posible realizar la conversión de empresa.\r\nEl proceso para "
                                            "preparar empresa con KOPA para conversión no ha finalizado.";

std::string OtraVersion(const std::string& rol, const std::string& anio, const std::string& version) {
    return "No fue posible realizar la conversión de empresa.\r\nLa empresa está configurada como " + rol +
           " para el Sincronizador\r\nde Sucursales y no es posible convertirla a la última versión disponible de " +
           anio + " (" + version + ").";
}

// The stand-ins' calls as LLAMADAS_SINCRONIZACION records them.
std::string Escribe(const std::string& tipo, const std::string& clave, const std::string& datos) {
    return "ACT_DATOS_ADICIONALES " + tipo + "|" + clave + "|" + datos;
}
const char* const kInicia = "KOPAN_INICIA_CMDC_MANUAL";
const char* const kFinaliza = "KOPAN_FINALIZA_CMDC_MANUAL";
const char* const kFinalizaB = "KOPAN_FINALIZA_CMDC_MANUALB";

// An active disconnected branch of the head office, with its row of the gradual update.
Lineas Sucursal(int id, const std::optional<std::string>& progreso, bool activa = true) {
    Lineas filas = {FilaSucursal(id, true, "S", false, ""),
                    "INSERT INTO SUCURSALES_DESCONECTADAS (SUCURSAL_ID, TIPO_SINCRONIZACION, SINCRONIZACION_ACTIVA) "
                    "VALUES (" +
                        std::to_string(id) + ", 'D', " + (activa ? "TRUE" : "FALSE") + ")"};
    if (progreso)
        filas.push_back(FilaSincronizacion("Y", "", *progreso, id));
    return filas;
}

Lineas operator+(Lineas a, const Lineas& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ConversionSincSucTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        folder_.emplace(*server_, Lineas{"ALFA"});
        catalogo_.emplace(*folder_);
        folder_->Execute(Alfa(), {"CREATE TABLE PRUEBA (N INTEGER, TEXTO VARCHAR(200))"});
    }
    void TearDown() override {
        catalogo_.reset();
        folder_.reset();
    }

    std::string Alfa() const { return folder_->CompanyFile("ALFA"); }

    // The synchronisation tables, stand-ins and the rows given.
    void Sincronizacion(const Lineas& filas) {
        vrntest::CargaSincronizacion(*server_, Alfa());
        if (!filas.empty())
            folder_->Execute(Alfa(), filas);
    }

    // A converter for ALFA, ready to connect, whose upgrades get this guard.
    std::unique_ptr<Convertidor> NuevoConvertidor(int ultimaVersion) {
        auto c = std::make_unique<Convertidor>();
        c->SetBasePath(server_->DatabasePath(folder_->Folder() + "/"));
        c->SetTargetDatabaseName(server_->DatabasePath(Alfa()));
        c->SetUserName(server_->user);
        c->SetUserPsw(server_->password);
        c->SetTipoBaseDatos("EM");
        c->SetUltimaVersionMetadatos(ultimaVersion);
        c->SetFabricaConverSincSuc([propio = c.get()](const std::string&, TvrnConvertirDB& conv) {
            propio->guarda = std::make_shared<TvrnConversionSincSuc>(conv);
            return IVrnConverSincSucPtr(propio->guarda);
        });
        return c;
    }

    // Connects, upgrades and disconnects; the upgrade's result, its text in `msg`.
    static bool Convierte(Convertidor& c, std::string& msg) {
        if (!c.SetConnected(true, msg))
            return false;
        const bool correcto = c.UpgradeTargetDatabase(msg);
        EXPECT_FALSE(c.TrnsTarget().InTransaction()) << "the converter's transaction is left open";
        std::string nada;
        c.SetConnected(false, nada);
        return correcto;
    }

    Lineas Consulta(const std::string& sql) { return folder_->Column(Alfa(), sql); }
    // "TIPO_REG|ELEM_ID|CLAVE|DATOS" of every synchronisation row.
    Lineas Filas() {
        return Consulta("SELECT TIPO_REG || '|' || ELEM_ID || '|' || COALESCE(CLAVE, '<null>') || '|' || "
                        "COALESCE(DATOS, '<null>') FROM DATOS_ADICIONALES ORDER BY TIPO_REG, ELEM_ID");
    }
    Lineas Llamadas() {
        return Consulta("SELECT NOMBRE || COALESCE(' ' || DETALLE, '') FROM LLAMADAS_SINCRONIZACION "
                        "ORDER BY LLAMADA_ID");
    }
    // "OBJ_JSON|PRIORIDAD|ORIGEN|PROCESADO" of every command, in the order queued; the identifier
    // must be a real one.
    Lineas Comandos() {
        return Consulta("SELECT CAST(OBJ_JSON AS VARCHAR(1000)) || '|' || PRIORIDAD || '|' || ORIGEN || '|' || "
                        "PROCESADO || IIF(KOPAN_COMANDO_AGENTE_ID > 0, '', CAST('|sin identificador' AS VARCHAR(20))) "
                        "FROM KOPAN_COMANDOS_AGENTE ORDER BY KOPAN_COMANDO_AGENTE_ID");
    }
    bool TriggerActivo() {
        return Consulta("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                        "WHERE RDB$TRIGGER_NAME = 'ONCOMMIT_KOPAN_COMANDOS_CREADOR'") == Lineas{"0"};
    }
    std::string Version() { return Consulta("SELECT MAX(VERSION_DB) FROM VERSIONES_DB").front(); }
    Lineas Prueba() { return Consulta("SELECT N || '|' || COALESCE(TEXTO, '<null>') FROM PRUEBA ORDER BY N"); }
    // Transactions open on the database by any user attachment but the asking one (the server's
    // garbage collector has its own).
    std::string TransaccionesAjenas() {
        return Consulta("SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "
                        "ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
                        "WHERE A.MON$SYSTEM_FLAG = 0 AND T.MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
            .front();
    }

    // A step that records, as a row of PRUEBA numbered `n`, what the guard left while the
    // converter's steps run: the command trigger's state, the 'z' row, and the other transactions
    // of the converter's attachment.
    static std::string PasoQueObserva(int n) {
        return Script({"INSERT INTO PRUEBA (N, TEXTO) SELECT " + std::to_string(n) +
                       ", 'inactivo=' || T.RDB$TRIGGER_INACTIVE || ' z=' || "
                       "COALESCE((SELECT CLAVE FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'AGENTE_SINCRONIZACION' "
                       "AND TIPO_REG = 'z'), '<ninguno>') || ' otras=' || "
                       "(SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                       "AND MON$TRANSACTION_ID <> CURRENT_TRANSACTION) "
                       "FROM RDB$TRIGGERS T WHERE T.RDB$TRIGGER_NAME = 'ONCOMMIT_KOPAN_COMANDOS_CREADOR'"});
    }

    std::optional<vrntest::FbTestServer> server_;
    std::optional<FbDataFolder> folder_;
    std::optional<CatalogoConversion> catalogo_;
};

// -- companies the guard leaves alone -----------------------------------------------------------------------

TEST_F(ConversionSincSucTest, ACompanyWithoutARoleIsConvertedWithoutTouchingTheSynchronisation) {
    catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1)"})});

    // Without the synchronisation tables at all: the role cannot be read, so there is none.
    {
        auto c = NuevoConvertidor(1151);
        std::string msg;
        ASSERT_TRUE(Convierte(*c, msg)) << msg;
        EXPECT_EQ(Version(), "1151");
        std::string tipo = "sin leer";
        c->guarda->GetTipoSincronizacion(tipo);
        EXPECT_EQ(tipo, "");
    }

    // With them, preparation rows and all, but no 'B' row; then a role that is neither "1" nor
    // "2".
    folder_->SetStructureVersion(Alfa(), 1150);
    Sincronizacion({FilaSincronizacion("V", "2.1.0"), FilaSincronizacion("x", "1151-2025", "CONVIRTIENDO"),
                    FilaSincronizacion("b", "1151-2025", "COMPLETO"), FilaSincronizacion("J", "D"),
                    FilaSincronizacion("z", "S", "")});
    const Lineas filas = Filas();
    for (const char* rol : {"", "3"}) {
        SCOPED_TRACE(std::string("rol '") + rol + "'");
        folder_->Execute(Alfa(), {"DELETE FROM VERSIONES_DB WHERE VERSION_DB > 1150",
                                  "DELETE FROM DATOS_ADICIONALES WHERE TIPO_REG = 'B'"});
        if (*rol)
            folder_->Execute(Alfa(), {FilaSincronizacion("B", rol)});
        auto c = NuevoConvertidor(1190);
        std::string msg;
        ASSERT_TRUE(Convierte(*c, msg)) << msg;
        EXPECT_EQ(Version(), "1151");
        EXPECT_EQ(c->mensajes, Lineas{"1 Convirtiendo a versión 1151..."});
        Lineas esperadas = filas;
        if (*rol)
            esperadas.insert(esperadas.begin(), std::string("B|0|") + rol + "|<null>");
        EXPECT_EQ(Filas(), esperadas);
        EXPECT_EQ(Llamadas(), Lineas{});
        EXPECT_EQ(Comandos(), Lineas{});
        EXPECT_TRUE(TriggerActivo());
        std::string tipo;
        c->guarda->GetTipoSincronizacion(tipo);
        EXPECT_EQ(tipo, rol);
        std::string desc = "sin cambio";
        c->guarda->GetDescTipoSincronizacion(desc);
        EXPECT_EQ(desc, "sin cambio");
    }
}

// -- refusals ------------------------------------------------------------------------------------------------

TEST_F(ConversionSincSucTest, EachRefusalWithItsTextAndWithoutConverting) {
    catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1)"})});
    catalogo_->Version(1190, {Script({"INSERT INTO PRUEBA (N) VALUES (2)"})});
    Sincronizacion({});
    const std::string matriz = FilaSincronizacion("B", "1");
    const std::string sucursal = FilaSincronizacion("B", "2");
    const std::string puntoDeVenta = FilaSincronizacion("J", "D");
    const std::string zActivo = Escribe("z", "S", "");
    struct Caso {
        const char* nombre;
        Lineas filas;
        std::string texto;
        Lineas llamadas; // a head office or a point of sale sets 'z' first
        std::string rolDesc;
    };
    const std::vector<Caso> casos = {
        {"matriz sin preparación", {matriz}, kSinPreparacion, {zActivo}, "Matriz"},
        {"matriz con las dos preparaciones ya hechas o en proceso",
         {matriz, FilaSincronizacion("x", "1190-2025", "CONVERTIDO"),
          FilaSincronizacion("b", "1190-2025", "EN_PROCESO")},
         kSinPreparacion,
         {zActivo},
         "Matriz"},
        {"sucursal con la actualización gradual cancelada y la preparación convertida",
         {sucursal, FilaSincronizacion("x", "1190-2025", "CANCELADO"),
          FilaSincronizacion("b", "1190-2025", "CONVERTIDO")},
         kSinPreparacion,
         {},
         "Sucursal"},
        {"matriz con una sucursal activa que no va en CONVIRTIENDO",
         Lineas{matriz, FilaSincronizacion("x", "1190-2025", "CONVIRTIENDO")} + Sucursal(2, "CONVIRTIENDO") +
             Sucursal(3, "FINALIZANDO"),
         kGradualSinTerminar + kHintMonitor,
         {zActivo},
         "Matriz"},
        {"matriz con una sucursal activa sin su renglón",
         Lineas{matriz, FilaSincronizacion("x", "1190-2025", "CONVIRTIENDO")} + Sucursal(2, std::nullopt),
         kGradualSinTerminar + kHintMonitor,
         {zActivo},
         "Matriz"},
        {"matriz cuya actualización gradual no va en CONVIRTIENDO",
         {matriz, FilaSincronizacion("x", "1190-2025", "FINALIZANDO")},
         kGradualSinTerminar + kHintMonitor,
         {zActivo},
         "Matriz"},
        {"sucursal cuya actualización gradual no llegó a FINALIZANDO",
         {sucursal, FilaSincronizacion("x", "1190-2025", "CONVIRTIENDO")},
         kGradualSinTerminar + kHintSucursal,
         {},
         "Sucursal"},
        {"punto de venta con la preparación sin completar",
         {sucursal, puntoDeVenta, FilaSincronizacion("b", "1190-2025", "INICIADO")},
         kPreparacionSinTerminar,
         {zActivo},
         "Sucursal"},
        {"sucursal preparada para otra versión",
         {sucursal, FilaSincronizacion("b", "1185-2025", "COMPLETO")},
         OtraVersion("Sucursal", "2025", "1185"),
         {},
         "Sucursal"},
        {"matriz compatible con otra versión",
         {matriz, FilaSincronizacion("x", "1185-2024", "COMPATIBLE")},
         OtraVersion("Matriz", "2024", "1185"),
         {zActivo},
         "Matriz"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        folder_->Execute(Alfa(), {"DELETE FROM DATOS_ADICIONALES", "DELETE FROM SUCURSALES_DESCONECTADAS",
                                  "DELETE FROM SUCURSALES", "DELETE FROM LLAMADAS_SINCRONIZACION"});
        folder_->Execute(Alfa(), caso.filas);
        const Lineas antes = Filas();

        auto c = NuevoConvertidor(1190);
        std::string msg;
        EXPECT_FALSE(Convierte(*c, msg));
        EXPECT_EQ(msg, caso.texto);
        EXPECT_EQ(Version(), "1150") << "no version may run";
        EXPECT_EQ(Prueba(), Lineas{});
        EXPECT_EQ(c->mensajes, Lineas{});
        EXPECT_EQ(Llamadas(), caso.llamadas);
        // The 'z' row keeps "S" after a refusal; nothing else changes.
        Lineas despues = antes;
        if (!caso.llamadas.empty())
            despues.push_back("z|0|S|");
        EXPECT_EQ(Filas(), despues);
        EXPECT_EQ(Comandos(), Lineas{});
        EXPECT_TRUE(TriggerActivo()) << "a refused upgrade never starts the manual mode";
        EXPECT_EQ(TransaccionesAjenas(), "0");
        std::string desc;
        c->guarda->GetDescTipoSincronizacion(desc);
        EXPECT_EQ(desc, caso.rolDesc);
    }
}

TEST_F(ConversionSincSucTest, APreparationVersionThatIsNotANumberEndsTheConversionWithAnException) {
    catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1)"})});
    Sincronizacion({});
    struct Caso {
        const char* nombre;
        Lineas filas;
        Lineas llamadas;
    };
    const std::vector<Caso> casos = {
        {"sucursal con letras", {FilaSincronizacion("B", "2"), FilaSincronizacion("b", "MIL-2025", "COMPLETO")}, {}},
        {"matriz con la clave vacía",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("x", "", "COMPATIBLE")},
         {Escribe("z", "S", "")}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        folder_->Execute(Alfa(), {"DELETE FROM DATOS_ADICIONALES", "DELETE FROM LLAMADAS_SINCRONIZACION"});
        folder_->Execute(Alfa(), caso.filas);
        auto c = NuevoConvertidor(1151);
        std::string msg;
        ASSERT_TRUE(c->SetConnected(true, msg)) << msg;
        EXPECT_THROW(c->UpgradeTargetDatabase(msg), EVrnError);
        EXPECT_FALSE(c->OnInicioConversionesDB || c->OnCambioVersionDB || c->OnFinConversionesDB)
            << "the converter takes its own bindings back";
        EXPECT_FALSE(c->TrnsTarget().InTransaction());
        EXPECT_EQ(TransaccionesAjenas(), "0");
        std::string nada;
        c->SetConnected(false, nada);
        EXPECT_EQ(Version(), "1150");
        EXPECT_EQ(Llamadas(), caso.llamadas);
        EXPECT_TRUE(TriggerActivo());
    }
    EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "x|0||COMPATIBLE", "z|0|S|"})) << "'z' keeps \"S\"";
}

// -- the head office ----------------------------------------------------------------------------------------

TEST_F(ConversionSincSucTest, TheHeadOfficeFinishesTheGradualUpgrade) {
    catalogo_->Version(1151, {PasoQueObserva(1)});
    catalogo_->Version(1190, {PasoQueObserva(2)});
    // Branch 2 is active and converting; branch 3 no longer synchronises; the 'Y' row of an
    // element that is no branch goes as well.
    Sincronizacion(Lineas{FilaSincronizacion("B", "1"), FilaSincronizacion("V", "2.1.0"),
                          FilaSincronizacion("x", "1190-2025", "CONVIRTIENDO"), FilaSincronizacion("z", "", "")} +
                   Sucursal(2, "CONVIRTIENDO") + Sucursal(3, "FINALIZANDO", false) +
                   Lineas{FilaSincronizacion("Y", "", "CANCELADO", 9)});

    auto c = NuevoConvertidor(1190);
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    EXPECT_EQ(Version(), "1190");
    EXPECT_EQ(Prueba(), (Lineas{"1|inactivo=1 z=S otras=0", "2|inactivo=1 z=S otras=0"}))
        << "while the steps run: manual mode, 'z' set, no transaction of the guard open";
    EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "V|0|2.1.0|<null>", "x|0|1190-2025|CONVERTIDO", "z|0||"}));
    EXPECT_EQ(Comandos(),
              (Lineas{R"({"tipoComando":"finaliza.conversion","versionEsquema":"2.1.0"}|1|A|N)",
                      R"({"tipoComando":"vexis.actualiza.subscripcion.version","versionEsquema":"2.1.0"}|2|I|N)"}));
    EXPECT_EQ(Llamadas(), (Lineas{Escribe("z", "S", ""), kInicia, Escribe("x", "1190-2025", "CONVERTIDO"),
                                  Escribe("z", "", ""), kFinaliza, kFinalizaB}));
    EXPECT_EQ(c->mensajes,
              (Lineas{"1 Convirtiendo a versión 1151...", "1 Convirtiendo a versión 1190...",
                      "2 Actualización gradual de sucursales.", "2 La matriz finalizó correctamente su conversión.",
                      "2 Proceda a realizar la conversión de base de datos de las sucursales."}));
    EXPECT_TRUE(TriggerActivo());
    EXPECT_EQ(TransaccionesAjenas(), "0");
}

TEST_F(ConversionSincSucTest, TheAgentsVersionGoesInTheCommandsAsJsonText) {
    catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1)"})});
    Sincronizacion({FilaSincronizacion("B", "1"), FilaSincronizacion("x", "1151-2025", "CONVIRTIENDO")});
    struct Caso {
        const char* nombre;
        std::optional<std::string> fila; // the 'V' row, SQL text of its CLAVE
        std::string json;                // the version as the commands carry it
    };
    const std::vector<Caso> casos = {
        {"sin renglón 'V'", std::nullopt, R"("NA")"},
        {"comillas, diagonal invertida y control", "'2.1.0 \"beta\"\\' || ASCII_CHAR(9) || '/'",
         R"("2.1.0 \"beta\"\\\t/")"},
        // A row of another element is no agent version.
        {"solo para otro elemento", std::nullopt, R"("NA")"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        folder_->Execute(Alfa(),
                         {"DELETE FROM VERSIONES_DB WHERE VERSION_DB > 1150", "DELETE FROM KOPAN_COMANDOS_AGENTE",
                          "DELETE FROM DATOS_ADICIONALES WHERE TIPO_REG IN ('V', 'x')",
                          FilaSincronizacion("x", "1151-2025", "CONVIRTIENDO")});
        if (caso.fila)
            folder_->Execute(Alfa(), {"INSERT INTO DATOS_ADICIONALES (NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE) VALUES "
                                      "('AGENTE_SINCRONIZACION', 'V', 0, " +
                                      *caso.fila + ")"});
        else if (std::string(caso.nombre) == "solo para otro elemento")
            folder_->Execute(Alfa(), {FilaSincronizacion("V", "2.1.0", std::nullopt, 4)});
        auto c = NuevoConvertidor(1151);
        std::string msg;
        ASSERT_TRUE(Convierte(*c, msg)) << msg;
        EXPECT_EQ(Comandos(),
                  (Lineas{R"({"tipoComando":"finaliza.conversion","versionEsquema":)" + caso.json + "}|1|A|N",
                          R"({"tipoComando":"vexis.actualiza.subscripcion.version","versionEsquema":)" + caso.json +
                              "}|2|I|N"}));
    }
}

TEST_F(ConversionSincSucTest, ACompatibleHeadOfficeDeletesItsRowAndOnlyAnnouncesTheNewVersion) {
    catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1)"})});
    // Compatible needs no branch to be ready: one in the middle of something else does not stop it.
    Sincronizacion(Lineas{FilaSincronizacion("B", "1"), FilaSincronizacion("x", "1151-2025", "COMPATIBLE")} +
                   Sucursal(2, "FINALIZANDO"));
    auto c = NuevoConvertidor(1151);
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "Y|2||FINALIZANDO", "z|0||"}));
    EXPECT_EQ(Comandos(),
              Lineas{R"({"tipoComando":"vexis.actualiza.subscripcion.version","versionEsquema":"NA"}|2|I|N)"});
    EXPECT_EQ(Llamadas(), (Lineas{Escribe("z", "S", ""), kInicia, Escribe("z", "", ""), kFinaliza, kFinalizaB}));
    EXPECT_EQ(c->mensajes, Lineas{"1 Convirtiendo a versión 1151..."});
    EXPECT_TRUE(TriggerActivo());
}

TEST_F(ConversionSincSucTest, TheHeadOfficeReturnsToManualModeBefore1177And1178) {
    // Version 1151 ends the manual mode on its own, as the conversions before 1177 and 1178 do.
    catalogo_->Version(1151, {Script({"ALTER TRIGGER ONCOMMIT_KOPAN_COMANDOS_CREADOR ACTIVE"})});
    catalogo_->Version(1177, {PasoQueObserva(1), Script({"ALTER TRIGGER ONCOMMIT_KOPAN_COMANDOS_CREADOR ACTIVE"})});
    catalogo_->Version(1178, {PasoQueObserva(2)});
    Sincronizacion({FilaSincronizacion("B", "1"), FilaSincronizacion("V", "2.2.0"),
                    FilaSincronizacion("b", "1178-2026", "COMPLETO")});
    auto c = NuevoConvertidor(1178);
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    EXPECT_EQ(Version(), "1178");
    EXPECT_EQ(Prueba(), (Lineas{"1|inactivo=1 z=S otras=0", "2|inactivo=1 z=S otras=0"}));
    EXPECT_EQ(Llamadas(),
              (Lineas{Escribe("z", "S", ""), kInicia, kInicia, kInicia, Escribe("b", "1178-2026", "CONVERTIDO"),
                      Escribe("z", "", ""), kFinaliza, kFinalizaB}));
    EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "V|0|2.2.0|<null>", "b|0|1178-2026|CONVERTIDO", "z|0||"}));
    EXPECT_EQ(Comandos(),
              Lineas{R"({"tipoComando":"vexis.actualiza.subscripcion.version","versionEsquema":"2.2.0"}|2|I|N)"});
    EXPECT_EQ(c->mensajes, (Lineas{"1 Convirtiendo a versión 1151...", "1 Convirtiendo a versión 1177...",
                                   "1 Convirtiendo a versión 1178..."}));
    EXPECT_TRUE(TriggerActivo());

    // A point of sale does not.
    folder_->Execute(Alfa(), {"DELETE FROM VERSIONES_DB WHERE VERSION_DB > 1150", "DELETE FROM PRUEBA",
                              "DELETE FROM LLAMADAS_SINCRONIZACION", "DELETE FROM DATOS_ADICIONALES",
                              FilaSincronizacion("B", "2"), FilaSincronizacion("J", "D"),
                              FilaSincronizacion("b", "1178-2026", "COMPLETO")});
    auto pv = NuevoConvertidor(1178);
    ASSERT_TRUE(Convierte(*pv, msg)) << msg;
    EXPECT_EQ(Llamadas(), (Lineas{Escribe("z", "S", ""), kInicia, Escribe("b", "1178-2026", "CONVERTIDO"),
                                  Escribe("z", "", ""), kFinaliza, kFinalizaB}));
    EXPECT_EQ(Prueba(), (Lineas{"1|inactivo=0 z=S otras=0", "2|inactivo=0 z=S otras=0"}));
}

// -- branches and points of sale ---------------------------------------------------------------------------------

TEST_F(ConversionSincSucTest, ABranchFinishesTheGradualUpgrade) {
    catalogo_->Version(1151, {PasoQueObserva(1)});
    Sincronizacion({FilaSincronizacion("B", "2"), FilaSincronizacion("J", "C"), FilaSincronizacion("V", "2.1.0"),
                    FilaSincronizacion("x", "1151-2025", "FINALIZANDO")});
    auto c = NuevoConvertidor(1151);
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    EXPECT_EQ(Version(), "1151");
    EXPECT_EQ(Prueba(), Lineas{"1|inactivo=0 z=<ninguno> otras=0"}) << "a branch keeps creating its commands";
    EXPECT_EQ(Filas(), (Lineas{"B|0|2|<null>", "J|0|C|<null>", "V|0|2.1.0|<null>", "x|0|1151-2025|CONVERTIDO"}));
    EXPECT_EQ(Comandos(), Lineas{R"({"tipoComando":"notifica.conversion"}|1|A|N)"});
    EXPECT_EQ(Llamadas(), Lineas{Escribe("x", "1151-2025", "CONVERTIDO")});
    EXPECT_EQ(c->mensajes, Lineas{"1 Convirtiendo a versión 1151..."});
    std::string desc;
    c->guarda->GetDescTipoSincronizacion(desc);
    EXPECT_EQ(desc, "Sucursal");
}

TEST_F(ConversionSincSucTest, APointOfSaleMarksItsPreparationConverted) {
    catalogo_->Version(1151, {PasoQueObserva(1)});
    Sincronizacion({FilaSincronizacion("B", "2"), FilaSincronizacion("J", "D"),
                    FilaSincronizacion("x", "1140-2024", "CONVERTIDO"),
                    FilaSincronizacion("b", "1151-2025", "COMPLETO")});
    auto c = NuevoConvertidor(1151);
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    EXPECT_EQ(Prueba(), Lineas{"1|inactivo=1 z=S otras=0"});
    EXPECT_EQ(Filas(), (Lineas{"B|0|2|<null>", "J|0|D|<null>", "b|0|1151-2025|CONVERTIDO", "x|0|1140-2024|CONVERTIDO",
                               "z|0||"}));
    EXPECT_EQ(Comandos(), Lineas{}) << "only the head office tells the agent the new version";
    EXPECT_EQ(Llamadas(), (Lineas{Escribe("z", "S", ""), kInicia, Escribe("b", "1151-2025", "CONVERTIDO"),
                                  Escribe("z", "", ""), kFinaliza, kFinalizaB}));
    EXPECT_TRUE(TriggerActivo());
}

// -- failures and the life of the guard -----------------------------------------------------------------------------

TEST_F(ConversionSincSucTest, AFailedStepLeavesManualModeAndTheNextRunFinishes) {
    catalogo_->Version(1151, {Script({"INSERT INTO NO_EXISTE VALUES (1)"})});
    Sincronizacion({FilaSincronizacion("B", "1"), FilaSincronizacion("b", "1151-2025", "COMPLETO")});
    auto c = NuevoConvertidor(1151);
    std::string msg;
    EXPECT_FALSE(Convierte(*c, msg));
    EXPECT_EQ(Version(), "1150");
    EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "b|0|1151-2025|COMPLETO", "z|0|S|"}));
    EXPECT_FALSE(TriggerActivo()) << "the end handler does not run after a failed step";
    EXPECT_EQ(Llamadas(), (Lineas{Escribe("z", "S", ""), kInicia}));
    EXPECT_EQ(Comandos(), Lineas{});
    EXPECT_EQ(TransaccionesAjenas(), "0");

    catalogo_->CambiaPaso(1151, 1, Script({"INSERT INTO PRUEBA (N) VALUES (1)"}));
    auto otra = NuevoConvertidor(1151);
    ASSERT_TRUE(Convierte(*otra, msg)) << msg;
    EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "b|0|1151-2025|CONVERTIDO", "z|0||"}));
    // The trigger found inactive at the start is inactive after the manual mode starts again too.
    EXPECT_EQ(Llamadas(),
              (Lineas{Escribe("z", "S", ""), kInicia, Escribe("z", "S", ""), kInicia,
                      Escribe("b", "1151-2025", "CONVERTIDO"), Escribe("z", "", ""), kFinaliza, kFinalizaB}));
    EXPECT_TRUE(TriggerActivo());
}

TEST_F(ConversionSincSucTest, TheStepsMayRedoWhatTheGuardUses) {
    // A conversion may drop and make again the synchronisation procedures and the rows' table:
    // the guard holds none of them (no open transaction, no prepared statement) while the steps
    // run.
    const std::string tabla = "(NOM_TABLA VARCHAR(31) NOT NULL, TIPO_REG CHAR(1) NOT NULL, ELEM_ID INTEGER "
                              "DEFAULT 0 NOT NULL, CLAVE VARCHAR(100), DATOS VARCHAR(1000)";
    const std::string columnas = "NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE, DATOS";
    catalogo_->Version(
        1151, {Script({"DROP PROCEDURE KOPAN_INICIA_CMDC_MANUAL", "@FIN",
                       "CREATE PROCEDURE KOPAN_INICIA_CMDC_MANUAL AS BEGIN "
                       "INSERT INTO LLAMADAS_SINCRONIZACION (LLAMADA_ID, NOMBRE) VALUES "
                       "(NEXT VALUE FOR GEN_LLAMADAS_SINCRONIZACION, 'KOPAN_INICIA_CMDC_MANUAL nuevo'); END",
                       "@FIN", "ALTER TABLE KOPAN_COMANDOS_AGENTE ADD NUEVO INTEGER", "@FIN",
                       "DROP PROCEDURE ACT_DATOS_ADICIONALES", "@FIN", "CREATE TABLE DA_COPIA " + tabla + ")"}),
               Script({"INSERT INTO DA_COPIA SELECT " + columnas + " FROM DATOS_ADICIONALES", "@FIN",
                       "DROP TABLE DATOS_ADICIONALES"}),
               Script({"CREATE TABLE DATOS_ADICIONALES " + tabla +
                       ", NUEVO INTEGER, CONSTRAINT PK_DATOS_ADICIONALES PRIMARY KEY (NOM_TABLA, TIPO_REG, ELEM_ID))"}),
               Script({"INSERT INTO DATOS_ADICIONALES (" + columnas + ") SELECT " + columnas + " FROM DA_COPIA", "@FIN",
                       "DROP TABLE DA_COPIA", "@FIN",
                       "CREATE PROCEDURE ACT_DATOS_ADICIONALES (V_NOM_TABLA VARCHAR(31), V_TIPO_REG CHAR(1), "
                       "V_ELEM_ID_ANT INTEGER, V_ELEM_ID_NVO INTEGER, V_DATOS VARCHAR(1000), V_CLAVE VARCHAR(100)) "
                       "AS BEGIN UPDATE OR INSERT INTO DATOS_ADICIONALES (NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE, "
                       "DATOS) VALUES (:V_NOM_TABLA, :V_TIPO_REG, :V_ELEM_ID_NVO, :V_CLAVE, :V_DATOS) "
                       "MATCHING (NOM_TABLA, TIPO_REG, ELEM_ID); END"})});
    catalogo_->Version(1177, {Script({"INSERT INTO PRUEBA (N) VALUES (1177)"})});
    Sincronizacion({FilaSincronizacion("B", "1"), FilaSincronizacion("x", "1177-2026", "COMPATIBLE")});
    auto c = NuevoConvertidor(1177);
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg << "\n" << ::testing::PrintToString(c->mensajes);
    EXPECT_EQ(Version(), "1177");
    EXPECT_EQ(Llamadas(),
              (Lineas{Escribe("z", "S", ""), kInicia, "KOPAN_INICIA_CMDC_MANUAL nuevo", kFinaliza, kFinalizaB}));
    EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "z|0||"}));
    EXPECT_EQ(Comandos(),
              Lineas{R"({"tipoComando":"vexis.actualiza.subscripcion.version","versionEsquema":"NA"}|2|I|N)"});
}

TEST_F(ConversionSincSucTest, TheGuardBindsToTheEventsAndLeavesNoTransactionsOpen) {
    Sincronizacion({FilaSincronizacion("B", "1"), FilaSincronizacion("x", "1190-2025", "COMPATIBLE")});
    Convertidor c;
    c.SetBasePath(server_->DatabasePath(folder_->Folder() + "/"));
    c.SetTargetDatabaseName(server_->DatabasePath(Alfa()));
    c.SetUserName(server_->user);
    c.SetUserPsw(server_->password);
    c.SetTipoBaseDatos("EM");
    std::string msg;
    ASSERT_TRUE(c.SetConnected(true, msg)) << msg;
    {
        TvrnConversionSincSuc guarda(c);
        ASSERT_TRUE(c.OnInicioConversionesDB && c.OnCambioVersionDB && c.OnFinConversionesDB);
        std::string desc = "sin cambio";
        guarda.GetDescTipoSincronizacion(desc);
        EXPECT_EQ(desc, "sin cambio") << "no role before the start";

        bool error = true;
        msg = "de antes";
        c.OnInicioConversionesDB(c, 1190, error, msg);
        EXPECT_FALSE(error);
        EXPECT_EQ(msg, "");
        std::string tipo;
        guarda.GetTipoSincronizacion(tipo);
        EXPECT_EQ(tipo, "1");
        guarda.GetDescTipoSincronizacion(desc);
        EXPECT_EQ(desc, "Matriz");
        EXPECT_FALSE(c.TrnsTarget().InTransaction());
        EXPECT_EQ(TransaccionesAjenas(), "0");
        // Rows the guard read can be written by another attachment at once (nowait).
        folder_->Execute(Alfa(), {"UPDATE DATOS_ADICIONALES SET DATOS = 'S' WHERE TIPO_REG IN ('B', 'x', 'z')",
                                  "UPDATE DATOS_ADICIONALES SET DATOS = NULL WHERE TIPO_REG IN ('B', 'x', 'z')"});

        int actual = 1150;
        for (const int deseada : {1176, 1177, 1178, 1179}) {
            int d = deseada;
            error = true;
            msg = "de antes";
            c.OnCambioVersionDB(c, actual, d, error, msg);
            EXPECT_FALSE(error);
            EXPECT_EQ(msg, "");
        }
        EXPECT_EQ(Llamadas(), (Lineas{Escribe("z", "S", ""), kInicia, kInicia, kInicia}));
        EXPECT_EQ(TransaccionesAjenas(), "0");

        error = true;
        c.OnFinConversionesDB(c, error, msg);
        EXPECT_FALSE(error);
        EXPECT_EQ(msg, "");
        EXPECT_FALSE(c.TrnsTarget().InTransaction());
        EXPECT_EQ(TransaccionesAjenas(), "0");
        EXPECT_EQ(Filas(), (Lineas{"B|0|1|<null>", "z|0||"}));
        EXPECT_TRUE(TriggerActivo());
    }
    c.OnInicioConversionesDB = nullptr;
    c.OnCambioVersionDB = nullptr;
    c.OnFinConversionesDB = nullptr;
    std::string nada;
    c.SetConnected(false, nada);
}

} // namespace
