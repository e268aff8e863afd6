// The calculator edit: which keys open the calculator and with which operation, what comes back
// into the field, the button's width and place, and the real calculator opened, cancelled and
// accepted from the field.
#include "DBEditCalc.h"

#include "CalculadoraFrm.h"
#include "CapturaPantalla.h"
#include "ModalPrueba.h"
#include "DialogsSp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace vrn;

namespace {

// The field is tested against a fake calculator that records each opening and answers as the test
// tells it, so keys can be tried without a modal window. An Apertura holds what the field passed
// on: the operation, '\0' when there is none, and the starting value. Tests set respuesta_ and
// respuestaValor_, send a key or a click, and then compare aperturas_ with the text and modified
// flag of the field. The last test swaps in the real calculator and drives it from a callback
// registered before the key that opens it.
struct Apertura {
    char operacion;
    double valor;
};

// edit_ is a child of forma_, which deletes it, so the fixture must not. The 150 by 24 size set
// here is the base of the numbers in the button test.
class EditCalc : public ::testing::Test {
protected:
    void SetUp() override {
        forma_.resize(300, 100);
        edit_ = new TvrnDBEditCalc(&forma_);
        edit_->setGeometry(10, 10, 150, 24);
        forma_.show();
        // Writes its value even when it answers mrCancel or mrNone, so a field that took the value
        // without looking at the answer would be caught. The owner has to be the form, not the
        // edit.
        edit_->SetAbrirCalculadora([this](QWidget* dueno, char op, double& valor) {
            EXPECT_EQ(dueno, &forma_);
            aperturas_.push_back({op, valor});
            valor = respuestaValor_;
            return respuesta_;
        });
    }
    QWidget forma_;
    TvrnDBEditCalc* edit_ = nullptr;
    std::vector<Apertura> aperturas_;
    int respuesta_ = mrCancel;
    double respuestaValor_ = 0;
};

// Must be called before the key that opens the calculator, because that key click does not return
// until the window closes.
void AlAparecer(std::function<void(TCalculadoraForm&)> accion) {
    vrntest::AlAparecerModal<TCalculadoraForm>(std::move(accion));
}

} // namespace

TEST_F(EditCalc, KeysThatOpenTheCalculator) {
    enum Seleccion { AlFinal, AlInicio, Todo };
    struct Caso {
        const char* texto;
        Seleccion seleccion;
        Qt::Key tecla;
        Qt::KeyboardModifiers mods;
        // 1 stands for an opening without an operation, since 0 is taken. The check below turns it
        // into '\0'.
        char operacion; // 0: does not open
        const char* queda;
    };
    // An operator opens the calculator only after a number: with "" or "-" it is typed as text.
    // Minus is also left to the field while it can still be a sign, so "5" with the cursor in
    // front becomes "-5", but "-5" already has its sign and opens with '-'. F4 works alone or with
    // the keypad modifier, while Ctrl, Shift or Alt stop it.
    const Caso casos[] = {
        {"12", AlFinal, Qt::Key_Asterisk, Qt::NoModifier, '*', "12"},
        {"12", AlFinal, Qt::Key_Plus, Qt::NoModifier, '+', "12"},
        {"12", AlFinal, Qt::Key_Slash, Qt::NoModifier, '/', "12"},
        {"", AlFinal, Qt::Key_Plus, Qt::NoModifier, 0, "+"}, // typed as the line edit types it
        {"-", AlFinal, Qt::Key_Asterisk, Qt::NoModifier, 0, "-*"},
        {"12", AlFinal, Qt::Key_Minus, Qt::NoModifier, '-', "12"},
        {"", AlFinal, Qt::Key_Minus, Qt::NoModifier, 0, "-"},       // a sign
        {"5", AlInicio, Qt::Key_Minus, Qt::NoModifier, 0, "-5"},    // a sign in front
        {"-5", AlInicio, Qt::Key_Minus, Qt::NoModifier, '-', "-5"}, // it already has one
        {"12", Todo, Qt::Key_Minus, Qt::NoModifier, 0, "-"},        // replaces the selection
        {"-", AlFinal, Qt::Key_Minus, Qt::NoModifier, 0, "--"},
        {"12", AlFinal, Qt::Key_Down, Qt::AltModifier, 1, "12"},
        {"12", AlFinal, Qt::Key_F4, Qt::NoModifier, 1, "12"},
        {"12", AlFinal, Qt::Key_F4, Qt::KeypadModifier, 1, "12"},
        {"12", AlFinal, Qt::Key_F4, Qt::ControlModifier, 0, "12"},
        {"12", AlFinal, Qt::Key_F4, Qt::ShiftModifier, 0, "12"},
        {"12", AlFinal, Qt::Key_F4, Qt::AltModifier, 0, "12"},
        {"12", AlFinal, Qt::Key_Down, Qt::NoModifier, 0, "12"},
        {"abc", AlFinal, Qt::Key_F4, Qt::NoModifier, 1, "abc"},
    };
    for (const Caso& c : casos) {
        // All the cases share one field and one record, so the openings of the case before must go
        // first.
        aperturas_.clear();
        edit_->setText(c.texto);
        edit_->setModified(false);
        if (c.seleccion == Todo)
            edit_->selectAll();
        else
            edit_->setCursorPosition(c.seleccion == AlInicio ? 0 : edit_->text().size());
        QTest::keyClick(edit_, c.tecla, c.mods);
        const std::string caso =
            std::string(c.texto) + " " + QTest::toString(c.tecla) + " " + std::to_string(static_cast<int>(c.mods));
        if (c.operacion == 0) {
            EXPECT_TRUE(aperturas_.empty()) << caso;
        } else {
            ASSERT_EQ(aperturas_.size(), 1u) << caso;
            EXPECT_EQ(aperturas_[0].operacion, c.operacion == 1 ? '\0' : c.operacion) << caso;
            // Text that is not a number starts the calculator at 0. "abc" is kept away from
            // std::stod, which would throw on it.
            EXPECT_EQ(aperturas_[0].valor, c.texto == std::string("abc") ? 0 : std::stod(c.texto)) << caso;
            // The calculator was cancelled: the field is as it was.
            EXPECT_FALSE(edit_->isModified()) << caso;
        }
        EXPECT_EQ(edit_->text().toStdString(), c.queda) << caso;
    }
}

TEST_F(EditCalc, DoesNotOpenOnAReadOnlyOrNonEditableField) {
    edit_->setText("12");
    edit_->setReadOnly(true);
    QTest::keyClick(edit_, Qt::Key_F4);
    QTest::keyClick(edit_, Qt::Key_Asterisk);
    // The button's action called from code must respect read-only too, not only the keys.
    edit_->BtnClick();
    edit_->setReadOnly(false);
    // Read-only is taken off first, so that this setting alone has to keep the calculator closed.
    edit_->SetNoEditable(true);
    QTest::keyClick(edit_, Qt::Key_Down, Qt::AltModifier);
    QTest::mouseClick(edit_->Button(), Qt::LeftButton);
    EXPECT_TRUE(aperturas_.empty());
    EXPECT_EQ(edit_->text(), QStringLiteral("12"));
}

TEST_F(EditCalc, TheAcceptedResultGoesBackToTheField) {
    edit_->setText("12");
    respuesta_ = mrOk;
    // Chosen because the exponent form has five characters and the plain digits six, so a
    // conversion that just looks for the shortest text would give the wrong one.
    respuestaValor_ = 100000;
    QTest::mouseClick(edit_->Button(), Qt::LeftButton);
    ASSERT_EQ(aperturas_.size(), 1u);
    EXPECT_EQ(aperturas_[0].operacion, '\0');
    EXPECT_EQ(edit_->text(), QStringLiteral("100000")); // the shortest form, never "1e+05"
    EXPECT_TRUE(edit_->isModified());
    // Everything is selected, so the next thing typed replaces the result.
    EXPECT_EQ(edit_->selectedText(), edit_->text());
    EXPECT_EQ(forma_.focusWidget(), edit_);
    // A value the calculator refuses leaves the field alone as well.
    edit_->setModified(false);
    // The fake still hands back 100000, the same as the text, so it is the modified flag that
    // shows nothing was written.
    respuesta_ = mrNone;
    QTest::keyClick(edit_, Qt::Key_F4);
    EXPECT_EQ(edit_->text(), QStringLiteral("100000"));
    EXPECT_FALSE(edit_->isModified());
}

TEST_F(EditCalc, WidthAndPlaceOfTheButtonDpi) {
    // The style's scroll bar width, but at least 15: a style giving 12 yields 15, and one giving
    // 17 yields 17.
    const int porOmision = std::max(edit_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit_), 15);
    const int marco = edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_);
    EXPECT_EQ(edit_->DefaultButtonWidth(), porOmision);
    struct Caso {
        int pedido, ancho;
    };
    // A width of 0 asks for the default. It comes again after 30 to show that an earlier width
    // does not stick.
    for (const Caso& c : {Caso{0, porOmision}, Caso{30, 30}, Caso{0, porOmision}}) {
        edit_->SetButtonWidth(c.pedido);
        EXPECT_EQ(edit_->Button()->width(), c.ancho) << c.pedido;
        // Inside the right border, the full client height, the text stopping a pixel before it.
        EXPECT_EQ(edit_->BtnControl()->geometry(), QRect(150 - marco - c.ancho, marco, c.ancho, 24 - 2 * marco));
        EXPECT_EQ(edit_->Button()->geometry(), QRect(0, 0, c.ancho, 24 - 2 * marco));
        EXPECT_EQ(edit_->textMargins().right(), c.ancho + 1);
    }
    edit_->resize(200, 30);
    // The button follows the right edge when the field is resized, with no new call to set its
    // width.
    EXPECT_EQ(edit_->BtnControl()->x(), 200 - marco - porOmision);
    edit_->SetShowButton(false);
    EXPECT_FALSE(edit_->BtnControl()->isVisible());
    // With the button hidden the margin no longer depends on its width.
    EXPECT_EQ(edit_->textMargins().right(), 10);
    edit_->SetShowButton(true);
    edit_->setFrame(false);
    edit_->SetButtonWidth(20);
    // Without a frame nothing is taken off: 200 - 20 = 180, over the full height of 30. The button
    // inside starts 2 pixels above its container.
    EXPECT_EQ(edit_->BtnControl()->geometry(), QRect(180, 0, 20, 30));
    EXPECT_EQ(edit_->Button()->geometry(), QRect(0, -2, 20, 31));
    EXPECT_EQ(edit_->textMargins().left(), 1);
    edit_->setFrame(true);
    edit_->SetButtonWidth(0);
    edit_->setText("1234.5");
    // The resolution goes into the name so that runs at different scales keep separate
    // screenshots.
    vrntest::GuardaCaptura(forma_, "edit-calculadora-dpi" + std::to_string(edit_->logicalDpiX()));
}

TEST_F(EditCalc, WithTheRealCalculator) {
    edit_->SetAbrirCalculadora(MostrarCalculadora);
    edit_->setText("12");
    edit_->setModified(false);
    edit_->setCursorPosition(2);
    // The window opens with 12 and the multiplication pending. Esc drops both the 5 and the
    // operation, so the field keeps "12" and stays unmodified.
    AlAparecer([](TCalculadoraForm& f) {
        QTest::keyClicks(&f, "5");
        QTest::keyClick(&f, Qt::Key_Escape);
    });
    QTest::keyClick(edit_, Qt::Key_Asterisk);
    EXPECT_EQ(edit_->text(), QStringLiteral("12"));
    EXPECT_FALSE(edit_->isModified());

    AlAparecer([](TCalculadoraForm& f) {
        QTest::keyClicks(&f, "3");
        // The first Enter works out 12 * 3 = 36 and leaves the window open; the second accepts the
        // result and closes it.
        QTest::keyClick(&f, Qt::Key_Return);
        QTest::keyClick(&f, Qt::Key_Return);
    });
    edit_->setCursorPosition(2);
    QTest::keyClick(edit_, Qt::Key_Asterisk);
    EXPECT_EQ(edit_->text(), QStringLiteral("36"));
    EXPECT_TRUE(edit_->isModified());
}
