// The message dialog's arithmetic: metrics from the font's average character at the screen dpi,
// the builder's layout and the layout once shown. Font metrics are given, not measured.
#include "DialogsSpReglas.h"

#include <gtest/gtest.h>

using namespace vrn;

TEST(DialogsSpReglas, MulDivRoundsToTheNearest) {
    EXPECT_EQ(MulDiv(10, 13, 8), 16);                        // 16.25
    EXPECT_EQ(MulDiv(10, 9, 4), 23);                         // 22.5: halves away from zero
    EXPECT_EQ(MulDiv(-10, 9, 4), -23);                       // the same for negative products
    EXPECT_EQ(MulDiv(3'000'000'000LL, 3, 9), 1'000'000'000); // no 32-bit overflow in between
    EXPECT_EQ(MulDiv(5, 5, 0), 0);
}

TEST(DialogsSpReglas, MetricsAtTwoDpiValues) {
    struct Caso {
        int anchoProm, altoProm, dpi;
        TMetricasDialogo esperado;
    };
    const Caso casos[] = {
        // margins 8x6/4, 8x13/(96/12); spacings 10x6/4, 10x13/8; button 50x6/(96/24), 14x13/8
        {6, 13, 96, {12, 13, 15, 16, 75, 23, 6, 32}},
        // at 144 the dpi divisions grow: 8x20/12, 50x9/6, 14x20/12; the icon is 32 scaled to 48
        {9, 20, 144, {18, 13, 23, 25, 75, 23, 9, 48}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(MetricasDialogo(c.anchoProm, c.altoProm, c.dpi), c.esperado) << c.dpi;
}

TEST(DialogsSpReglas, LayoutWithIconAndTwoButtons) {
    const TMetricasDialogo m = MetricasDialogo(6, 13, 96);
    // The second caption is wider than the computed button width: every button takes its width.
    const TDisenoDialogo d = DisenoDialogo(m, 200, 30, true, {40, 90});
    EXPECT_EQ(d.AnchoBoton, 90);
    EXPECT_EQ(d.ClientWidth, 200 + 32 + 15 + 2 * 12);
    EXPECT_EQ(d.ClientHeight, 32 + 23 + 16 + 2 * 13); // the icon is taller than the text
    EXPECT_EQ(d.Icono, (TRectDlg{12, 13, 32, 32}));
    EXPECT_EQ(d.Mensaje, (TRectDlg{59, 13, 200, 30}));
    ASSERT_EQ(d.Botones.size(), 2u);
    EXPECT_EQ(d.Botones[0], (TRectDlg{36, 61, 90, 23})); // (label right 259 - row 186) / 2
    EXPECT_EQ(d.Botones[1], (TRectDlg{132, 61, 90, 23}));
}

TEST(DialogsSpReglas, LayoutWithoutIconOrButtons) {
    const TMetricasDialogo m = MetricasDialogo(6, 13, 96);
    const TDisenoDialogo d = DisenoDialogo(m, 120, 10, false, {});
    EXPECT_FALSE(d.HayIcono);
    EXPECT_EQ(d.Mensaje, (TRectDlg{12, 13, 120, 10}));
    EXPECT_EQ(d.ClientWidth, 144);
    EXPECT_EQ(d.ClientHeight, 10 + 23 + 16 + 26);
    EXPECT_TRUE(d.Botones.empty());
}

TEST(DialogsSpReglas, ShowingCentresTheButtonsBelowTheTextAndTheIcon) {
    const TRectDlg icono{12, 13, 32, 32};
    const TDisenoMostrado d = DisenoAlMostrar({59, 13, 200, 30}, &icono, {{0, 0, 90, 23}, {0, 0, 90, 23}}, 96);
    EXPECT_EQ(d.ClientWidth, 267);
    ASSERT_EQ(d.Botones.size(), 2u);
    EXPECT_EQ(d.Botones[0], (TRectDlg{39, 53, 90, 23})); // below the icon, which ends lower than the text
    EXPECT_EQ(d.Botones[1], (TRectDlg{137, 53, 90, 23}));
    EXPECT_EQ(d.ClientHeight, 84);
}

TEST(DialogsSpReglas, ShowingOneWordWithThreeButtonsWidensTheDialog) {
    // At 144 dpi the gaps are 12 and the side allowance 24; the row starts 8 pixels in.
    const TDisenoMostrado d =
        DisenoAlMostrar({12, 13, 30, 15}, nullptr, {{0, 0, 75, 23}, {0, 0, 75, 23}, {0, 0, 75, 23}}, 144);
    EXPECT_EQ(d.ClientWidth, 3 * 75 + 2 * 12 + 24);
    ASSERT_EQ(d.Botones.size(), 3u);
    EXPECT_EQ(d.Botones[0].Left, 8);
    EXPECT_EQ(d.Botones[1].Left, 95);
    EXPECT_EQ(d.Botones[2].Left, 182);
    EXPECT_EQ(d.Botones[0].Top, 28 + 12);
    EXPECT_EQ(d.ClientHeight, 40 + 23 + 12);
}
