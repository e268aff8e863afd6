#include "FileIoVrn.h"

#include "VrnError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vrn {

namespace {

std::string Causa(int err) { return std::strerror(err); }

// The umask without changing it: setting it to read it would open a window in which another
// thread creates files with the wrong mode.
mode_t ProcessUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(f);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(f);
    }
    return 022; // the usual default; only reached without /proc
}

std::string CarpetaDe(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string ReadFileBytes(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; for a regular
    // file, the only kind read here, the flag changes nothing.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw EVrnError("No se puede abrir el archivo \"" + path + "\": " + Causa(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        throw EVrnError("No se puede leer el archivo \"" + path + "\": " + Causa(err));
    }
    // A FIFO or a device (/dev/zero behind a link) would never end or never begin.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EVrnError("No se puede leer el archivo \"" + path + "\": no es un archivo regular");
    }
    // No more than the size it had when opened: a file that grows while it is read still ends.
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    std::string data(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::read(fd, data.data() + filled, size - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            throw EVrnError("No se puede leer el archivo \"" + path + "\": " + Causa(err));
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    data.resize(filled);
    ::close(fd);
    return data;
}

void WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t newFileMode) {
    std::string tmpl = CarpetaDe(path) + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw EVrnError("No se puede crear el archivo \"" + path + "\": " + Causa(errno));
    std::string tmp(name.data());
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EVrnError(std::string(what) + " \"" + path + "\": " + Causa(err));
    };

    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode = newFileMode & ~ProcessUmask();
    }
    if (::fchmod(fd, mode) != 0)
        fail("No se puede crear el archivo");

    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("No se puede escribir el archivo");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail("No se puede escribir el archivo");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw EVrnError("No se puede escribir el archivo \"" + path + "\": " + Causa(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw EVrnError("No se puede escribir el archivo \"" + path + "\": " + Causa(err));
    }
    // Make the rename itself durable, so a crash cannot bring the old content back.
    int dirfd = ::open(CarpetaDe(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
}

std::string FollowFileLinks(const std::string& path) {
    std::string actual = path;
    for (int vuelta = 0; vuelta < 40; ++vuelta) {
        struct stat st {};
        if (::lstat(actual.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return actual; // no link here (or nothing yet): the writer reports what is wrong
        std::vector<char> texto(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n;
        while ((n = ::readlink(actual.c_str(), texto.data(), texto.size())) >= 0 &&
               static_cast<std::size_t>(n) == texto.size())
            texto.resize(texto.size() * 2); // the link changed meanwhile and grew
        if (n <= 0)
            throw EVrnError("No se puede leer el enlace \"" + actual + "\": " + Causa(n < 0 ? errno : ENOENT));
        std::string destino(texto.data(), static_cast<std::size_t>(n));
        if (destino[0] != '/') {
            const std::string carpeta = CarpetaDe(actual);
            destino = (carpeta == "/" ? std::string() : carpeta) + "/" + destino;
        }
        actual = std::move(destino);
    }
    throw EVrnError("No se puede escribir el archivo \"" + path + "\": " + Causa(ELOOP));
}

void WriteFileAtomicThroughLinks(const std::string& path, const std::string& bytes, mode_t newFileMode) {
    WriteFileAtomic(FollowFileLinks(path), bytes, newFileMode);
}

} // namespace vrn
