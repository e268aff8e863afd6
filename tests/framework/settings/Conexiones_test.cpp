/*
 * Exercises a list of named database connections: which entries it accepts, how one is selected,
 * how the selected entry becomes a database path, and how the list is stored and read back. Some
 * tests fill a default-built TvrnConexiones through Add; others hand it a factory that opens a
 * TxmlRegistry on a scratch file. Entorno ties that file to a recording dialog service, so a test
 * can check which warnings were shown. The path tests also write the global SeparadorRuta, which a
 * guard restores. Stored data is checked through a second list or registry, so that it comes from
 * the file and not from the memory of the object that wrote it.
 */
#include "ConexionesVrn.h"

#include "AlSalirVrn.h"
#include "DialogosGrabados.h"
#include "DialogsSp.h"
#include "EnvGuard.h"
#include "ScratchDir.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

using Grabador = vrntest::DialogosGrabados;

// Records the dialogs of one test; the settings live in a scratch file.
struct Entorno {
    // The test keeps its own pointer to the recorder, so it can read mensajes and tipos after the
    // service has been called.
    std::shared_ptr<Grabador> dialogos = std::make_shared<Grabador>();
    ScratchDir dir;
    // Must stay below dir: members are built in declaration order, and this initialiser calls
    // dir.file.
    std::string archivo = dir.file("ProgramData.xml");
    Entorno() { SetServicioDialogos(dialogos); }
    // The service is state outside this object. Resetting it keeps a later test from writing into
    // this recorder.
    ~Entorno() { SetServicioDialogos(nullptr); }
    // Each call of the returned function opens a new TxmlRegistry on the scratch file, so a list
    // built from it starts from what is on disk.
    TvrnConexiones::TFabricaRegistro Fabrica() const {
        // The lambda gets its own copy of the path. Using the member would capture this and tie
        // the factory to the lifetime of the Entorno.
        std::string f = archivo;
        return [f] { return std::make_unique<TxmlRegistry>(f, "ProgramData"); };
    }
    // Writes a stored connection with raw values (absent when nullptr).
    void Guarda(const std::string& nombre, const char* tipo, const char* servidor, const char* protocolo,
                const char* dir) {
        // The values are plain text and bypass Add, so a test can store entries that Add would
        // refuse, such as the protocol "abc". The parameter dir hides the member dir here; the
        // file comes from archivo.
        TxmlRegistry reg(archivo, "ProgramData");
        // Opened with true, the create flag: text written under a key opened with false stays in
        // memory and would not reach the file.
        reg.OpenKey("\\Software\\Varenta\\Conexiones\\" + nombre, true);
        // nullptr leaves the value out, while "" stores an empty value. The loader meets these as
        // two different cases.
        if (tipo)
            reg.WriteString("Tipo de acceso", tipo);
        if (servidor)
            reg.WriteString("Nombre del servidor", servidor);
        if (protocolo)
            reg.WriteString("Protocolo", protocolo);
        if (dir)
            reg.WriteString("Directorio de datos", dir);
        // Closing the key writes the file, so each call adds one connection to what earlier calls
        // stored.
        reg.CloseKey();
    }
};

// Puts the path separator back as it was when the test ends.
auto SeparadorGuard() {
    // The init-capture copies the separator when this function is called. Keep the result in a
    // named variable: a discarded temporary would end at once, before the test changes anything.
    return TvrnAlSalir([viejo = SeparadorRuta] { SeparadorRuta = viejo; });
}

// Runs f and returns the text of the EVrnError it raises. Other exception types pass through and
// fail the test. Without an exception the marker text comes back, which differs from the expected
// messages, so the comparison fails and shows why.
std::string Mensaje(const std::function<void()>& f) {
    try {
        f();
    } catch (const EVrnError& e) {
        return e.what();
    }
    return "(sin excepción)";
}

} // namespace

TEST(Conexiones, DataBasePathForEverySyntaxAccessAndProtocol) {
    struct Caso {
        bool legacy;
        TTipoAcceso tipo;
        TProtocolo protocolo;
        const char* servidor;
        const char* dir;
        const char* esperado;
    } casos[] = {
        // new syntax
        {false, taLocal, prTCP, "", "/var/lib/varenta/", "xnet:///var/lib/varenta/"},
        {false, taLocal, prNetBeui, "ignorado", "D:\\Datos\\", "xnet://D:\\Datos\\"},
        {false, taRemoto, prTCP, "srv/3051", "D:\\Datos\\", "inet://srv:3051/D:\\Datos\\"},
        {false, taRemoto, prTCP, "srv", "/var/lib/varenta/", "inet://srv//var/lib/varenta/"},
        {false, taRemoto, prNetBeui, "srv", "D:\\Datos\\", "inet://srv/D:\\Datos\\"},
        {false, taRemoto, prSPX, "srv/3050", "/var/lib/varenta/", "inet://srv:3050//var/lib/varenta/"},
        {false, taRemoto, prTCP, "srv:3051", "/d/", "inet://srv:3051//d/"},
        // old syntax
        {true, taLocal, prTCP, "", "/var/lib/varenta/", "/var/lib/varenta/"},
        {true, taLocal, prSPX, "ignorado", "D:\\Datos\\", "D:\\Datos\\"},
        {true, taRemoto, prNetBeui, "srv", "Datos\\", "\\\\srv\\Datos\\"},
        {true, taRemoto, prTCP, "srv", "/var/lib/varenta/", "srv:/var/lib/varenta/"},
        {true, taRemoto, prTCP, "srv/3051", "D:\\Datos\\", "srv/3051:D:\\Datos\\"},
        {true, taRemoto, prSPX, "srv", "D:\\Datos\\", "srv:D:\\Datos\\"},
    };
    for (const Caso& c : casos) {
        // A new list for each row lets the name "C" be used again; Add refuses a name that is
        // already in the list.
        TvrnConexiones con;
        ASSERT_TRUE(con.Add("C", c.tipo, c.servidor, c.protocolo, c.dir));
        con.SetConexionActual("C");
        con.SetUsarSintaxisLegacy(c.legacy);
        EXPECT_EQ(con.DataBasePath(), c.esperado)
            << "legacy=" << c.legacy << " tipo=" << c.tipo << " protocolo=" << c.protocolo << " " << c.servidor;
    }
}

// The two entries differ in access, server, protocol and folder, so a getter that still answered
// for the first entry after the second selection would show.
TEST(Conexiones, PropertiesOfTheSelectedConnection) {
    TvrnConexiones con;
    ASSERT_TRUE(con.Add("Remota", taRemoto, "srv/3051", prSPX, "D:\\Datos\\"));
    ASSERT_TRUE(con.Add("Local", taLocal, "otro", prNetBeui, "/var/lib/varenta/"));
    con.SetConexionActual("Remota");
    EXPECT_EQ(con.TipoAcceso(), taRemoto);
    // The port separator is converted on reading too: given as "srv/3051", returned as "srv:3051".
    EXPECT_EQ(con.ServerName(), "srv:3051");
    EXPECT_EQ(con.Protocolo(), prSPX);
    EXPECT_EQ(con.DirDatos(), "D:\\Datos\\");
    con.SetConexionActual("Local");
    EXPECT_EQ(con.TipoAcceso(), taLocal);
    EXPECT_EQ(con.ServerName(), ""); // a local connection keeps no server
    // Add was given prNetBeui. A local connection does not keep it and reads back as prTCP.
    EXPECT_EQ(con.Protocolo(), prTCP);
    EXPECT_EQ(con.DataBasePath(), "xnet:///var/lib/varenta/");
}

TEST(Conexiones, SetPathSeparatorTable) {
    const auto guard = SeparadorGuard();
    struct Caso {
        const char* texto;
        char esperado;
    } casos[] = {
        // the design's examples
        {"inet://srv:3050//home/datos/", '/'},
        {"inet://srv:3050/C:\\Datos\\", '\\'},
        {"srv:/home/datos", '/'},
        // a Linux data folder whatever its prefix (the design gave "\" for the first two)
        {"xnet:///var/lib/varenta/", '/'},
        {"/var/lib/varenta/", '/'},
        {"inet://srv//var/lib/varenta/", '/'},
        {"srv:/var/lib/varenta/", '/'},
        {"XNET:///var/lib/varenta/", '/'},
        {"INET://srv:3050//var/lib/varenta/", '/'},
        // Windows data folders
        {"xnet://D:\\Datos\\", '\\'},
        {"D:\\Datos\\", '\\'},
        {"srv:D:\\Datos\\", '\\'},
        {"srv/3051:D:\\Datos\\", '\\'},
        {"\\\\srv\\Datos\\", '\\'},
        {"inet://srv/D:\\Datos\\", '\\'},
        {"", '\\'},
    };
    for (const Caso& c : casos) {
        // Zero is neither of the expected characters, so a call that left the global untouched
        // would fail instead of passing on the previous row's value.
        SeparadorRuta = 0;
        SetPathSeparator(c.texto);
        EXPECT_EQ(SeparadorRuta, c.esperado) << c.texto;
    }
}

// Two syntaxes, two access types and two protocols give eight combinations. Each path that
// DataBasePath builds is fed to SetPathSeparator, so the two functions have to agree on the
// prefixes in use.
TEST(Conexiones, LinuxDataFolderGivesSlashForEveryPathItsConnectionBuilds) {
    const auto guard = SeparadorGuard();
    for (bool legacy : {false, true})
        for (TTipoAcceso tipo : {taLocal, taRemoto})
            for (TProtocolo protocolo : {prTCP, prSPX}) {
                TvrnConexiones con;
                ASSERT_TRUE(con.Add("C", tipo, "srv/3050", protocolo, "/var/lib/varenta/"));
                con.SetConexionActual("C");
                con.SetUsarSintaxisLegacy(legacy);
                SeparadorRuta = 0;
                SetPathSeparator(con.DataBasePath());
                EXPECT_EQ(SeparadorRuta, '/') << con.DataBasePath();
                std::string kx = con.DataBasePath() + "System" + SeparadorRuta + "Config.fdb";
                // A search, not an equality, because the part before the folder changes with
                // syntax and access.
                EXPECT_NE(kx.find("/var/lib/varenta/System/Config.fdb"), std::string::npos) << kx;
            }
}

// The five getters share one message, compared character for character, so a change of wording has
// to be made here as well.
TEST(Conexiones, NothingSelectedRaisesOnEveryProperty) {
    TvrnConexiones con;
    const std::string texto = "No esta asignada una conexión.";
    EXPECT_EQ(Mensaje([&] { con.TipoAcceso(); }), texto);
    EXPECT_EQ(Mensaje([&] { con.ServerName(); }), texto);
    EXPECT_EQ(Mensaje([&] { con.Protocolo(); }), texto);
    EXPECT_EQ(Mensaje([&] { con.DirDatos(); }), texto);
    EXPECT_EQ(Mensaje([&] { con.DataBasePath(); }), texto);
    // ConexionActual is the exception: it answers with an empty name, so callers can ask whether
    // something is selected without catching an error.
    EXPECT_EQ(con.ConexionActual(), "");
}

TEST(Conexiones, SettingsWithoutTheConnectionsKeyLoadAnEmptyList) {
    Entorno e;
    {
        TxmlRegistry reg(e.archivo, "ProgramData");
        reg.OpenKey("\\Software\\Varenta\\Otra", true);
        // No CloseKey here: the registry's destructor writes the file when the block ends.
        reg.WriteString("X", "1");
    }
    // The pass with the file has to come first, since the second one deletes it to check a missing
    // file.
    for (bool conArchivo : {true, false}) {
        if (!conArchivo)
            std::filesystem::remove(e.archivo);
        TvrnConexiones con(e.Fabrica());
        // The leftover entry shows that GetNames replaces the contents of the vector instead of
        // adding to them.
        std::vector<std::string> nombres{"basura"};
        con.GetNames(nombres);
        EXPECT_TRUE(nombres.empty());
        // Load was not called: asking for the names loads the list on demand, and an empty result
        // still counts as loaded.
        EXPECT_TRUE(con.Loaded());
        EXPECT_EQ(Mensaje([&] { con.SetConexionActual("Servidor"); }),
                  "Error al seleccionar conexión. Servidor no existe.");
        EXPECT_EQ(con.ConexionActual(), "");
    }
    // The failed selection is reported by exception alone, without a dialog.
    EXPECT_TRUE(e.dialogos->mensajes.empty());
}

// The same faults that make Add show a warning are passed over without a dialog during Load, and
// the remaining entries still load. Access type takes 0 (remote) or 1 (local), and protocol 0 to
// 2. A server made of blanks counts as missing.
TEST(Conexiones, LoadSkipsInvalidEntriesSilently) {
    Entorno e;
    e.Guarda("Buena", "0", "srv/3051", "0", "/var/lib/varenta/");
    e.Guarda("Sin directorio", "0", "srv", "0", "");
    e.Guarda("Sin directorio 2", "0", "srv", "0", nullptr);
    e.Guarda("Sin servidor", "0", "  ", "0", "/d/");
    // Text that is no integer makes the registry read raise. Load has to treat that as one bad
    // entry and go on with the next.
    e.Guarda("Protocolo malo", "0", "srv", "abc", "/d/");
    e.Guarda("Protocolo fuera", "0", "srv", "3", "/d/");
    e.Guarda("Tipo fuera", "2", "srv", "0", "/d/");
    // The protocol 2 is within range, so the entry is accepted, although a local connection does
    // not keep it.
    e.Guarda("Local", "1", "srv", "2", "/local/");
    e.Guarda("Sin tipo", nullptr, "srv", nullptr, "/d/"); // missing values read as 0
    TvrnConexiones con(e.Fabrica());
    con.Load();
    std::vector<std::string> nombres;
    con.GetNames(nombres);
    // The names come in the order in which the file holds them.
    EXPECT_EQ(nombres, (std::vector<std::string>{"Buena", "Local", "Sin tipo"}));
    EXPECT_TRUE(e.dialogos->mensajes.empty());
    con.SetConexionActual("local");
    EXPECT_EQ(con.ServerName(), ""); // Add drops a local connection's server and protocol
    EXPECT_EQ(con.Protocolo(), prTCP);
    // A bad entry is not a damaged file: the XML is well formed, so nothing is set aside.
    EXPECT_FALSE(std::filesystem::exists(e.archivo + ".bad"));
}

// ConexionActual returns the spelling given to Add, not the one used to select.
TEST(Conexiones, SelectionIgnoresCase) {
    TvrnConexiones con;
    ASSERT_TRUE(con.Add("Servidor Central", taRemoto, "srv", prTCP, "/d/"));
    con.SetConexionActual("SERVIDOR central");
    EXPECT_EQ(con.ConexionActual(), "Servidor Central");
    EXPECT_EQ(con.ServerName(), "srv");
    // The name holds letters outside ASCII, so folding only A to Z would not match "AÑO ñANDÚ".
    ASSERT_TRUE(con.Add("Año Ñandú", taRemoto, "srv2", prTCP, "/d/"));
    con.SetConexionActual("AÑO ñANDÚ");
    EXPECT_EQ(con.ServerName(), "srv2");
    // A failed selection leaves nothing selected.
    EXPECT_THROW(con.SetConexionActual("Otra"), EVrnError);
    EXPECT_THROW(con.ServerName(), EVrnError);
}

// Each row breaks one rule and expects one warning and a false result. Names are compared trimmed
// and without regard to case, so "UNO" and " Uno " both clash with "Uno". The server is checked
// only for remote entries; the folder is required for both kinds.
TEST(Conexiones, AddValidatesWithWarnings) {
    Entorno e;
    TvrnConexiones con(e.Fabrica());
    ASSERT_TRUE(con.Add("Uno", taRemoto, "srv", prTCP, "/d/"));
    struct Caso {
        const char* nombre;
        TTipoAcceso tipo;
        const char* servidor;
        const char* dir;
        const char* mensaje;
    } casos[] = {
        {"", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {"   ", taLocal, "", "/d/", "El nombre de la conexión no es válido."},
        {"UNO", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {" Uno ", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {"Dos", taRemoto, "", "/d/", "El nombre del servidor no es válido."},
        {"Dos", taRemoto, " \t", "/d/", "El nombre del servidor no es válido."},
        {"Dos", taRemoto, "srv", "", "El directorio de datos de la conexión no es válido."},
        {"Dos", taLocal, "", "  ", "El directorio de datos de la conexión no es válido."},
        // names that the settings file cannot keep apart or keep at all
        {"A\\B", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {"_X", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {"X_", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {"-x", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {"Nº 1", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
        {"a/b", taRemoto, "srv", "/d/", "El nombre de la conexión no es válido."},
    };
    for (const Caso& c : casos) {
        // Both records are emptied for each row, so index 0 below belongs to this call.
        e.dialogos->mensajes.clear();
        e.dialogos->tipos.clear();
        EXPECT_FALSE(con.Add(c.nombre, c.tipo, c.servidor, prTCP, c.dir)) << c.nombre;
        // ASSERT rather than EXPECT: the next lines index the vectors and must not run on empty
        // ones.
        ASSERT_EQ(e.dialogos->mensajes.size(), 1u) << c.nombre;
        EXPECT_EQ(e.dialogos->mensajes[0], c.mensaje) << c.nombre;
        EXPECT_EQ(e.dialogos->tipos[0], mtWarning);
    }
    ASSERT_TRUE(con.Add("Mi Servidor", taRemoto, "srv", prTCP, "/d/"));
    EXPECT_FALSE(con.Add("Mi_Servidor", taRemoto, "srv", prTCP, "/d/")); // the same element in the file
    EXPECT_TRUE(con.Add("Dos", taLocal, "", prTCP, "/d/"));
    // No XML name may begin with a digit, yet this one is allowed, because the key path wraps such
    // a segment in underscores, as "9a" becomes "_9a_".
    EXPECT_TRUE(con.Add("2026 Sucursal", taLocal, "", prTCP, "/d/"));
    EXPECT_TRUE(con.Add("Con_guion", taLocal, "", prTCP, "/d/")); // read back as "Con guion", same key
    // Uno, Mi Servidor, Dos, 2026 Sucursal and Con_guion; the refused calls added nothing.
    EXPECT_EQ(con.Count(), 5);
}

// The selection belongs to a connection, not to a position: removing "A" moves "C" from the third
// place to the second, and the getters must still answer for "C".
TEST(Conexiones, DeleteKeepsTheSelectionOnTheSameConnection) {
    TvrnConexiones con;
    // Each server carries its connection's name, so a selection that slipped to a neighbour would
    // show in ServerName.
    for (const char* n : {"A", "B", "C", "D"})
        ASSERT_TRUE(con.Add(n, taRemoto, std::string("srv-") + n, prTCP, "/d/"));
    con.SetConexionActual("C");
    con.Delete("a"); // before the selected one
    EXPECT_EQ(con.ConexionActual(), "C");
    EXPECT_EQ(con.ServerName(), "srv-C");
    con.Delete("D"); // after it
    EXPECT_EQ(con.ServerName(), "srv-C");
    // An unknown name is ignored: no exception, and the selection stays.
    con.Delete("No existe");
    EXPECT_EQ(con.ServerName(), "srv-C");
    con.Delete("c"); // the selected one
    EXPECT_EQ(con.ConexionActual(), "");
    EXPECT_THROW(con.ServerName(), EVrnError);
}

TEST(Conexiones, ClearAndLoadDropTheSelection) {
    Entorno e;
    e.Guarda("A", "0", "srv", "0", "/d/");
    TvrnConexiones con(e.Fabrica());
    con.Load();
    con.SetConexionActual("A");
    // "A" is still in the file and comes back, but the reload drops the selection all the same.
    // Callers have to select again after Load.
    con.Load();
    EXPECT_EQ(con.ConexionActual(), "");
    EXPECT_THROW(con.DirDatos(), EVrnError);
    con.SetConexionActual("A");
    con.Clear();
    EXPECT_EQ(con.Count(), 0);
    EXPECT_THROW(con.DirDatos(), EVrnError);
}

TEST(Conexiones, SaveWritesEveryConnectionAndLoadReadsThemBack) {
    Entorno e;
    e.Guarda("Vieja", "0", "srv", "0", "/vieja/");
    {
        TxmlRegistry reg(e.archivo, "ProgramData");
        reg.OpenKey("\\Software\\Varenta\\2026\\Ventas", true);
        reg.WriteString("Ancho", "800"); // other settings survive a save
    }
    // Taken before the save, to compare with the history copy that the save leaves.
    std::string antes = ReadAll(e.archivo);
    {
        TvrnConexiones con(e.Fabrica());
        con.Load();
        con.Delete("Vieja");
        ASSERT_TRUE(con.Add("Servidor 1", taRemoto, "srv/3051", prSPX, "/var/lib/varenta/"));
        ASSERT_TRUE(con.Add("Local", taLocal, "", prTCP, "C:\\Datos\\"));
        ASSERT_TRUE(con.Add("Año 2026", taRemoto, "srv", prNetBeui, "Datos\\"));
        ASSERT_TRUE(con.Add("2026 Sucursal", taLocal, "", prTCP, "/s/"));
        ASSERT_TRUE(con.Add("Con_guion", taLocal, "", prTCP, "/n/"));
        // Saving replaces the stored list as a whole, including the removal of "Vieja", while keys
        // outside Conexiones stay.
        con.Save();
    }
    // With two writes, the history copy would hold the half-done state between them instead of the
    // old list.
    EXPECT_EQ(ReadAll(e.dir.file("ProgramData.~001~")), antes); // one write: history holds the old list
    TvrnConexiones con(e.Fabrica());
    std::vector<std::string> nombres;
    con.GetNames(nombres);
    // "Con_guion" returns as "Con guion": blanks are stored as underscores, and underscores are
    // read as blanks.
    EXPECT_EQ(nombres, (std::vector<std::string>{"Servidor 1", "Local", "Año 2026", "2026 Sucursal", "Con guion"}));
    con.SetConexionActual("Servidor 1");
    EXPECT_EQ(con.TipoAcceso(), taRemoto);
    EXPECT_EQ(con.ServerName(), "srv:3051");
    EXPECT_EQ(con.Protocolo(), prSPX);
    EXPECT_EQ(con.DirDatos(), "/var/lib/varenta/");
    con.SetConexionActual("Local");
    EXPECT_EQ(con.DataBasePath(), "xnet://C:\\Datos\\");
    con.SetConexionActual("año 2026");
    con.SetUsarSintaxisLegacy(true);
    // The NetBeui form of the old syntax: "\\srv\" followed by the stored folder "Datos\".
    EXPECT_EQ(con.DataBasePath(), "\\\\srv\\Datos\\");

    TxmlRegistry reg(e.archivo, "ProgramData");
    EXPECT_TRUE(reg.OpenKey("\\Software\\Varenta\\2026\\Ventas", false));
    EXPECT_EQ(reg.ReadString("Ancho"), "800");
    // Rewriting only the current entries would leave this key behind, and the deleted connection
    // would return on the next load.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Varenta\\Conexiones\\Vieja", false));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Varenta\\Conexiones\\Servidor 1", false));
    std::vector<std::string> valores;
    reg.GetValueNames(valores);
    EXPECT_EQ(valores,
              (std::vector<std::string>{"Tipo de acceso", "Nombre del servidor", "Protocolo", "Directorio de datos"}));
    // The protocol is stored as its number; prSPX is 2.
    EXPECT_EQ(reg.ReadInteger("Protocolo"), 2);
}

// An empty list must still be written. If Save skipped it, "A" would remain in the file and come
// back.
TEST(Conexiones, SavingAnEmptyListRemovesTheStoredConnections) {
    Entorno e;
    e.Guarda("A", "0", "srv", "0", "/d/");
    {
        TvrnConexiones con(e.Fabrica());
        con.Load();
        con.Delete("A");
        con.Save();
    }
    TvrnConexiones con(e.Fabrica());
    con.Load();
    EXPECT_EQ(con.Count(), 0);
}

TEST(Conexiones, DefaultStoreIsTheMachineWideFile) {
    ScratchDir dir;
    // Set before the first list is built, because the default store takes its folder from this
    // variable.
    vrntest::EnvGuard env("VRN_COMMON_APPDATA", dir.path());
    {
        TvrnConexiones con;
        ASSERT_TRUE(con.Add("S", taRemoto, "srv", prTCP, "/d/"));
        con.Save();
    }
    // The save also creates the Varenta folder, which the scratch folder did not have.
    EXPECT_TRUE(std::filesystem::exists(dir.file("Varenta/ProgramData.xml")));
    TvrnConexiones con;
    std::vector<std::string> nombres;
    con.GetNames(nombres);
    EXPECT_EQ(nombres, std::vector<std::string>{"S"});
}
