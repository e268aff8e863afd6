// The edit menu and the help menu on real forms: which items each control gets enabled, the
// Delete keys of Borr&ar, Ctrl+S, help through the provider, the simulated key order, and the
// programs the menu starts.
#include "ButtonVrn.h"
#include "DataSourceVrn.h"
#include "DialogsSp.h"
#include "EditVrn.h"
#include "HelpVrn.h"
#include "KeyFuncs.h"
#include "PopupMenuVrn.h"
#include "Procesos.h"
#include "WindowsCalc.h"

#include "CapturaPantalla.h"
#include "EnvGuard.h"
#include "ScratchDir.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "DialogosGrabados.h"
#include "ProcesoExternoVrn.h"
#include "XmlRegistryVrn.h"
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <memory>
#include <utility>
#include <vector>

using namespace vrn;

namespace {

// An edit field bound to a data source, as the data-aware edit publishes it; it counts the
// Delete keys it gets and starts no edit, as a field whose data set refuses one.
class CampoConDatos : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(vrn::TDataSource* DataSource MEMBER FDataSource)
    Q_PROPERTY(bool PopupMenuStd MEMBER FStd)
public:
    using QLineEdit::QLineEdit;
    TDataSource* FDataSource = nullptr;
    bool FStd = true;
    int supresiones = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Delete)
            ++supresiones;
        QLineEdit::keyPressEvent(e);
    }
};

// Records every key event a widget receives.
class Teclas : public QObject {
public:
    std::vector<std::pair<int, bool>> eventos; // key, pressed
    std::vector<Qt::KeyboardModifiers> modificadores;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            eventos.emplace_back(k->key(), e->type() == QEvent::KeyPress);
            modificadores.push_back(k->modifiers());
        }
        return false;
    }
};

struct Forma {
    QWidget ventana;
    TvrnEdit* edit;
    TvrnButton* boton;
    Forma() {
        auto* l = new QVBoxLayout(&ventana);
        edit = new TvrnEdit(&ventana);
        boton = new TvrnButton(&ventana);
        boton->setText("Aceptar");
        l->addWidget(edit);
        l->addWidget(boton);
        ventana.show();
        ventana.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&ventana));
    }
    TvrnEditPopupMenu* MenuEdicion() { return ventana.findChild<TvrnEditPopupMenu*>(); }
    // Opens the control's context menu as a right click does; the simulated Down key has run
    // when this returns.
    QMenu* Abre(QWidget* control) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), control->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(control, &e);
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
};

struct AyudaRegistrada : IvrnProveedorAyuda {
    std::vector<std::pair<QWidget*, int>> llamadas;
    void MuestraAyuda(QWidget* forma, const std::string&, int contexto) override {
        llamadas.emplace_back(forma, contexto);
    }
};

using DialogosRegistrados = vrntest::DialogosGrabados;

} // namespace

TEST(PopupMenuVrn, ItemsOfTheEditMenu) {
    Forma f;
    AsignarPopupMenus(&f.ventana);
    TvrnEditPopupMenu* m = f.MenuEdicion();
    ASSERT_NE(m, nullptr);
    QStringList textos;
    for (QAction* a : m->actions())
        textos << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(textos, QStringList({"&Deshacer", "-", "Cor&tar", "&Copiar", "&Pegar", "-", "Borr&ar",
                                   "&Seleccionar todo", "-", "Ca&lculadora", QString::fromUtf8("¿&Qué es esto?")}));
    EXPECT_EQ(m->miCalc()->property("HelpContext").toInt(), 1380);
    EXPECT_EQ(m->actnSelTodo()->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_FALSE(m->miCortar()->icon().isNull());
    EXPECT_TRUE(m->miSelTodo()->icon().isNull());
}

TEST(PopupMenuVrn, EnablingRulesInAnEditWithASelectionAndInAButton) {
    Forma f;
    // The button asks for the edit menu here, to see its items disabled.
    f.boton->SetPopupMenuCtx(false);
    AsignarPopupMenus(&f.ventana);
    TvrnEditPopupMenu* m = f.MenuEdicion();
    QApplication::clipboard()->setText("x");
    f.edit->setFocus();
    QTest::keyClicks(f.edit, "hola");
    f.edit->setSelection(1, 2);

    QMenu* abierto = f.Abre(f.edit);
    ASSERT_EQ(abierto, m);
    EXPECT_EQ(m->EditControl(), f.edit);
    EXPECT_TRUE(m->miDeshacer()->isEnabled());
    EXPECT_TRUE(m->miCortar()->isEnabled());
    EXPECT_TRUE(m->miCopiar()->isEnabled());
    EXPECT_TRUE(m->miPegar()->isEnabled());
    EXPECT_TRUE(m->miBorrar()->isEnabled());
    EXPECT_TRUE(m->miSelTodo()->isEnabled());
    // The simulated Down key lit the first enabled item.
    EXPECT_EQ(m->activeAction(), m->miDeshacer());
    vrntest::GuardaCaptura(*m, "PopupMenuVrn_edicion");
    m->hide();

    // Without selection, text or clipboard text.
    f.edit->clear();
    QApplication::clipboard()->clear();
    f.Abre(f.edit);
    EXPECT_FALSE(m->miCortar()->isEnabled());
    EXPECT_FALSE(m->miCopiar()->isEnabled());
    EXPECT_FALSE(m->miPegar()->isEnabled());
    EXPECT_FALSE(m->miSelTodo()->isEnabled());
    EXPECT_TRUE(m->miBorrar()->isEnabled());
    m->hide();

    ASSERT_EQ(f.Abre(f.boton), m);
    for (QAction* a : {m->miDeshacer(), m->miCortar(), m->miCopiar(), m->miPegar(), m->miBorrar(), m->miSelTodo()})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(m->miCalc()->isEnabled());
    EXPECT_TRUE(m->miQueEsEsto()->isEnabled());
    EXPECT_EQ(m->activeAction(), m->miCalc());
    m->hide();
}

TEST(PopupMenuVrn, AssigningTwiceLeavesASingleMenu) {
    Forma f;
    auto* propio = new QLineEdit(&f.ventana); // publishes no PopupMenuStd: keeps its own menu
    f.edit->SetPopupMenuStd(true);
    auto* sinMenu = new TvrnEdit(&f.ventana);
    sinMenu->SetPopupMenuStd(false);
    AsignarPopupMenus(&f.ventana);
    AsignarPopupMenus(&f.ventana);
    EXPECT_EQ(f.ventana.findChildren<TvrnEditPopupMenu*>().size(), 1);
    EXPECT_EQ(f.ventana.findChildren<TvrnQueEsEstoPopupMenu*>().size(), 1);
    EXPECT_EQ(PopupMenuDe(f.edit), f.MenuEdicion());
    EXPECT_EQ(PopupMenuDe(f.boton), f.ventana.findChild<TvrnQueEsEstoPopupMenu*>());
    EXPECT_EQ(PopupMenuDe(propio), nullptr);
    EXPECT_EQ(PopupMenuDe(sinMenu), nullptr);

    // One menu opens, once: the filter was not installed twice.
    int aperturas = 0;
    QObject::connect(f.MenuEdicion(), &QMenu::aboutToShow, [&] { ++aperturas; });
    f.Abre(f.edit);
    EXPECT_EQ(aperturas, 1);
    f.MenuEdicion()->hide();
}

TEST(PopupMenuVrn, DeleteSendsOneDeleteKeyPerCharacter) {
    Forma f;
    auto* campo = new CampoConDatos(&f.ventana);
    f.ventana.layout()->addWidget(campo);
    AsignarPopupMenus(&f.ventana);
    TvrnEditPopupMenu* m = f.MenuEdicion();

    campo->setText("abcdef");
    campo->setSelection(1, 3);
    f.Abre(campo);
    m->hide();
    m->miBorrar()->trigger();
    EXPECT_EQ(campo->supresiones, 3);
    EXPECT_EQ(campo->text(), "aef");

    // No selection: one Delete at the caret.
    campo->setCursorPosition(0);
    m->miBorrar()->trigger();
    EXPECT_EQ(campo->supresiones, 4);
    EXPECT_EQ(campo->text(), "ef");

    // A data set that stays browsing refused the edit: one key, then stop.
    TDataSource ds;
    ds.SetState(TEstadoDataSource::Consulta);
    campo->FDataSource = &ds;
    campo->setText("abcdef");
    campo->setSelection(0, 4);
    m->miBorrar()->trigger();
    EXPECT_EQ(campo->supresiones, 5);
    ds.SetState(TEstadoDataSource::Edicion);
    campo->setSelection(0, 2);
    m->miBorrar()->trigger();
    EXPECT_EQ(campo->supresiones, 7);

    // Read-only and not-editable fields are left alone.
    campo->setReadOnly(true);
    campo->selectAll();
    m->miBorrar()->trigger();
    EXPECT_EQ(campo->supresiones, 7);
    f.edit->SetNoEditable(true);
    f.edit->setText("123");
    f.edit->selectAll();
    f.Abre(f.edit);
    m->hide();
    m->miBorrar()->trigger();
    EXPECT_EQ(f.edit->text(), "123");
}

TEST(PopupMenuVrn, CtrlSSelectsAllWithoutTakingTheShortcutFromTheForm) {
    Forma f;
    AsignarPopupMenus(&f.ventana);
    f.edit->setText("texto completo");
    f.edit->setFocus();
    f.edit->setCursorPosition(2);
    QTest::keyClick(f.edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(f.edit->selectedText(), "texto completo");

    // A form with its own Ctrl+S keeps it.
    int guardados = 0;
    auto* guardar = new QAction(&f.ventana);
    guardar->setShortcut(QKeySequence("Ctrl+S"));
    QObject::connect(guardar, &QAction::triggered, [&] { ++guardados; });
    f.ventana.addAction(guardar);
    f.edit->setCursorPosition(2);
    QTest::keyClick(f.edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(guardados, 1);
    EXPECT_EQ(f.edit->selectedText(), "");
}

TEST(PopupMenuVrn, WhatsThisGoesThroughTheHelpProvider) {
    Forma f;
    auto ayuda = std::make_shared<AyudaRegistrada>();
    SetProveedorAyuda(ayuda);
    f.boton->SetHelpContext(4711);
    auto* sinContexto = new QLineEdit(&f.ventana);
    sinContexto->setProperty("PopupMenuStd", true); // a dynamic property is not published
    AsignarPopupMenus(&f.ventana);
    auto* m = f.ventana.findChild<TvrnQueEsEstoPopupMenu*>();
    ASSERT_EQ(f.Abre(f.boton), m);
    EXPECT_EQ(m->activeAction(), m->miQueEsEsto());
    m->hide();
    m->miQueEsEsto()->trigger();
    ASSERT_EQ(ayuda->llamadas.size(), 1u);
    EXPECT_EQ(ayuda->llamadas[0], std::make_pair(static_cast<QWidget*>(&f.ventana), 4711));

    // A control without a help context, and no control at all, do nothing.
    MostrarAyuda(&f.ventana, new QObject(&f.ventana));
    MostrarAyuda(&f.ventana, nullptr);
    EXPECT_EQ(ayuda->llamadas.size(), 1u);
    SetProveedorAyuda(nullptr);
    MostrarAyuda(&f.ventana, f.boton); // no provider: nothing
}

TEST(PopupMenuVrn, OrderOfSimulatedKeys) {
    QLineEdit campo;
    campo.show();
    campo.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&campo));
    campo.setFocus();
    Teclas t;
    campo.installEventFilter(&t);
    SimularTecla('A', ssCtrl | ssShift, false);
    EXPECT_TRUE(t.eventos.empty()); // it arrives later, as a typed key does
    QApplication::processEvents();
    const std::vector<std::pair<int, bool>> esperados = {{Qt::Key_Control, true}, {Qt::Key_Shift, true},
                                                         {Qt::Key_A, true},       {Qt::Key_A, false},
                                                         {Qt::Key_Shift, false},  {Qt::Key_Control, false}};
    EXPECT_EQ(t.eventos, esperados);
    ASSERT_EQ(t.modificadores.size(), 6u);
    EXPECT_EQ(t.modificadores[2], Qt::ControlModifier | Qt::ShiftModifier);
}

TEST(PopupMenuVrn, EjecutarProgramaRunsWithoutAShell) {
    vrntest::ScratchDir dir;
    const std::string marca = dir.path() + "/sin shell; touch inyectado";
    // Blanks separate words and double quotes group them; a semicolon is only a character.
    EXPECT_TRUE(EjecutarPrograma("touch \"" + marca + "\"", dir.path(), mvMostrarNormal, 1));
    EXPECT_TRUE(std::ifstream(marca).good());
    EXPECT_FALSE(std::ifstream(dir.path() + "/inyectado").good());
    // The working folder is the one given.
    EXPECT_TRUE(EjecutarPrograma("touch relativo", dir.path(), mvOcultar, 1));
    EXPECT_TRUE(std::ifstream(dir.path() + "/relativo").good());
    EXPECT_FALSE(EjecutarPrograma("programa-que-no-existe-vrn", dir.path(), mvMostrarNormal, 1));
    EXPECT_FALSE(EjecutarPrograma("", dir.path(), mvMostrarNormal, 0));
    EXPECT_FALSE(EjecutarPrograma("\"abierto", dir.path(), mvMostrarNormal, 0));
    EXPECT_EQ(ComandoMostrar(mvMostrarNormal), 1);
    EXPECT_EQ(ComandoMostrar(mvMostrarMinimizada), 2);
    EXPECT_EQ(ComandoMostrar(mvMostrarDefault), 10);
}

TEST(PopupMenuVrn, CalculatorNotFoundOrNotStarted) {
    vrntest::ScratchDir dir;
    auto dialogos = std::make_shared<DialogosRegistrados>();
    SetServicioDialogos(dialogos);
    vrntest::EnvGuard path("PATH", dir.path().c_str());
    vrntest::EnvGuard ajustes("VRN_COMMON_APPDATA", dir.path().c_str());
    EXPECT_EQ(ProgramasCalculadora(), (std::vector<std::string>{"gnome-calculator", "kcalc", "galculator", "xcalc"}));
    AbrirCalculadoraWindows();
    ASSERT_EQ(dialogos->mensajes.size(), 1u);
    EXPECT_EQ(dialogos->mensajes[0], "No es posible encontrar la calculadora estándar de Windows.\rVerifique que el "
                                     "archivo \"Calc.exe\" exista o se encuentre disponible en la ruta de acceso a "
                                     "los archivos.");
    // The setting names the calculators; the first one found on PATH is started. Here it is found
    // but is not a program that starts.
    {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Varenta\\Escritorio", true));
        reg.WriteString("Calculadoras", " no-existe ; calc-prueba ;");
        reg.CloseKey();
    }
    EXPECT_EQ(ProgramasCalculadora(), (std::vector<std::string>{"no-existe", "calc-prueba"}));
    const std::string ruta = dir.path() + "/calc-prueba";
    std::ofstream(ruta) << "\x7f"
                           "ELF roto";
    ::chmod(ruta.c_str(), 0755);
    EXPECT_EQ(BuscaProgramaEnPath("calc-prueba"), ruta);
    EXPECT_EQ(BuscaProgramaEnPath("no-existe"), "");
    AbrirCalculadoraWindows();
    ASSERT_EQ(dialogos->mensajes.size(), 2u);
    EXPECT_EQ(dialogos->mensajes[1], "No es posible abrir la calculadora estándar de Windows.\rVerifique que el "
                                     "archivo \"Calc.exe\" no se encuentre dañado y que éste sea el correcto.");
    SetServicioDialogos(nullptr);
}

#include "PopupMenuVrn_test.moc"
