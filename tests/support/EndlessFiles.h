#pragma once
// Files whose reading never ends, and a way to call a reader on them that a regression cannot
// turn into a hung or exhausted test run.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vrntest {

// In `folder`: a FIFO that nobody writes to (opening it for reading waits for a writer) and a
// symbolic link to /dev/zero (reading it never reaches an end). Their paths, in that order.
inline std::vector<std::string> MakeEndlessFiles(const std::string& folder) {
    const std::string fifo = folder + "/fifo";
    const std::string zeros = folder + "/ceros";
    if (::mkfifo(fifo.c_str(), 0600) != 0 || ::symlink("/dev/zero", zeros.c_str()) != 0)
        throw std::runtime_error("cannot make the endless files in " + folder);
    return {fifo, zeros};
}

// Runs `work` in a child process and gives what it returned (0 to 125; an exception gives 126),
// or nullopt when it did not end within `limit`, and the child is killed then. A reader stuck on a
// FIFO, or filling its memory from /dev/zero, takes nothing of the test run with it: the child
// may grow by 1 GB at most (not under AddressSanitizer, whose shadow memory needs the room).
inline std::optional<int> ResultWithin(std::chrono::milliseconds limit, const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1ul << 30);
        const rlimit cap{size, size};
        ::setrlimit(RLIMIT_AS, &cap);
#endif
        int result = 126;
        try {
            result = work();
        } catch (...) {
        }
        ::_exit(result);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(128 + WTERMSIG(status));
}

} // namespace vrntest
