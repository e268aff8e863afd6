/*
 * Keeps trigger names in a small text file that an exclusive flock ties to one holder at a time.
 * Toma opens, locks and reads the file into FTriggers; Agrega and Quita work out a new list from
 * that copy and hand it to Escribe, which changes the disk first and the copy last, so a failed
 * write leaves the copy as it was. Contenido and LeeContenido are the two halves of the text
 * format. The descriptor in FFd carries the lock from Toma to the destructor.
 */
#include "RegistroTriggersVrn.h"

#include "VrnError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vrn {

namespace {

const char* const kPrefijoLinea = "TRIGGER=";
const char* const kLineaFin = "FIN";

std::string ErrorSistema(int error) { return std::strerror(error); }

// "/datos/x" gives "/datos", "/x" gives "/" and a bare "x" gives ".", so the result can be opened
// as a folder in the three cases.
std::string Carpeta(const std::string& ruta) {
    const std::size_t barra = ruta.find_last_of('/');
    if (barra == std::string::npos)
        return ".";
    return barra == 0 ? "/" : ruta.substr(0, barra);
}

// A name or a removal must outlast a crash of the machine too, not only of the process.
void SincronizaCarpeta(const std::string& ruta) {
    const int fd = ::open(Carpeta(ruta).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened or synced raises nothing, and the caller is not
    // told.
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// "%" is escaped as well, so that Desescapa can tell an escape from a literal: "A%B" becomes
// "A%25B" and a line feed "%0A". Reading the bytes as unsigned keeps those above 0x7F (UTF-8
// names) from looking like control characters; they pass unchanged.
std::string Escapa(const std::string& nombre) {
    std::string texto;
    for (unsigned char c : nombre) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            // Room for "%", two digits and the closing null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            texto += hex;
        } else {
            texto += static_cast<char>(c);
        }
    }
    return texto;
}

// Takes lower case too, although Escapa writes upper case; -1 marks a character that is no digit.
int ValorHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Desescapa(const std::string& texto) {
    std::string nombre;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // The size test comes first and keeps both look-aheads inside the text. A "%" without two
        // hexadecimal digits after it stays as it is; "%0A" gives 0 * 16 + 10, a line feed.
        if (texto[i] == '%' && i + 2 < texto.size() && ValorHex(texto[i + 1]) >= 0 && ValorHex(texto[i + 2]) >= 0) {
            nombre += static_cast<char>(ValorHex(texto[i + 1]) * 16 + ValorHex(texto[i + 2]));
            i += 2;
        } else {
            nombre += texto[i];
        }
    }
    return nombre;
}

} // namespace

// The last dot counts as an extension only after the last slash: in "/datos.v1/ACME" it belongs to
// the folder, so nothing is cut and the result is "/datos.v1/ACME.triggers.lock".
std::string TvrnRegistroTriggers::RutaPara(const std::string& ARutaBD) {
    std::string base = ARutaBD;
    const std::size_t barra = base.find_last_of('/');
    const std::size_t punto = base.find_last_of('.');
    if (punto != std::string::npos && (barra == std::string::npos || punto > barra))
        base.erase(punto);
    return base + kSufijo;
}

// ARegistro is emptied first and filled only on rtTomado, so with the other results or an
// exception the caller holds no record. The loop repeats only when the locked file is no longer
// the one at the path.
TvrnRegistroTriggers::TToma TvrnRegistroTriggers::Toma(const std::string& ARuta, bool ACrear,
                                                       std::unique_ptr<TvrnRegistroTriggers>& ARegistro) {
    ARegistro.reset();
    for (;;) {
        // O_CLOEXEC matters for the lock: a program started by this process would otherwise
        // inherit the descriptor and could keep the lock alive after the process ends. The 0600
        // mode counts only when the file is created.
        const int fd = ::open(ARuta.c_str(), O_RDWR | O_CLOEXEC | (ACrear ? O_CREAT : 0), 0600);
        if (fd < 0) {
            const int error = errno;
            if (!ACrear && (error == ENOENT || error == ENOTDIR))
                return rtNoExiste;
            throw EVrnError("No fue posible abrir el registro de triggers " + ARuta + ": " + ErrorSistema(error) + ".");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is copied before close, which may change it.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return rtEnUso;
            throw EVrnError("No fue posible bloquear el registro de triggers " + ARuta + ": " + ErrorSistema(error) +
                            ".");
        }
        // The run that held it may have removed it before letting go: then the lock is on a file
        // that nobody else will look at, and the record (if any) is the one at the path now.
        struct stat abierto {};
        struct stat actual {};
        // Device and inode together identify a file, so equal pairs mean that the path still leads
        // to the locked one. A path that is gone fails the stat and also goes round again.
        if (::fstat(fd, &abierto) == 0 && ::stat(ARuta.c_str(), &actual) == 0 && abierto.st_dev == actual.st_dev &&
            abierto.st_ino == actual.st_ino) {
            if (ACrear)
                SincronizaCarpeta(ARuta);
            std::string texto;
            char buffer[4096];
            off_t posicion = 0;
            for (;;) {
                const ssize_t leidos = ::pread(fd, buffer, sizeof buffer, posicion);
                if (leidos < 0) {
                    const int error = errno;
                    ::close(fd);
                    throw EVrnError("No fue posible leer el registro de triggers " + ARuta + ": " +
                                    ErrorSistema(error) + ".");
                }
                if (leidos == 0)
                    break;
                texto.append(buffer, static_cast<std::size_t>(leidos));
                posicion += leidos;
            }
            // From here the object owns fd and its destructor closes it, so this path has no close
            // of its own.
            ARegistro.reset(new TvrnRegistroTriggers(ARuta, fd));
            ARegistro->FTriggers = LeeContenido(texto);
            return rtTomado;
        }
        ::close(fd);
    }
}

TvrnRegistroTriggers::TvrnRegistroTriggers(std::string ARuta, int AFd) : FRuta(std::move(ARuta)), FFd(AFd) {}

TvrnRegistroTriggers::~TvrnRegistroTriggers() {
    if (FFd < 0)
        return;
    // A record that names nothing is not left behind (one created for names that could not be
    // written, or found empty).
    if (FTriggers.empty()) {
        // A destructor must not let an exception out, so a failed removal is dropped. It runs
        // before the close because Escribe has to unlink under the lock.
        try {
            Escribe({});
        } catch (...) {
        }
    }
    ::close(FFd);
}

// Searching the growing list also drops repeats within ATriggers: {A} plus {B, A, B} gives {A, B}.
void TvrnRegistroTriggers::Agrega(const std::vector<std::string>& ATriggers) {
    std::vector<std::string> nuevos = FTriggers;
    for (const auto& t : ATriggers)
        if (std::find(nuevos.begin(), nuevos.end(), t) == nuevos.end())
            nuevos.push_back(t);
    Escribe(nuevos);
}

void TvrnRegistroTriggers::Quita(const std::vector<std::string>& ATriggers) {
    std::vector<std::string> quedan;
    for (const auto& t : FTriggers)
        if (std::find(ATriggers.begin(), ATriggers.end(), t) == ATriggers.end())
            quedan.push_back(t);
    // With no name matched there is nothing to rewrite. An empty result still goes on, so that
    // Escribe removes the file even when the list was empty before.
    if (quedan.size() == FTriggers.size() && !quedan.empty())
        return;
    Escribe(quedan);
}

void TvrnRegistroTriggers::Escribe(const std::vector<std::string>& ATriggers) {
    if (ATriggers.empty()) {
        // Removed while still locked: a run waiting for this file finds it gone and looks again.
        if (::unlink(FRuta.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            throw EVrnError("No fue posible borrar el registro de triggers " + FRuta + ": " + ErrorSistema(error) +
                            ".");
        }
        SincronizaCarpeta(FRuta);
        FTriggers.clear();
        return;
    }
    // Written over the old text and then cut to size: a process ended between the two leaves
    // the new text, its "FIN" line and a tail that nobody reads.
    const std::string texto = Contenido(ATriggers);
    std::size_t escritos = 0;
    // pwrite may take fewer bytes than asked: the next round goes on from escritos, and a call
    // interrupted by a signal is repeated.
    while (escritos < texto.size()) {
        const ssize_t n = ::pwrite(FFd, texto.data() + escritos, texto.size() - escritos, static_cast<off_t>(escritos));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            throw EVrnError("No fue posible escribir el registro de triggers " + FRuta + ": " + ErrorSistema(error) +
                            ".");
        }
        escritos += static_cast<std::size_t>(n);
    }
    // The cut removes what is left of a longer old text. FTriggers changes only after the sync, so
    // Agrega does not return before the names are on disk.
    if (::ftruncate(FFd, static_cast<off_t>(texto.size())) != 0 || ::fsync(FFd) != 0) {
        const int error = errno;
        throw EVrnError("No fue posible escribir el registro de triggers " + FRuta + ": " + ErrorSistema(error) + ".");
    }
    FTriggers = ATriggers;
}

// {"A", "B%"} gives the lines "TRIGGER=A", "TRIGGER=B%25" and "FIN".
std::string TvrnRegistroTriggers::Contenido(const std::vector<std::string>& ATriggers) {
    std::string texto;
    for (const auto& t : ATriggers)
        texto += kPrefijoLinea + Escapa(t) + "\n";
    return texto + kLineaFin + "\n";
}

// Tolerant on purpose of form: lines with another beginning are skipped, and empty or repeated
// names are dropped, so the result holds distinct names in file order.
std::vector<std::string> TvrnRegistroTriggers::LeeContenido(const std::string& ATexto) {
    std::vector<std::string> nombres;
    const std::string prefijo = kPrefijoLinea;
    std::size_t inicio = 0;
    while (inicio < ATexto.size()) {
        const std::size_t fin = ATexto.find('\n', inicio);
        // A line without its end was never finished: a name is only taken whole.
        if (fin == std::string::npos)
            break;
        const std::string linea = ATexto.substr(inicio, fin - inicio);
        inicio = fin + 1;
        if (linea == kLineaFin)
            break;
        if (linea.rfind(prefijo, 0) == 0) {
            const std::string nombre = Desescapa(linea.substr(prefijo.size()));
            if (!nombre.empty() && std::find(nombres.begin(), nombres.end(), nombre) == nombres.end())
                nombres.push_back(nombre);
        }
    }
    return nombres;
}

} // namespace vrn
