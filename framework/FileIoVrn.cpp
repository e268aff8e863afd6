/*
 * Reads whole files into memory and replaces files in one step, reporting failures as EVrnError
 * with the path and the system's reason. A write goes to a temporary file beside the target, which
 * gets its mode, its bytes and an fsync before a rename puts it in place. Until that rename the
 * target keeps its old content, and the failure paths before it remove the temporary file.
 */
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
    // For "/a" the slash is at 0 and substr would give an empty string, so root is returned
    // explicitly.
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string ReadFileBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EVrnError("No se puede abrir el archivo \"" + path + "\": " + Causa(errno));
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            throw EVrnError("No se puede leer el archivo \"" + path + "\": " + Causa(err));
        }
        // Zero means end of file, so an empty file yields an empty string, not an error.
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

void WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t newFileMode) {
    // Same directory as the target, because rename cannot cross filesystems. "/etc/a.conf" gives
    // "/etc/.a.conf.XXXXXX"; without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string tmpl = CarpetaDe(path) + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw EVrnError("No se puede crear el archivo \"" + path + "\": " + Causa(errno));
    std::string tmp(name.data());
    auto fail = [&](const char* what) {
        // Saved first, since close and unlink may overwrite errno.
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
        // fchmod ignores the umask, so it is applied by hand: 0666 with umask 022 gives 0644.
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
        // write may accept fewer bytes than asked, so the next pass resumes from here.
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail("No se puede escribir el archivo");
    // Doesn't use fail, which would close the descriptor a second time.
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

} // namespace vrn
