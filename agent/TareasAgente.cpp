/*
 * Runs jobs in the background, each on a detached thread, and keeps their outcomes in a table by
 * id until they are forgotten or expire. A launch reserves the job's keys, and a second job that
 * shares one is refused until the first ends. The job runs without the mutex; its thread takes it
 * at the end to publish the outcome, free the keys and wake the waiters. Callers then wait for or
 * read the outcome by id.
 */
#include "TareasAgente.h"

#include "ErrorAgente.h"
#include "RandomVrn.h"

#include <iostream>
#include <thread>

namespace vrn::agente {

namespace {

// Long enough for a client that polls every few seconds to read the outcome.
constexpr auto kConservaTerminadas = std::chrono::hours(1);

std::string IdNuevo() {
    std::string hex;
    if (!RandomHex(16, hex))
        throw EVrnError("No fue posible generar el identificador de la tarea.");
    return hex;
}

} // namespace

// The caller must hold FMutex. Expired entries go only when another task is launched, since no
// timer runs this.
void TTareasAgente::Purga() {
    const auto ahora = std::chrono::steady_clock::now();
    for (auto it = FTareas.begin(); it != FTareas.end();) {
        if (it->second->Informe.Estado != TEstado::Corriendo && ahora - it->second->Fin > kConservaTerminadas)
            it = FTareas.erase(it);
        else
            ++it;
    }
}

std::string TTareasAgente::Lanza(const std::set<std::string>& llaves, const std::string& descripcion,
                                 std::function<void()> trabajo) {
    auto tarea = std::make_shared<TTarea>();
    std::string id = IdNuevo();
    {
        std::lock_guard<std::mutex> lock(FMutex);
        Purga();
        // Every key is checked before one is inserted, so a refusal reserves nothing: with B busy,
        // a launch on {A, B} gets 409 and A stays free.
        for (const auto& l : llaves)
            if (FOcupadas.count(l))
                throw EAgenteRechazo(409, "Ya hay una tarea en curso sobre " + l + ".");
        tarea->Llaves = llaves;
        FOcupadas.insert(llaves.begin(), llaves.end());
        FTareas[id] = tarea;
    }
    std::thread([this, tarea, id, descripcion, trabajo = std::move(trabajo)] {
        const auto inicio = std::chrono::steady_clock::now();
        TInforme informe;
        try {
            trabajo();
            informe.Estado = TEstado::Ok;
        } catch (const std::exception& e) {
            informe.Estado = TEstado::Error;
            informe.Error = e.what();
        } catch (...) {
            informe.Estado = TEstado::Error;
            informe.Error = "Error desconocido en el agente.";
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
        std::cerr << "dbagent: tarea " << id << " (" << descripcion << ") "
                  << (informe.Estado == TEstado::Ok ? "OK" : "con error") << " en " << ms << " ms"
                  << (informe.Error.empty() ? "" : ": " + informe.Error.substr(0, informe.Error.find('\n'))) << "\n";
        std::lock_guard<std::mutex> lock(FMutex);
        // Outcome and keys change under one lock, so whoever sees the task ended can launch on the
        // same keys at once.
        tarea->Informe = std::move(informe);
        tarea->Fin = std::chrono::steady_clock::now();
        for (const auto& l : tarea->Llaves)
            FOcupadas.erase(l);
        FCambio.notify_all();
    }).detach();
    return id;
}

TTareasAgente::TInforme TTareasAgente::Espera(const std::string& id, int ms) {
    std::unique_lock<std::mutex> lock(FMutex);
    auto it = FTareas.find(id);
    if (it == FTareas.end())
        return {TEstado::Error, "La tarea no existe."};
    // This copy keeps the task alive if its entry is erased while the wait has the mutex released.
    auto tarea = it->second;
    // All tasks share one condition, hence the check of this task's own state. On time-out the
    // report returned still says Corriendo.
    FCambio.wait_for(lock, std::chrono::milliseconds(ms), [&] { return tarea->Informe.Estado != TEstado::Corriendo; });
    return tarea->Informe;
}

std::optional<TTareasAgente::TInforme> TTareasAgente::Informe(const std::string& id) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto it = FTareas.find(id);
    if (it == FTareas.end())
        return std::nullopt;
    return it->second->Informe;
}

void TTareasAgente::Olvida(const std::string& id) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto it = FTareas.find(id);
    // A running task keeps its entry, so its outcome can still be read.
    if (it != FTareas.end() && it->second->Informe.Estado != TEstado::Corriendo)
        FTareas.erase(it);
}

} // namespace vrn::agente
