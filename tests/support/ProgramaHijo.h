#pragma once
// A program of the build started the way an administrator's script starts it: an argument vector,
// no shell, standard input from /dev/null, standard output and error into files the test reads
// while it runs. For tests that act on the program mid-run (signals); it never waits by itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Programas.h"
#include "ScratchDir.h"

extern char** environ;

namespace vrntest {

class ProgramaHijo {
public:
    // The child gets this process's environment without the test server's credentials and
    // settings folders, plus `extra` ("NAME=value").
    ProgramaHijo(const std::string& programa, const std::vector<std::string>& args, const std::string& salida,
                 const std::string& error, const std::vector<std::string>& extra = {})
        : salida_(salida), error_(error) {
        std::vector<std::string> entorno;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            if (var.rfind("VRN_TEST_", 0) != 0 && var.rfind("ISC_", 0) != 0 && var.rfind("VRN_DB_PASSWORD=", 0) != 0)
                entorno.push_back(var);
        }
        entorno.insert(entorno.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& v : entorno)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> copia = args;
        std::string ruta = programa;
        std::vector<char*> argv = {ruta.data()};
        for (auto& a : copia)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&acciones, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, ruta.c_str(), &acciones, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&acciones);
    }
    ~ProgramaHijo() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramaHijo(const ProgramaHijo&) = delete;
    ProgramaHijo& operator=(const ProgramaHijo&) = delete;

    bool Arrancado() const { return pid_ > 0; }
    void Senal(int senal) const {
        if (pid_ > 0)
            ::kill(pid_, senal);
    }
    // Waits up to `limite` for `texto` in the file (standard output when empty); whether it came.
    bool EsperaTexto(const std::string& texto, std::chrono::seconds limite = std::chrono::seconds(120),
                     const std::string& archivo = "") const {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            if (ReadAll(archivo.empty() ? salida_ : archivo).find(texto) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The exit code; kMuertoPorSenal + the signal's number when a signal ended the process before
    // it could exit (a shell would show 128 + the number for both).
    static constexpr int kMuertoPorSenal = 1000;
    int Espera() {
        int estado = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &estado, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : kMuertoPorSenal + WTERMSIG(estado);
    }
    std::string Salida() const { return ReadAll(salida_); }
    std::string Error() const { return ReadAll(error_); }

private:
    std::string salida_, error_;
    pid_t pid_ = -1;
};

} // namespace vrntest
