/*
 * Reads small settings files, accepting one only if the opened file is regular, belongs to the
 * expected owner and is not writable by group or others. The check and the read share one opening
 * routine, which hands back an open descriptor along with the file's status. A missing file gives
 * false, while any other refusal throws EVrnError. The text read can then be walked line by line
 * as name and value pairs, and buffers that may hold secrets are wiped along the way.
 */
#include "ArchivoConfiableVrn.h"

#include "AlSalirVrn.h"
#include "DescriptorVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vrn {

void RechazaArchivoConfiable(const std::string& ARuta, const std::string& ADescripcion, const std::string& AMotivo) {
    throw EVrnError("No se usa el archivo " + ADescripcion + " " + ARuta + ": " + AMotivo);
}

namespace {

// Far above any real settings file; a larger one is a mistake, not settings.
constexpr off_t kTamanoMaximoArchivo = 64 * 1024;

// Opens the file and checks it on the descriptor that will be read, so it cannot be swapped in
// between; false (and no descriptor) when it does not exist.
bool AbreConfiable(const std::string& ARuta, uid_t ATrustedOwner, const std::string& ADescripcion, int& AFd,
                   struct stat& ASt) {
    // O_NOFOLLOW makes a symbolic link as the last path component fail with ELOOP. O_NONBLOCK
    // keeps the open from waiting for a writer when the path is a FIFO, which the regular file
    // check then refuses.
    AFd = ::open(ARuta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (AFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        if (errno == ELOOP)
            RechazaArchivoConfiable(ARuta, ADescripcion, "es un enlace simbólico.");
        RechazaArchivoConfiable(ARuta, ADescripcion, "no se puede abrir.");
    }
    // Owns the descriptor while the checks may throw; Release passes it to the caller only once
    // all have passed.
    TvrnDescriptor fd(AFd);
    if (::fstat(AFd, &ASt) != 0 || !S_ISREG(ASt.st_mode))
        RechazaArchivoConfiable(ARuta, ADescripcion, "no es un archivo regular.");
    if (ASt.st_uid != ATrustedOwner)
        RechazaArchivoConfiable(ARuta, ADescripcion, "debe pertenecer a root.");
    // Mode 0644 passes; 0664 leaves the group write bit set and is refused.
    if ((ASt.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        RechazaArchivoConfiable(ARuta, ADescripcion, "el grupo u otros usuarios pueden modificarlo.");
    AFd = fd.Release();
    return true;
}

} // namespace

bool CompruebaArchivoConfiable(const std::string& ARuta, uid_t ATrustedOwner, const std::string& ADescripcion) {
    int descriptor = -1;
    struct stat st {};
    if (!AbreConfiable(ARuta, ATrustedOwner, ADescripcion, descriptor, st))
        return false;
    TvrnDescriptor fd(descriptor);
    return true;
}

bool LeeArchivoConfiable(const std::string& ARuta, uid_t ATrustedOwner, const std::string& ADescripcion,
                         std::string& AContenido) {
    AContenido.clear();
    int descriptor = -1;
    struct stat st {};
    if (!AbreConfiable(ARuta, ATrustedOwner, ADescripcion, descriptor, st))
        return false;
    TvrnDescriptor fd(descriptor);
    if (st.st_size > kTamanoMaximoArchivo)
        RechazaArchivoConfiable(ARuta, ADescripcion, "es demasiado grande.");

    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    // A read may return less than asked or be interrupted, so it repeats until the size from fstat
    // is filled. If the file shrank meanwhile, read gives 0 and the resize drops the unfilled
    // tail.
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            BorraSecreto(bytes.data(), bytes.size());
            RechazaArchivoConfiable(ARuta, ADescripcion, "no se puede leer.");
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    AContenido.swap(bytes);
    return true;
}

void RecorreLineasAjustes(
    const std::string& AContenido,
    const std::function<void(int ANumeroLinea, const std::string& ANombre, const std::string& AValor)>& AVisita) {
    std::vector<std::string> lineas = SplitTextLines(AContenido);
    const TvrnAlSalir limpia([&lineas] {
        for (std::string& l : lineas)
            BorraSecreto(l.data(), l.size());
    });
    int numero = 0;
    for (const std::string& linea : lineas) {
        // Blank and comment lines count too, so the number matches the line's place in the file.
        ++numero;
        if (linea.empty() || linea[0] == '#')
            continue;
        // Only the first '=' splits: "A=b=c" gives "A" and "b=c". A line without one is still
        // visited, with both texts empty.
        const std::size_t eq = linea.find('=');
        std::string nombre = eq == std::string::npos ? std::string() : linea.substr(0, eq);
        std::string valor = eq == std::string::npos ? std::string() : linea.substr(eq + 1);
        try {
            AVisita(numero, nombre, valor);
        } catch (...) {
            BorraSecreto(valor);
            throw;
        }
        BorraSecreto(valor);
    }
}

} // namespace vrn
