#include "OperacionesAgente.h"

#include "IBCErrorVrn.h"
#include "RutasAgente.h"
#include "VrnError.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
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

std::string Une(const std::vector<std::string>& lineas) {
    std::string r;
    for (const auto& l : lineas) {
        if (l.empty())
            continue;
        if (!r.empty())
            r += '\n';
        r += l;
    }
    return r;
}

[[noreturn]] void Falla(const std::string& encabezado, const std::vector<std::string>& detalle,
                        const char* cierre = nullptr) {
    std::string texto = encabezado;
    const std::string cuerpo = Une(detalle);
    if (!cuerpo.empty())
        texto += "\n" + cuerpo;
    if (cierre)
        texto += std::string("\n") + cierre;
    throw EVrnError(texto);
}

std::string ErrorSistema(const std::string& que, int error) { return que + ": " + std::strerror(error) + "."; }

// The database the restore replaces, as far as it can be read. A database that is shut down
// cannot be attached, and one that is damaged may not be: then there is nothing to compare with.
std::optional<TEstadoBD> EstadoOriginal(const TConexionFirebird& c, const std::string& ruta) {
    try {
        return LeeEstadoBD(c, ruta, true);
    } catch (const EIBCError& e) {
        std::cerr << "dbagent: la base de datos " << ruta << " no se pudo leer para comparar ("
                  << (e.Lines().empty() ? std::string() : e.Lines().front()) << ")\n";
        return std::nullopt;
    }
}

void RevisaSinUsuarios(const TConexionFirebird& c, const std::string& ruta) {
    std::optional<TEstadoBD> e;
    try {
        e = LeeEstadoBD(c, ruta, false);
    } catch (const EIBCError&) {
        return; // not attachable: nobody else is attached either
    }
    if (e->OtrasConexiones > 0)
        Falla("La base de datos " + ruta + " tiene " + std::to_string(e->OtrasConexiones) +
                  " conexiones de usuarios; no se puede reemplazar mientras esté en uso.",
              {}, kOriginalIntacta);
}

void RevisaRestaurada(const TConexionFirebird& c, const std::string& ruta, const std::optional<TEstadoBD>& original) {
    TEstadoBD r;
    try {
        r = LeeEstadoBD(c, ruta, original.has_value());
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

// Runs one service into a fresh work file beside `junto`. Under load the server now and then drops
// a service's connection half-way; the work is then done once more into a new work file (the
// first one goes with its guard), since a connection failure says nothing about the database.
template <class F>
std::unique_ptr<TArchivoTemporal> EnArchivoNuevo(const std::string& junto, const char* tipo, F servicio) {
    for (int intento = 1;; ++intento) {
        auto tmp = std::make_unique<TArchivoTemporal>(NombreTemporal(junto, tipo));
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

} // namespace

void EjecutaRespaldo(const TPeticionTarea& p) {
    auto marca = TReloj::now();
    std::unique_ptr<TArchivoTemporal> trabajo;
    try {
        trabajo = EnArchivoNuevo(p.RutaRespaldo, "respaldo",
                                 [&](const std::string& archivo) { RespaldoServidor(p.Conexion, p.RutaBD, archivo, false); });
    } catch (const EIBCError& e) {
        Falla("No fue posible respaldar la base de datos " + p.RutaBD + ":", e.Lines());
    }
    TArchivoTemporal& tmp = *trabajo;
    if (!ExisteArchivo(tmp.Ruta()))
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

void EjecutaRestauracion(const TPeticionTarea& p) {
    const bool prueba = p.Probar || p.RutaBD.empty();
    const std::string destino = prueba ? p.RutaRespaldo : p.RutaBD;
    const bool hayOriginal = !prueba && ExisteArchivo(p.RutaBD);

    // Where the time goes, for whoever tunes the server: the restore proper against the checks.
    auto marca = TReloj::now();
    long long msLectura = 0, msServicio = 0, msRevision = 0;
    std::optional<TEstadoBD> original;
    if (hayOriginal) {
        original = EstadoOriginal(p.Conexion, p.RutaBD);
        if (original && original->OtrasConexiones > 0)
            Falla("La base de datos " + p.RutaBD + " tiene " + std::to_string(original->OtrasConexiones) +
                      " conexiones de usuarios; no se puede reemplazar mientras esté en uso.",
                  {}, kOriginalIntacta);
    }

    msLectura = Ms(marca);
    RevisaEspacio(CarpetaDe(destino), p.RutaBD, p.RutaRespaldo, hayOriginal);
    marca = TReloj::now();
    {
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
        trabajo = EnArchivoNuevo(destino, "restauracion", [&](const std::string& archivo) {
            RestauracionServidor(p.Conexion, p.RutaRespaldo, archivo, prueba && p.SinDatos);
        });
    } catch (const EIBCError& e) {
        Falla("No fue posible restaurar el respaldo " + p.RutaRespaldo + ":", e.Lines(),
              hayOriginal ? kOriginalIntacta : nullptr);
    }
    TArchivoTemporal& tmp = *trabajo;
    msServicio = Ms(marca);
    marca = TReloj::now();
    RevisaRestaurada(p.Conexion, tmp.Ruta(), original);
    msRevision = Ms(marca);
    if (prueba)
        return;
    marca = TReloj::now();

    SincronizaArchivo(tmp.Ruta());
    if (hayOriginal) {
        // Someone may have attached while the restore ran; replacing the file under them would
        // send their work to a file nobody will open again.
        RevisaSinUsuarios(p.Conexion, p.RutaBD);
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
    SincronizaCarpeta(CarpetaDe(p.RutaBD));
    std::cerr << "dbagent: restauración de " << p.RutaBD << ": lectura de la original " << msLectura
              << " ms, lectura del respaldo " << msLecturaRespaldo << " ms, servicio " << msServicio
              << " ms, revisión " << msRevision << " ms, cambio " << Ms(marca) << " ms\n";
}

void EjecutaValidacionEstructura(const TPeticionTarea& p) {
    std::unique_ptr<TArchivoTemporal> respaldo, prueba;
    try {
        respaldo = EnArchivoNuevo(p.RutaBD, "estructura",
                                  [&](const std::string& archivo) { RespaldoServidor(p.Conexion, p.RutaBD, archivo, true); });
    } catch (const EIBCError& e) {
        Falla("No fue posible leer la estructura de la base de datos " + p.RutaBD + ":", e.Lines());
    }
    try {
        prueba = EnArchivoNuevo(p.RutaBD, "estructura", [&](const std::string& archivo) {
            RestauracionServidor(p.Conexion, respaldo->Ruta(), archivo, true);
        });
    } catch (const EIBCError& e) {
        Falla("La estructura de la base de datos " + p.RutaBD + " tiene objetos que no se pueden reconstruir:",
              e.Lines());
    }
}

} // namespace vrn::agente
