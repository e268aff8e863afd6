// The field formats of the document data set, as rules on values: the text shown for a stored
// value and the value stored for a typed text, for each kind of format.
#include "IBDataSetFormatosVrn.h"

#include "DateTimeVrn.h"
#include "FormatSettingsVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vrn;

namespace {

// Checks both directions of a field format: LeeFormatoCampo parses the format text once, then
// TextoConFormato produces what is shown and ValorDeTexto what is stored. The display table uses
// this struct, while the storing table goes through a helper that flattens values, nulls and
// errors into one string. The two directions are not exact inverses, since a segmented code that
// is too long is shown whole but cut when typed.
struct CasoTexto {
    std::string formato;
    TDAValue valor;
    TFieldType tipo;
    bool mostrar;
    std::string esperado;
};

// The stored value's text, "<nulo>" for null, or the error's text.
std::string Captura(const std::string& formato, const std::string& texto, TFieldType tipo) {
    try {
        // The field name is passed only so that it can appear in the error text, which is why the
        // expected messages below mention CAMPO.
        const TDAValue v = ValorDeTexto(LeeFormatoCampo(formato), texto, tipo, "CAMPO");
        // Null gets a marker of its own so that it cannot be confused with an empty string. Only
        // the text of the value is compared, so a row does not prove the type in which it is
        // stored.
        return v.IsNull() ? "<nulo>" : v.AsString();
    } catch (const EVrnError& e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

// For S-325 the character after the S is the separator and each digit is a group length, so
// 1234567890 splits into 123, 45 and 67890. Folios drop the zeros between series and number,
// AB0000012 giving AB12. P falls back to the stored text when it is no folio, as with "pedido 7".
// A value missing from a list shows as empty instead of raising an error.
TEST(IBDataSetFormatos, TheShownTextOfEachClass) {
    const TDAValue nulo;
    const std::vector<CasoTexto> casos = {
        {"{1=Activo;2=Baja}", TDAValue::FromInteger(2), ftSmallint, true, "Baja"},
        {"{1=Activo;2=Baja}", TDAValue::FromInteger(3), ftSmallint, true, ""},
        {"{A=Alta;B=}", TDAValue::FromText("B"), ftString, true, ""},
        // Grouped for display, plain for editing.
        {"[12;2;2;N]", TDAValue::FromFloat(1234.5L), ftFloat, true, "1,234.50"},
        {"[12;2;2;N]", TDAValue::FromFloat(1234.5L), ftFloat, false, "1234.50"},
        {"[12;2;2;N]", nulo, ftFloat, true, ""},
        {"[8;0;0;N]", TDAValue::FromInteger(-32768), ftSmallint, true, "-32,768"},
        {"F", TDAValue::FromText("AB0000012"), ftString, true, "AB12"},
        {"F", TDAValue::FromText("_00000001"), ftString, true, ""},
        {"F", nulo, ftString, true, ""},
        {"P", TDAValue::FromText("AB0000012"), ftString, true, "AB12"},
        {"P", TDAValue::FromText("_00000001"), ftString, true, ""},
        {"P", TDAValue::FromText("pedido 7"), ftString, true, "pedido 7"},
        {"P", TDAValue::FromText(" - "), ftString, true, ""},
        {"D", TDAValue::FromDateTime(EncodeDate(2026, 1, 5)), ftDate, true, "05/ene/2026"},
        {"D", TDAValue::FromDateTime(EncodeDateTime(2025, 12, 31, 23, 0, 0, 0)), ftDateTime, true, "31/dic/2025"},
        {"D", nulo, ftDate, true, ""},
        {"T", TDAValue::FromDateTime(EncodeTime(14, 30, 5, 0)), ftTime, true, "02:30:05 PM"},
        {"T", TDAValue::FromDateTime(EncodeTime(9, 0, 0, 0)), ftTime, true, "09:00:00 AM"},
        {"S-325", TDAValue::FromText("1234567890"), ftString, true, "123-45-67890"},
        {"S-325", TDAValue::FromText("12345"), ftString, true, "123-45"},
        // Written by other means: nothing of it is hidden.
        {"S-325", TDAValue::FromText("123456789012"), ftString, true, "123-45-67890-12"},
        {"S.22", TDAValue::FromText("0102"), ftString, true, "01.02"},
        {"S-325", nulo, ftString, true, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TextoConFormato(LeeFormatoCampo(c.formato), c.valor, c.tipo, c.mostrar), c.esperado)
            << c.formato << " " << c.valor.AsString();
}

// Storing is stricter than showing: text absent from a list is an error, and list matching
// respects case. Blank numeric text becomes 0, while blank folios and segmented codes become null.
// Folios are filled with zeros to nine characters, so AB12 becomes AB0000012. F stores null for
// text that is no folio, where P keeps it.
TEST(IBDataSetFormatos, TheStoredValueOfTheTypedText) {
    struct Caso {
        std::string formato;
        std::string texto;
        TFieldType tipo;
        std::string esperado;
    };
    const std::string conversion = "error: Error en conversión de tipos para CAMPO";
    // Thousands separators must stand at proper groups of three, so 1,234.50 passes but 12,34
    // fails. Rounding takes a half away from zero: -1,234,567.005 becomes -1234567.01. An integer
    // field accepts 5.00 under a two-decimal format, but 5.5 is an error. The range message
    // repeats the number as typed, commas included. For S-325, 1-2-3 fills its groups to 001, 02
    // and 00003, and digits beyond the tenth are dropped.
    const std::vector<Caso> casos = {
        {"{1=Activo;2=Baja}", "Baja", ftSmallint, "2"},
        {"{1=Activo;2=Baja}", "baja", ftSmallint, conversion},
        {"{1=Activo;2=Baja}", "", ftSmallint, conversion},
        // Numbers: rounded to the format's decimals, the display's grouping accepted.
        {"[12;2;2;N]", "3.14159", ftFloat, "3.14"},
        {"[12;2;2;N]", "1,234.50", ftFloat, "1234.5"},
        {"[12;2;2;N]", "-1,234,567.005", ftFMTBcd, "-1234567.01"},
        {"[12;2;2;N]", "", ftFloat, "0"},
        {"[12;2;2;N]", "  ", ftFMTBcd, "0"},
        {"[12;2;2;N]", "abc", ftFloat, conversion},
        {"[12;2;2;N]", "12,34", ftFloat, conversion},
        {"[12;2;2;N]", "1,2345.5", ftFloat, conversion},
        {"[12;2;2;N]", "1.234,5", ftFloat, conversion},
        {"[12;2;2;N]", "Error", ftFloat, conversion},
        {"[6;0;0;N]", "1,234", ftSmallint, "1234"},
        {"[6;0;0;N]", "-32768", ftSmallint, "-32768"},
        {"[6;2;2;N]", "5.00", ftInteger, "5"},
        {"[6;0;0;N]", "5.5", ftInteger, conversion},
        {"[6;0;0;N]", "40000", ftSmallint,
         "error: El valor 40000 está fuera del rango permitido para CAMPO (-32768 a 32767)"},
        {"[12;0;0;N]", "3,000,000,000", ftInteger,
         "error: El valor 3,000,000,000 está fuera del rango permitido para CAMPO (-2147483648 a 2147483647)"},
        {"[20;0;0;N]", "3,000,000,000", ftLargeint, "3000000000"},
        {"[6;0;0;N]", "", ftSmallint, "0"},
        // Folios.
        {"F", "AB12", ftString, "AB0000012"},
        {"F", "12", ftString, "000000012"},
        {"F", "A-1", ftString, "<nulo>"},
        {"P", "AB12", ftString, "AB0000012"},
        {"P", "pedido 7", ftString, "pedido 7"},
        {"P", "   ", ftString, "<nulo>"},
        // Segmented codes: each group filled on the left, missing groups all zeros.
        {"S-325", "123-45-67890", ftString, "1234567890"},
        {"S-325", "1234567890", ftString, "1234567890"},
        {"S-325", "1-2-3", ftString, "0010200003"},
        {"S-325", "12345", ftString, "1234500000"},
        {"S-325", "1--2", ftString, "0010000002"},
        {"S-325", "12", ftString, "0120000000"},
        {"S-325", "123456789012", ftString, "1234567890"},
        // A separator of two bytes is still one character to skip.
        {"S-325", "123·45·67890", ftString, "1234567890"},
        {"S-325", " ", ftString, "<nulo>"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Captura(c.formato, c.texto, c.tipo), c.esperado) << c.formato << " \"" << c.texto << "\"";
}

TEST(IBDataSetFormatos, FormatsWithoutARuleOfTheirOwn) {
    // Format letters are case-sensitive and must match the whole text, so "f" and "DD" have no
    // rule. A segmented format needs at least one group, and each group length must be a digit
    // other than zero.
    for (const std::string formato : {"", "X", "S-", "S-3a", "S-30", "DD", "f"})
        EXPECT_EQ(LeeFormatoCampo(formato).Clase, TClaseFormato::Ninguno) << formato;
    // Dates and times keep the field's own reading of typed text.
    EXPECT_FALSE(FormatoConEdicion(LeeFormatoCampo("D")));
    EXPECT_FALSE(FormatoConEdicion(LeeFormatoCampo("T")));
    EXPECT_TRUE(FormatoConEdicion(LeeFormatoCampo("S-325")));
    // The four parts are width, decimals, minimum decimals and letters, in that order. Distinct
    // numbers make a swap of two parts show up.
    const TFormatoCampo n = LeeFormatoCampo("[15;4;2;Nc]");
    EXPECT_EQ(n.Clase, TClaseFormato::Numero);
    EXPECT_EQ(n.Ancho, 15);
    EXPECT_EQ(n.Decimales, 4);
    EXPECT_EQ(n.MinDecimales, 2);
    EXPECT_EQ(n.Letras, "Nc");
}

// The "D" format's month names are the product's Spanish (Mexico) ones whatever the machine runs.
TEST(IBDataSetFormatos, TheMonthsAreThoseOfMexicanSpanish) {
    const std::array<std::string, 12> meses = {"ene", "feb", "mar", "abr", "may", "jun",
                                               "jul", "ago", "sep", "oct", "nov", "dic"};
    EXPECT_EQ(FormatSettings().ShortMonthNames, meses);
    // Months count from 1 but the array from 0, so m = 1 reads meses[0] and expects 01/ene/2026.
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(TextoConFormato(LeeFormatoCampo("D"), TDAValue::FromDateTime(EncodeDate(2026, m, 1)), ftDate, true),
                  "01/" + meses[static_cast<std::size_t>(m - 1)] + "/2026");
}
