#include "LibroExcelVrn.h"

#include "DateTimeVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

using namespace vrn;

namespace {

TvrnCeldaNueva Texto(std::uint32_t columna, std::string texto, bool titulo = false) {
    TvrnCeldaNueva c;
    c.Columna = columna;
    c.Tipo = TvrnTipoCelda::Texto;
    c.Texto = std::move(texto);
    c.Estilo.Titulo = titulo;
    return c;
}

TvrnCeldaNueva Numero(std::uint32_t columna, double numero, TvrnFormatoNumero formato) {
    TvrnCeldaNueva c;
    c.Columna = columna;
    c.Tipo = TvrnTipoCelda::Numero;
    c.Numero = numero;
    c.Estilo.Formato = formato;
    return c;
}

} // namespace

TEST(LibroExcel, NumbersDatesAndTimesShowTheSameForBothFormats) {
    struct Case {
        double valor;
        const char* texto;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {3, "3"},
        {-400, "-400"},
        {1234567.891, "1234567.891"},
        {0.1 + 0.2, "0.3"}, // fifteen significant digits, not the binary noise
        {-0.5, "-0.5"},
        {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123456789012345678.0, "123456789012346000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextoNumeroPlano(c.valor), c.texto) << c.valor;

    const TDateTime dia = EncodeDate(2024, 3, 5);
    EXPECT_EQ(TextoFecha(dia), "05/03/2024");
    EXPECT_EQ(TextoHora(EncodeTime(7, 8, 9, 0)), "07:08:09");
    EXPECT_EQ(TextoFechaHora(dia + EncodeTime(23, 59, 59, 0)), "05/03/2024 23:59:59");

    // The spreadsheet's serials equal TDateTime from 1 March 1900; before, they count a day more
    // (its 29 February 1900 that never was).
    EXPECT_EQ(SerialDeFecha(dia), dia);
    EXPECT_EQ(SerialDeFecha(EncodeDate(1900, 1, 1)), 1);
    EXPECT_EQ(SerialDeFecha(EncodeDate(1900, 2, 28)), 59);
    EXPECT_EQ(SerialDeFecha(EncodeDate(1900, 3, 1)), 61);
    for (double serial : {1.0, 59.0, 61.0, 45356.25, 0.5})
        EXPECT_EQ(SerialDeFecha(FechaDeSerial(serial)), serial) << serial;
    EXPECT_EQ(TextoFecha(FechaDeSerial(60)), "01/03/1900");
}

TEST(LibroExcel, WidthsFollowTheWidestValueAsShown) {
    TvrnLibroExcel libro(TvrnFormatoLibro::Xlsx);
    libro.AgregaRenglon({Texto(0, "Clave", true), Texto(1, "Nombre", true), Texto(3, "Fecha", true)});
    libro.AgregaRenglon({Numero(0, -1234567.5, TvrnFormatoNumero::DosDecimales), Texto(1, "Ana"),
                         Numero(3, 45356, TvrnFormatoNumero::Fecha)});
    libro.AgregaRenglon({Numero(0, 5, TvrnFormatoNumero::Entero), Texto(1, "línea uno\nla segunda, más larga")});
    const std::vector<double> anchos = libro.AnchosColumnas();
    ASSERT_EQ(anchos.size(), 4u);
    EXPECT_EQ(anchos[0], 13 + 2); // "-1,234,567.50"
    EXPECT_EQ(anchos[1], 21 + 2); // the longest line, in characters
    EXPECT_EQ(anchos[2], 0);      // nothing written there
    EXPECT_EQ(anchos[3], 10 + 2); // dd/mm/yyyy, wider than the bold "Fecha"
}

TEST(LibroExcel, RowsBeyondWhatTheFormatHoldsAreRefusedWhole) {
    TvrnLibroExcel xls(TvrnFormatoLibro::Xls);
    for (int i = 0; i < 65536; ++i)
        xls.AgregaRenglon({});
    EXPECT_THROW(xls.AgregaRenglon({Texto(0, "uno de más")}), EVrnError);
    EXPECT_EQ(xls.NumRenglones(), 65536u);

    TvrnLibroExcel libro(TvrnFormatoLibro::Xls);
    EXPECT_THROW(libro.AgregaRenglon({Texto(0, "a"), Texto(256, "b")}), EVrnError);
    EXPECT_THROW(libro.AgregaRenglon({Texto(0, std::string(32768, 'x'))}), EVrnError);
    EXPECT_EQ(libro.NumRenglones(), 0u);
    EXPECT_EQ(libro.NumTextos(), 0u);
    libro.AgregaRenglon({Texto(0, std::string(32767, 'x')), Texto(255, "b")});
    EXPECT_EQ(libro.NumRenglones(), 1u);

    TvrnLibroExcel xlsx(TvrnFormatoLibro::Xlsx);
    xlsx.AgregaRenglon({Texto(16383, "última")});
    EXPECT_THROW(xlsx.AgregaRenglon({Texto(16384, "fuera")}), EVrnError);
}

TEST(LibroExcel, TextsAreKeptOnceAndEmptyTextsAreNoValue) {
    TvrnLibroExcel libro(TvrnFormatoLibro::Xls);
    libro.AgregaRenglon({Texto(0, "a"), Texto(1, "b"), Texto(2, "")});
    libro.AgregaRenglon({Texto(1, "a"), Texto(0, "a"), Texto(0, "c")}); // column 0 given twice
    EXPECT_EQ(libro.NumTextos(), 3u);
    EXPECT_EQ(libro.NumCeldasTexto(), 4u);
    const auto primera = libro.Renglon(0);
    ASSERT_EQ(primera.size(), 3u);
    EXPECT_EQ(primera[2].Tipo, TvrnTipoCelda::Vacia);
    const auto segunda = libro.Renglon(1);
    ASSERT_EQ(segunda.size(), 2u);
    EXPECT_EQ(libro.TextoDe(segunda[0]), "c");
    EXPECT_EQ(libro.TextoDe(segunda[1]), "a");
}

TEST(LibroExcel, ASheetReadIsOrderedByRowAndColumn) {
    TvrnHojaLeida hoja;
    hoja.Agrega(2, 1, true, "c");
    hoja.Agrega(0, 3, false, "1");
    hoja.Agrega(0, 0, true, "a");
    hoja.Agrega(0, 3, false, "2"); // given twice: the last stays
    hoja.Agrega(1, 0, true, "");   // an empty text is no cell
    hoja.Termina();
    ASSERT_EQ(hoja.NumRenglones(), 3u);
    const auto r0 = hoja.Renglon(0);
    ASSERT_EQ(r0.size(), 2u);
    EXPECT_EQ(hoja.TextoDe(r0[0]), "a");
    EXPECT_TRUE(r0[0].EsTexto);
    EXPECT_EQ(r0[1].Columna, 3u);
    EXPECT_EQ(hoja.TextoDe(r0[1]), "2");
    EXPECT_TRUE(hoja.Renglon(1).empty());
    EXPECT_EQ(hoja.TextoDe(hoja.Renglon(2)[0]), "c");
    EXPECT_TRUE(hoja.Renglon(3).empty());

    TvrnHojaLeida vacia;
    vacia.Termina();
    EXPECT_EQ(vacia.NumRenglones(), 0u);
}
