#pragma once
// What the dbtune tests share: a data folder on the test server with its connection "Local" in a
// scratch machine-settings folder, a real dbagent for that folder (test CA), and what the tests read
// back from a database afterwards.
#include "AgentTestEnv.h"
#include "ConexionesVrn.h"
#include "FbFixtures.h"
#include "ScratchDir.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace vrntest {

// What must survive any run: the rows of the company's tables (or of the configuration's).
struct EstadoBD {
    int modoShutdown = -1;
    std::vector<std::string> filas;
    bool operator==(const EstadoBD&) const = default;
};

class EntornoTune {
public:
    EntornoTune(const FbTestServer& server, const std::vector<std::string>& empresas) : server_(server) {
        // One agent at a time on this machine: Firebird 3 confuses concurrent services.
        const std::string candado = std::filesystem::temp_directory_path().string() + "/vrn-dbagent-tests.lock";
        candadoFd_ = ::open(candado.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (candadoFd_ >= 0)
            ::flock(candadoFd_, LOCK_EX);
        if (const char* v = std::getenv("VRN_COMMON_APPDATA"))
            appDataAnterior_ = v;
        ::setenv("VRN_COMMON_APPDATA", dir_.path().c_str(), 1);
        ::mkdir((dir_.path() + "/Varenta").c_str(), 0755);
        folder_ = std::make_unique<FbDataFolder>(server, empresas);
        vrn::TvrnConexiones conexiones;
        if (!conexiones.Add("Local", vrn::taLocal, "", vrn::prTCP, folder_->Folder() + "/"))
            throw std::runtime_error("the test connection was refused");
        conexiones.Save();
        servidorAnterior_ = vrn::ServidorServicios;
        vrn::ServidorServicios.clear();
        ca_ = std::make_unique<TestCa>(dir_.path(), "agente");
        archivos_ = ca_->IssueServer("agente", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
        ArrancaAgente();
    }

    ~EntornoTune() {
        agente_.reset();
        folder_.reset();
        vrn::ServidorServicios = servidorAnterior_;
        if (appDataAnterior_)
            ::setenv("VRN_COMMON_APPDATA", appDataAnterior_->c_str(), 1);
        else
            ::unsetenv("VRN_COMMON_APPDATA");
        if (candadoFd_ >= 0)
            ::close(candadoFd_);
    }
    EntornoTune(const EntornoTune&) = delete;
    EntornoTune& operator=(const EntornoTune&) = delete;

    // `ajustes`: setting lines that go before the defaults (the first line of a key counts).
    void ArrancaAgente(const std::string& ajustes = "") {
        agente_.reset();
        const std::string conf = dir_.path() + "/dbagent.conf";
        WriteAll(conf, ajustes + "puerto=0\ncertificado=" + archivos_.cert + "\nllave=" + archivos_.key +
                           "\ncarpetas_datos=" + folder_->Folder() + "\nespera_respuesta_ms=20000\n");
        agente_ = std::make_unique<AgentProcess>(conf, dir_.path() + "/dbagent.log");
        EscribeConfigAgente(agente_->port());
    }
    void EscribeConfigAgente(int puerto) {
        WriteAll(dir_.path() + "/Varenta/configAgente.conf",
                 "puerto=" + std::to_string(puerto) + "\r\ncertificado_ca=" + ca_->caFile() + "\r\n");
    }
    AgentProcess& Agente() { return *agente_; }
    // The certificate and key that the test CA issued for "localhost" (for a scripted agent).
    const TestCa::ServerFiles& Certificado() const { return archivos_; }
    void DetieneAgente(int senal) {
        if (agente_)
            agente_->Stop(senal);
    }

    FbDataFolder& Folder() { return *folder_; }
    const ScratchDir& Dir() const { return dir_; }
    const FbTestServer& Server() const { return server_; }
    // The data folder with its final separator, as the connection gives it.
    std::string Datos() const { return folder_->Folder() + "/"; }

    // The state of a database; one in full shut-down (nobody can attach) gives mode 3 and no rows,
    // one that cannot be attached for another reason mode -1 and the error.
    EstadoBD Estado(const std::string& archivo, bool esConfig = false) {
        EstadoBD e;
        try {
            e.modoShutdown =
                std::stoi(folder_->Column(archivo, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0));
            const std::vector<std::string> consultas =
                esConfig ? std::vector<std::string>{"SELECT COUNT(*) || '/' || LIST(NOMBRE_CORTO) FROM EMPRESAS"}
                         : std::vector<std::string>{"SELECT COUNT(*) || '/' || SUM(ID_ZONA) FROM ZONAS",
                                                    "SELECT COUNT(*) FROM CLIENTES", "SELECT COUNT(*) FROM DOCUMENTOS"};
            for (const auto& sql : consultas)
                e.filas.push_back(folder_->Column(archivo, sql).at(0));
        } catch (const std::exception& ex) {
            if (std::string(ex.what()).find("shutdown") != std::string::npos && e.modoShutdown < 0)
                e.modoShutdown = 3;
            e.filas = {ex.what()};
        }
        return e;
    }

private:
    FbTestServer server_;
    ScratchDir dir_;
    int candadoFd_ = -1;
    std::optional<std::string> appDataAnterior_;
    std::unique_ptr<FbDataFolder> folder_;
    std::string servidorAnterior_;
    std::unique_ptr<TestCa> ca_;
    TestCa::ServerFiles archivos_;
    std::unique_ptr<AgentProcess> agente_;
};

// The agent's work files in a folder: hidden, marked with the kind of work.
inline std::vector<std::filesystem::path> TrabajosAgente(const std::string& carpeta, const std::string& tipo) {
    std::vector<std::filesystem::path> r;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n[0] == '.' && n.find(".vrnagente-" + tipo + "-") != std::string::npos)
            r.push_back(it->path());
    }
    return r;
}

// Waits up to a minute for a work file of the agent with some content; whether one came.
inline bool EsperaTrabajoAgente(const std::string& carpeta, const std::string& tipo, const std::atomic<bool>& fin) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fin && std::chrono::steady_clock::now() < limite) {
        for (const std::filesystem::path& p : TrabajosAgente(carpeta, tipo)) {
            std::error_code ec;
            if (std::filesystem::file_size(p, ec) > 0 && !ec)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Some 40 MB more in the company's customers, so that the agent's backup and restore last long
// enough for something to happen while they run.
inline void Agranda(EntornoTune& env, const std::string& archivo) {
    env.Folder().Execute(archivo, {"EXECUTE BLOCK AS DECLARE I INTEGER = 1000; BEGIN "
                                   "WHILE (I < 400000) DO BEGIN "
                                   "INSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA) VALUES (:I, "
                                   "'CLIENTE ' || :I || ' ' || LPAD('', 40, 'X'), 'XAXX010101000', 1); "
                                   "I = I + 1; END END"});
}

} // namespace vrntest
