// The framework's edit box on the offscreen screen, driven with real keys and the clipboard:
// numeric entry and display, refused keys with their beep, paste taken back, the label and the
// not-editable look, Enter as Tab.
#include "ButtonVrn.h"
#include "EditVrn.h"
#include "EnterAsTabVrn.h"

#include "CapturaPantalla.h"
#include "MenuEdicionPrueba.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace vrn;

namespace {

// A form with a numeric box and a second control to move the focus to; beeps are counted.
struct Forma {
    QWidget ventana;
    TvrnEdit* edit;
    TvrnEdit* otro;
    QWidget* neutro;
    int pitidos = 0;
    Forma() {
        auto* l = new QVBoxLayout(&ventana);
        edit = new TvrnEdit(&ventana);
        otro = new TvrnEdit(&ventana);
        l->addWidget(edit);
        l->addWidget(otro);
        // Holds the focus at first, so that neither box is being edited.
        neutro = new QLineEdit(&ventana);
        l->addWidget(neutro);
        edit->TipoEdit().SetteTipo(teNumerico);
        SetSonidoAviso([this] { ++pitidos; });
        ventana.show();
        ventana.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&ventana));
        Enfoca(neutro);
    }
    ~Forma() { SetSonidoAviso(nullptr); }
    void Enfoca(QWidget* w) {
        w->setFocus();
        QApplication::processEvents();
    }
};

} // namespace

TEST(EditVrn, NumericValueWithAndWithoutSeparators) {
    Forma f;
    f.edit->SetValue(1234567.5L);
    EXPECT_EQ(f.edit->text(), "1,234,567.50");
    f.Enfoca(f.edit);
    EXPECT_EQ(f.edit->text(), "1234567.50"); // being edited: no separators
    f.edit->selectAll();
    QTest::keyClicks(f.edit, "42.25");
    f.Enfoca(f.otro);
    EXPECT_EQ(f.edit->text(), "42.25");
    EXPECT_EQ(f.edit->Value(), 42.25L);
    EXPECT_EQ(f.edit->ValueInt(), 42);
    vrntest::GuardaCaptura(f.ventana, "EditVrn_numerico");

    // A text that is not a number leaves 0 behind.
    f.edit->TipoEdit().SetteAceptaNegativos(true);
    f.edit->setText("12-3");
    f.Enfoca(f.edit);
    f.edit->setText("12-3");
    f.Enfoca(f.otro);
    EXPECT_EQ(f.edit->Value(), 0);
    EXPECT_EQ(f.edit->text(), "0.00");
}

TEST(EditVrn, NegativesRefusedAndZeroNotShown) {
    Forma f;
    f.edit->SetValue(-5);
    EXPECT_EQ(f.edit->Value(), 5);
    f.edit->TipoEdit().SettePresentaCero(false);
    f.edit->SetValue(0);
    EXPECT_EQ(f.edit->text(), "");
    f.Enfoca(f.edit);
    f.Enfoca(f.otro);
    EXPECT_EQ(f.edit->Value(), 0);
    EXPECT_EQ(f.edit->text(), "");

    // The designed text becomes the value once the form is loaded.
    f.otro->TipoEdit().SetteTipo(teNumerico);
    f.otro->TipoEdit().SetteNumEscala(0);
    f.Enfoca(f.neutro);
    f.otro->setText("1500");
    f.otro->Loaded();
    EXPECT_EQ(f.otro->Value(), 1500);
    EXPECT_EQ(f.otro->text(), "1,500");
}

TEST(EditVrn, RefusedKeysBeep) {
    Forma f;
    f.edit->TipoEdit().SetteAceptaNegativos(true);
    f.Enfoca(f.edit);
    f.edit->clear();
    QTest::keyClicks(f.edit, "12a.5.");
    EXPECT_EQ(f.edit->text(), "12.5");
    EXPECT_EQ(f.pitidos, 2);
    // A minus in the middle is refused; over the whole text it is taken.
    f.edit->setCursorPosition(1);
    QTest::keyClick(f.edit, Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(f.edit->text(), "12.5");
    EXPECT_EQ(f.pitidos, 3);
    f.edit->selectAll();
    QTest::keyClick(f.edit, Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(f.edit->text(), "-");
    EXPECT_EQ(f.pitidos, 3);
    // Backspace and Ctrl shortcuts are never filtered.
    QTest::keyClick(f.edit, Qt::Key_Backspace);
    EXPECT_EQ(f.edit->text(), "");
    QTest::keyClick(f.edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(f.edit->EsCtrlEdicion);
    EXPECT_EQ(f.pitidos, 3);
}

TEST(EditVrn, ProperName) {
    Forma f;
    f.otro->TipoEdit().SetteNombre(true);
    f.Enfoca(f.otro);
    QTest::keyClicks(f.otro, "juan");
    EXPECT_EQ(f.otro->text(), "Juan");
}

TEST(EditVrn, PastingNonNumericTextIsUndone) {
    Forma f;
    f.Enfoca(f.edit);
    f.edit->setText("");
    QTest::keyClicks(f.edit, "12");
    QApplication::clipboard()->setText("abc");
    QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.edit->text(), "12");
    // Nothing is left to undo that would bring the letters back.
    EXPECT_FALSE(f.edit->isUndoAvailable());
    f.edit->undo();
    EXPECT_EQ(f.edit->text(), "12");

    QApplication::clipboard()->setText("3.5");
    QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.edit->text(), "123.5");

    // Read-only: neither paste nor cut.
    f.edit->setReadOnly(true);
    f.edit->selectAll();
    f.edit->paste();
    f.edit->cut();
    EXPECT_EQ(f.edit->text(), "123.5");
}

// The edit menu takes the focus while it is open; a numeric box comes back with the text and the
// selection its items work on, not with its value shown again.
TEST(EditVrn, TheEditMenuWorksOnTheSelectionOfANumericBox) {
    Forma f;
    AsignarPopupMenus(&f.ventana);
    f.edit->SetValue(1234.5L);
    f.Enfoca(f.edit);
    ASSERT_EQ(f.edit->text(), "1234.50");
    f.edit->setSelection(1, 3);
    vrntest::EligeDelMenuEdicion(f.edit, &TvrnEditPopupMenu::miCopiar);
    EXPECT_EQ(QApplication::clipboard()->text(), "234");
    EXPECT_EQ(f.edit->selectedText(), "234");
    QApplication::clipboard()->setText("9");
    vrntest::EligeDelMenuEdicion(f.edit, &TvrnEditPopupMenu::miPegar);
    EXPECT_EQ(f.edit->text(), "19.50");
    f.Enfoca(f.neutro);
    EXPECT_EQ(f.edit->Value(), 19.5L);
}

TEST(EditVrn, LabelAndColours) {
    Forma f;
    auto* etiqueta = new QLabel("Importe", &f.ventana);
    f.edit->SetEtiqueta(etiqueta);
    const QColor blanco = f.edit->style()->standardPalette().color(QPalette::Active, QPalette::Base);
    const QColor gris = f.edit->style()->standardPalette().color(QPalette::Active, QPalette::Button);
    ASSERT_NE(blanco, gris);
    EXPECT_EQ(f.edit->palette().color(QPalette::Base), blanco);
    f.edit->setEnabled(false);
    EXPECT_FALSE(etiqueta->isEnabled());
    EXPECT_EQ(f.edit->palette().color(QPalette::Disabled, QPalette::Base), gris);
    f.edit->setEnabled(true);
    EXPECT_TRUE(etiqueta->isEnabled());

    f.edit->SetNoEditable(true);
    EXPECT_TRUE(f.edit->isReadOnly());
    EXPECT_EQ(f.edit->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(f.edit->palette().color(QPalette::Base), gris);
    vrntest::GuardaCaptura(f.ventana, "EditVrn_noEditable");
    f.edit->SetNoEditable(false);
    EXPECT_FALSE(f.edit->isReadOnly());
    EXPECT_EQ(f.edit->palette().color(QPalette::Base), blanco);

    delete etiqueta;
    EXPECT_EQ(f.edit->Etiqueta(), nullptr);
}

TEST(EditVrn, EnterAsTab) {
    Forma f;
    auto* boton = new TvrnButton(&f.ventana);
    EXPECT_EQ(boton->size(), QSize(75, 22));
    int pulsado = 0;
    QObject::connect(boton, &QPushButton::clicked, [&] { ++pulsado; });
    f.ventana.layout()->addWidget(boton);
    TvrnEnterAsTab enter(&f.ventana);
    f.Enfoca(f.edit);
    QTest::keyClick(f.edit, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.otro);
    QTest::keyClick(f.otro, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.neutro);
    QTest::keyClick(f.neutro, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), boton);
    // On a button Enter does what it always does.
    QTest::keyClick(boton, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), boton);
    enter.SetEnterAsTab(false);
    f.Enfoca(f.edit);
    QTest::keyClick(f.edit, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.edit);
}
