/*
 * Carries out the file operations for a program on the user's desktop. Opening a file checks the
 * path here and then hands it to a launcher; choosing a folder is left to an installed selector.
 * Both hooks are process-wide, guarded by one mutex, and are copied out before they are called.
 * Remembered folders and paths come from the settings store through the base class, while the
 * forms that take a TvrnRegistry pointer return false in every case.
 */
#include "ArchivoUtilsLocalVrn.h"

#include "ProcesoExternoVrn.h"
#include "ShellFoldersVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <cctype>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace vrn {

namespace {

// Shell results of the platform that callers compare with.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_NOASSOC = 31;

const char* const kSeleccionNoDisponible =
    "La selección de carpetas no está disponible en este programa.";
const char* const kArbolNoDisponible =
    "El árbol de configuración no está disponible en este programa.";

// Starts the program and lets it run on, reaped in the background, so that neither a zombie is
// left nor the caller waits for an opener that stays in the foreground.
int LanzarEnSegundoPlano(const std::vector<std::string>& argv, const std::string& directorioTrabajo) {
    // The guard also protects the argument copy below, where begin() + 1 on an empty list would be
    // out of range.
    if (argv.empty())
        return EINVAL;
    TvrnProgramaExterno programa;
    programa.Programa = argv[0];
    programa.BuscarEnPath = true;
    programa.Argumentos.assign(argv.begin() + 1, argv.end());
    programa.DirectorioTrabajo = directorioTrabajo;
    programa.Entrada = TvrnFlujoProceso::Nulo();
    // Only EVrnError becomes -1 here; other exceptions travel up to the catch in AbrirArchivo,
    // which fills the error record.
    try {
        LanzaProceso(programa).Suelta();
    } catch (const EVrnError&) {
        return -1;
    }
    return 0;
}

// Guards both hooks below, which may be replaced by one thread while another is using them.
std::mutex gMutex;
TvrnLanzadorPrograma gLanzador;
TvrnSelectorCarpeta gSelector;

// Returns a copy, so the launch itself runs without the lock and a launcher may call SetLanzador
// without a deadlock.
TvrnLanzadorPrograma Lanzador() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLanzador ? gLanzador : TvrnLanzadorPrograma(LanzarEnSegundoPlano);
}

// "scheme:" as in a URL ("https:", "mailto:"); a bare Windows drive letter is not one.
bool EsUrl(const std::string& ruta) {
    auto dos = ruta.find(':');
    if (dos == std::string::npos || dos < 2 || !std::isalpha(static_cast<unsigned char>(ruta[0])))
        return false;
    for (std::size_t i = 1; i < dos; ++i) {
        unsigned char c = static_cast<unsigned char>(ruta[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

const TvrnArchivoUtilsLocal& TvrnArchivoUtilsLocal::Instancia() {
    static const TvrnArchivoUtilsLocal instancia;
    return instancia;
}

void TvrnArchivoUtilsLocal::SetLanzador(TvrnLanzadorPrograma lanzador) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLanzador = std::move(lanzador);
}

void TvrnArchivoUtilsLocal::SetSelectorCarpeta(TvrnSelectorCarpeta selector) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSelector = std::move(selector);
}

int TvrnArchivoUtilsLocal::AbrirArchivo(const TArchivoConfig& config, TvrnParametrosError* error) const {
    if (config.Ruta.empty() || config.Operacion.empty())
        return -1;
    try {
        // The desktop's opener knows one verb; the path is its only argument, never a command
        // line, so neither the path nor Parametros can make it run anything else.
        if (!SameText(config.Operacion, "open"))
            return SE_ERR_NOASSOC;
        std::string argumento = config.Ruta;
        struct stat st {};
        // The file test comes before the URL test, so an existing file whose name looks like
        // "ab:c" is opened as a file. Only a path that does not exist has to look like a URL.
        if (::stat(argumento.c_str(), &st) == 0) {
            // A name that starts with "-" would be read as an option.
            if (argumento[0] == '-')
                argumento = "./" + argumento;
        } else if (!EsUrl(argumento)) {
            return SE_ERR_FNF;
        }
        // Any launcher failure is folded into 31, which keeps it below the success threshold of 32
        // and leaves the error record untouched.
        int r = Lanzador()({"xdg-open", argumento}, config.DirectorioTrabajo);
        return r == 0 ? ResultadoAbrirOk : SE_ERR_NOASSOC;
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, "No fue posible ejecutar la operación.", e.what());
        return -1;
    }
}

bool TvrnArchivoUtilsLocal::SeleccionarCarpeta(const TArchivoConfig& config, std::string& carpeta,
                                               TvrnParametrosError* error) const {
    // The selector is copied under the lock and called after it is released, because a dialog can
    // stay open for long and would block the other users of the mutex.
    TvrnSelectorCarpeta selector;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        selector = gSelector;
    }
    if (!selector) {
        ReportaErrorArchivo(error, "No fue posible seleccionar la carpeta.", kSeleccionNoDisponible);
        return false;
    }
    try {
        // A path of blanks alone counts as no starting folder; any other path is passed on
        // untrimmed.
        std::string inicio = Trim(config.Ruta).empty() ? std::string() : config.Ruta;
        std::string elegida;
        // Cancelling gives false with neither carpeta nor the error record changed, which is how a
        // caller tells it from a failure.
        if (!selector(config.Titulo, inicio, elegida))
            return false;
        carpeta = elegida;
        return true;
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, "No fue posible seleccionar la carpeta.", e.what());
        return false;
    }
}

bool TvrnArchivoUtilsLocal::GetCarpeta(const TArchivoConfig& config, std::string& carpeta,
                                       TvrnParametrosError* error) const {
    // Success guarantees a value that is not empty, and the call to back() below depends on that.
    if (!ObtenerRegistryWindows(config, carpeta, error))
        return false;
    if (carpeta.back() != '/')
        carpeta += '/';
    return true;
}

bool TvrnArchivoUtilsLocal::GetCarpeta(TvrnRegistry* arbol, const std::string&, std::string&,
                                       TvrnParametrosError* error) const {
    // A null tree is refused silently, while a real one gets a message; no branch returns true.
    if (arbol == nullptr)
        return false;
    ReportaErrorArchivo(error, "No fue posible obtener la carpeta.", kArbolNoDisponible);
    return false;
}

bool TvrnArchivoUtilsLocal::GetRutaArchivo(const TArchivoConfig& config, std::string& ruta,
                                           TvrnParametrosError* error) const {
    // The stored value is returned as it is, without the final "/" that GetCarpeta adds and
    // without checking that the file exists.
    return ObtenerRegistryWindows(config, ruta, error);
}

bool TvrnArchivoUtilsLocal::GetRutaArchivo(TvrnRegistry* arbol, const std::string& clave, std::string&,
                                           const std::string&, TvrnParametrosError* error) const {
    if (arbol == nullptr || clave.empty())
        return false;
    ReportaErrorArchivo(error, "No fue posible obtener la ruta del archivo.", kArbolNoDisponible);
    return false;
}

bool TvrnArchivoUtilsLocal::GuardarCarpeta(const TArchivoConfig& config, TvrnParametrosError* error) const {
    return GuardarRegistryWindows(config, error);
}

bool TvrnArchivoUtilsLocal::GuardarCarpeta(TvrnRegistry* arbol, const std::string&, const std::string&,
                                           TvrnParametrosError* error) const {
    if (arbol == nullptr)
        return false;
    ReportaErrorArchivo(error, "No fue posible guardar la carpeta.", kArbolNoDisponible);
    return false;
}

bool TvrnArchivoUtilsLocal::GetCarpetaTemp(const TArchivoConfig&, std::string& carpeta,
                                           TvrnParametrosError*) const {
    // The path is filled in even when the result is false, so the caller can still name the folder
    // that was not found.
    carpeta = GetCarpetaTempWindows();
    return ExisteCarpeta(carpeta);
}

bool TvrnArchivoUtilsLocal::GetCarpetaUserProfile(const TArchivoConfig&, std::string& carpeta,
                                                  TvrnParametrosError*) const {
    carpeta = UserProfileFolder();
    return ExisteCarpeta(carpeta);
}

bool TvrnArchivoUtilsLocal::GuardarArchivoTemporal(const TvrnReporte&, std::string&,
                                                   TvrnParametrosError* error) const {
    ReportaErrorArchivo(error, "No fue posible guardar el documento.",
                        "El escritorio no guarda reportes en archivos temporales.");
    return false;
}

bool TvrnArchivoUtilsLocal::GuardarArchivoPDFTemporal(const TvrnReporte& reporte, std::string& ruta,
                                                      TvrnParametrosError* error) const {
    // The path is set before the save is tried, so a false result does not mean that ruta is
    // unchanged.
    ruta = GetCarpetaTempWindows() + GenerarNombreArchivo("pdf");
    return GuardarArchivoPDF(reporte, ruta, error);
}

} // namespace vrn
