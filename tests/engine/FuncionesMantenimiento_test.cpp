// The maintenance-operations object without a server: database paths from the connection
// settings, the refusal of company names that would leave the data folder, and the user texts
// of database errors.
#include "FuncionesMantenimientoDB.h"

#include "ConexionesVrn.h"
#include "DialogosGrabados.h"
#include "DialogsSp.h"
#include "EnvGuard.h"
#include "IBCErrorVrn.h"
#include "ScratchDir.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::EnvGuard;

namespace {

// Answers every dialog as Esc would in these tests.
struct Grabador : vrntest::DialogosGrabados {
    Grabador() : DialogosGrabados(mrCancel) {}
};

// Connections in a scratch machine-wide settings file; the process-wide separator starts unset
// for every test and is put back afterwards.
class FuncionesMantenimientoUnit : public ::testing::Test {
protected:
    // Two connections that differ in what a path depends on: the type, the server part and the
    // style of the data folder, "/" against "\". Save writes them out because Objeto passes the
    // object under test only a connection name, so the rest has to come from the stored settings.
    void SetUp() override {
        ASSERT_TRUE(conexiones_.Add("Local", taLocal, "", prTCP, "/srv/varenta/datos/"));
        ASSERT_TRUE(conexiones_.Add("Remota Win", taRemoto, "servidor/3051", prTCP, "C:\\Datos\\"));
        conexiones_.Save();
        // Zero stands for "not chosen yet"; without it a test would inherit the separator fixed by
        // an earlier one in the same process.
        SeparadorRuta = 0;
        SetServicioDialogos(dialogos_);
    }
    // Both values are process-wide, so they are undone here even when the test body stopped at a
    // failed ASSERT.
    void TearDown() override {
        SeparadorRuta = separador_;
        SetServicioDialogos(nullptr);
    }

    // Sets up an object without any call that could reach a server. The wait function is replaced
    // by one that returns at once, so an operation that waits costs the tests no time. The company
    // name may be left out by tests that need no company path.
    std::unique_ptr<TvrnFuncionesMantenimientoBD> Objeto(const std::string& conexion,
                                                         const std::string& nombreBD = "") {
        auto f = std::make_unique<TvrnFuncionesMantenimientoBD>();
        f->SetNombreConexion(conexion);
        f->SetUserName("SYSDBA");
        f->SetPassword("secreto-no-visible");
        f->SetNombreBD(nombreBD);
        f->SetEspera([](int) {});
        return f;
    }

    // The order of these members matters: the folder must exist before the variable can point at
    // it, and the variable must be set before the connections object is built. Destruction runs in
    // reverse, so the folder goes last.
    vrntest::ScratchDir dir_;
    EnvGuard appData_{"VRN_COMMON_APPDATA", dir_.path()};
    TvrnConexiones conexiones_;
    // Read while the fixture is constructed, which is before SetUp sets the variable to zero.
    char separador_ = SeparadorRuta;
    std::shared_ptr<Grabador> dialogos_ = std::make_shared<Grabador>();
};

TEST_F(FuncionesMantenimientoUnit, PathsByTypeWithAndWithoutTheServerPart) {
    // One row is a connection, a database type, whether the server part is wanted, and the path
    // expected for company "ACME".
    struct Caso {
        const char* conexion;
        const char* tipo;
        bool conServidor;
        const char* ruta;
    };
    const Caso casos[] = {
        {"Local", "KX", false, "/srv/varenta/datos/System/Config.fdb"},
        {"Local", "QZ", false, "/srv/varenta/datos/System/Metadatos.fdb"},
        {"Local", "EM", false, "/srv/varenta/datos/ACME.fdb"},
        {"Local", "EM", true, "xnet:///srv/varenta/datos/ACME.fdb"},
        {"Local", "KX", true, "xnet:///srv/varenta/datos/System/Config.fdb"},
        {"Remota Win", "KX", false, "C:\\Datos\\System\\Config.fdb"},
        {"Remota Win", "EM", false, "C:\\Datos\\ACME.fdb"},
        {"Remota Win", "EM", true, "inet://servidor:3051/C:\\Datos\\ACME.fdb"},
        {"remota win", "QZ", true, "inet://servidor:3051/C:\\Datos\\System\\Metadatos.fdb"},
        {"Local", "XX", false, ""},
        {"Local", "em", false, ""},
        {"Local", "", true, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.conexion) + " " + c.tipo + (c.conServidor ? " con servidor" : ""));
        // Each row needs a fresh start, or the "/" chosen by the first "Local" row would also be
        // used to build the Windows paths.
        SeparadorRuta = 0;
        auto f = Objeto(c.conexion, "ACME");
        // A leftover text shows that the call itself empties the message. This holds for the
        // unknown types too: they give an empty path and no explanation.
        std::string msg = "previo";
        EXPECT_EQ(f->GetConexion(c.tipo, msg, c.conServidor), c.ruta);
        EXPECT_EQ(msg, "");
    }
}

TEST_F(FuncionesMantenimientoUnit, TheFirstConnectionFixesTheProcessWideSeparator) {
    auto remota = Objeto("Remota Win", "ACME");
    std::string msg;
    // The returned path is not needed; the call is made because building a path is what fixes the
    // separator.
    remota->GetConexion("EM", msg, false);
    EXPECT_EQ(SeparadorRuta, '\\');
    // Set once for the whole run: a later connection builds its paths with it.
    auto local = Objeto("Local", "ACME");
    // The stored folder keeps its own slashes and only the join after "System" uses the fixed
    // separator: "/srv/varenta/datos/" + "System" + "\" + "Config.fdb".
    EXPECT_EQ(local->GetConexion("KX", msg, false), "/srv/varenta/datos/System\\Config.fdb");
    EXPECT_EQ(SeparadorRuta, '\\');
}

// The same text has to come out of each operation, although they signal failure differently: an
// empty path, false, a version of 0 or an exception.
TEST_F(FuncionesMantenimientoUnit, AnUnknownConnectionGivesNoPathAndSaysSo) {
    auto f = Objeto("NoExiste", "ACME");
    std::string msg;
    EXPECT_EQ(f->GetConexion("EM", msg, true), "");
    EXPECT_EQ(msg, "Error al seleccionar conexión. NoExiste no existe.");
    EXPECT_FALSE(f->ConectarDB("EM", msg));
    EXPECT_EQ(msg, "Error al seleccionar conexión. NoExiste no existe.");
    // The operations that let errors through raise it instead of reaching a connection never made.
    EXPECT_THROW(f->GetUltimaVersionDB("EM"), EVrnError);
    // Here 0 is the failure value and the message carries the reason, unlike GetUltimaVersionDB,
    // which raises.
    EXPECT_EQ(f->GetVersionDB("EM", msg), 0);
    EXPECT_EQ(msg, "Error al seleccionar conexión. NoExiste no existe.");
    EXPECT_FALSE(f->ProbarRestauracionConGbak("/r/ACME.fbk", msg));
    EXPECT_EQ(msg, "Error al seleccionar conexión. NoExiste no existe.");
}

// The company's short name comes from a database table and becomes a file name on the server.
TEST_F(FuncionesMantenimientoUnit, CompanyNamesThatWouldLeaveTheDataFolderAreRefusedEverywhere) {
    struct Caso {
        std::string nombre;
        std::string mostrado; // as the message shows it; empty when the name is accepted
    };
    const Caso casos[] = {
        {"../System/Config", "../System/Config"},
        {"..", ".."},
        {"ACME..", "ACME.."},
        {"sub/ACME", "sub/ACME"},
        {"sub\\ACME", "sub\\ACME"},
        {"C:ACME", "C:ACME"},
        {"/etc/passwd", "/etc/passwd"},
        {"ACME\r\nFALSO", "ACME??FALSO"},
        {std::string("AC\0ME", 5), "AC?ME"},
        {"ACME\xC2\x85", "ACME?"}, // U+0085, a C1 control character
        {"ACME", ""},
        {"Ñandú y Cía", ""},
        {"ACME.2024", ""},
    };
    for (const Caso& c : casos) {
        // A refused name is traced in its displayed form, so no raw control characters reach the
        // test log.
        SCOPED_TRACE(c.mostrado.empty() ? c.nombre : c.mostrado);
        auto f = Objeto("Local", c.nombre);
        std::string msg;
        const std::string ruta = f->GetConexion("EM", msg, false);
        if (c.mostrado.empty()) {
            EXPECT_EQ(ruta, "/srv/varenta/datos/" + c.nombre + ".fdb");
            EXPECT_EQ(msg, "");
            continue;
        }
        // The refused name is quoted in its cleaned form; a raw line break would let the name add
        // a line of its own to the message.
        const std::string esperado = "El nombre de la base de datos de la empresa \"" + c.mostrado +
                                     "\" no es válido: no puede contener separadores de ruta (\"/\" o \"\\\"), "
                                     "\"..\", \":\" ni caracteres de control.";
        EXPECT_EQ(ruta, "");
        EXPECT_EQ(msg, esperado);
        // With the server part as well, and no operation goes on to the server with it.
        EXPECT_EQ(f->GetConexion("EM", msg, true), "");
        EXPECT_EQ(msg, esperado);
        EXPECT_FALSE(f->ConectarDB("EM", msg));
        EXPECT_EQ(msg, esperado);
        // Starts false and must still be false afterwards, since the refusal comes before there is
        // a server to ask.
        bool usuarios = false;
        EXPECT_FALSE(f->SetShutDownDB("EM", msg, usuarios));
        EXPECT_EQ(msg, esperado);
        EXPECT_FALSE(usuarios);
        // The earlier line has to disappear: the list is replaced by the single error line, not
        // extended with it.
        std::vector<std::string> lineas{"previa"};
        EXPECT_FALSE(f->DiagnosticarDB("EM", lineas));
        EXPECT_EQ(lineas, std::vector<std::string>{esperado});
        EXPECT_FALSE(f->ValidarEstructuraDB("EM", msg));
        EXPECT_EQ(msg, esperado);
    }
    // The configuration and metadata databases do not depend on the company name.
    auto f = Objeto("Local", "../x");
    std::string msg;
    EXPECT_EQ(f->GetConexion("KX", msg, false), "/srv/varenta/datos/System/Config.fdb");
    EXPECT_EQ(msg, "");
}

TEST_F(FuncionesMantenimientoUnit, AnEmptyCompanyNameIsRefused) {
    // A name made only of blanks counts as no name and gets this shorter message, not the one
    // about forbidden characters.
    for (const char* nombre : {"", "   "}) {
        auto f = Objeto("Local", nombre);
        std::string msg;
        EXPECT_EQ(f->GetConexion("EM", msg, false), "");
        EXPECT_EQ(msg, "No se indicó el nombre de la base de datos de la empresa.");
    }
}

TEST_F(FuncionesMantenimientoUnit, ConnectionErrorTextsByNumber) {
    // Builds the exception by hand, so no server is needed. The second text line is there to show
    // that the general message carries all the lines and not just the first.
    auto error = [](int numero) { return EIBCError(numero, {numero}, {"texto del servidor", "segunda línea"}); };
    const std::string db = "xnet:///srv/varenta/datos/ACME.fdb";
    struct Caso {
        int numero;
        std::string texto;
    };
    // Two different error numbers lead to this same text, so it is written once for both rows.
    const std::string contacto =
        "No se puede hacer contacto con el Servidor de la conexión \"Local\".\r\nLa computadora está apagada, no es "
        "un recurso compartido, el protocolo de comunicación es inadecuado, el Servidor de datos no está instalado o "
        "los datos de la conexión están incorrectos.";
    // The recognised numbers replace the server's text with an explanation. The last row has no
    // text of its own and falls back to the general form: the number, the full path with its
    // server part, then the server's lines joined by CR LF.
    const Caso casos[] = {
        {335544344, "La base de datos \"ACME.fdb\" no existe."},
        {335544375, contacto},
        {335544721, contacto},
        {335544379,
         "La base de datos de la empresa ACME no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs necesario "
         "convertirla a la nueva versión vía un respaldo\r\ny una restauración en la administración del sistema."},
        {335544472,
         "El nombre de usuario o la contraseña son inválidos para el servidor de la conexión \"Local\".\r\nEscriba "
         "los datos correctamente o consulte al Administrador del sistema."},
        {335544741,
         "Se presentó un problema al intentar la conexión a ACME realice un diagnóstico a la base de datos ACME y "
         "reintente la conversión."},
        {335544323, "Error #335544323 al intentar la conexión a \r\nxnet:///srv/varenta/datos/ACME.fdb\r\ntexto del "
                    "servidor\r\nsegunda línea\r\n Consulte a su distribuidor autorizado Varenta."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numero);
        // The function is static: it works only from the error and the names passed in, so the
        // fixture's connections play no part.
        EXPECT_EQ(TvrnFuncionesMantenimientoBD::MensajeErrorConexion(error(c.numero), "ACME", "Local", db), c.texto);
    }
}

TEST_F(FuncionesMantenimientoUnit, ValidationErrorLinesByNumberCarryTheVerb) {
    auto error = [](int numero) { return EIBCError(numero, {numero}, {"texto del servidor"}); };
    struct Caso {
        int numero;
        const char* verbo;
        std::string texto;
    };
    // The first two numbers share one text, and the verb is inserted as given, "diagnosticar" or
    // "reparar". The missing-file and version texts do not use it. The numbers ending in 726 and
    // 727 differ only in reading against writing. The last row is the general form, which here
    // shows "ACME.fdb" where the connection message shows the full path.
    const Caso casos[] = {
        {335544510, "diagnosticar",
         "No es posible diagnosticar la base de datos \"ACME.fdb\" debido a que la está utilizando otro "
         "usuario.\r\nIntente más tarde."},
        {335544325, "reparar",
         "No es posible reparar la base de datos \"ACME.fdb\" debido a que la está utilizando otro usuario.\r\nIntente "
         "más tarde."},
        {335544344, "diagnosticar", "La base de datos \"ACME.fdb\" no existe."},
        {335544379, "reparar",
         "La base de datos de la empresa ACME no es\r\ncompatible con el servidor Firebird 5.0.\r\nEs necesario "
         "convertirla a la nueva versión vía un respaldo\r\ny una restauración en la administración del sistema."},
        {335544726, "diagnosticar",
         "No es posible diagnosticar la base de datos \"ACME.fdb\" debido a que hubo un problema de lectura en la "
         "conexión.\r\nConsulte a su distribuidor autorizado Varenta."},
        {335544727, "reparar",
         "No es posible reparar la base de datos \"ACME.fdb\" debido a que hubo un problema de escritura en la "
         "conexión.\r\nConsulte a su distribuidor autorizado Varenta."},
        {335544345, "diagnosticar",
         "Error #335544345 al diagnosticar la base de datos \"ACME.fdb\"\r\ntexto del servidor\r\nConsulte a su "
         "distribuidor autorizado Varenta."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numero);
        EXPECT_EQ(TvrnFuncionesMantenimientoBD::MensajeErrorValidacion(error(c.numero), c.verbo, "ACME"), c.texto);
    }
}

TEST_F(FuncionesMantenimientoUnit, VersionDetectionTextHintsAtTheAgentOnlyForItsConnectError) {
    // The mark is "(12029)" with its parentheses, the same one the HTTPS client puts in the error
    // of a refused connection. When it is found, the hint fills the line between the introduction
    // and the original text.
    EXPECT_EQ(TvrnFuncionesMantenimientoBD::MensajeErrorVersionFirebird("No hay conexión (12029)"),
              "Se ha presentado un problema al detectar la versión de Firebird: \r\nRevise que el Agente Servidor de "
              "Datos se encuentre en ejecución en el equipo donde están las bases de datos.\r\nNo hay conexión "
              "(12029)");
    // Without the mark the hint's line stays but is empty, hence the two line breaks in a row.
    EXPECT_EQ(TvrnFuncionesMantenimientoBD::MensajeErrorVersionFirebird("La base de datos \"X.fdb\" no existe."),
              "Se ha presentado un problema al detectar la versión de Firebird: \r\n\r\nLa base de datos \"X.fdb\" no "
              "existe.");
    // The bare number is not enough; a text that merely contains 12029 gets no hint.
    EXPECT_EQ(TvrnFuncionesMantenimientoBD::MensajeErrorVersionFirebird("12029 sin paréntesis"),
              "Se ha presentado un problema al detectar la versión de Firebird: \r\n\r\n12029 sin paréntesis");
}

TEST_F(FuncionesMantenimientoUnit, ConexionAppearsWithTheFirstInitialisation) {
    auto f = Objeto("Local");
    // Callers must expect a null pointer until a connection has been initialised.
    EXPECT_EQ(f->Conexion(), nullptr);
    std::string msg;
    ASSERT_TRUE(f->InicializaConexion("remota WIN", msg));
    ASSERT_NE(f->Conexion(), nullptr);
    // The name reported is the stored spelling, "Remota Win", not the "remota WIN" that was asked
    // for.
    EXPECT_EQ(f->Conexion()->ConexionActual(), "Remota Win");
    // An object that is already initialised reports an unknown name in the same way, with false
    // and a message instead of an exception.
    EXPECT_FALSE(f->InicializaConexion("Otra", msg));
    EXPECT_EQ(msg, "Error al seleccionar conexión. Otra no existe.");
}

} // namespace
