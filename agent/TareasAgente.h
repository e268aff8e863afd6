#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vrn::agente {

// The agent's running and finished work. Each task runs on its own thread; a file path that a
// task works on is taken until it ends, so two requests never work on one database at a time.
class TTareasAgente {
public:
    enum class TEstado { Corriendo, Ok, Error };
    struct TInforme {
        TEstado Estado = TEstado::Corriendo;
        std::string Error;
    };

    // Starts `trabajo` on the paths `llaves` and gives the task's id. A path already taken raises
    // EAgenteRechazo 409.
    std::string Lanza(const std::set<std::string>& llaves, const std::string& descripcion,
                      std::function<void()> trabajo);
    // Waits up to `ms` for the task to end; its report (Corriendo when still at work).
    TInforme Espera(const std::string& id, int ms);
    std::optional<TInforme> Informe(const std::string& id);
    void Olvida(const std::string& id);

private:
    struct TTarea {
        TInforme Informe;
        std::set<std::string> Llaves;
        std::chrono::steady_clock::time_point Fin;
    };
    void Purga();

    std::mutex FMutex;
    std::condition_variable FCambio;
    std::map<std::string, std::shared_ptr<TTarea>> FTareas;
    std::set<std::string> FOcupadas;
};

} // namespace vrn::agente
