/*
 * Runs the web variant of the file utilities against a fake host and real folders on disk. The
 * fixture registers the host in static state of the class, so calls through the shared instance
 * ask it for the workspace and hand it the downloads. Inside the workspace there is one folder per
 * process, named by its process id, and inside that one "{GUID}" folder per request, where the
 * resulting files go. The tests follow a path from the request to its folder and then to the
 * recorded download. As the registration is static, it has to be removed after each test, before
 * the host is destroyed.
 */
#include "ArchivoUtilsCybeleVrn.h"

#include "ArchivoUtilsPruebas.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

using namespace vrn;
using vrntest::LeerZip;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

namespace fs = std::filesystem;

// The web host's side as this program sees it: a workspace folder and a record of downloads.
class HostDePrueba : public IvrnHostWeb {
public:
    std::string workspace;
    // When set, CarpetaWorkspace throws, which stands for a host that does not answer; the class
    // is expected to fall back to its default folders.
    bool falla = false;
    // Paths in the order they were requested. The list is not cleared within a test, so the
    // expected sizes count up from call to call.
    std::vector<std::string> descargas;
    // Starts with two bits set so that the option test can show they survive when another bit is
    // switched on and off.
    std::uint32_t opciones = 0x21;

    std::string CarpetaWorkspace() override {
        if (falla)
            throw std::runtime_error("el host no responde");
        return workspace;
    }
    void DescargarArchivo(const std::string& ruta) override { descargas.push_back(ruta); }
    std::uint32_t Opciones() override { return opciones; }
    void SetOpciones(std::uint32_t o) override { opciones = o; }
};

const TvrnArchivoUtilsCybele& Web() { return TvrnArchivoUtilsCybele::Instancia(); }

class ArchivoUtilsCybele : public ::testing::Test {
protected:
    void SetUp() override {
        workspace = ws.path() + "/w";
        fs::create_directories(workspace);
        host.workspace = workspace; // without its final "/": the class adds it
        TvrnArchivoUtilsCybele::SetHostWeb(&host);
        // Only the expected path is worked out here; the folder itself is not created, which the
        // first test relies on.
        proceso = workspace + "/" + std::to_string(::getpid()) + "/";
    }
    // The class holds a plain pointer to a member of this fixture, which would dangle once the
    // fixture is gone.
    void TearDown() override { TvrnArchivoUtilsCybele::SetHostWeb(nullptr); }

    // A request folder as the class makes them: "{GUID}" directly in the process folder.
    static bool EsCarpetaDeSolicitud(const std::string& carpeta, const std::string& proceso) {
        // 39 is "{" + 36 characters + "}" + "/". With n as the length of the process folder, the
        // braces are at n and n + 37 and the slash at n + 38. The length is checked first so that
        // these positions exist; the 36 characters between the braces are not looked at.
        if (carpeta.size() != proceso.size() + 39 || carpeta.compare(0, proceso.size(), proceso) != 0)
            return false;
        return carpeta[proceso.size()] == '{' && carpeta[proceso.size() + 37] == '}' &&
               carpeta.back() == '/' && fs::is_directory(carpeta);
    }

    // The workspace is the subfolder "w" of this one, so tests can create neighbours beside it
    // that are outside the workspace.
    ScratchDir ws;
    HostDePrueba host;
    std::string workspace;
    std::string proceso;
};

} // namespace

TEST_F(ArchivoUtilsCybele, TheWorkspaceFolders) {
    EXPECT_EQ(TvrnArchivoUtilsCybele::GetCarpetaWorkspace(), workspace + "/");
    EXPECT_EQ(TvrnArchivoUtilsCybele::GetRutaSesionCybele(), proceso);
    EXPECT_FALSE(fs::exists(proceso)); // not created by asking

    // A host that fails, answers nothing, or is absent gives the default folders.
    const std::string porOmision = "/srv/Cybele Software/Thinfinity/";
    // Either ending is accepted, so the test does not fix which of the two default folders is
    // chosen.
    auto esPorOmision = [&](const std::string& w) {
        return w == porOmision + "Workspace/" || w == porOmision + "VirtualUI/";
    };
    host.falla = true;
    EXPECT_TRUE(esPorOmision(TvrnArchivoUtilsCybele::GetCarpetaWorkspace()));
    // The failure is switched off first, so that the next result comes from the empty answer and
    // not from the exception.
    host.falla = false;
    host.workspace = "";
    EXPECT_TRUE(esPorOmision(TvrnArchivoUtilsCybele::GetCarpetaWorkspace()));
    TvrnArchivoUtilsCybele::SetHostWeb(nullptr);
    EXPECT_TRUE(esPorOmision(TvrnArchivoUtilsCybele::GetCarpetaWorkspace()));
}

TEST_F(ArchivoUtilsCybele, TheWorkingFolder) {
    TArchivoConfig cfg; // GenerarSubCarpeta starts True
    std::string a, b;
    ASSERT_TRUE(Web().GetCarpetaTemp(cfg, a, nullptr));
    ASSERT_TRUE(Web().GetCarpeta(cfg, b, nullptr));
    EXPECT_TRUE(EsCarpetaDeSolicitud(a, proceso)) << a;
    EXPECT_TRUE(EsCarpetaDeSolicitud(b, proceso)) << b;
    EXPECT_NE(a, b); // a new one for every request

    // Without subfolders the process folder itself is returned, shared by the requests of this
    // process.
    cfg.GenerarSubCarpeta = false;
    ASSERT_TRUE(Web().GetCarpetaUserProfile(cfg, a, nullptr));
    EXPECT_EQ(a, proceso);
    // The settings-tree form always takes a fresh request folder.
    ASSERT_TRUE(Web().GetCarpeta(nullptr, "Clave", a, nullptr));
    EXPECT_TRUE(EsCarpetaDeSolicitud(a, proceso));
}

TEST_F(ArchivoUtilsCybele, AnotherProcessFolderIsNotUsed) {
    ScratchDir otra;
    // The link has the name the process folder should have. Creating a request folder through it
    // would put files into a folder elsewhere, so the call must fail and leave the target empty.
    fs::create_symlink(otra.path(), workspace + "/" + std::to_string(::getpid()));
    TArchivoConfig cfg;
    std::string carpeta;
    TvrnParametrosError err;
    EXPECT_FALSE(Web().GetCarpetaTemp(cfg, carpeta, &err));
    EXPECT_FALSE(err.OcurrioError()); // folder failures carry no message
    EXPECT_TRUE(fs::is_empty(otra.path()));

    // And a workspace that cannot hold the process folder.
    host.workspace = workspace + "/no/existe";
    // Not even the parent of this workspace exists. The class must report failure and not create
    // the chain of folders.
    EXPECT_FALSE(Web().GetCarpetaTemp(cfg, carpeta, &err));
    EXPECT_FALSE(err.OcurrioError());
}

TEST_F(ArchivoUtilsCybele, WebHostPathComparesCanonicalComponents) {
    const std::string sub = proceso + "{ABC}";
    fs::create_directories(sub);
    ScratchDir fuera;
    // By its text a path through this link lies in the process folder; only resolving the link
    // shows that it leads out.
    fs::create_symlink(fuera.path(), proceso + "enlace");
    // ".../w2" begins with the text ".../w", so a plain prefix comparison would take it for the
    // workspace.
    fs::create_directories(workspace + "2/" + std::to_string(::getpid()) + "/x");

    struct Caso { std::string ruta; std::string extension; bool sinCambio; };
    // For the path with three "..", the steps go from {ABC} to the process folder, to the
    // workspace and to its parent, so r.zip ends up outside. "{ABC}" is accepted as a request
    // folder although it is no GUID.
    const Caso casos[] = {
        {sub + "/r.zip", ".zip", true},
        {sub + "/R.ZIP", ".zip", true},                                    // extension in any case
        {proceso + "{ABC}/../{ABC}/r.zip", ".zip", true},                  // resolves inside
        {sub + "/r.txt", ".zip", false},                                   // wrong extension
        {proceso + "r.zip", ".zip", false},                                // no request folder
        {sub + "/mas/r.zip", ".zip", false},                               // one level too deep
        {sub + "/../../../r.zip", ".zip", false},                          // ".." leads out
        {proceso + "enlace/r.zip", ".zip", false},                         // a link leads out
        {workspace + "2/" + std::to_string(::getpid()) + "/x/r.zip", ".zip", false}, // same prefix
        {"/tmp/x/r.zip", ".zip", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ruta);
        std::string resultado;
        // A path that is not accepted is no error: the call still returns true and gives a path in
        // a new request folder instead.
        ASSERT_TRUE(TvrnArchivoUtilsCybele::GetRutaHostWeb(c.ruta, c.extension, resultado));
        if (c.sinCambio) {
            // An accepted path comes back in canonical form, so "{ABC}/../{ABC}/r.zip" is returned
            // as "{ABC}/r.zip".
            EXPECT_EQ(resultado, fs::weakly_canonical(c.ruta).string());
        } else {
            std::string carpeta = resultado.substr(0, resultado.rfind('/') + 1);
            EXPECT_TRUE(EsCarpetaDeSolicitud(carpeta, proceso)) << resultado;
        }
    }

    // A case-different workspace is another folder on this file system.
    std::string mayusculas = workspace;
    // At least the final "w" changes, so the two paths differ on any machine. The cast to unsigned
    // char is needed because toupper is undefined for negative values other than EOF.
    for (char& ch : mayusculas)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string resultado;
    ASSERT_TRUE(TvrnArchivoUtilsCybele::GetRutaHostWeb(
        mayusculas + "/" + std::to_string(::getpid()) + "/{ABC}/r.zip", ".zip", resultado));
    EXPECT_NE(resultado, mayusculas + "/" + std::to_string(::getpid()) + "/{ABC}/r.zip");
}

TEST_F(ArchivoUtilsCybele, WebHostPathFileName) {
    struct Caso { std::string ruta; std::string extension; std::string nombre; };
    // An empty nombre means that no usable name can be taken from the path and a generated one is
    // expected.
    const Caso casos[] = {
        {"/home/ana/ventas.zip", ".zip", "ventas.zip"},
        {"ventas.ZIP", ".zip", "ventas.ZIP"},
        {"/home/ana/ventas.txt", ".zip", ""}, // lacks the extension: a new name
        {"/home/ana/", ".zip", ""},
        {"", ".pdf", ""},
        {"/home/ana/..", "", ""},             // never a name that leaves the folder
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ruta);
        std::string resultado;
        ASSERT_TRUE(TvrnArchivoUtilsCybele::GetRutaHostWeb(c.ruta, c.extension, resultado));
        std::string carpeta = resultado.substr(0, resultado.rfind('/') + 1);
        std::string nombre = resultado.substr(carpeta.size());
        EXPECT_TRUE(EsCarpetaDeSolicitud(carpeta, proceso));
        if (!c.nombre.empty()) {
            EXPECT_EQ(nombre, c.nombre);
        } else {
            // A generated name is 36 characters, without braces, plus the extension: 40 for ".pdf"
            // and 36 when the extension is empty.
            EXPECT_EQ(nombre.size(), 36 + c.extension.size()) << nombre;
            EXPECT_EQ(nombre.substr(36), c.extension);
        }
    }
}

TEST_F(ArchivoUtilsCybele, AZipGoesToTheWorkspaceAndIsDownloaded) {
    ScratchDir datos;
    WriteAll(datos.file("a.txt"), "a");
    WriteAll(datos.file("b.txt"), "b");
    TArchivoConfig cfg;
    cfg.RutaOrigen = datos.file("a.txt");
    cfg.Ruta = "/home/ana/resultado.zip";
    TvrnParametrosError err;
    ASSERT_TRUE(Web().ComprimirArchivoAZip(cfg, &err)) << err.TextoExcepcion();
    ASSERT_EQ(host.descargas.size(), 1u);
    // The host's record is where the test learns the final path, since the file went to a new
    // request folder and not to the path in cfg.
    const std::string zip = host.descargas[0];
    EXPECT_EQ(zip.substr(zip.rfind('/') + 1), "resultado.zip");
    EXPECT_TRUE(EsCarpetaDeSolicitud(zip.substr(0, zip.rfind('/') + 1), proceso));
    auto leido = LeerZip(zip);
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->at("a.txt").contenido, "a");
    EXPECT_FALSE(fs::exists("/home/ana/resultado.zip"));

    // A path already in the workspace is used as it is.
    const std::vector<std::string> lista{datos.file("a.txt"), datos.file("b.txt")};
    // This path already lies in a request folder, so the download must name exactly the same file
    // and no new folder.
    cfg.Ruta = zip;
    cfg.ListaArchivos = &lista;
    ASSERT_TRUE(Web().ComprimirArchivosAZip(cfg, &err));
    ASSERT_EQ(host.descargas.size(), 2u);
    EXPECT_EQ(host.descargas[1], zip);
    EXPECT_EQ(LeerZip(zip)->size(), 2u);

    cfg.RutaOrigen = datos.path();
    // With no path the name is generated, so only its extension can be checked.
    cfg.Ruta = "";
    ASSERT_TRUE(Web().ComprimirCarpetaAZip(cfg, &err));
    ASSERT_EQ(host.descargas.size(), 3u);
    EXPECT_EQ(host.descargas[2].substr(host.descargas[2].size() - 4), ".zip");

    // Nothing to add: no download.
    cfg.RutaOrigen = datos.file("no-existe.txt");
    EXPECT_FALSE(Web().ComprimirArchivoAZip(cfg, &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible generar el archivo Zip.");
    EXPECT_EQ(host.descargas.size(), 3u);
}

TEST_F(ArchivoUtilsCybele, ASavedTextIsDownloaded) {
    ScratchDir datos;
    TArchivoConfig cfg;
    // Unlike the zip paths above, this one is outside the workspace and is still used as given,
    // both for writing and for the download.
    cfg.Ruta = datos.file("nota.txt");
    cfg.Contenido = "línea";
    cfg.Encodig = encANSI;
    ASSERT_TRUE(Web().GuardarArchivoTexto(cfg, nullptr));
    // The accented letter takes two bytes in UTF-8 and the single byte ED in the ANSI encoding, so
    // the file has five bytes and not six.
    EXPECT_EQ(ReadAll(cfg.Ruta), "l\xEDnea");
    EXPECT_EQ(host.descargas, (std::vector<std::string>{cfg.Ruta}));

    TvrnParametrosError err;
    // The folder "no" does not exist, so the write fails, and a file that was not written must not
    // be offered for download.
    EXPECT_FALSE(Web().GuardarArchivoTexto("x", datos.file("no/hay.txt"), encNinguno, &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible guardar el documento de texto.");
    EXPECT_EQ(host.descargas.size(), 1u);
}

TEST_F(ArchivoUtilsCybele, AbrirArchivoDownloadsTheFile) {
    ScratchDir datos;
    WriteAll(datos.file("r.pdf"), "%PDF");
    TArchivoConfig cfg;
    cfg.Ruta = datos.file("r.pdf");
    // The result is 1000 in all three cases, so it does not tell whether a file was found. Only
    // the list of downloads shows it: the absent file and the empty path add nothing.
    EXPECT_EQ(Web().AbrirArchivo(cfg, nullptr), 1000);
    cfg.Ruta = datos.file("no-existe.pdf");
    EXPECT_EQ(Web().AbrirArchivo(cfg, nullptr), 1000);
    cfg.Ruta = "";
    EXPECT_EQ(Web().AbrirArchivo(cfg, nullptr), 1000);
    EXPECT_EQ(host.descargas, (std::vector<std::string>{datos.file("r.pdf")}));
}

TEST_F(ArchivoUtilsCybele, AutomaticDownloadKeepsTheOtherOptions) {
    TvrnArchivoUtilsCybele::ConfiguraDescargaAutomatica(true);
    // 0x21 with the bit 0x1000 gives 0x1021. The repeated call must leave it so; adding instead of
    // setting the bit would give 0x2021. Switching off clears that bit alone and returns to 0x21.
    EXPECT_EQ(host.opciones, 0x1021u);
    TvrnArchivoUtilsCybele::ConfiguraDescargaAutomatica(true);
    EXPECT_EQ(host.opciones, 0x1021u);
    TvrnArchivoUtilsCybele::ConfiguraDescargaAutomatica(false);
    EXPECT_EQ(host.opciones, 0x21u);
    TvrnArchivoUtilsCybele::SetHostWeb(nullptr);
    TvrnArchivoUtilsCybele::ConfiguraDescargaAutomatica(true); // no host: nothing to do
    TvrnArchivoUtilsCybele::DescargarArchivo("/etc/hostname");
}

TEST_F(ArchivoUtilsCybele, SeleccionarCarpetaInsideTheWorkspace) {
    fs::create_directories(workspace + "/compartido");
    // This folder exists, so "/../afuera" is turned down for where it lies and not for being
    // absent.
    fs::create_directories(ws.path() + "/afuera");
    ScratchDir fuera;
    struct Caso { std::string ruta; std::string esperada; };
    // An empty esperada stands for a new request folder, which replaces a choice that is absent or
    // outside. Accepted folders, the workspace itself among them, come back resolved and without a
    // final "/".
    const Caso casos[] = {
        {workspace + "/compartido", workspace + "/compartido"},
        {workspace + "/", workspace},
        {workspace + "/compartido/../compartido/", workspace + "/compartido"},
        {workspace + "/no-existe", ""},
        {workspace + "/../afuera", ""},
        {fuera.path(), ""},
        {"", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ruta);
        TArchivoConfig cfg;
        cfg.Ruta = c.ruta;
        std::string carpeta;
        ASSERT_TRUE(Web().SeleccionarCarpeta(cfg, carpeta, nullptr));
        if (c.esperada.empty())
            EXPECT_TRUE(EsCarpetaDeSolicitud(carpeta, proceso)) << carpeta;
        else
            EXPECT_EQ(carpeta, c.esperada);
    }
}

TEST_F(ArchivoUtilsCybele, AFilePathOnlyWithASimpleName) {
    TArchivoConfig cfg;
    std::string ruta;
    // The name must be a single component: empty, dot names and anything with a "/" are refused,
    // even "sub/a.txt", which would stay inside the folder.
    for (const char* nombre : {"", ".", "..", "../fuera.txt", "sub/a.txt", "/etc/passwd"}) {
        SCOPED_TRACE(nombre);
        cfg.NombreArchivo = nombre;
        EXPECT_FALSE(Web().GetRutaArchivo(cfg, ruta, nullptr));
    }
    cfg.NombreArchivo = "Reporte de ventas.xlsx";
    ASSERT_TRUE(Web().GetRutaArchivo(cfg, ruta, nullptr));
    EXPECT_TRUE(EsCarpetaDeSolicitud(ruta.substr(0, ruta.rfind('/') + 1), proceso));
    EXPECT_EQ(ruta.substr(ruta.rfind('/') + 1), "Reporte de ventas.xlsx");
    // In this form the output path comes before the file name.
    ASSERT_TRUE(Web().GetRutaArchivo(nullptr, "Clave", ruta, "otro.csv", nullptr));
    EXPECT_EQ(ruta.substr(ruta.rfind('/') + 1), "otro.csv");

    // Nothing is remembered under the web host.
    TArchivoConfig guardar;
    guardar.RegPath = "\\Software\\Varenta";
    guardar.RegClave = "Carpeta";
    guardar.RegValor = "/x";
    // Both forms return false even though key, value name and value are all given.
    EXPECT_FALSE(Web().GuardarCarpeta(guardar, nullptr));
    EXPECT_FALSE(Web().GuardarCarpeta(nullptr, "Carpeta", "/x", nullptr));
}

TEST_F(ArchivoUtilsCybele, TemporaryReportsNotAvailable) {
    TvrnReporte reporte;
    reporte.NombreArchivoTexto = "/home/ana/ventas.csv";
    std::string ruta;
    TvrnParametrosError err;
    EXPECT_FALSE(Web().GuardarArchivoTemporal(reporte, ruta, &err));
    // The path is filled in although the call fails: the last part of the report's own path is
    // kept as the name.
    EXPECT_EQ(ruta.substr(ruta.rfind('/') + 1), "ventas.csv");
    EXPECT_EQ(err.MensajeError(), "No fue posible guardar el documento.");
    EXPECT_FALSE(Web().GuardarArchivoPDFTemporal(reporte, ruta, &err));
    // ruta still held the ".csv" path of the first call, so this shows that the second call wrote
    // its own.
    EXPECT_EQ(ruta.substr(ruta.size() - 4), ".pdf");
    EXPECT_EQ(err.MensajeError(), "No fue posible guardar el documento PDF.");
    EXPECT_TRUE(host.descargas.empty());
}
