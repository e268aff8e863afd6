/*
 * Checks how integer versions become dotted text, how a module's version and suffix are read from
 * ini text, and how the built-in table fills the module versions. The last test reads that table
 * as ini text and then runs CargaVersionesSis, which has to come before the VersionModulo lookups
 * because they answer from what it loaded.
 */
#include "FmtVersion.h"
#include "IniFileVrn.h"
#include "VersionesSis.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>

using namespace vrn;

TEST(FmtVersion, IntegerToDottedText) {
    // The last two digits are the third part, the two before them the second: 1362 gives 0, 13 and
    // 62.
    struct Case {
        int version;
        const char* text;
    } cases[] = {{10005, "1.0.5"}, {72200, "7.22.0"}, {1362, "0.13.62"}, {0, "0.0.0"}, {20900, "2.9.0"}, {999999, "99.99.99"}};
    for (const auto& c : cases)
        EXPECT_EQ(VersionEnteroATexto(c.version), c.text) << c.version;
}

TEST(VersionesSis, LeeVersionModuloReadsNumberAndSuffix) {
    TvrnIniTexto ini("[versiones]\r\n ab = 72200b \r\nCD=10005 \r\nEF=\r\nGH=12x3\r\nIJ=abc\r\n");
    struct Case {
        const char* code;
        int version;
        const char* suffix;
    } cases[] = {{"AB", 72200, "b"}, {"cd", 10005, ""}, {"EF", 0, ""}, {"GH", 12, ""}, {"IJ", 0, "abc"}, {"ZZ", 0, ""}};
    for (const auto& c : cases) {
        // Neither start value is expected by a case, so even the missing key ZZ must overwrite
        // both.
        int v = -1;
        std::string s = "old";
        LeeVersionModulo(c.code, v, s, ini);
        EXPECT_EQ(v, c.version) << c.code;
        EXPECT_EQ(s, c.suffix) << c.code;
    }
}

TEST(VersionesSis, BuiltInTableLoads) {
    const std::string& tabla = TablaVersionesSis();
    TvrnIniTexto ini(tabla);
    EXPECT_EQ(ini.Keys("Versiones").size(), 34u);
    // Every row is "code=version " followed by CR LF.
    EXPECT_NE(tabla.find("\r\nKX=72200 \r\n"), std::string::npos);

    // Zeroed so that the year checked below must come from the load.
    AnioSistema = 0;
    CargaVersionesSis();
    EXPECT_EQ(AnioSistema, 2026);
    EXPECT_EQ(VersionModulo(kModuloAgenteServidorDatos).Version, 10005);
    EXPECT_EQ(VersionEnteroATexto(VersionModulo(kModuloAgenteServidorDatos).Version), "1.0.5");
    EXPECT_EQ(VersionModulo("kx").Version, 72200);
    EXPECT_EQ(VersionModulo("XCL").Version, 0); // read but absent from the table
    EXPECT_EQ(VersionModulo("SNC").Version, 10020); // fixed in code
    EXPECT_EQ(VersionModulo("HLP").Version, 0);     // in the table but not read
    EXPECT_EQ(VersionSistemaTexto(), "0.0.0");
}
