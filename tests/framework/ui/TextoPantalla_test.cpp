// The test harness's screen, and how the system's texts reach the screen.
#include "TextoPantallaVrn.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>

// Without VRN_TEST_DPI the screen must have 96 DPI. The pixel ratio stays 1, so a higher DPI shows
// only in the logical value.
TEST(PantallaDpi, TheSimulatedScreenHasTheRequestedDpi) {
    const char* pedido = std::getenv("VRN_TEST_DPI");
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), pedido ? std::atoi(pedido) : 96);
    EXPECT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
}

TEST(TextoPantalla, EveryLineEndIsALineBreak) {
    // The \r\n pair must give one break, not two, while a lone \r or \n gives one each.
    EXPECT_EQ(vrn::TextoParaPantalla("uno\r\ndos\rtres\ncuatro"), QStringLiteral("uno\ndos\ntres\ncuatro"));
    EXPECT_EQ(vrn::TextoParaPantalla("Configuración"), QString::fromUtf8("Configuración"));
}
