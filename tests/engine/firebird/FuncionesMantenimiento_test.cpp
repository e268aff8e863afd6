// The maintenance-operations object against the real server: a local connection whose data folder
// is a scratch folder of its own, with the configuration database, the metadata database and
// company databases made by each test inside it.
#include "AlSalirVrn.h"
#include "FuncionesMantenimientoDB.h"

#include "ConexionesVrn.h"
#include "DAIBCServices.h"
#include "DialogosGrabados.h"
#include "DialogsSp.h"
#include "EnvGuard.h"
#include "FbClientVrn.h"
#include "FbDamage.h"
#include "FbServicesEnv.h"
#include "FirebirdFuncs.h"
#include "IBCErrorVrn.h"
#include "IFirebirdStrategyVrn.h"
#include "ProcesoExternoVrn.h"
#include "RegistroTriggersVrn.h"
#include "RandomVrn.h"
#include "ScratchDir.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::EnvGuard;
using vrntest::FbConnection;
using vrntest::FbServer;

namespace {

// Answers every dialog as Esc would in these tests.
struct Grabador : vrntest::DialogosGrabados {
    Grabador() : DialogosGrabados(mrCancel) {}
};

// Takes its argument by value, so the caller's list keeps its order. Used where an operation gives
// names in no fixed order; a comparison made without it also checks the order.
std::vector<std::string> Ordenada(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A database at an exact path (the operations build the names), created through the server and
// removed at the end however the test left it.
class BaseDePrueba {
public:
    // Each string of `ddl` goes to the server as one statement, in the order given, so a table
    // must come before its rows or triggers. The sources are UTF-8 and the statements are sent as
    // Latin-1, which matters for names such as 'Ñandú'. If a statement throws, the destructor does
    // not run for the half-built object, and the file stays until the fixture removes its folder.
    BaseDePrueba(const FbServer& server, const std::string& archivo, const std::vector<std::string>& ddl = {})
        : server_(server), archivo_(archivo) {
        FbConnection c = FbConnection::Create(server_, archivo_);
        for (const std::string& sql : ddl)
            c.Execute(Utf8ToLatin1(sql));
        // Detached before the test starts: later checks count attachments or need the database to
        // themselves, and one left here would count as a user.
        c.Detach();
    }
    // Cleans up in steps, each ready for the one before it to have failed: put the database on
    // line, drop it through the server, and delete the file if the server will not attach to it.
    // Nothing may escape, since an exception leaving a destructor ends the whole test program.
    ~BaseDePrueba() {
        std::error_code ec;
        if (!std::filesystem::exists(archivo_, ec))
            return;
        try {
            // A test can leave the database shut down, even fully, and then the attachment that
            // `Drop` needs would be refused. That is why going on line comes first.
            TvrnDAConfigService enLinea;
            vrntest::SetUpService(enLinea, server_, archivo_);
            enLinea.SetActive(true);
            enLinea.BringDatabaseOnline();
        } catch (const std::exception&) {
            // already on line, or not a database any more
        }
        try {
            FbConnection::Attach(server_, archivo_).Drop();
        } catch (const std::exception&) {
            // Reached by files the server no longer accepts, such as one whose on-disk structure
            // version was raised. The `error_code` form reports a failure without throwing.
            std::filesystem::remove(archivo_, ec);
        }
    }
    BaseDePrueba(const BaseDePrueba&) = delete;
    BaseDePrueba& operator=(const BaseDePrueba&) = delete;

    const std::string& Archivo() const { return archivo_; }
    FbConnection Conecta() const { return FbConnection::Attach(server_, archivo_); }
    // The attachment is a temporary that ends with the statement, so these helpers hold nothing
    // open between calls. A test that wants a user connected must keep the result of `Conecta` in
    // a variable of its own.
    void Ejecuta(const std::string& sql) const { Conecta().Execute(Utf8ToLatin1(sql)); }
    std::int64_t Entero(const std::string& sql) const { return Conecta().QueryInt(sql); }

private:
    FbServer server_;
    std::string archivo_;
};

// A folder the server's user can write, owned like the scratch folder it lives in.
void CreaCarpetaDelServidor(const std::string& ruta, const std::string& padre) {
    // Succeeds too when the folder is already there. The owner is then copied from `padre` and the
    // mode opened to owner and group, because the server, running as another user, has to create
    // databases inside. If `padre` cannot be read, the change of owner is skipped.
    std::filesystem::create_directories(ruta);
    struct stat st {};
    if (::stat(padre.c_str(), &st) == 0 && ::chown(ruta.c_str(), st.st_uid, st.st_gid) != 0) {
        // not root: the folder stays ours, which is enough when we share the server's group
    }
    ::chmod(ruta.c_str(), 0770);
}

// gbak through the service manager; the login travels in its environment, never in argv. Empty
// when it succeeded, else why not (its own words), for the assertion to show.
std::string Gbak(const FbServer& server, std::vector<std::string> args) {
    // `args` holds only the action and its paths; the service switches are added here. Since the
    // work runs inside the server, those paths are opened by the server's user and not by this
    // process.
    TvrnProgramaExterno gbak;
    gbak.Programa = "/usr/bin/gbak";
    gbak.Argumentos = std::move(args);
    gbak.Argumentos.push_back("-se");
    gbak.Argumentos.push_back(server.host + ":service_mgr");
    // The login is given through `ISC_USER` and `ISC_PASSWORD`, so the ISC_ group already in the
    // environment is listed for removal, lest another login or setting take part.
    gbak.SinVariables = {"ISC_*"};
    gbak.Variables = {"ISC_USER=" + server.user, "ISC_PASSWORD=" + server.password};
    gbak.Salida = TvrnFlujoProceso::Captura();
    // Errors share the captured output, so `fin.Salida` holds gbak's complaints in the order it
    // printed them.
    gbak.Error = TvrnFlujoProceso::ComoSalida();
    try {
        const TvrnFinProceso fin = EjecutaProceso(gbak);
        if (fin.Codigo == 0)
            return "";
        return "gbak ended with " + std::to_string(fin.Codigo) + " (signal " + std::to_string(fin.Senal) +
               "): " + fin.Salida;
    } catch (const EVrnError& e) {
        return std::string("gbak could not run: ") + e.what();
    }
}

// A strategy that records what the agent would have been asked.
class EstrategiaDePrueba : public IvrnFirebirdStrategy {
public:
    void ValidarEstructura(const std::string& aRutaBD) override { Anota("ValidarEstructura " + aRutaBD); }
    void Respaldar(const std::string& aRutaBD, const std::string& aRutaRespaldo, const std::string& aRutaRenombradoFdb,
                   bool aRenombrar) override {
        // Each call becomes one line: the operation, its arguments separated by spaces, then S or
        // N for a flag. A backup of /d/ACME.fdb with renaming gives "Respaldar /d/ACME.fdb
        // /r/ACME.fbk /r/ACME.tmp S", so a test can compare whole calls, order included.
        Anota("Respaldar " + aRutaBD + " " + aRutaRespaldo + " " + aRutaRenombradoFdb + (aRenombrar ? " S" : " N"));
    }
    void Restaurar(const std::string& aRutaBD, const std::string& aRutaRespaldo, const std::string& aRutaRenombradoFdb,
                   bool aRenombrar, bool aSinDatos) override {
        // Two flags close the line, first renaming and then restoring without data: "S N" is a
        // renaming restore that keeps the data.
        Anota("Restaurar " + aRutaBD + " " + aRutaRespaldo + " " + aRutaRenombradoFdb + (aRenombrar ? " S" : " N") +
              (aSinDatos ? " S" : " N"));
    }
    void RestaurarConValidacion(const std::string& aRutaBD, const std::string& aRutaRespaldo) override {
        Anota("RestaurarConValidacion " + aRutaBD + " " + aRutaRespaldo);
    }
    void ProbarRestauracion(const std::string& aRutaRespaldo) override { Anota("ProbarRestauracion " + aRutaRespaldo); }
    // These answers are fixed and leave no line in `llamadas`, so asking them does not disturb the
    // comparison of the operations.
    std::string GbakVersion(const std::string&) override { return ""; }
    std::string GetRutaInstalacionFirebirdActual() override { return ""; }
    int GetFirebirdVersion() override { return 3; }
    bool EsFirebirdLocal() override { return true; }

    std::vector<std::string> llamadas;
    std::string falla; // raised by every operation when not empty

private:
    // Notes the call before raising `falla`, so an operation that fails is still recorded as
    // asked.
    void Anota(const std::string& llamada) {
        llamadas.push_back(llamada);
        if (!falla.empty())
            throw EVrnError(falla);
    }
};

// Gives each test a data folder of its own on the server, two saved connections ("Pruebas", which
// works, and "Inalcanzable", which does not), recorded dialogs and recorded pauses. Tests create
// the databases they need with `Base`, `Empresa` or `Configuracion` and then drive an object from
// `Funciones`; the fixture owns the databases and drops them in `TearDown`.
class FuncionesMantenimiento : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = vrntest::FbServerFromEnvironment();
        // A fatal failure leaves `SetUp` at once; the test body is then skipped, but `TearDown`
        // still runs, with `datos_` still empty.
        if (!s)
            GTEST_FAIL() << vrntest::kNoFbServerMessage;
        server_ = *s;
        // The tests make folders, write files and change owners directly on disk, which only works
        // if the server sees that same disk.
        if (server_.host != "127.0.0.1" && server_.host != "localhost")
            GTEST_FAIL() << "a local connection needs the test server on this machine, not on " << server_.host;
        static std::atomic<int> contador{0};
        // Trailing slashes are taken off, because paths built from this one are compared as text
        // with messages and recorded calls: "/srv/fb//" becomes "/srv/fb". A lone "/" is kept.
        while (server_.dataDir.size() > 1 && server_.dataDir.back() == '/')
            server_.dataDir.pop_back();
        // The process number separates test programs running at once, and the counter separates
        // tests within one: the third test of process 812 gets "fm_812_2".
        datos_ = server_.dataDir + "/fm_" + std::to_string(::getpid()) + "_" + std::to_string(contador++);
        CreaCarpetaDelServidor(datos_, server_.dataDir);
        // Made in a second call and not in one go with its parent, since owner and mode are set
        // only on the folder named. The configuration and metadata databases live here.
        CreaCarpetaDelServidor(datos_ + "/System", server_.dataDir);

        // Must be in place before the `TvrnConexiones` below is built, or the test connections
        // would be saved wherever the variable pointed before.
        appData_.emplace("VRN_COMMON_APPDATA", appDir_.path());
        TvrnConexiones conexiones;
        ASSERT_TRUE(conexiones.Add("Pruebas", taLocal, "", prTCP, datos_ + "/"));
        // Port 1 of this machine, where no Firebird server is expected to listen, so the attempt
        // fails at the contact itself, before any login or database file matters.
        ASSERT_TRUE(conexiones.Add("Inalcanzable", taRemoto, "127.0.0.1/1", prTCP, datos_ + "/"));
        // The objects under test are given only a connection's name, so the connections must be
        // stored before any of them looks one up.
        conexiones.Save();

        // Both are global to the process. They are kept here and put back in `TearDown`, so that a
        // test's connections do not change what the next test starts from.
        separador_ = SeparadorRuta;
        servidorServicios_ = ServidorServicios;
        SeparadorRuta = 0;
        ServidorServicios.clear(); // the local server, as the programs leave it for a local connection
        // Dialogs are recorded and answered at once; otherwise an operation that shows one could
        // wait for a person.
        SetServicioDialogos(dialogos_);
    }

    void TearDown() override {
        // Still empty when `SetUp` stopped before choosing a folder: nothing was changed, so there
        // is nothing to put back or delete.
        if (datos_.empty())
            return;
        SeparadorRuta = separador_;
        ServidorServicios = servidorServicios_;
        SetServicioDialogos(nullptr);
        // Before the folder goes: each destructor asks the server to drop its database, which
        // needs the file still in place. Removing the folder first would pull files from under the
        // server.
        bases_.clear();
        std::error_code ec;
        std::filesystem::remove_all(datos_, ec);
    }

    // A new object with the working connection and login, as a program would set it up. It does
    // not need the database to exist yet. Its pauses only add their milliseconds to `esperas_`, so
    // no test waits for real; that function holds `this`, so the object must not outlive the
    // fixture.
    std::unique_ptr<TvrnFuncionesMantenimientoBD> Funciones(const std::string& nombreBD = "") {
        auto f = std::make_unique<TvrnFuncionesMantenimientoBD>();
        f->SetNombreConexion("Pruebas");
        f->SetUserName(server_.user);
        f->SetPassword(server_.password);
        f->SetNombreBD(nombreBD);
        f->SetEspera([this](int ms) { esperas_.push_back(ms); });
        return f;
    }

    // These three paths repeat the rule the operations follow: type "EM" with the name ACME means
    // ACME.fdb in the data folder, and type "KX" means System/Config.fdb whatever the name. A
    // database made elsewhere would not be found.
    std::string ArchivoEmpresa(const std::string& nombre) const { return datos_ + "/" + nombre + ".fdb"; }
    std::string ArchivoConfiguracion() const { return datos_ + "/System/Config.fdb"; }
    std::string ArchivoMetadatos() const { return datos_ + "/System/Metadatos.fdb"; }

    // The reference stays good when more databases are added: the vector may move its pointers,
    // but the objects they own stay where they are.
    BaseDePrueba& Base(const std::string& archivo, const std::vector<std::string>& ddl = {}) {
        bases_.push_back(std::make_unique<BaseDePrueba>(server_, archivo, ddl));
        return *bases_.back();
    }
    BaseDePrueba& Empresa(const std::string& nombre, const std::vector<std::string>& ddl = {}) {
        return Base(ArchivoEmpresa(nombre), ddl);
    }
    BaseDePrueba& Configuracion(const std::vector<std::string>& ddl = {}) { return Base(ArchivoConfiguracion(), ddl); }

    // Nothing that the operations report may show the password.
    void SinPassword(const std::string& texto) {
        // Compares only the position found, so a failure prints a number and not the text that
        // holds the password.
        EXPECT_EQ(texto.find(server_.password), std::string::npos) << "a message shows the password";
    }

    FbServer server_;
    std::string datos_;
    vrntest::ScratchDir appDir_;
    // Declared after `appDir_` and so destroyed before it: the variable stops naming the folder
    // before the folder is deleted.
    std::optional<EnvGuard> appData_;
    char separador_ = 0;
    std::string servidorServicios_;
    std::shared_ptr<Grabador> dialogos_ = std::make_shared<Grabador>();
    // Milliseconds of each pause asked for by any object from `Funciones`, in order. A test that
    // counts them for one operation must clear the list first.
    std::vector<int> esperas_;
    std::vector<std::unique_ptr<BaseDePrueba>> bases_;
};

const char* const kTablaFilas = "CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(100))";
// One block, because each string of a database's list is sent as a single statement. It inserts
// ids 0 to 19,999, each with a name of 90 letters, which fills many data pages: enough for
// validation to have real work and for a data page to be there to damage.
const char* const kLlenaFilas = "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
                                "INSERT INTO CLIENTES VALUES (:I, LPAD('', 90, 'x')); I = I + 1; END END";

// -- companies and users ----------------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, CompanyListInTheTablesOrder) {
    // The rows go in as Zeta, ACME, Ñandú, an order no alphabetical sort would give, so a list
    // sorted on the way would be noticed. The last name also checks the way back from the stored
    // characters to UTF-8.
    Configuracion({"CREATE TABLE EMPRESAS (NOMBRE_CORTO VARCHAR(30) NOT NULL, NOMBRE VARCHAR(100))",
                   "INSERT INTO EMPRESAS VALUES ('Zeta', 'Z')", "INSERT INTO EMPRESAS VALUES ('ACME', 'A')",
                   "INSERT INTO EMPRESAS VALUES ('Ñandú', 'Ñ')"});
    auto f = Funciones();
    // Old contents in both outputs: success has to replace the list, not add to it, and has to
    // clear the message.
    std::vector<std::string> lista{"de antes"};
    std::string msg = "de antes";
    ASSERT_TRUE(f->GetAllEmpresas(lista, msg)) << msg;
    EXPECT_EQ(msg, "");
    EXPECT_EQ(lista, (std::vector<std::string>{"Zeta", "ACME", "Ñandú"}));
    // The object never keeps the database attached between operations.
    EXPECT_EQ(bases_.back()->Entero("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 AND "
                                    "MON$ATTACHMENT_ID <> CURRENT_CONNECTION"),
              0);
}

TEST_F(FuncionesMantenimiento, CompanyListFailuresKeepTheListAndSayWhy) {
    auto f = Funciones();
    std::vector<std::string> lista{"de antes"};
    std::string msg;
    // No configuration database. The company name is not set for it, so the text names none.
    EXPECT_FALSE(f->GetAllEmpresas(lista, msg));
    // The file name in the message is the company name plus ".fdb"; with no name set, only the
    // extension remains.
    EXPECT_EQ(msg, "La base de datos \".fdb\" no existe.");
    EXPECT_EQ(lista, std::vector<std::string>{"de antes"});

    // Now the database opens and the query is what fails. The text is the server's, so only the
    // table's name is looked for in it. The list keeps its old entry in this case too.
    Configuracion(); // no EMPRESAS table
    EXPECT_FALSE(f->GetAllEmpresas(lista, msg));
    EXPECT_NE(msg.find("EMPRESAS"), std::string::npos) << msg;
    EXPECT_EQ(lista, std::vector<std::string>{"de antes"});
}

TEST_F(FuncionesMantenimiento, ConnectedUsersListTheToolAndOthersButNotTheEngine) {
    BaseDePrueba& acme = Empresa("ACME");
    auto f = Funciones("ACME");
    std::vector<std::string> lista;
    std::string msg;
    ASSERT_TRUE(f->ObtenerUsuariosConectados("EM", lista, msg)) << msg;
    // Nobody else is attached here, so the one name comes from the attachment the operation itself
    // opens to ask. Firebird keeps unquoted user names in upper case, hence the conversion.
    EXPECT_EQ(lista, std::vector<std::string>{UpperCase(server_.user)}) << "the tool's own attachment counts";

    // Another user attached: a user of its own, made for this test and dropped at its end.
    std::string clave;
    // Hexadecimal digits hold no quote, so the password can be put into the SQL text below as it
    // is.
    ASSERT_TRUE(RandomHex(8, clave));
    // Users belong to the server and not to one database, so the name must not clash with another
    // run's. It is later compared without conversion and so has to be in upper case already.
    const std::string otro = vrntest::ServerWideName("VRN_FM_");
    acme.Ejecuta("CREATE USER " + otro + " PASSWORD '" + clave + "'");
    // Drops the user however the test ends. It runs when the test body is left, before `TearDown`
    // destroys the database it goes through, so the reference to `acme` is still good. The inner
    // block below has closed the user's attachment by then.
    const vrn::TvrnAlSalir borra([&base = acme, nombre = otro] {
        try {
            base.Ejecuta("DROP USER " + nombre);
        } catch (const std::exception&) {
        }
    });
    FbServer comoOtro = server_;
    comoOtro.user = otro;
    comoOtro.password = clave;
    {
        FbConnection abierta = FbConnection::Attach(comoOtro, acme.Archivo());
        // A second attachment of the tool's own user: together with the one the operation opens,
        // that name is attached twice and must still be listed once.
        FbConnection abierta2 = FbConnection::Attach(server_, acme.Archivo());
        ASSERT_TRUE(f->ObtenerUsuariosConectados("EM", lista, msg)) << msg;
        EXPECT_EQ(Ordenada(lista), Ordenada({UpperCase(server_.user), otro})) << "each user once";
        for (const std::string& u : lista) {
            // Firebird 3 shows its own background threads among the attachments under these names;
            // they are not people to ask to leave.
            EXPECT_NE(u, "Garbage Collector");
            EXPECT_NE(u, "Cache Writer");
        }
    }
}

// -- shut-down and on-line ------------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, ShutDownAndOnLineTwiceEachTheSecondSucceedsQuietly) {
    BaseDePrueba& acme = Empresa("ACME");
    auto f = Funciones("ACME");
    std::string msg = "de antes";
    bool usuarios = false;
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE("shut-down " + std::to_string(vez));
        // Cleared in each round, so the second one shows its own pauses and not those of the
        // first.
        esperas_.clear();
        EXPECT_TRUE(f->SetShutDownDB("EM", msg, usuarios));
        EXPECT_EQ(msg, "");
        EXPECT_FALSE(usuarios);
        // Mode 1 still lets the owner and administrators attach, which is how this query can get
        // in. Mode 0, checked further down, is on line.
        EXPECT_EQ(acme.Entero("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), 1) << "multi-user maintenance";
        if (vez == 1) {
            // The runner pauses before asking and once more after the service is done.
            ASSERT_GE(esperas_.size(), 2u);
            EXPECT_TRUE(std::all_of(esperas_.begin(), esperas_.end(), [](int ms) { return ms == 1000; }));
        } else {
            EXPECT_TRUE(esperas_.empty()) << "already shut down: the server refuses at once, which counts as done";
        }
    }
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE("on-line " + std::to_string(vez));
        EXPECT_TRUE(f->DeleteShutDownDB("EM", msg));
        EXPECT_EQ(msg, "");
        EXPECT_EQ(acme.Entero("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), 0);
    }
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(FuncionesMantenimiento, ShutDownWithAnAttachmentOpenIsRefusedAndLeavesTheDatabaseOnLine) {
    BaseDePrueba& acme = Empresa("ACME");
    // Kept in a variable so that the attachment stays open during the shut-down; a temporary would
    // be gone before it began.
    FbConnection usuario = acme.Conecta();
    auto f = Funciones("ACME");
    std::string msg;
    bool usuarios = false;
    EXPECT_FALSE(f->SetShutDownDB("EM", msg, usuarios));
    // The flag separates "somebody is connected" from the other reasons to fail: for a missing
    // database it stays false.
    EXPECT_TRUE(usuarios);
    EXPECT_EQ(msg, "La base de datos \"ACME.fdb\" está en uso. Verifique que no existan usuarios conectados en el "
                   "sistema.");
    // Asked through the user's own attachment, which proves two things at once: the database is on
    // line, and the refused shut-down did not disconnect whoever was working.
    EXPECT_EQ(usuario.QueryInt("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), 0);
}

// -- connection errors ----------------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, ConnectionErrorTextsByErrorNumber) {
    // Both databases exist, so that in each case below only the fault it names is present: the
    // wrong password, for example, meets a database that is really there.
    Empresa("ACME");
    Configuracion();
    {
        // Bytes that are no database, in the data folder where the server reads them.
        vrntest::WriteAll(ArchivoEmpresa("BASURA"), std::string(20000, 'x'));
        struct stat st {};
        ::stat(datos_.c_str(), &st);
        // Given to the folder's owner so that the server can read the file. If it could not, the
        // error would be about permissions and not about the contents. A failed change of owner is
        // let pass, as when the folder was made.
        if (::chown(ArchivoEmpresa("BASURA").c_str(), st.st_uid, st.st_gid) != 0) {
        }
    }
    // `texto` also carries the expected result: an empty text means that the connection must
    // succeed, anything else that it must fail with that message.
    struct Caso {
        const char* que;
        const char* conexion;
        const char* tipo;
        const char* nombreBD;
        bool claveErronea;
        std::string texto; // exact; or the start when `prefijo`
        bool prefijo = false;
    };
    const Caso casos[] = {
        {"missing database", "Pruebas", "EM", "NOEXISTE", false, "La base de datos \"NOEXISTE.fdb\" no existe."},
        {"wrong password", "Pruebas", "EM", "ACME", true,
         "El nombre de usuario o la contraseña son inválidos para el servidor de la conexión \"Pruebas\".\r\nEscriba "
         "los datos correctamente o consulte al Administrador del sistema."},
        {"unreachable host", "Inalcanzable", "KX", "", false,
         "No se puede hacer contacto con el Servidor de la conexión \"Inalcanzable\".\r\nLa computadora está apagada, "
         "no es un recurso compartido, el protocolo de comunicación es inadecuado, el Servidor de datos no está "
         "instalado o los datos de la conexión están incorrectos."},
        {"not a database", "Pruebas", "EM", "BASURA", false,
         "Error #335544323 al intentar la conexión a \r\nxnet://" + datos_ + "/BASURA.fdb\r\n", true},
        {"configuration database", "Pruebas", "KX", "", false, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        // This global is shared by all connections; it goes back to its starting value so that no
        // case depends on the one before.
        SeparadorRuta = 0;
        auto f = Funciones(c.nombreBD);
        f->SetNombreConexion(c.conexion);
        if (c.claveErronea)
            f->SetPassword(server_.password + "-no");
        std::string msg = "de antes";
        const bool conectada = f->ConectarDB(c.tipo, msg);
        EXPECT_EQ(conectada, c.texto.empty());
        if (c.prefijo) {
            EXPECT_EQ(msg.substr(0, c.texto.size()), c.texto);
            // Between the known start and this ending stands the server's own explanation, which
            // is left unchecked. The size is compared first so that the subtraction cannot wrap
            // below zero.
            const std::string fin = "\r\n Consulte a su distribuidor autorizado Varenta.";
            EXPECT_TRUE(msg.size() > fin.size() && msg.compare(msg.size() - fin.size(), fin.size(), fin) == 0) << msg;
        } else {
            EXPECT_EQ(msg, c.texto);
        }
        SinPassword(msg);
        f->DesconectarDB();
    }
}

TEST_F(FuncionesMantenimiento, AMissingCompanyDatabaseIsNamedTheSameWayByEveryOperation) {
    // The configuration database is present, so the company database is the only one missing.
    Configuracion();
    auto f = Funciones("NOEXISTE");
    const std::string texto = "La base de datos \"NOEXISTE.fdb\" no existe.";
    std::string msg;
    bool usuarios = false;
    EXPECT_FALSE(f->SetShutDownDB("EM", msg, usuarios));
    EXPECT_EQ(msg, texto);
    EXPECT_FALSE(f->DeleteShutDownDB("EM", msg));
    EXPECT_EQ(msg, texto);
    std::vector<std::string> lineas;
    EXPECT_FALSE(f->DiagnosticarDB("EM", lineas));
    EXPECT_EQ(lineas, std::vector<std::string>{texto});
    // Gives no result to check: the lines are the only sign of how the sweep went. They replace
    // those of the operation before, so the list still holds one.
    f->RecolectarBasura("EM", lineas);
    EXPECT_EQ(lineas, std::vector<std::string>{texto});
    // Here 0 means that the database could not be opened and the message says why. The same 0 with
    // an open database means that no finished version was found.
    EXPECT_EQ(f->GetVersionDB("EM", msg), 0);
    EXPECT_EQ(msg, texto);
    EXPECT_FALSE(usuarios);
}

// A database of another Firebird generation: the shut-down runner shows the dialog and, since the
// console dialog is gone at once, also gives its text.
TEST_F(FuncionesMantenimiento, ADatabaseOfAnotherOnDiskStructureIsReportedByEveryOperation) {
    BaseDePrueba& acme = Empresa("ACME");
    ASSERT_TRUE(vrntest::CanDamageFile(acme.Archivo()))
        << "this process may not write the server's files (scripts/test runs as root)";
    // Changes the file on disk behind the server's back, which works because the constructor has
    // already detached. The server then refuses the database, so the clean-up ends by deleting the
    // file.
    vrntest::RaiseOdsVersion(acme.Archivo());
    auto f = Funciones("ACME");
    std::string msg;
    EXPECT_FALSE(f->ConectarDB("EM", msg));
    EXPECT_EQ(msg, "La base de datos de la empresa ACME no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs "
                   "necesario convertirla a la nueva versión vía un respaldo\r\ny una restauración en la "
                   "administración del sistema.");

    // Not the text checked above: `ConectarDB` says "de la empresa ACME", the shut-down runner
    // only "ACME". A caller can tell from the wording which of the two spoke.
    const std::string dialogo =
        "La base de datos ACME no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs necesario "
        "convertirla a la nueva versión vía un respaldo\r\ny una restauración en la "
        "administración del sistema.";
    bool usuarios = false;
    EXPECT_FALSE(f->SetShutDownDB("EM", msg, usuarios));
    // Exactly one dialog, so the failed `ConectarDB` before it showed none and only returned its
    // text.
    EXPECT_EQ(dialogos_->mensajes, std::vector<std::string>{dialogo});
    EXPECT_EQ(msg, dialogo);
    EXPECT_FALSE(usuarios);

    std::vector<std::string> lineas;
    EXPECT_FALSE(f->DiagnosticarDB("EM", lineas));
    ASSERT_EQ(lineas.size(), 1u);
    // The first 31 characters reach just past "empresa ", where the two wordings differ, so this
    // shows that the diagnosis reports the connection's text and not the runner's.
    EXPECT_EQ(lineas[0].substr(0, 31), "La base de datos de la empresa ");
}

// -- Firebird generation --------------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, FirebirdGenerationOfTheConnectionAgainstTheConfigurationDatabase) {
    auto f = Funciones();
    std::string msg = "de antes";
    // Without a configuration database the detection itself fails.
    EXPECT_FALSE(f->CorrespondeConexionConFirebirdPrincipal(msg));
    EXPECT_EQ(msg, "Se ha presentado un problema al detectar la versión de Firebird: \r\n\r\nLa base de datos \".fdb\" "
                   "no existe.");
    // -1 stands for a generation that could not be found out; the message then carries the plain
    // reason, without the introduction that the comparison puts before it.
    EXPECT_EQ(f->GetFirebirdVersionConexion(msg), -1);
    EXPECT_EQ(msg, "La base de datos \".fdb\" no existe.");

    BaseDePrueba& kx = Configuracion();
    const std::int64_t ods = kx.Entero("SELECT MON$ODS_MAJOR FROM MON$DATABASE");
    ASSERT_EQ(ods, 12) << "these cases are written for a Firebird 3 server";
    // Firebird 3 has no RDB$CONFIG, and its databases have ODS 12: the same generation.
    EXPECT_TRUE(f->CorrespondeConexionConFirebirdPrincipal(msg));
    EXPECT_EQ(msg, "");
    EXPECT_EQ(f->GetFirebirdVersionConexion(msg), 3);
    // With no such table the server's error comes out as an exception: "cannot be asked" is kept
    // apart from the `false` that means the setting is absent.
    EXPECT_THROW(f->ExisteDataTypeCompatibilityConFirebird3EnConexion(), EIBCError);

    // A relation of that name is what a later server shows; with ODS 12 the two disagree.
    kx.Ejecuta("CREATE TABLE \"RDB$CONFIG\" (RDB$CONFIG_NAME VARCHAR(63), RDB$CONFIG_VALUE VARCHAR(255))");
    // The table makes the server look like a later generation while the file is still ODS 12. The
    // comparison rests on those two signs, so they now contradict each other.
    EXPECT_FALSE(f->CorrespondeConexionConFirebirdPrincipal(msg));
    EXPECT_EQ(msg, "La versión del servidor de Firebird que está utilizando en su conexión no corresponde a la "
                   "versión de Firebird instalado como principal en su equipo.\r\nActualice su instalación de "
                   "Firebird para poder continuar.");
    // The table is there but empty, so the answer is a plain `false`; the row inserted next is
    // what turns it into `true`.
    EXPECT_FALSE(f->ExisteDataTypeCompatibilityConFirebird3EnConexion());
    kx.Ejecuta("INSERT INTO \"RDB$CONFIG\" VALUES ('DataTypeCompatibility', '3.0')");
    EXPECT_TRUE(f->ExisteDataTypeCompatibilityConFirebird3EnConexion());
}

// -- validation, repair, sweep --------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, AHealthyDatabaseValidatesCleanAndSweeps) {
    Empresa("ACME", {kTablaFilas, kLlenaFilas});
    auto f = Funciones("ACME");
    std::vector<std::string> lineas{"de antes"};
    EXPECT_TRUE(f->DiagnosticarDB("EM", lineas));
    // The streamed text is evaluated only when the check fails, that is, when the list has a first
    // line. On success `front()` is not called on the empty list.
    EXPECT_TRUE(lineas.empty()) << lineas.front();
    f->RepararDB("EM", lineas);
    EXPECT_TRUE(lineas.empty()) << lineas.front();
    f->RecolectarBasura("EM", lineas);
    // A good sweep leaves one empty line, whereas a good validation leaves no lines. Code that
    // reads both must look at the text of the first line and not just at whether the list is
    // empty.
    EXPECT_EQ(lineas, std::vector<std::string>{""});
    // The same object runs them again (its service attachment is renewed each time).
    EXPECT_TRUE(f->DiagnosticarDB("EM", lineas));
    EXPECT_TRUE(lineas.empty());
}

TEST_F(FuncionesMantenimiento, ValidationOfADatabaseInUseSaysAnotherUserHasIt) {
    BaseDePrueba& acme = Empresa("ACME", {kTablaFilas});
    // Validation and repair need the database to themselves, so this one attachment is enough to
    // stop both. The texts differ only in the operation they name.
    FbConnection usuario = acme.Conecta();
    auto f = Funciones("ACME");
    std::vector<std::string> lineas;
    EXPECT_FALSE(f->DiagnosticarDB("EM", lineas));
    EXPECT_EQ(lineas, std::vector<std::string>{"No es posible diagnosticar la base de datos \"ACME.fdb\" debido a que "
                                               "la está utilizando otro usuario.\r\nIntente más tarde."});
    f->RepararDB("EM", lineas);
    EXPECT_EQ(lineas, std::vector<std::string>{"No es posible reparar la base de datos \"ACME.fdb\" debido a que la "
                                               "está utilizando otro usuario.\r\nIntente más tarde."});
    // A sweep works beside other users.
    f->RecolectarBasura("EM", lineas);
    EXPECT_EQ(lineas, std::vector<std::string>{""});
}

// Firebird 3 reports what a validation finds as an error; it must come out as report lines, so
// that the tools see a database with problems rather than a validation that could not run.
TEST_F(FuncionesMantenimiento, ADamagedPageComesOutAsReportLines) {
    BaseDePrueba& acme = Empresa("ACME", {kTablaFilas, kLlenaFilas});
    ASSERT_TRUE(vrntest::CanDamageFile(acme.Archivo()))
        << "this process may not write the server's files (scripts/test runs as root)";
    // Written straight into the file while nobody is attached. The 20,000 rows guarantee a data
    // page with records to spoil.
    vrntest::DamageRecordsOnDataPage(acme.Archivo());
    auto f = Funciones("ACME");
    std::vector<std::string> lineas;
    // True although the database is damaged: the result says that the validation ran, and the
    // lines say what it found. False is for a validation that could not be done, as with a
    // database in use.
    EXPECT_TRUE(f->DiagnosticarDB("EM", lineas));
    ASSERT_FALSE(lineas.empty());
    EXPECT_FALSE(lineas.front().empty()) << "the tools judge the report by its first line";
    EXPECT_NE(lineas.front().find("validation"), std::string::npos) << lineas.front();
    for (const std::string& l : lineas)
        EXPECT_EQ(l, Trim(l));

    // Only the presence of a report is checked, since its wording is the server's.
    f->RepararDB("EM", lineas);
    ASSERT_FALSE(lineas.empty());
    EXPECT_FALSE(lineas.front().empty());
}

// -- indices --------------------------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, IndexListFromTheCompanyProcedure) {
    // The procedure returns the names in descending order, so IX_B before IX_A shows that the list
    // keeps the procedure's order. It trims them because the system tables pad names with blanks.
    Empresa("ACME",
            {"CREATE TABLE T (A INTEGER, B INTEGER)", "CREATE INDEX IX_B ON T (B)", "CREATE INDEX IX_A ON T (A)",
             "CREATE PROCEDURE GET_INDICES RETURNS (NOMBRE_INDICE VARCHAR(63)) AS BEGIN "
             "FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0 "
             "ORDER BY RDB$INDEX_NAME DESC INTO :NOMBRE_INDICE DO SUSPEND; END"});
    auto f = Funciones("ACME");
    std::vector<std::string> lista;
    std::string msg;
    ASSERT_TRUE(f->GetIndices("EM", lista, msg)) << msg;
    EXPECT_EQ(lista, (std::vector<std::string>{"IX_B", "IX_A"}));

    auto sinProcedimiento = Funciones("OTRA");
    Empresa("OTRA");
    lista = {"de antes"};
    EXPECT_FALSE(sinProcedimiento->GetIndices("EM", lista, msg));
    // This database lacks the procedure, and the server's error naming it must reach the message.
    EXPECT_NE(msg.find("GET_INDICES"), std::string::npos) << msg;
}

TEST_F(FuncionesMantenimiento, InactiveIndicesNameTheRelatedTableOfNamedAndUnnamedForeignKeys) {
    // Covers each kind of index the list tells apart: a primary key and a foreign key without
    // names of their own, the same two with names, and a plain index.
    BaseDePrueba& origen =
        Base(datos_ + "/ORIGEN.fdb", {"CREATE TABLE MAESTRO (ID INTEGER NOT NULL PRIMARY KEY)",
                                      "CREATE TABLE OTRA (ID INTEGER NOT NULL, CONSTRAINT PK_OTRA PRIMARY KEY (ID))",
                                      "CREATE TABLE DETALLE (ID INTEGER NOT NULL, M INTEGER REFERENCES MAESTRO (ID), "
                                      "O INTEGER, CONSTRAINT FK_DETALLE_OTRA FOREIGN KEY (O) REFERENCES OTRA (ID))",
                                      "CREATE INDEX IX_DETALLE_ID ON DETALLE (ID)"});
    const std::string respaldo = datos_ + "/ORIGEN.fbk";
    ASSERT_EQ(Gbak(server_, {"-b", origen.Archivo(), respaldo}), "");
    // Restored with every index inactive, as a damaged restore leaves them.
    ASSERT_EQ(Gbak(server_, {"-c", "-i", respaldo, ArchivoEmpresa("ACME")}), "");
    // gbak created this database, so no `BaseDePrueba` owns it and it has to be dropped here,
    // before `TearDown` removes the folder. Server and path are copied into the function, which
    // therefore depends on no other variable.
    const vrn::TvrnAlSalir borra([s = server_, a = ArchivoEmpresa("ACME")] {
        try {
            FbConnection::Attach(s, a).Drop();
        } catch (const std::exception&) {
        }
    });

    auto f = Funciones("ACME");
    std::vector<std::string> lista;
    std::string msg;
    ASSERT_TRUE(f->GetIndicesInactivos("EM", lista, msg)) << msg;
    // The unnamed foreign key gets an index name of the engine's; its related table is still known.
    std::vector<std::string> porTabla;
    for (const std::string& l : lista) {
        // The engine numbers the indices of unnamed keys, so the number is cut out before
        // comparing: "INDICE=RDB$FOREIGN7;TABLA=DETALLE;TABLA_RELACION=MAESTRO;" becomes
        // "(foreign);TABLA=DETALLE;TABLA_RELACION=MAESTRO;". Named indices are compared whole.
        if (l.rfind("INDICE=RDB$FOREIGN", 0) == 0)
            porTabla.push_back("(foreign)" + l.substr(l.find(";TABLA=")));
        else if (l.rfind("INDICE=RDB$PRIMARY", 0) == 0)
            porTabla.push_back("(primary)" + l.substr(l.find(";TABLA=")));
        else
            porTabla.push_back(l);
    }
    EXPECT_EQ(Ordenada(porTabla), Ordenada({
                                      "(primary);TABLA=MAESTRO;TABLA_RELACION=;",
                                      "INDICE=PK_OTRA;TABLA=OTRA;TABLA_RELACION=;",
                                      "(foreign);TABLA=DETALLE;TABLA_RELACION=MAESTRO;",
                                      "INDICE=FK_DETALLE_OTRA;TABLA=DETALLE;TABLA_RELACION=OTRA;",
                                      "INDICE=IX_DETALLE_ID;TABLA=DETALLE;TABLA_RELACION=;",
                                  }));

    lista = {"de antes"};
    // In the source database all the indices are active: that is a success with an empty list, and
    // the old entry has to go.
    ASSERT_TRUE(Funciones("ORIGEN")->GetIndicesInactivos("EM", lista, msg)) << msg;
    EXPECT_TRUE(lista.empty()) << lista.front();
}

// -- commit triggers ------------------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, CommitTriggersGoOffAndBackOnWithTheirNamesQuoted) {
    // Two triggers must be switched off, one of them with a name that needs quoting. The rest must
    // be left alone: one already inactive, one for connections and one on a table.
    BaseDePrueba& acme = Empresa("ACME", {"CREATE TABLE BITACORA (N INTEGER)",
                                          "CREATE TRIGGER TRG_COMMIT ACTIVE ON TRANSACTION COMMIT AS BEGIN END",
                                          "CREATE TRIGGER \"trg commit 'b'\" ACTIVE ON TRANSACTION COMMIT AS BEGIN END",
                                          "CREATE TRIGGER TRG_APAGADO INACTIVE ON TRANSACTION COMMIT AS BEGIN END",
                                          "CREATE TRIGGER TRG_CONEXION ACTIVE ON CONNECT AS BEGIN END",
                                          "CREATE TRIGGER TRG_TABLA FOR BITACORA ACTIVE BEFORE INSERT AS BEGIN END"});
    // Puts the name into the query as it is, so a name with quotes has to arrive with them
    // doubled. Each call attaches anew and so sees what the operation has committed.
    auto inactivo = [&](const std::string& nombre) {
        return acme.Entero("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = '" + nombre + "'");
    };
    const std::string citado = "trg commit ''b''"; // as a literal of the checking query
    auto f = Funciones("ACME");
    std::vector<std::string> apagados;
    std::string msg;
    ASSERT_TRUE(f->InactivaTriggersOnCommit("EM", apagados, msg)) << msg;
    // The trigger that was already off is not listed. This matters because the same list is later
    // used to switch triggers on, and that one has to stay off.
    EXPECT_EQ(Ordenada(apagados), Ordenada({"TRG_COMMIT", "trg commit 'b'"}));
    EXPECT_EQ(inactivo("TRG_COMMIT"), 1);
    EXPECT_EQ(inactivo(citado), 1);
    EXPECT_EQ(inactivo("TRG_CONEXION"), 0);
    EXPECT_EQ(inactivo("TRG_TABLA"), 0);

    ASSERT_TRUE(f->ActivaTriggers("EM", apagados, msg)) << msg;
    EXPECT_EQ(inactivo("TRG_COMMIT"), 0);
    EXPECT_EQ(inactivo(citado), 0);
    EXPECT_EQ(inactivo("TRG_APAGADO"), 1) << "only the triggers named are switched on";

    // The first failure undoes what the same call switched on before it.
    ASSERT_TRUE(f->InactivaTriggersOnCommit("EM", apagados, msg)) << msg;
    // The missing name stands in the middle: the first trigger has already been switched on when
    // it fails, and the third has not been reached. Both must end up off, so the call does either
    // everything or nothing.
    EXPECT_FALSE(f->ActivaTriggers("EM", {"TRG_COMMIT", "NO_EXISTE", "trg commit 'b'"}, msg));
    EXPECT_NE(msg.find("NO_EXISTE"), std::string::npos) << msg;
    EXPECT_EQ(inactivo("TRG_COMMIT"), 1);
    EXPECT_EQ(inactivo(citado), 1);

    // An empty list means "none", not "all": the call succeeds and the trigger stays off.
    EXPECT_TRUE(f->ActivaTriggers("EM", {}, msg));
    EXPECT_EQ(msg, "");
    EXPECT_EQ(inactivo("TRG_COMMIT"), 1);
}

TEST_F(FuncionesMantenimiento, NoCommitTriggersGiveAnEmptyList) {
    Empresa("ACME", {"CREATE TRIGGER TRG_CONEXION ACTIVE ON CONNECT AS BEGIN END"});
    auto f = Funciones("ACME");
    std::vector<std::string> apagados{"de antes"};
    std::string msg;
    EXPECT_TRUE(f->InactivaTriggersOnCommit("EM", apagados, msg)) << msg;
    EXPECT_TRUE(apagados.empty());
}

// The record beside the database names the triggers before any goes off, and is held until they
// are all on again. A record that cannot be written, or that a run still alive holds, switches
// nothing off.
TEST_F(FuncionesMantenimiento, TheCommitTriggersAreRecordedBeforeTheyGoOffUntilTheyAreOn) {
    BaseDePrueba& acme = Empresa("ACME", {"CREATE TRIGGER TRG_COMMIT ACTIVE ON TRANSACTION COMMIT AS BEGIN END",
                                          "CREATE TRIGGER \"trg commit 'b'\" ACTIVE ON TRANSACTION COMMIT AS BEGIN END"});
    auto apagados = [&] {
        // 8195 is the type Firebird stores for ON TRANSACTION COMMIT, so other triggers do not
        // enter the count.
        return acme.Entero("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE = 8195 AND RDB$TRIGGER_INACTIVE = 1");
    };
    const std::string registro = datos_ + "/ACME.triggers.lock";
    auto f = Funciones("ACME");
    std::string msg;
    EXPECT_EQ(f->RutaRegistroTriggers("EM", msg), registro);
    std::vector<std::string> lista{"de antes"};

    // A folder under the record's name makes it impossible to open as a file, even for root, whom
    // permissions would not stop.
    std::filesystem::create_directory(registro);
    EXPECT_FALSE(f->InactivaTriggersOnCommit("EM", lista, msg));
    EXPECT_NE(msg.find("No fue posible abrir el registro de triggers " + registro), std::string::npos) << msg;
    // Emptied on failure too, unlike the company list: an old name left here could later be passed
    // on to be switched on.
    EXPECT_TRUE(lista.empty());
    EXPECT_EQ(apagados(), 0);
    std::filesystem::remove(registro);

    {
        // Plays another run by holding the record from a second object. The lock also works within
        // one process, and the end of the block releases it.
        std::unique_ptr<TvrnRegistroTriggers> deOtraCorrida;
        ASSERT_EQ(TvrnRegistroTriggers::Toma(registro, true, deOtraCorrida), TvrnRegistroTriggers::rtTomado);
        EXPECT_FALSE(f->InactivaTriggersOnCommit("EM", lista, msg));
        EXPECT_EQ(msg, "Otra ejecución que no ha terminado tiene inactivos triggers de la base de datos ACME (archivo " +
                           registro + "); no se inactivará ninguno.");
        EXPECT_TRUE(lista.empty());
        EXPECT_EQ(apagados(), 0);
    }

    ASSERT_TRUE(f->InactivaTriggersOnCommit("EM", lista, msg)) << msg;
    EXPECT_EQ(Ordenada(lista), Ordenada({"TRG_COMMIT", "trg commit 'b'"}));
    EXPECT_EQ(apagados(), 2);
    EXPECT_EQ(Ordenada(TvrnRegistroTriggers::LeeContenido(vrntest::ReadAll(registro))), Ordenada(lista));
    std::unique_ptr<TvrnRegistroTriggers> otro;
    // Between operations the object keeps this lock, though it keeps no attachment to the
    // database. Other runs can therefore tell that the triggers are still its own.
    EXPECT_EQ(TvrnRegistroTriggers::Toma(registro, false, otro), TvrnRegistroTriggers::rtEnUso);

    // Switching on one of the two removes just that name from the file, so if the run ended here
    // only the trigger still off would be left to restore.
    ASSERT_TRUE(f->ActivaTriggers("EM", {lista[0]}, msg)) << msg;
    EXPECT_EQ(TvrnRegistroTriggers::LeeContenido(vrntest::ReadAll(registro)), std::vector<std::string>{lista[1]});
    ASSERT_TRUE(f->ActivaTriggers("EM", {lista[1]}, msg)) << msg;
    EXPECT_EQ(apagados(), 0);
    EXPECT_FALSE(std::filesystem::exists(registro)) << "gone once every trigger is on";

    // A run that ends with its triggers off leaves them named, and the record free.
    ASSERT_TRUE(f->InactivaTriggersOnCommit("EM", lista, msg)) << msg;
    // Destroying the object stands for the end of a run: the lock is let go, but the file stays
    // because it still names triggers.
    f.reset();
    ASSERT_EQ(TvrnRegistroTriggers::Toma(registro, false, otro), TvrnRegistroTriggers::rtTomado);
    EXPECT_EQ(Ordenada(otro->Triggers()), Ordenada({"TRG_COMMIT", "trg commit 'b'"}));
}

// What a run that ended left off is switched on by the next one; a trigger on again or gone only
// leaves the record; a record whose run is alive, or a database that cannot be reached, keeps it.
TEST_F(FuncionesMantenimiento, TheNextRunSwitchesOnWhatAnEndedRunLeftOff) {
    // The first two are really off. With the record below, the others cover what may have changed
    // since: one named but already on, one off but not named, and a recorded name, TRG_BORRADO,
    // that no longer exists.
    BaseDePrueba& acme =
        Empresa("ACME", {"CREATE TRIGGER TRG_COMMIT INACTIVE ON TRANSACTION COMMIT AS BEGIN END",
                         "CREATE TRIGGER \"trg commit 'b'\" INACTIVE ON TRANSACTION COMMIT AS BEGIN END",
                         "CREATE TRIGGER TRG_ENCENDIDO ACTIVE ON TRANSACTION COMMIT AS BEGIN END",
                         "CREATE TRIGGER TRG_APAGADO INACTIVE ON TRANSACTION COMMIT AS BEGIN END"});
    auto inactivo = [&](const std::string& nombre) {
        return acme.Entero("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = " +
                           SqlStringLiteral(nombre));
    };
    const std::string registro = datos_ + "/ACME.triggers.lock";
    const std::vector<std::string> registrados = {"TRG_COMMIT", "trg commit 'b'", "TRG_ENCENDIDO", "TRG_BORRADO"};
    std::unique_ptr<TvrnRegistroTriggers> corrida;
    // Writes the record by hand, as a run that switched these triggers off would have left it, and
    // keeps it locked until the `reset` below.
    ASSERT_EQ(TvrnRegistroTriggers::Toma(registro, true, corrida), TvrnRegistroTriggers::rtTomado);
    corrida->Agrega(registrados);

    TvrnFuncionesMantenimientoBD::TRestauracionTriggers r = Funciones("ACME")->RestauraTriggersInactivos("EM");
    EXPECT_TRUE(r.EnUso);
    EXPECT_TRUE(r.Reactivados.empty());
    EXPECT_EQ(inactivo("TRG_COMMIT"), 1) << "the triggers of a run that is alive are its own";
    corrida.reset();

    auto inalcanzable = Funciones("ACME");
    inalcanzable->SetNombreConexion("Inalcanzable");
    r = inalcanzable->RestauraTriggersInactivos("EM");
    EXPECT_FALSE(r.EnUso);
    EXPECT_TRUE(r.Reactivados.empty());
    // With the server out of reach nothing can be checked, so all four names stay pending, even
    // the one already on and the one that is gone, and the file keeps them in their order.
    EXPECT_EQ(r.Pendientes, registrados);
    EXPECT_NE(r.MsgError.find("No se puede hacer contacto con el Servidor de la conexión \"Inalcanzable\""),
              std::string::npos)
        << r.MsgError;
    EXPECT_EQ(TvrnRegistroTriggers::LeeContenido(vrntest::ReadAll(registro)), registrados);

    r = Funciones("ACME")->RestauraTriggersInactivos("EM");
    // Only what was truly off counts as switched on again. The names already on or gone appear
    // neither here nor among the pending ones, yet they leave the record, which is then removed.
    EXPECT_EQ(r.Reactivados, (std::vector<std::string>{"TRG_COMMIT", "trg commit 'b'"}));
    EXPECT_TRUE(r.Pendientes.empty());
    EXPECT_EQ(r.MsgError, "");
    EXPECT_EQ(inactivo("TRG_COMMIT"), 0);
    EXPECT_EQ(inactivo("trg commit 'b'"), 0);
    EXPECT_EQ(inactivo("TRG_ENCENDIDO"), 0);
    EXPECT_EQ(inactivo("TRG_APAGADO"), 1) << "only what the record names";
    EXPECT_FALSE(std::filesystem::exists(registro));

    r = Funciones("ACME")->RestauraTriggersInactivos("EM");
    // With no record there is nothing to do, and that is not an error, so the call can be made at
    // each start.
    EXPECT_TRUE(r.Reactivados.empty() && r.Pendientes.empty() && r.MsgError.empty() && !r.EnUso);
}

// -- structure versions ---------------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, StructureVersionsOfTheDatabaseAndOfTheMetadataCatalogue) {
    // The second column tells whether a conversion has finished: 30100 and 30105 are at step 0 and
    // count, while 30200 is still at step 3. The answer is the highest finished version, 30105,
    // and not the highest number.
    BaseDePrueba& acme =
        Empresa("ACME", {"CREATE TABLE VERSIONES_DB (VERSION_DB INTEGER, PASO_ACTUAL INTEGER)",
                         "INSERT INTO VERSIONES_DB VALUES (30100, 0)", "INSERT INTO VERSIONES_DB VALUES (30105, 0)",
                         "INSERT INTO VERSIONES_DB VALUES (30200, 3)"});
    auto f = Funciones("ACME");
    std::string msg = "de antes";
    EXPECT_EQ(f->GetVersionDB("EM", msg), 30105) << "a conversion still under way does not count";
    EXPECT_EQ(msg, "");
    // Now all the rows are unfinished, which gives 0 and not an old version.
    acme.Ejecuta("UPDATE VERSIONES_DB SET PASO_ACTUAL = 1");
    EXPECT_EQ(f->GetVersionDB("EM", msg), 0);

    Empresa("SINTABLA");
    auto sinTabla = Funciones("SINTABLA");
    // A database that opens but lacks the table throws, whereas a missing database gives 0 and a
    // message. Callers have to be ready for both.
    EXPECT_THROW(sinTabla->GetVersionDB("EM", msg), EIBCError);

    // Without the metadata database the catalogue cannot be asked; the connection says why, and
    // the fault is never the company database's.
    try {
        f->GetUltimaVersionDB("EM");
        // Records a failure without throwing, so it does not fall into the `catch` below.
        ADD_FAILURE() << "no metadata database, yet a version";
    } catch (const EVrnError& e) {
        EXPECT_EQ(std::string(e.what()), TvrnFuncionesMantenimientoBD::MensajeCarpetaDatosInaccesible(f->NombreConexion()));
    }
    // The procedure has no SUSPEND, so it returns its value to EXECUTE PROCEDURE and would give no
    // row to a SELECT. Its answer depends on the type, 30001 for KX and 30207 for others, which
    // shows that the type reaches it.
    Base(ArchivoMetadatos(), {"CREATE PROCEDURE GET_ULTIMA_VERSION_DB (V_CLAVE_DB VARCHAR(2)) "
                              "RETURNS (ULTIMA_VERSION INTEGER) AS BEGIN "
                              "ULTIMA_VERSION = IIF(:V_CLAVE_DB = 'KX', 30001, 30207); END"});
    EXPECT_EQ(f->GetUltimaVersionDB("EM"), 30207);
    EXPECT_EQ(f->GetUltimaVersionDB("KX"), 30001);
}

// -- work handed to the agent ---------------------------------------------------------------------

TEST_F(FuncionesMantenimiento, AgentFacesPassTheServerSidePathAndReportFailures) {
    Configuracion();
    BaseDePrueba& acme = Empresa("ACME");
    auto estrategia = std::make_shared<EstrategiaDePrueba>();
    std::vector<std::string> rutasInstalacion;
    auto f = Funciones("ACME");
    // Called for each operation handed to the agent, it puts the recording strategy in place of
    // the real one. It refers to variables of this test, which were declared before `f` and so
    // outlive it.
    f->SetConfiguradorFirebird([&](TvrnFirebirdFuncs& funcs, TvrnConexiones& conexion, const std::string& user,
                                   const std::string&, const std::string& ruta) {
        EXPECT_EQ(conexion.ConexionActual(), "Pruebas");
        EXPECT_EQ(user, server_.user);
        rutasInstalacion.push_back(ruta);
        funcs.SetEstrategia(estrategia);
    });
    // The agent must get the path as the server knows it, with no host or protocol before it.
    const std::string ruta = datos_ + "/ACME.fdb";
    std::string msg = "de antes";
    EXPECT_TRUE(f->ValidarEstructuraDB("EM", msg));
    EXPECT_EQ(msg, "");
    EXPECT_TRUE(f->RespaldarConGbak("EM", "/r/ACME.fbk", "/r/ACME.tmp", true, msg)) << msg;
    // The agent gets a database to back up for a replacement in full shut-down, where nobody can
    // write to it until the swap.
    std::string modo;
    // The attachment is expected to be refused, and the refusal is the proof. If it were accepted,
    // `modo` would stay empty and the check below would fail.
    try {
        acme.Entero("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE");
    } catch (const std::exception& e) {
        modo = e.what();
    }
    EXPECT_NE(modo.find("shutdown"), std::string::npos) << modo;
    // Back on line for the operations that follow; the full shut-down does not end by itself.
    EXPECT_TRUE(f->DeleteShutDownDB("EM", msg)) << msg;
    EXPECT_TRUE(f->RestaurarConGbak("EM", "/r/ACME.fbk", "/r/ACME.tmp", true, msg, false));
    // Without renaming, the call goes to the restore with validation, which takes neither the
    // renamed path nor the flag for leaving out the data. Both are given here to show that they
    // are dropped.
    EXPECT_TRUE(f->RestaurarConGbak("EM", "/r/ACME.fbk", "/r/ignorado.tmp", false, msg, true));
    EXPECT_TRUE(f->ProbarRestauracionConGbak("/r/ACME.fbk", msg));
    EXPECT_TRUE(f->ValidarEstructuraDB("KX", msg));
    EXPECT_EQ(estrategia->llamadas, (std::vector<std::string>{
                                        "ValidarEstructura " + ruta,
                                        "Respaldar " + ruta + " /r/ACME.fbk /r/ACME.tmp S",
                                        "Restaurar " + ruta + " /r/ACME.fbk /r/ACME.tmp S N",
                                        "RestaurarConValidacion " + ruta + " /r/ACME.fbk",
                                        "ProbarRestauracion /r/ACME.fbk",
                                        "ValidarEstructura " + datos_ + "/System/Config.fdb",
                                    }));
    // Firebird 3 has no RDB$CONFIG to tell where it is installed.
    EXPECT_EQ(rutasInstalacion, std::vector<std::string>(6, ""));

    // From here on the recording strategy raises this text in each operation. It has to reach the
    // message unchanged, with `false` as the result and no exception.
    estrategia->falla = "El agente no respondió (12029).";
    EXPECT_FALSE(f->ValidarEstructuraDB("EM", msg));
    EXPECT_EQ(msg, "El agente no respondió (12029).");
    EXPECT_FALSE(f->ProbarRestauracionConGbak("/r/ACME.fbk", msg));
    EXPECT_EQ(msg, "El agente no respondió (12029).");

    // No path, no call.
    estrategia->llamadas.clear();
    // "XX" is no known database type, so no path comes out of it. The result is `false`, the
    // message left by the earlier failure is cleared, and the agent is not asked.
    EXPECT_FALSE(f->ValidarEstructuraDB("XX", msg));
    EXPECT_EQ(msg, "");
    EXPECT_TRUE(estrategia->llamadas.empty());
}

} // namespace
