// The authorisation dialog on the offscreen screen against the test server, with users made for
// each test: the users listed for the right with the preselection and the focus, Aceptar only with
// a password, a wrong password shown again until the right one, the configuration database out of
// reach, Cancel and No, the whole check from the checker to the authoriser's name, and the
// development shortcut off and on by its machine setting, which only "1" turns on.
#include "AutorizarFrm.h"

#include "AutorizacionPrueba.h"
#include "ButtonVrn.h"
#include "CapturaPantalla.h"
#include "DBComboBoxVrn.h"
#include "DBEditVrn.h"
#include "EnvGuard.h"
#include "ModalPrueba.h"
#include "ScratchDir.h"
#include "XmlRegistryVrn.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

// Each test here drives a blocking call from inside: a callback handed to AlAparecerModal
// beforehand runs once the dialog is up, types and clicks in it, and so lets the call return for
// the final checks. The callback has to be registered first, because the request holds the test
// until the dialog closes. The fixture signs in a user without the right, and the tests add the
// users who have it. Message boxes do not appear: dialogos_ records their text, type and owner in
// order and gives back its respuesta, so the counts of messages show what was asked and when.
const std::string kPregunta = "No está autorizado para efectuar la acción \"Nuevo cliente\" sobre \"los "
                              "clientes\".\r¿Desea que lo autorice otro usuario?";
// Expected both for a wrong password and for a user the server does not know, so the text does not
// tell the two cases apart. It is compared whole, with '\r' between its two sentences.
const std::string kLoginFallido = "El nombre de usuario o la contraseña no son válidos para el Servidor de la "
                                  "conexión.\rEscriba los datos correctamente o consulte al Administrador del sistema.";

// The signed-in user YO has no rights, so the right must come from somebody else. ventana_ plays
// the form that asks, and both its address and its object name matter to the tests.
class AutorizarFrm : public AutorizacionPrueba {
protected:
    void SetUp() override {
        AutorizacionPrueba::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only. Without
        // this check the lines below would go on to create users in a setup that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The machine settings of the test's own: the development shortcut stays off.
        entorno_.Set("VRN_COMMON_APPDATA", ajustes_.path().c_str());
        // With true the right can be granted by another user. CLI_BORRAR, made with false further
        // down, is refused with a warning and no dialog.
        Derecho("CLI_NUEVO", "Nuevo cliente", true);
        // Only the address is kept, and the tests create more users before they read yo_->id, so
        // NuevoUsuario must return references that stay valid after later calls.
        yo_ = &NuevoUsuario("YO");
        InicioSesion(*yo_);
        // An ordinary form name: a window called BarraVrnForm is not used as the owner of the
        // messages, as the checker test shows.
        ventana_.setObjectName("ClientesForm");
        ventana_.resize(400, 300);
        ventana_.show();
    }

    // Goes straight to the request, without the checker first deciding on the right. The message
    // is passed without its final question, which the request adds after a '\r', and that gives
    // kPregunta.
    bool Solicita(std::string& autorizador) {
        return SolicitaAutorizacion(&ventana_, Checador(yo_->id), "CLI_NUEVO",
                                    "No está autorizado para efectuar la acción \"Nuevo cliente\" sobre \"los "
                                    "clientes\".",
                                    autorizador);
    }

    // Keeps the order of the combo box, so a comparison checks the order of the users as well as
    // who is listed.
    static std::vector<std::string> Nombres(const TAutorizarForm& f) {
        std::vector<std::string> nombres;
        for (int i = 0; i < f.cmbxUsuarios->count(); ++i)
            nombres.push_back(f.cmbxUsuarios->itemText(i).toStdString());
        return nombres;
    }

    // Sends real key clicks, so the button's state follows as it would for a user. The text is
    // added to what the box already holds.
    static void Escribe(TAutorizarForm& f, const std::string& texto) {
        f.edtPassword->setFocus();
        QTest::keyClicks(f.edtPassword, QString::fromStdString(texto));
    }

    // Declared before entorno_ and therefore destroyed after it: the folder outlives the guard of
    // the variable that names it.
    ScratchDir ajustes_;
    EnvGuard entorno_;
    QWidget ventana_;
    const UsuarioPrueba* yo_ = nullptr;
};

} // namespace

TEST_F(AutorizarFrm, TheOneAuthoriserIsPreselectedAndAceptarNeedsAPassword) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA", {"CLI_NUEVO"});
    // Has no right to the action, so the list checked below must leave this user out.
    NuevoUsuario("SIN_DERECHO");
    // The expectations inside the callback count only if it runs. This flag shows that the dialog
    // did come up.
    bool visto = false;
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        visto = true;
        EXPECT_EQ(f.windowTitle(), "Autorizar");
        EXPECT_EQ(Nombres(f), (std::vector<std::string>{"SYSDBA", ana.nombre}));
        // SYSDBA heads the list without having been created here. ANA is the only other entry, so
        // index 1 is preselected and just the password is left to type; with two such users the
        // index stays at 0.
        EXPECT_EQ(f.cmbxUsuarios->currentIndex(), 1);
        EXPECT_EQ(f.focusWidget(), f.edtPassword);
        EXPECT_EQ(f.edtPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(f.edtPassword->maxLength(), 20);
        EXPECT_FALSE(f.btnAceptar->isEnabled());
        Escribe(f, "   ");
        EXPECT_FALSE(f.btnAceptar->isEnabled()) << "blanks are no password";
        // Without this the three blanks would stay in front of the password and the server would
        // refuse it.
        f.edtPassword->clear();
        Escribe(f, ana.password);
        EXPECT_TRUE(f.btnAceptar->isEnabled());
        GuardaCaptura(f, "autorizar_un_usuario");
        QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
        // The login is tried within the click itself, so the outcome can be read here while the
        // form still exists.
        EXPECT_TRUE(f.Autorizado());
        EXPECT_TRUE(f.edtPassword->text().isEmpty()) << "the box keeps no password";
    });
    std::string autorizador = "ANTERIOR";
    EXPECT_TRUE(Solicita(autorizador));
    EXPECT_TRUE(visto);
    EXPECT_EQ(autorizador, ana.nombre);
    // One question, owned by the caller's window, and no error.
    ASSERT_EQ(dialogos_->mensajes.size(), 1u);
    EXPECT_EQ(dialogos_->mensajes[0], kPregunta);
    EXPECT_EQ(dialogos_->solicitudes[0].Tipo, mtWarning);
    EXPECT_EQ(dialogos_->solicitudes[0].BotonPorOmision, bdNo);
    EXPECT_EQ(dialogos_->solicitudes[0].Owner, static_cast<const QObject*>(&ventana_));
}

TEST_F(AutorizarFrm, AWrongPasswordShowsTheDialogAgainUntilTheRightOne) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA", {"CLI_NUEVO"});
    const UsuarioPrueba& beto = NuevoUsuario("BETO", {"CLI_NUEVO"});
    int vistas = 0;
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        ++vistas;
        // Several to choose from: nobody is preselected and the list has the focus.
        EXPECT_EQ(Nombres(f), (std::vector<std::string>{"SYSDBA", ana.nombre, beto.nombre}));
        EXPECT_EQ(f.cmbxUsuarios->currentIndex(), 0);
        EXPECT_EQ(f.focusWidget(), f.cmbxUsuarios);
        GuardaCaptura(f, "autorizar_varios_usuarios");
        // Entry 0 is SYSDBA and entry 1 is ANA, so 2 picks BETO.
        f.cmbxUsuarios->setCurrentIndex(2);
        Escribe(f, ana.password); // Ana's password is not Beto's
        QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
        EXPECT_FALSE(f.Conexion());
        // The question is message 0 and the refused login is message 1. A failed ASSERT leaves
        // only this callback, which is enough to protect the index on the next line.
        ASSERT_EQ(dialogos_->mensajes.size(), 2u);
        EXPECT_EQ(dialogos_->mensajes[1], kLoginFallido);
        // The error belongs to the dialog, whereas the question before it belonged to the caller's
        // window.
        EXPECT_EQ(dialogos_->solicitudes[1].Owner, static_cast<const QObject*>(&f));
        // Registered only after the first attempt has failed, so that it meets the second showing.
        // The equal addresses prove that the same form is shown again and not a new one.
        AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& g) {
            ++vistas;
            EXPECT_EQ(&g, &f);
            EXPECT_TRUE(g.edtPassword->text().isEmpty());
            EXPECT_FALSE(g.btnAceptar->isEnabled());
            // The chosen user survives the failed attempt. Only the password is emptied, which
            // also disables Aceptar again.
            EXPECT_EQ(g.cmbxUsuarios->currentText().toStdString(), beto.nombre);
            Escribe(g, beto.password);
            QTest::keyClick(g.edtPassword, Qt::Key_Return); // Enter moves on to Aceptar...
            EXPECT_EQ(QApplication::focusWidget(), g.btnAceptar);
            QTest::keyClick(g.btnAceptar, Qt::Key_Space); // ...which the user presses
        });
    });
    std::string autorizador;
    EXPECT_TRUE(Solicita(autorizador));
    EXPECT_EQ(vistas, 2);
    EXPECT_EQ(autorizador, beto.nombre);
    EXPECT_EQ(dialogos_->mensajes.size(), 2u) << "the question is not asked again";
}

TEST_F(AutorizarFrm, CancelAndNoEndTheRequestUnauthorised) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA", {"CLI_NUEVO"});
    // Cancel after typing the right password.
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        Escribe(f, ana.password);
        // Since the password in the box would have been accepted, only the button pressed can
        // explain the refusal.
        QTest::mouseClick(f.btnCancelar, Qt::LeftButton);
    });
    // Starts with a name in it so that the empty result proves the request cleared it, and did not
    // merely leave it alone.
    std::string autorizador = "ANTERIOR";
    EXPECT_FALSE(Solicita(autorizador));
    EXPECT_EQ(autorizador, "");
    // Esc is Cancel too.
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) { QTest::keyClick(f.edtPassword, Qt::Key_Escape); });
    EXPECT_FALSE(Solicita(autorizador));
    // One question for each request and nothing more: cancelling is not reported as an error.
    EXPECT_EQ(dialogos_->mensajes, (std::vector<std::string>{kPregunta, kPregunta}));

    // No to the question: no dialog at all.
    dialogos_->respuesta = mrNo;
    EXPECT_FALSE(Solicita(autorizador));
    // No callback is registered for this last request, so a dialog opened by it would have had
    // nothing to close it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialogos_->mensajes.size(), 3u);
}

TEST_F(AutorizarFrm, AConfigurationDatabaseOutOfReachLeavesOnlySysdba) {
    NuevoUsuario("ANA", {"CLI_NUEVO"});
    TvrnChecadorSeguridad& checador = Checador(yo_->id);
    TvrnDADatabase perdida;
    // The file name is one the test never creates, so the server is there but the database cannot
    // be opened.
    perdida.SetDBName(server_->DatabasePath(server_->FileOf("no_existe_autoriza.fdb")));
    // The checker keeps a pointer to this local, so perdida has to live as long as the checker is
    // used here. The request is then made directly, to be sure it gets this changed checker.
    checador.BaseDatosConfig = &perdida;
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        // ANA has the right, but without the configuration database she cannot be listed. With a
        // single entry there is nothing to choose, so the focus goes to the password at index 0.
        EXPECT_EQ(Nombres(f), (std::vector<std::string>{"SYSDBA"}));
        EXPECT_EQ(f.cmbxUsuarios->currentIndex(), 0);
        EXPECT_EQ(f.focusWidget(), f.edtPassword);
        QTest::mouseClick(f.btnCancelar, Qt::LeftButton);
    });
    std::string autorizador;
    EXPECT_FALSE(SolicitaAutorizacion(&ventana_, checador, "CLI_NUEVO", "Mensaje", autorizador));
    // The error comes before the question, which shows that the configuration database is tried
    // first. Its failure does not end the request.
    ASSERT_EQ(dialogos_->mensajes.size(), 2u);
    EXPECT_EQ(dialogos_->mensajes[0], "No es posible accesar la carpeta de datos de la conexión.\rLa carpeta está "
                                      "incorrecta, no existe o no es una carpeta de datos Varenta válida.");
    EXPECT_EQ(dialogos_->tipos[0], mtError);
    EXPECT_EQ(dialogos_->mensajes[1], "Mensaje\r¿Desea que lo autorice otro usuario?");
}

TEST_F(AutorizarFrm, TheCheckerAsksTheDialogAndNamesTheAuthoriser) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA", {"CLI_NUEVO"});
    // VerificaDerecho reaches the dialog through this installed object, while the other tests call
    // the request function directly.
    SetSolicitudAutorizacion(std::make_shared<TvrnSolicitudAutorizacionQt>());
    TvrnChecadorSeguridad& checador = Checador(yo_->id);
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        EXPECT_EQ(f.parentWidget(), &ventana_);
        Escribe(f, ana.password);
        QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
    });
    bool porOtro = false;
    EXPECT_TRUE(
        VerificaDerecho(checador, static_cast<const QObject*>(&ventana_), "CLI_NUEVO", porOtro, "los clientes"));
    EXPECT_TRUE(porOtro);
    EXPECT_EQ(checador.Autorizador, ana.nombre);
    EXPECT_EQ(dialogos_->mensajes, (std::vector<std::string>{kPregunta}));
    // The check must not leave the checker's transaction open behind it.
    EXPECT_FALSE(trChecador_->Active());

    // From the main toolbar window the question and a refusal's warning have no owner.
    Derecho("CLI_BORRAR", "Eliminar clientes", false);
    // Same window, new name: the name alone makes the owner null in the two checks that follow.
    ventana_.setObjectName("BarraVrnForm");
    EXPECT_FALSE(VerificaDerecho(checador, static_cast<const QObject*>(&ventana_), "CLI_BORRAR", porOtro, "x"));
    // Only one message more than before: the warning, with no question after it.
    ASSERT_EQ(dialogos_->solicitudes.size(), 2u);
    EXPECT_EQ(dialogos_->solicitudes[1].Owner, nullptr);
    dialogos_->respuesta = mrNo;
    EXPECT_FALSE(VerificaDerecho(checador, static_cast<const QObject*>(&ventana_), "CLI_NUEVO", porOtro, "x"));
    ASSERT_EQ(dialogos_->solicitudes.size(), 3u);
    EXPECT_EQ(dialogos_->solicitudes[2].Owner, nullptr);
    // The first check left ANA's name here, so a refused check must clear it. Otherwise the action
    // would be put down to an earlier authoriser.
    EXPECT_EQ(checador.Autorizador, "");
}

TEST_F(AutorizarFrm, TheDevelopmentShortcutWorksOnlyWhenTheMachineSettingSaysSo) {
    // Puts the development user on the list with the right but creates no login for it, which is
    // why the attempt below is refused.
    Lista(90, kUsuarioDesarrollo, {"CLI_NUEVO"});
    NuevoUsuario("ANA", {"CLI_NUEVO"});
    auto pulsaCtrlA = [](TAutorizarForm& f) {
        f.edtPassword->setFocus();
        QTest::keyClick(f.edtPassword, Qt::Key_A, Qt::ControlModifier);
    };
    // Off (no setting): Ctrl+A picks nobody and tries nothing.
    EXPECT_FALSE(AutorizacionDesarrolloActiva());
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        f.cmbxUsuarios->setCurrentIndex(0);
        pulsaCtrlA(f);
        // Called directly as well, since the action itself must respect the setting and not just
        // the key that leads to it.
        f.actnPswDevExecute();
        EXPECT_EQ(f.cmbxUsuarios->currentIndex(), 0);
        EXPECT_TRUE(f.edtPassword->text().isEmpty());
        QTest::mouseClick(f.btnCancelar, Qt::LeftButton);
    });
    std::string autorizador;
    EXPECT_FALSE(Solicita(autorizador));
    EXPECT_EQ(dialogos_->mensajes.size(), 1u);

    // On: Ctrl+A picks VRNDEV and tries the signed-in user's password (no such user on the
    // server here, so the server refuses and the dialog comes back).
    {
        // The machine root leads to the test's own folder through VRN_COMMON_APPDATA. That folder
        // starts empty, so OpenKey gets true to create the key.
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kClaveAjustesEscritorio, true));
        reg.WriteString(kValorAutorizacionDesarrollo, "1");
        reg.CloseKey();
    }
    // The same call gave false earlier in this test, so the setting is read afresh and not
    // remembered from the first time.
    EXPECT_TRUE(AutorizacionDesarrolloActiva());
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        f.cmbxUsuarios->setCurrentIndex(0);
        pulsaCtrlA(f);
        EXPECT_EQ(f.cmbxUsuarios->currentText().toStdString(), kUsuarioDesarrollo);
        EXPECT_FALSE(f.Conexion());
        // Two questions, one from each request, and then the refused login: three messages, the
        // last at index 2.
        ASSERT_EQ(dialogos_->mensajes.size(), 3u);
        EXPECT_EQ(dialogos_->mensajes[2], kLoginFallido);
        // The refused attempt brings the dialog back, and the request returns only once this
        // second showing is cancelled.
        AlAparecerModal<TAutorizarForm>([](TAutorizarForm& g) { QTest::mouseClick(g.btnCancelar, Qt::LeftButton); });
    });
    EXPECT_FALSE(Solicita(autorizador));
    EXPECT_EQ(autorizador, "");
}

// Needs neither users nor a server, so it does without the fixture and sets up its own settings
// folder.
TEST(AutorizacionDesarrollo, OnlyTheSettingOneTurnsTheShortcutOn) {
    ScratchDir ajustes;
    EnvGuard entorno("VRN_COMMON_APPDATA", ajustes.path().c_str());
    EXPECT_FALSE(AutorizacionDesarrolloActiva()) << "no setting";
    struct Caso {
        const char* valor;
        bool activa;
    };
    // The first entry names Caso because the list's type is deduced from it; bare pairs alone
    // would give none. With "1" first, "true" has to turn off a shortcut that was on. " 1" shows
    // that blanks are not trimmed.
    for (const Caso& c : {Caso{"1", true},
                          {"true", false},
                          {"TRUE", false},
                          {"yes", false},
                          {" 1", false},
                          {"", false},
                          {"0", false}}) {
        {
            // The block ends the registry object's life before the setting is read back, so the
            // value is already stored by then.
            TxmlRegistry reg;
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(reg.OpenKey(kClaveAjustesEscritorio, true));
            reg.WriteString(kValorAutorizacionDesarrollo, c.valor);
            reg.CloseKey();
        }
        EXPECT_EQ(AutorizacionDesarrolloActiva(), c.activa) << '"' << c.valor << '"';
    }
}
