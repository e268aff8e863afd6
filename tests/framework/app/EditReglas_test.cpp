// The edit box's rules as tables: the limits of the numeric settings, the text a value is shown
// as, reading a typed text back and which keystrokes pass.
#include "EditReglas.h"

#include <gtest/gtest.h>

#include <string>

using namespace vrn;

namespace {

// Sets the length before the scale because the two limit each other, and the scale set last is cut
// to what the length leaves of 18 digits. Numerico(15, 4) therefore gives a box with 3 decimals,
// not 4.
TvrnTipoEdit Numerico(int longitud, int escala) {
    TvrnTipoEdit t;
    t.SetteTipo(teNumerico);
    t.SetteNumLongitud(longitud);
    t.SetteNumEscala(escala);
    return t;
}

} // namespace

TEST(EditReglas, LengthAndScaleLimits) {
    struct Caso {
        int longitudInicial, escalaInicial;
        // Picks the one setter that receives valor; longitud and escala below are what both
        // settings must hold afterwards.
        bool cambiaLongitud;
        int valor;
        int longitud, escala;
    };
    // The length has priority. Raising it to 17 cuts a scale of 2 to 1, while raising the scale
    // never shortens the length: 12 digits leave room for 6 decimals, so 8 becomes 6.
    const Caso casos[] = {
        {15, 2, true, 17, 17, 1},                          // the sum may not pass 18: the scale gives way
        {15, 2, true, 0, 1, 2},                            // at least one digit
        {15, 2, true, 25, 18, 0},                          // at most 18 digits, no room left for decimals
        {15, 2, true, -3, 1, 2},   {5, 2, false, 9, 5, 8}, // at most 8 decimals
        {12, 2, false, 8, 12, 6},                          // 8 would pass 18
        {15, 2, false, -1, 15, 0},                         // no negative scale
        {15, 2, false, 3, 15, 3},
    };
    for (const auto& c : casos) {
        // A new box for each row, so that one row's clamping cannot carry over into the next.
        TvrnTipoEdit t = Numerico(c.longitudInicial, c.escalaInicial);
        if (c.cambiaLongitud)
            t.SetteNumLongitud(c.valor);
        else
            t.SetteNumEscala(c.valor);
        // Both settings are checked whichever setter ran, since changing the length can also move
        // the scale.
        EXPECT_EQ(t.teNumLongitud(), c.longitud) << c.valor;
        EXPECT_EQ(t.teNumEscala(), c.escala) << c.valor;
    }
}

TEST(EditReglas, MinimumScaleAndValue) {
    // The minimum scale is held between 0 and the current scale, here 4, so -2 becomes 0 and 6
    // becomes 4.
    TvrnTipoEdit t = Numerico(10, 4);
    t.SetteNumEscalaMin(-2);
    EXPECT_EQ(t.teNumEscalaMin(), 0);
    t.SetteNumEscalaMin(6);
    EXPECT_EQ(t.teNumEscalaMin(), 4);
    t.SetteNumEscalaMin(3);
    EXPECT_EQ(t.teNumEscalaMin(), 3);

    // A negative value is kept as its size unless the box accepts negatives.
    t.SetteNumValue(-5);
    EXPECT_EQ(t.teNumValue(), 5);
    // The flag has to be on before the value is assigned, because the sign is dropped on a box
    // that refuses negatives. The test assigns -5 again instead of expecting the earlier one to
    // recover its sign.
    t.SetteAceptaNegativos(true);
    t.SetteNumValue(-5);
    EXPECT_EQ(t.teNumValue(), -5);
}

TEST(EditReglas, FormatTable) {
    struct Caso {
        // Decimals run from escalaMin up to the scale, and zeros at the end are dropped only down
        // to the minimum: 1234567.5 with a minimum of 2 shows .50, while 2.125 with a minimum of 1
        // keeps its three decimals and gains none.
        int longitud, escala, escalaMin;
        bool justCeros, comas, presentaCero;
        long double valor;
        // Separators need both this argument and the box's own comas setting; either one being
        // false gives plain digits.
        bool agrupar;
        std::string texto;
    };
    const Caso casos[] = {
        {15, 2, 2, false, true, true, 1234567.5L, true, "1,234,567.50"},
        {15, 2, 2, false, true, true, 1234567.5L, false, "1234567.50"}, // being edited
        {15, 2, 2, false, false, true, 1234567.5L, true, "1234567.50"}, // no separators wanted
        {15, 4, 1, false, true, true, 2.125L, true, "2.125"},
        {5, 0, 0, true, true, true, 42, true, "00042"}, // integer box with leading zeros
        {5, 0, 0, false, true, true, 42, true, "42"},
        {3, 2, 2, false, true, true, 1000, true, "Error"}, // wider than the box
        {15, 2, 2, false, true, false, 0, true, ""},       // zero not shown
        {15, 2, 2, false, true, false, 0, false, ""},
        {15, 2, 2, false, true, true, 0, true, "0.00"},
        {15, 2, 2, false, true, true, -1234.5L, true, "-1,234.50"},
    };
    for (const auto& c : casos) {
        TvrnTipoEdit t = Numerico(c.longitud, c.escala);
        // This must follow the scale set in Numerico, because the minimum is cut to the scale in
        // force when it is assigned.
        t.SetteNumEscalaMin(c.escalaMin);
        t.SetteIntJustCeros(c.justCeros);
        t.SetteNumComas(c.comas);
        t.SettePresentaCero(c.presentaCero);
        // The cast only serves the failure message; the value formatted is still the long double.
        EXPECT_EQ(TextoValorEdit(t, c.valor, c.agrupar), c.texto) << static_cast<double>(c.valor);
    }
    // A box whose type was never set to teNumerico has no number format, so 12 gives an empty
    // text.
    TvrnTipoEdit texto;
    EXPECT_EQ(TextoFormatoEdit(texto, 12, true), "");
}

TEST(EditReglas, ReadingTheText) {
    // The number comes back through v and success through the return value. The refused texts are
    // checked by the return value alone, so nothing is promised here about v after a failure.
    long double v = -1;
    const TvrnTipoEdit decimal = Numerico(15, 2);
    EXPECT_TRUE(LeeNumeroEdit(decimal, "12.75", v));
    EXPECT_EQ(v, 12.75L);
    // Numerico leaves negatives off, yet the sign is read. Refusing a minus is the work of the key
    // filter and of SetteNumValue, not of this reading.
    EXPECT_TRUE(LeeNumeroEdit(decimal, "-3", v));
    EXPECT_EQ(v, -3);
    EXPECT_FALSE(LeeNumeroEdit(decimal, "1,234.00", v)); // separators are never typed back
    EXPECT_FALSE(LeeNumeroEdit(decimal, "", v));
    EXPECT_FALSE(LeeNumeroEdit(decimal, "abc", v));

    const TvrnTipoEdit entero = Numerico(18, 0);
    EXPECT_TRUE(LeeNumeroEdit(entero, "123456789012345678", v));
    // This integer needs more than the 53 bits of a double, so where long double is wider the
    // check would notice digits lost by passing through a double.
    EXPECT_EQ(v, 123456789012345678.0L);
    EXPECT_FALSE(LeeNumeroEdit(entero, "1.5", v));
}

TEST(EditReglas, KeyFilter) {
    struct Caso {
        const char* nota;
        int escala;
        bool negativos;
        char32_t tecla;
        std::string texto;
        int posicion;
        // True when the whole text is selected. The key then replaces it, so a separator or minus
        // already there no longer counts against the new one, but the scale and the negatives
        // setting still apply.
        bool todo;
        bool aceptada;
    };
    const Caso casos[] = {
        {"digit", 2, false, U'7', "12", 2, false, true},
        {"letter", 2, false, U'a', "12", 2, false, false},
        {"blank", 2, false, U' ', "12", 2, false, false},
        {"thousands separator", 2, false, U',', "12", 2, false, false},
        {"first decimal point", 2, false, U'.', "12", 2, false, true},
        {"second decimal point", 2, false, U'.', "1.2", 3, false, false},
        {"decimal point replacing everything", 2, false, U'.', "1.2", 0, true, true},
        {"decimal point in an integer box", 0, false, U'.', "12", 2, false, false},
        {"minus refused", 2, false, U'-', "", 0, false, false},
        {"minus refused with all selected", 2, false, U'-', "12", 0, true, false},
        {"minus at the start", 2, true, U'-', "12", 0, false, true},
        {"minus in the middle", 2, true, U'-', "12", 1, false, false},
        {"second minus", 2, true, U'-', "-12", 0, false, false},
        {"minus replacing everything", 2, true, U'-', "-12", 2, true, true},
        {"backspace", 2, false, 8, "12", 2, false, true},
    };
    for (const auto& c : casos) {
        TvrnTipoEdit t = Numerico(15, c.escala);
        t.SetteAceptaNegativos(c.negativos);
        const TTeclaEdit r = FiltraTeclaEdit(t, c.tecla, c.texto, c.posicion, c.todo, false, '.');
        EXPECT_EQ(r.Aceptada, c.aceptada) << c.nota;
        // The key comes back unchanged even when refused, so a refusal can be told only from
        // Aceptada.
        EXPECT_EQ(r.Tecla, c.tecla) << c.nota;
    }
    // A Ctrl editing shortcut passes whatever its character.
    EXPECT_TRUE(FiltraTeclaEdit(Numerico(15, 2), 22, "12", 2, false, true, '.').Aceptada);
    // Another decimal separator is the one the settings name.
    EXPECT_TRUE(FiltraTeclaEdit(Numerico(15, 2), U',', "12", 2, false, false, ',').Aceptada);
}

// The capital is delivered by changing the returned key, not the text, so whoever calls the filter
// has to insert Tecla and not the key that was typed.
TEST(EditReglas, AProperNameStartsWithACapital) {
    TvrnTipoEdit t;
    t.SetteNombre(true);
    EXPECT_EQ(FiltraTeclaEdit(t, U'j', "", 0, false, false, '.').Tecla, U'J');
    EXPECT_EQ(FiltraTeclaEdit(t, U'j', "Ana", 3, false, false, '.').Tecla, U'j');
    EXPECT_EQ(FiltraTeclaEdit(t, U'1', "", 0, false, false, '.').Tecla, U'1');
    t.SetteNombre(false);
    EXPECT_EQ(FiltraTeclaEdit(t, U'j', "", 0, false, false, '.').Tecla, U'j');
    // A text box refuses nothing.
    EXPECT_TRUE(FiltraTeclaEdit(t, U'%', "", 0, false, false, '.').Aceptada);
}

TEST(EditReglas, BackgroundColour) {
    // Named variables because the second argument is a pointer with three states: null, false and
    // true. The window colour needs the first argument true and the second either null or pointing
    // to false.
    const bool si = true, no = false;
    EXPECT_EQ(ColorFondoEdit(true, nullptr), cfeWindow);
    EXPECT_EQ(ColorFondoEdit(false, nullptr), cfeBtnFace);
    EXPECT_EQ(ColorFondoEdit(true, &no), cfeWindow);
    EXPECT_EQ(ColorFondoEdit(true, &si), cfeBtnFace);
    EXPECT_EQ(ColorFondoEdit(false, &no), cfeBtnFace);
}

TEST(EditReglas, FieldKeyFilter) {
    // This filter takes its settings as separate arguments and has no scale, so unlike
    // FiltraTeclaEdit it cannot refuse a separator for an integer box. It also lets most letters
    // through in a number, where the other one refuses them.
    struct Caso {
        char32_t tecla;
        const char* texto;
        int posicion;
        // Five flags in a row that the compiler cannot tell apart: swapping two in a table row
        // still builds and tests another case.
        bool todo, soloLectura, numerico, negativos, nombre;
        bool aceptada;
        char32_t resultado;
        const char* nota;
    };
    const Caso casos[] = {
        {U'x', "", 0, false, true, false, true, false, false, U'x', "read-only refuses text"},
        {U' ', "ab", 2, false, true, false, true, false, false, U' ', "read-only refuses the blank"},
        {U'5', "12", 2, false, true, true, true, false, false, U'5', "read-only refuses digits too"},
        {U'+', "", 0, false, false, true, true, false, false, U'+', "no plus sign in a number"},
        {U'E', "1", 1, false, false, true, true, false, false, U'E', "no exponent"},
        {U'e', "1", 1, false, false, true, true, false, false, U'e', "no exponent, lower case"},
        {U'-', "", 0, false, false, true, true, false, true, U'-', "minus at the start"},
        {U'-', "12", 1, false, false, true, true, false, false, U'-', "minus inside"},
        {U'-', "-12", 0, false, false, true, true, false, false, U'-', "a second minus"},
        {U'-', "-12", 3, true, false, true, true, false, true, U'-', "minus over the whole text"},
        {U'-', "", 0, false, false, true, false, false, false, U'-', "negatives refused"},
        {U'.', "1.5", 3, false, false, true, true, false, false, U'.', "a second separator"},
        {U'.', "1.5", 3, true, false, true, true, false, true, U'.', "separator over the whole text"},
        {U'x', "1", 1, false, false, true, true, false, true, U'x', "other letters reach the field"},
        {U'-', "ab", 2, false, false, false, true, false, true, U'-', "a text field takes anything"},
        {U'j', "", 0, false, false, false, true, true, true, U'J', "name starts upper case"},
        {U'j', "A", 1, false, false, false, true, true, true, U'j', "only at the start"},
        {U'ñ', "", 0, false, false, false, true, true, true, U'ñ', "only a to z"},
    };
    for (const auto& c : casos) {
        const TTeclaEdit r = FiltraTeclaDBEdit(c.tecla, c.texto, c.posicion, c.todo, c.soloLectura, c.numerico,
                                               c.negativos, c.nombre, '.');
        EXPECT_EQ(r.Aceptada, c.aceptada) << c.nota;
        // The resulting key is compared only for accepted keys; in a refused row resultado is just
        // a filler.
        if (r.Aceptada) {
            EXPECT_EQ(r.Tecla, c.resultado) << c.nota;
        }
    }
    // The separator is the one the settings name at the time of the key.
    EXPECT_FALSE(FiltraTeclaDBEdit(U',', "1,5", 3, false, false, true, true, false, ',').Aceptada);
    // The point in the text is not the separator in force, so the comma counts as the first one
    // and passes.
    EXPECT_TRUE(FiltraTeclaDBEdit(U',', "1.5", 3, false, false, true, true, false, ',').Aceptada);
}
