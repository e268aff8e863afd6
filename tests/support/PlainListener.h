#pragma once
// A plain-text TCP port on 127.0.0.1 that never answers: the kernel takes any connection into the
// listen queue, and Received() collects what came in. It is the address a hostile redirect points
// at, so a test can show that nothing at all reached it. No thread: what a client did is in the
// queue by the time the client's call returns, so the check needs no waiting.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vrntest {

class PlainListener {
public:
    struct Capture {
        int connections = 0;
        std::string bytes; // everything the connections carried, one after the other
    };

    PlainListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("plain listener: cannot listen");
        port_ = ntohs(addr.sin_port);
    }
    ~PlainListener() { ::close(fd_); }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    int port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The connections waiting since the last call, and what they sent so far; they are closed.
    Capture Received() {
        Capture r;
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0)
                break;
            ++r.connections;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(c, buf, sizeof buf)) > 0)
                r.bytes.append(buf, static_cast<size_t>(n));
            ::close(c);
        }
        return r;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace vrntest
