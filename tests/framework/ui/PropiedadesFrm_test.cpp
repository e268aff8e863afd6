// The properties dialog over real records of the test server: a catalogue element read through
// the built statement, a document through its own statement with origin, cancellation and e-mail,
// the rows shown or hidden with the dialog's height following, and a statement that lacks a
// column the dialog needs refused before anything shows.
#include "PropiedadesFrm.h"

#include "ButtonVrn.h"
#include "CapturaPantalla.h"
#include "DAIBCDatabase.h"
#include "DataSetPrueba.h"
#include "DBTextVrn.h"
#include "DialogsSp.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "ImgLstVrn.h"
#include "ModalPrueba.h"
#include "VrnError.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vrn;
using namespace vrntest;

namespace {

// Every test gets its own scratch database with both tables filled, and one dataset standing for
// the list the dialog is opened from. A test puts that list on a record with Lista, registers its
// checks for the moment the dialog appears, and then calls ShowPropiedades.
class PropiedadesFrm : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come first: it fills server_, which the lines below dereference.
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "propiedades");
        // Both tables end with these columns, in this order. The INSERT statements name no
        // columns, so their last six values depend on it.
        const std::string auditoria = "USUARIO_CREADOR VARCHAR(31), FECHA_HORA_CREACION TIMESTAMP, "
                                      "USUARIO_AUT_CREACION VARCHAR(31), USUARIO_ULT_MODIF VARCHAR(31), "
                                      "FECHA_HORA_ULT_MODIF TIMESTAMP, USUARIO_AUT_MODIF VARCHAR(31)";
        // Client 1 has a change time equal to its creation time, yet carries a change authoriser,
        // LUIS. Client 2 was changed a day later, and both its creation and its change have an
        // authoriser.
        db_->Execute(
            {"CREATE TABLE CLIENTES (CLIENTE_ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), " + auditoria + ")",
             "INSERT INTO CLIENTES VALUES (1, 'Ana', 'PEDRO', '2026-12-17 10:30:00', NULL, 'PEDRO', "
             "'2026-12-17 10:30:00', 'LUIS')",
             "INSERT INTO CLIENTES VALUES (2, 'Luis', 'PEDRO', '2026-12-17 10:30:00', 'JEFE', 'MARTA', "
             "'2026-12-18 08:05:00', 'JEFE')",
             "CREATE TABLE DOCUMENTOS (DOCUMENTO_ID INTEGER NOT NULL PRIMARY KEY, ALMACEN VARCHAR(20), "
             "CONCEPTO VARCHAR(20), FOLIO VARCHAR(9), SISTEMA_ORIGEN CHAR(2), USUARIO_CANCELACION "
             "VARCHAR(31), FECHA_HORA_CANCELACION TIMESTAMP, USUARIO_AUT_CANCELACION VARCHAR(31), "
             "ENVIADO CHAR(1), FECHA_HORA_ENVIO TIMESTAMP, EMAIL_ENVIO VARCHAR(200), " +
                 auditoria + ")",
             "INSERT INTO DOCUMENTOS VALUES (7, 'Central', 'Venta', 'A00000012', 'CO', 'MARTA', "
             "'2026-12-18 09:00:00', NULL, 'S', '2026-12-18 09:30:00', 'compras@cliente.mx', 'PEDRO', "
             "'2026-12-17 10:30:00', NULL, 'PEDRO', '2026-12-17 10:30:00', NULL)"});
        // lista_ points inside datos_, so it is valid only until TearDown empties it.
        datos_.emplace(*server_, db_->Path());
        lista_ = &datos_->ds;
    }
    // The dataset goes before the database it reads. If SetUp stopped early, datos_ is empty and
    // the reset does nothing.
    void TearDown() override { datos_.reset(); }
    // The list the dialog is opened from, on the record with that key.
    TvrnDADataset& Lista(const std::string& sql, int id) {
        // The loops call this once per record, so the dataset may still be open with the previous
        // round's statement.
        lista_->Close();
        lista_->SetSelectSQL({sql});
        lista_->Open();
        // The key is looked up in the first field, so the statement has to select the key column
        // first, as SELECT * does for both tables.
        EXPECT_TRUE(lista_->Locate(lista_->Fields(0)->FieldName(), {TDAValue::FromInteger(id)}));
        return *lista_;
    }
    static std::string Texto(const QLabel* l) { return l->text().toStdString(); }

    // Members are destroyed in reverse order, so the database goes before the server data it was
    // created from. Keep this order.
    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::optional<DataSetPrueba> datos_;
    TvrnDADataset* lista_ = nullptr;
};

} // namespace

TEST_F(PropiedadesFrm, AnElementNeverChangedShowsNoChangeRowsAndAShorterDialog) {
    int alturaSinCambios = 0, alturaConCambios = 0;
    for (int id : {1, 2}) {
        // A new form each round, so that rows hidden or a height set for client 1 cannot carry
        // over to client 2.
        TPropiedadesForm forma;
        // Registered before the call below, because ShowPropiedades returns only when the dialog
        // closes. The click at the end of the checks closes it and gives mrOk.
        AlAparecerModal<TPropiedadesForm>([&](TPropiedadesForm& f) {
            EXPECT_EQ(f.windowTitle(), "Propiedades del cliente");
            EXPECT_EQ(Texto(f.dbtxtId), std::to_string(id));
            EXPECT_EQ(Texto(f.dbtxtDato2), id == 1 ? "Ana" : "Luis");
            // A catalogue passes a bare field name, NOMBRE, with no title, so its value goes to
            // the second data row and the titled labels stay hidden.
            EXPECT_FALSE(f.lblTitulo1->isVisible() || f.lblTitulo2->isVisible() || f.dbtxtDato1->isVisible());
            EXPECT_EQ(Texto(f.lblCreadoEl), "jueves, 17 de diciembre de 2026   10:30");
            EXPECT_EQ(Texto(f.dbtxtCreadoPor), "PEDRO");
            EXPECT_FALSE(f.lblEn->isVisible());
            EXPECT_FALSE(f.pgctrlProps->isTabVisible(1));
            if (id == 1) {
                // A change authoriser on a record that counts as unchanged stays hidden.
                EXPECT_FALSE(f.lblModificado->isVisible() || f.dbtxtAutModif->isVisible());
                EXPECT_FALSE(f.lblAutCrea->isVisible());
                alturaSinCambios = f.height();
                GuardaCaptura(f, "propiedades_sin_cambios");
            } else {
                EXPECT_TRUE(f.lblAutCrea->isVisible());
                EXPECT_EQ(Texto(f.dbtxtAutCrea), "JEFE");
                EXPECT_EQ(Texto(f.lblModificadoEl), "viernes, 18 de diciembre de 2026   08:05");
                EXPECT_EQ(Texto(f.dbtxtModificadoPor), "MARTA");
                EXPECT_EQ(Texto(f.dbtxtAutModif), "JEFE");
                // The distance is 32 pixels at 96 DPI and grows with the screen: at 144 DPI it is
                // 32 * 144 / 96 = 48.
                EXPECT_EQ(f.dbtxtAutModif->y(), f.lblModificado->y() + 32 * f.logicalDpiY() / 96);
                alturaConCambios = f.height();
            }
            QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
        });
        EXPECT_EQ(forma.ShowPropiedades(&Lista("SELECT * FROM CLIENTES", id), "Propiedades del cliente", "CLIENTES",
                                        "NOMBRE", "", "", 3),
                  mrOk);
    }
    // Four rows more: the change and its authoriser, and the creation's authoriser.
    EXPECT_GT(alturaConCambios, alturaSinCambios);
}

TEST_F(PropiedadesFrm, AMissingChangeTimeIsNoChange) {
    // Like client 1 (never changed), but without a change time at all.
    db_->Execute({"INSERT INTO CLIENTES VALUES (3, 'Eva', 'PEDRO', '2026-12-17 10:30:00', NULL, NULL, NULL, NULL)"});
    // Index 0 is client 1, whose change time equals its creation time; index 1 is client 3, whose
    // change time is null.
    int alturas[2] = {0, 0};
    for (int i : {0, 1}) {
        const int id = i == 0 ? 1 : 3;
        TPropiedadesForm forma;
        AlAparecerModal<TPropiedadesForm>([&](TPropiedadesForm& f) {
            EXPECT_FALSE(f.lblModificado->isVisible() || f.lblModificadoEl->isVisible() ||
                         f.lblModificadoPor->isVisible() || f.dbtxtModificadoPor->isVisible())
                << id;
            // Hiding the label is not enough: its text must be empty too, for a null time and for
            // one equal to the creation.
            EXPECT_EQ(Texto(f.lblModificadoEl), "") << id;
            EXPECT_EQ(Texto(f.lblCreadoEl), "jueves, 17 de diciembre de 2026   10:30") << id;
            alturas[i] = f.height();
            if (id == 3)
                GuardaCaptura(f, "propiedades_sin_fecha_cambio");
            QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
        });
        EXPECT_EQ(
            forma.ShowPropiedades(&Lista("SELECT * FROM CLIENTES", id), "Propiedades", "CLIENTES", "NOMBRE", "", "", 3),
            mrOk);
    }
    // The heights are compared with each other and not with a fixed number, so the check holds at
    // any DPI.
    EXPECT_EQ(alturas[1], alturas[0]);
}

TEST_F(PropiedadesFrm, ADocumentWithOriginCancellationAndEmail) {
    // The parameter carries the key column's name. The creation and change authorisers are left
    // out, and the dialog still opens without them.
    const std::string consulta = "SELECT DOCUMENTO_ID, ALMACEN, CONCEPTO, FOLIO, SISTEMA_ORIGEN,\n"
                                 "USUARIO_CREADOR, FECHA_HORA_CREACION, USUARIO_ULT_MODIF, FECHA_HORA_ULT_MODIF,\n"
                                 "USUARIO_CANCELACION, FECHA_HORA_CANCELACION, USUARIO_AUT_CANCELACION,\n"
                                 "ENVIADO, FECHA_HORA_ENVIO, EMAIL_ENVIO\n"
                                 "FROM DOCUMENTOS WHERE DOCUMENTO_ID = :DOCUMENTO_ID";
    TPropiedadesForm forma;
    AlAparecerModal<TPropiedadesForm>([&](TPropiedadesForm& f) {
        EXPECT_EQ(Texto(f.lblTitulo1), "Almacén:");
        EXPECT_EQ(Texto(f.dbtxtDato1), "Central");
        EXPECT_EQ(Texto(f.lblTitulo2), "Concepto:");
        // The FOLIO=F argument shortens the stored folio: A00000012 keeps its letter and loses the
        // padding zeros, giving A12.
        EXPECT_EQ(Texto(f.dbtxtDato3), "A12");
        EXPECT_TRUE(f.lblEn->isVisible());
        // The record stores only the code CO; the dialog shows the system's name for it.
        EXPECT_EQ(Texto(f.lblCreadoEn), "Varenta Contabilidad");
        EXPECT_TRUE(f.lblCancelado->isVisible());
        EXPECT_EQ(Texto(f.dbtxtCanceladoPor), "MARTA");
        // The document is cancelled but its USUARIO_AUT_CANCELACION is null, so only the
        // authoriser's row is missing.
        EXPECT_FALSE(f.lblAutCancel->isVisible());
        // No icon: the identifying block takes the key's columns.
        EXPECT_FALSE(f.imgVrn->isVisible());
        EXPECT_EQ(f.lblTitulo1->x(), f.lblId->x());
        EXPECT_EQ(f.dbtxtDato1->x(), f.dbtxtId->x());
        GuardaCaptura(f, "propiedades_documento");
        ASSERT_TRUE(f.pgctrlProps->isTabVisible(1));
        f.pgctrlProps->setCurrentIndex(1);
        EXPECT_EQ(Texto(f.lblEnviadoEl), "viernes, 18 de diciembre de 2026   09:30");
        EXPECT_EQ(Texto(f.lblEnviadoAl), "compras@cliente.mx");
        EXPECT_EQ(Texto(f.dbtxtDato1E), "Central");
        GuardaCaptura(f, "propiedades_envio");
        // Space presses the button from the keyboard, where the other tests click it.
        QTest::keyClick(f.btnAceptar, Qt::Key_Space);
    });
    // The fields come as title and column pairs split by semicolons: "Almacén;ALMACEN" gives the
    // label "Almacén:" and the value "Central". The final -1 goes with the hidden image checked
    // above.
    EXPECT_EQ(forma.ShowPropiedades(&Lista("SELECT * FROM DOCUMENTOS", 7), "Propiedades", "DOCUMENTOS",
                                    "Almacén;ALMACEN;Concepto;CONCEPTO;Folio;FOLIO", consulta, "FOLIO=F", -1),
              mrOk);
}

// The statement has the key, the name and the creation time but no FECHA_HORA_ULT_MODIF. No
// closing action is registered, since the exception has to come before the dialog opens.
TEST_F(PropiedadesFrm, AStatementWithoutTheChangeTimeIsRefusedBeforeShowing) {
    TPropiedadesForm forma;
    EXPECT_THROW(forma.ShowPropiedades(&Lista("SELECT * FROM CLIENTES", 1), "Propiedades", "CLIENTES", "NOMBRE",
                                       "SELECT CLIENTE_ID, NOMBRE, FECHA_HORA_CREACION FROM CLIENTES\n"
                                       "WHERE CLIENTE_ID = :CLIENTE_ID",
                                       "", 3),
                 EVrnError);
    EXPECT_FALSE(forma.isVisible());
}
