/*
 * Turns asynchronous signals into a polled flag: a detached thread waits for them and stores the
 * number in one atomic, which working code reads and turns into an exception. Since nothing runs
 * inside a signal handler, that thread may build strings and write to stderr.
 */
#include "InterrupcionVrn.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace vrn {

namespace {

std::atomic<int> gSenal{0};

sigset_t SenalesDeParo() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    return s;
}

} // namespace

EVrnInterrupcion::EVrnInterrupcion(int senal)
    : EVrnError("El proceso se interrumpió por la señal " + NombreSenal(senal) + "."), FSenal(senal) {}

void InstalaManejoInterrupcion() {
    static std::atomic<bool> instalado{false};
    if (instalado.exchange(true))
        return;
    const sigset_t senales = SenalesDeParo();
    // sigwait needs these blocked beforehand; unblocked, their default action would end the
    // process.
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    // The set is captured by copy because the detached thread outlives this call.
    std::thread([senales] {
        for (;;) {
            int senal = 0;
            if (sigwait(&senales, &senal) != 0)
                continue;
            int ninguna = 0;
            // Stores only over 0: if SIGTERM follows SIGINT, the record stays SIGINT and the
            // notice names SIGTERM.
            if (!gSenal.compare_exchange_strong(ninguna, senal)) {
                // Already stopping: the clean-up of the database in hand goes on to its end.
                const std::string aviso = "Se recibió la señal " + NombreSenal(senal) +
                                          "; el proceso ya se está deteniendo y termina de poner en orden la base de "
                                          "datos en curso.\n";
                std::fwrite(aviso.data(), 1, aviso.size(), stderr);
            }
        }
    }).detach();
}

int SenalInterrupcion() { return gSenal.load(); }

void RevisaInterrupcion() {
    // The flag is not cleared, so later checks throw again, even during clean-up.
    if (const int senal = gSenal.load())
        throw EVrnInterrupcion(senal);
}

std::string NombreSenal(int senal) {
    switch (senal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "señal " + std::to_string(senal);
    }
}

// Unlike the thread, overwrites a signal already recorded.
void SimulaInterrupcion(int senal) { gSenal.store(senal); }

} // namespace vrn
