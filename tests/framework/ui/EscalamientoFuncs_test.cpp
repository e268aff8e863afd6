// Form scaling on real widgets: the stored zoom, the rescaling of a form and its fonts, the main
// window's zoom for dialogs, and the refusal of a zoom below the system's.
#include "EscalamientoFuncsVrn.h"

#include "DatosForma.h"
#include "DatosFormaReglas.h"
#include "DialogsSpQt.h"
#include "EnvGuard.h"
#include "ScratchDir.h"
#include "VrnCommon.h"
#include "XmlRegistryVrn.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace vrn;

namespace {

int Dpi() { return static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInch()); }

class Escalamiento : public ::testing::Test {
protected:
    void SetUp() override {
        entorno.Set("VRN_LOCAL_APPDATA", dir.path().c_str());
        entorno.Set("VRN_COMMON_APPDATA", dir.path().c_str());
        AnioSistema = 2026;
        NombreSistema.clear();
        SetServicioDialogos(std::make_shared<TvrnServicioDialogosQt>());
    }
    void TearDown() override { SetServicioDialogos(nullptr); }

    static void Guarda(const std::string& caption, const std::string& nombre, int valor) {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(LlaveForma(2026, "", caption), true));
        reg.WriteInteger(nombre, valor);
        reg.CloseKey();
    }

    // A form with an edit box, a label and a tree, laid out at the screen's dpi.
    struct TForma {
        QWidget forma;
        QLineEdit* edit;
        QLabel* etiqueta;
        QTreeWidget* arbol;
        explicit TForma(const char* caption) {
            forma.setWindowTitle(caption);
            forma.resize(400, 300);
            edit = new QLineEdit(&forma);
            edit->setGeometry(10, 20, 100, 24);
            etiqueta = new QLabel("Nombre", &forma);
            etiqueta->setGeometry(10, 50, 80, 16);
            arbol = new QTreeWidget(&forma);
            arbol->setGeometry(120, 20, 200, 200);
        }
    };

    vrntest::ScratchDir dir;
    vrntest::EnvGuard entorno;
};

} // namespace

TEST_F(Escalamiento, WithoutASavedZoomItDoesNotRescaleButLoadsTheSizeDpi) {
    // The system zoom equals the form's own scale: nothing is rescaled, the stored size still comes.
    Guarda("Clientes", "Altura", 200);
    Guarda("Clientes", "Longitud", 300);
    TForma f("Clientes");
    const QRect antes = f.edit->geometry();
    QObject* avisado = nullptr;
    EscalamientoFuncs().EscalarForma(&f.forma, [&](QObject* s) { avisado = s; });
    const double factor = Dpi() / 96.0;
    EXPECT_EQ(PpiForma(&f.forma), Dpi());
    EXPECT_EQ(f.edit->geometry(), antes);
    EXPECT_EQ(f.forma.width(), DimensionCargada(300, factor));
    EXPECT_EQ(f.forma.height(), DimensionCargada(200, factor));
    EXPECT_EQ(avisado, &f.forma);
}

TEST_F(Escalamiento, ASavedZoomRescalesTheFormAndItsFonts) {
    if (Dpi() != 96)
        GTEST_SKIP() << "worked at 96 dpi";
    Guarda("Pedidos", "Zoom", 125);
    TForma f("Pedidos");
    const int etiquetaAntes = QFontInfo(f.etiqueta->font()).pixelSize();
    EscalamientoFuncs().EscalarForma(&f.forma);
    EXPECT_EQ(PpiForma(&f.forma), 120);
    EXPECT_EQ(f.edit->geometry(), QRect(13, 25, 125, 30));
    EXPECT_EQ(f.forma.size(), QSize(500, 375)); // no stored size: the scaled size stays
    // windowed controls get 8 points at 125 %, trees 10 points; labels keep their scaled font
    EXPECT_EQ(f.edit->font().pixelSize(), 14);
    EXPECT_EQ(f.arbol->font().pixelSize(), 17);
    EXPECT_EQ(QFontInfo(f.etiqueta->font()).pixelSize(), (etiquetaAntes * 125 + 50) / 100);
}

TEST_F(Escalamiento, ASavedZoomAppliesUpTo175) {
    Guarda("Grande", "Zoom", 200);
    TForma f("Grande");
    EXPECT_EQ(LeerZoom(&f.forma), 200); // read as stored
    EscalamientoFuncs().EscalarForma(&f.forma);
    EXPECT_EQ(PpiForma(&f.forma), 168); // shown at 175 %
}

TEST_F(Escalamiento, ThroughTheMainFormItGivesBackTheLabelAndReloadsSizes) {
    Guarda(kCaptionVentanaPrincipal, "Zoom", 175);
    Guarda("Dialogo", "Zoom", 175);
    Guarda("Dialogo", "Altura", 100);
    Guarda("Dialogo", "Longitud", 100);
    TForma f("Dialogo");
    SetTagForma(&f.forma, 7);
    const QSize antes = f.forma.size();
    EscalamientoFuncs().EscalarFormaByFormaPrincipal(&f.forma);
    EXPECT_EQ(PpiForma(&f.forma), 168);             // the main window's zoom
    EXPECT_EQ(f.forma.size(), antes * 168 / Dpi()); // its own stored size not loaded
    EXPECT_EQ(TagForma(&f.forma), 7);
    EXPECT_EQ(f.forma.windowTitle(), QString("Dialogo"));

    // also when nothing needed rescaling; and size loading is back on afterwards
    TForma g("Dialogo");
    EscalarAPpi(&g.forma, 168);
    EscalamientoFuncs().EscalarFormaByFormaPrincipal(&g.forma);
    EXPECT_EQ(TagForma(&g.forma), 0);
    EscalamientoFuncs().EscalarForma(&g.forma);
    EXPECT_EQ(g.forma.size(), QSize(DimensionCargada(100, 1.75), DimensionCargada(100, 1.75)));
}

TEST_F(Escalamiento, EscalarMsgDialogOnlyWhenItChanges) {
    TForma f("Mensaje");
    EscalarAPpi(&f.forma, 96);
    const QRect antes = f.edit->geometry();
    EscalamientoFuncs().EscalarMsgDialog(&f.forma, 100);
    EXPECT_EQ(f.edit->geometry(), antes);
    EscalamientoFuncs().EscalarMsgDialog(&f.forma, 150);
    EXPECT_EQ(PpiForma(&f.forma), 144);
    EXPECT_EQ(f.edit->geometry(), QRect(15, 30, 150, 36));
}

TEST_F(Escalamiento, AScaleBelowTheSystemsShowsTheErrorDpi) {
    // At 96 dpi nothing valid lies below the system; at 144, 125 does.
    std::string visto;
    auto* t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [&visto, t] {
        if (auto* d = qobject_cast<TMessageForm*>(QApplication::activeModalWidget())) {
            t->stop();
            t->deleteLater();
            visto = d->findChild<QLabel*>("Message")->text().toStdString();
            d->close();
        }
    });
    t->start(5);
    int escala = 0;
    if (Dpi() == 144) {
        EXPECT_FALSE(EscalamientoFuncs().EsEscalaValida("125", escala, false));
        EXPECT_EQ(visto, "No es posible indicar una escala menor a la escala del sistema operativo (150%).");
        EXPECT_TRUE(EscalamientoFuncs().EsEscalaValida("150", escala, false));
        EXPECT_EQ(escala, 150);
    } else {
        EXPECT_FALSE(EscalamientoFuncs().EsEscalaValida("99", escala, false));
        EXPECT_TRUE(EscalamientoFuncs().EsEscalaValida("110", escala, false));
        EXPECT_EQ(escala, 110);
        EXPECT_EQ(visto, "");
        t->stop();
        t->deleteLater();
    }
}

TEST_F(Escalamiento, ADialogScaledByTheMainWindow) {
    if (Dpi() != 96)
        GTEST_SKIP() << "worked at 96 dpi";
    // A dialog without a form takes the main window's zoom, and its fonts follow.
    Guarda(kCaptionVentanaPrincipal, "Zoom", 150);
    int ppi = 0;
    int fuente = 0;
    auto* t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [&, t] {
        if (auto* d = qobject_cast<TMessageForm*>(QApplication::activeModalWidget())) {
            t->stop();
            t->deleteLater();
            ppi = PpiForma(d);
            fuente = d->findChild<QLabel*>("Message")->font().pixelSize();
            d->close();
        }
    });
    t->start(5);
    MensajeAdvertenciaDlg(nullptr, "Al 150 %.");
    EXPECT_EQ(ppi, 144);
    EXPECT_EQ(fuente, 17);
}
