// The message dialogs as the desktop programs show them: real dialogs on the offscreen screen,
// driven with keys and clicks from inside their modal loop. Tests whose name holds "Dpi" also run
// at 144 dpi; every dialog leaves a screenshot under the build folder.
#include "DialogsSpQt.h"

#include "CapturaPantalla.h"
#include "EnvGuard.h"
#include "ScratchDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vrn;

namespace {

// Also the caption expected where a dialog has no title of its own.
const char* kTitulo = "Varenta Prueba";

// Runs `accion` on the modal dialog once it is up, from inside its event loop. `accion` must
// close it; a dialog left open fails the test and is closed, so a fault never hangs the run. The
// watcher gives up after three seconds, or when the returned pointer's timer is deleted.
QPointer<QTimer> AlAparecer(std::function<void(TMessageForm&)> accion) {
    // Lives on the heap because it must outlast this function, which returns before the dialog
    // exists. The lambda copies its captures for the same reason.
    auto* t = new QTimer;
    QElapsedTimer reloj;
    reloj.start();
    QObject::connect(t, &QTimer::timeout, [t, reloj, accion] {
        auto* d = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        if (d && d->isVisible()) {
            // Stopped before the action runs, because the action may open another event loop in
            // which the timer would fire again. deleteLater is used since the timer is still
            // delivering its own signal.
            t->stop();
            t->deleteLater();
            accion(*d);
            // The dialog is the context object, so the check is dropped if the dialog is destroyed
            // within the second.
            QTimer::singleShot(1000, d, [d] {
                if (d->isVisible()) {
                    ADD_FAILURE() << "the dialog stayed open";
                    // Ends exec() with a value that is none of the results the tests expect.
                    d->done(-1);
                }
            });
        } else if (reloj.elapsed() > 3000) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start(5);
    // Becomes null once the timer deletes itself, so a caller may delete the pointer's data
    // whether or not the dialog appeared.
    return t;
}

// Qt gives the resolution as a floating-point number, rounded here for use in file names.
std::string Dpi() { return std::to_string(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch())); }

// focusWidget() tells which child holds the focus within the dialog, even if the dialog itself is
// not the active window.
QWidget* Enfocado(TMessageForm& d) { return d.focusWidget(); }

// Sorted by x because findChildren follows the object tree, and the tests check the order seen on
// the screen.
std::vector<QPushButton*> BotonesDe(TMessageForm& d) {
    std::vector<QPushButton*> v;
    for (QPushButton* b : d.findChildren<QPushButton*>())
        v.push_back(b);
    std::sort(v.begin(), v.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return v;
}

// Joins object name and caption, as in "OK=Aceptar", so one comparison covers identity, text and
// order.
std::vector<QString> Nombres(const std::vector<QPushButton*>& botones) {
    std::vector<QString> v;
    for (QPushButton* b : botones)
        v.push_back(b->objectName() + "=" + b->text());
    return v;
}

// The text lies whole inside the label and the label inside the dialog.
void EsperaTextoCompleto(TMessageForm& d) {
    auto* mensaje = d.findChild<QLabel*>("Message");
    ASSERT_NE(mensaje, nullptr);
    // Wraps the text to the label's own width with no limit on height. A text that needs more
    // lines than the label has fails on height, and a word that cannot be broken fails on width.
    const QRect necesario =
        QFontMetrics(mensaje->font())
            .boundingRect(QRect(0, 0, mensaje->width(), 0), Qt::TextWordWrap | Qt::TextExpandTabs, mensaje->text());
    EXPECT_LE(necesario.width(), mensaje->width());
    EXPECT_LE(necesario.height(), mensaje->height());
    EXPECT_TRUE(d.rect().contains(mensaje->geometry())) << mensaje->geometry().x() << "," << mensaje->geometry().y();
    for (QPushButton* b : BotonesDe(d))
        EXPECT_TRUE(d.rect().contains(b->geometry())) << b->objectName().toStdString();
}

class DialogosQt : public ::testing::Test {
protected:
    void SetUp() override {
        entorno.Set("VRN_LOCAL_APPDATA", dir.path().c_str());
        entorno.Set("VRN_COMMON_APPDATA", dir.path().c_str());
        // Installs the real Qt dialogs as the service, so the calls under test open windows that
        // the watcher can find.
        SetServicioDialogos(std::make_shared<TvrnServicioDialogosQt>());
        SetTituloAplicacion(kTitulo);
    }
    // The service, the title and the detail windows are global and would carry over into the next
    // test.
    void TearDown() override {
        SetServicioDialogos(nullptr);
        SetTituloAplicacion("");
        SetVentanasDetalle(nullptr);
    }
    vrntest::ScratchDir dir;
    vrntest::EnvGuard entorno;
};

} // namespace

TEST_F(DialogosQt, AnErrorWithoutAnOwnerDpi) {
    bool visto = false;
    AlAparecer([&](TMessageForm& d) {
        // The watcher gives up quietly after three seconds, so this flag is what shows that the
        // checks ran.
        visto = true;
        EXPECT_EQ(d.windowTitle(), QString(kTitulo));
        auto* imagen = d.findChild<QLabel*>("Image");
        ASSERT_NE(imagen, nullptr);
        EXPECT_FALSE(imagen->pixmap().isNull());
        // The CR in the message becomes a line feed in the label.
        EXPECT_EQ(d.findChild<QLabel*>("Message")->text(),
                  QString::fromUtf8("No se pudo abrir la base de datos.\nConsulte a su distribuidor autorizado."));
        const auto botones = BotonesDe(d);
        EXPECT_EQ(Nombres(botones), std::vector<QString>{"OK=Aceptar"});
        EXPECT_EQ(Enfocado(d), botones.at(0));
        // centred on the screen
        const QRect pantalla = QGuiApplication::primaryScreen()->geometry();
        EXPECT_NEAR(d.frameGeometry().center().x(), pantalla.center().x(), 1);
        EXPECT_NEAR(d.frameGeometry().center().y(), pantalla.center().y(), 1);
        EsperaTextoCompleto(d);
        EXPECT_FALSE(vrntest::GuardaCaptura(d, "dialogo-error-dpi" + Dpi()).empty());
        // The key goes to the focused button, which closes the dialog and lets the call below
        // return.
        QTest::keyClick(Enfocado(d), Qt::Key_Return);
    });
    MensajeErrorDlg(nullptr, "No se pudo abrir la base de datos.\rConsulte a su distribuidor autorizado.");
    EXPECT_TRUE(visto);
}

TEST_F(DialogosQt, AceptarClosesWithEnterEscAndClick) {
    // Key_Enter is the keypad's key; Key_Return, used in other tests, is the main one.
    const std::vector<std::function<void(TMessageForm&)>> maneras = {
        [](TMessageForm& d) { QTest::keyClick(Enfocado(d), Qt::Key_Enter); },
        [](TMessageForm& d) { QTest::keyClick(Enfocado(d), Qt::Key_Escape); },
        [](TMessageForm& d) { QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton); },
    };
    for (const auto& manera : maneras) {
        AlAparecer(manera);
        // The first bdOK after the set is the default button and the second is the one Esc
        // presses, so all three ways give mrOk.
        EXPECT_EQ(MensajeDlg(nullptr, "Listo.", mtError, "", Botones(bdOK), bdOK, bdOK, 0), mrOk);
    }
}

TEST_F(DialogosQt, AConfirmationWithNoAsTheDefaultDpi) {
    AlAparecer([](TMessageForm& d) {
        EXPECT_EQ(d.windowTitle(), QString(kTitulo));
        EXPECT_NE(d.findChild<QLabel*>("Image"), nullptr);
        const auto botones = BotonesDe(d);
        EXPECT_EQ(Nombres(botones), (std::vector<QString>{QString::fromUtf8("Yes=&Sí"), "No=&No"}));
        // The last argument of ConfirmacionDlg, true here, puts the focus on "No".
        EXPECT_EQ(Enfocado(d), botones.at(1));
        EsperaTextoCompleto(d);
        vrntest::GuardaCaptura(d, "dialogo-confirmacion-dpi" + Dpi());
        // Esc answers mrNo here, which differs from closing the window, tested below.
        QTest::keyClick(Enfocado(d), Qt::Key_Escape);
    });
    EXPECT_EQ(ConfirmacionDlg(nullptr, "¿Desea reemplazar el archivo?", true), mrNo);

    AlAparecer([](TMessageForm& d) { QTest::mouseClick(d.findChild<QPushButton*>("Yes"), Qt::LeftButton); });
    EXPECT_EQ(ConfirmacionDlg(nullptr, "¿Desea reemplazar el archivo?", true), mrYes);

    AlAparecer([](TMessageForm& d) { QTest::keyClick(Enfocado(d), Qt::Key_Return); });
    EXPECT_EQ(ConfirmacionDlg(nullptr, "¿Desea reemplazar el archivo?", true), mrNo);

    // The title bar's close answers 2, not the Cancel button's 7.
    AlAparecer([](TMessageForm& d) { d.close(); });
    EXPECT_EQ(ConfirmacionDlg(nullptr, "¿Desea reemplazar el archivo?", true), mrCancel);

    // With false the focus moves to "Yes", so Return confirms.
    AlAparecer([](TMessageForm& d) {
        EXPECT_EQ(Enfocado(d), d.findChild<QPushButton*>("Yes"));
        QTest::keyClick(Enfocado(d), Qt::Key_Return);
    });
    EXPECT_EQ(ConfirmacionDlg(nullptr, "¿Desea reemplazar el archivo?", false), mrYes);
}

TEST_F(DialogosQt, TheRetryDialogDpi) {
    AlAparecer([](TMessageForm& d) {
        EXPECT_EQ(Nombres(BotonesDe(d)), (std::vector<QString>{"OK=Aceptar", "Retry=&Reintentar"}));
        EXPECT_EQ(Enfocado(d), d.findChild<QPushButton*>("OK"));
        vrntest::GuardaCaptura(d, "dialogo-reintentar-dpi" + Dpi());
        QTest::mouseClick(d.findChild<QPushButton*>("Retry"), Qt::LeftButton);
    });
    EXPECT_EQ(MensajeReintentarDlg(nullptr, "El archivo está en uso."), mrRetry);

    // Esc presses "OK" in this dialog, so it gives mrOk and not mrRetry; closing from the title
    // bar still gives mrCancel.
    AlAparecer([](TMessageForm& d) { QTest::keyClick(Enfocado(d), Qt::Key_Escape); });
    EXPECT_EQ(MensajeReintentarDlg(nullptr, "El archivo está en uso."), mrOk);

    AlAparecer([](TMessageForm& d) { d.close(); });
    EXPECT_EQ(MensajeReintentarDlg(nullptr, "El archivo está en uso."), mrCancel);
}

TEST_F(DialogosQt, EachTypeWithItsCaptionAndIconDpi) {
    struct Caso {
        TMsgDlgType tipo;
        const char* caption;
        bool icono;
    };
    // The empty caption passed below makes each type supply its own. mtCustom has none and takes
    // the application title, and it has no icon either.
    const Caso casos[] = {{mtWarning, "Advertencia", true},
                          {mtError, "Error", true},
                          {mtInformation, "Información", true},
                          {mtConfirmation, "Confirmación", true},
                          {mtCustom, kTitulo, false}};
    for (const Caso& c : casos) {
        AlAparecer([&](TMessageForm& d) {
            EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.caption));
            auto* imagen = d.findChild<QLabel*>("Image");
            EXPECT_EQ(imagen != nullptr, c.icono) << c.caption;
            auto* mensaje = d.findChild<QLabel*>("Message");
            auto* ok = d.findChild<QPushButton*>("OK");
            // the button row sits under the text and under the icon
            EXPECT_GE(ok->y(), mensaje->geometry().bottom());
            if (imagen) {
                EXPECT_GE(ok->y(), imagen->geometry().bottom());
                EXPECT_LT(imagen->x(), mensaje->x());
            }
            EsperaTextoCompleto(d);
            vrntest::GuardaCaptura(d, "dialogo-tipo" + std::to_string(c.tipo) + "-dpi" + Dpi());
            QTest::keyClick(Enfocado(d), Qt::Key_Escape);
        });
        // The tab in the text is why EsperaTextoCompleto measures with tabs expanded.
        EXPECT_EQ(MensajeDlg(nullptr, "Un renglón\tcon tabulador y un texto algo más largo que el título.", c.tipo, "",
                             Botones(bdOK), bdOK, bdOK, 0),
                  mrOk);
    }
}

TEST_F(DialogosQt, AllTheButtonsInOrder) {
    AlAparecer([](TMessageForm& d) {
        EXPECT_EQ(Nombres(BotonesDe(d)),
                  (std::vector<QString>{QString::fromUtf8("Yes=&Sí"), "No=&No", "OK=Aceptar", "Abort=Abortar",
                                        "Retry=&Reintentar", "Ignore=Ignorar", "Cancel=Cancelar", "All=Todo",
                                        "NoToAll=N&o a Todo", QString::fromUtf8("YesToAll=Sí a todo"), "Help=Ayuda",
                                        "Details=&Detalles"}));
        // bdIgnore was passed as the default button, so it has the focus although it is sixth in
        // the row.
        EXPECT_EQ(Enfocado(d), d.findChild<QPushButton*>("Ignore"));
        EsperaTextoCompleto(d);
        vrntest::GuardaCaptura(d, "dialogo-todos-los-botones");
        // Help and Details do not close; Esc presses Cancel here.
        QTest::mouseClick(d.findChild<QPushButton*>("Help"), Qt::LeftButton);
        QTest::mouseClick(d.findChild<QPushButton*>("Details"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(Enfocado(d), Qt::Key_Escape);
    });
    // 0x0FFF sets the twelve low bits, one for each of the twelve buttons listed above.
    EXPECT_EQ(MensajeDlg(nullptr, "Elija.", mtConfirmation, "Botones", static_cast<TBotonesDlg>(0x0FFF), bdIgnore,
                         bdCancel, 0),
              mrCancel);
    // The literal numbers pin the result values themselves, which a comparison with the named
    // constants would not do.
    const std::pair<TBotonDlg, int> resultados[] = {{bdAbort, 3}, {bdAll, 12}, {bdNoToAll, 13}, {bdYesToAll, 14}};
    for (const auto& [boton, resultado] : resultados) {
        // The copy has a name of its own because a structured binding could not be captured
        // directly before C++20.
        AlAparecer([boton = boton](TMessageForm& d) {
            QTest::mouseClick(d.findChild<QPushButton*>(NombreBoton(boton)), Qt::LeftButton);
        });
        EXPECT_EQ(MensajeDlg(nullptr, "Elija.", mtConfirmation, "", static_cast<TBotonesDlg>(0x0FFF), bdOK, bdOK, 0),
                  resultado);
    }
}

TEST_F(DialogosQt, OneWordWithThreeButtonsWidensTheDialogDpi) {
    AlAparecer([](TMessageForm& d) {
        const auto botones = BotonesDe(d);
        ASSERT_EQ(botones.size(), 3u);
        // Eight pixels at 96 dpi, scaled to the screen: 144 * 8 / 96 = 12.
        const int s8 = QGuiApplication::primaryScreen()->logicalDotsPerInch() * 8 / 96;
        // The left margin stays at 8 and is not scaled, unlike the gaps between buttons.
        EXPECT_EQ(botones[0]->x(), 8);
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width,
        // hence the + 1.
        EXPECT_EQ(botones[1]->x(), botones[0]->geometry().right() + 1 + s8);
        EXPECT_EQ(botones[2]->x(), botones[1]->geometry().right() + 1 + s8);
        // The space after the last button is 2 * s8 - 8: 8 pixels at 96 dpi and 16 at 144.
        EXPECT_EQ(d.width(), botones[2]->geometry().right() + 1 + s8 * 2 - 8);
        vrntest::GuardaCaptura(d, "dialogo-una-palabra-dpi" + Dpi());
        QTest::keyClick(Enfocado(d), Qt::Key_Escape);
    });
    // With a text this short the row of buttons decides the width.
    EXPECT_EQ(MensajeDlg(nullptr, "Sí", mtCustom, "", bdYes | bdNo | Botones(bdCancel), bdYes, bdCancel, 0), mrCancel);
}

TEST_F(DialogosQt, AnXAloneFixesTheLeftEdge) {
    AlAparecer([](TMessageForm& d) {
        const QRect pantalla = QGuiApplication::primaryScreen()->geometry();
        // The 10 given as x is used as it is, while the -1 for y leaves the dialog centred
        // vertically.
        EXPECT_EQ(d.x(), 10);
        EXPECT_NEAR(d.frameGeometry().center().y(), pantalla.center().y(), 1);
        d.close();
    });
    MensajeDlgPosAyuda(nullptr, "Aquí.", mtInformation, "", Botones(bdOK), bdOK, bdOK, 0, 10, -1, "");
}

TEST_F(DialogosQt, TheOwnerDecides) {
    // An owner whose chain reaches the application object without a window: nothing is shown.
    QObject contenedor(QCoreApplication::instance());
    bool visto = false;
    // The pointer is kept because no dialog should come to end this watcher.
    QPointer<QTimer> vigia = AlAparecer([&](TMessageForm& d) {
        visto = true;
        d.close();
    });
    EXPECT_EQ(MensajeDlg(&contenedor, "Nada.", mtError, "", Botones(bdOK), bdOK, bdOK, 0), mrNone);
    // The call returned at once, so the event loop has to run here for the watcher, which ticks
    // every 5 ms, to notice a dialog shown late.
    QTest::qWait(50);
    EXPECT_FALSE(visto);
    // Left alive, it would also catch the next dialog and close it before that test's own action
    // had run.
    delete vigia.data();

    // A control on a form: the dialog belongs to that form and is centred over it.
    QWidget forma;
    forma.setWindowTitle("Clientes");
    forma.setGeometry(100, 100, 900, 700);
    // A control is not a window, so the dialog has to climb from the button to its form.
    auto* boton = new QPushButton("x", &forma);
    forma.show();
    AlAparecer([&](TMessageForm& d) {
        EXPECT_EQ(d.parentWidget(), &forma);
        EXPECT_NEAR(d.frameGeometry().center().x(), forma.frameGeometry().center().x(), 1);
        EXPECT_NEAR(d.frameGeometry().center().y(), forma.frameGeometry().center().y(), 1);
        d.close();
    });
    EXPECT_EQ(MensajeDlg(boton, "Sobre la forma.", mtWarning, "", Botones(bdOK), bdOK, bdOK, 0), mrCancel);

    // The application object itself has no owner above it: the dialog shows, centred on the screen.
    AlAparecer([](TMessageForm& d) {
        // The application object is not a widget, so the dialog has no parent window.
        EXPECT_EQ(d.parentWidget(), nullptr);
        QTest::keyClick(Enfocado(d), Qt::Key_Return);
    });
    EXPECT_EQ(MensajeDlg(QCoreApplication::instance(), "Aplicación.", mtWarning, "", Botones(bdOK), bdOK, bdOK, 0),
              mrOk);
}

TEST_F(DialogosQt, DetallesOpensTheWindowWithoutClosing) {
    struct TVentanas : IvrnVentanasDetalle {
        std::vector<std::string> llamadas;
        void MuestraDetalleGrid(QWidget*, const TDetallesMensaje& d) override {
            llamadas.push_back("grid " + d.Caption);
        }
        void MuestraDetalleTexto(QWidget* dialogo, const TDetallesMensaje& d) override {
            // The window passed on must be the message dialog itself, since a detail window would
            // open over it.
            EXPECT_NE(qobject_cast<TMessageForm*>(dialogo), nullptr);
            llamadas.push_back("texto " + d.Footer);
        }
    };
    auto ventanas = std::make_shared<TVentanas>();
    SetVentanasDetalle(ventanas);
    DetallesMensaje() = {};
    // No data set is given, so the text version is expected. The CR LF must arrive unchanged.
    DetallesMensaje().Footer = "línea 1\r\nlínea 2";
    AlAparecer([](TMessageForm& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("Details"), Qt::LeftButton);
        // The "Details" click leaves the dialog up, so a second click is needed to end it.
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    EXPECT_EQ(MensajeDlg(nullptr, "Hubo errores.", mtError, "", bdOK | bdDetails, bdOK, bdOK, 0), mrOk);
    EXPECT_EQ(ventanas->llamadas, std::vector<std::string>{"texto línea 1\r\nlínea 2"});
    // TearDown of this fixture does not clear the shared record, so it is done here.
    DetallesMensaje() = {};
}
