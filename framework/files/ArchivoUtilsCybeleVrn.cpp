/*
 * Gives the files of a web session a place in the workspace and hands finished ones to the browser
 * through the registered host. Paths are built in steps: the workspace, a folder named after the
 * process id, then, if the configuration asks for it, a fresh subfolder per call. The report and
 * zip operations pick a path with GetRutaHostWeb, let the writing code fill it, and the zip ones
 * then start the download. The only shared state is the host pointer, so the host has to be set
 * before the first call that should use its workspace or reach the browser.
 */
#include "ArchivoUtilsCybeleVrn.h"

#include "Utf8Funcs.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Not owned. The atomic covers the pointer alone, so the host must outlive any call that has
// already loaded it. Null means default folders and no downloads.
std::atomic<IvrnHostWeb*> gHost{nullptr};

// An empty text stays empty, since adding the bar would turn it into the root folder.
std::string ConBarraFinal(std::string s) {
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

// The path with links and "." / ".." resolved, without a final "/"; empty when it cannot be.
fs::path Canonica(const std::string& ruta) {
    if (ruta.empty())
        return {};
    std::error_code ec;
    // weakly_canonical resolves the part that exists and only normalises the rest, so the path of
    // a file not yet written works too.
    fs::path p = fs::weakly_canonical(fs::path(ruta), ec);
    if (ec)
        return {};
    std::string s = p.string();
    // A final "/" would show up as an empty last component when the path is iterated and upset the
    // comparison in PartesDebajo. The size test keeps the root "/" whole.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return fs::path(s);
}

// The components of `ruta` below `carpeta` (both canonical; none when they are the same);
// nullopt when `ruta` is not inside `carpeta`. Whole components are compared, with the file
// system's own case rule.
std::optional<std::vector<std::string>> PartesDebajo(const fs::path& carpeta, const fs::path& ruta) {
    if (carpeta.empty() || ruta.empty())
        return std::nullopt;
    auto c = carpeta.begin();
    auto r = ruta.begin();
    // With the folder "/w/12", the path "/w/123/x" is outside, because "12" and "123" differ as
    // components although the text begins alike; "/w/12/g/a.pdf" leaves "g" and "a.pdf".
    for (; c != carpeta.end(); ++c, ++r) {
        if (r == ruta.end() || *c != *r)
            return std::nullopt;
    }
    std::vector<std::string> partes;
    for (; r != ruta.end(); ++r)
        partes.push_back(r->string());
    return partes;
}

bool TerminaSinMayusculas(const std::string& texto, const std::string& final) {
    // Without this test the unsigned subtraction below would wrap round and substr would throw.
    if (final.size() > texto.size())
        return false;
    return SameText(std::string_view(texto).substr(texto.size() - final.size()), final);
}

bool EsNombreSimple(const std::string& nombre) {
    if (nombre.empty() || nombre == "." || nombre == "..")
        return false;
    // The bytes are read as unsigned so that those of UTF-8 letters, 0x80 and above, are not taken
    // for negative values below 0x20 and refused.
    for (unsigned char c : nombre) {
        if (c == '/' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The process folder may already exist, but only as our own real folder: a link or someone
// else's folder in a shared workspace would let another party choose where our files go.
bool CrearCarpetaProceso(std::string carpeta) {
    // Without the final "/", lstat looks at a link itself rather than at its target.
    while (carpeta.size() > 1 && carpeta.back() == '/')
        carpeta.pop_back();
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // mkdir makes the last level only, so the workspace itself must already exist. If something
    // took the name after the lstat, mkdir fails and so does the call.
    return ::mkdir(carpeta.c_str(), 0777) == 0;
}

} // namespace

const TvrnArchivoUtilsCybele& TvrnArchivoUtilsCybele::Instancia() {
    static const TvrnArchivoUtilsCybele instancia;
    return instancia;
}

void TvrnArchivoUtilsCybele::SetHostWeb(IvrnHostWeb* host) { gHost.store(host); }

// The result ends in "/", which GetRutaSesionCybele relies on when it appends the process id. The
// host is asked on every call; an empty answer or an exception leads to the defaults.
std::string TvrnArchivoUtilsCybele::GetCarpetaWorkspace() {
    if (IvrnHostWeb* host = gHost.load()) {
        try {
            std::string carpeta = host->CarpetaWorkspace();
            if (!carpeta.empty())
                return ConBarraFinal(carpeta);
        } catch (...) {
            // Any trouble asking the host selects the default folders.
        }
    }
    std::string base = GetCarpetaDocPublicosWindows() + "Cybele Software/Thinfinity/";
    if (ExisteCarpeta(base + "Workspace"))
        return base + "Workspace/";
    return base + "VirtualUI/";
}

// Only builds the text: workspace "/srv/ws" and process 4321 give "/srv/ws/4321/". The folder is
// created by GetCarpetaTrabajo.
std::string TvrnArchivoUtilsCybele::GetRutaSesionCybele() {
    return GetCarpetaWorkspace() + std::to_string(::getpid()) + "/";
}

// Returns nothing about the outcome: a missing file, no host and a host that throws all look the
// same to the caller.
void TvrnArchivoUtilsCybele::DescargarArchivo(const std::string& ruta) {
    if (ruta.empty() || !ExisteArchivo(ruta))
        return;
    if (IvrnHostWeb* host = gHost.load()) {
        try {
            host->DescargarArchivo(ruta);
        } catch (...) {
            // A download that the host refuses is the user's to retry; the file stays.
        }
    }
}

void TvrnArchivoUtilsCybele::ConfiguraDescargaAutomatica(bool activo) {
    if (IvrnHostWeb* host = gHost.load()) {
        try {
            // The current options are read first so that only the automatic download bit changes
            // and the others go back as they were.
            std::uint32_t opciones = host->Opciones();
            if (activo)
                opciones |= OpcionDescargaAutomatica;
            else
                opciones &= ~OpcionDescargaAutomatica;
            host->SetOpciones(opciones);
        } catch (...) {
        }
    }
}

// `carpeta` is written only on success and then ends in "/", so callers can append a file name
// directly.
bool TvrnArchivoUtilsCybele::GetCarpetaTrabajo(const TArchivoConfig& config, std::string& carpeta) {
    std::string proceso = GetRutaSesionCybele();
    if (!CrearCarpetaProceso(proceso))
        return false;
    if (!config.GenerarSubCarpeta) {
        carpeta = proceso;
        return true;
    }
    std::string guid = GenerarNombreArchivo("");
    if (guid.empty())
        return false;
    std::string sub = proceso + "{" + guid + "}";
    // An existing folder counts as a failure here, unlike the process folder, so two requests
    // never end up sharing one subfolder.
    if (::mkdir(sub.c_str(), 0777) != 0)
        return false;
    carpeta = sub + "/";
    return true;
}

// Settles the path where a file is to be written; it may create folders but never copies or moves
// the file. With ".pdf", a path such as "/srv/ws/4321/{g}/a.pdf" inside this process's folder is
// kept, "/home/u/a.pdf" becomes "a.pdf" in a new working folder, and "/home/u/a.txt" gets a
// generated name there.
bool TvrnArchivoUtilsCybele::GetRutaHostWeb(const std::string& ruta, const std::string& extension,
                                            std::string& resultado) {
    // Already ours: a file directly inside one request folder of this process. The test is made
    // on the resolved path, so neither ".." nor a link can lead out of the process folder.
    fs::path canonica = Canonica(ruta);
    auto partes = PartesDebajo(Canonica(GetRutaSesionCybele()), canonica);
    if (partes && partes->size() == 2 && EsNombreSimple((*partes)[0]) &&
        EsNombreSimple((*partes)[1]) && TerminaSinMayusculas((*partes)[1], extension)) {
        resultado = canonica.string();
        return true;
    }
    std::string carpeta;
    if (!GetCarpetaTrabajo(TArchivoConfig{}, carpeta))
        return false;
    auto slash = ruta.rfind('/');
    std::string nombre = slash == std::string::npos ? ruta : ruta.substr(slash + 1);
    // A path ending in "/" leaves an empty name, which is refused here and replaced by a generated
    // one as well.
    if (!EsNombreSimple(nombre) || !TerminaSinMayusculas(nombre, extension))
        nombre = GenerarNombreArchivo(extension);
    if (nombre.empty())
        return false;
    resultado = carpeta + nombre;
    return true;
}

// The result is 1000 whether or not a download was started.
int TvrnArchivoUtilsCybele::AbrirArchivo(const TArchivoConfig& config, TvrnParametrosError*) const {
    DescargarArchivo(config.Ruta);
    return 1000;
}

bool TvrnArchivoUtilsCybele::SeleccionarCarpeta(const TArchivoConfig& config, std::string& carpeta,
                                                TvrnParametrosError*) const {
    fs::path pedida = Canonica(config.Ruta);
    // The workspace itself is accepted, since an empty list of components still counts as inside.
    // An empty or unresolvable path is not, and falls through to a working folder. The folder
    // accepted here has no final "/", while the one from GetCarpetaTrabajo has.
    if (PartesDebajo(Canonica(GetCarpetaWorkspace()), pedida) &&
        ExisteCarpeta(pedida.string())) {
        carpeta = pedida.string();
        return true;
    }
    return GetCarpetaTrabajo(config, carpeta);
}

bool TvrnArchivoUtilsCybele::GuardarArchivoTexto(const std::string& contenido, const std::string& ruta,
                                                 TvrnEncoding encoding, TvrnParametrosError* error) const {
    // The base class is named explicitly, as a plain call would enter this override again. It
    // writes to `ruta` as given, and only a file written successfully is offered for download.
    if (!TvrnArchivoUtils::GuardarArchivoTexto(contenido, ruta, encoding, error))
        return false;
    DescargarArchivo(ruta);
    return true;
}

bool TvrnArchivoUtilsCybele::GetCarpeta(const TArchivoConfig& config, std::string& carpeta,
                                        TvrnParametrosError*) const {
    return GetCarpetaTrabajo(config, carpeta);
}

// The registry and the name are ignored: the folder depends on the process alone.
bool TvrnArchivoUtilsCybele::GetCarpeta(TvrnRegistry*, const std::string&, std::string& carpeta,
                                        TvrnParametrosError*) const {
    return GetCarpetaTrabajo(TArchivoConfig{}, carpeta);
}

bool TvrnArchivoUtilsCybele::GetRutaArchivo(const TArchivoConfig& config, std::string& ruta,
                                            TvrnParametrosError*) const {
    // The name comes from the caller; it must stay inside the request folder.
    if (!EsNombreSimple(config.NombreArchivo))
        return false;
    std::string carpeta;
    if (!GetCarpetaTrabajo(config, carpeta))
        return false;
    ruta = carpeta + config.NombreArchivo;
    return true;
}

bool TvrnArchivoUtilsCybele::GetRutaArchivo(TvrnRegistry*, const std::string&, std::string& ruta,
                                            const std::string& nombreArchivo,
                                            TvrnParametrosError* error) const {
    // Goes through the other form so that the same name check applies.
    TArchivoConfig config;
    config.NombreArchivo = nombreArchivo;
    return GetRutaArchivo(config, ruta, error);
}

// No folder choice is stored in either form; GetCarpeta works the folder out again on each call.
bool TvrnArchivoUtilsCybele::GuardarCarpeta(const TArchivoConfig&, TvrnParametrosError*) const {
    return false;
}

bool TvrnArchivoUtilsCybele::GuardarCarpeta(TvrnRegistry*, const std::string&, const std::string&,
                                            TvrnParametrosError*) const {
    return false;
}

// The same source as GetCarpeta. With GenerarSubCarpeta set, each call makes another folder, so
// the result must be kept rather than asked for twice.
bool TvrnArchivoUtilsCybele::GetCarpetaTemp(const TArchivoConfig& config, std::string& carpeta,
                                            TvrnParametrosError*) const {
    return GetCarpetaTrabajo(config, carpeta);
}

bool TvrnArchivoUtilsCybele::GetCarpetaUserProfile(const TArchivoConfig& config, std::string& carpeta,
                                                   TvrnParametrosError*) const {
    return GetCarpetaTrabajo(config, carpeta);
}

bool TvrnArchivoUtilsCybele::GuardarArchivoTemporal(const TvrnReporte& reporte, std::string& ruta,
                                                    TvrnParametrosError* error) const {
    // The extension comes from the report's own name, so a simple name keeps itself: "informe.txt"
    // is tested against ".txt".
    std::string extension = fs::path(reporte.NombreArchivoTexto).extension().string();
    if (!GetRutaHostWeb(reporte.NombreArchivoTexto, extension, ruta))
        return false;
    return GuardarArchivo(reporte, ruta, error);
}

bool TvrnArchivoUtilsCybele::GuardarArchivoPDFTemporal(const TvrnReporte& reporte, std::string& ruta,
                                                       TvrnParametrosError* error) const {
    // Here the extension is fixed, so a report named "informe.txt" is saved under a generated
    // ".pdf" name.
    if (!GetRutaHostWeb(reporte.NombreArchivoTexto, ".pdf", ruta))
        return false;
    return GuardarArchivoPDF(reporte, ruta, error);
}

namespace {

// The web host's zip operations: the archive goes to the workspace and then to the browser.
template <typename Base>
bool ZipAlNavegador(const TArchivoConfig& config, Base base) {
    // Works on a copy: only Ruta changes to the path in the workspace, and `base` sees the rest of
    // the caller's configuration as it was.
    TArchivoConfig enHost = config;
    if (!TvrnArchivoUtilsCybele::GetRutaHostWeb(config.Ruta, ".zip", enHost.Ruta))
        return false;
    if (!base(enHost))
        return false;
    TvrnArchivoUtilsCybele::DescargarArchivo(enHost.Ruta);
    return true;
}

} // namespace

bool TvrnArchivoUtilsCybele::ComprimirArchivoAZip(const TArchivoConfig& config,
                                                  TvrnParametrosError* error) const {
    // The lambda names the base class so that the call does not come back to this override and
    // recurse without end; the other two zip operations do the same.
    return ZipAlNavegador(config, [&](const TArchivoConfig& c) {
        return TvrnArchivoUtils::ComprimirArchivoAZip(c, error);
    });
}

bool TvrnArchivoUtilsCybele::ComprimirArchivosAZip(const TArchivoConfig& config,
                                                   TvrnParametrosError* error) const {
    return ZipAlNavegador(config, [&](const TArchivoConfig& c) {
        return TvrnArchivoUtils::ComprimirArchivosAZip(c, error);
    });
}

bool TvrnArchivoUtilsCybele::ComprimirCarpetaAZip(const TArchivoConfig& config,
                                                  TvrnParametrosError* error) const {
    return ZipAlNavegador(config, [&](const TArchivoConfig& c) {
        return TvrnArchivoUtils::ComprimirCarpetaAZip(c, error);
    });
}

} // namespace vrn
