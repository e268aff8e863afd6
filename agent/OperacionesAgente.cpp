#include "OperacionesAgente.h"

#include "DescriptorVrn.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"
#include "RutasAgente.h"
#include "Strings.h"
#include "VrnError.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vrn::agente {

namespace {

using TReloj = std::chrono::steady_clock;

long long Ms(TReloj::time_point desde) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TReloj::now() - desde).count();
}

constexpr const char* kOriginalIntacta = "La base de datos original no se modificó.";

[[noreturn]] void Falla(const std::string& encabezado, const std::vector<std::string>& detalle,
                        const char* cierre = nullptr) {
    std::string texto = encabezado;
    const std::string cuerpo = UneTextos(detalle, "\n", true);
    if (!cuerpo.empty())
        texto += "\n" + cuerpo;
    if (cierre)
        texto += std::string("\n") + cierre;
    throw EVrnError(texto);
}

std::string ErrorSistema(const std::string& que, int error) { return que + ": " + std::strerror(error) + "."; }

// Test hook: with VRN_AGENTE_PUNTOS_PRUEBA naming a folder, the work stops at the named point,
// says so with the file "<punto>.llego" there and goes on once "<punto>.sigue" appears (two
// minutes at most), so a test can make something happen at that exact moment.
void PuntoDePrueba(const char* punto) {
    const char* carpeta = std::getenv("VRN_AGENTE_PUNTOS_PRUEBA");
    if (!carpeta || !*carpeta)
        return;
    const std::string base = std::string(carpeta) + "/" + punto;
    const int fd = ::open((base + ".llego").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    const auto limite = TReloj::now() + std::chrono::minutes(2);
    while (::access((base + ".sigue").c_str(), F_OK) != 0 && TReloj::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// What identifies a file's content as the agent last saw it: a file replaced or written since
// differs in one of these. The time of the last change of the file's status goes with every write
// and every change of its times or rights, and only the system clock can set it: a writer who puts
// the modification time back still changes it.
struct TIdentidad {
    dev_t Dispositivo = 0;
    ino_t Nodo = 0;
    off_t Tamano = 0;
    long long ModificadoNs = 0;
    long long CambiadoNs = 0;
    bool operator==(const TIdentidad&) const = default;
};

std::optional<TIdentidad> Identidad(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0)
        return std::nullopt;
    return TIdentidad{st.st_dev, st.st_ino, st.st_size,
                      static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                      static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
}

// A database backed up so that the restore that follows replaces it. From the backup's snapshot
// to the swap nobody may write to it, or that write would live only in the replaced file: the
// tools hand it over in full shut-down, where the server admits no attachment at all, and the
// agent never takes it out of that state; the backup is made of a copy of the file taken then.
// The restore replaces the database only while it is still in that state, its header unchanged,
// and nobody attached to it since.
struct TRespaldoParaReemplazo {
    std::string Respaldo;
    TIdentidad IdRespaldo;
    dev_t DispositivoBD = 0;
    ino_t NodoBD = 0;
    TCabeceraBD Cabecera; // as the tools handed it over
    TEstadoBD Estado;     // indices and row counts of the copy that was backed up
};

std::mutex gMutexRespaldos;
std::map<std::string, TRespaldoParaReemplazo> gRespaldos;

void OlvidaRespaldo(const std::string& rutaBD) {
    std::lock_guard<std::mutex> l(gMutexRespaldos);
    gRespaldos.erase(rutaBD);
}

std::optional<TRespaldoParaReemplazo> RespaldoRegistrado(const std::string& rutaBD) {
    std::lock_guard<std::mutex> l(gMutexRespaldos);
    auto it = gRespaldos.find(rutaBD);
    if (it == gRespaldos.end())
        return std::nullopt;
    return it->second;
}

const char* NombreModo(TModoBD m) {
    switch (m) {
    case TModoBD::EnLinea:
        return "en línea";
    case TModoBD::Multi:
        return "fuera de línea para varios usuarios";
    case TModoBD::Single:
        return "fuera de línea para un usuario";
    case TModoBD::Full:
        return "fuera de línea por completo";
    }
    return "";
}

TCabeceraBD Cabecera(const TConexionFirebird& c, const std::string& ruta, const char* cierre) {
    try {
        return LeeCabecera(c, ruta);
    } catch (const EIBCError& e) {
        Falla("No fue posible leer el estado de la base de datos " + ruta + ":", e.Lines(), cierre);
    }
}

// Steps on a database in a single-user or just-changed shut-down meet, for a moment, the
// attachment of the service that changed it or read it before: they are tried again for a short
// while. Someone else's attachment outlasts that, and then the error stands.
template <class F>
auto EnTurno(F paso) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        try {
            return paso();
        } catch (const EIBCError& e) {
            const int n = GetIBErrorCode(e);
            if ((n != ibcodes::DatabaseShutdown && n != ibcodes::ShutdownFailed) ||
                std::chrono::steady_clock::now() >= limite)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void RevisaRestaurada(const TConexionFirebird& c, const std::string& ruta, const TEstadoBD* original) {
    TEstadoBD r;
    try {
        r = LeeEstadoBD(c, ruta, original != nullptr);
    } catch (const EIBCError& e) {
        Falla("La base de datos restaurada no se pudo abrir para revisarla:", e.Lines(), kOriginalIntacta);
    }
    std::vector<std::string> problemas;
    if (r.ModoShutdown != 0)
        problemas.push_back("La base de datos restaurada quedó fuera de línea (modo de mantenimiento): "
                            "el respaldo puede estar incompleto.");
    if (original) {
        std::string inactivos;
        for (const auto& i : r.IndicesInactivos)
            if (original->IndicesActivos.count(i))
                inactivos += (inactivos.empty() ? "" : ", ") + i;
        if (!inactivos.empty())
            problemas.push_back("Índices inactivos después de restaurar: " + inactivos + ".");
        for (const auto& [tabla, filas] : original->Filas) {
            auto it = r.Filas.find(tabla);
            const long long restauradas = it == r.Filas.end() ? -1 : it->second;
            if (restauradas < 0)
                problemas.push_back("La tabla " + tabla + " no está en la base de datos restaurada.");
            else if (restauradas != filas)
                problemas.push_back("La tabla " + tabla + " tiene " + std::to_string(restauradas) +
                                    " registros en la base de datos restaurada y " + std::to_string(filas) +
                                    " en la original.");
        }
    }
    if (!problemas.empty())
        Falla("La base de datos restaurada no pasó la revisión:", problemas, kOriginalIntacta);

    std::vector<std::string> validacion;
    for (int intento = 1;; ++intento) {
        try {
            validacion = ValidacionCompleta(c, ruta);
            break;
        } catch (const EIBCError& e) {
            if (intento < 2 && EsErrorDeConexion(e))
                continue;
            Falla("No fue posible validar la base de datos restaurada:", e.Lines(), kOriginalIntacta);
        }
    }
    if (!validacion.empty())
        Falla("La validación de la base de datos restaurada encontró errores:", validacion, kOriginalIntacta);
}

// A file the server is about to write a backup into: made here first, readable by its owner only,
// so the company's data is never open to every local user while it is written. It belongs to the
// owner of its folder, the server's user, when the agent runs as root.
void PreparaArchivoPrivado(const std::string& ruta) {
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        Falla(ErrorSistema("No se pudo crear el archivo de trabajo " + ruta, error), {});
    }
    struct stat carpeta {};
    if (::geteuid() == 0 && ::stat(CarpetaDe(ruta).c_str(), &carpeta) == 0 &&
        ::fchown(fd, carpeta.st_uid, carpeta.st_gid) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(ruta.c_str());
        Falla(ErrorSistema("No se pudo dar el archivo de trabajo " + ruta + " al usuario del servidor", error), {});
    }
    ::close(fd);
}

enum class TTrabajo { Respaldo, BaseDeDatos };

// Runs one service into a fresh work file beside `junto`. Under load the server now and then drops
// a service's connection half-way; the work is then done once more into a new work file (the
// first one goes with its guard), since a connection failure says nothing about the database.
template <class F>
std::unique_ptr<TArchivoTemporal> EnArchivoNuevo(const std::string& junto, const char* tipo, TTrabajo trabajo,
                                                 F servicio) {
    for (int intento = 1;; ++intento) {
        auto tmp = std::make_unique<TArchivoTemporal>(NombreTemporal(junto, tipo));
        // A restore creates its database itself and refuses a file already there.
        if (trabajo == TTrabajo::Respaldo)
            PreparaArchivoPrivado(tmp->Ruta());
        try {
            servicio(tmp->Ruta());
            return tmp;
        } catch (const EIBCError& e) {
            if (intento >= 2 || !EsErrorDeConexion(e))
                throw;
            std::cerr << "dbagent: se perdió la conexión con el servicio de Firebird ("
                      << (e.Lines().empty() ? std::string() : e.Lines().front()) << "); se intenta de nuevo\n";
        }
    }
}

// A restore that runs out of disk can take the whole Firebird server down with it (3.0 stops
// with an internal consistency check), so it starts only with room for the new database: the size
// of the one it replaces, or twice the backup when there is none, and a margin.
void RevisaEspacio(const std::string& carpeta, const std::string& original, const std::string& respaldo,
                   bool hayOriginal) {
    struct statvfs sv {};
    struct stat st {};
    if (::statvfs(carpeta.c_str(), &sv) != 0)
        return;
    unsigned long long necesario = 0;
    if (hayOriginal && ::stat(original.c_str(), &st) == 0)
        necesario = static_cast<unsigned long long>(st.st_size);
    else if (::stat(respaldo.c_str(), &st) == 0)
        necesario = 2ULL * static_cast<unsigned long long>(st.st_size);
    necesario += necesario / 20 + 16ULL * 1024 * 1024;
    const unsigned long long libre = static_cast<unsigned long long>(sv.f_bavail) * sv.f_frsize;
    if (libre < necesario)
        Falla("No hay espacio suficiente en el disco de " + carpeta + " para restaurar: se necesitan unos " +
                  std::to_string(necesario / (1024 * 1024)) + " MB y hay " + std::to_string(libre / (1024 * 1024)) +
                  " MB libres.",
              {}, hayOriginal ? kOriginalIntacta : nullptr);
}

// The server writes the backup of `origen` (the database, or the agent's copy of it) into a work
// file that takes the backup's name once complete.
void EscribeRespaldo(const TPeticionTarea& p, const std::string& origen) {
    auto marca = TReloj::now();
    std::unique_ptr<TArchivoTemporal> trabajo;
    trabajo = EnArchivoNuevo(p.RutaRespaldo, "respaldo", TTrabajo::Respaldo, [&](const std::string& archivo) {
        RespaldoServidor(p.Conexion, origen, archivo, false);
    });
    TArchivoTemporal& tmp = *trabajo;
    struct stat st {};
    if (::stat(tmp.Ruta().c_str(), &st) != 0 || st.st_size == 0)
        Falla("El servidor no escribió el respaldo de " + p.RutaBD + ".", {});
    const long long msServicio = Ms(marca);
    marca = TReloj::now();
    SincronizaArchivo(tmp.Ruta());
    if (::rename(tmp.Ruta().c_str(), p.RutaRespaldo.c_str()) != 0) {
        const int error = errno;
        Falla(ErrorSistema("No se pudo dar al respaldo el nombre " + p.RutaRespaldo, error), {});
    }
    tmp.Libera();
    SincronizaCarpeta(CarpetaDe(p.RutaRespaldo));
    std::cerr << "dbagent: respaldo de " << p.RutaBD << ": servicio " << msServicio << " ms, cambio " << Ms(marca)
              << " ms\n";
}

[[noreturn]] void FallaRespaldo(const TPeticionTarea& p, const EIBCError& e) {
    Falla("No fue posible respaldar la base de datos " + p.RutaBD + ":", e.Lines());
}

// A copy of the database file as it is, in a new work file readable by its owner only and owned
// like the database (the server opens it as its own). The file system clones it when it can.
void CopiaPrivada(const std::string& origen, const std::string& destino) {
    const int de = ::open(origen.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (de < 0) {
        const int error = errno;
        Falla(ErrorSistema("No se pudo abrir la base de datos " + origen + " para copiarla", error), {});
    }
    const int a = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (a < 0) {
        const int error = errno;
        ::close(de);
        Falla(ErrorSistema("No se pudo crear el archivo de trabajo " + destino, error), {});
    }
    const TvrnDescriptor cierraDe(de), cierraA(a);
    struct stat st {};
    if (::fstat(de, &st) != 0 || !S_ISREG(st.st_mode))
        Falla("La base de datos " + origen + " no es un archivo.", {});
    if (::geteuid() == 0 && ::fchown(a, st.st_uid, st.st_gid) != 0) {
        const int error = errno;
        Falla(ErrorSistema("No se pudo dar el archivo de trabajo " + destino + " al usuario del servidor", error), {});
    }
    if (::ioctl(a, FICLONE, de) == 0)
        return;
    off_t hecho = 0;
    while (hecho < st.st_size) {
        const ssize_t n = ::copy_file_range(de, nullptr, a, nullptr, static_cast<size_t>(st.st_size - hecho), 0);
        if (n > 0) {
            hecho += n;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (hecho == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;
        const int error = errno;
        Falla(ErrorSistema("No se pudo copiar la base de datos " + origen, error), {});
    }
    // A file system that copies nothing in the kernel: by hand.
    std::vector<char> buf(1 << 20);
    while (hecho < st.st_size) {
        const ssize_t n = ::pread(de, buf.data(), buf.size(), hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            Falla(ErrorSistema("No se pudo leer la base de datos " + origen, error), {});
        }
        for (ssize_t escrito = 0; escrito < n;) {
            const ssize_t w = ::pwrite(a, buf.data() + escrito, static_cast<size_t>(n - escrito), hecho + escrito);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int error = w < 0 ? errno : EIO;
                Falla(ErrorSistema("No se pudo copiar la base de datos " + origen, error), {});
            }
            escrito += w;
        }
        hecho += n;
    }
}

// The copy needs room beside the database for a whole database file, and a little more for the
// file system's own records; it never grows.
void RevisaEspacioCopia(const std::string& rutaBD) {
    struct statvfs sv {};
    struct stat st {};
    if (::statvfs(CarpetaDe(rutaBD).c_str(), &sv) != 0 || ::stat(rutaBD.c_str(), &st) != 0)
        return;
    unsigned long long necesario = static_cast<unsigned long long>(st.st_size);
    necesario += necesario / 100 + 1024 * 1024;
    const unsigned long long libre = static_cast<unsigned long long>(sv.f_bavail) * sv.f_frsize;
    if (libre < necesario)
        Falla("No hay espacio suficiente en el disco de " + CarpetaDe(rutaBD) + " para respaldar " + rutaBD +
                  ": se necesitan unos " + std::to_string(necesario / (1024 * 1024)) + " MB y hay " +
                  std::to_string(libre / (1024 * 1024)) + " MB libres.",
              {});
}

// The backup that a restore in the database's place follows: see TRespaldoParaReemplazo. The
// agent never changes the state of the database itself: a state it read and then changed could
// have been changed by the tools in between (they bring it back on line when they give up), and
// the database would stay off line after the tools said it was on line.
void RespaldoParaReemplazo(const TPeticionTarea& p) {
    // A new backup makes whatever an earlier one promised void, whatever happens to this one.
    OlvidaRespaldo(p.RutaBD);
    const TCabeceraBD inicio = Cabecera(p.Conexion, p.RutaBD, nullptr);
    if (inicio.Modo != TModoBD::Full)
        Falla("La base de datos " + p.RutaBD + " está " + NombreModo(inicio.Modo) +
                  ": debe estar fuera de línea por completo para respaldarla y reemplazarla con su respaldo.",
              {});
    const auto idBD = Identidad(p.RutaBD);
    if (!idBD)
        Falla("La base de datos " + p.RutaBD + " desapareció antes de respaldarla.", {});
    RevisaEspacioCopia(p.RutaBD);
    PuntoDePrueba("antes-de-copiar");

    // In full shut-down the server has the file closed and nobody can open it through the server:
    // the copy is the database as it is, and stays so while its header does not change.
    TArchivoTemporal copia(NombreTemporal(p.RutaBD, "copia"));
    const auto marca = TReloj::now();
    CopiaPrivada(p.RutaBD, copia.Ruta());
    const long long msCopia = Ms(marca);
    if (!(Cabecera(p.Conexion, p.RutaBD, nullptr) == inicio))
        Falla("La base de datos " + p.RutaBD +
                  " cambió mientras se copiaba para respaldarla (se puso en línea o alguien trabajó en ella); no se "
                  "respaldó.",
              {});
    std::cerr << "dbagent: copia de " << p.RutaBD << ": " << msCopia << " ms\n";

    // The copy is backed up in single-user shut-down: the agent's own attachment is the only one.
    TEstadoBD estado;
    try {
        EnTurno([&] { EnciendeBD(p.Conexion, copia.Ruta(), TModoBD::Single); });
        estado = EnTurno([&] { return LeeEstadoBD(p.Conexion, copia.Ruta(), true); });
        EnTurno([&] { EscribeRespaldo(p, copia.Ruta()); });
    } catch (const EIBCError& e) {
        FallaRespaldo(p, e);
    }

    TRespaldoParaReemplazo r;
    r.Respaldo = p.RutaRespaldo;
    const auto idRespaldo = Identidad(p.RutaRespaldo);
    if (!idRespaldo)
        Falla("El respaldo de " + p.RutaBD + " desapareció al terminar.", {});
    r.IdRespaldo = *idRespaldo;
    r.DispositivoBD = idBD->Dispositivo;
    r.NodoBD = idBD->Nodo;
    r.Cabecera = inicio;
    r.Estado = std::move(estado);
    {
        std::lock_guard<std::mutex> l(gMutexRespaldos);
        gRespaldos[p.RutaBD] = std::move(r);
    }
}

// Why the database at `p.RutaBD` may not be replaced by the backup, as far as the files tell
// without asking the server: the agent must have made the backup for that, the backup must be
// unchanged since and the database file the one it backed up.
std::string MotivoPorRegistro(const TPeticionTarea& p, const std::optional<TRespaldoParaReemplazo>& r) {
    if (!r || r->Respaldo != p.RutaRespaldo)
        return "No hay constancia de que el agente haya respaldado la base de datos " + p.RutaBD + " en " +
               p.RutaRespaldo +
               " para reemplazarla: un respaldo hecho de otro modo puede no tener lo último que se "
               "escribió en ella.";
    if (Identidad(p.RutaRespaldo) != r->IdRespaldo)
        return "El respaldo " + p.RutaRespaldo + " cambió después de que el agente lo hizo.";
    const auto id = Identidad(p.RutaBD);
    if (!id || id->Dispositivo != r->DispositivoBD || id->Nodo != r->NodoBD)
        return "El archivo de la base de datos " + p.RutaBD + " ya no es el que se respaldó.";
    return {};
}

// The same, and the database must still be as the backup left it (its header as the server tells
// it now).
std::string MotivoParaNoReemplazar(const TPeticionTarea& p, const std::optional<TRespaldoParaReemplazo>& r,
                                   const TCabeceraBD& cabecera) {
    if (std::string motivo = MotivoPorRegistro(p, r); !motivo.empty())
        return motivo;
    if (cabecera.Modo != TModoBD::Full)
        return "La base de datos " + p.RutaBD + " está " + NombreModo(cabecera.Modo) +
               " desde su respaldo: pudo recibir cambios que el respaldo no tiene.";
    if (!(cabecera == r->Cabecera))
        return "La base de datos " + p.RutaBD +
               " cambió desde su respaldo: se puso en línea o alguien trabajó en ella.";
    return {};
}

} // namespace

void EjecutaRespaldo(const TPeticionTarea& p) {
    if (p.Renombrar) {
        RespaldoParaReemplazo(p);
        return;
    }
    try {
        EscribeRespaldo(p, p.RutaBD);
    } catch (const EIBCError& e) {
        FallaRespaldo(p, e);
    }
}

void EjecutaRestauracion(const TPeticionTarea& p) {
    const bool prueba = p.Probar || p.RutaBD.empty();
    const std::string destino = prueba ? p.RutaRespaldo : p.RutaBD;
    const bool hayOriginal = !prueba && ExisteArchivo(p.RutaBD);

    // Where the time goes, for whoever tunes the server: the restore proper against the checks.
    auto marca = TReloj::now();
    long long msServicio = 0, msRevision = 0;
    std::optional<TRespaldoParaReemplazo> registro;
    if (hayOriginal) {
        // What the files tell is asked now; whether the database is still as the backup left it
        // is asked of the server right before the swap, which is the moment that counts (a
        // service here could not run beside the restore: the agent runs one at a time).
        registro = RespaldoRegistrado(p.RutaBD);
        const std::string motivo = MotivoPorRegistro(p, registro);
        if (!motivo.empty())
            Falla(motivo, {"No se reemplazó."}, kOriginalIntacta);
    }
    const long long msLectura = Ms(marca);
    RevisaEspacio(CarpetaDe(destino), p.RutaBD, p.RutaRespaldo, hayOriginal);
    marca = TReloj::now();
    // A backup the agent wrote itself for this replacement, recorded once the server had finished
    // it and synchronised it, and unchanged since (same file, size and times), is whole: reading
    // it to its end again would only say so once more. Any other backup is read first.
    const bool respaldoPropio = registro && Identidad(p.RutaRespaldo) == registro->IdRespaldo;
    if (!respaldoPropio) {
        TArchivoTemporal prueba(NombreTemporal(destino, "lectura"));
        const std::vector<std::string> problemas = LeeRespaldoHastaElFinal(p.Conexion, p.RutaRespaldo, prueba.Ruta());
        if (!problemas.empty())
            Falla("El respaldo " + p.RutaRespaldo + " no se pudo leer completo; no se restauró:", problemas,
                  hayOriginal ? kOriginalIntacta : nullptr);
    }
    const long long msLecturaRespaldo = Ms(marca);
    marca = TReloj::now();
    std::unique_ptr<TArchivoTemporal> trabajo;
    try {
        trabajo = EnArchivoNuevo(destino, "restauracion", TTrabajo::BaseDeDatos, [&](const std::string& archivo) {
            RestauracionServidor(p.Conexion, p.RutaRespaldo, archivo, prueba && p.SinDatos);
        });
    } catch (const EIBCError& e) {
        Falla("No fue posible restaurar el respaldo " + p.RutaRespaldo + ":", e.Lines(),
              hayOriginal ? kOriginalIntacta : nullptr);
    }
    TArchivoTemporal& tmp = *trabajo;
    msServicio = Ms(marca);
    marca = TReloj::now();
    // The restored file goes to the disk while it is reviewed, which only reads it; the swap
    // waits for that write (and makes sure of the little the review and the shut-down change)
    // before the copy takes the database's name. Declared after the work file, so that it is
    // waited for before the file goes on any way out.
    std::future<bool> escritura;
    if (!prueba)
        escritura = std::async(std::launch::async, [ruta = tmp.Ruta()] {
            const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            const bool escrito = ::fdatasync(fd) == 0;
            ::close(fd);
            return escrito;
        });
    RevisaRestaurada(p.Conexion, tmp.Ruta(), registro ? &registro->Estado : nullptr);
    msRevision = Ms(marca);
    if (prueba)
        return;
    marca = TReloj::now();

    if (hayOriginal) {
        // The copy takes the database's place shut down: the tools bring it on line once their own
        // diagnosis of it passes. Nobody else knows its name yet, so nobody can be attached. Not
        // the single-user shut-down of the backup: there, one attachment that does not go (the
        // server keeps the one of a validation that broke off on damage) would freeze the copy's
        // state for good, and the tools could neither bring it on line nor set it aside.
        try {
            EnTurno([&] { ApagaBD(p.Conexion, tmp.Ruta(), TModoBD::Multi); });
        } catch (const EIBCError& e) {
            Falla("No fue posible dejar fuera de línea la base de datos restaurada:", e.Lines(), kOriginalIntacta);
        }
        if (Cabecera(p.Conexion, tmp.Ruta(), kOriginalIntacta).Modo != TModoBD::Multi)
            Falla("La base de datos restaurada no quedó fuera de línea.", {}, kOriginalIntacta);
        // The restored database never gets a wider mode than the one it replaces.
        struct stat original {
        }, copia{};
        if (::stat(p.RutaBD.c_str(), &original) == 0 && ::stat(tmp.Ruta().c_str(), &copia) == 0)
            ::chmod(tmp.Ruta().c_str(), copia.st_mode & original.st_mode & 07777);
    }
    if (!escritura.get())
        Falla("No se pudo asegurar la escritura de " + tmp.Ruta() + " en el disco.", {},
              hayOriginal ? kOriginalIntacta : nullptr);
    SincronizaArchivo(tmp.Ruta());
    std::unique_ptr<TRetencionBD> retencion;
    if (hayOriginal) {
        // The last word before the swap: the database is still as the backup left it. The tools
        // may have given up and put it back on line, and someone may have worked in it since.
        const std::string motivo =
            MotivoParaNoReemplazar(p, registro, Cabecera(p.Conexion, p.RutaBD, kOriginalIntacta));
        if (!motivo.empty())
            Falla(motivo, {"No se reemplazó y la copia restaurada se eliminó."}, kOriginalIntacta);
        // What the header said can change before the rename: the tools can put the database on
        // line right after it was read. So the database is held for the swap by the one
        // attachment the server grants only to a database still in full shut-down; from then on
        // nobody can attach nor change its state until the rename is done. And nobody attached
        // before that either: every attachment number given out since the backup is accounted for.
        PuntoDePrueba("antes-de-retener");
        OlvidaRespaldo(p.RutaBD);
        try {
            retencion = std::make_unique<TRetencionBD>(p.Conexion, p.RutaBD);
        } catch (const EIBCError& e) {
            Falla("La base de datos " + p.RutaBD +
                      " dejó de estar fuera de línea por completo desde su respaldo: pudo recibir cambios que el "
                      "respaldo no tiene.",
                  {"No se reemplazó y la copia restaurada se eliminó."}, kOriginalIntacta);
        }
        bool otras = true;
        try {
            otras = retencion->HuboOtrasConexionesDesde(std::stoll(registro->Cabecera.SiguienteConexion));
        } catch (const std::exception&) {
            // unreadable: taken as someone's
        }
        PuntoDePrueba("retenida");
        if (otras)
            Falla("Alguien se conectó a la base de datos " + p.RutaBD +
                      " desde su respaldo: pudo recibir cambios que el respaldo no tiene.",
                  {"No se reemplazó y la copia restaurada se eliminó; la base de datos quedó fuera de línea para un "
                   "usuario."},
                  kOriginalIntacta);
        if (p.Renombrar && !p.NombreRespaldoFdb.empty()) {
            // The original gets its second name first, so at every moment the database path holds
            // a whole database and the original is never without a name.
            TArchivoTemporal enlace(NombreTemporal(p.NombreRespaldoFdb, "anterior"));
            if (::link(p.RutaBD.c_str(), enlace.Ruta().c_str()) != 0 ||
                ::rename(enlace.Ruta().c_str(), p.NombreRespaldoFdb.c_str()) != 0) {
                const int error = errno;
                Falla(ErrorSistema("No se pudo conservar la base de datos original como " + p.NombreRespaldoFdb, error),
                      {}, kOriginalIntacta);
            }
            enlace.Libera();
        }
    }
    if (::rename(tmp.Ruta().c_str(), p.RutaBD.c_str()) != 0) {
        const int error = errno;
        Falla(ErrorSistema("No se pudo poner la base de datos restaurada en " + p.RutaBD, error), {},
              hayOriginal ? kOriginalIntacta : nullptr);
    }
    tmp.Libera();
    OlvidaRespaldo(p.RutaBD);
    SincronizaCarpeta(CarpetaDe(p.RutaBD));
    // The replaced database, under its second name, stays in the single-user shut-down of the hold.
    retencion.reset();
    std::cerr << "dbagent: restauración de " << p.RutaBD << ": lectura de la original " << msLectura
              << " ms, lectura del respaldo " << msLecturaRespaldo << " ms, servicio " << msServicio << " ms, revisión "
              << msRevision << " ms, cambio " << Ms(marca) << " ms\n";
}

void EjecutaValidacionEstructura(const TPeticionTarea& p) {
    std::unique_ptr<TArchivoTemporal> respaldo, prueba;
    try {
        respaldo = EnArchivoNuevo(p.RutaBD, "estructura", TTrabajo::Respaldo, [&](const std::string& archivo) {
            RespaldoServidor(p.Conexion, p.RutaBD, archivo, true);
        });
    } catch (const EIBCError& e) {
        Falla("No fue posible leer la estructura de la base de datos " + p.RutaBD + ":", e.Lines());
    }
    // The scratch database is small, but a server that fills its disk can stop altogether, so
    // this restore too starts only with room for it.
    RevisaEspacio(CarpetaDe(p.RutaBD), std::string(), respaldo->Ruta(), false);
    try {
        prueba = EnArchivoNuevo(p.RutaBD, "estructura", TTrabajo::BaseDeDatos, [&](const std::string& archivo) {
            RestauracionServidor(p.Conexion, respaldo->Ruta(), archivo, true);
        });
    } catch (const EIBCError& e) {
        Falla("La estructura de la base de datos " + p.RutaBD + " tiene objetos que no se pueden reconstruir:",
              e.Lines());
    }
}

} // namespace vrn::agente
