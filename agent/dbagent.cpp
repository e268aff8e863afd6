// dbagent: the data-server agent. Answers the maintenance tools' HTTPS requests for backups,
// restores and structure checks of the databases on this machine, and does the work through the
// Firebird server's own services.
#include "ConfigServidorAgente.h"
#include "ErrorAgente.h"
#include "FirebirdAgente.h"
#include "FirebirdRemoteStrategyVrn.h"
#include "FmtVersion.h"
#include "IBCErrorVrn.h"
#include "OperacionesAgente.h"
#include "RutasAgente.h"
#include "ServidorAgente.h"
#include "TareasAgente.h"
#include "Utf8Funcs.h"
#include "VersionesSis.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <pthread.h>
#include <signal.h>
#include <strings.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace vrn::agente {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kSistema = "Linux";

thread_local std::chrono::steady_clock::time_point tInicioPeticion;

void Responde(httplib::Response& res, int status, const Json& cuerpo) {
    res.status = status;
    res.set_content(cuerpo.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void Rechaza(httplib::Response& res, int status, const std::string& detalle) {
    Responde(res, status, Json{{"detail", detalle}});
}

// The largest request body: the tools' requests are a few hundred bytes of JSON.
constexpr size_t kCuerpoMaximo = 64 * 1024;

bool EsIdentidad(std::string valor) {
    const auto b = valor.find_first_not_of(" \t");
    if (b == std::string::npos)
        return true;
    valor = valor.substr(b, valor.find_last_not_of(" \t") - b + 1);
    return strcasecmp(valor.c_str(), "identity") == 0;
}

// The library reads a request's body whole into memory before any handler sees it, and its own
// limit bounds only a declared Content-Length: a chunked body, a body without a length (read to the
// end of the connection) or a compressed one (inflated as it is read) would grow without bound,
// and all of that before the credentials are checked. The tools always send a plain body with its
// length, so the headers alone decide, before a byte of the body is read.
void VerificaCuerpoAdmisible(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding"))
        throw EAgenteRechazo(411, "El cuerpo de la petición debe enviarse completo, con su longitud (Content-Length), "
                                  "sin Transfer-Encoding.");
    const auto codificaciones = req.headers.equal_range("Content-Encoding");
    for (auto it = codificaciones.first; it != codificaciones.second; ++it)
        if (!EsIdentidad(it->second))
            throw EAgenteRechazo(415, "El agente no acepta cuerpos de petición comprimidos (Content-Encoding).");
    const size_t longitudes = req.get_header_value_count("Content-Length");
    if (longitudes == 0) {
        // Without a length the library would read a body up to the end of the connection.
        if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE" ||
            req.method == "PRI")
            throw EAgenteRechazo(411, "La petición debe indicar la longitud de su cuerpo (Content-Length).");
        return;
    }
    const std::string longitud = req.get_header_value("Content-Length");
    uint64_t bytes = 0;
    const auto [fin, error] = std::from_chars(longitud.data(), longitud.data() + longitud.size(), bytes);
    const bool desborda = error == std::errc::result_out_of_range;
    if (longitudes > 1 || longitud.empty() || fin != longitud.data() + longitud.size() ||
        (error != std::errc() && !desborda))
        throw EAgenteRechazo(400, "La longitud del cuerpo de la petición (Content-Length) no es válida.");
    if (desborda || bytes > kCuerpoMaximo)
        throw EAgenteRechazo(413, "El cuerpo de la petición excede el máximo de " + std::to_string(kCuerpoMaximo / 1024) +
                                      " KB.");
}

// User names are identifiers of at most 31 characters in Firebird 3 (SEC$USERS.SEC$USER_NAME). A
// longer one never reaches the check of the credentials: the client library refuses one over 255
// bytes and the server drops the connection for a shorter one, and both looked like a server that
// cannot be reached. A password has no such bound (the Srp plugin takes it whole).
constexpr size_t kUsuarioMaximo = 31;

// A NUL would end the text early inside the parameter block, and no other control character has a
// place in a login; such credentials are the request's fault, not news about the server. The
// value itself never appears in the answer: it may be a password.
void SinCaracteresDeControl(const std::string& valor, const char* miembro) {
    for (unsigned char c : valor)
        if (c < 0x20 || c == 0x7F)
            throw EAgenteRechazo(400, std::string("El miembro \"") + miembro + "\" contiene caracteres de control.");
}

class TAgente {
public:
    TAgente(TConfigServidorAgente config, std::string version) : FConfig(std::move(config)), FVersion(std::move(version)) {}

    // The connections themselves (one request each, the bounds on their time and on the headers)
    // are the server's (ServidorAgente.h).
    void Registra(httplib::Server& svr) {
        svr.set_payload_max_length(kCuerpoMaximo);
        // Runs once the headers are read and before the body is.
        svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            tInicioPeticion = std::chrono::steady_clock::now();
            try {
                VerificaCuerpoAdmisible(req);
            } catch (const EAgenteRechazo& e) {
                Rechaza(res, e.Status(), e.what());
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  tInicioPeticion)
                                .count();
            std::string detalle;
            if (res.status >= 400) {
                Json j = Json::parse(res.body, nullptr, false);
                if (!j.is_discarded() && j.is_object() && j.contains("detail") && j["detail"].is_string())
                    detalle = ": " + j["detail"].get<std::string>();
            }
            // One write per line: connections end on threads of their own, and two lines written
            // piece by piece at once would come out mixed. The path as decoded may hold a line
            // break: it is shown harmless.
            const std::string linea = "dbagent: " + ControlesVisibles(req.method) + " " + ControlesVisibles(req.path) +
                                      " -> " + std::to_string(res.status) + " en " + std::to_string(ms) + " ms" +
                                      detalle + "\n";
            std::fwrite(linea.data(), 1, linea.size(), stderr);
        });
        svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty())
                Rechaza(res, res.status, res.status == 404 ? "Ruta no reconocida por el agente." : "Petición inválida.");
        });
        svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string texto = "Error interno del agente.";
            try {
                if (ep)
                    std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                texto = e.what();
            } catch (...) {
            }
            Rechaza(res, 500, texto);
        });

        svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
            Responde(res, 200, Json{{"estatus", "OK"}, {"sistema", kSistema}});
        });
        svr.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
            Json j{{"version_servidor", FVersion}};
            if (FConfig.EnviaVersionesCompatibles)
                j["versiones_cliente_compatibles"] = FConfig.VersionesCompatibles;
            Responde(res, 200, j);
        });
        svr.Get("/version_firebird", [](const httplib::Request&, httplib::Response& res) {
            // The install folder the tools send names a Windows layout; the version comes from the
            // Firebird installed with this server, and the folder is not used as a path.
            Responde(res, 200, Json{{"version_firebird", std::to_string(VersionFirebirdInstalada())}});
        });
        svr.Get("/status", [this](const httplib::Request& req, httplib::Response& res) { Estado(req, res); });
        svr.Post("/validar-estructura", [this](const httplib::Request& req, httplib::Response& res) {
            Tarea(req, res, TTipo::Estructura);
        });
        svr.Post("/respaldar-bd",
                 [this](const httplib::Request& req, httplib::Response& res) { Tarea(req, res, TTipo::Respaldo); });
        svr.Post("/restaurar-bd", [this](const httplib::Request& req, httplib::Response& res) {
            Tarea(req, res, TTipo::Restauracion);
        });
    }

private:
    enum class TTipo { Estructura, Respaldo, Restauracion };

    static Json Cuerpo(const httplib::Request& req) {
        Json j = Json::parse(req.body, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            throw EAgenteRechazo(400, "El cuerpo de la petición no es un objeto JSON válido.");
        for (const auto& [nombre, valor] : j.items())
            if (!valor.is_string())
                throw EAgenteRechazo(400, "El miembro \"" + nombre + "\" debe ser un texto.");
        return j;
    }

    static std::string Texto(const Json& j, const char* nombre, bool obligatorio) {
        auto it = j.find(nombre);
        if (it == j.end() || it->get<std::string>().empty()) {
            if (obligatorio)
                throw EAgenteRechazo(400, std::string("Falta el miembro \"") + nombre + "\".");
            return {};
        }
        return it->get<std::string>();
    }

    static bool Bandera(const Json& j, const char* nombre) {
        const std::string v = Texto(j, nombre, false);
        if (v.empty() || v == "False")
            return false;
        if (v == "True")
            return true;
        throw EAgenteRechazo(400, std::string("El miembro \"") + nombre + "\" debe ser \"True\" o \"False\".");
    }

    TConexionFirebird Conexion(const Json& j) const {
        TConexionFirebird c;
        c.Usuario = Texto(j, "usuario", true);
        c.Contrasena = Texto(j, "contrasena", true);
        SinCaracteresDeControl(c.Usuario, "usuario");
        SinCaracteresDeControl(c.Contrasena, "contrasena");
        if (Utf8Length(c.Usuario) > kUsuarioMaximo)
            throw EAgenteRechazo(400, "El miembro \"usuario\" excede los " + std::to_string(kUsuarioMaximo) +
                                          " caracteres que admite Firebird.");
        std::string puerto = Texto(j, "puerto", false);
        if (puerto.empty())
            puerto = "3050";
        if (puerto.size() > 5 || puerto.find_first_not_of("0123456789") != std::string::npos || std::stoi(puerto) < 1 ||
            std::stoi(puerto) > 65535)
            throw EAgenteRechazo(400, "El miembro \"puerto\" debe ser un número de puerto.");
        c.Servidor = FConfig.ServidorFirebird + "/" + puerto;
        try {
            VerificaCredenciales(c);
        } catch (const EIBCError& e) {
            if (e.ErrorNumber() == kErrorLogin)
                throw EAgenteRechazo(401, "Usuario o contraseña incorrectos.");
            throw EAgenteRechazo(503, "No fue posible conectar con el servidor Firebird: " +
                                          (e.Lines().empty() ? std::string() : e.Lines().front()));
        }
        return c;
    }

    void Tarea(const httplib::Request& req, httplib::Response& res, TTipo tipo) {
        try {
            const Json j = Cuerpo(req);
            TPeticionTarea p;
            p.Renombrar = tipo != TTipo::Estructura && Bandera(j, "renombrar");
            p.Probar = tipo == TTipo::Restauracion && Bandera(j, "probar_restauracion");
            p.ConValidar = tipo == TTipo::Restauracion && Bandera(j, "restaurar_con_validar");
            p.SinDatos = tipo == TTipo::Restauracion && Bandera(j, "sin_datos");
            if (p.SinDatos && !p.Probar)
                throw EAgenteRechazo(400, "\"sin_datos\" solo se acepta en una restauración de prueba.");
            const bool prueba = tipo == TTipo::Restauracion && (p.Probar || Texto(j, "ruta_bd", false).empty());
            // Shape first, then the server's word on the credentials, and only then anything
            // about the file system: a caller without credentials learns nothing of it.
            Texto(j, "ruta_bd", !prueba);
            if (tipo != TTipo::Estructura)
                Texto(j, "ruta_respaldo", true);
            p.Conexion = Conexion(j);

            const auto& carpetas = FConfig.CarpetasDatos;
            std::set<std::string> llaves;
            if (!prueba) {
                p.RutaBD = VerificaRuta(Texto(j, "ruta_bd", true), carpetas,
                                        tipo == TTipo::Restauracion ? TExistencia::Indiferente : TExistencia::Existe,
                                        "ruta_bd");
                llaves.insert(p.RutaBD);
            }
            if (tipo != TTipo::Estructura) {
                p.RutaRespaldo = VerificaRuta(Texto(j, "ruta_respaldo", true), carpetas,
                                              tipo == TTipo::Restauracion ? TExistencia::Existe : TExistencia::Indiferente,
                                              "ruta_respaldo");
                if (p.RutaRespaldo == p.RutaBD)
                    throw EAgenteRechazo(400, "La base de datos y su respaldo no pueden ser el mismo archivo.");
                llaves.insert(p.RutaRespaldo);
            }
            const std::string nombre = Texto(j, "nombre_respaldo_fdb", false);
            if (p.Renombrar && !nombre.empty() && !prueba) {
                p.NombreRespaldoFdb = VerificaRuta(nombre, carpetas, TExistencia::Indiferente, "nombre_respaldo_fdb");
                if (p.NombreRespaldoFdb == p.RutaBD || p.NombreRespaldoFdb == p.RutaRespaldo)
                    throw EAgenteRechazo(400, "\"nombre_respaldo_fdb\" no puede ser la base de datos ni el respaldo.");
                llaves.insert(p.NombreRespaldoFdb);
            }

            const char* descripcion = tipo == TTipo::Estructura  ? "validar estructura"
                                      : tipo == TTipo::Respaldo ? "respaldo"
                                      : prueba                  ? "restauración de prueba"
                                                                : "restauración";
            const std::string id = FTareas.Lanza(llaves, descripcion + std::string(" de ") +
                                                             (p.RutaBD.empty() ? p.RutaRespaldo : p.RutaBD),
                                                 [p, tipo] {
                                                     if (tipo == TTipo::Estructura)
                                                         EjecutaValidacionEstructura(p);
                                                     else if (tipo == TTipo::Respaldo)
                                                         EjecutaRespaldo(p);
                                                     else
                                                         EjecutaRestauracion(p);
                                                 });
            // Work that ends well within the wait needs no task. A failure is always reported
            // through a task: the status answer is where the client reads the reason.
            const auto informe = FTareas.Espera(id, FConfig.EsperaRespuestaMs);
            if (informe.Estado == TTareasAgente::TEstado::Ok) {
                FTareas.Olvida(id);
                Responde(res, 200, Json{{"sistema", kSistema}});
            } else {
                Responde(res, 200, Json{{"task_id", id}, {"sistema", kSistema}});
            }
        } catch (const EAgenteRechazo& e) {
            Rechaza(res, e.Status(), e.what());
        }
    }

    void Estado(const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.get_param_value("task_id");
        auto informe = id.empty() ? std::nullopt : FTareas.Informe(id);
        if (!informe) {
            Rechaza(res, 404, "La tarea no existe.");
            return;
        }
        // The tools poll every five seconds: answered at once, a task that ends just after an
        // answer keeps them (and a database off line) waiting for nothing. The answer waits for
        // the end of the task instead, within the same bound as the request that started it.
        if (informe->Estado == TTareasAgente::TEstado::Corriendo)
            informe = FTareas.Espera(id, FConfig.EsperaRespuestaMs);
        Json j;
        switch (informe->Estado) {
        case TTareasAgente::TEstado::Corriendo:
            j["estatus"] = "running";
            break;
        case TTareasAgente::TEstado::Ok:
            j["estatus"] = "OK";
            break;
        case TTareasAgente::TEstado::Error:
            j["estatus"] = "error";
            j["msg_error"] = informe->Error;
            break;
        }
        j["sistema"] = kSistema;
        Responde(res, 200, j);
    }

    TConfigServidorAgente FConfig;
    std::string FVersion;
    TTareasAgente FTareas;
};

void Uso() {
    std::cerr << "Uso: dbagent [--config ARCHIVO]\n"
                 "  Sin --config lee configAgente.conf de la carpeta Varenta de los datos comunes\n"
                 "  (" << RutaConfigAgente() << ").\n";
}

int Principal(int argc, char** argv) {
    std::string archivo = RutaConfigAgente();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--config" && i + 1 < argc) {
            archivo = argv[++i];
        } else if (a == "--help" || a == "-h") {
            Uso();
            return 0;
        } else {
            Uso();
            return 2;
        }
    }

    CargaVersionesSis();
    const std::string version = VersionEnteroATexto(VersionModulo(kModuloAgenteServidorDatos).Version);
    TConfigServidorAgente config;
    try {
        config = LeeConfigServidorAgente(archivo, version);
    } catch (const std::exception& e) {
        std::cerr << "dbagent: " << e.what() << "\n";
        return 2;
    }
    LimpiaTemporales(config.CarpetasDatos);

    // Signals are taken by one thread, so the server stops cleanly whichever thread they hit.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);

    TServidorAgente svr(config.Certificado, config.Llave);
    if (!svr.is_valid()) {
        std::cerr << "dbagent: no fue posible cargar el certificado " << config.Certificado << " con la llave "
                  << config.Llave << ".\n";
        return 2;
    }
    // The agent lives until the process ends; tasks still at work hold on to it.
    auto* agente = new TAgente(config, version);
    agente->Registra(svr);

    int puerto = config.Puerto;
    if (puerto == 0)
        puerto = svr.bind_to_any_port(config.Direccion);
    else if (!svr.bind_to_port(config.Direccion, puerto))
        puerto = -1;
    if (puerto <= 0) {
        std::cerr << "dbagent: no fue posible escuchar en " << config.Direccion << ":" << config.Puerto << ".\n";
        return 2;
    }
    std::thread([&svr, senales] {
        int senal = 0;
        sigwait(&senales, &senal);
        std::cerr << "dbagent: señal " << senal << " recibida, se detiene\n";
        svr.stop();
    }).detach();

    // One write, so whoever watches for this line never reads half of it.
    const std::string aviso =
        "dbagent " + version + ": escuchando en https://" + config.Direccion + ":" + std::to_string(puerto) + "\n";
    std::fwrite(aviso.data(), 1, aviso.size(), stderr);
    std::fflush(stderr);
    svr.listen_after_bind();
    std::cerr << "dbagent: detenido\n" << std::flush;
    // Tasks still at work are abandoned; their work files go at the next start.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace
} // namespace vrn::agente

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    return vrn::agente::Principal(argc, argv);
}
