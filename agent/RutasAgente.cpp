/*
 * Turns paths that arrive in requests into resolved ones inside the allowed folders, and manages
 * the agent's work files from naming to removal. VerificaRuta works on the text first and touches
 * the disk only once that passes; callers must go on with the path it returns, not the one they
 * gave. NombreTemporal and EsNombreTemporal share one name pattern, which lets VerificaRuta refuse
 * work files as targets and LimpiaTemporales find those left behind.
 */
#include "RutasAgente.h"

#include "ErrorAgente.h"
#include "RandomVrn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace vrn::agente {

namespace {

// The character after the prefix must be a slash: with "/datos" allowed, "/datos/a" is inside but
// "/datos2" is not. Both paths must be resolved and the folder must have no trailing slash.
bool Dentro(const std::string& ruta, const std::string& carpeta) {
    return ruta == carpeta || (ruta.size() > carpeta.size() && ruta.compare(0, carpeta.size(), carpeta) == 0 &&
                               ruta[carpeta.size()] == '/');
}

} // namespace

std::string CarpetaDe(const std::string& ruta) {
    const auto p = ruta.rfind('/');
    return p == std::string::npos ? "." : (p == 0 ? "/" : ruta.substr(0, p));
}

std::string NombreDe(const std::string& ruta) {
    const auto p = ruta.rfind('/');
    return p == std::string::npos ? ruta : ruta.substr(p + 1);
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool ExisteArchivo(const std::string& ruta) {
    struct stat st {};
    return ::lstat(ruta.c_str(), &st) == 0;
}

std::string VerificaRuta(const std::string& ruta, const std::vector<std::string>& carpetas, TExistencia existencia,
                         const char* miembro) {
    const std::string que = std::string("La ruta de \"") + miembro + "\" ";
    if (ruta.empty() || ruta[0] != '/')
        throw EAgenteRechazo(403, que + "debe ser absoluta.");
    if (ruta.size() > 1024)
        throw EAgenteRechazo(403, que + "es demasiado larga.");
    for (unsigned char c : ruta)
        if (c < 0x20 || c == 0x7F)
            throw EAgenteRechazo(403, que + "contiene caracteres de control.");
    // Compares whole segments, so "a..b" passes while "/datos/../x" is refused at its second
    // segment. Empty segments from a double slash pass here and realpath collapses them.
    size_t inicio = 1;
    while (inicio <= ruta.size()) {
        const auto fin = ruta.find('/', inicio);
        const std::string parte = ruta.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
        if (parte == "." || parte == "..")
            throw EAgenteRechazo(403, que + "no puede contener \".\" ni \"..\".");
        if (fin == std::string::npos)
            break;
        inicio = fin + 1;
    }
    // A path ending in a slash gives an empty name and is refused here.
    const std::string nombre = NombreDe(ruta);
    if (nombre.empty())
        throw EAgenteRechazo(403, que + "no nombra un archivo.");
    if (EsNombreTemporal(nombre))
        throw EAgenteRechazo(403, que + "nombra un archivo de trabajo del agente.");

    // Only the folder is resolved, since the file may not exist yet. The allowed folders are
    // compared with the real location, so a link inside one of them cannot lead outside.
    char resuelta[PATH_MAX];
    if (!::realpath(CarpetaDe(ruta).c_str(), resuelta))
        throw EAgenteRechazo(422, "La carpeta de " + ruta + " no existe.");
    const std::string carpeta = resuelta;
    bool permitida = false;
    for (const auto& c : carpetas)
        permitida = permitida || Dentro(carpeta, c);
    if (!permitida)
        throw EAgenteRechazo(403, que + "está fuera de las carpetas de datos del agente: " + ruta);

    const std::string final = (carpeta == "/" ? "" : carpeta) + "/" + nombre;
    // The last component was not resolved above, so lstat must catch a link here. A missing file
    // is an error only under TExistencia::Existe.
    struct stat st {};
    if (::lstat(final.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            throw EAgenteRechazo(403, que + "es un enlace simbólico: " + ruta);
        if (!S_ISREG(st.st_mode))
            throw EAgenteRechazo(403, que + "no es un archivo: " + ruta);
    } else if (existencia == TExistencia::Existe) {
        throw EAgenteRechazo(422, "El archivo " + ruta + " no existe.");
    }
    return final;
}

bool EsNombreTemporal(const std::string& nombre) {
    return !nombre.empty() && nombre[0] == '.' && nombre.find(kMarcaTemporal) != std::string::npos &&
           nombre.size() > 4 && nombre.compare(nombre.size() - 4, 4, ".tmp") == 0;
}

// The work file sits in the folder of its target, so a later rename stays within one file system
// and can replace the target in one step.
std::string NombreTemporal(const std::string& ruta, const char* tipo) {
    std::string hex;
    if (!RandomHex(8, hex))
        throw EVrnError("No fue posible generar un nombre temporal.");
    return CarpetaDe(ruta) + "/." + NombreDe(ruta) + kMarcaTemporal + tipo + "-" + hex + ".tmp";
}

void SincronizaArchivo(const std::string& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EVrnError("No se puede abrir " + ruta + " para asegurar su escritura.");
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        throw EVrnError("No se pudo asegurar la escritura de " + ruta + " en el disco.");
}

// Best effort, unlike SincronizaArchivo: a failure is not reported. Syncing the folder is what
// makes a rename in it durable.
void SincronizaCarpeta(const std::string& carpeta) {
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// An empty FRuta means there is nothing to remove.
TArchivoTemporal::~TArchivoTemporal() {
    if (!FRuta.empty())
        ::unlink(FRuta.c_str());
}

// Deletes by name and file type alone, without checking for use, so it must not run while a task
// has work files open.
void LimpiaTemporales(const std::vector<std::string>& carpetas) {
    namespace fs = std::filesystem;
    for (const auto& carpeta : carpetas) {
        std::error_code ec;
        fs::recursive_directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec), fin;
        for (; !ec && it != fin; it.increment(ec)) {
            // Entries at depths 0 to 4 are examined; deeper ones are skipped and not descended
            // into.
            if (it.depth() > 4) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string nombre = it->path().filename().string();
            std::error_code ec2;
            if (EsNombreTemporal(nombre) && it->is_regular_file(ec2) && !it->is_symlink(ec2)) {
                std::cerr << "dbagent: se elimina el archivo de trabajo abandonado " << it->path().string() << "\n";
                fs::remove(it->path(), ec2);
            }
        }
    }
}

} // namespace vrn::agente
