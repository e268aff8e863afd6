#pragma once
// The agent's HTTPS server: the library's routing and answers, with the connections, the TLS
// sessions and the reading of each request held to bounds of the agent's own.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace vrn::agente {

// What a client may cost the agent before its request has been read whole.
struct TLimitesConexion {
    // The longest silence while the agent waits for the bytes of the TLS handshake or of the
    // request.
    std::chrono::milliseconds Silencio{3000};
    // The TLS handshake and the whole request (request line, headers and body) together, from the
    // moment the connection is taken up.
    std::chrono::milliseconds Peticion{10000};
    // The longest wait for the client to take the bytes of the answer.
    std::chrono::milliseconds Escritura{5000};
    std::size_t LineaPeticion = 8 * 1024; // the request line with its line end (414 beyond)
    std::size_t Encabezado = 8 * 1024;    // one header line with its line end (431 beyond)
    std::size_t Encabezados = 32 * 1024;  // all the header lines together (431 beyond)
    std::size_t NumeroEncabezados = 100;  // (431 beyond)
    // Connections served at once, each on a thread of its own; more wait for a turn.
    std::size_t Conexiones = 256;
};

// One request per connection, read within the bounds above and handed to the library's routing
// (handlers, pre-routing, logger, error and exception handlers as registered on it). When a
// connection finds every thread taken, the oldest connection still sending its request is cut off
// to make room: a slow client holds a thread only as long as nobody else needs it.
class TServidorAgente : public httplib::SSLServer {
public:
    TServidorAgente(const std::string& certificado, const std::string& llave, TLimitesConexion limites = {});

private:
    // A connection being served, in the order they were taken up.
    struct TEnCurso {
        int Socket = -1;
        bool Leida = false;      // its request was read whole
        bool Desalojada = false; // cut off to make room
    };
    class TConexion;

    bool process_and_close_socket(socket_t sock) override;
    // Cuts off the oldest connection still sending its request, if there is one.
    void Desaloja();

    TLimitesConexion FLimites;
    std::mutex FCandado;
    std::list<TEnCurso> FEnCurso;
};

} // namespace vrn::agente
