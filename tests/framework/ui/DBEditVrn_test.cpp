// The edit box and the drop-down list bound to the fields of a real table on the test server,
// driven with real keys, the clipboard and the mouse on the offscreen screen: typing starts the
// edit and the post writes the row, a cancel shows the stored value again, the key filter of the
// field's type with its beep, a paste a number field cannot take is taken back, and the list's
// keys, paste and read-only state.
#include "DBComboBoxVrn.h"
#include "DBEditCalc.h"
#include "DBEditVrn.h"
#include "PopupMenuVrn.h"

#include "CapturaPantalla.h"
#include "DAIBCDatabase.h"
#include "DataSetPrueba.h"
#include "DialogsSp.h"
#include "DialogosGrabados.h"
#include "VrnError.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "MenuEdicionPrueba.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace vrn;
using namespace vrntest;

namespace {

class DBEditVrn : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "dbedit");
        db_->Execute({"CREATE TABLE PRODUCTOS (PRODUCTO_ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(30), "
                      "CANTIDAD INTEGER, PRECIO NUMERIC(12,2), UNIDAD VARCHAR(10))",
                      "INSERT INTO PRODUCTOS VALUES (1, 'tornillo', 10, 2.50, 'PZA')"});
        datos_.emplace(*server_, db_->Path(),
                       std::vector<std::string>{"SELECT PRODUCTO_ID, NOMBRE, CANTIDAD, PRECIO, UNIDAD FROM PRODUCTOS"});
        ds_ = &datos_->ds;
        ds_->SetUpdateSQL({"UPDATE PRODUCTOS SET NOMBRE = :NOMBRE, CANTIDAD = :CANTIDAD, PRECIO = :PRECIO,",
                           "UNIDAD = :UNIDAD WHERE PRODUCTO_ID = :OLD_PRODUCTO_ID"});
        ds_->SetAutoCommit(true);
        fuente_.SetDataSet(ds_);

        auto* l = new QVBoxLayout(&ventana_);
        for (auto [edit, campo] : {std::pair{&nombre_, "NOMBRE"}, {&cantidad_, "CANTIDAD"}, {&precio_, "PRECIO"}}) {
            *edit = new TvrnDBEdit(&ventana_);
            (*edit)->SetDataSource(&fuente_);
            (*edit)->SetDataField(campo);
            l->addWidget(*edit);
        }
        unidad_ = new TvrnDBComboBox(&ventana_);
        unidad_->addItems({"PZA", "KG", "LT"});
        unidad_->SetDataSource(&fuente_);
        unidad_->SetDataField("UNIDAD");
        l->addWidget(unidad_);
        neutro_ = new QLineEdit(&ventana_);
        l->addWidget(neutro_);
        SetSonidoAviso([this] { ++pitidos_; });
        ventana_.show();
        ventana_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana_));
        ds_->Open();
        Enfoca(neutro_);
    }
    void TearDown() override {
        SetSonidoAviso(nullptr);
        fuente_.SetDataSet(nullptr);
        datos_.reset();
    }
    static void Enfoca(QWidget* w) {
        w->setFocus();
        QApplication::processEvents();
    }
    std::string Fila(const std::string& columna) const {
        FbAttachment att = FbAttachment::Attach(*server_, db_->File());
        const auto filas = att.Column("SELECT " + columna + " FROM PRODUCTOS WHERE PRODUCTO_ID = 1");
        att.Detach();
        return filas.empty() ? "<sin filas>" : filas.front();
    }
    // Types at the end of a box's text, the way a user clicks in and types.
    static void Teclea(TvrnDBEdit* edit, const QString& texto) {
        Enfoca(edit);
        edit->end(false);
        QTest::keyClicks(edit, texto);
    }

    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::optional<DataSetPrueba> datos_;
    TvrnDADataset* ds_ = nullptr;
    TvrnDataSourceDA fuente_;
    QWidget ventana_;
    TvrnDBEdit* nombre_ = nullptr;
    TvrnDBEdit* cantidad_ = nullptr;
    TvrnDBEdit* precio_ = nullptr;
    TvrnDBComboBox* unidad_ = nullptr;
    QLineEdit* neutro_ = nullptr;
    int pitidos_ = 0;
};

} // namespace

TEST_F(DBEditVrn, TypingStartsTheEditAndThePostWritesTheRow) {
    EXPECT_EQ(nombre_->text(), "tornillo");
    EXPECT_TRUE(nombre_->Bounded());
    EXPECT_FALSE(nombre_->Editando());
    Teclea(nombre_, " largo");
    EXPECT_TRUE(nombre_->Editando());
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Edicion);
    // Not in the field yet: it is written on leaving the box, or by the post.
    EXPECT_EQ(ds_->FieldByName("NOMBRE")->AsString(), "tornillo");
    Teclea(cantidad_, "5");
    EXPECT_EQ(ds_->FieldByName("NOMBRE")->AsString(), "tornillo largo");
    GuardaCaptura(ventana_, "dbedit_editando");
    ds_->Post();
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Consulta);
    EXPECT_EQ(Fila("NOMBRE"), "tornillo largo");
    EXPECT_EQ(Fila("CANTIDAD"), "105");
    EXPECT_EQ(cantidad_->text(), "105");
}

TEST_F(DBEditVrn, CancelShowsTheStoredValueAndAReadOnlyFieldTakesNothing) {
    Teclea(nombre_, "xyz");
    EXPECT_EQ(nombre_->text(), "tornilloxyz");
    ds_->Cancel();
    EXPECT_EQ(nombre_->text(), "tornillo");
    EXPECT_EQ(Fila("NOMBRE"), "tornillo");

    // A field that may not be written: the keystroke is taken back, the data set stays browsing.
    ds_->FieldByName("NOMBRE")->SetReadOnly(true);
    Teclea(nombre_, "q");
    EXPECT_EQ(nombre_->text(), "tornillo");
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Consulta);
    ds_->FieldByName("NOMBRE")->SetReadOnly(false);

    // A box that is not editable beeps at text and Backspace and changes nothing.
    nombre_->SetNoEditable(true);
    Enfoca(nombre_);
    nombre_->end(false);
    QTest::keyClicks(nombre_, "ab");
    QTest::keyClick(nombre_, Qt::Key_Backspace);
    EXPECT_EQ(pitidos_, 3);
    EXPECT_EQ(nombre_->text(), "tornillo");
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Consulta);
}

TEST_F(DBEditVrn, KeysAndPastesFollowTheFieldsType) {
    // An integer field: no sign but a leading minus, no exponent.
    Enfoca(cantidad_);
    cantidad_->selectAll();
    QTest::keyClicks(cantidad_, "-+e12-E3");
    EXPECT_EQ(cantidad_->text(), "-123");
    EXPECT_EQ(pitidos_, 4);
    cantidad_->SetAceptaNegativos(false);
    cantidad_->home(false);
    QTest::keyClick(cantidad_, '-');
    EXPECT_EQ(pitidos_, 5);

    // Pasting decimals into an integer field is taken back; a whole number stays.
    cantidad_->selectAll();
    QApplication::clipboard()->setText("12.5");
    cantidad_->paste();
    EXPECT_EQ(cantidad_->text(), "-123");
    QApplication::clipboard()->setText("42");
    cantidad_->selectAll();
    cantidad_->paste();
    EXPECT_EQ(cantidad_->text(), "42");
    EXPECT_TRUE(cantidad_->DataLink().IsModified());

    // A real field: one decimal separator; a pasted text that is no number is taken back.
    Enfoca(precio_);
    precio_->selectAll();
    QTest::keyClicks(precio_, "3.1.4");
    EXPECT_EQ(precio_->text(), "3.14");
    QApplication::clipboard()->setText("abc");
    precio_->selectAll();
    precio_->paste();
    EXPECT_EQ(precio_->text(), "3.14");

    // A name starts with a capital.
    nombre_->SetTipoNombre(true);
    Enfoca(nombre_);
    nombre_->selectAll();
    QTest::keyClicks(nombre_, "juan");
    EXPECT_EQ(nombre_->text(), "Juan");

    Enfoca(neutro_);
    ds_->Post();
    EXPECT_EQ(Fila("CANTIDAD"), "42");
    EXPECT_EQ(Fila("PRECIO"), "3.14");
    EXPECT_EQ(Fila("NOMBRE"), "Juan");
}

TEST_F(DBEditVrn, TheListsKeysPasteAndReadOnlyState) {
    EXPECT_EQ(unidad_->currentText(), "PZA");
    Enfoca(unidad_);
    QTest::keyClick(unidad_, Qt::Key_End);
    EXPECT_EQ(unidad_->currentText(), "LT");
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Edicion);
    EXPECT_EQ(ds_->FieldByName("UNIDAD")->AsString(), "LT");
    QTest::keyClick(unidad_, Qt::Key_PageUp);
    EXPECT_EQ(unidad_->currentText(), "PZA");

    // F4 opens the list; the arrows choose as they move; F4 closes it.
    QTest::keyClick(unidad_, Qt::Key_F4);
    ASSERT_TRUE(unidad_->view()->isVisible());
    EXPECT_EQ(unidad_->ItmIdxAct(), 0);
    QTest::keyClick(unidad_->view(), Qt::Key_Down);
    EXPECT_EQ(unidad_->currentText(), "KG");
    GuardaCaptura(ventana_, "dbcombobox_lista");
    QTest::keyClick(unidad_->view(), Qt::Key_F4);
    EXPECT_FALSE(unidad_->view()->isVisible());
    EXPECT_EQ(unidad_->currentText(), "KG");

    // A paste chooses the item it names; any other text leaves the choice alone.
    QApplication::clipboard()->setText("lt");
    unidad_->paste();
    EXPECT_EQ(unidad_->currentText(), "LT");
    QApplication::clipboard()->setText("caja");
    unidad_->paste();
    EXPECT_EQ(unidad_->currentText(), "LT");
    ds_->Post();
    EXPECT_EQ(Fila("UNIDAD"), "LT");

    // Read-only: the keys do nothing and the list never opens, not even on a click.
    unidad_->SetNoEditable(true);
    for (Qt::Key k : {Qt::Key_Home, Qt::Key_End, Qt::Key_F4, Qt::Key_Down})
        QTest::keyClick(unidad_, k);
    QTest::mouseClick(unidad_, Qt::LeftButton);
    QApplication::clipboard()->setText("KG");
    unidad_->paste();
    EXPECT_FALSE(unidad_->view()->isVisible());
    EXPECT_EQ(unidad_->currentText(), "LT");
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Consulta);
}

TEST_F(DBEditVrn, APasteThatNamesNoItemKeepsAValueTheListDoesNotOffer) {
    ds_->Close();
    db_->Execute({"UPDATE PRODUCTOS SET UNIDAD = 'CAJA' WHERE PRODUCTO_ID = 1"});
    ds_->Open();
    ASSERT_EQ(unidad_->currentIndex(), -1);
    Enfoca(unidad_);
    QApplication::clipboard()->setText("bolsa");
    QTest::keyClick(unidad_, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(unidad_->currentIndex(), -1);
    EXPECT_FALSE(unidad_->DataLink().IsModified());
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Consulta);
    EXPECT_EQ(ds_->FieldByName("UNIDAD")->AsString(), "CAJA");

    // Another field's change is posted: the list's field goes back as it was.
    Teclea(nombre_, "s");
    Enfoca(unidad_);
    QTest::keyClick(unidad_, Qt::Key_V, Qt::ControlModifier);
    Enfoca(neutro_);
    ds_->Post();
    EXPECT_EQ(Fila("NOMBRE"), "tornillos");
    EXPECT_EQ(Fila("UNIDAD"), "CAJA");
}

// The clipboard items of the edit menu on a bound box with "orn" of "tornillo" selected: the menu
// takes the focus while it is open, and the box must come back with its text and selection.
TEST_F(DBEditVrn, TheEditMenusClipboardItemsWorkOnTheSelection) {
    struct Caso {
        const char* accion;
        QAction* (TvrnEditPopupMenu::*item)() const;
        const char* texto;
        const char* seleccion;
        const char* portapapeles;
        TEstadoDataSource estado;
    };
    const Caso casos[] = {
        {"Copiar", &TvrnEditPopupMenu::miCopiar, "tornillo", "orn", "orn", TEstadoDataSource::Consulta},
        {"Cortar", &TvrnEditPopupMenu::miCortar, "tillo", "", "orn", TEstadoDataSource::Edicion},
        {"Borrar", &TvrnEditPopupMenu::miBorrar, "tillo", "", "previo", TEstadoDataSource::Edicion},
        {"Pegar", &TvrnEditPopupMenu::miPegar, "tprevioillo", "", "previo", TEstadoDataSource::Edicion},
    };
    AsignarPopupMenus(&ventana_);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.accion);
        QApplication::clipboard()->setText("previo");
        Enfoca(nombre_);
        nombre_->setSelection(1, 3);
        EligeDelMenuEdicion(nombre_, c.item);
        EXPECT_EQ(nombre_->text().toStdString(), c.texto);
        EXPECT_EQ(nombre_->selectedText().toStdString(), c.seleccion);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.portapapeles);
        EXPECT_EQ(fuente_.State(), c.estado);
        if (c.estado == TEstadoDataSource::Edicion) {
            ds_->Post();
            EXPECT_EQ(Fila("NOMBRE"), c.texto);
            // The next case starts from the same row.
            Enfoca(neutro_);
            ds_->Edit();
            ds_->FieldByName("NOMBRE")->SetAsString("tornillo");
            ds_->Post();
        }
        EXPECT_EQ(Fila("NOMBRE"), "tornillo");
    }
}

// The calculator edit is a bound box too: its edit menu works on the selection the same way.
TEST_F(DBEditVrn, TheEditMenuOfTheCalculatorEditWorksOnTheSelection) {
    auto* calc = new TvrnDBEditCalc(&ventana_);
    ventana_.layout()->addWidget(calc);
    calc->SetDataSource(&fuente_);
    calc->SetDataField("PRECIO");
    AsignarPopupMenus(&ventana_);
    QApplication::processEvents();
    Enfoca(calc);
    ASSERT_EQ(calc->text(), "2.50");
    calc->setSelection(0, 1);
    EligeDelMenuEdicion(calc, &TvrnEditPopupMenu::miCopiar);
    EXPECT_EQ(QApplication::clipboard()->text(), "2");
    EXPECT_EQ(calc->selectedText(), "2");
    QApplication::clipboard()->setText("7");
    EligeDelMenuEdicion(calc, &TvrnEditPopupMenu::miPegar);
    EXPECT_EQ(calc->text(), "7.50");
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Edicion);
    ds_->Post();
    EXPECT_EQ(Fila("PRECIO"), "7.50");
}

TEST_F(DBEditVrn, TheCalculatorsResultReachesABoundFieldAsIfTyped) {
    auto* calc = new TvrnDBEditCalc(&ventana_);
    ventana_.layout()->addWidget(calc);
    calc->SetDataSource(&fuente_);
    calc->SetDataField("PRECIO");
    int respuesta = mrCancel;
    calc->SetAbrirCalculadora([&respuesta](QWidget*, char, double& valor) {
        valor = 7.5;
        return respuesta;
    });
    QApplication::processEvents();
    EXPECT_EQ(calc->text(), "2.50");
    // Cancelled: nothing changes, the data set stays browsing.
    calc->BtnClick();
    EXPECT_EQ(calc->text(), "2.50");
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Consulta);
    respuesta = mrOk;
    calc->BtnClick();
    EXPECT_EQ(calc->text(), "7.5");
    EXPECT_EQ(fuente_.State(), TEstadoDataSource::Edicion);
    ds_->Post();
    EXPECT_EQ(Fila("PRECIO"), "7.50");
}

TEST_F(DBEditVrn, FailuresOfTheDataSetReachTheUserNotTheEventLoop) {
    auto dialogos = std::make_shared<DialogosGrabados>();
    SetServicioDialogos(dialogos);
    // A data set that refuses to edit: the keystroke is taken back and the reason shown.
    ds_->BeforeEdit = [](TCustomDADataSet&) { throw EVrnError("El registro está bloqueado."); };
    Teclea(nombre_, "x");
    EXPECT_EQ(nombre_->text(), "tornillo");
    Enfoca(unidad_);
    QTest::keyClick(unidad_, Qt::Key_End);
    EXPECT_EQ(unidad_->currentText(), "PZA");
    EXPECT_EQ(dialogos->mensajes,
              (std::vector<std::string>{"El registro está bloqueado.", "El registro está bloqueado."}));
    ds_->BeforeEdit = nullptr;

    // A text its field cannot take fails the post, and stays pending: a second post does not
    // quietly store the old value.
    Teclea(cantidad_, "x");
    EXPECT_THROW(ds_->Post(), EVrnError);
    EXPECT_THROW(ds_->Post(), EVrnError);
    Enfoca(cantidad_);
    cantidad_->selectAll();
    QTest::keyClicks(cantidad_, "7");
    ds_->Post();
    EXPECT_EQ(Fila("CANTIDAD"), "7");
    SetServicioDialogos(nullptr);
}

TEST_F(DBEditVrn, OnlyAPlainTextFieldLimitsWhatIsTyped) {
    EXPECT_EQ(nombre_->maxLength(), 30);
    // A field shown through a format may show more than it stores.
    ds_->Close();
    ds_->AfterOpen = [](TCustomDADataSet& ds) {
        ds.FieldByName("NOMBRE")->OnGetText = [](TField& f, std::string& texto, bool) {
            texto = "<" + f.AsString() + ">";
        };
    };
    ds_->Open();
    EXPECT_EQ(nombre_->text(), "<tornillo>");
    EXPECT_EQ(nombre_->maxLength(), 32767);
}
