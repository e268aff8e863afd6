#pragma once
// A scratch database with tests/fixtures/escritorio.sql loaded (and after it the fixture file a
// test names, if any), connections to it for the objects under test (each one attachment of its
// own, as separate workstations have), reads through yet another attachment (only committed work
// shows), and a dialog service that records every message.
#include "DAIBCDatabase.h"
#include "DialogosGrabados.h"
#include "DialogsSp.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrntest {

class EscritorioPrueba : public ::testing::Test {
protected:
    explicit EscritorioPrueba(std::string otroFixture = {}) : otroFixture_(std::move(otroFixture)) {}

    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "escritorio");
        db_->Execute(SplitSqlScript(ReadFixtureFile("escritorio.sql")));
        if (!otroFixture_.empty())
            db_->Execute(SplitSqlScript(ReadFixtureFile(otroFixture_)));
        dialogos_ = std::make_shared<DialogosGrabados>();
        vrn::SetServicioDialogos(dialogos_);
    }

    void TearDown() override {
        vrn::SetServicioDialogos(nullptr);
        // Every connection goes before the database is dropped.
        conexiones_.clear();
    }

    // A new attachment, as another workstation would open.
    vrn::TvrnDADatabase& Conexion() {
        auto conexion = std::make_unique<vrn::TvrnDADatabase>();
        ConectaBasePrueba(*conexion, *server_, db_->Path());
        conexiones_.push_back(std::move(conexion));
        return *conexiones_.back();
    }

    // The first column of every row, read on an attachment of the test's own.
    std::vector<std::string> Columna(const std::string& sql) const {
        FbAttachment att = FbAttachment::Attach(*server_, db_->File());
        std::vector<std::string> filas = att.Column(sql);
        att.Detach();
        return filas;
    }
    std::string Valor(const std::string& sql) const {
        const std::vector<std::string> filas = Columna(sql);
        return filas.empty() ? "<sin filas>" : filas.front();
    }
    void Ejecuta(const std::vector<std::string>& sentencias) { db_->Execute(sentencias); }

    std::string otroFixture_;
    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::shared_ptr<DialogosGrabados> dialogos_;
    std::vector<std::unique_ptr<vrn::TvrnDADatabase>> conexiones_;
};

} // namespace vrntest
