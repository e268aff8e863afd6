// The shared image collections loaded from the resource bundle beside the program, the item names
// and drawing choice of the loading step, its three errors, and the lists and the image control
// bound to the collections.
#include "CapturaPantalla.h"
#include "ImageCollectionVrn.h"
#include "ImgLstVrn.h"
#include "ScratchDir.h"
#include "VrnError.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vrn;

namespace {

// A collection with the sizes and drawing preference a test asks for.
class ColeccionPrueba : public TvrnImageCollection {
public:
    ColeccionPrueba(std::vector<int> sizes, bool legacy) {
        FSizes = std::move(sizes);
        FEsLegacy = legacy;
    }
};

std::string MensajeDe(const std::function<void()>& accion) {
    try {
        accion();
    } catch (const EVrnError& e) {
        return e.what();
    }
    return "(no error)";
}

class Colecciones : public ::testing::Test {
protected:
    void SetUp() override { LiberaImageCollectionVrn(); }
    void TearDown() override {
        LiberaImageCollectionVrn();
        SetCarpetaLibreriaVrnRes({});
    }
    // The small library built for these tests: "Uno" red in 16 and only its legacy drawing (green)
    // in 20, with a blue legacy drawing in 16; "Dos" in 16 and 20; "Roto" a damaged PNG.
    static QString CarpetaPrueba() { return QCoreApplication::applicationDirPath() + "/recursos_prueba"; }
};

TEST_F(Colecciones, OneLoadForTwoAccesses) {
    TvrnImageCollection* primera = VrnEdtImageCollection16();
    TvrnImageCollection* segunda = VrnEdtImageCollection16();
    ASSERT_EQ(primera, segunda);
    // A second load into the same collection would have added "1Deshacer" and the rest.
    ASSERT_EQ(primera->Count(), 7);
    const std::vector<std::string> nombres{"Deshacer", "Cortar", "Copiar", "Pegar", "Borrar", "Calc", "QueEs"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(primera->Nombre(i), nombres[static_cast<std::size_t>(i)]);
        for (const int s : {16, 20, 24, 28, 32})
            EXPECT_EQ(primera->ImagenFuente(i, s).size(), QSize(s, s)) << nombres[static_cast<std::size_t>(i)] << s;
    }
    EXPECT_EQ(primera->Imagen(2, 18).size(), QSize(18, 18)) << "drawn from the best size";

    struct Conjunto {
        TvrnImageCollection* (*acceso)();
        const std::vector<std::string>& nombres;
        std::vector<int> sizes;
    };
    const Conjunto conjuntos[] = {{VrnImageCollection16, NombresImageCollection16(), {16, 20, 24, 28}},
                                  {VrnImageCollection32, NombresImageCollection32(), {32, 40, 48, 56, 64}}};
    for (const auto& c : conjuntos) {
        TvrnImageCollection* col = c.acceso();
        ASSERT_EQ(col, c.acceso());
        ASSERT_EQ(col->Count(), static_cast<int>(c.nombres.size()));
        EXPECT_EQ(col->Sizes(), c.sizes);
        for (int i = 0; i < col->Count(); ++i)
            EXPECT_EQ(col->Nombre(i), c.nombres[static_cast<std::size_t>(i)]);
    }
    EXPECT_GE(VrnImageCollection16()->IndexOf("CalcBtn"), 0);
    EXPECT_GE(VrnImageCollection32()->IndexOf("MSG_ERROR"), 0);
}

TEST_F(Colecciones, WithoutTheLibraryItFailsAndTheNextAccessRetries) {
    vrntest::ScratchDir vacia;
    SetCarpetaLibreriaVrnRes(QString::fromStdString(vacia.path()));
    EXPECT_EQ(MensajeDe([] { VrnImageCollection16(); }), "Error al cargar la librería VrnRes.dll");
    EXPECT_EQ(MensajeDe([] { VrnImageCollection16(); }), "Error al cargar la librería VrnRes.dll");
    // The library appears (here: the folder is set to the program's): the next access loads it.
    SetCarpetaLibreriaVrnRes({});
    TvrnImageCollection* col = VrnImageCollection16();
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->Count(), static_cast<int>(NombresImageCollection16().size()));
}

TEST_F(Colecciones, ACollectionThatFailsIsNotKeptAndIsRetried) {
    // The test library lacks the edit-menu images: the access fails and keeps nothing.
    SetCarpetaLibreriaVrnRes(CarpetaPrueba());
    EXPECT_EQ(MensajeDe([] { VrnEdtImageCollection16(); }), "EL recurso Deshacer no ha encontrado.");
    EXPECT_EQ(MensajeDe([] { VrnEdtImageCollection16(); }), "EL recurso Deshacer no ha encontrado.");
    // With the real library loaded in its place, the same access succeeds.
    LiberaImageCollectionVrn();
    SetCarpetaLibreriaVrnRes({});
    EXPECT_EQ(VrnEdtImageCollection16()->Count(), 7);
}

TEST_F(Colecciones, CurrentOrLegacyDrawingBySize) {
    SetCarpetaLibreriaVrnRes(CarpetaPrueba());
    struct Caso {
        bool legacy;
        QColor en16, en20;
    };
    const Caso casos[] = {{false, Qt::red, Qt::green}, {true, Qt::blue, Qt::green}};
    for (const auto& c : casos) {
        ColeccionPrueba col({16, 20}, c.legacy);
        CargarImagen(col, "Uno");
        ASSERT_EQ(col.Count(), 1);
        EXPECT_EQ(col.ImagenFuente(0, 16).pixelColor(0, 0), c.en16) << "legacy " << c.legacy;
        EXPECT_EQ(col.ImagenFuente(0, 20).pixelColor(0, 0), c.en20) << "legacy " << c.legacy;
    }
}

TEST_F(Colecciones, RepeatedNamesAndErrors) {
    SetCarpetaLibreriaVrnRes(CarpetaPrueba());
    ColeccionPrueba col({16, 20}, false);
    CargarImagen(col, "Dos");
    CargarImagen(col, "Uno");
    CargarImagen(col, "Dos");
    CargarImagen(col, "Dos");
    ASSERT_EQ(col.Count(), 4);
    EXPECT_EQ(col.Nombre(0), "Dos");
    EXPECT_EQ(col.Nombre(1), "Uno");
    EXPECT_EQ(col.Nombre(2), "1Dos");
    EXPECT_EQ(col.Nombre(3), "2Dos");
    EXPECT_EQ(col.ImagenFuente(2, 20).size(), QSize(20, 20));

    EXPECT_EQ(MensajeDe([&] { CargarImagen(col, "Falta"); }), "EL recurso Falta no ha encontrado.");
    // Present in 16 only: the error names the image, not the size.
    ColeccionPrueba grande({16, 24}, false);
    EXPECT_EQ(MensajeDe([&] { CargarImagen(grande, "Dos"); }), "EL recurso Dos no ha encontrado.");
    const std::string roto = MensajeDe([&] { CargarImagen(col, "Roto"); });
    const std::string prefijo = "Se ha presentado un problema al cargar un recurso. ";
    EXPECT_EQ(roto.rfind(prefijo, 0), 0u) << roto;
    EXPECT_GT(roto.size(), prefijo.size()) << "the cause follows";
}

TEST_F(Colecciones, ListsAndTheVirtualImage) {
    TvrnEdtImgLst16 edicion;
    ASSERT_EQ(edicion.Count(), 7);
    EXPECT_EQ(edicion.Imagen(0).size(), QSize(16, 16));
    EXPECT_TRUE(edicion.Imagen(7).isNull());
    TvrnImgLst32 grande;
    EXPECT_EQ(grande.Width(), 32);
    EXPECT_EQ(grande.ImageCollection(), VrnImageCollection32());
    EXPECT_EQ(grande.Imagen(0).size(), QSize(32, 32));
    TvrnImgLst16 chica;
    EXPECT_EQ(chica.ImageCollection(), VrnImageCollection16());
    EXPECT_EQ(chica.Count(), VrnImageCollection16()->Count());

    QWidget panel;
    auto* fila = new QHBoxLayout(&panel);
    auto* sinUso = new TvrnVirtualImage(&panel);
    sinUso->SetSizeVrn(si32);
    sinUso->SetImageIndex(0);
    EXPECT_EQ(sinUso->ImageCollection(), nullptr) << "not in use: never bound, whatever the size";
    sinUso->SetSizeVrn(si16);
    EXPECT_EQ(sinUso->ImageCollection(), nullptr);

    auto* enUso = new TvrnVirtualImage(&panel);
    enUso->setFixedSize(48, 48);
    enUso->SetSizeVrn(si32);
    enUso->SetImageIndex(VrnImageCollection32()->IndexOf("MSG_WARNING"));
    enUso->SetUsarImagenesVrn(true);
    EXPECT_EQ(enUso->ImageCollection(), VrnImageCollection32());
    const int indice = enUso->ImageIndex();
    enUso->SetSizeVrn(si16);
    EXPECT_EQ(enUso->ImageCollection(), VrnImageCollection16());
    EXPECT_EQ(enUso->ImageIndex(), indice);
    enUso->SetSizeVrn(si32);
    fila->addWidget(sinUso);
    fila->addWidget(enUso);
    panel.show();
    EXPECT_FALSE(vrntest::GuardaCaptura(panel, "ImageCollection_ImagenVirtual").empty());
}

} // namespace
