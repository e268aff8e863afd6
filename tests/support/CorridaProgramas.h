#pragma once
// Runs the suite's programs as an administrator does: from the build, with an argument vector, a
// scratch machine-settings folder and no password in their environment they do not need; their
// configuration files written with dbconfig; their log files read back decoded from Windows-1252.
#include "FbTestEnv.h"
#include "ProcesoExternoVrn.h"
#include "Programas.h"
#include "ScratchDir.h"
#include "TextCodec.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vrntest {

struct SalidaPrograma {
    int codigo = -1;
    std::string out;
    std::string err;
};

inline bool Contiene(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

class CorridaProgramas {
public:
    // `sinVariables`: more variables of this process's environment that the programs must not see
    // (a name ending in "*" stands for every name it starts).
    CorridaProgramas(const ScratchDir& dir, const FbTestServer& server, std::vector<std::string> sinVariables = {})
        : dir_(dir), server_(server), sinVariables_(std::move(sinVariables)) {}

    // Starts a program of the build; stdout goes to `out` (a file path) or to the descriptor
    // `fdSalida` when it is not negative.
    vrn::TvrnProcesoExterno Lanza(const std::string& programa, const std::vector<std::string>& args,
                                  const std::string& out, const std::string& err,
                                  const std::map<std::string, std::string>& extra = {}, int fdSalida = -1) {
        vrn::TvrnProgramaExterno p;
        p.Programa = RutaPrograma(programa);
        p.Argumentos = args;
        p.SinVariables = {"VRN_COMMON_APPDATA", "VRN_DB_PASSWORD", "VRN_TEST_FB_PASSWORD"};
        p.SinVariables.insert(p.SinVariables.end(), sinVariables_.begin(), sinVariables_.end());
        p.Variables.push_back("VRN_COMMON_APPDATA=" + dir_.path());
        for (const auto& [k, v] : extra)
            p.Variables.push_back(k + "=" + v);
        p.Entrada = vrn::TvrnFlujoProceso::Nulo();
        p.Salida = fdSalida >= 0 ? vrn::TvrnFlujoProceso::Descriptor(fdSalida) : vrn::TvrnFlujoProceso::Archivo(out);
        p.Error = vrn::TvrnFlujoProceso::Archivo(err);
        try {
            return vrn::LanzaProceso(p);
        } catch (const vrn::EVrnError& e) {
            ADD_FAILURE() << e.what();
            return {};
        }
    }

    // The exit code; -1 when the program did not start or a signal ended it.
    static int Espera(vrn::TvrnProcesoExterno& proceso) { return proceso.Activo() ? proceso.Espera().Codigo : -1; }

    SalidaPrograma Corre(const std::string& programa, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra = {}, int fdSalida = -1) {
        const std::string n = std::to_string(salidas_++);
        const std::string out = dir_.file(".out" + n), err = dir_.file(".err" + n);
        SalidaPrograma s;
        vrn::TvrnProcesoExterno proceso = Lanza(programa, args, out, err, extra, fdSalida);
        s.codigo = Espera(proceso);
        s.out = ReadAll(out);
        s.err = ReadAll(err);
        return s;
    }

    // A configuration file written by dbconfig on the connection "Local" for the companies
    // listed, with the process's own options (e.g. {"--optimizar", "S"}).
    std::string Config(const std::string& proceso, const std::string& version, const std::vector<std::string>& empresas,
                       const std::vector<std::string>& opciones = {}, const std::string& tipoDB = "EM") {
        std::string lista;
        for (const auto& e : empresas)
            lista += (lista.empty() ? "" : ",") + e;
        const std::string archivo = dir_.file("config" + std::to_string(configs_++) + ".cfg");
        std::vector<std::string> args = {"archivo",    archivo, "--proceso", proceso,      "--version", version,
                                         "--conexion", "Local", "--usuario", server_.user, "--tipo-db", tipoDB};
        if (tipoDB == "EM")
            args.insert(args.end(), {"--grupo", "S", "--empresas", lista});
        else
            args.insert(args.end(), {"--grupo", "T"});
        args.insert(args.end(), opciones.begin(), opciones.end());
        const SalidaPrograma c = Corre("dbconfig", args, {{"VRN_DB_PASSWORD", server_.password}});
        EXPECT_EQ(c.codigo, 0) << c.err;
        return archivo;
    }

    std::string CarpetaLogs() {
        const std::string logs = dir_.file("logs" + std::to_string(carpetas_++));
        std::filesystem::create_directory(logs);
        return logs;
    }

    // The one log file of a folder, decoded from Windows-1252; the password never reaches it.
    std::string Log(const std::string& carpeta, std::string* nombre = nullptr) {
        const auto archivos = std::vector<std::filesystem::path>(std::filesystem::directory_iterator(carpeta), {});
        EXPECT_EQ(archivos.size(), 1u);
        if (archivos.empty())
            return "";
        if (nombre)
            *nombre = archivos[0].filename().string();
        const std::string log = vrn::AnsiToUtf8(ReadAll(archivos[0]));
        EXPECT_FALSE(Contiene(log, server_.password)) << "the password never reaches the log";
        return log;
    }

private:
    const ScratchDir& dir_;
    const FbTestServer& server_;
    std::vector<std::string> sinVariables_;
    int salidas_ = 0;
    int carpetas_ = 0;
    int configs_ = 0;
};

} // namespace vrntest
