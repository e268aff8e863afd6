// The zoom arithmetic: system zoom, font heights and the check of a zoom typed by the user.
#include "EscalamientoFuncsReglas.h"

#include <gtest/gtest.h>

using namespace vrn;

// Covers four pure functions that turn a screen dpi and a zoom percentage into one another and
// into font heights. The tests work up from the dpi-to-zoom conversion, with 96 dpi as 100 %, to
// the check of typed text. That check compares the entry with the capped system zoom, so its 192
// dpi rows depend on the cap of 175 proved here.
TEST(EscalamientoFuncsReglas, TheSystemZoomIsCappedAt175) {
    struct Caso {
        int dpi, zoom, sistema;
    };
    for (const Caso& c : {Caso{96, 100, 100}, Caso{120, 125, 125}, Caso{144, 150, 150}, Caso{192, 200, 175}}) {
        EXPECT_EQ(ZoomDeDpi(c.dpi), c.zoom) << c.dpi;
        EXPECT_EQ(ZoomSistemaDpi(c.dpi), c.sistema) << c.dpi;
    }
    EXPECT_EQ(PpiDeZoom(125), 120);
    EXPECT_EQ(PpiDeZoom(175), 168);
}

// At 8 points and 100 % the exact height is 8 * 96 / 72 = 10.67 and the result is -11. At 150 % it
// is exactly 16, yet the result is -17, so the magnitude is the whole part plus one. Rounding to
// nearest or upwards would break that row.
TEST(EscalamientoFuncsReglas, GetHeightFont) {
    EXPECT_EQ(GetHeightFont(8, 100), -11);
    EXPECT_EQ(GetHeightFont(8, 125), -14);
    EXPECT_EQ(GetHeightFont(8, 150), -17);
    EXPECT_EQ(GetHeightFont(8, 175), -19);
    EXPECT_EQ(GetHeightFont(10, 100), -14);
}

TEST(EscalamientoFuncsReglas, SameScaleToTheHundredth) {
    EXPECT_TRUE(MismaEscala(1.0, 100 / 100.0));
    EXPECT_TRUE(MismaEscala(1.25, 1.2501));
    EXPECT_FALSE(MismaEscala(1.25, 1.26));
}

TEST(EscalamientoFuncsReglas, EsEscalaValida) {
    const std::string menor = "No es posible indicar una escala menor a la escala del sistema operativo";
    struct Caso {
        int dpi;
        const char* entrada;
        // Matters only where the real system zoom exceeds the cap: at 192 dpi it turns 150 or 999
        // into 175, while at 120 dpi 110 is refused either way.
        bool validarSO;
        bool valida;
        int escala; // checked when valid
        std::string mensaje;
    };
    const Caso casos[] = {
        {96, "100", false, true, 100, ""},
        {96, "175", false, true, 175, ""},
        {96, "99", false, false, 0, ""},
        {96, "176", false, false, 0, ""},
        {96, "abc", false, false, 0, ""},
        {120, "110", false, false, 0, menor + " (125%)."},
        {120, "110", true, false, 0, menor + " (125%)."}, // 125 % is no reason to override
        {120, "125", false, true, 125, ""},
        {120, "176", false, false, 0, ""},
        {120, "99", false, false, 0, ""},
        {120, "12,5", false, false, 0, ""},
        {192, "150", false, false, 0, menor + " o al valor máximo soportado por Varenta (175%)."},
        // the capped system zoom: 175 stays allowed above 175 % system scale
        {192, "175", false, true, 175, ""},
        {192, "150", true, true, 175, ""},
        {192, "999", true, true, 175, ""},
        {192, "abc", true, false, 0, ""},
    };
    for (const Caso& c : casos) {
        const TValidacionEscala r = ValidaEscala(c.entrada, c.validarSO, c.dpi);
        SCOPED_TRACE(std::string(c.entrada) + " at " + std::to_string(c.dpi));
        EXPECT_EQ(r.Valida, c.valida);
        if (c.valida) {
            EXPECT_EQ(r.Escala, c.escala);
        }
        // Compared for accepted entries too, so success must leave the message empty. Entries that
        // are not numbers or lie outside 100 to 175 are refused without a message.
        EXPECT_EQ(r.Mensaje, c.mensaje);
    }
}
