/*
 * Accepts TLS connections on a background thread, parses one HTTP/1.1 request from each, records
 * it and sends back what the handler returns. The constructor loads the certificate, opens the
 * port and starts the thread; the destructor raises a stop flag and joins it before freeing what
 * it uses. The test's thread and the server's share the list of requests, guarded by a mutex. The
 * handler runs on the server's thread, so data it shares with the test needs its own protection.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 for the client's tests: real TLS through OpenSSL, one
// connection at a time, each answered by the test's handler and then closed. The handler may
// also make the server stall or hang up, which is what the failure tests need.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <csignal>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vrntest {

struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    std::string body;

    // Every value of a header (names compare without case).
    std::vector<std::string> Header(const std::string& name) const {
        std::vector<std::string> r;
        for (const auto& [n, v] : headers)
            if (strcasecmp(n.c_str(), name.c_str()) == 0)
                r.push_back(v);
        return r;
    }
};

// The field order matters to callers that use brace initialisation: {200, {}, "false", 3000} sets
// the status, no headers, the body and a delay of three seconds.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;        // wait this long before answering
    bool hangUp = false;    // close the connection without an answer
};

class HttpsTestServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpsTestServer(const std::string& certFile, const std::string& keyFile, Handler handler)
        : handler_(std::move(handler)) {
        // A client that gave up must not kill the test with SIGPIPE when the answer goes out.
        ::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("test server: cannot load certificate");
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free one, so servers side by side do not collide;
        // getsockname below reads back which it was.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("test server: cannot listen");
        port_ = ntohs(addr.sin_port);
        // Started last, once the context, socket and port that the thread or its clients need are
        // in place.
        thread_ = std::thread([this] { Loop(); });
    }

    ~HttpsTestServer() {
        // The order matters: the thread uses the socket and the context until join returns. An
        // idle loop notices the flag within about 50 ms; one waiting for a silent client can take
        // until the 5 second read timeout.
        stop_ = true;
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }

    int port() const { return port_; }
    std::string base(const std::string& host = "localhost") const { return "https://" + host + ":" + std::to_string(port_); }

    // Returns a copy, so the caller can go through it while the server adds more.
    std::vector<HttpRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // An empty request, not an error, when nothing has arrived yet.
    HttpRequest last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.empty() ? HttpRequest{} : requests_.back();
    }

private:
    void Loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout is what lets the loop look at stop_ again when nobody connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            // A client that goes silent makes a read fail after 5 seconds instead of holding up
            // the single thread.
            timeval tv{5, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1)
                Serve(ssl);
            // SSL_free does not close a descriptor given through SSL_set_fd, so the socket is
            // closed separately.
            SSL_free(ssl);
            ::close(c);
        }
    }

    void Serve(SSL* ssl) {
        std::string data;
        char buf[4096];
        size_t headEnd;
        // TLS records need not match HTTP boundaries: the head may take several reads, and the
        // last may already bring part of the body.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0)
                return;
            data.append(buf, n);
        }
        HttpRequest req;
        std::string head = data.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // The target lies between the first and last space: in "GET /a?b=1 HTTP/1.1" these are at
        // 3 and 10, which gives the 6 characters "/a?b=1".
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t contentLength = 0;
        // lineEnd sits on the CRLF before the line to parse, hence the +2. The head was cut before
        // its final CRLF, so the last header finds no next one, runs to the end and stops the
        // loop.
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            size_t next = head.find("\r\n", lineEnd + 2);
            std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ')
                    value.erase(0, 1);
                if (strcasecmp(name.c_str(), "Content-Length") == 0)
                    contentLength = std::stoul(value);
                req.headers.emplace_back(name, value);
            }
            lineEnd = next;
        }
        // Skips the four bytes of the blank line; the loop below reads only what Content-Length
        // says is still to come.
        req.body = data.substr(headEnd + 4);
        while (req.body.size() < contentLength) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0)
                return;
            req.body.append(buf, n);
        }
        {
            // Recorded before the handler runs, so a request that is stalled or hung up on still
            // shows. The lock is released first, so the handler may itself call requests() or
            // last().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req);
        }
        HttpResponse res = handler_(req);
        // Waits in 10 ms steps so that the destructor can cut it short; a delay of 25 takes three
        // steps, about 30 ms.
        for (int waited = 0; waited < res.delayMs && !stop_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Checked after the delay, so the two combine. The client sees the connection close
        // without a TLS close notification.
        if (res.hangUp)
            return;
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " X\r\n";
        for (const auto& [n, v] : res.headers)
            out += n + ": " + v + "\r\n";
        out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
        SSL_shutdown(ssl);
    }

    Handler handler_;
    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
};

} // namespace vrntest
