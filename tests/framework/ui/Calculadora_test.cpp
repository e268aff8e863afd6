// The calculator window driven with key clicks and mouse clicks from inside its modal loop: the
// value it hands back, Esc, the start value it refuses, a division by zero, the key colours, the
// copy of the display, a display that shows long numbers whole and the Enter that closes the error
// dialog. Every test leaves the window's screenshot.
#include "CalculadoraFrm.h"

#include "CapturaPantalla.h"
#include "DialogosGrabados.h"
#include "ModalPrueba.h"
#include "DialogsSp.h"
#include "DialogsSpQt.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace vrn;

namespace {

using vrntest::DialogosGrabados;

void AlAparecer(std::function<void(TCalculadoraForm&)> accion) {
    vrntest::AlAparecerModal<TCalculadoraForm>(std::move(accion));
}

// Types the keys: characters as typed text, '\r' Enter, '\b' Backspace, 'S' F9 (the sign).
void Teclea(QWidget& w, const std::string& teclas) {
    for (const char c : teclas) {
        if (c == '\r')
            QTest::keyClick(&w, Qt::Key_Return);
        else if (c == '\b')
            QTest::keyClick(&w, Qt::Key_Backspace);
        else if (c == 'S')
            QTest::keyClick(&w, Qt::Key_F9);
        else
            QTest::keyClick(&w, c);
    }
}

std::string TextoDisplay(TCalculadoraForm& f) { return f.lblNumero->text().toStdString(); }

std::string Dpi() { return std::to_string(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch())); }

class CalculadoraQt : public ::testing::Test {
protected:
    void SetUp() override {
        SetServicioDialogos(dialogos_);
        dueno_.resize(400, 400);
        dueno_.show();
    }
    void TearDown() override { SetServicioDialogos(nullptr); }
    std::shared_ptr<DialogosGrabados> dialogos_ = std::make_shared<DialogosGrabados>();
    QWidget dueno_;
};

} // namespace

TEST_F(CalculadoraQt, EqualsTwiceReturnsTheResultDpi) {
    double valor = 10;
    std::string antes, despues;
    QSize tamano;
    AlAparecer([&](TCalculadoraForm& f) {
        tamano = f.size();
        antes = TextoDisplay(f);
        Teclea(f, "/4\r");
        despues = TextoDisplay(f);
        vrntest::GuardaCaptura(f, "calculadora-resultado-dpi" + Dpi());
        Teclea(f, "\r");
    });
    EXPECT_EQ(MostrarCalculadora(&dueno_, '\0', valor), mrOk);
    EXPECT_EQ(antes, "10");
    EXPECT_EQ(despues, "2.5");
    EXPECT_EQ(valor, 2.5);
    const double escala = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
    EXPECT_EQ(tamano, QSize(std::lround(199 * escala), std::lround(294 * escala)));
}

TEST_F(CalculadoraQt, EscReturnsTwoAndLeavesTheValueUnchanged) {
    double valor = 1234567.5;
    std::string mostrado;
    AlAparecer([&](TCalculadoraForm& f) {
        mostrado = TextoDisplay(f);
        Teclea(f, "*2\r");
        QTest::keyClick(&f, Qt::Key_Escape);
    });
    EXPECT_EQ(MostrarCalculadora(&dueno_, '\0', valor), mrCancel);
    EXPECT_EQ(mostrado, "1,234,567.5");
    EXPECT_EQ(valor, 1234567.5);
}

TEST_F(CalculadoraQt, PendingOperationOnOpening) {
    double valor = 12.5;
    QColor marca;
    AlAparecer([&](TCalculadoraForm& f) {
        marca = f.pnlMult->Color();
        Teclea(f, "4\r\r");
    });
    EXPECT_EQ(MostrarCalculadora(&dueno_, '*', valor), mrOk);
    EXPECT_EQ(valor, 50);
    EXPECT_EQ(marca, ColorOperacionPendiente());
}

TEST_F(CalculadoraQt, AnInitialValueOverTwelveDigitsIsRefused) {
    for (const double valor0 : {1e12, -1e12}) {
        double valor = valor0;
        EXPECT_EQ(MostrarCalculadora(&dueno_, '+', valor), mrNone);
        EXPECT_EQ(valor, valor0);
    }
    ASSERT_EQ(dialogos_->mensajes.size(), 2u);
    EXPECT_EQ(dialogos_->mensajes[0],
              "La calculadora no permite una cantidad mayor a 12 dígitos.\rModifique la cantidad para continuar.");
    EXPECT_EQ(dialogos_->tipos[0], mtError);
}

TEST_F(CalculadoraQt, DivisionByZeroIsReportedAndKeepsTheState) {
    double valor = 8;
    std::string trasError, final;
    AlAparecer([&](TCalculadoraForm& f) {
        Teclea(f, "/0\r");
        trasError = TextoDisplay(f);
        Teclea(f, "\b2\r");
        final = TextoDisplay(f);
        Teclea(f, "\r");
    });
    EXPECT_EQ(MostrarCalculadora(&dueno_, '\0', valor), mrOk);
    EXPECT_EQ(dialogos_->mensajes, std::vector<std::string>{"División entre cero."});
    EXPECT_EQ(trasError, "0");
    EXPECT_EQ(final, "4");
    EXPECT_EQ(valor, 4);
}

TEST_F(CalculadoraQt, MouseAndColoursOfTheKeys) {
    double valor = 0;
    QColor presionada, encima, marcaSuma, sumaTrasIgual, igualTrasIgual;
    std::string error;
    AlAparecer([&](TCalculadoraForm& f) {
        QTest::mouseClick(f.Panel7, Qt::LeftButton);
        QTest::mousePress(f.Panel3, Qt::LeftButton);
        presionada = f.Panel3->Color();
        QTest::mouseRelease(f.Panel3, Qt::LeftButton);
        encima = f.Panel3->Color();
        QTest::mouseClick(f.pnlSuma, Qt::LeftButton);
        marcaSuma = f.pnlSuma->Color();
        QTest::mouseClick(f.Panel2, Qt::LeftButton);
        QTest::mouseClick(f.pnlSigno, Qt::LeftButton);
        QTest::mouseClick(f.pnlIgual, Qt::LeftButton);
        sumaTrasIgual = f.pnlSuma->Color();
        igualTrasIgual = f.pnlIgual->Color();
        vrntest::GuardaCaptura(f, "calculadora-marca-igual");
        Teclea(f, "*999999999999\r");
        error = TextoDisplay(f);
        vrntest::GuardaCaptura(f, "calculadora-error");
        QTest::mouseClick(f.pnlClear, Qt::LeftButton);
        QTest::mouseClick(f.Panel9, Qt::LeftButton);
        QTest::mouseClick(f.pnlIgual, Qt::LeftButton);
        QTest::mouseClick(f.pnlIgual, Qt::LeftButton);
    });
    EXPECT_EQ(MostrarCalculadora(&dueno_, '\0', valor), mrOk);
    EXPECT_EQ(presionada, ColorTeclaPresionada(TPanelCalculadora::grDigito));
    EXPECT_EQ(encima, ColorTeclaEncima());
    EXPECT_EQ(marcaSuma, ColorOperacionPendiente());
    EXPECT_EQ(sumaTrasIgual, ColorTeclaNormal());
    EXPECT_EQ(igualTrasIgual, ColorOperacionPendiente());
    EXPECT_EQ(error, "Error"); // 73 + -2 = 71, times twelve nines
    EXPECT_EQ(valor, 9);
}

// A keyboard delivers Enter's key-down to the window that has the focus, the error dialog, which
// closes on it; the key-up then reaches the calculator, which must not take it for another "=" (a
// keyboard user would go round dividing by zero until Esc). Enter on the calculator itself still
// works it out once: a second "=" would accept the result and close the window.
TEST_F(CalculadoraQt, AnEnterThatClosesTheErrorDoesNotDivideAgain) {
    SetServicioDialogos(std::make_shared<TvrnServicioDialogosQt>());
    double valor = 8;
    int dialogos = 0;
    bool enfocado = false, cerradoConEnter = false, abiertaTrasIgual = false;
    std::string trasError, trasIgual;
    // Each error dialog is met as it comes up; a dialog after the first is the fault, and is closed
    // so that the run goes on. The watch lives here, where it outlasts the calculator and so its
    // last timer, which the calculator's end cancels.
    bool vigilar = true;
    std::function<void(TCalculadoraForm*)> vigila = [&](TCalculadoraForm* calculadora) {
        QTimer::singleShot(5, calculadora, [&, calculadora] {
            if (!vigilar)
                return;
            vigila(calculadora);
            auto* d = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            QWidget* foco = d->focusWidget();
            if (++dialogos == 1)
                enfocado = foco != nullptr;
            if (dialogos > 1 || !foco) {
                d->done(mrCancel);
                return;
            }
            QTest::keyPress(foco, Qt::Key_Return);
            cerradoConEnter = !d->isVisible();
            QTest::keyRelease(calculadora, Qt::Key_Return);
        });
    };
    AlAparecer([&](TCalculadoraForm& f) {
        vigila(&f);
        Teclea(f, "/0\r");
        vigilar = false;
        trasError = TextoDisplay(f);
        vrntest::GuardaCaptura(f, "calculadora-enter-cierra-error");
        Teclea(f, "\b4\r");
        trasIgual = TextoDisplay(f);
        abiertaTrasIgual = f.isVisible();
        Teclea(f, "\r");
    });
    EXPECT_EQ(MostrarCalculadora(&dueno_, '\0', valor), mrOk);
    EXPECT_TRUE(enfocado);
    EXPECT_TRUE(cerradoConEnter);
    EXPECT_EQ(dialogos, 1);
    EXPECT_EQ(trasError, "0");
    EXPECT_EQ(trasIgual, "2");
    EXPECT_TRUE(abiertaTrasIgual);
    EXPECT_EQ(valor, 2);
}

// The display keeps its width whatever the number: a long one is drawn in a smaller font, never cut
// at the left edge; a short one gets the full font back.
TEST_F(CalculadoraQt, LongNumbersFitInTheDisplayDpi) {
    struct TCaso {
        const char* nombre;
        double inicial;
        const char* teclas;
        const char* esperado;
    };
    const TCaso casos[] = {
        {"un-tercio", 0, "1/3\r", "0.33333333333"},
        {"doce-nueves-negativo", 0, "999999999999S", "-999,999,999,999"},
        {"doce-nueves-negativo-inicial", -999999999999, "", "-999,999,999,999"},
        {"mas-largo", 0, "99999999999.9S", "-99,999,999,999.9"},
        {"negativo-decimales", 0, "1234567.891S", "-1,234,567.891"},
        {"decimales-minimos-negativo", 0, "0.00000000001S", "-0.00000000001"},
    };
    const int completa = std::lround(24 * QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0);
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        double valor = caso.inicial;
        std::string mostrado, trasCE;
        int ancho = 0, cabe = 0, pixelesTrasCE = 0;
        AlAparecer([&](TCalculadoraForm& f) {
            Teclea(f, caso.teclas);
            mostrado = TextoDisplay(f);
            ancho = QFontMetrics(f.lblNumero->font()).horizontalAdvance(f.lblNumero->text());
            cabe = f.lblNumero->contentsRect().width() - 2 * f.lblNumero->margin();
            vrntest::GuardaCaptura(f, std::string("calculadora-display-") + caso.nombre + "-dpi" + Dpi());
            QTest::keyClick(&f, Qt::Key_Delete); // CE: the display is back to "0"
            trasCE = TextoDisplay(f);
            pixelesTrasCE = QFontInfo(f.lblNumero->font()).pixelSize();
            QTest::keyClick(&f, Qt::Key_Escape);
        });
        EXPECT_EQ(MostrarCalculadora(&dueno_, '\0', valor), mrCancel);
        EXPECT_EQ(mostrado, caso.esperado);
        EXPECT_GT(ancho, 0);
        EXPECT_LE(ancho, cabe);
        EXPECT_EQ(trasCE, "0");
        EXPECT_EQ(pixelesTrasCE, completa);
    }
}

TEST_F(CalculadoraQt, CopyTakesTheDisplayWithSeparators) {
    double valor = 0;
    AlAparecer([&](TCalculadoraForm& f) {
        Teclea(f, "1234567");
        f.miCopiar->trigger();
        QTest::keyClick(&f, Qt::Key_Escape);
    });
    EXPECT_EQ(MostrarCalculadora(&dueno_, '\0', valor), mrCancel);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1,234,567"));
}
