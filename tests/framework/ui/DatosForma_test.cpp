// Window settings in the per-user settings file: what is stored, and how a window comes back.
#include "DatosForma.h"

#include "DatosFormaReglas.h"
#include "EnvGuard.h"
#include "EscalamientoFuncsVrn.h"
#include "ScratchDir.h"
#include "VrnCommon.h"
#include "XmlRegistryVrn.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace vrn;

namespace {

// Each test builds its own ScratchDir and points both data folders at it, so the settings the
// tests seed and read stay apart from the user's own file.
class DatosFormaQt : public ::testing::Test {
protected:
    void SetUp() override {
        entorno.Set("VRN_LOCAL_APPDATA", dir.path().c_str());
        entorno.Set("VRN_COMMON_APPDATA", dir.path().c_str());
        // The year and the empty system name are globals, set to the same values the tests pass to
        // LlaveForma. If they differed, the helpers and the functions under test would look at
        // different keys.
        AnioSistema = 2026;
        NombreSistema.clear();
    }
    // Seeds one stored value as if an earlier run had saved it; OpenKey gets true because the key
    // may not exist yet. ASSERT_TRUE leaves just this helper, so the calling test goes on after a
    // failure.
    static void Guarda(const std::string& caption, const std::string& nombre, int valor) {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(LlaveForma(2026, "", caption), true));
        reg.WriteInteger(nombre, valor);
        reg.CloseKey();
    }
    // Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    static int Lee(const std::string& llave, const std::string& nombre) {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        EXPECT_TRUE(reg.OpenKey(llave, false)) << llave;
        return reg.ReadInteger(nombre);
    }
    // Members are destroyed in reverse order, so the folder outlives the guard whose variables
    // point into it.
    vrntest::ScratchDir dir;
    vrntest::EnvGuard entorno;
};

} // namespace

TEST_F(DatosFormaQt, SavesPositionAndSizeAt100Percent) {
    QWidget forma;
    forma.setWindowTitle("Catálogo de clientes");
    // The form is put at 144 ppi before its geometry is set, so 600 x 450 is already a scaled
    // size.
    EscalarAPpi(&forma, 144);
    forma.setGeometry(120, 80, 600, 450);
    GuardarDimensiones(&forma, true);
    const std::string llave = LlaveForma(2026, "", "Catálogo de clientes");
    // The position is stored as it stands, while the size goes back to 96 ppi: 450 * 96 / 144 =
    // 300 and 600 * 96 / 144 = 400.
    EXPECT_EQ(Lee(llave, "Posición en X"), forma.x());
    EXPECT_EQ(Lee(llave, "Posición en Y"), forma.y());
    EXPECT_EQ(Lee(llave, "Altura"), 300);
    EXPECT_EQ(Lee(llave, "Longitud"), 400);
    // the year is a key element of its own in the user's file
    const std::string xml = vrntest::ReadAll(dir.path() + "/Varenta/ProgramData.xml");
    EXPECT_NE(xml.find("<_2026_>"), std::string::npos) << xml;
}

TEST_F(DatosFormaQt, LoadsTheSizeAtTheFormsScale) {
    Guarda("Pedidos", "Altura", 300);
    Guarda("Pedidos", "Longitud", 400);
    QWidget forma;
    forma.setWindowTitle("Pedidos");
    // A size unlike the stored one, so the final 600 x 450 can only come from the file: 400 * 1.5
    // by 300 * 1.5.
    forma.resize(200, 100);
    EscalarAPpi(&forma, 144);
    CargarDimensiones(&forma);
    EXPECT_EQ(forma.size(), QSize(600, 450));
}

TEST_F(DatosFormaQt, TheFirstTimeKeepsTheSizeAndCentres) {
    QWidget forma;
    forma.setWindowTitle("Nueva");
    forma.resize(640, 480);
    CargarDimensiones(&forma);
    EXPECT_EQ(forma.size(), QSize(640, 480));
    const QRect escritorio = QGuiApplication::primaryScreen()->virtualGeometry();
    // Halving integer sizes can move the centre by one pixel, hence the tolerance.
    EXPECT_NEAR(forma.frameGeometry().center().x(), escritorio.center().x(), 1);
    EXPECT_NEAR(forma.frameGeometry().center().y(), escritorio.center().y(), 1);
}

TEST_F(DatosFormaQt, ZoomWithoutSizesDoesNotMultiplyAgain) {
    Guarda("Zoom solo", "Zoom", 150);
    QWidget forma;
    forma.setWindowTitle("Zoom solo");
    forma.resize(300, 200);
    EscalarAPpi(&forma, 144);
    CargarDimensiones(&forma);
    // On a 96 ppi screen EscalarAPpi has already made this 450 x 300. Applying the stored 150 once
    // more would give 675 x 450.
    EXPECT_EQ(forma.size(), QSize(300 * 144 / PpiPantalla(), 200 * 144 / PpiPantalla()));
}

TEST_F(DatosFormaQt, LargerThanTheDesktopMovesAndShrinks) {
    Guarda("Enorme", "Altura", 5000);
    Guarda("Enorme", "Longitud", 5000);
    QWidget forma;
    forma.setWindowTitle("Enorme");
    // Starts away from the desktop's corner, so the check on topLeft proves that the window was
    // moved.
    forma.move(300, 200);
    CargarDimensiones(&forma);
    const QRect escritorio = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(forma.frameGeometry().topLeft(), escritorio.topLeft());
    EXPECT_LE(forma.frameGeometry().width(), escritorio.width());
    EXPECT_LE(forma.frameGeometry().height(), escritorio.height());
}

TEST_F(DatosFormaQt, LeerZoom) {
    QWidget forma;
    forma.setWindowTitle("Zoom");
    EXPECT_EQ(LeerZoom(&forma), ZoomSistema()); // no key
    Guarda("Zoom", "Altura", 10);
    EXPECT_EQ(LeerZoom(&forma), ZoomSistema()); // no value
    Guarda("Zoom", "Zoom", 170);
    EXPECT_EQ(LeerZoom(&forma), 170);
    {
        // Replaces the number 170 with text under the same name, so the key and the value exist
        // but cannot be read as an integer.
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(LlaveForma(2026, "", "Zoom"), true));
        reg.WriteString("Zoom", "grande");
        reg.CloseKey();
    }
    EXPECT_EQ(LeerZoom(&forma), ZoomSistema()); // unreadable
}

TEST_F(DatosFormaQt, ThreeToolbars) {
    QMainWindow ventana;
    ventana.setWindowTitle("Principal");
    ventana.addToolBar("uno");
    ventana.addToolBar("dos");
    ventana.addToolBar(Qt::LeftToolBarArea, new QToolBar("tres"));
    ventana.resize(800, 600);
    // A toolbar counts as visible only once its window is shown, and "Visible" is checked below.
    ventana.show();
    GuardarDimensiones(&ventana, false);
    const std::string llave = LlaveForma(2026, "", "Principal");
    // The first two bars have key names of their own and the third is keyed by its index, counted
    // from zero: "Barra 2".
    EXPECT_EQ(Lee(llave + "\\Barra de menús", "Estilo actual"), static_cast<int>(Qt::TopToolBarArea));
    EXPECT_EQ(Lee(llave + "\\Barra de herramientas", "Renglón"), 0);
    EXPECT_EQ(Lee(llave + "\\Barra 2", "Estilo actual"), static_cast<int>(Qt::LeftToolBarArea));
    TxmlRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(llave + "\\Barra 2", false));
    EXPECT_TRUE(reg.ReadBool("Visible"));
    // "tres" is the only bar in the left area, so it has its line to itself.
    EXPECT_TRUE(reg.ReadBool("Una en renglón"));
}
