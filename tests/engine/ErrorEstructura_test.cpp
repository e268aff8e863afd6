/*
 * Runs each error text through ClasificaErrorEstructura in both orders and compares the class and
 * the text to show. The order matters only for a text that carries both the general mark and a
 * version pattern, which the block after the table covers.
 */
#include "ErrorEstructuraVrn.h"

#include <gtest/gtest.h>

#include <string>

using namespace vrn;

TEST(ErrorEstructura, ClassesAreTestedInTheProgramsOrder) {
    using C = TvrnClaseErrorEstructura;
    // In every row the two expected classes are equal. The first row shows that (12029) wins over
    // [[GENERAL]] in either order and that the mark then stays in the text. Marks are
    // case-sensitive: [[general]] is not recognized and the text falls through to Estructura, the
    // class for whatever matches nothing else, the empty text included.
    struct Caso {
        std::string error;
        C generalPrimero;
        C versionPrimero;
        std::string texto; // as shown, the same in both orders unless the classes differ
    } casos[] = {
        {"No se pudo conectar (12029) [[GENERAL]]", C::AgenteSinRespuesta, C::AgenteSinRespuesta,
         "No se pudo conectar (12029) [[GENERAL]]"},
        {"La versión (1.0.4) del agente [[EInOutError]]", C::VersionAgente, C::VersionAgente,
         "La versión (1.0.4) del agente [[EInOutError]]"},
        {"La versión (10.20.30)", C::VersionAgente, C::VersionAgente, "La versión (10.20.30)"},
        {"x [[GENERAL]] y [[GENERAL]]", C::General, C::General, "x  y "},
        {"[[EInOutError]] disco", C::EntradaSalida, C::EntradaSalida, " disco"},
        // Three digits do not fit the version pattern: a structure problem.
        {"La versión (100.0.0)", C::Estructura, C::Estructura, "La versión (100.0.0)"},
        {"[[general]] (12028)", C::Estructura, C::Estructura, "[[general]] (12028)"},
        {"After line 7After line 8", C::Estructura, C::Estructura,
         "<vrn_b>After line 7<!vrn_b><vrn_b>After line 8<!vrn_b>"},
        {"After line x", C::Estructura, C::Estructura, "After line x"},
        {"", C::Estructura, C::Estructura, ""},
        // A text that is not UTF-8 still gets its marks.
        {"\xFF"
         "After line 1",
         C::Estructura, C::Estructura, "\xFF<vrn_b>After line 1<!vrn_b>"},
    };
    for (const Caso& c : casos) {
        const TvrnErrorEstructura g = ClasificaErrorEstructura(c.error, TvrnOrdenErrorEstructura::GeneralPrimero);
        const TvrnErrorEstructura v = ClasificaErrorEstructura(c.error, TvrnOrdenErrorEstructura::VersionPrimero);
        EXPECT_EQ(g.Clase, c.generalPrimero) << c.error;
        EXPECT_EQ(v.Clase, c.versionPrimero) << c.error;
        EXPECT_EQ(g.Texto, c.texto) << c.error;
        EXPECT_EQ(v.Texto, c.texto) << c.error;
    }

    // Both marks: the order decides, and only the general class loses its mark.
    const std::string ambas = "[[GENERAL]] La versión (1.0.4) [[EInOutError]]";
    // General wins, so the 11 characters of its mark are cut and the text begins with the blank
    // that followed it. The other mark stays.
    const TvrnErrorEstructura g = ClasificaErrorEstructura(ambas, TvrnOrdenErrorEstructura::GeneralPrimero);
    EXPECT_EQ(g.Clase, C::General);
    EXPECT_EQ(g.Texto, " La versión (1.0.4) [[EInOutError]]");
    // Version wins, so the text comes back whole, with [[GENERAL]] still in it.
    const TvrnErrorEstructura v = ClasificaErrorEstructura(ambas, TvrnOrdenErrorEstructura::VersionPrimero);
    EXPECT_EQ(v.Clase, C::VersionAgente);
    EXPECT_EQ(v.Texto, ambas);
}
