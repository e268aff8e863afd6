#include "ServidorAgente.h"

#include "Utf8Funcs.h"

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

namespace vrn::agente {

namespace {

using Reloj = std::chrono::steady_clock;

// The library's own pool has a number of threads fixed when the library was built (at least
// eight), and a connection holds its thread from the moment it is accepted: as many clients that
// connect and say nothing kept every tool waiting until they timed out. Here every connection gets
// a thread of its own, up to the bound (which keeps a flood of connections from taking the file
// descriptors that the work on Firebird needs), so an idle client holds nothing but its own turn;
// a status request that waits for its task is no different. A connection that finds every thread
// taken waits for one, and says so (`sinHilo`) so that room can be made.
class TColaConexiones : public httplib::TaskQueue {
public:
    TColaConexiones(size_t maximo, std::function<void()> sinHilo)
        : FEstado(std::make_shared<TEstado>()), FSinHilo(std::move(sinHilo)) {
        FEstado->Maximo = maximo;
    }

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> turno(FEstado->Candado);
            if (FEstado->Activos < FEstado->Maximo) {
                try {
                    std::thread(Atiende, FEstado, std::move(fn)).detach();
                    ++FEstado->Activos;
                    return;
                } catch (const std::system_error&) {
                    // No thread to be had now: the connection waits for one that ends.
                }
            }
            FEstado->Pendientes.push_back(std::move(fn));
        }
        FSinHilo();
    }

    void shutdown() override {
        std::unique_lock<std::mutex> turno(FEstado->Candado);
        FEstado->Fin.wait(turno, [this] { return FEstado->Activos == 0; });
    }

private:
    struct TEstado {
        std::mutex Candado;
        std::condition_variable Fin;
        std::deque<std::function<void()>> Pendientes;
        size_t Activos = 0;
        size_t Maximo = 0;
    };

    // The state is shared, so a thread that ends after the queue is gone touches nothing freed.
    static void Atiende(std::shared_ptr<TEstado> estado, std::function<void()> fn) {
        for (;;) {
            fn();
            std::lock_guard<std::mutex> turno(estado->Candado);
            if (estado->Pendientes.empty()) {
                --estado->Activos;
                estado->Fin.notify_all();
                return;
            }
            fn = std::move(estado->Pendientes.front());
            estado->Pendientes.pop_front();
        }
    }

    std::shared_ptr<TEstado> FEstado;
    std::function<void()> FSinHilo;
};

// Waits until the socket is ready for `eventos` (or closed, or broken) or `limite` passes; false
// on time-out.
bool Espera(int socket, short eventos, Reloj::time_point limite) {
    for (;;) {
        const auto resto = std::chrono::ceil<std::chrono::milliseconds>(limite - Reloj::now()).count();
        if (resto <= 0)
            return false;
        pollfd p{socket, eventos, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(resto, INT_MAX)));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

void Direccion(const sockaddr_storage& a, std::string& ip, int& puerto) {
    char texto[INET6_ADDRSTRLEN] = {};
    puerto = 0;
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &v4->sin_addr, texto, sizeof texto);
        puerto = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, texto, sizeof texto);
        puerto = ntohs(v6->sin6_port);
    }
    ip = texto;
}

// How the reading of a request line and its headers ended.
enum class TCabecera { Completa, Cortada, LineaLarga, EncabezadoLargo, Encabezados, NumeroEncabezados };

bool SinCuerpo(std::string_view metodo) {
    // The methods whose body the library reads (by their Content-Length).
    return metodo != "POST" && metodo != "PUT" && metodo != "PATCH" && metodo != "DELETE" && metodo != "PRI";
}

} // namespace

// One connection from its TLS handshake to its end, and the stream the library reads the request
// from and writes the answer to. The socket does not block: every wait is one of the bounds.
class TServidorAgente::TConexion final : public httplib::Stream {
public:
    TConexion(TServidorAgente& servidor, int socket)
        : FServidor(servidor), FLimites(servidor.FLimites), FSocket(socket), FInicio(Reloj::now()),
          FLimite(FInicio + FLimites.Peticion) {
        std::lock_guard<std::mutex> turno(servidor.FCandado);
        FRegistro = servidor.FEnCurso.insert(servidor.FEnCurso.end(), TEnCurso{socket});
    }
    // Before the socket is closed: once its number may be taken by another connection, nobody
    // must be able to cut this one off.
    ~TConexion() override {
        if (FSsl)
            SSL_free(FSsl);
        std::lock_guard<std::mutex> turno(FServidor.FCandado);
        FServidor.FEnCurso.erase(FRegistro);
    }
    TConexion(const TConexion&) = delete;
    TConexion& operator=(const TConexion&) = delete;

    bool Atiende() {
        ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL) | O_NONBLOCK);
        FSsl = SSL_new(FServidor.ssl_context());
        if (!FSsl || SSL_set_fd(FSsl, FSocket) != 1 || !Acuerda())
            return false;
        bool atendida = false;
        switch (LeeCabecera()) {
        case TCabecera::Completa: {
            // One request per connection: a refused body is left unread, and on a connection kept
            // open its bytes would be parsed as the next request. The tools open a connection for
            // every request anyway.
            bool cerrada = false;
            atendida = FServidor.process_request(*this, true, cerrada,
                                                 [this](httplib::Request& req) { req.ssl = FSsl; });
            break;
        }
        case TCabecera::Cortada:
            // Closed, broken or too slow: nobody waits for an answer.
            return false;
        case TCabecera::LineaLarga:
            Rechaza(414, "URI Too Long",
                    "La línea de la petición excede el máximo de " + std::to_string(FLimites.LineaPeticion / 1024) +
                        " KB.");
            break;
        case TCabecera::EncabezadoLargo:
            Rechaza(431, "Request Header Fields Too Large",
                    "Un encabezado de la petición excede el máximo de " + std::to_string(FLimites.Encabezado / 1024) +
                        " KB.");
            break;
        case TCabecera::Encabezados:
            Rechaza(431, "Request Header Fields Too Large",
                    "Los encabezados de la petición exceden el máximo de " +
                        std::to_string(FLimites.Encabezados / 1024) + " KB.");
            break;
        case TCabecera::NumeroEncabezados:
            Rechaza(431, "Request Header Fields Too Large",
                    "La petición excede el máximo de " + std::to_string(FLimites.NumeroEncabezados) + " encabezados.");
            break;
        }
        Termina();
        return atendida;
    }

    // -- the stream --------------------------------------------------------------------------
    bool is_readable() const override {
        return FEntregado < FPrevio.size() || SSL_pending(FSsl) > 0 || Espera(FSocket, POLLIN, LimiteLectura());
    }
    bool is_writable() const override { return Espera(FSocket, POLLOUT, Reloj::now() + FLimites.Escritura); }

    ssize_t read(char* ptr, size_t size) override {
        ssize_t n;
        if (FEntregado < FPrevio.size()) {
            n = static_cast<ssize_t>(std::min(size, FPrevio.size() - FEntregado));
            std::memcpy(ptr, FPrevio.data() + FEntregado, static_cast<size_t>(n));
        } else {
            n = LeeTls(ptr, size);
        }
        if (n > 0) {
            FEntregado += static_cast<size_t>(n);
            if (!FLeida && FEntregado >= FFinPeticion)
                MarcaLeida();
        }
        return n;
    }

    using httplib::Stream::write;
    ssize_t write(const char* ptr, size_t size) override {
        FEscribio = true;
        const int largo = static_cast<int>(std::min<size_t>(size, INT_MAX));
        for (;;) {
            ERR_clear_error();
            const int n = SSL_write(FSsl, ptr, largo);
            if (n > 0)
                return n;
            const int e = SSL_get_error(FSsl, n);
            const auto limite = Reloj::now() + FLimites.Escritura;
            if ((e == SSL_ERROR_WANT_WRITE && Espera(FSocket, POLLOUT, limite)) ||
                (e == SSL_ERROR_WANT_READ && Espera(FSocket, POLLIN, limite)))
                continue;
            return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t largo = sizeof a;
        if (::getpeername(FSocket, reinterpret_cast<sockaddr*>(&a), &largo) == 0)
            Direccion(a, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t largo = sizeof a;
        if (::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &largo) == 0)
            Direccion(a, ip, port);
    }
    socket_t socket() const override { return FSocket; }

private:
    // Waiting for the client's bytes: the silence it is allowed, within what is left of the
    // request's own bound.
    Reloj::time_point LimiteLectura() const { return std::min(FLimite, Reloj::now() + FLimites.Silencio); }

    bool Acuerda() {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(FSsl);
            if (r == 1)
                return true;
            const int e = SSL_get_error(FSsl, r);
            if (e == SSL_ERROR_WANT_READ ? Espera(FSocket, POLLIN, LimiteLectura())
                : e == SSL_ERROR_WANT_WRITE ? Espera(FSocket, POLLOUT, LimiteLectura())
                                            : false)
                continue;
            return false;
        }
    }

    ssize_t LeeTls(char* destino, size_t largo) {
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(FSsl, destino, static_cast<int>(std::min<size_t>(largo, INT_MAX)));
            if (n > 0)
                return n;
            const int e = SSL_get_error(FSsl, n);
            if (e == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (e == SSL_ERROR_WANT_READ ? Espera(FSocket, POLLIN, LimiteLectura())
                : e == SSL_ERROR_WANT_WRITE ? Espera(FSocket, POLLOUT, LimiteLectura())
                                            : false)
                continue;
            return -1;
        }
    }

    // Reads the request line and the headers, and no more than the bounds allow, into FPrevio (it
    // may hold the start of the body too), for the library to read again from there. The lines
    // end where the library's own reading ends them: at LF, the headers at a line of CR LF alone.
    TCabecera LeeCabecera() {
        size_t inicio = 0;           // of the line being read
        bool primera = true;         // it is the request line
        size_t bytesEncabezados = 0; // of the complete header lines
        size_t encabezados = 0;
        char bloque[4096];
        for (;;) {
            for (size_t fin; (fin = FPrevio.find('\n', inicio)) != std::string::npos; inicio = fin + 1) {
                const size_t largo = fin + 1 - inicio;
                if (primera) {
                    if (largo > FLimites.LineaPeticion)
                        return TCabecera::LineaLarga;
                    FLineaPeticion = FPrevio.substr(inicio, largo);
                    primera = false;
                    continue;
                }
                if (largo == 2 && FPrevio[inicio] == '\r') {
                    FinDePeticion(fin + 1);
                    return TCabecera::Completa;
                }
                if (largo > FLimites.Encabezado)
                    return TCabecera::EncabezadoLargo;
                if (++encabezados > FLimites.NumeroEncabezados)
                    return TCabecera::NumeroEncabezados;
                bytesEncabezados += largo;
                if (bytesEncabezados > FLimites.Encabezados)
                    return TCabecera::Encabezados;
            }
            // The line still open counts as it comes, so that one without an end is refused as
            // soon as it passes its bound.
            const size_t abierta = FPrevio.size() - inicio;
            if (primera && abierta > FLimites.LineaPeticion)
                return TCabecera::LineaLarga;
            if (!primera && abierta > FLimites.Encabezado)
                return TCabecera::EncabezadoLargo;
            if (!primera && bytesEncabezados + abierta > FLimites.Encabezados)
                return TCabecera::Encabezados;
            const ssize_t n = LeeTls(bloque, sizeof bloque);
            if (n <= 0)
                return TCabecera::Cortada;
            FPrevio.append(bloque, static_cast<size_t>(n));
        }
    }

    // Where the request ends: after its headers, and after the body the library will read.
    void FinDePeticion(size_t finCabecera) {
        const std::string_view cabecera(FPrevio.data(), finCabecera);
        const std::string_view metodo = std::string_view(FLineaPeticion).substr(0, FLineaPeticion.find(' '));
        uint64_t cuerpo = 0;
        if (!SinCuerpo(metodo)) {
            // The value of the one Content-Length; the pre-routing refuses any other shape before a
            // byte of the body is read.
            constexpr std::string_view kNombre = "content-length:";
            for (size_t i = cabecera.find('\n'); i != std::string_view::npos && i + 1 < cabecera.size();
                 i = cabecera.find('\n', i + 1)) {
                const std::string_view linea = cabecera.substr(i + 1, cabecera.find('\n', i + 1) - i - 1);
                if (linea.size() < kNombre.size() || strncasecmp(linea.data(), kNombre.data(), kNombre.size()) != 0)
                    continue;
                std::string_view valor = linea.substr(kNombre.size());
                while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t'))
                    valor.remove_prefix(1);
                std::from_chars(valor.data(), valor.data() + valor.size(), cuerpo);
                break;
            }
        }
        FFinPeticion = finCabecera + static_cast<size_t>(std::min<uint64_t>(cuerpo, SIZE_MAX - finCabecera));
    }

    void MarcaLeida() {
        FLeida = true;
        std::lock_guard<std::mutex> turno(FServidor.FCandado);
        FRegistro->Leida = true;
    }

    // An answer of the agent's own, for a request the library never sees, logged as the library's
    // answers are.
    void Rechaza(int status, const char* razon, const std::string& detalle) {
        const std::string cuerpo = nlohmann::json{{"detail", detalle}}.dump();
        const std::string respuesta = "HTTP/1.1 " + std::to_string(status) + " " + razon +
                                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                                      std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo;
        for (size_t escrito = 0; escrito < respuesta.size();) {
            const ssize_t n = write(respuesta.data() + escrito, respuesta.size() - escrito);
            if (n <= 0)
                break;
            escrito += static_cast<size_t>(n);
        }
        // The method and the path as far as they came, made harmless for a line of the log.
        std::string metodo = "-", ruta = "-";
        if (!FLineaPeticion.empty()) {
            const size_t a = FLineaPeticion.find(' ');
            const size_t b = a == std::string::npos ? a : FLineaPeticion.find_first_of(" ?\r\n", a + 1);
            metodo = ControlesVisibles(Utf8Substr(FLineaPeticion.substr(0, a), 0, 16));
            if (a != std::string::npos)
                ruta = ControlesVisibles(Utf8Substr(FLineaPeticion.substr(a + 1, b - a - 1), 0, 200));
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - FInicio).count();
        const std::string linea = "dbagent: " + metodo + " " + ruta + " -> " + std::to_string(status) + " en " +
                                  std::to_string(ms) + " ms: " + detalle + "\n";
        std::fwrite(linea.data(), 1, linea.size(), stderr);
    }

    // The end of the TLS session. An answer given before the request was read whole leaves the
    // client still sending, and a socket closed on bytes it never read is reset, which can take
    // the answer with it: what comes meanwhile is read and dropped, for a moment.
    void Termina() {
        ERR_clear_error();
        SSL_shutdown(FSsl);
        if (!FEscribio || FLeida)
            return;
        ::shutdown(FSocket, SHUT_WR);
        const auto limite = Reloj::now() + std::chrono::seconds(1);
        char resto[16384];
        while (Espera(FSocket, POLLIN, limite)) {
            const ssize_t n = ::recv(FSocket, resto, sizeof resto, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
        }
    }

    TServidorAgente& FServidor;
    const TLimitesConexion& FLimites;
    const int FSocket;
    const Reloj::time_point FInicio;
    const Reloj::time_point FLimite;
    std::list<TEnCurso>::iterator FRegistro;
    SSL* FSsl = nullptr;
    std::string FPrevio;        // what was read before the library reads: the head, maybe more
    size_t FEntregado = 0;      // bytes handed to the library
    size_t FFinPeticion = SIZE_MAX;
    std::string FLineaPeticion; // with its line end
    bool FLeida = false;
    bool FEscribio = false;
};

TServidorAgente::TServidorAgente(const std::string& certificado, const std::string& llave, TLimitesConexion limites)
    : httplib::SSLServer(certificado.c_str(), llave.c_str()), FLimites(limites) {
    new_task_queue = [this] { return new TColaConexiones(FLimites.Conexiones, [this] { Desaloja(); }); };
}

bool TServidorAgente::process_and_close_socket(socket_t sock) {
    bool atendida = false;
    {
        TConexion conexion(*this, sock);
        atendida = conexion.Atiende();
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return atendida;
}

void TServidorAgente::Desaloja() {
    std::lock_guard<std::mutex> turno(FCandado);
    for (TEnCurso& c : FEnCurso)
        if (!c.Leida && !c.Desalojada) {
            // Its thread wakes to an end of input and lets go; the answer to a request already
            // read, were it misjudged, could still be written.
            c.Desalojada = true;
            ::shutdown(c.Socket, SHUT_RD);
            return;
        }
}

} // namespace vrn::agente
