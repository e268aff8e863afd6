#pragma once
// A program of the build started the way an administrator's script starts it: an argument vector,
// no shell, standard input from /dev/null, standard output and error into files the test reads
// while it runs. For tests that act on the program mid-run (signals); it never waits by itself.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "ProcesoExternoVrn.h"
#include "Programas.h"
#include "ScratchDir.h"
#include "VrnError.h"

namespace vrntest {

// Whether the process has ended: gone, or a zombie that nobody has reaped yet (an orphan waits for
// whatever reaps orphans here).
inline bool ProcesoTerminado(pid_t pid) {
    const std::string estado = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t fin = estado.rfind(')');
    return fin == std::string::npos || estado.compare(fin + 1, 3, " Z ") == 0;
}

// Waits up to `limite` for the process to end; whether it did.
inline bool EsperaFinProceso(pid_t pid, std::chrono::seconds limite = std::chrono::seconds(30)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!ProcesoTerminado(pid)) {
        if (std::chrono::steady_clock::now() >= fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class ProgramaHijo {
public:
    // The child gets this process's environment without the test server's credentials and
    // settings folders, plus `extra` ("NAME=value").
    ProgramaHijo(const std::string& programa, const std::vector<std::string>& args, const std::string& salida,
                 const std::string& error, const std::vector<std::string>& extra = {})
        : salida_(salida), error_(error) {
        vrn::TvrnProgramaExterno p;
        p.Programa = programa;
        p.Argumentos = args;
        p.SinVariables = {"VRN_TEST_*", "ISC_*", "VRN_DB_PASSWORD"};
        p.Variables = extra;
        p.Entrada = vrn::TvrnFlujoProceso::Nulo();
        p.Salida = vrn::TvrnFlujoProceso::Archivo(salida);
        p.Error = vrn::TvrnFlujoProceso::Archivo(error);
        try {
            proceso_ = vrn::LanzaProceso(p);
        } catch (const vrn::EVrnError&) {
        }
    }
    ProgramaHijo(const ProgramaHijo&) = delete;
    ProgramaHijo& operator=(const ProgramaHijo&) = delete;

    bool Arrancado() const { return proceso_.Activo(); }
    void Senal(int senal) const { proceso_.Senal(senal); }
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
        if (!proceso_.Activo())
            return -1;
        const vrn::TvrnFinProceso fin = proceso_.Espera();
        return fin.PorSenal() ? kMuertoPorSenal + fin.Senal : fin.Codigo;
    }
    // The exit code as Espera gives it, once the program has ended within `limite`; nothing when it
    // is still running then (a program that hangs fails its test instead of holding the suite).
    std::optional<int> EsperaHasta(std::chrono::seconds limite) {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (proceso_.Activo()) {
            vrn::TvrnFinProceso termino;
            if (proceso_.Termino(termino))
                return termino.PorSenal() ? kMuertoPorSenal + termino.Senal : termino.Codigo;
            if (std::chrono::steady_clock::now() >= fin)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string Salida() const { return ReadAll(salida_); }
    std::string Error() const { return ReadAll(error_); }

private:
    std::string salida_, error_;
    // Ended (SIGKILL) and reaped with the object when nobody waited for it.
    vrn::TvrnProcesoExterno proceso_;
};

} // namespace vrntest
