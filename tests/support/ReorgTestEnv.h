#pragma once
// What the dbreorg tests share: a data folder on the test server, a scratch machine-settings
// folder whose local connection "Local" points at it, and configuration files for dbreorg written
// the way an administrator writes them (the password encrypted in the file).
#include "ArchivoConfigMttoDB.h"
#include "ConexionesVrn.h"
#include "EnvGuard.h"
#include "FbClientVrn.h"
#include "FbFixtures.h"
#include "RegistroTriggersVrn.h"
#include "ScratchDir.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vrntest {

struct OpcionesReorg {
    // "D": the same connection and companies for dbdiagnose, which reads none of the options below.
    std::string Proceso = "R";
    std::string TipoDB = "EM";
    std::string Grupo = "S";
    std::vector<std::string> Empresas;
    std::string RecolectarBasura = "N";
    std::string OptimizarIndices = "N";
    std::string Desconectar = "N";
    std::string Diagnosticar = "N";
};

class EntornoReorg {
public:
    // Creates the folder with its companies; the connection settings live in a scratch folder for
    // as long as the object does.
    EntornoReorg(const FbTestServer& server, const std::vector<std::string>& empresas)
        : server_(server), folder_(std::make_unique<FbDataFolder>(server, empresas)) {
        appData_.Set("VRN_COMMON_APPDATA", dir_.path());
        vrn::TvrnConexiones conexiones;
        if (!conexiones.Add("Local", vrn::taLocal, "", vrn::prTCP, folder_->Folder() + "/"))
            throw std::runtime_error("the test connection was refused");
        conexiones.Save();
    }

    ~EntornoReorg() { folder_.reset(); }

    EntornoReorg(const EntornoReorg&) = delete;
    EntornoReorg& operator=(const EntornoReorg&) = delete;

    FbDataFolder& Folder() { return *folder_; }
    const ScratchDir& Dir() const { return dir_; }

    // A configuration file for dbreorg ("R", "1.0"; or dbdiagnose, "D") on the connection "Local".
    std::string EscribeConfig(const OpcionesReorg& o, const std::string& nombre = "reorg.cfg") {
        vrn::TvrnArchivoConfigMttoDB cfg;
        cfg.SetTipoProceso(o.Proceso);
        cfg.SetVersionArchivo("1.0");
        cfg.SetConexion("Local");
        cfg.SetTipoDB(o.TipoDB);
        cfg.SetTipoGrupo(o.Grupo);
        cfg.Empresas() = o.Empresas;
        cfg.SetUserName(server_.user);
        cfg.SetRecolectarBasura(o.RecolectarBasura);
        cfg.SetOptimizarIndices(o.OptimizarIndices);
        cfg.SetDesconectar(o.Desconectar);
        cfg.SetDiagnosticar(o.Diagnosticar);
        cfg.SetReparar("N");
        cfg.SetVerificar("N");
        cfg.SetOptimizar("N");
        cfg.SetValidarEstructura("N");
        vrn::PasswordActual = server_.password;
        std::string msg;
        const std::string ruta = dir_.file(nombre);
        const bool guardado = cfg.GuardarAArchivo(ruta, msg);
        vrn::PasswordActual.clear();
        if (!guardado)
            throw std::runtime_error("the configuration file was not written: " + msg);
        return ruta;
    }

    // Whether the commit trigger of the database is switched on.
    bool TriggerActivo(const std::string& file, const std::string& trigger = "TRG_BITACORA_COMMIT") {
        return folder_->Column(file, "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = " +
                                         vrn::SqlStringLiteral(trigger)) == std::vector<std::string>{"0"};
    }

    // The record of the commit triggers a run switched off, beside the database file.
    std::string RegistroTriggers(const std::string& file) const { return vrn::TvrnRegistroTriggers::RutaPara(file); }

    // 0 when the database is on line.
    int ModoShutdown(const std::string& file) {
        return std::stoi(folder_->Column(file, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE").at(0));
    }

    // The indices whose rebuild was committed, in order.
    std::vector<std::string> Reconstruidos(const std::string& file) {
        return folder_->Column(file, "SELECT TRIM(NOMBRE_INDICE) FROM BITACORA_INDICES ORDER BY FECHA_HORA, "
                                     "NOMBRE_INDICE");
    }

private:
    FbTestServer server_;
    ScratchDir dir_;
    EnvGuard appData_;
    std::unique_ptr<FbDataFolder> folder_;
};

} // namespace vrntest
