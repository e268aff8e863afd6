/*
 * Does the file work that the desktop and web host utilities share: testing, creating and deleting
 * files and folders, converting text, building zip archives and storing settings. Failures come
 * back as false, with the reason put in the optional error record by ReportaErrorArchivo; several
 * operations refuse empty arguments without touching that record. The three zip operations only
 * collect file names, then GenerarZip checks them and EscribirZip writes the archive. The text and
 * zip methods that take a TArchivoConfig unpack it and call the forms with plain arguments.
 */
#include "ArchivoUtilsVrn.h"

#include "FileIoVrn.h"
#include "RandomVrn.h"
#include "ShellFoldersVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"
#include "XmlRegistryVrn.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

namespace fs = std::filesystem;

// Callers may pass nullptr when they need only the result. The record is cleared first so that no
// field of an earlier error survives next to the new message.
void ReportaErrorArchivo(TvrnParametrosError* error, const std::string& mensaje, const std::string& detalle) {
    if (error == nullptr)
        return;
    error->Clear();
    error->SetOcurrioError(true);
    error->SetMensajeError(mensaje);
    error->SetTextoExcepcion(detalle);
}

namespace {

const char* const kMsgNoDisponible = "La generación de reportes no está disponible en este programa.";

std::string Causa(int err) { return std::strerror(err); }

std::string ConBarraFinal(std::string s) {
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

bool TerminaSinMayusculas(const std::string& texto, const std::string& final) {
    // Without this test the unsigned subtraction below would wrap around for a text shorter than
    // the ending.
    if (final.size() > texto.size())
        return false;
    return SameText(std::string_view(texto).substr(texto.size() - final.size()), final);
}

bool EsRutaZip(const std::string& zip) { return TerminaSinMayusculas(zip, ".zip"); }

std::string NombreDe(const std::string& ruta) {
    auto slash = ruta.rfind('/');
    return slash == std::string::npos ? ruta : ruta.substr(slash + 1);
}

// Lines split at CR LF, LF or a lone CR; a final line end does not start another line.
std::vector<std::string> PartirLineas(const std::string& texto) {
    // With "a\r\nb\n" the CR at 1 closes "a" and the LF after it is skipped, so the next line
    // starts at 3. The LF at 4 closes "b" and leaves inicio at 5, the size of the text, so no
    // third line is added. Empty lines in between are kept: "\n\n" gives two.
    std::vector<std::string> lineas;
    std::size_t inicio = 0;
    std::size_t i = 0;
    while (i < texto.size()) {
        char c = texto[i];
        if (c == '\r' || c == '\n') {
            lineas.push_back(texto.substr(inicio, i - inicio));
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n')
                ++i;
            inicio = ++i;
        } else {
            ++i;
        }
    }
    if (inicio < texto.size())
        lineas.push_back(texto.substr(inicio));
    return lineas;
}

// Empties the folder open as `dirfd` without ever following a symbolic link: sub-folders are
// opened with O_NOFOLLOW relative to their parent, so a link swapped in meanwhile is not
// entered. Returns 0 or the errno of the first failure (the rest is still attempted).
int VaciarCarpeta(int dirfd) {
    // closedir() also closes the descriptor that fdopendir() took over, so the listing works on a
    // duplicate and dirfd stays open for the caller.
    int copia = ::dup(dirfd);
    if (copia < 0)
        return errno;
    DIR* dir = ::fdopendir(copia);
    if (dir == nullptr) {
        int err = errno;
        ::close(copia);
        return err;
    }
    int primerError = 0;
    auto anota = [&](int err) {
        if (primerError == 0)
            primerError = err;
    };
    while (true) {
        // readdir() returns null both at the end and on an error; only errno tells them apart, so
        // it has to be zero before each call.
        errno = 0;
        dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0)
                anota(errno);
            break;
        }
        const char* nombre = e->d_name;
        if (std::strcmp(nombre, ".") == 0 || std::strcmp(nombre, "..") == 0)
            continue;
        struct stat st {};
        // The entry is examined without following links, so a link to a folder is not S_ISDIR and
        // goes to the plain unlinkat() below, which removes only the link. ENOENT means that the
        // entry has already gone, which is the wanted outcome here and in the deletions.
        if (::fstatat(dirfd, nombre, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                anota(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dirfd, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                anota(errno);
                continue;
            }
            int r = VaciarCarpeta(sub);
            ::close(sub);
            if (r != 0)
                anota(r);
            // The sub-folder is removed by name after its contents, since AT_REMOVEDIR works only
            // on an empty folder. If something inside could not be deleted, this fails too, but
            // anota keeps the earlier and more useful error.
            if (::unlinkat(dirfd, nombre, AT_REMOVEDIR) != 0 && errno != ENOENT)
                anota(errno);
        } else if (::unlinkat(dirfd, nombre, 0) != 0 && errno != ENOENT) {
            anota(errno);
        }
    }
    ::closedir(dir);
    return primerError;
}

std::string Canonica(const std::string& ruta) {
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and accepts a tail that
    // does not. An error gives an empty text, which MotivoCarpetaProtegida treats as a refusal.
    fs::path p = fs::weakly_canonical(fs::path(ruta), ec);
    if (ec)
        return {};
    std::string s = p.string();
    // Final slashes are dropped because Contiene compares texts and expects none, except for the
    // root, which stays "/".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// `carpeta` is `otra` or one of the folders that hold it (both canonical).
bool Contiene(const std::string& carpeta, const std::string& otra) {
    if (carpeta.empty() || otra.empty())
        return false;
    if (carpeta == otra || carpeta == "/")
        return true;
    // The character after the common prefix must be "/". Otherwise "/home/us" would count as
    // holding "/home/user", where the character at 8 is "e".
    return otra.size() > carpeta.size() && otra.compare(0, carpeta.size(), carpeta) == 0 && otra[carpeta.size()] == '/';
}

// Why a folder must not be deleted; empty when it may be.
std::string MotivoCarpetaProtegida(const std::string& ruta, const std::string& canonica) {
    fs::path normal = fs::path(ruta).lexically_normal();
    // Stays true when the normalised path has only "." and ".." parts: "a/.." becomes "." and
    // "../.." stays as it is. Such a path names the current folder or one above it and is refused
    // whatever it resolves to. Empty parts, which a final slash produces, are ignored.
    bool soloSubir = true;
    for (const auto& parte : normal) {
        if (parte != "." && parte != ".." && !parte.empty())
            soloSubir = false;
    }
    if (soloSubir || canonica.empty() || canonica == "/")
        return "No se permite eliminar la carpeta \"" + ruta + "\".";
    const char* home = std::getenv("HOME");
    // Both sources of the home folder are checked because they can differ. The home itself and
    // each folder above it, such as "/home", are refused, while folders inside it may be deleted.
    // A source that gives an empty path is passed over, since Contiene is false for it.
    for (const std::string& casa : {UserProfileFolder(), std::string(home ? home : "")}) {
        if (Contiene(canonica, Canonica(casa)))
            return "No se permite eliminar la carpeta \"" + ruta + "\": contiene la carpeta del usuario.";
    }
    return {};
}

// Fails (an EVrnError) with the libzip text of the archive's last error.
[[noreturn]] void FallaZip(zip_t* za, const std::string& que) {
    // The text belongs to the archive, so it is copied before the throw leads to zip_discard() in
    // EscribirZip, which frees it.
    std::string detalle = zip_error_strerror(zip_get_error(za));
    throw EVrnError(que + ": " + detalle);
}

// Writes a new archive holding `archivos` under their bare names. libzip writes to a
// temporary file and renames it over `zip` only at a successful close, so any failure leaves
// an existing archive as it was.
void EscribirZip(const std::vector<std::string>& archivos, const std::string& zip) {
    int codigo = 0;
    // ZIP_CREATE accepts a path with no file yet, and ZIP_TRUNCATE ignores what an existing
    // archive holds, so old entries are not carried over into the new one.
    zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
    if (za == nullptr) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, codigo);
        std::string detalle = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw EVrnError("No se puede crear \"" + zip + "\": " + detalle);
    }
    try {
        for (const std::string& archivo : archivos) {
            // Start 0 and length 0 mean the whole file. The data is read at zip_close(), so the
            // files have to stay in place until then.
            zip_source_t* fuente = zip_source_file(za, archivo.c_str(), 0, 0);
            if (fuente == nullptr)
                FallaZip(za, archivo);
            zip_int64_t idx = zip_file_add(za, NombreDe(archivo).c_str(), fuente, ZIP_FL_ENC_GUESS);
            // A successful add hands the source to the archive; after a failed one it is still
            // ours and must be freed here.
            if (idx < 0) {
                zip_source_free(fuente);
                FallaZip(za, archivo);
            }
            // Deflate is asked for explicitly, with 0 for the default compression level.
            if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0)
                FallaZip(za, archivo);
        }
        if (zip_close(za) != 0)
            FallaZip(za, zip);
    } catch (...) {
        // A failed zip_close() does not free the archive, so that case needs the discard as much
        // as a failure while adding. Discarding drops the pending changes without writing.
        zip_discard(za);
        throw;
    }
}

// The common end of the three zip operations, once the files to add are known.
bool GenerarZip(std::vector<std::string> archivos, const std::string& zip, const std::string& mensajeExcepcion,
                TvrnParametrosError* error) {
    try {
        // The same file named twice goes in once; two different files with one name would make
        // an archive whose extraction depends on the tool, so that is refused.
        std::vector<std::string> unicos;
        // Files are recognised by device and inode, not by path, so "x.txt", "./x.txt" and a link
        // to it are one file, and the first path given supplies the entry name.
        std::vector<std::pair<dev_t, ino_t>> vistos;
        for (const std::string& archivo : archivos) {
            struct stat st {};
            if (::stat(archivo.c_str(), &st) != 0)
                throw EVrnError("No se puede leer \"" + archivo + "\": " + Causa(errno));
            auto id = std::make_pair(st.st_dev, st.st_ino);
            if (std::find(vistos.begin(), vistos.end(), id) != vistos.end())
                continue;
            // With "/a/x.txt" and "/b/x.txt" both entries would be called "x.txt", so the whole
            // operation fails before the archive is opened. The comparison respects upper and
            // lower case.
            for (const std::string& otro : unicos) {
                if (NombreDe(otro) == NombreDe(archivo))
                    throw EVrnError("Dos archivos distintos tienen el nombre \"" + NombreDe(archivo) + "\": \"" + otro +
                                    "\" y \"" + archivo + "\".");
            }
            vistos.push_back(id);
            unicos.push_back(archivo);
        }
        // An empty list is reported with a message of its own, and an existing archive at the
        // target path is not touched.
        if (unicos.empty()) {
            ReportaErrorArchivo(error, "No fue posible generar el archivo Zip.",
                                "No se encontraron archivos para agregar en el Zip.");
            return false;
        }
        EscribirZip(unicos, zip);
        return true;
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, mensajeExcepcion, e.what());
    } catch (...) {
        ReportaErrorArchivo(error, mensajeExcepcion, "Error desconocido.");
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- files and folders

bool TvrnArchivoUtils::ExisteArchivo(const std::string& ruta) {
    struct stat st {};
    // Links are followed, so a link counts as what it points to and a broken one as missing.
    // Anything that is not a folder passes, devices and pipes included.
    return !ruta.empty() && ::stat(ruta.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool TvrnArchivoUtils::ExisteCarpeta(const std::string& ruta) {
    struct stat st {};
    return !ruta.empty() && ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TvrnArchivoUtils::CrearCarpeta(const std::string& ruta, TvrnParametrosError* error) {
    if (ruta.empty())
        return false;
    // An existing folder is a success. Only the last level is created: for "/a/b/c" without "/a/b"
    // the mkdir() below fails and is reported.
    if (ExisteCarpeta(ruta))
        return true;
    if (::mkdir(ruta.c_str(), 0777) == 0)
        return true;
    ReportaErrorArchivo(error, "No fue posible crear la carpeta.", "\"" + ruta + "\": " + Causa(errno));
    return false;
}

bool TvrnArchivoUtils::EliminarCarpeta(const std::string& ruta, TvrnParametrosError* error) {
    const char* const mensaje = "No fue posible eliminar la carpeta.";
    if (ruta.empty())
        return false;
    try {
        struct stat st {};
        // Nothing to delete counts as success. That includes a path that names a file, which is
        // left in place.
        if (::lstat(ruta.c_str(), &st) != 0 || !ExisteCarpeta(ruta))
            return true;
        // A link to a folder: the link goes, what it points to stays.
        if (S_ISLNK(st.st_mode)) {
            if (::unlink(ruta.c_str()) == 0)
                return true;
            ReportaErrorArchivo(error, mensaje, "\"" + ruta + "\": " + Causa(errno));
            return false;
        }
        // The check uses the canonical path, so a route through links or ".." to the home folder
        // or the root is recognised as well.
        std::string motivo = MotivoCarpetaProtegida(ruta, Canonica(ruta));
        if (!motivo.empty()) {
            ReportaErrorArchivo(error, mensaje, motivo);
            return false;
        }
        int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ReportaErrorArchivo(error, mensaje, "\"" + ruta + "\": " + Causa(errno));
            return false;
        }
        // The contents are deleted through the open descriptor, so they are those of the folder
        // opened above even if its path is renamed meanwhile.
        int err = VaciarCarpeta(fd);
        ::close(fd);
        // The folder itself is removed only after everything in it has gone; otherwise err keeps
        // the first cause found by VaciarCarpeta.
        if (err == 0 && ::rmdir(ruta.c_str()) != 0)
            err = errno;
        if (err != 0) {
            ReportaErrorArchivo(error, mensaje, "\"" + ruta + "\": " + Causa(err));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, mensaje, e.what());
        return false;
    }
}

bool TvrnArchivoUtils::EliminarArchivo(const std::string& ruta, TvrnParametrosError* error) {
    if (ruta.empty())
        return false;
    // A missing file is a success, and so is the path of a folder, because ExisteArchivo is false
    // for it and nothing is deleted.
    if (!ExisteArchivo(ruta))
        return true;
    if (::unlink(ruta.c_str()) == 0)
        return true;
    ReportaErrorArchivo(error, "No fue posible eliminar el archivo.", "\"" + ruta + "\": " + Causa(errno));
    return false;
}

bool TvrnArchivoUtils::ArchivoEnUso(const std::string& ruta) {
    if (!ExisteArchivo(ruta))
        return false;
    // Linux has no sharing modes: a file counts as held when it cannot be opened for reading
    // and writing (a running program, no permission) or when someone holds a whole-file or
    // record lock on it. Record locks are only queried; closing the descriptor drops the brief
    // flock() taken here. As with any open and close of a file, a classic fcntl() record lock
    // that this same process holds on the file is released by the close.
    int fd = ::open(ruta.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool enUso = false;
    // LOCK_NB makes the call return at once instead of waiting for the holder; a refusal is the
    // answer sought.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        enUso = true;
    } else {
        // Asks whether a write lock from byte 0 to the end (length 0) could be placed; l_type
        // comes back as F_UNLCK when nothing conflicts. The zero initialisation matters because
        // the F_OFD commands require l_pid to be 0. Being tied to this new descriptor, the query
        // also sees classic record locks that this same process holds.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0;
        if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            enUso = true;
    }
    ::close(fd);
    return enUso;
}

std::string TvrnArchivoUtils::CarpetaDeRuta(const std::string& ruta, char separador) {
    const std::size_t p = ruta.rfind(separador);
    // The separator is kept: "/tmp/a.txt" gives "/tmp/" and "a.txt" gives an empty text.
    return p == std::string::npos ? std::string() : ruta.substr(0, p + 1);
}

void TvrnArchivoUtils::AsegurarCarpetaComoSuPadre(const std::string& carpeta) {
    struct stat st {};
    if (::stat(carpeta.c_str(), &st) == 0)
        return;
    // Final slashes go first, since otherwise the parent of "/a/b/" would come out as "/a/b/"
    // again and the recursion would not end. Once stripped, "/a/b" gives "/a/".
    std::string padre = carpeta;
    while (!padre.empty() && padre.back() == '/')
        padre.pop_back();
    padre = CarpetaDeRuta(padre, '/');
    // A relative name with a single part has no parent to copy from, so nothing is created for it.
    if (padre.empty())
        return;
    // Missing levels are made from the top down, each one taking owner and mode from the level
    // above. No failure is reported, so a caller that needs the folder has to check for it
    // afterwards.
    AsegurarCarpetaComoSuPadre(padre);
    struct stat stPadre {};
    if (::stat(padre.c_str(), &stPadre) != 0)
        return;
    // The umask can remove bits from the mode given here, and a change of owner can clear the
    // set-id bits, which is why the mode is set again at the end, after chown().
    if (::mkdir(carpeta.c_str(), stPadre.st_mode & 07777) != 0)
        return;
    // Without the right to give it away the folder stays ours.
    if (::chown(carpeta.c_str(), stPadre.st_uid, stPadre.st_gid) != 0) {
    }
    ::chmod(carpeta.c_str(), stPadre.st_mode & 07777);
}

std::string TvrnArchivoUtils::GenerarNombreArchivo(const std::string& extension) {
    std::string azar;
    // Without random bytes the result is empty, extension included, so that a predictable name is
    // never handed out.
    if (!RandomBytes(16, azar))
        return {};
    unsigned char b[16];
    std::memcpy(b, azar.data(), sizeof b);
    // Only the upper half of the byte is fixed: 0xAB becomes 0x4B. In the byte at 8 the two top
    // bits are fixed, so 0xFF becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    // Holds 32 hexadecimal digits, 4 hyphens and the final zero.
    char texto[37];
    std::snprintf(texto, sizeof texto, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    std::string nombre(texto);
    // The extension may come with or without its dot: "pdf" and ".pdf" give the same name.
    if (!extension.empty())
        nombre += (extension[0] == '.' ? "" : ".") + extension;
    return nombre;
}

// ---------------------------------------------------------------- well-known folders

std::string TvrnArchivoUtils::GetCarpetaTempWindows() { return ConBarraFinal(TempFolder()); }

// There is no Windows folder here.
std::string TvrnArchivoUtils::GetCarpetaWindows() { return {}; }

// Files the machine offers to everyone who reaches it, the web host's workspace among them.
std::string TvrnArchivoUtils::GetCarpetaDocPublicosWindows() { return "/srv/"; }

// Add-on programs live under /opt on Linux.
std::string TvrnArchivoUtils::GetCarpetaInstalacion() {
    std::time_t ahora = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&ahora, &local) == nullptr)
        return {};
    // tm_year counts from 1900, so 124 gives a last folder called "2024". The path follows the
    // local calendar year and is not checked for existence.
    return "/opt/Varenta/" + std::to_string(local.tm_year + 1900) + "/";
}

// ---------------------------------------------------------------- text files

bool TvrnArchivoUtils::GetContenidoArchivoTexto(const std::string& ruta, std::string& contenido) {
    contenido.clear();
    if (!ExisteArchivo(ruta))
        return false;
    try {
        std::string texto;
        // Every line gets CR LF, the last one too: "a\nb" becomes "a\r\nb\r\n". The form that
        // takes a stream leaves out that last line end.
        for (const std::string& linea : PartirLineas(DecodeTextBytes(ReadFileBytes(ruta))))
            texto += linea + "\r\n";
        contenido = std::move(texto);
        return true;
    } catch (...) {
        return false;
    }
}

bool TvrnArchivoUtils::GetContenidoArchivoTexto(std::fstream& archivo, const std::string& ruta, std::string& contenido,
                                                TvrnParametrosError* error) {
    const char* const mensaje = "No fue posible obtener el contenido del archivo.";
    try {
        // open() fails on a stream that is already open, so a file left open by the caller is
        // flushed and closed first, and flags from its earlier use are cleared. On success the
        // stream is left open on ruta.
        if (archivo.is_open()) {
            archivo.flush();
            archivo.close();
        }
        archivo.clear();
        archivo.open(ruta, std::ios::in | std::ios::binary);
        if (!archivo.is_open())
            throw EVrnError("No se puede abrir el archivo \"" + ruta + "\": " + Causa(errno));
        std::string bytes((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
        if (archivo.bad())
            throw EVrnError("No se puede leer el archivo \"" + ruta + "\".");
        std::string texto;
        // The bytes are taken as ANSI here, unlike in the form without a stream, which leaves the
        // decoding to DecodeTextBytes.
        for (const std::string& linea : PartirLineas(AnsiToUtf8(bytes)))
            texto += linea + "\r\n";
        // Removes the CR LF added after the last line, so "a\nb" gives "a\r\nb". An empty file has
        // no lines and stays empty.
        if (texto.size() >= 2)
            texto.resize(texto.size() - 2);
        contenido = std::move(texto);
        return true;
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, mensaje, e.what());
        return false;
    }
}

bool TvrnArchivoUtils::GuardarArchivoTexto(const std::string& contenido, const std::string& ruta, TvrnEncoding encoding,
                                           TvrnParametrosError* error) const {
    const char* const mensaje = "No fue posible guardar el documento de texto.";
    try {
        if (ruta.empty())
            throw EVrnError("No se indicó el nombre del archivo.");
        std::string bytes;
        // The three Unicode encodings put their byte order mark before the text, so even an empty
        // text gives a file of 3 bytes in UTF-8 or 2 in UTF-16. encNinguno writes the bytes
        // exactly as they came.
        switch (encoding) {
        case encANSI:
            bytes = Utf8ToAnsi(contenido);
            break;
        case encUTF8:
            bytes = "\xEF\xBB\xBF" + contenido;
            break;
        case encUTF16LE:
            bytes = "\xFF\xFE" + Utf8ToUtf16(contenido, false);
            break;
        case encUTF16BE:
            bytes = "\xFE\xFF" + Utf8ToUtf16(contenido, true);
            break;
        case encNinguno:
            bytes = contenido;
            break;
        }
        WriteFileAtomic(ruta, bytes);
        return true;
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, mensaje, e.what());
        return false;
    }
}

bool TvrnArchivoUtils::GuardarArchivoTexto(const TArchivoConfig& config, TvrnParametrosError* error) const {
    // Goes through the virtual form, so a derived class that overrides only that one changes this
    // call too.
    return GuardarArchivoTexto(config.Contenido, config.Ruta, config.Encodig, error);
}

bool TvrnArchivoUtils::CopiarContenidoArchivoTexto(const std::string& origen, const std::string& destino,
                                                   TvrnEncoding encoding) const {
    std::string contenido;
    // The copy is not byte for byte: line ends become CR LF, the last line gains one, and the text
    // is written in the requested encoding. The null record means that a failed save shows only in
    // the result.
    if (!GetContenidoArchivoTexto(origen, contenido))
        return false;
    return GuardarArchivoTexto(contenido, destino, encoding, nullptr);
}

// ---------------------------------------------------------------- reports

bool TvrnArchivoUtils::GuardarArchivoPDF(const TvrnReporte&, const std::string&, TvrnParametrosError* error) const {
    ReportaErrorArchivo(error, "No fue posible guardar el documento PDF.", kMsgNoDisponible);
    return false;
}

bool TvrnArchivoUtils::GuardarArchivo(const TvrnReporte&, const std::string&, TvrnParametrosError* error) const {
    ReportaErrorArchivo(error, "No fue posible guardar el documento.", kMsgNoDisponible);
    return false;
}

// ---------------------------------------------------------------- zip archives

bool TvrnArchivoUtils::ComprimirArchivoAZip(const std::string& archivo, const std::string& zip,
                                            TvrnParametrosError* error) {
    // Refused arguments give false without a message, unlike a missing source file, which is
    // reported below.
    if (archivo.empty() || zip.empty() || !EsRutaZip(zip))
        return false;
    if (!ExisteArchivo(archivo)) {
        ReportaErrorArchivo(error, "No fue posible generar el archivo Zip.",
                            "No existe el archivo especificado: \r\n" + archivo);
        return false;
    }
    return GenerarZip({archivo}, zip, "No fue posible comprimir el archivo.", error);
}

bool TvrnArchivoUtils::ComprimirArchivosAZip(const std::vector<std::string>& archivos, const std::string& zip,
                                             TvrnParametrosError* error) {
    if (archivos.empty() || zip.empty() || !EsRutaZip(zip))
        return false;
    std::vector<std::string> existentes;
    for (const std::string& archivo : archivos) {
        // Missing files are left out silently. Only when none remains does GenerarZip report an
        // error.
        if (ExisteArchivo(archivo))
            existentes.push_back(archivo);
    }
    return GenerarZip(std::move(existentes), zip, "No fue posible comprimir los archivos.", error);
}

bool TvrnArchivoUtils::ComprimirCarpetaAZip(const std::string& carpeta, const std::string& zip,
                                            TvrnParametrosError* error) {
    const char* const mensaje = "No fue posible comprimir la carpeta.";
    if (carpeta.empty() || zip.empty() || !EsRutaZip(zip))
        return false;
    std::vector<std::string> archivos;
    try {
        struct stat stZip {};
        // An archive from an earlier run may lie in the folder being compressed. Its device and
        // inode are noted here so that the loop can leave it out, however its path is written.
        bool hayZip = ::stat(zip.c_str(), &stZip) == 0;
        std::string base = ConBarraFinal(carpeta);
        // Only the regular files that are really in the folder: a symbolic link could bring in
        // a file from anywhere.
        for (const auto& entrada : fs::directory_iterator(fs::path(carpeta))) {
            std::error_code ec;
            // Sub-folders are skipped as well, so only the first level of the folder goes into the
            // archive.
            if (!entrada.is_regular_file(ec) || entrada.is_symlink(ec))
                continue;
            std::string ruta = base + entrada.path().filename().string();
            struct stat st {};
            if (hayZip && ::stat(ruta.c_str(), &st) == 0 && st.st_dev == stZip.st_dev && st.st_ino == stZip.st_ino)
                continue;
            archivos.push_back(ruta);
        }
        // The order of a directory listing is unspecified; sorting gives the entries the same
        // order on each run.
        std::sort(archivos.begin(), archivos.end());
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, mensaje, e.what());
        return false;
    }
    return GenerarZip(std::move(archivos), zip, mensaje, error);
}

bool TvrnArchivoUtils::ComprimirArchivoAZip(const TArchivoConfig& config, TvrnParametrosError* error) const {
    // RutaOrigen is the file to read and Ruta the archive to write, the same roles as in the
    // folder form.
    return ComprimirArchivoAZip(config.RutaOrigen, config.Ruta, error);
}

bool TvrnArchivoUtils::ComprimirArchivosAZip(const TArchivoConfig& config, TvrnParametrosError* error) const {
    // The list is only borrowed through a pointer, and a null one is refused before it is
    // dereferenced.
    if (config.ListaArchivos == nullptr)
        return false;
    return ComprimirArchivosAZip(*config.ListaArchivos, config.Ruta, error);
}

bool TvrnArchivoUtils::ComprimirCarpetaAZip(const TArchivoConfig& config, TvrnParametrosError* error) const {
    return ComprimirCarpetaAZip(config.RutaOrigen, config.Ruta, error);
}

// ---------------------------------------------------------------- settings store

bool TvrnArchivoUtils::ObtenerRegistryWindows(const TArchivoConfig& config, std::string& valor,
                                              TvrnParametrosError* error) {
    valor.clear();
    if (config.RegPath.empty() || config.RegClave.empty())
        return false;
    try {
        TxmlRegistry reg;
        reg.SetRootKey(config.RegHKEY);
        if (reg.OpenKey(config.RegPath, false)) {
            valor = reg.ReadString(config.RegClave);
            reg.CloseKey();
        }
        // A key that does not open and an empty value both give false with no error recorded; the
        // record is filled only when an exception occurs. True therefore means that valor has at
        // least one character.
        return !valor.empty();
    } catch (const std::exception& e) {
        valor.clear();
        ReportaErrorArchivo(error, "No fue posible leer la configuración.", e.what());
        return false;
    }
}

bool TvrnArchivoUtils::GuardarRegistryWindows(const TArchivoConfig& config, TvrnParametrosError* error) {
    // An empty value is refused too, so this method cannot be used to blank a stored setting.
    if (config.RegPath.empty() || config.RegClave.empty() || config.RegValor.empty())
        return false;
    try {
        TxmlRegistry reg;
        reg.SetRootKey(config.RegHKEY);
        reg.OpenKey(config.RegPath, true);
        reg.WriteString(config.RegClave, config.RegValor);
        // The value reaches the file here; a write that fails must not count as saved.
        reg.CloseKey();
        return true;
    } catch (const std::exception& e) {
        ReportaErrorArchivo(error, "No fue posible guardar la configuración.", e.what());
        return false;
    }
}

} // namespace vrn
