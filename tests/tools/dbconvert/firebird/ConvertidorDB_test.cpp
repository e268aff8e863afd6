// The converter engine against the real server: a data folder with its conversion catalogue and
// company databases, scripts stored in the catalogue, the upgrade run in-process.
#include "ConvertirDBVrn.h"

#include "ConversionTestEnv.h"
#include "ConvertidorPrueba.h"
#include "DAIBCDatabase.h"
#include "EnvGuard.h"
#include "FbDamage.h"
#include "FuncionesMantenimientoDB.h"
#include "ParametrosCapturaVrn.h"
#include "ScratchDir.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::CatalogoConversion;
using vrntest::FbDataFolder;
using vrntest::Script;

namespace {

using Convertidor = vrntest::ConvertidorPrueba;

// Gives each test its own server folder with the company ALFA and an empty-handed start: a test
// stores scripts through catalogo_, runs a converter from NuevoConvertidor through Convierte, and
// then reads the database back with Filas, Versiones or ExisteTabla. Those readers go through
// folder_ and not through the converter, so they show what was committed and not what the engine
// believes it did.
class ConvertidorDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first and leave server_ filled, because the next line dereferences it. The
        // order goes on from there: the folder is built from the server and the catalogue from the
        // folder.
        VRN_REQUIRE_FB_SERVER(server_);
        folder_.emplace(*server_, std::vector<std::string>{"ALFA"});
        catalogo_.emplace(*folder_);
        // Scripts leave their trace in this table: N tells which statement ran, TEXTO holds text
        // whose exact characters matter.
        folder_->Execute(Alfa(), {"CREATE TABLE PRUEBA (N INTEGER, TEXTO VARCHAR(200))"});
    }
    void TearDown() override {
        // Released in the reverse order of SetUp, since the catalogue was built from the folder.
        // Google Test calls TearDown even when SetUp stopped early, and resetting an empty
        // optional does nothing, so a half-built fixture is handled too.
        catalogo_.reset();
        folder_.reset();
    }

    // Path as the server's machine sees it, without host. A converter needs it wrapped in
    // server_->DatabasePath, while the folder_ helpers take it as it is.
    std::string Alfa() const { return folder_->CompanyFile("ALFA"); }

    // A converter for the database file of the folder, ready to connect.
    std::unique_ptr<Convertidor> NuevoConvertidor(const std::string& archivo) {
        auto c = std::make_unique<Convertidor>();
        // The trailing slash belongs to the base path. The catalogue is found from this path
        // alone, which is why GetLastVersion can work on a converter that was given no target.
        c->SetBasePath(server_->DatabasePath(folder_->Folder() + "/"));
        c->SetTargetDatabaseName(server_->DatabasePath(archivo));
        c->SetUserName(server_->user);
        c->SetUserPsw(server_->password);
        // The type selects which conversions of the catalogue apply. Tests that need another type,
        // or none, overwrite it before connecting.
        c->SetTipoBaseDatos("EM");
        c->SetCarpetaProgramas(VRN_PROGRAMAS_PRUEBA_DBCONVERT);
        return c;
    }

    // Connects, upgrades and disconnects; the upgrade's result, its text in `msg`.
    static bool Convierte(Convertidor& c, std::string& msg) {
        // A failed connection returns here with its own text in msg, so a false result can come
        // from connecting as well as from upgrading; tests that care compare the text.
        if (!c.SetConnected(true, msg))
            return false;
        const bool correcto = c.UpgradeTargetDatabase(msg);
        // Disconnecting writes to a string of its own; with msg in its place, the text of a failed
        // upgrade could be lost before the test compares it.
        std::string nada;
        c.SetConnected(false, nada);
        return correcto;
    }

    // Sorted by N and not by insertion, so the result proves which statements ran, and how many
    // times since a repeated one shows twice, but not in what order they ran.
    std::vector<std::string> Filas(const std::string& archivo) {
        return folder_->Column(archivo, "SELECT N FROM PRUEBA ORDER BY N");
    }
    // "version:paso" for every row of VERSIONES_DB, highest version first.
    std::vector<std::string> Versiones(const std::string& archivo) {
        return folder_->Column(archivo, "SELECT VERSION_DB || ':' || PASO_ACTUAL FROM VERSIONES_DB "
                                        "ORDER BY VERSION_DB DESC");
    }
    // The name is compared as it comes, and Firebird stores unquoted names in upper case, so tabla
    // has to be given in upper case.
    bool ExisteTabla(const std::string& archivo, const std::string& tabla) {
        return !folder_->Column(archivo, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + tabla + "'")
                    .empty();
    }
    // A database with no structure version yet but the test table, then at `version` with
    // `paso` pending when a version is given.
    std::string BaseNueva(const std::string& nombre, int version = 0, int paso = 0) {
        // The file is created first and filled through folder_, so no converter has touched the
        // database when the test begins.
        folder_->AddEmptyDatabase(nombre);
        const std::string archivo = folder_->CompanyFile(nombre);
        folder_->Execute(archivo, {"CREATE TABLE PRUEBA (N INTEGER, TEXTO VARCHAR(200))"});
        // PASO_ACTUAL holds the last step done, and 0 means the version is complete. With (900, 3)
        // the next run goes on at step 4. With version 0 there is no VERSIONES_DB at all, which
        // the converter reports as version 0, step 0.
        if (version > 0)
            folder_->Execute(archivo, {"CREATE TABLE VERSIONES_DB (VERSION_DB INTEGER NOT NULL PRIMARY KEY, "
                                       "FECHA_HORA_CREACION TIMESTAMP, PASO_ACTUAL SMALLINT DEFAULT 0 NOT NULL)",
                                       "INSERT INTO VERSIONES_DB VALUES (" + std::to_string(version) +
                                           ", CURRENT_TIMESTAMP, " + std::to_string(paso) + ")"});
        return archivo;
    }

    // Declared in the order they depend on one another, so that destruction, which runs backwards,
    // also drops the catalogue before the folder and the folder before the server data.
    std::optional<vrntest::FbTestServer> server_;
    std::optional<FbDataFolder> folder_;
    std::optional<CatalogoConversion> catalogo_;
};

// One recognisable row per statement: the number chosen by a test identifies the script, step or
// level that ran.
std::string Inserta(int n) { return "INSERT INTO PRUEBA (N) VALUES (" + std::to_string(n) + ")"; }

// -- the script language ----------------------------------------------------------------------------

struct CasoScript {
    // Goes into the trace, so a failed expectation names its case in a table where they share one
    // test body.
    const char* nombre;
    // Lines of the single step of version 1151; the loop joins them with Script.
    std::vector<std::string> lineas;
    std::vector<std::pair<std::string, std::string>> llamados; // name, text
    // Also decides the version row expected afterwards: 1151:0 on success, 1150:0 on failure.
    bool correcto;
    std::vector<std::string> filas;    // PRUEBA.N afterwards
    std::vector<std::string> mensajes; // after "Convirtiendo a versión 1151..."
    std::string error;                 // the upgrade's text; ending in "*", its start
    // Counts statements sent to the server, a rejected one included, plus programs that ended with
    // 0. @CALL, @LET and @RECONNECT add nothing. So an insert, "@EXE sale_con 0" and another
    // insert give 3, while "@EXE sale_con 2" as the first command gives 0.
    std::size_t numInst;
};

// Runs each case as version 1151 on the same database and compares result, rows, messages, error
// text, statement count and version row. To cover a new rule of the language, add a row to the
// table; the loop needs no change.
TEST_F(ConvertidorDBTest, TheScriptLanguageAsATableOfCases) {
    // Messages of a step that was rolled back whole. Cases in which part of the step cannot be
    // taken back add a third line about the partial application.
    const std::vector<std::string> fallo = {"1 Se presentó un error al convertir.", "2 Paso 1"};
    // The partial-application line depends on what can be undone. An insert, a program ending with
    // 0 and a rejected statement leave no rows, yet the line appears, because the program's
    // effects are outside the transaction. With @RECONNECT before any statement there was nothing
    // to commit, so it is absent. With two @RECONNECT after an insert, row 1 stays and the line
    // appears: the second one, with nothing to commit, does not clear the memory of the first.
    const std::vector<CasoScript> casos = {
        {"sin @FIN es una instrucción", {Inserta(1)}, {}, true, {"1"}, {}, "", 1},
        {"el texto tras el último @FIN es otra", {Inserta(1), "@FIN", Inserta(2)}, {}, true, {"1", "2"}, {}, "", 2},
        {"solo @FIN no ejecuta nada", {"@FIN", "@FIN", "@FIN"}, {}, true, {}, {}, "", 0},
        {"dos @FIN seguidos terminan el script", {Inserta(1), "@FIN", "@FIN", Inserta(2)}, {}, true, {"1"}, {}, "", 1},
        {"separados solo por renglones vacíos también",
         {Inserta(1), "@FIN", "", "", "@FIN", Inserta(2)},
         {},
         true,
         {"1"},
         {},
         "",
         1},
        {"los dos puntos llegan al servidor tal como están",
         {"EXECUTE BLOCK AS DECLARE X INTEGER = 5; BEGIN", "INSERT INTO PRUEBA (N, TEXTO) VALUES (:X, ':NOMBRE');",
          "END"},
         {},
         true,
         {"5"},
         {},
         "",
         1},
        {"@FIN entre blancos separa", {Inserta(1), "  \t@FIN  ", Inserta(2), "@FIN"}, {}, true, {"1", "2"}, {}, "", 2},
        {"@FIN; no separa: el servidor lo recibe",
         {Inserta(1), "@FIN;", Inserta(2)},
         {},
         false,
         {},
         fallo,
         "Dynamic SQL Error\r\nSQL error code = -104\r\nToken unknown - line 2, column 1\r\n@",
         1},
        {"@CALL ejecuta el script por nombre",
         {Inserta(1), "@FIN", "@CALL OTRO", "@FIN", Inserta(3)},
         {{"OTRO", Script({Inserta(2), "@FIN"})}},
         true,
         {"1", "2", "3"},
         {},
         "",
         3},
        {"@CALL en un comentario también es llamada",
         {"/* antes se hacía:", "@CALL OTRO", "*/", Inserta(1)},
         {{"OTRO", Script({Inserta(2)})}},
         true,
         {"2"},
         {},
         "",
         1},
        {"@CALL a un script que no existe",
         {Inserta(1), "@FIN", "@CALL NADA"},
         {},
         false,
         {},
         fallo,
         "Error: No existe Script NADA",
         1},
        {"un script que se llama a sí mismo",
         {"@CALL CICLO"},
         {{"CICLO", Script({Inserta(1), "@FIN", "@CALL CICLO"})}},
         false,
         {},
         fallo,
         "Error: el Script CICLO se llama a sí mismo a través de @CALL.",
         1},
        {"@LET= muestra la nota una vez y [Finalizado] al quitarla",
         {"@LET=Índices", "@FIN", "@LET=Índices", "@FIN", Inserta(1), "@FIN", "  @LET=  ", "@FIN", "@LET=", "@FIN"},
         {},
         true,
         {"1"},
         {"1 [Índices]", "1 [Finalizado]"},
         "",
         1},
        {"una instrucción que el servidor rechaza",
         {Inserta(1), "@FIN", "INSERT INTO NO_EXISTE VALUES (1)"},
         {},
         false,
         {},
         fallo,
         "Dynamic SQL Error*",
         2},
        {"@EXE de un programa que termina con 0 cuenta como instrucción",
         {Inserta(1), "@FIN", "@EXE sale_con 0", "@FIN", Inserta(2)},
         {},
         true,
         {"1", "2"},
         {},
         "",
         3},
        {"@EXE de un programa que termina con 2",
         {"@EXE sale_con 2", "@FIN", Inserta(1)},
         {},
         false,
         {},
         fallo,
         "No se puede ejecutar el programa \"sale_con 2\".",
         0},
        {"@EXE de un programa que no existe",
         {"@EXE no_existe"},
         {},
         false,
         {},
         fallo,
         "No se puede ejecutar el programa \"no_existe\".\r\nEste no está instalado o no existe en el directorio de "
         "programas Varenta.",
         0},
        {"@EXE de un programa fuera de la carpeta de programas",
         {"@EXE ../programas_dbconvert/sale_con 0"},
         {},
         false,
         {},
         fallo,
         "No se puede ejecutar el programa \"../programas_dbconvert/sale_con 0\".\r\nEste no está instalado o no "
         "existe en el directorio de programas Varenta.",
         0},
        {"@EXE con una comilla sin cerrar",
         {"@EXE sale_con \"0"},
         {},
         false,
         {},
         fallo,
         "No se puede ejecutar el programa \"sale_con \"0\".\r\nEste no está instalado o no existe en el "
         "directorio de programas Varenta.",
         0},
        {"un programa que terminó bien y luego una instrucción rechazada",
         {Inserta(1), "@FIN", "@EXE sale_con 0", "@FIN", "INSERT INTO NO_EXISTE VALUES (1)"},
         {},
         false,
         {},
         {"1 Se presentó un error al convertir.", "2 Paso 1",
          "2 El paso 1 quedó aplicado en parte; al reintentarlo se repetirá lo ya aplicado."},
         "Dynamic SQL Error*",
         3},
        // Nothing of the step was committed: the retry repeats nothing.
        {"@RECONNECT antes de toda instrucción y luego una rechazada",
         {"@RECONNECT", "@FIN", "INSERT INTO NO_EXISTE VALUES (1)"},
         {},
         false,
         {},
         fallo,
         "Dynamic SQL Error*",
         1},
        {"dos @RECONNECT seguidos tras una instrucción y luego una rechazada",
         {Inserta(1), "@FIN", "@RECONNECT", "@FIN", "@RECONNECT", "@FIN", "INSERT INTO NO_EXISTE VALUES (1)"},
         {},
         false,
         {"1"},
         {"1 Se presentó un error al convertir.", "2 Paso 1",
          "2 El paso 1 quedó aplicado en parte; al reintentarlo se repetirá lo ya aplicado."},
         "Dynamic SQL Error*",
         2},
    };
    for (const CasoScript& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The cases share catalogue and database, so both go back to the start: no scripts, no
        // rows and no version above the 1150 that ALFA begins with. If 1151 stayed recorded as
        // complete, the next case would find its step already done.
        catalogo_->Vacia();
        folder_->Execute(Alfa(), {"DELETE FROM PRUEBA", "DELETE FROM VERSIONES_DB WHERE VERSION_DB > 1150"});
        // The pairs hold name and text, but the catalogue's Script takes the text first and the
        // name second.
        for (const auto& [nombre, texto] : caso.llamados)
            catalogo_->Script(texto, nombre);
        catalogo_->Version(1151, {Script(caso.lineas)});

        auto c = NuevoConvertidor(Alfa());
        std::string msg;
        EXPECT_EQ(Convierte(*c, msg), caso.correcto) << msg;
        EXPECT_EQ(Filas(Alfa()), caso.filas);
        // This line is expected in failing cases as well, because the version is announced before
        // its first step runs; the table therefore lists just what follows it.
        std::vector<std::string> esperados = {"1 Convirtiendo a versión 1151..."};
        esperados.insert(esperados.end(), caso.mensajes.begin(), caso.mensajes.end());
        EXPECT_EQ(c->mensajes, esperados);
        // The asterisk is a mark of the table and not part of the message. "Dynamic SQL Error*"
        // has 18 characters, so the first 17 of both texts are compared, and what the server adds
        // after them is free to vary.
        if (!caso.error.empty() && caso.error.back() == '*')
            EXPECT_EQ(msg.substr(0, caso.error.size() - 1), caso.error.substr(0, caso.error.size() - 1)) << msg;
        else
            EXPECT_EQ(msg, caso.error);
        // Read after the disconnection that Convierte makes, so the count has to survive it.
        EXPECT_EQ(c->NumInst(), caso.numInst);
        // front() needs at least one row; the clean-up above keeps the 1150 row, so there is one
        // even after a failed step.
        EXPECT_EQ(Versiones(Alfa()).front(), caso.correcto ? "1151:0" : "1150:0");
    }
}

// The program gets the target by the name this machine's client opens it by: a local connection's
// "xnet://" means nothing here and reaches the local server through TCP.
TEST_F(ConvertidorDBTest, AProgramReceivesTargetAndUserAndThePasswordOnlyInItsEnvironment) {
    // Pairs of the target given to the converter and the name the program must receive. The first
    // goes through unchanged; the second is rewritten from xnet to inet on localhost with the same
    // path.
    const std::vector<std::pair<std::string, std::string>> destinos = {
        {server_->DatabasePath(Alfa()), server_->DatabasePath(Alfa())},
        {"xnet://" + Alfa(), "inet://localhost/" + Alfa()},
    };
    for (const auto& [destino, recibido] : destinos) {
        SCOPED_TRACE(destino);
        folder_->Execute(Alfa(), {"DELETE FROM VERSIONES_DB WHERE VERSION_DB > 1150"});
        catalogo_->Vacia();
        // Created inside the loop, so the second target starts with no annotation file and cannot
        // pass on lines left by the first.
        vrntest::ScratchDir dir;
        const std::string anotacion = dir.file("anota.txt");
        vrntest::EnvGuard entorno("VRN_PRUEBA_ANOTA", anotacion.c_str());
        // A wrong password is planted in this process's environment. The program must report the
        // converter's one, which shows that the variable is set for the child and not merely
        // inherited.
        entorno.Set("ISC_PASSWORD", "no es esta");
        // The quotes group two words into one argument and are removed on the way: the program
        // sees "dos palabras" and "otra", two arguments and not three.
        catalogo_->Version(1151, {Script({"@EXE anota \"dos palabras\" otra"})});
        auto c = NuevoConvertidor(Alfa());
        // Replaces the target set by NuevoConvertidor, before Convierte connects with it.
        c->SetTargetDatabaseName(destino);
        std::string msg;
        ASSERT_TRUE(Convierte(*c, msg)) << msg;
        std::ifstream in(anotacion);
        std::vector<std::string> lineas;
        for (std::string linea; std::getline(in, linea);)
            lineas.push_back(linea);
        // The script's own arguments come first, then target, user and an empty argument. The
        // whole list is compared, so a password passed as an argument would show up as an extra or
        // different "arg=" line and fail the test.
        EXPECT_EQ(lineas, (std::vector<std::string>{"arg=dos palabras", "arg=otra", "arg=" + recibido,
                                                    "arg=" + server_->user, "arg=", "cwd=" VRN_PROGRAMAS_PRUEBA_DBCONVERT,
                                                    "ISC_USER=" + server_->user, "ISC_PASSWORD=" + server_->password,
                                                    "entrada_nula=1", "descriptores=0"}));
    }
}

TEST_F(ConvertidorDBTest, ALineOfBlanksReachesTheServerWithTheStatement) {
    // The text literal opens on the first line and closes on the last, so what happens to the
    // lines between them ends up stored in the column.
    catalogo_->Version(1151, {Script({"INSERT INTO PRUEBA (N, TEXTO) VALUES (1, 'a", "", "   ", "b')"})});
    auto c = NuevoConvertidor(Alfa());
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    // Carriage return and line feed are replaced by visible marks in the query, so that the
    // comparison shows exactly which line ends reached the server.
    const std::vector<std::string> texto =
        folder_->Column(Alfa(), "SELECT REPLACE(REPLACE(TEXTO, ASCII_CHAR(13), '<CR>'), ASCII_CHAR(10), '<LF>') "
                                "FROM PRUEBA");
    ASSERT_EQ(texto.size(), 1u);
    // Lines are joined with CR LF. The empty line is gone while the line of three blanks is kept
    // with its blanks: four lines go in and three come out.
    EXPECT_EQ(texto.front(), "a<CR><LF>   <CR><LF>b");
}

TEST_F(ConvertidorDBTest, ACallChainDeeperThanTheLimitFailsTheStep) {
    // NIVEL1 calls NIVEL2 ... up to one level more than allowed.
    const int niveles = TvrnConvertirDB::kMaxProfundidadCall + 1;
    // Each level inserts its number before calling deeper, so there is work to undo when the limit
    // is reached; an empty table afterwards then proves the rollback.
    for (int i = 1; i <= niveles; ++i)
        catalogo_->Script(Script({Inserta(i), "@FIN", "@CALL NIVEL" + std::to_string(i + 1)}),
                          "NIVEL" + std::to_string(i));
    // The last call has a script to find, so the failure can only come from the depth and not from
    // a missing name. Row 999 would betray that it ran.
    catalogo_->Script(Script({Inserta(999)}), "NIVEL" + std::to_string(niveles + 1));
    catalogo_->Version(1151, {Script({"@CALL NIVEL1"})});
    auto c = NuevoConvertidor(Alfa());
    std::string msg;
    EXPECT_FALSE(Convierte(*c, msg));
    // The 16 is written out here, and NIVEL16 below too, while the loops use the constant. A
    // change of kMaxProfundidadCall has to be carried to these literals.
    EXPECT_EQ(msg, "Error: el Script NIVEL" + std::to_string(niveles) + " rebasa 16 niveles de @CALL anidados.");
    EXPECT_EQ(Filas(Alfa()), std::vector<std::string>{}) << "the step is rolled back whole";
    EXPECT_EQ(Versiones(Alfa()).front(), "1150:0");

    // Sixteen levels are allowed.
    catalogo_->Vacia();
    // Builds NIVEL1 to NIVEL15, which just call on; NIVEL16 does the insert, so its row shows that
    // the deepest allowed level was reached. The database is still at 1150 after the rollback, so
    // version 1151 can be used again without resetting it.
    for (int i = 1; i < TvrnConvertirDB::kMaxProfundidadCall; ++i)
        catalogo_->Script(Script({"@CALL NIVEL" + std::to_string(i + 1)}), "NIVEL" + std::to_string(i));
    catalogo_->Script(Script({Inserta(16)}), "NIVEL16");
    catalogo_->Version(1151, {Script({"@CALL NIVEL1"})});
    auto otro = NuevoConvertidor(Alfa());
    EXPECT_TRUE(Convierte(*otro, msg)) << msg;
    EXPECT_EQ(Filas(Alfa()), std::vector<std::string>{"16"});
}

// -- steps, versions and resuming ------------------------------------------------------------------------

TEST_F(ConvertidorDBTest, ARefusedStepLeavesThePreviousStepAndTheNextRunGoesOnFromThere) {
    // Step 1 succeeds. Step 2 creates a table and inserts a row before its rejected statement, so
    // both kinds of change must be undone. Step 3 must not be reached.
    catalogo_->Version(1151, {Script({Inserta(1)}),
                              Script({"CREATE TABLE TABLA_PASO2 (X INTEGER)", "@FIN", Inserta(2), "@FIN",
                                      "INSERT INTO NO_EXISTE VALUES (1)"}),
                              Script({Inserta(3)})});
    auto c = NuevoConvertidor(Alfa());
    std::string msg;
    EXPECT_FALSE(Convierte(*c, msg));
    EXPECT_NE(msg.find("NO_EXISTE"), std::string::npos) << msg;
    EXPECT_EQ(c->mensajes, (std::vector<std::string>{"1 Convirtiendo a versión 1151...",
                                                     "1 Se presentó un error al convertir.", "2 Paso 2"}));
    // Version 1151 has its row although it is unfinished: step 1 was recorded together with its
    // work, and this 1 is what the next run resumes from.
    EXPECT_EQ(Versiones(Alfa()).front(), "1151:1");
    EXPECT_EQ(Filas(Alfa()), std::vector<std::string>{"1"});
    EXPECT_FALSE(ExisteTabla(Alfa(), "TABLA_PASO2")) << "the failed step's table must be rolled back";

    // Replaces step 2 alone, leaving steps 1 and 3 as they were, the way a corrected catalogue
    // reaches a database that stopped halfway.
    catalogo_->CambiaPaso(1151, 2, Script({"CREATE TABLE TABLA_PASO2 (X INTEGER)", "@FIN", Inserta(2)}));
    // A new converter, so the place to resume comes from VERSIONES_DB and not from what the first
    // object remembers.
    auto otra = NuevoConvertidor(Alfa());
    EXPECT_TRUE(Convierte(*otra, msg)) << msg;
    EXPECT_EQ(otra->mensajes, std::vector<std::string>{"1 Convirtiendo a versión 1151..."});
    EXPECT_EQ(Filas(Alfa()), (std::vector<std::string>{"1", "2", "3"})) << "step 1 must not run again";
    EXPECT_TRUE(ExisteTabla(Alfa(), "TABLA_PASO2"));
    EXPECT_EQ(Versiones(Alfa()).front(), "1151:0");
}

TEST_F(ConvertidorDBTest, AStepThatFailsAfterCommittingPartSaysSo) {
    // @RECONNECT ends the transaction and commits row 1. The rejected statement then undoes row 2
    // alone.
    catalogo_->Version(1151, {Script({Inserta(1), "@FIN", "@RECONNECT", "@FIN", Inserta(2), "@FIN",
                                      "INSERT INTO NO_EXISTE VALUES (1)"})});
    auto c = NuevoConvertidor(Alfa());
    std::string msg;
    EXPECT_FALSE(Convierte(*c, msg));
    EXPECT_EQ(c->mensajes, (std::vector<std::string>{
                               "1 Convirtiendo a versión 1151...", "1 Se presentó un error al convertir.", "2 Paso 1",
                               "2 El paso 1 quedó aplicado en parte; al reintentarlo se repetirá lo ya "
                               "aplicado."}));
    EXPECT_EQ(Filas(Alfa()), std::vector<std::string>{"1"}) << "what came before @RECONNECT is committed";
    // A step is recorded when it concludes, not when part of it is committed. The version stays at
    // 1150:0, so a retry starts the step from its beginning and would insert row 1 a second time;
    // hence the extra message.
    EXPECT_EQ(Versiones(Alfa()).front(), "1150:0");
}

TEST_F(ConvertidorDBTest, APendingVersionIsResumedAndTheNextStartsAtStepOne) {
    // Steps 1 to 3 of version 900 count as done, so the run has to start at step 4 of the five
    // below.
    const std::string nueva = BaseNueva("NUEVA", 900, 3);
    std::vector<std::string> pasos900;
    // The numbers encode version and step: 9004 is step 4 of version 900 and 10012 is step 2 of
    // version 1001.
    for (int paso = 1; paso <= 5; ++paso)
        pasos900.push_back(Script({Inserta(9000 + paso)}));
    catalogo_->Version(900, pasos900);
    catalogo_->Version(950, {Script({Inserta(9501)}), Script({Inserta(9502)})});
    catalogo_->Version(1001, {Script({Inserta(10011)}), Script({Inserta(10012)})});

    // What each committed step left in VERSIONES_DB, read from another attachment.
    auto c = NuevoConvertidor(nueva);
    std::vector<std::string> registro;
    // Runs after each step and notes "version.step=" followed by the rows visible at that moment.
    // LIST is an aggregate, so one row comes back even from an empty table and front() is valid;
    // the inner ORDER BY fixes the order of the list.
    c->OnPasoConcluido = [&](TvrnConvertirDB& s) {
        registro.push_back(s.VersionEnProceso() + "." + std::to_string(s.PasoAct()) + "=" +
                           folder_
                               ->Column(nueva, "SELECT LIST(VERSION_DB || ':' || PASO_ACTUAL) FROM "
                                               "(SELECT * FROM VERSIONES_DB ORDER BY VERSION_DB)")
                               .front());
    };
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    // 9001 to 9003 are absent, which proves that finished steps are skipped, while versions 950
    // and 1001 begin at their first step. The order of execution is shown by registro, not by this
    // sorted list.
    EXPECT_EQ(Filas(nueva), (std::vector<std::string>{"9004", "9005", "9501", "9502", "10011", "10012"}));
    // Versions of 1000 and lower leave the first step of a run unrecorded; later ones do not.
    EXPECT_EQ(registro, (std::vector<std::string>{"900.4=900:3", "900.5=900:5", "950.1=900:0", "950.2=900:0,950:2",
                                                  "1001.1=900:0,950:0,1001:1", "1001.2=900:0,950:0,1001:2"}));
    EXPECT_EQ(Versiones(nueva), (std::vector<std::string>{"1001:0", "950:0", "900:0"}));
    EXPECT_EQ(c->mensajes,
              (std::vector<std::string>{"1 Convirtiendo a versión 900...", "1 Convirtiendo a versión 950...",
                                        "1 Convirtiendo a versión 1001..."}));
}

TEST_F(ConvertidorDBTest, APendingVersionWithoutAConversionBlocksTheOthers) {
    // Version 900 is left at step 3, but the catalogue gets a conversion for 950 alone, so the
    // pending steps cannot be found. Going on to 950 would build on a half-converted structure.
    const std::string nueva = BaseNueva("NUEVA", 900, 3);
    catalogo_->Version(950, {Script({Inserta(9501)})});
    auto c = NuevoConvertidor(nueva);
    std::string msg;
    EXPECT_FALSE(Convierte(*c, msg));
    EXPECT_EQ(msg, "Error: antes se debe concluir la conversión a la versión 900");
    EXPECT_EQ(Filas(nueva), std::vector<std::string>{});

    // Also when the pending version is older than the ones the catalogue still has.
    folder_->SetStructureVersion(Alfa(), 1150, 2);
    catalogo_->Version(1160, {Script({Inserta(1)})});
    auto alfa = NuevoConvertidor(Alfa());
    EXPECT_FALSE(Convierte(*alfa, msg));
    EXPECT_EQ(msg, "Error: antes se debe concluir la conversión a la versión 1150");
}

TEST_F(ConvertidorDBTest, AnOldSingleStepVersionMustLeaveItsOwnRow) {
    // A new database: the first script makes VERSIONES_DB and its own row, as old catalogues do.
    const std::string nueva = BaseNueva("NUEVA");
    // The script has to commit the new table with @RECONNECT before inserting into it, since
    // Firebird does not let a statement use a table created in the same uncommitted transaction.
    // It records itself with step 1, which the engine then turns into 0.
    catalogo_->Version(
        1, {Script({"CREATE TABLE VERSIONES_DB (VERSION_DB INTEGER NOT NULL PRIMARY KEY, "
                    "FECHA_HORA_CREACION TIMESTAMP, PASO_ACTUAL SMALLINT DEFAULT 0 NOT NULL)",
                    "@FIN", "@RECONNECT", "@FIN", "INSERT INTO VERSIONES_DB VALUES (1, CURRENT_TIMESTAMP, 1)"})});
    // A single step that does not insert its own version row. At these low versions the engine
    // does not add it, so closing the version finds no row to update.
    catalogo_->Version(2, {Script({Inserta(2)})});
    auto c = NuevoConvertidor(nueva);
    std::string msg;
    EXPECT_FALSE(Convierte(*c, msg));
    EXPECT_EQ(msg, "Error al actualizar el paso actual. No existe version de base de datos");
    EXPECT_EQ(Versiones(nueva), std::vector<std::string>{"1:0"}) << "version 2 ran but left no row";
    // The step's own work stays although the run returns false: the failure comes when the version
    // is closed, after the step's insert was committed.
    EXPECT_EQ(Filas(nueva), std::vector<std::string>{"2"});
}

TEST_F(ConvertidorDBTest, TheEventsAndTheGuardOfTheConversion) {
    catalogo_->Version(1151, {Script({Inserta(1)})});
    catalogo_->Version(1152, {Script({Inserta(2)})});

    // Notes each call as text, so that order and arguments can be compared as one list, and can
    // stop the conversion at a chosen call.
    struct Guarda : IVrnConverSincSuc {
        // Points to a vector of the test and is not owned. It is set right after construction and
        // has to stay valid until the destructor, which also writes through it.
        std::vector<std::string>* llamadas;
        void GetDescTipoSincronizacion(std::string&) override {}
        void GetTipoSincronizacion(std::string&) override {}
        void InicioConversionesDB(TvrnConvertirDB&, int deseada, bool&, std::string&) override {
            llamadas->push_back("inicio " + std::to_string(deseada));
        }
        void FinConversionesDB(TvrnConvertirDB&, bool&, std::string&) override { llamadas->push_back("fin"); }
        void CambioVersionDB(TvrnConvertirDB&, int& actual, int& deseada, bool& error, std::string& msg) override {
            llamadas->push_back("cambio " + std::to_string(actual) + " " + std::to_string(deseada));
            actual = deseada = 0; // the engine does not use what a handler changes
            // Counts the calls noted so far, the current one included: 2 stops at the second. The
            // default 0 does not stop the run, because the line above has already added an entry.
            if (detenEn == llamadas->size()) {
                error = true;
                msg = "detenida por la guarda";
            }
        }
        std::size_t detenEn = 0;
        // Noting the release makes the guard's lifetime part of the compared sequence: it must
        // come after the last event and before Convierte returns.
        ~Guarda() override { llamadas->push_back("liberada"); }
    };

    // Declared before the converters, so it is destroyed after them; a guard released late could
    // still write to it. The factories also capture these variables by reference.
    std::vector<std::string> llamadas;
    std::size_t detenEn = 0;
    std::vector<std::string> tipos;
    auto c = NuevoConvertidor(Alfa());
    c->SetUltimaVersionMetadatos(1152);
    // Called with the synchroniser type found in the database, "N" here, and the converter whose
    // events are to be bound. One call serves both versions of the run, as tipos shows.
    c->SetFabricaConverSincSuc([&](const std::string& tipo, TvrnConvertirDB& conv) -> IVrnConverSincSucPtr {
        tipos.push_back(tipo);
        auto g = std::make_shared<Guarda>();
        g->llamadas = &llamadas;
        g->detenEn = detenEn;
        // The guard binds the three events to itself, as the real ones do.
        std::weak_ptr<Guarda> w = g;
        conv.OnInicioConversionesDB = [w](TvrnConvertirDB& s, int d, bool& e, std::string& m) {
            w.lock()->InicioConversionesDB(s, d, e, m);
        };
        conv.OnCambioVersionDB = [w](TvrnConvertirDB& s, int& a, int& d, bool& e, std::string& m) {
            w.lock()->CambioVersionDB(s, a, d, e, m);
        };
        conv.OnFinConversionesDB = [w](TvrnConvertirDB& s, bool& e, std::string& m) {
            w.lock()->FinConversionesDB(s, e, m);
        };
        return g;
    });
    std::string msg;
    ASSERT_TRUE(Convierte(*c, msg)) << msg;
    EXPECT_EQ(tipos, std::vector<std::string>{"N"});
    // Both changes carry 1150 as the current version: it is the version at the start of the run
    // and does not move to 1151 after the first conversion. The zeros the handler writes leave no
    // trace in the second call.
    EXPECT_EQ(llamadas,
              (std::vector<std::string>{"inicio 1152", "cambio 1150 1151", "cambio 1150 1152", "fin", "liberada"}));
    EXPECT_FALSE(c->OnInicioConversionesDB || c->OnCambioVersionDB || c->OnFinConversionesDB)
        << "the guard's bindings must not outlive it";

    // A guard that stops before the second version.
    catalogo_->Version(1153, {Script({Inserta(3)})});
    llamadas.clear();
    // The factory below reads this when it is called, so it must be set before the conversion
    // starts.
    detenEn = 2;
    auto otro = NuevoConvertidor(Alfa());
    otro->SetFabricaConverSincSuc([&](const std::string& t, TvrnConvertirDB& conv) {
        tipos.push_back(t);
        auto g = std::make_shared<Guarda>();
        g->llamadas = &llamadas;
        g->detenEn = detenEn;
        std::weak_ptr<Guarda> w = g;
        // This guard binds just the change event, so neither "inicio" nor "fin" can appear in the
        // list and the second entry is the second change.
        conv.OnCambioVersionDB = [w](TvrnConvertirDB& s, int& a, int& d, bool& e, std::string& m) {
            w.lock()->CambioVersionDB(s, a, d, e, m);
        };
        return IVrnConverSincSucPtr(g);
    });
    EXPECT_FALSE(Convierte(*otro, msg));
    EXPECT_EQ(msg, "detenida por la guarda");
    // Version 1152, where the database already is, raises the event too because the catalogue
    // still holds it. The stop therefore falls on 1153, whose step must not run. The guard is
    // released after an error as well.
    EXPECT_EQ(llamadas, (std::vector<std::string>{"cambio 1152 1152", "cambio 1152 1153", "liberada"}));
    EXPECT_EQ(Versiones(Alfa()).front(), "1152:0");
}

// -- connecting -------------------------------------------------------------------------------------------

TEST_F(ConvertidorDBTest, EachConnectionErrorWithItsText) {
    // The folder path with its trailing slash, as the converter expects its base path.
    const std::string base = server_->DatabasePath(folder_->Folder() + "/");
    const std::string noBase = folder_->Folder() + "/NO_ES_BASE.fdb";
    {
        // Longer than a page, or the server fails reading it before it can tell.
        std::ofstream(noBase) << std::string(16384, 'x');
    }
    // The server may run as another user than the test; without read permission the error would be
    // about access and not about the contents of the file.
    std::filesystem::permissions(noBase, std::filesystem::perms(0666));
    // The server cannot tell a missing folder from a missing file.
    const std::string carpeta =
        "No es posible accesar la carpeta de datos de la conexión \"Local\".\r\nLa carpeta está incorrecta, no "
        "existe o no es una carpeta de datos Varenta válida.";
    // Each case takes a converter that would connect and spoils one setting through prepara, so
    // the text can be tied to that setting. With prefijo just the beginning is compared, because
    // the server's own message follows.
    struct Caso {
        const char* nombre;
        std::function<void(Convertidor&)> prepara;
        std::string texto;
        bool prefijo;
    };
    // The missing settings give one text each. A missing folder and a missing company share the
    // folder's text. For the unreachable server the host stays right and the port becomes 1, so
    // the failure is in making contact and not in the path.
    const std::vector<Caso> casos = {
        {"sin BasePath", [](Convertidor& c) { c.SetBasePath(""); }, "Error en DatabaseCreator: falta asignar BasePath",
         false},
        {"sin TargetDatabaseName", [](Convertidor& c) { c.SetTargetDatabaseName(""); },
         "Error en DatabaseCreator: falta asignar TargetDatabaseName", false},
        {"sin UserName", [](Convertidor& c) { c.SetUserName(""); }, "Error en DatabaseCreator: falta asignar UserName",
         false},
        {"sin UserPsw", [](Convertidor& c) { c.SetUserPsw(""); }, "Error en DatabaseCreator: falta asignar UserPsw",
         false},
        {"sin tipo", [](Convertidor& c) { c.SetTipoBaseDatos(""); },
         "Error en DatabaseCreator: Falta asignar TipoBaseDatos", false},
        {"contraseña equivocada", [this](Convertidor& c) { c.SetUserPsw(server_->password + "x"); },
         "El nombre de usuario o la contraseña no son válidos para el Servidor de la conexión \"Local\".\r\n"
         "Escriba los datos correctamente o consulte al Administrador del sistema.",
         false},
        {"servidor inalcanzable",
         [this](Convertidor& c) { c.SetBasePath(server_->host + "/1:" + folder_->Folder() + "/"); },
         "No es posible hacer contacto con el Servidor de la conexión \"Local\".\r\nLa computadora está apagada, no "
         "es un recurso compartido, el protocolo de comunicación es inadecuado, el Servidor de datos no está "
         "instalado o los datos de la conexión están incorrectos.",
         false},
        {"carpeta inexistente", [this](Convertidor& c) { c.SetBasePath(server_->DatabasePath("/no/existe/")); },
         carpeta, false},
        {"empresa inexistente",
         [this](Convertidor& c) { c.SetTargetDatabaseName(server_->DatabasePath(folder_->CompanyFile("NADA"))); },
         carpeta, false},
        {"otro error", [&](Convertidor& c) { c.SetTargetDatabaseName(server_->DatabasePath(noBase)); },
         "Error #335544323 al intentar la conexión a " + server_->DatabasePath(noBase) + ".\r\nMensaje servidor", true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        auto c = NuevoConvertidor(Alfa());
        caso.prepara(*c);
        std::string msg;
        EXPECT_FALSE(c->SetConnected(true, msg));
        EXPECT_FALSE(c->Connected());
        if (caso.prefijo) {
            EXPECT_EQ(msg.substr(0, caso.texto.size()), caso.texto);
            // The end of the message is checked apart, since the server's text lies between it and
            // the compared beginning.
            EXPECT_NE(msg.find("\r\nConsulte a su distribuidor autorizado Varenta."), std::string::npos) << msg;
        } else {
            EXPECT_EQ(msg, caso.texto);
        }
        // Covers both orders of failure: a catalogue that could not be opened, and one that was
        // open when the target failed.
        EXPECT_FALSE(c->MetaDatosDB().Connected()) << "a failed target closes the catalogue again";
    }

    // An unknown type connects and is refused by the upgrade.
    auto c = NuevoConvertidor(Alfa());
    c->SetTipoBaseDatos("ZZ");
    std::string msg;
    EXPECT_FALSE(Convierte(*c, msg));
    EXPECT_EQ(msg, "Error: No existe el Tipo de base de datos ZZ en el catálogo de conversiones \"" +
                       server_->DatabasePath(folder_->MetadatosFile()) + "\".");
}

TEST_F(ConvertidorDBTest, AnOnDiskStructureTheServerDoesNotRecognise) {
    // The test edits database files directly, so it needs write access to files the server
    // created; without it the rest would prove nothing.
    ASSERT_TRUE(vrntest::CanDamageFile(Alfa())) << "the test must be allowed to write the server's files";
    // Changes the structure version stored in the file, so the server refuses a database that is
    // otherwise whole.
    vrntest::RaiseOdsVersion(Alfa());
    auto c = NuevoConvertidor(Alfa());
    std::string msg;
    EXPECT_FALSE(c->SetConnected(true, msg));
    EXPECT_EQ(msg, "La base de datos de la empresa no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs necesario "
                   "convertirla a la nueva versión vía un respaldo\r\ny una restauración en la administración del "
                   "sistema.");

    // The same converter is used again after its failed connection. Just the target changes, and
    // the text must now speak of the system configuration and not of the company.
    c->SetTargetDatabaseName(server_->DatabasePath(folder_->ConfigFile()));
    vrntest::RaiseOdsVersion(folder_->ConfigFile());
    EXPECT_FALSE(c->SetConnected(true, msg));
    EXPECT_EQ(msg, "La base de datos de la Configuración del sistema no es\r\ncompatible con el servidor Firebird "
                   "5.0.\r\nEs necesario convertirla a la nueva versión vía un respaldo\r\ny una restauración en la "
                   "administración del sistema.");

    // Damaged last because the catalogue is opened before the target: its text appears here
    // although the configuration is still damaged too. Done earlier, it would hide the two texts
    // above.
    vrntest::RaiseOdsVersion(catalogo_->Archivo());
    EXPECT_FALSE(c->SetConnected(true, msg));
    EXPECT_EQ(msg, "La versión de este programa no la reconoce el servidor Varenta.\r\nInstale el nuevo METADATOS.");
}

// -- the other operations --------------------------------------------------------------------------------------

TEST_F(ConvertidorDBTest, VersionsOfTheCatalogueAndOfTheTarget) {
    catalogo_->Version(1151, {Script({Inserta(1)})});
    catalogo_->Version(1160, {Script({Inserta(2)})});
    // Stored under type KX, so the queries for EM below have conversions of another type beside
    // their own.
    catalogo_->Version(3, {Script({Inserta(3)})}, "KX");

    Convertidor c; // only the catalogue: no target needed
    c.SetBasePath(server_->DatabasePath(folder_->Folder() + "/"));
    c.SetUserName(server_->user);
    c.SetUserPsw(server_->password);
    c.SetTipoBaseDatos("EM");
    std::string texto;
    int numero = 0;
    std::string msg;
    // Opens the catalogue for the query and closes it again by itself; no SetConnected call is
    // needed before or after.
    ASSERT_TRUE(c.GetLastVersion(texto, numero, msg)) << msg;
    EXPECT_EQ(texto, "1160");
    EXPECT_EQ(numero, 1160);
    EXPECT_FALSE(c.MetaDatosDB().Connected());
    EXPECT_EQ(c.TargetDatabaseName(), "");
    c.SetTipoBaseDatos("ZZ");
    EXPECT_FALSE(c.GetLastVersion(texto, numero, msg));
    EXPECT_EQ(msg, "Error: No existe el Tipo de base de datos ZZ en el catálogo de conversiones \"" +
                       server_->DatabasePath(folder_->MetadatosFile()) + "\".");
    // The 1160 of the earlier call must not stay behind: a failed query sets the number to 0.
    EXPECT_EQ(numero, 0);

    int paso = -1;
    // Unlike GetLastVersion, this reads the target, so it does not connect by itself and fails
    // when SetConnected was not called.
    EXPECT_FALSE(c.GetTargetVersion(texto, numero, paso, msg));
    EXPECT_EQ(msg, "Error en DatabaseCreator. Falta conectarse");

    folder_->SetStructureVersion(Alfa(), 1150, 4);
    auto alfa = NuevoConvertidor(Alfa());
    ASSERT_TRUE(alfa->SetConnected(true, msg)) << msg;
    ASSERT_TRUE(alfa->GetTargetVersion(texto, numero, paso, msg));
    EXPECT_EQ(texto, "1150");
    EXPECT_EQ(paso, 4);
    // The query must end its own transaction, or a later operation on the same connection would
    // find one open.
    EXPECT_FALSE(alfa->TrnsTarget().InTransaction());

    auto nueva = NuevoConvertidor(BaseNueva("NUEVA"));
    ASSERT_TRUE(nueva->SetConnected(true, msg)) << msg;
    // A database without VERSIONES_DB is not an error here: the call succeeds with version "0",
    // number 0 and step 0, overwriting the 1150 and 4 left from ALFA.
    ASSERT_TRUE(nueva->GetTargetVersion(texto, numero, paso, msg));
    EXPECT_EQ(texto, "0");
    EXPECT_EQ(numero, 0);
    EXPECT_EQ(paso, 0);
}

TEST_F(ConvertidorDBTest, TablesFieldsAndSynchroniser) {
    folder_->Execute(Alfa(), {"CREATE VIEW V_PRUEBA AS SELECT N FROM PRUEBA"});
    auto c = NuevoConvertidor(Alfa());
    std::string msg;
    ASSERT_TRUE(c->SetConnected(true, msg)) << msg;
    TvrnDADatabase& db = c->TargetDB();
    // Names are accepted in lower or mixed case, and system tables and views count as tables.
    EXPECT_TRUE(TvrnConvertirDB::ExisteTabla(db, "versiones_db"));
    EXPECT_TRUE(TvrnConvertirDB::ExisteTabla(db, "RDB$DATABASE"));
    EXPECT_TRUE(TvrnConvertirDB::ExisteTabla(db, "v_prueba"));
    EXPECT_FALSE(TvrnConvertirDB::ExisteTabla(db, "NADA"));
    // The beginning of an existing name is not enough: VERSIONES_DB exists but VERSIONES does not.
    EXPECT_FALSE(TvrnConvertirDB::ExisteTabla(db, "VERSIONES"));
    EXPECT_TRUE(TvrnConvertirDB::ExisteCampo(db, "Versiones_DB", "paso_actual"));
    EXPECT_FALSE(TvrnConvertirDB::ExisteCampo(db, "VERSIONES_DB", "NADA"));
    // The field exists, but in VERSIONES_DB; the search has to be tied to the table asked for.
    EXPECT_FALSE(TvrnConvertirDB::ExisteCampo(db, "PRUEBA", "PASO_ACTUAL"));
    EXPECT_EQ(c->GetTipoSincronizador(), "N") << "no DATOS_ADICIONALES";

    // With the synchronisation tables: no rows counts as the traditional synchroniser, a head
    // office on agent 2.1.0 as the current one.
    std::string nada;
    // The converter's connection is closed while another attachment creates the tables and opened
    // again afterwards, so it starts with the new structure.
    c->SetConnected(false, nada);
    {
        vrntest::FbAttachment att = folder_->Attach(Alfa());
        vrntest::LoadSqlScript(att, "sincronizacion.sql");
        att.Detach();
    }
    ASSERT_TRUE(c->SetConnected(true, msg)) << msg;
    // The table now exists but is empty, which is a different answer from the "N" given when the
    // table was missing.
    EXPECT_EQ(c->GetTipoSincronizador(), "L");
    for (const char* fila : {"'B', 0, '1'", "'V', 0, '2.1.0'"})
        folder_->Execute(Alfa(), {std::string("INSERT INTO DATOS_ADICIONALES (NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE) ") +
                                  "VALUES ('AGENTE_SINCRONIZACION', " + fila + ")"});
    // The rows came in from outside while this converter stayed connected, and the answer changed
    // from "L" to "N". The type is read from the database at each of these calls, not kept from
    // the first one.
    EXPECT_EQ(c->GetTipoSincronizador(), "N");

    const std::vector<std::string> lineas = {"SELECT 1", "@CALL UNO", "-- @CALL DOS"};
    // Two lines hold the command and the first one is returned whole. A command that is not found
    // gives an empty string and not an error.
    EXPECT_EQ(TvrnConvertirDB::GetCommandLine(lineas, "@CALL"), "@CALL UNO");
    EXPECT_EQ(TvrnConvertirDB::GetCommandLine(lineas, "@EXE"), "");
}

TEST_F(ConvertidorDBTest, CreatingADatabaseBringsItToTheLatestVersion) {
    catalogo_->Version(
        1, {Script({"CREATE TABLE VERSIONES_DB (VERSION_DB INTEGER NOT NULL PRIMARY KEY, "
                    "FECHA_HORA_CREACION TIMESTAMP, PASO_ACTUAL SMALLINT DEFAULT 0 NOT NULL)",
                    "@FIN", "@RECONNECT", "@FIN", "INSERT INTO VERSIONES_DB VALUES (1, CURRENT_TIMESTAMP, 1)"})});
    // The insert is in a second step because the table must be committed before it can be used,
    // and finishing step 1 does that.
    catalogo_->Version(1200, {Script({"CREATE TABLE CREADA (X INTEGER)"}), Script({"INSERT INTO CREADA VALUES (7)"})});
    // A path without a file: creating the database is the converter's work here, so BaseNueva is
    // not used.
    const std::string archivo = folder_->Folder() + "/CREADA.fdb";
    auto c = NuevoConvertidor(archivo);
    c->SetPageSize(16384);
    std::string msg;
    ASSERT_TRUE(c->CreateTargetDatabase(msg)) << msg;
    // Creation connects and upgrades on its own and must leave the converter disconnected, with no
    // input or output error noted.
    EXPECT_FALSE(c->Connected());
    EXPECT_FALSE(c->IOError());
    EXPECT_EQ(Versiones(archivo), (std::vector<std::string>{"1200:0", "1:0"}));
    EXPECT_EQ(folder_->Column(archivo, "SELECT X FROM CREADA"), std::vector<std::string>{"7"});
    // The size asked for above is read back from the server, so this shows that it reached the
    // creation and was not replaced by a default.
    EXPECT_EQ(folder_->Column(archivo, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), std::vector<std::string>{"16384"});
    EXPECT_EQ(folder_->Column(archivo, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"),
              std::vector<std::string>{"ISO8859_1"});

    // Connected first: refused.
    auto alfa = NuevoConvertidor(Alfa());
    // The company database exists and is open. Creating must be refused before doing anything, and
    // the text says to disconnect first.
    ASSERT_TRUE(alfa->SetConnected(true, msg));
    EXPECT_FALSE(alfa->CreateTargetDatabase(msg));
    EXPECT_EQ(msg, "Error en ConvertirDBVrn. Antes de crear una base de datos debe desconectarse");

    // A folder that does not exist: for a company no text, for the others the folder's.
    struct Caso {
        std::string tipo;
        std::string texto;
    };
    // A folder missing on the server, so creation fails when the file is made, before any
    // conversion could run.
    const std::string sinCarpeta = "/no/existe/NUEVA.fdb";
    for (const Caso& caso : std::vector<Caso>{
             {"EM", ""},
             {"EX", "No es posible crear el archivo en la carpeta de exportación.\r\nLa carpeta no existe o los "
                    "datos de la conexión están incorrectos."},
             {"KX", "No es posible crear la base de datos \"" + server_->DatabasePath(sinCarpeta) +
                        "\" en la carpeta de datos de la conexión \"Local\".\r\nLa carpeta está incorrecta, no "
                        "existe o no es una carpeta de datos Varenta válida."}}) {
        SCOPED_TRACE(caso.tipo);
        auto n = NuevoConvertidor(sinCarpeta);
        n->SetTipoBaseDatos(caso.tipo);
        // The EM case expects an empty text, and msg still holds the refusal from above or the
        // text of the previous case.
        msg.clear();
        EXPECT_FALSE(n->CreateTargetDatabase(msg));
        // With an empty text for a company, this flag is what lets the caller tell a file that
        // could not be created from other failures.
        EXPECT_TRUE(n->IOError());
        EXPECT_EQ(msg, caso.texto);
    }
}

} // namespace
