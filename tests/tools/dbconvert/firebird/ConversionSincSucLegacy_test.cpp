// The guard of the traditional synchroniser inside real upgrades: a company and its catalogue on
// the server, the synchronisation platform faked over HTTPS on 127.0.0.1 with a CA made for the
// test and trusted through the machine settings.
#include "ConversionSincSucLegacyVrn.h"

#include "ConversionSincSucVrn.h"
#include "ConversionTestEnv.h"
#include "ConvertirDBVrn.h"
#include "DateTimeVrn.h"
#include "EnvGuard.h"
#include "ParametrosCapturaVrn.h"
#include "PlataformaSincronizacionFalsa.h"
#include "ScratchDir.h"
#include "XmlRegistryVrn.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::CatalogoConversion;
using vrntest::FbDataFolder;
using vrntest::FilaSincronizacion;
using vrntest::PlataformaSincronizacionFalsa;
using vrntest::Script;

namespace {

// Runs whole upgrades and checks when the guard lets a version step run, stops it or changes the
// command mode. The fixture prepares the company, the catalogue and the fake platform; a test then
// inserts synchronisation rows and calls Convierte, which connects, upgrades and disconnects. What
// happened is read back from tables the step scripts and procedures fill, and from the requests
// the fake recorded. The messages below are compared whole, line breaks included. Rows and
// platform answers have to be in place before Convierte is called.
const char* const kSinRespuesta = "No fue posible obtener la versión de esquema de la sincronizadora.\r\n"
                                  "No hay conexión a Internet, o el medio de acceso a la plataforma de "
                                  "sincronización está caído.";
// Only the start of the message: the tests append the body the platform answered.
const char* const kIlegible = "No fue posible obtener la versión de esquema de la sincronizadora.\r\n"
                              "Ocurrió el siguiente error: \r\n";
const char* const kNoCompatible =
    "No fue posible realizar la conversión de empresa.\r\n"
    "La empresa está configurada como Sucursal para el Sincronizador de Sucursales y\r\n"
    "no es posible convertirla a una versión no compatible con la empresa Sincronizadora.";
const char* const kDescarga = "No es posible realizar la conversión de empresa.\r\n"
                              "La empresa está configurada como Sucursal para el Sincronizador de sucursales\r\n"
                              "y existe una descarga en curso desde la plataforma pendiente de completarse.";
// Expected when no command is waiting but the newest platform command cannot be parsed, so there
// is no identifier to ask the platform with.
const char* const kUltimoComandoIlegible = "No es posible realizar la conversión de empresa.\r\n"
                                           "La empresa está configurada como Sucursal para el Sincronizador de "
                                           "sucursales\r\ny no es posible leer el último comando recibido de la "
                                           "plataforma.";

std::string EnCurso(const std::string& rol) {
    // The role is the guard's own description, Sucursal or Sincronizadora. The two blanks before
    // "conversión" belong to the compared text.
    return "No fue posible realizar la  conversión de empresa.\r\nLa empresa está configurada como " + rol +
           " para el Sincronizador de sucursales\r\ny existe una sincronización en curso pendiente de completarse.";
}

// The fake is given its answers by path alone; it records the query separately, in consulta.
const char* const kRutaVersion = "/api/conversiones/version";
const char* const kRutaPendientes = "/api/cmd-logs/unprocessed";

using Convertidor = TvrnConvertirDB;

// A command of the agent's queue, inserted in call order.
std::string Comando(const std::string& origen, const std::string& json, const std::string& procesado = "N") {
    // The JSON goes into the SQL literal as it is, so it must not hold a single quote.
    return "INSERT INTO KOPAN_COMANDOS_AGENTE (KOPAN_COMANDO_AGENTE_ID, OBJ_JSON, PRIORIDAD, ORIGEN, PROCESADO) "
           "VALUES (-1, '" +
           json + "', 1, '" + origen + "', '" + procesado + "')";
}

// The company ALFA at 1150 with the synchronisation tables and procedures; the catalogue has
// 1150 and 1151 on schema 7.22.0 (a conversion within one schema); CruzaEsquema adds 1152 on
// 7.23.0. The machine settings name the fake platform and trust its CA.
class GuardaLegacyTest : public ::testing::Test {
protected:
    // The order matters: the catalogue is built on the data folder, and the settings folder is set
    // before Configura writes to it.
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        folder_.emplace(*server_, std::vector<std::string>{"ALFA"});
        catalogo_.emplace(*folder_);
        vrntest::CargaSincronizacion(*server_, Alfa());
        // Each step script writes its version number into PRUEBA, so its rows tell which steps
        // ran. TRANSACCIONES is filled by 1152 alone.
        folder_->Execute(Alfa(), {"CREATE TABLE PRUEBA (N INTEGER)", "CREATE TABLE TRANSACCIONES (N INTEGER)"});
        catalogo_->Version(1150, {});
        catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1151)"})});
        catalogo_->EsquemaSincronizacion(1150, "7.22.0");
        catalogo_->EsquemaSincronizacion(1151, "7.22.0");
        // Sends the registry class to the scratch folder, so the test neither reads nor changes
        // the machine's own settings.
        env_.Set("VRN_COMMON_APPDATA", dir_.path().c_str());
        plataforma_ = std::make_unique<PlataformaSincronizacionFalsa>(dir_.path());
        Configura(plataforma_->Url(), plataforma_->ArchivoCa());
    }
    void TearDown() override {
        // The clock is shared by the whole process, so a time fixed by one test would otherwise
        // last into the next.
        SetNowProvider({});
        plataforma_.reset();
        // The catalogue goes before the folder it was built on.
        catalogo_.reset();
        folder_.reset();
    }

    std::string Alfa() const { return folder_->CompanyFile("ALFA"); }

    // 1152 also notes how many transactions its step's connection has open: the guard's own
    // must all be over by then.
    void CruzaEsquema() {
        // The count includes the transaction that runs this very insert, so the expected value is
        // 1 and anything higher is a transaction left open.
        catalogo_->Version(1152, {Script({"INSERT INTO PRUEBA (N) VALUES (1152)", "@FIN",
                                          "INSERT INTO TRANSACCIONES (N) SELECT COUNT(*) FROM MON$TRANSACTIONS "
                                          "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"})});
        catalogo_->EsquemaSincronizacion(1152, "7.23.0");
    }

    // The platform's settings; an empty URL leaves the value out.
    void Configura(const std::string& url, const std::string& ca) {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Starts from an empty key. Without this, an address written by an earlier call would
        // survive a call that leaves the address out.
        reg.DeleteKey(kClavePlataformaSincronizacion);
        reg.OpenKey(kClavePlataformaSincronizacion, true);
        if (!url.empty())
            reg.WriteString(kValorUrlApiPlataforma, url);
        reg.WriteString(kValorCertificadoCAPlataforma, ca);
        reg.CloseKey();
    }

    // A branch with its node and subscription.
    void Sucursal() {
        // Row 4 comes back as the x-id-nodo header, and row 3 as x-id-subscripcion and as the
        // subscriptionId of the query.
        folder_->Execute(Alfa(), {FilaSincronizacion("B", "2"), FilaSincronizacion("4", "nodo-7"),
                                  FilaSincronizacion("3", "sub-9")});
    }
    void PlataformaDeAcuerdo() {
        // 7.23.0 is the schema of version 1152 and "false" means nothing is waiting, so a branch
        // passes both questions.
        plataforma_->Responde(kRutaVersion, "7.23.0");
        plataforma_->Responde(kRutaPendientes, "false");
    }

    std::unique_ptr<Convertidor> NuevoConvertidor(const std::string& archivo = "") {
        // Returns the converter set up but not connected. An empty file name stands for ALFA.
        auto c = std::make_unique<Convertidor>();
        c->SetBasePath(server_->DatabasePath(folder_->Folder() + "/"));
        c->SetTargetDatabaseName(server_->DatabasePath(archivo.empty() ? Alfa() : archivo));
        c->SetUserName(server_->user);
        c->SetUserPsw(server_->password);
        c->SetTipoBaseDatos("EM");
        return c;
    }

    // Connects, upgrades (through the default factory unless `fabrica`) and disconnects.
    bool Convierte(std::string& msg, TvrnFabricaConverSincSuc fabrica = nullptr, const std::string& archivo = "") {
        // False covers both a failed connection and a stopped upgrade, and msg tells them apart.
        // An exception from the upgrade passes through, and the converter is then released by its
        // pointer.
        auto c = NuevoConvertidor(archivo);
        if (fabrica)
            c->SetFabricaConverSincSuc(std::move(fabrica));
        if (!c->SetConnected(true, msg))
            return false;
        const bool correcto = c->UpgradeTargetDatabase(msg);
        // Disconnecting gets a text of its own, so it cannot overwrite the message of the upgrade.
        std::string nada;
        c->SetConnected(false, nada);
        return correcto;
    }

    // A step that ran twice would show its number twice, so the comparison also catches repeated
    // steps.
    std::vector<std::string> Filas() { return folder_->Column(Alfa(), "SELECT N FROM PRUEBA ORDER BY N"); }
    std::vector<std::string> TransaccionesEnElPaso() { return folder_->Column(Alfa(), "SELECT N FROM TRANSACCIONES"); }
    // Sorted by identifier, because the tests also check the order of the procedure calls.
    std::vector<std::string> Llamadas() {
        return folder_->Column(Alfa(), "SELECT NOMBRE FROM LLAMADAS_SINCRONIZACION ORDER BY LLAMADA_ID");
    }
    // "json|priority" of the commands the guard queued (origin 'I').
    std::vector<std::string> ComandosEncolados() {
        return folder_->Column(Alfa(), "SELECT CAST(OBJ_JSON AS VARCHAR(1000)) || '|' || PRIORIDAD "
                                       "FROM KOPAN_COMANDOS_AGENTE WHERE ORIGEN = 'I' ORDER BY 1");
    }
    bool TriggerActivo() {
        // Firebird keeps 0 here for an active trigger. If the trigger did not exist the list would
        // be empty and the answer false.
        return folder_->Column(Alfa(), "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                                       "WHERE RDB$TRIGGER_NAME = 'ONCOMMIT_KOPAN_COMANDOS_CREADOR'") ==
               std::vector<std::string>{"0"};
    }

    // These are optional because they can only be built once SetUp has found a server.
    std::optional<vrntest::FbTestServer> server_;
    std::optional<FbDataFolder> folder_;
    std::optional<CatalogoConversion> catalogo_;
    // Declared before the platform that is built on its path, so it is destroyed after it.
    vrntest::ScratchDir dir_;
    vrntest::EnvGuard env_;
    std::unique_ptr<PlataformaSincronizacionFalsa> plataforma_;
};

// What a stopped upgrade leaves behind: 1151 stays within schema 7.22.0 and runs, and the guard
// stops only the step to 1152. Steps already done are not undone.
const std::vector<std::string> kSoloLaPrimera = {"1151"};
const std::vector<std::string> kAmbas = {"1151", "1152"};

// -- the branch and the platform -----------------------------------------------------------------------

TEST_F(GuardaLegacyTest, ABranchCrossingTheSchemaAsksThePlatformAndConverts) {
    CruzaEsquema();
    // The subscription and the last command hold reserved characters, to show that the query is
    // percent-encoded while the header carries the text unchanged.
    folder_->Execute(Alfa(), {FilaSincronizacion("B", "2"), FilaSincronizacion("4", "nodo-7"),
                              FilaSincronizacion("3", "sub 1/2?x&y"),
                              Comando("P", R"({"idComando":"c-1","versionEsquema":"7.22.0"})", "S"),
                              Comando("P", R"({"idComando":"c 2/ñ&x=1","versionEsquema":"7.22.0"})", "S")});
    PlataformaDeAcuerdo();
    // A fixed clock lets the date header be compared to the second.
    SetNowProvider([] { return EncodeDateTime(2026, 3, 5, 9, 7, 3, 0); });

    std::string msg;
    ASSERT_TRUE(Convierte(msg)) << msg;
    EXPECT_EQ(Filas(), kAmbas);
    EXPECT_TRUE(Llamadas().empty()) << "a branch never switches the command mode";
    // Just the step's own transaction: those the guard opened for its checks are over.
    EXPECT_EQ(TransaccionesEnElPaso(), std::vector<std::string>{"1"});

    // The schema is asked first and the pending downloads second. The table of stopped branches
    // relies on this order when it counts requests.
    const auto peticiones = plataforma_->Peticiones();
    ASSERT_EQ(peticiones.size(), 2u);
    EXPECT_EQ(peticiones[0].ruta, kRutaVersion);
    EXPECT_EQ(peticiones[0].consulta, "subscriptionId=sub%201%2F2%3Fx%26y");
    EXPECT_EQ(peticiones[1].ruta, kRutaPendientes);
    // Both commands are marked as processed, and the one inserted last is used. The ñ travels as
    // its two UTF-8 bytes, %C3%B1.
    EXPECT_EQ(peticiones[1].consulta, "from=c%202%2F%C3%B1%26x%3D1&version=7.23.0")
        << "the last platform command, processed or not";
    for (const auto& p : peticiones) {
        EXPECT_EQ(p.metodo, "GET");
        EXPECT_EQ(p.Encabezado("x-version"), "1.0.0");
        EXPECT_EQ(p.Encabezado("x-id-nodo"), "nodo-7");
        EXPECT_EQ(p.Encabezado("x-id-subscripcion"), "sub 1/2?x&y");
        EXPECT_EQ(p.Encabezado("date"), "Thu, 05 Mar 2026 09:07:03 GMT");
    }
}

// The number of requests tells which question stopped the branch: 1 for the schema, 2 for the
// pending downloads. The company is not reset between cases: the first one takes it to 1151, and
// the later ones start there and try only 1152.
TEST_F(GuardaLegacyTest, ThePlatformsAnswersThatStopABranch) {
    struct Caso {
        const char* nombre;
        vrntest::HttpResponse version;
        std::string pendientes;
        std::string error;
        std::size_t peticiones;
    };
    // 7.22.0 is older than the 7.23.0 needed and stops at the first question, while the newer
    // 7.24.0 goes on to the second. The 503 case shows that the body is what gets judged and
    // reported.
    const std::vector<Caso> casos = {
        {"su esquema es anterior al de la versión", {200, {}, "7.22.0"}, "false", kNoCompatible, 1},
        {"una respuesta que no es versión, sea cual sea su estado",
         {503, {}, "<html>Servicio no disponible</html>"},
         "false",
         std::string(kIlegible) + "<html>Servicio no disponible</html>",
         1},
        {"hay descargas pendientes", {200, {}, "7.23.0"}, "true", kDescarga, 2},
        {"pendientes que no es booleano", {200, {}, "7.24.0"}, "quizá", std::string(kIlegible) + "quizá", 2},
    };
    CruzaEsquema();
    Sucursal();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A new fake for each case starts the count of requests at zero. The settings are written
        // again because they must name this one.
        plataforma_ = std::make_unique<PlataformaSincronizacionFalsa>(dir_.path());
        Configura(plataforma_->Url(), plataforma_->ArchivoCa());
        plataforma_->Responde(kRutaVersion, caso.version);
        plataforma_->Responde(kRutaPendientes, caso.pendientes);
        std::string msg;
        EXPECT_FALSE(Convierte(msg));
        EXPECT_EQ(msg, caso.error);
        EXPECT_EQ(Filas(), kSoloLaPrimera) << "1152 must not run";
        EXPECT_EQ(plataforma_->Peticiones().size(), caso.peticiones);
    }
}

// Whatever keeps the platform out of reach, the branch gets the same message and stays at 1151.
// The answers set here would let it through, so a refusal can only come from the connection.
TEST_F(GuardaLegacyTest, WithoutAReachablePlatformABranchDoesNotCrossTheSchema) {
    CruzaEsquema();
    Sucursal();
    PlataformaDeAcuerdo();
    // An empty factory leaves the converter's default in place; just the case with a shortened
    // wait passes its own.
    auto rechaza = [&](const char* nombre, TvrnFabricaConverSincSuc fabrica = nullptr) {
        SCOPED_TRACE(nombre);
        std::string msg;
        EXPECT_FALSE(Convierte(msg, std::move(fabrica)));
        EXPECT_EQ(msg, kSinRespuesta);
        EXPECT_EQ(Filas(), kSoloLaPrimera);
    };

    Configura("", plataforma_->ArchivoCa());
    rechaza("sin plataforma configurada");
    // Cutting five characters removes "https" and leaves the rest of the address, so only the
    // scheme changes.
    Configura("http" + plataforma_->Url().substr(5), plataforma_->ArchivoCa());
    rechaza("una dirección http, sin cifrar");
    // The address is right, but without the test's CA nothing vouches for the server's
    // certificate, and the connection must fail before a request is sent.
    Configura(plataforma_->Url(), "");
    rechaza("un certificado que nadie avala");
    EXPECT_TRUE(plataforma_->Peticiones().empty()) << "nothing may reach the platform";

    // A peer that takes the request and never answers; the guard's wait is shortened.
    plataforma_->Responde(kRutaVersion, {200, {}, "7.23.0", 10000});
    Configura(plataforma_->Url(), plataforma_->ArchivoCa());
    rechaza("una plataforma que no contesta",
            [](const std::string& tipo, TvrnConvertirDB& conv) -> IVrnConverSincSucPtr {
                // The converter must ask its factory for the letter it read from the company, also
                // when the factory is not the default one.
                EXPECT_EQ(tipo, "L");
                auto guarda = std::make_shared<TvrnConversionSincSucLegacy>(conv);
                // Well below the 10000 given with the answer, so the guard's wait ends first.
                guarda->SetTiempoEspera(1000);
                return guarda;
            });
    // The first request the fake has seen in this test. After the wait runs out the guard neither
    // asks again nor goes on to the second question.
    EXPECT_EQ(plataforma_->Peticiones().size(), 1u);

    // Nobody listening on the address any more.
    const std::string url = plataforma_->Url();
    // Address and certificate path are copied first, because the next line destroys the object
    // that gives them.
    const std::string ca = plataforma_->ArchivoCa();
    plataforma_.reset();
    Configura(url, ca);
    rechaza("nadie escucha");
}

// -- waiting commands -------------------------------------------------------------------------------------------

TEST_F(GuardaLegacyTest, PendingCommandsStopTheConversion) {
    struct Caso {
        const char* nombre;
        const char* rol;
        std::vector<std::string> comandos;
        std::string error; // empty: converts
    };
    // A branch looks at its oldest unprocessed platform command (origin 'P'): made for 7.22.0 it
    // stops the step to 7.23.0, made for 7.23.0 it does not. One without a schema version, or that
    // is not JSON, stops it as well. The synchronising company looks at its own unprocessed
    // commands (origin 'T') instead.
    const std::vector<Caso> casos = {
        {"sucursal: el comando de plataforma más antiguo es del esquema anterior",
         "2",
         {Comando("P", R"({"idComando":"a","versionEsquema":"7.22.0"})")},
         EnCurso("Sucursal")},
        {"sucursal: hecho para el esquema nuevo",
         "2",
         {Comando("P", R"({"idComando":"a","versionEsquema":"7.23.0"})")},
         ""},
        {"sucursal: ya procesado", "2", {Comando("P", R"({"idComando":"a","versionEsquema":"7.22.0"})", "S")}, ""},
        {"sucursal: solo cuenta el más antiguo sin procesar",
         "2",
         {Comando("P", R"({"idComando":"a","versionEsquema":"7.23.0"})"),
          Comando("P", R"({"idComando":"b","versionEsquema":"7.22.0"})")},
         ""},
        {"sucursal: los comandos propios no cuentan", "2", {Comando("T", R"({"tipoComando":"x"})")}, ""},
        {"sucursal: un comando de plataforma sin su versión de esquema",
         "2",
         {Comando("P", R"({"idComando":"a"})")},
         EnCurso("Sucursal")},
        {"sucursal: un comando de plataforma que no es JSON",
         "2",
         {Comando("P", "sin json"), Comando("P", R"({"idComando":"b"})", "S")},
         EnCurso("Sucursal")},
        {"sucursal: el último comando de plataforma no se puede leer",
         "2",
         {Comando("P", R"({"idComando":"a","versionEsquema":"7.23.0"})", "S"), Comando("P", "[1, 2", "S")},
         kUltimoComandoIlegible},
        {"sincronizadora: sus comandos propios sin procesar",
         "1",
         {Comando("T", R"({"tipoComando":"x"})"), Comando("T", R"({"tipoComando":"y"})", "S")},
         EnCurso("Sincronizadora")},
        {"sincronizadora: los comandos de plataforma no cuentan",
         "1",
         {Comando("P", R"({"idComando":"a","versionEsquema":"7.22.0"})")},
         ""},
    };
    CruzaEsquema();
    PlataformaDeAcuerdo();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Removing the versions above 1150 takes the company back to the start, so both steps run
        // again in each case. The role row goes too, because the next case may have another.
        folder_->Execute(Alfa(), {"DELETE FROM KOPAN_COMANDOS_AGENTE WHERE ORIGEN <> 'I'", "DELETE FROM PRUEBA",
                                  "DELETE FROM DATOS_ADICIONALES", "DELETE FROM VERSIONES_DB WHERE VERSION_DB > 1150",
                                  FilaSincronizacion("B", caso.rol), FilaSincronizacion("3", "sub-9")});
        // Inserted after the cleaning, in the order of the list, since the result depends on which
        // command is oldest and which is newest.
        folder_->Execute(Alfa(), caso.comandos);
        std::string msg;
        EXPECT_EQ(Convierte(msg), caso.error.empty()) << msg;
        // A conversion that goes through must leave the message empty.
        EXPECT_EQ(msg, caso.error);
        EXPECT_EQ(Filas(), caso.error.empty() ? kAmbas : kSoloLaPrimera);
    }
}

// -- the synchronising company's command mode -------------------------------------------------------------------

TEST_F(GuardaLegacyTest, TheSynchroniserGetsItsCommandModeBackAtTheEnd) {
    enum Catalogo { kMismoEsquema, kCruzaEsquema, kSinEsquemas };
    struct Caso {
        const char* nombre;
        const char* rol; // nullptr: no role row
        Catalogo catalogo;
        // An inactive trigger is how a company left in manual mode looks before the upgrade.
        bool triggerInactivo;
        std::vector<std::string> llamadas;
        std::vector<std::string> comandos;
    };
    // The two calls that end manual mode, in the order they must be made.
    const std::vector<std::string> fin = {"KOPAN_FINALIZA_CMDC_MANUAL", "KOPAN_FINALIZA_CMDC_MANUALB"};
    // The start of the expected command. Each case adds the schema version the upgrade ended on
    // and the priority, as in 7.22.0 and 2.
    const std::string encolado = R"({"tipoComando":"vexis.actualiza.subscripcion.version","versionEsquema":")";
    // Manual mode is ended whether the guard started it in this upgrade or found it on. Starting
    // it takes a schema change, and so only the third case calls the INICIA procedure. Without a
    // schema in the catalogue the mode is still ended, but no command is queued.
    const std::vector<Caso> casos = {
        {"quedó en modo manual, dentro de un esquema", "1", kMismoEsquema, true, fin, {encolado + "7.22.0\"}|2"}},
        {"en modo automático, dentro de un esquema", "1", kMismoEsquema, false, {}, {}},
        {"cruza un cambio de esquema",
         "1",
         kCruzaEsquema,
         false,
         {"KOPAN_INICIA_CMDC_MANUAL", fin[0], fin[1]},
         {encolado + "7.23.0\"}|2"}},
        {"una estructura sin esquema no tiene versión que anunciar", "1", kSinEsquemas, true, fin, {}},
        {"una sucursal nunca termina el modo manual", "2", kMismoEsquema, true, {}, {}},
        {"una empresa sin rol queda en paz", nullptr, kMismoEsquema, true, {}, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Clears what the previous case left: queue, recorded calls, role, step rows and versions.
        // The trigger is set explicitly, since an upgrade may have switched it on.
        folder_->Execute(Alfa(), {"DELETE FROM KOPAN_COMANDOS_AGENTE", "DELETE FROM LLAMADAS_SINCRONIZACION",
                                  "DELETE FROM DATOS_ADICIONALES", "DELETE FROM PRUEBA", "DELETE FROM TRANSACCIONES",
                                  "DELETE FROM VERSIONES_DB WHERE VERSION_DB > 1150",
                                  std::string("ALTER TRIGGER ONCOMMIT_KOPAN_COMANDOS_CREADOR ") +
                                      (caso.triggerInactivo ? "INACTIVE" : "ACTIVE")});
        if (caso.rol)
            folder_->Execute(Alfa(), {FilaSincronizacion("B", caso.rol)});
        // Rebuilt for each case, because the schemas and version 1152 differ between them.
        catalogo_->Vacia();
        catalogo_->Version(1150, {});
        catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N) VALUES (1151)"})});
        if (caso.catalogo != kSinEsquemas) {
            catalogo_->EsquemaSincronizacion(1150, "7.22.0");
            catalogo_->EsquemaSincronizacion(1151, "7.22.0");
        }
        if (caso.catalogo == kCruzaEsquema)
            CruzaEsquema();

        std::string msg;
        ASSERT_TRUE(Convierte(msg)) << msg;
        EXPECT_EQ(Filas(), caso.catalogo == kCruzaEsquema ? kAmbas : kSoloLaPrimera);
        EXPECT_EQ(Llamadas(), caso.llamadas);
        EXPECT_EQ(ComandosEncolados(), caso.comandos);
        // The transaction count is written by the script of 1152, so there is a row to check only
        // when that version is in the catalogue.
        if (caso.catalogo == kCruzaEsquema) {
            EXPECT_EQ(TransaccionesEnElPaso(), std::vector<std::string>{"1"});
        }
        // Two calls or more mean that manual mode was ended. The branch and the company without a
        // role make none, and their trigger is not checked.
        if (caso.llamadas.size() >= 2) {
            EXPECT_TRUE(TriggerActivo()) << "back to automatic mode";
        }
    }
    // The cases include a branch, but one that stays within schema 7.22.0.
    EXPECT_TRUE(plataforma_->Peticiones().empty()) << "only a branch crossing a schema change asks the platform";
}

// Two failures with opposite results. A role that cannot be read counts as no synchronisation, and
// the upgrade runs to its end; a failed check in a company with a known role leaves as an
// exception.
TEST_F(GuardaLegacyTest, AnUnreadableRoleLeavesTheCompanyAloneButAnotherFailureIsNotSilenced) {
    CruzaEsquema();
    // Gives the legacy guard whatever the letter, so the test does not depend on what the
    // converter makes of a company without synchronisation tables.
    const auto legacy = [](const std::string&, TvrnConvertirDB& conv) -> IVrnConverSincSucPtr {
        return std::make_shared<TvrnConversionSincSucLegacy>(conv);
    };
    // No synchronisation tables at all: the role cannot be read, and nothing else is tried.
    folder_->AddCompany("BETA");
    const std::string beta = folder_->CompanyFile("BETA");
    folder_->Execute(beta, {"CREATE TABLE PRUEBA (N INTEGER)", "CREATE TABLE TRANSACCIONES (N INTEGER)"});
    std::string msg;
    EXPECT_TRUE(Convierte(msg, legacy, beta)) << msg;
    // Both steps ran, the one that changes the schema included, without any platform being asked
    // for permission.
    EXPECT_EQ(folder_->Column(beta, "SELECT N FROM PRUEBA ORDER BY N"), kAmbas);

    // A synchronising company without its command queue: the check of waiting commands fails,
    // and the failure ends the conversion instead of letting it through.
    folder_->Execute(Alfa(), {FilaSincronizacion("B", "1"), "DROP TABLE KOPAN_COMANDOS_AGENTE"});
    // An exception, and not a false result with a message as when the guard refuses.
    EXPECT_THROW(Convierte(msg, legacy), std::exception);
    // 1151 had already run: the queue is checked on the way to 1152, where the schema changes.
    EXPECT_EQ(Filas(), kSoloLaPrimera);
}

// -- the factory ----------------------------------------------------------------------------------------------------

TEST_F(GuardaLegacyTest, TheFactoryChoosesTheGuardByTheLetter) {
    // A branch without a version row for its synchroniser, which is what makes the converter
    // answer "L" below.
    folder_->Execute(Alfa(), {FilaSincronizacion("B", "2")});
    auto c = NuevoConvertidor();
    std::string msg;
    ASSERT_TRUE(c->SetConnected(true, msg)) << msg;
    EXPECT_EQ(c->GetTipoSincronizador(), "L");

    // The letter is case-sensitive: "l" gives no legacy guard. Only "N" gives the other class, and
    // the empty text and "X" give neither.
    for (const char* tipo : {"N", "", "X", "l"}) {
        SCOPED_TRACE(tipo);
        const IVrnConverSincSucPtr guarda = CreaConversionSincSuc(tipo, *c);
        EXPECT_EQ(std::dynamic_pointer_cast<TvrnConversionSincSucLegacy>(guarda), nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<TvrnConversionSincSuc>(guarda) != nullptr, std::string(tipo) == "N");
    }

    // Emptied first, so that finding them set afterwards proves that creating the guard did it.
    c->OnInicioConversionesDB = nullptr;
    c->OnCambioVersionDB = nullptr;
    c->OnFinConversionesDB = nullptr;
    // Declared after the converter it was built on, so the test lets go of it first.
    const IVrnConverSincSucPtr legacy = CreaConversionSincSuc("L", *c);
    ASSERT_NE(std::dynamic_pointer_cast<TvrnConversionSincSucLegacy>(legacy), nullptr);
    ASSERT_TRUE(c->OnInicioConversionesDB && c->OnCambioVersionDB && c->OnFinConversionesDB)
        << "the guard binds the converter's events";
    std::string tipo = "?";
    std::string desc = "sin cambio";
    // Until the start event has run there is no role, and the caller's text must be left as it
    // was.
    legacy->GetDescTipoSincronizacion(desc);
    EXPECT_EQ(desc, "sin cambio") << "no role before the start";
    bool error = true;
    // Fires the start event by hand. This is where the guard reads the role, so the type and the
    // description can be asked for only afterwards.
    c->OnInicioConversionesDB(*c, 1151, error, msg);
    EXPECT_FALSE(error);
    legacy->GetTipoSincronizacion(tipo);
    legacy->GetDescTipoSincronizacion(desc);
    // The raw value of the role row, while the description is the word used in the messages.
    EXPECT_EQ(tipo, "2");
    EXPECT_EQ(desc, "Sucursal");
    c->SetConnected(false, msg);
}

} // namespace
