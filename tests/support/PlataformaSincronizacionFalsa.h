#pragma once
// A stand-in for the branch synchronisation platform: an HTTPS server on 127.0.0.1 whose
// certificate comes from a CA made for the test, answering each path (the request target without
// its query) with what the test scripted for it, and keeping every request it got.
//
//   vrntest::PlataformaSincronizacionFalsa plataforma(dir.path());
//   plataforma.Responde("/api/conversiones/version", "7.23.0");
//   plataforma.Responde("/api/cmd-logs/unprocessed", {200, {}, "false", 3000}); // answers late
//   ... plataforma.Url(), plataforma.ArchivoCa() go into the settings ...
//   plataforma.Peticiones()[0].ruta / .consulta / .Encabezado("x-version")
//
// A path nobody scripted gets 404 with an empty body.
#include "HttpsTestCa.h"
#include "HttpsTestServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vrntest {

class PlataformaSincronizacionFalsa {
public:
    struct Peticion {
        std::string metodo;
        std::string ruta;     // up to the "?"
        std::string consulta; // after the "?", as it came
        HttpRequest completa;

        // The first value of the header (names without regard to case); empty when absent.
        std::string Encabezado(const std::string& nombre) const {
            const std::vector<std::string> valores = completa.Header(nombre);
            return valores.empty() ? std::string() : valores.front();
        }
    };

    explicit PlataformaSincronizacionFalsa(const std::string& carpeta)
        : ca_(carpeta, "plataforma"),
          archivos_(ca_.IssueServer("plataforma", "localhost", {"DNS:localhost", "IP:127.0.0.1"})),
          servidor_(std::make_unique<HttpsTestServer>(archivos_.cert, archivos_.key,
                                                      [this](const HttpRequest& r) { return Atiende(r); })) {}

    // "https://localhost:<port>", the base URL of the platform's API.
    std::string Url() const { return servidor_->base(); }
    // The PEM file of the CA that signed the server's certificate.
    const std::string& ArchivoCa() const { return ca_.caFile(); }

    void Responde(const std::string& ruta, const std::string& cuerpo) { Responde(ruta, HttpResponse{200, {}, cuerpo}); }
    void Responde(const std::string& ruta, const HttpResponse& respuesta) {
        std::lock_guard<std::mutex> lock(mutex_);
        respuestas_[ruta] = respuesta;
    }

    std::vector<Peticion> Peticiones() const {
        std::vector<Peticion> r;
        for (const HttpRequest& req : servidor_->requests()) {
            const std::size_t q = req.target.find('?');
            r.push_back(
                {req.method, req.target.substr(0, q), q == std::string::npos ? "" : req.target.substr(q + 1), req});
        }
        return r;
    }

private:
    HttpResponse Atiende(const HttpRequest& r) {
        const std::string ruta = r.target.substr(0, r.target.find('?'));
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = respuestas_.find(ruta);
        return it == respuestas_.end() ? HttpResponse{404, {}, ""} : it->second;
    }

    TestCa ca_;
    TestCa::ServerFiles archivos_;
    std::mutex mutex_;
    std::map<std::string, HttpResponse> respuestas_;
    // Last, so that it stops before the answers it reads go away.
    std::unique_ptr<HttpsTestServer> servidor_;
};

} // namespace vrntest
