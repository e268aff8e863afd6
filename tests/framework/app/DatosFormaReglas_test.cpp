// The stored window settings' arithmetic: key, sizes at 100 %, the zoom read, the desktop fit.
#include "DatosFormaReglas.h"

#include <gtest/gtest.h>

using namespace vrn;

TEST(DatosFormaReglas, TheFormsKey) {
    EXPECT_EQ(LlaveForma(2026, "", "Clientes"), "\\Software\\Varenta\\2026\\\\Clientes");
    EXPECT_EQ(LlaveForma(2026, "Nómina", kCaptionVentanaPrincipal),
              "\\Software\\Varenta\\2026\\Nómina\\Ventana principal");
}

TEST(DatosFormaReglas, SizesStoredAt100Percent) {
    // Client 600 x 450 at 150 % is stored as 400 x 300 and comes back the same.
    EXPECT_EQ(DimensionAlmacenada(600, 1.5), 400);
    EXPECT_EQ(DimensionAlmacenada(450, 1.5), 300);
    EXPECT_EQ(DimensionCargada(400, 1.5), 600);
    EXPECT_EQ(DimensionCargada(300, 1.5), 450);
    EXPECT_EQ(DimensionAlmacenada(401, 1.25), 321); // 320.8
    EXPECT_EQ(DimensionCargada(321, 1.25), 401);    // 401.25
}

TEST(DatosFormaReglas, ZoomLeido) {
    const int sistema = 125;
    EXPECT_EQ(ZoomLeido(false, false, 0, sistema), 125); // no key
    EXPECT_EQ(ZoomLeido(true, true, 150, sistema), 125); // unreadable value
    EXPECT_EQ(ZoomLeido(true, false, 0, sistema), 125);  // missing or zero
    EXPECT_EQ(ZoomLeido(true, false, -5, sistema), 125);
    EXPECT_EQ(ZoomLeido(true, false, 110, sistema), 125); // below the system
    EXPECT_EQ(ZoomLeido(true, false, 150, sistema), 150);
    EXPECT_EQ(ZoomLeido(true, false, 200, sistema), 200); // no upper limit here
}

TEST(DatosFormaReglas, FittingToTheDesktop) {
    const TRectForma escritorio{0, 0, 1920, 1080};
    struct Caso {
        const char* nombre;
        TRectForma escritorio, ventana, esperado;
    };
    const Caso casos[] = {
        {"inside", escritorio, {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"before the edges", escritorio, {-50, -20, 800, 600}, {0, 0, 800, 600}},
        {"past the far edges", escritorio, {1500, 700, 800, 600}, {0, 0, 800, 600}},
        {"larger than the desktop", escritorio, {100, 100, 2500, 1400}, {0, 0, 1920, 1080}},
        // a monitor left of the primary one: its negative coordinates are desktop, not outside
        {"monitor at the left", {-1280, 0, 3200, 1080}, {-1000, 100, 800, 600}, {-1000, 100, 800, 600}},
        {"before a negative origin", {-1280, -200, 3200, 1280}, {-1400, -300, 800, 600}, {-1280, -200, 800, 600}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(AjustaAlEscritorio(c.ventana, c.escritorio), c.esperado) << c.nombre;
}
