#pragma once
// A scratch database that plays the configuration database, with tests/fixtures/autorizacion.sql
// loaded; Firebird users of the test's own on the server (random passwords, names unique to the
// run, dropped in TearDown also after a failure), so that a password is really proved by the
// server; the signed-in user's values, put back afterwards; the checker the host application
// would build on the fixture's procedures; and a dialog service that records every message and
// answers Yes.
#include "ChecadorSeguridadVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCStoredProc.h"
#include "DialogosGrabados.h"
#include "DialogsSp.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "RandomVrn.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vrntest {

struct UsuarioPrueba {
    std::string nombre; // the Firebird user name, upper case as the server keeps it
    std::string password;
    int id = 0;
};

class AutorizacionPrueba : public ::testing::Test {
protected:
    static constexpr int kEmpresa = 7;

    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "autoriza");
        db_->Execute(SplitSqlScript(ReadFixtureFile("autorizacion.sql")));
        usuarioAntes_ = vrn::UsuarioActual;
        passwordAntes_ = vrn::PasswordActual;
        empresaAntes_ = vrn::EmpresaIdActual;
        dialogos_ = std::make_shared<DialogosGrabados>(vrn::mrYes);
        vrn::SetServicioDialogos(dialogos_);
        std::string marca;
        ASSERT_TRUE(vrn::RandomHex(4, marca));
        for (char& c : marca)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        prefijo_ = "VRNAUT_" + marca + "_";
    }

    void TearDown() override {
        vrn::SetServicioDialogos(nullptr);
        vrn::SetSolicitudAutorizacion(nullptr);
        spDatos_.reset();
        spDerecho_.reset();
        trChecador_.reset();
        conexiones_.clear();
        vrn::UsuarioActual = usuarioAntes_;
        vrn::PasswordActual = passwordAntes_;
        vrn::EmpresaIdActual = empresaAntes_;
        if (!creados_.empty()) {
            FbAttachment att = FbAttachment::Attach(*server_, db_->File());
            for (const std::string& nombre : creados_) {
                try {
                    att.Execute("DROP USER " + nombre);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "the test user " << nombre << " could not be dropped: " << e.what();
                }
            }
            att.Detach();
        }
    }

    // A user of the company on the server and in USUARIOS, with the role unless `conRol` is false,
    // holding the rights named.
    const UsuarioPrueba& NuevoUsuario(const std::string& sufijo, const std::vector<std::string>& derechos = {},
                                      bool activo = true, int empresa = kEmpresa) {
        UsuarioPrueba u;
        u.nombre = prefijo_ + sufijo;
        if (!vrn::RandomHex(8, u.password))
            throw std::runtime_error("no random password");
        u.id = static_cast<int>(usuarios_.size()) + 100;
        FbAttachment att = FbAttachment::Attach(*server_, db_->File());
        att.Execute("CREATE USER " + u.nombre + " PASSWORD '" + u.password + "'");
        creados_.push_back(u.nombre);
        att.Execute("GRANT USUARIO_VARENTA TO USER " + u.nombre);
        att.Detach();
        Lista(u.id, u.nombre, derechos, activo, empresa);
        usuarios_.push_back(u);
        return usuarios_.back();
    }

    // A name in USUARIOS only (no user on the server).
    void Lista(int id, const std::string& nombre, const std::vector<std::string>& derechos, bool activo = true,
               int empresa = kEmpresa) {
        std::vector<std::string> sql{"INSERT INTO USUARIOS (USUARIO_ID, NOMBRE, ACTIVO) VALUES (" + std::to_string(id) +
                                         ", " + vrn::SqlStringLiteral(nombre) + ", '" + (activo ? "S" : "N") + "')",
                                     "INSERT INTO USUARIOS_EMPRESA (USUARIO_ID, EMPRESA_ID) VALUES (" +
                                         std::to_string(id) + ", " + std::to_string(empresa) + ")"};
        for (const std::string& d : derechos)
            sql.push_back("INSERT INTO DERECHOS_USUARIO (USUARIO_ID, CLAVE_OBJETO, HABILITADO) VALUES (" +
                          std::to_string(id) + ", " + vrn::SqlStringLiteral(d) + ", 'S')");
        db_->Execute(sql);
    }

    void Derecho(const std::string& clave, const std::string& nombre, bool autorizable) {
        db_->Execute({"INSERT INTO DERECHOS (CLAVE_OBJETO, NOMBRE, AUTORIZABLE) VALUES (" +
                      vrn::SqlStringLiteral(clave) + ", " + vrn::SqlStringLiteral(nombre) + ", '" +
                      (autorizable ? "S" : "N") + "')"});
    }

    void InicioSesion(const UsuarioPrueba& u) {
        vrn::UsuarioActual = u.nombre;
        vrn::PasswordActual = u.password;
        vrn::EmpresaIdActual = kEmpresa;
    }

    // A connection of the test's login, as the host application's own would be.
    vrn::TvrnDADatabase& Conexion() {
        auto conexion = std::make_unique<vrn::TvrnDADatabase>();
        ConectaBasePrueba(*conexion, *server_, db_->Path());
        conexiones_.push_back(std::move(conexion));
        return *conexiones_.back();
    }

    // The checker the host application builds for a signed-in user, on the fixture's procedures.
    vrn::TvrnChecadorSeguridad& Checador(int usuarioId) {
        vrn::TvrnDADatabase& db = Conexion();
        trChecador_ = std::make_unique<vrn::TvrnDATransaction>();
        trChecador_->SetDefaultDatabase(&db);
        spDatos_ = std::make_unique<vrn::TvrnDAStoredProc>();
        spDatos_->SetDatabase(&db);
        spDatos_->SetTransaction(trChecador_.get());
        spDatos_->SetStoredProcName("DATOS_DERECHO");
        spDerecho_ = std::make_unique<vrn::TvrnDAStoredProc>();
        spDerecho_->SetDatabase(&db);
        spDerecho_->SetTransaction(trChecador_.get());
        spDerecho_->SetStoredProcName("DERECHO_USUARIO");
        checador_ = vrn::TvrnChecadorSeguridad{};
        checador_.UsuarioId = usuarioId;
        checador_.BaseDatosConfig = &db;
        checador_.SpDatosDerecho = spDatos_.get();
        checador_.SpDerechoUsuario = spDerecho_.get();
        return checador_;
    }

    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::shared_ptr<DialogosGrabados> dialogos_;
    std::vector<std::unique_ptr<vrn::TvrnDADatabase>> conexiones_;
    std::unique_ptr<vrn::TvrnDATransaction> trChecador_;
    std::unique_ptr<vrn::TvrnDAStoredProc> spDatos_;
    std::unique_ptr<vrn::TvrnDAStoredProc> spDerecho_;
    vrn::TvrnChecadorSeguridad checador_;

private:
    std::string prefijo_;
    std::deque<UsuarioPrueba> usuarios_;
    std::vector<std::string> creados_;
    std::string usuarioAntes_;
    std::string passwordAntes_;
    int empresaAntes_ = 0;
};

} // namespace vrntest
