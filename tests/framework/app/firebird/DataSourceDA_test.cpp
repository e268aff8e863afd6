// The data source of a data set and the field link a bound control keeps, over a real table: the
// state and data events in the order the controls rely on, the control's text written into its
// field when the record is posted (and the row then on the server), a cancel that gives the old
// value back, and a data set destroyed before its data source.
#include "DataSourceDAVrn.h"

#include "DAIBCDatabase.h"
#include "EscritorioPrueba.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vrn;

namespace {

class DataSourceDA : public vrntest::EscritorioPrueba {
protected:
    void SetUp() override {
        EscritorioPrueba::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        Ejecuta({"CREATE TABLE CLIENTES (CLIENTE_ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40))",
                 "INSERT INTO CLIENTES VALUES (1, 'Ana')", "INSERT INTO CLIENTES VALUES (2, 'Luis')"});
        TvrnDADatabase& conexion = Conexion();
        tr_ = std::make_unique<TvrnDATransaction>();
        tr_->SetDefaultDatabase(&conexion);
        ds_ = std::make_unique<TvrnDADataset>();
        ds_->SetDatabase(&conexion);
        ds_->SetTransaction(tr_.get());
        ds_->SetSelectSQL({"SELECT CLIENTE_ID, NOMBRE FROM CLIENTES ORDER BY CLIENTE_ID"});
        ds_->SetUpdateSQL({"UPDATE CLIENTES SET NOMBRE = :NOMBRE WHERE CLIENTE_ID = :OLD_CLIENTE_ID"});
        ds_->SetAutoCommit(true);
    }
    void TearDown() override {
        ds_.reset();
        tr_.reset();
        EscritorioPrueba::TearDown();
    }
    std::unique_ptr<TvrnDATransaction> tr_;
    std::unique_ptr<TvrnDADataset> ds_;
};

// A link that writes down what it is told and holds a "control text" of its own.
struct ControlGrabado {
    TFieldDataLink link;
    std::vector<std::string> eventos;
    std::string texto;
    explicit ControlGrabado(TDataSource& fuente, const std::string& campo) {
        link.SetDataSource(&fuente);
        link.SetFieldName(campo);
        link.OnDataChange = [this] {
            texto = link.Field() ? link.Field()->AsString() : "<sin campo>";
            eventos.push_back("dato:" + texto);
        };
        link.OnEditingChange = [this] { eventos.push_back(link.Editing() ? "edita" : "consulta"); };
        link.OnActiveChange = [this] { eventos.push_back(link.Active() ? "activo" : "inactivo"); };
        link.OnUpdateData = [this] {
            eventos.push_back("escribe:" + texto);
            link.Field()->SetAsString(texto);
        };
    }
};

TEST_F(DataSourceDA, FollowsTheDataSetAndWritesTheControlsTextOnPost) {
    TvrnDataSourceDA fuente;
    fuente.SetDataSet(ds_.get());
    ControlGrabado control(fuente, "NOMBRE");
    EXPECT_EQ(fuente.State(), TEstadoDataSource::Inactivo);
    EXPECT_EQ(control.link.Field(), nullptr);

    ds_->Open();
    EXPECT_EQ(fuente.State(), TEstadoDataSource::Consulta);
    EXPECT_EQ(control.texto, "Ana");
    ds_->Next();
    EXPECT_EQ(control.texto, "Luis");

    // The control starts the edit itself, then holds a change the field has not seen yet.
    control.eventos.clear();
    ASSERT_TRUE(control.link.Edit());
    EXPECT_EQ(fuente.State(), TEstadoDataSource::Edicion);
    control.texto = "Luisa";
    control.link.Modified();
    EXPECT_EQ(ds_->FieldByName("NOMBRE")->AsString(), "Luis");
    ds_->Post();
    EXPECT_EQ(control.eventos, (std::vector<std::string>{"edita", "dato:Luis", "escribe:Luisa", "dato:Luisa",
                                                         "consulta", "dato:Luisa", "dato:Luisa"}));
    EXPECT_EQ(Valor("SELECT NOMBRE FROM CLIENTES WHERE CLIENTE_ID = 2"), "Luisa");

    // A change that is cancelled: the control shows the stored value again.
    ASSERT_TRUE(control.link.Edit());
    control.texto = "Otro";
    control.link.Modified();
    ds_->Cancel();
    EXPECT_EQ(control.texto, "Luisa");
    EXPECT_FALSE(control.link.IsModified());
    EXPECT_EQ(Valor("SELECT NOMBRE FROM CLIENTES WHERE CLIENTE_ID = 2"), "Luisa");

    // Moving away from a pending change posts it, the control's text included.
    ASSERT_TRUE(control.link.Edit());
    control.texto = "Luis";
    control.link.Modified();
    ds_->First();
    EXPECT_EQ(control.texto, "Ana");
    EXPECT_EQ(Valor("SELECT NOMBRE FROM CLIENTES WHERE CLIENTE_ID = 2"), "Luis");

    // A refresh comes back to the same record, and the control shows that one, not the first.
    ds_->Next();
    ds_->Refresh();
    EXPECT_EQ(ds_->RecNo(), 2);
    EXPECT_EQ(control.texto, "Luis");

    ds_->Close();
    EXPECT_EQ(fuente.State(), TEstadoDataSource::Inactivo);
    EXPECT_EQ(control.eventos.back(), "dato:<sin campo>");
}

TEST_F(DataSourceDA, AnotherFieldsChangeIsNotTheControlsAndAGoneDataSetLeavesItInactive) {
    TvrnDataSourceDA fuente;
    fuente.SetDataSet(ds_.get());
    ControlGrabado control(fuente, "NOMBRE");
    ds_->Open();
    ds_->Edit();
    control.eventos.clear();
    ds_->FieldByName("CLIENTE_ID")->SetAsInteger(7);
    EXPECT_TRUE(control.eventos.empty());
    ds_->FieldByName("NOMBRE")->SetAsString("Eva");
    EXPECT_EQ(control.eventos, (std::vector<std::string>{"dato:Eva"}));
    ds_->Cancel();

    // A link attached to a data set already open takes its state as it is: entering edit state
    // later is an editing change, not a new activation that would show the stored value again.
    ControlGrabado tardio(fuente, "NOMBRE");
    tardio.eventos.clear();
    ds_->Edit();
    EXPECT_EQ(tardio.eventos, (std::vector<std::string>{"edita", "dato:Ana"}));
    ds_->Cancel();

    // A field the data set lacks: the link has no field and writes nothing.
    ControlGrabado ajeno(fuente, "NO_EXISTE");
    EXPECT_EQ(ajeno.link.Field(), nullptr);
    EXPECT_FALSE(ajeno.link.CanModify());
    EXPECT_FALSE(ajeno.link.Edit());

    ds_.reset();
    EXPECT_EQ(fuente.DataSet(), nullptr);
    EXPECT_EQ(fuente.State(), TEstadoDataSource::Inactivo);
    EXPECT_EQ(control.link.Field(), nullptr);
}

} // namespace
