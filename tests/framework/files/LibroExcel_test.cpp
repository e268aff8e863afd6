/*
 * Checks Excel workbooks from three sides: the value conversions, the in-memory workbook and sheet
 * types, and files saved and read back as .xls and .xlsx. Small builders make cells, AgregaRenglon
 * collects them row by row, and GuardaLibroXls or GuardaLibroXlsx writes the file. What comes back
 * is flattened into lines of row, column, kind and value, so one expected list can serve both
 * formats. A Python script using openpyxl and xlrd gives a second opinion on some files, so a
 * writer and reader that share a mistake do not simply agree with each other. Inputs with
 * formulas, error values or unusual record layouts are put together by hand instead of through the
 * workbook type.
 */
#include "LibroExcelVrn.h"

#include "DateTimeVrn.h"
#include "LibroXlsPrueba.h"
#include "LibroXlsVrn.h"
#include "LibroXlsxVrn.h"
#include "ProcesoExternoVrn.h"
#include "ScratchDir.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vrn;
using namespace vrntest;

namespace {

// Leaves the number format at its default; titulo marks a heading, whose bold style also counts
// when column widths are worked out.
TvrnCeldaNueva Texto(std::uint32_t columna, std::string texto, bool titulo = false) {
    TvrnCeldaNueva c;
    c.Columna = columna;
    c.Tipo = TvrnTipoCelda::Texto;
    c.Texto = std::move(texto);
    c.Estilo.Titulo = titulo;
    return c;
}

// Dates and times go through here too, as day serials: 45356 with the Fecha format is 05/03/2024,
// while the same number with Entero is only a number. The format alone tells them apart.
TvrnCeldaNueva Numero(std::uint32_t columna, double numero, TvrnFormatoNumero formato) {
    TvrnCeldaNueva c;
    c.Columna = columna;
    c.Tipo = TvrnTipoCelda::Numero;
    c.Numero = numero;
    c.Estilo.Formato = formato;
    return c;
}

TvrnCeldaNueva Booleano(std::uint32_t columna, bool valor) {
    TvrnCeldaNueva c;
    c.Columna = columna;
    c.Tipo = TvrnTipoCelda::Booleano;
    c.Booleano = valor;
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
    // The plain text never uses an exponent or a negative zero. Digits past the fifteenth are
    // rounded and then filled with zeros, so 123456789012345678 keeps 123456789012346 and gains
    // three zeros.
    for (const auto& c : cases)
        EXPECT_EQ(TextoNumeroPlano(c.valor), c.texto) << c.valor;

    // A TDateTime holds days in its whole part and the time as a fraction of a day, which is why a
    // date and a time can simply be added.
    const TDateTime dia = EncodeDate(2024, 3, 5);
    EXPECT_EQ(TextoFecha(dia), "05/03/2024");
    EXPECT_EQ(TextoHora(EncodeTime(7, 8, 9, 0)), "07:08:09");
    EXPECT_EQ(TextoFechaHora(dia + EncodeTime(23, 59, 59, 0)), "05/03/2024 23:59:59");

    // The spreadsheet's serials equal TDateTime from 1 March 1900; before, they count a day more
    // (its 29 February 1900 that never was).
    EXPECT_EQ(SerialDeFecha(dia), dia);
    // TDateTime counts from 30 December 1899, so 1 January 1900 is day 2 but serial 1, and 28
    // February is day 60 but serial 59. On 1 March both are 61.
    EXPECT_EQ(SerialDeFecha(EncodeDate(1900, 1, 1)), 1);
    EXPECT_EQ(SerialDeFecha(EncodeDate(1900, 2, 28)), 59);
    EXPECT_EQ(SerialDeFecha(EncodeDate(1900, 3, 1)), 61);
    // Serial 60 is left out because it cannot make the round trip: it reads as 1 March 1900, and
    // that day converts back to 61. The 0.5 covers a time with no day, and 45356.25 a day at
    // 06:00.
    for (double serial : {1.0, 59.0, 61.0, 45356.25, 0.5})
        EXPECT_EQ(SerialDeFecha(FechaDeSerial(serial)), serial) << serial;
    // The day that never existed is shown as the day after it, so serials 60 and 61 give the same
    // date.
    EXPECT_EQ(TextoFecha(FechaDeSerial(60)), "01/03/1900");

    // A date that would show past 31/12/9999, also only once its time is rounded to the second,
    // shows as its number.
    struct CasoValor {
        // Serial 2958465 is 31/12/9999. A fraction of .99999999 is 86399.999 seconds, which rounds
        // to 86400 and so into the next day, while .99999 is 86399.1 and stays at 23:59:59. The
        // class matters as well: shown as Fecha the time is not rounded in, so the first serial is
        // still a valid date.
        double serial;
        TvrnClaseNumero clase;
        const char* texto;
    } valores[] = {
        {2958465.99999999, TvrnClaseNumero::FechaHora, "2958465.99999999"},
        {2958465.99999, TvrnClaseNumero::FechaHora, "31/12/9999 23:59:59"},
        {2958465.99999999, TvrnClaseNumero::Fecha, "31/12/9999"},
        {2958466, TvrnClaseNumero::Fecha, "2958466"},
        {45327.5, TvrnClaseNumero::FechaHora, "05/02/2024 12:00:00"},
    };
    for (const auto& c : valores)
        EXPECT_EQ(TextoDeValor(c.serial, c.clase, false), c.texto) << c.serial;
}

TEST(LibroExcel, WidthsFollowTheWidestValueAsShown) {
    // Each width is the longest shown text of the column plus 2, so the number format counts:
    // -1234567.5 with two decimals takes 13 characters because of its sign, separators and second
    // decimal.
    TvrnLibroExcel libro(TvrnFormatoLibro::Xlsx);
    libro.AgregaRenglon({Texto(0, "Clave", true), Texto(1, "Nombre", true), Texto(3, "Fecha", true)});
    libro.AgregaRenglon({Numero(0, -1234567.5, TvrnFormatoNumero::DosDecimales), Texto(1, "Ana"),
                         Numero(3, 45356, TvrnFormatoNumero::Fecha)});
    // A text with line breaks is measured line by line. The second line has 21 characters but 22
    // bytes, since á takes two in UTF-8, so counting bytes would give a wider column.
    libro.AgregaRenglon({Numero(0, 5, TvrnFormatoNumero::Entero), Texto(1, "línea uno\nla segunda, más larga")});
    // Column 4 gets FALSO here and VERDADERO in the next row, so its width must come from the
    // wider of the two, while column 6 only ever holds FALSO.
    libro.AgregaRenglon({Booleano(4, false), Numero(5, 45356.5, TvrnFormatoNumero::FechaHora), Booleano(6, false)});
    libro.AgregaRenglon({Booleano(4, true)});
    const std::vector<double> anchos = libro.AnchosColumnas();
    // The highest column used is 6, so there are seven entries, and column 2, which is never
    // written, keeps its place with a width of 0.
    ASSERT_EQ(anchos.size(), 7u);
    EXPECT_EQ(anchos[0], 13 + 2); // "-1,234,567.50"
    EXPECT_EQ(anchos[1], 21 + 2); // the longest line, in characters
    EXPECT_EQ(anchos[2], 0);      // nothing written there
    EXPECT_EQ(anchos[3], 10 + 2); // dd/mm/yyyy, wider than the bold "Fecha"
    EXPECT_EQ(anchos[4], 9 + 2);  // "VERDADERO", as the users' spreadsheet shows it
    EXPECT_EQ(anchos[5], 19 + 2); // dd/mm/yyyy hh:mm:ss
    EXPECT_EQ(anchos[6], 5 + 2);  // "FALSO"
}

TEST(LibroExcel, SheetNamesAreMadeValidForBothFormats) {
    const std::string ene = "\u00f1";      // two bytes, one character
    const std::string cara = "\U0001F600"; // one character, two as the spreadsheet counts them
    // The string constructor that repeats a char works on single bytes, so characters of several
    // bytes need this loop.
    const auto repite = [](const std::string& s, int veces) {
        std::string r;
        for (int i = 0; i < veces; ++i)
            r += s;
        return r;
    };
    const std::string a30(30, 'a');
    // The limit is 31 units as UTF-16 counts them, not bytes: forty ñ are cut to 31, which is 62
    // bytes. With the emoji counting as two, "a", the emoji and 28 "b" make exactly 31, whereas 30
    // "a" and the emoji make 32, so the whole emoji goes. Apostrophes are stripped at both ends
    // before the cut and once more after it, because the cut can expose a new one. A name left
    // empty or blank becomes Hoja1.
    struct Case {
        std::string nombre, valido;
    } cases[] = {
        {"Artículos", "Artículos"},
        {"Ventas de O'Hara", "Ventas de O'Hara"},
        {"", "Hoja1"},
        {"   ", "Hoja1"},
        {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
        {"?", "_"},
        {"uno\tdos\nfin\x7f", "uno_dos_fin_"},
        {"'Ventas'", "Ventas"},
        {"''Ventas'''", "Ventas"},
        {"'''", "Hoja1"},
        {"' '", "Hoja1"},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(40, 'a'), std::string(31, 'a')},
        {a30 + "'b", a30},                                  // the cut leaves an apostrophe at the end
        {"'" + std::string(31, 'a'), std::string(31, 'a')}, // stripped before the cut
        {repite(ene, 40), repite(ene, 31)},
        {"a" + cara + repite("b", 28) + "c", "a" + cara + repite("b", 28)},
        {a30 + cara, a30}, // never half a character
        {"mal\xff", "mal\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NombreHojaValido(c.nombre), c.valido) << c.nombre;

    // The setter applies the same cleaning, so NombreHoja may differ from the name that was given.
    // A caller that needs the real name has to ask for it afterwards.
    TvrnLibroExcel libro(TvrnFormatoLibro::Xlsx);
    EXPECT_EQ(libro.NombreHoja(), "Hoja1");
    libro.SetNombreHoja("Precios: 2024/2025");
    EXPECT_EQ(libro.NombreHoja(), "Precios_ 2024_2025");
}

TEST(LibroExcel, RowsBeyondWhatTheFormatHoldsAreRefusedWhole) {
    TvrnLibroExcel xls(TvrnFormatoLibro::Xls);
    // Rows without cells count towards the limit too, so 65536 empty ones fill an .xls sheet and
    // the next row is refused whatever it holds.
    for (int i = 0; i < 65536; ++i)
        xls.AgregaRenglon({});
    EXPECT_THROW(xls.AgregaRenglon({Texto(0, "uno de más")}), EVrnError);
    EXPECT_EQ(xls.NumRenglones(), 65536u);

    // The first cell of the refused row is valid on its own. With both counts still at zero
    // afterwards, the row must be checked completely before any of its texts are stored; otherwise
    // "a" would stay behind without a cell.
    TvrnLibroExcel libro(TvrnFormatoLibro::Xls);
    EXPECT_THROW(libro.AgregaRenglon({Texto(0, "a"), Texto(256, "b")}), EVrnError);
    EXPECT_THROW(libro.AgregaRenglon({Texto(0, std::string(32768, 'x'))}), EVrnError);
    EXPECT_EQ(libro.NumRenglones(), 0u);
    EXPECT_EQ(libro.NumTextos(), 0u);
    // The largest values still accepted: 32767 characters in one text and column index 255, the
    // last of 256.
    libro.AgregaRenglon({Texto(0, std::string(32767, 'x')), Texto(255, "b")});
    EXPECT_EQ(libro.NumRenglones(), 1u);

    // The wider format has 16384 columns, so index 16383 is the last one that fits.
    TvrnLibroExcel xlsx(TvrnFormatoLibro::Xlsx);
    xlsx.AgregaRenglon({Texto(16383, "última")});
    EXPECT_THROW(xlsx.AgregaRenglon({Texto(16384, "fuera")}), EVrnError);
}

TEST(LibroExcel, TextsAreKeptOnceAndEmptyTextsAreNoValue) {
    TvrnLibroExcel libro(TvrnFormatoLibro::Xls);
    // The empty text keeps its cell in the row, so the row still has three, but its type becomes
    // Vacia and it adds nothing to the stored texts.
    libro.AgregaRenglon({Texto(0, "a"), Texto(1, "b"), Texto(2, "")});
    libro.AgregaRenglon({Texto(1, "a"), Texto(0, "a"), Texto(0, "c")}); // column 0 given twice
    // The three texts are a, b and c. The four text cells are a and b in the first row, and c and
    // a in the second: the "a" first given for column 0 is replaced by "c" and no longer counted.
    EXPECT_EQ(libro.NumTextos(), 3u);
    EXPECT_EQ(libro.NumCeldasTexto(), 4u);
    const auto primera = libro.Renglon(0);
    ASSERT_EQ(primera.size(), 3u);
    EXPECT_EQ(primera[2].Tipo, TvrnTipoCelda::Vacia);
    // Cells come back in column order although column 1 was given first, so index 0 is column 0
    // here.
    const auto segunda = libro.Renglon(1);
    ASSERT_EQ(segunda.size(), 2u);
    EXPECT_EQ(libro.TextoDe(segunda[0]), "c");
    EXPECT_EQ(libro.TextoDe(segunda[1]), "a");
}

TEST(LibroExcel, ASheetReadIsOrderedByRowAndColumn) {
    // Cells may arrive in any order and more than once. Termina is what closes the loading, and
    // rows are asked for only after it.
    TvrnHojaLeida hoja;
    hoja.Agrega(2, 1, true, "c");
    hoja.Agrega(0, 3, false, "1");
    hoja.Agrega(0, 0, true, "a");
    hoja.Agrega(0, 3, false, "2"); // given twice: the last stays
    hoja.Agrega(1, 0, true, "");   // an empty text is no cell
    hoja.Termina();
    // The count reaches up to the last row with a cell, row 2, so row 1 is included even though
    // its only text was empty. Asking for row 3, past the end, gives an empty row and not an
    // error.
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

    // A sheet that never received a cell can be finished as well, and has no rows.
    TvrnHojaLeida vacia;
    vacia.Termina();
    EXPECT_EQ(vacia.NumRenglones(), 0u);
}

namespace {

// What an independent reader sees in a workbook (openpyxl for .xlsx, xlrd for .xls): the first
// sheet's name, then each cell with a value as row, column, kind (s text, n number, b Boolean,
// d date and time), value and number format.
constexpr const char* kLectorIndependiente = R"PY(
import sys
path = sys.argv[1]
out = []
if path.endswith('.xlsx'):
    import openpyxl, datetime
    wb = openpyxl.load_workbook(path)
    out.append("sheet " + wb.sheetnames[0])
    for row in wb.worksheets[0].iter_rows():
        for c in row:
            v = c.value
            if v is None: continue
            if isinstance(v, bool): kind, v = 'b', str(v)
            elif isinstance(v, datetime.datetime): kind, v = 'd', v.strftime('%Y-%m-%d %H:%M:%S')
            elif isinstance(v, str): kind = 's'
            else: kind, v = 'n', repr(float(v))
            out.append("%d %d %s %s|%s" % (c.row - 1, c.column - 1, kind, v, c.number_format))
else:
    import xlrd
    b = xlrd.open_workbook(path, formatting_info=True)
    out.append("sheet " + b.sheet_names()[0])
    s = b.sheet_by_index(0)
    for r in range(s.nrows):
        for c in range(s.ncols):
            x = s.cell(r, c)
            if x.ctype in (0, 6): continue
            fmt = b.format_map[b.xf_list[x.xf_index].format_key].format_str
            if x.ctype == 4: kind, v = 'b', str(bool(x.value))
            elif x.ctype == 3: kind, v = 'd', '%04d-%02d-%02d %02d:%02d:%02d' % xlrd.xldate_as_tuple(x.value, b.datemode)
            elif x.ctype == 1: kind, v = 's', x.value
            else: kind, v = 'n', repr(float(x.value))
            out.append("%d %d %s %s|%s" % (r, c, kind, v, fmt))
sys.stdout.buffer.write(("\n".join(out) + "\n").encode('utf-8'))
)PY";

// Runs the script above on one file and returns its output line by line, the sheet name first.
// Each cell must fit on one line, so a text with a line break would be split over two entries.
std::vector<std::string> LeeIndependiente(const std::string& ruta) {
    TvrnProgramaExterno p;
    p.Programa = "/usr/bin/python3"; // the one that sees the system's readers
    p.Argumentos = {"-c", kLectorIndependiente, ruta};
    p.Entrada = TvrnFlujoProceso::Nulo();
    p.Salida = TvrnFlujoProceso::Captura();
    p.Error = TvrnFlujoProceso::Captura();
    const TvrnFinProceso fin = EjecutaProceso(p);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. After a
    // failure the lines read so far are still returned, and the captured error output shows what
    // Python complained about.
    EXPECT_EQ(fin.Codigo, 0) << fin.Error;
    std::vector<std::string> lineas;
    std::istringstream in(fin.Salida);
    for (std::string linea; std::getline(in, linea);)
        lineas.push_back(linea);
    return lineas;
}

// Each cell our own reader gives: row, column, "t" for a text cell or "v" for a value, and text.
std::vector<std::string> LeePropio(const TvrnHojaLeida& hoja) {
    std::vector<std::string> lineas;
    // Rows without cells add no line, so a gap in the sheet can be seen only by the row numbers at
    // the start of the lines.
    for (std::size_t r = 0; r < hoja.NumRenglones(); ++r)
        for (const auto& c : hoja.Renglon(r))
            lineas.push_back(std::to_string(r) + " " + std::to_string(c.Columna) + (c.EsTexto ? " t " : " v ") +
                             std::string(hoja.TextoDe(c)));
    return lineas;
}

} // namespace

TEST(LibroExcel, SheetNameBooleansAndDatesWithTimesSurviveBothFormats) {
    ScratchDir carpeta;
    for (const TvrnFormatoLibro formato : {TvrnFormatoLibro::Xls, TvrnFormatoLibro::Xlsx}) {
        const bool xls = formato == TvrnFormatoLibro::Xls;
        // The extension matters: the Python script chooses openpyxl for .xlsx and xlrd for
        // anything else.
        const std::string ruta = carpeta.file(xls ? "libro.xls" : "libro.xlsx");
        TvrnLibroExcel libro(formato);
        libro.SetNombreHoja("Artículos [activos]");
        libro.AgregaRenglon({Texto(0, "Vigente", true), Texto(1, "Revisión", true), Texto(2, "Alta", true)});
        // The dates are passed as they come from EncodeDate, without SerialDeFecha, which is
        // correct because from 1 March 1900 on both counts are equal.
        libro.AgregaRenglon({Booleano(0, true),
                             Numero(1, EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0), TvrnFormatoNumero::FechaHora),
                             Numero(2, EncodeDate(2024, 3, 5), TvrnFormatoNumero::Fecha)});
        // Past 2100, which is no leap year, at the last second of the day.
        libro.AgregaRenglon(
            {Booleano(0, false),
             Numero(1, EncodeDate(2100, 3, 1) + EncodeTime(23, 59, 59, 0), TvrnFormatoNumero::FechaHora),
             Numero(2, 2.5, TvrnFormatoNumero::DosDecimales)});
        if (xls)
            GuardaLibroXls(libro, ruta);
        else
            GuardaLibroXlsx(libro, ruta);

        // The brackets of the sheet name arrive as underscores. The number formats are compared
        // too, since they are what makes a reader take a serial for a date; our own reader,
        // checked next, applies them to dates but gives 2.5 and not 2.50.
        EXPECT_EQ(LeeIndependiente(ruta), (std::vector<std::string>{
                                              "sheet Artículos _activos_",
                                              "0 0 s Vigente|General",
                                              "0 1 s Revisión|General",
                                              "0 2 s Alta|General",
                                              "1 0 b True|General",
                                              "1 1 d 2024-03-05 07:08:09|dd/mm/yyyy hh:mm:ss",
                                              "1 2 d 2024-03-05 00:00:00|dd/mm/yyyy",
                                              "2 0 b False|General",
                                              "2 1 d 2100-03-01 23:59:59|dd/mm/yyyy hh:mm:ss",
                                              "2 2 n 2.5|#,##0.00;[Red]-#,##0.00",
                                          }))
            << ruta;
        // Our readers give a Boolean as the number the file keeps for it, as the .xlsx reading
        // always has: a value, not a text.
        EXPECT_EQ(LeePropio(xls ? LeeHojaXls(ruta) : LeeHojaXlsx(ruta)), (std::vector<std::string>{
                                                                             "0 0 t Vigente",
                                                                             "0 1 t Revisión",
                                                                             "0 2 t Alta",
                                                                             "1 0 v 1",
                                                                             "1 1 v 05/03/2024 07:08:09",
                                                                             "1 2 v 05/03/2024",
                                                                             "2 0 v 0",
                                                                             "2 1 v 01/03/2100 23:59:59",
                                                                             "2 2 v 2.5",
                                                                         }))
            << ruta;
    }
}

namespace {

// A package written by hand, as the spreadsheet saves one: each formula with its result (<v>),
// a date format as style 1. The sheet's row 1 is `celdas`.
constexpr const char* kPaqueteConFormulas = R"PY(
import sys, zipfile
path, cells = sys.argv[1], sys.argv[2]
main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
parts = {
    '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': '<workbook ' + main + '><sheets><sheet name="Hoja" sheetId="1" r:id="r1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="r2" Type="' + rel + 'styles" Target="styles.xml"/></Relationships>',
    'xl/styles.xml': '<styleSheet ' + main + '><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>',
    'xl/worksheets/sheet1.xml': '<worksheet ' + main + '><sheetData><row r="1">' + cells + '</row></sheetData></worksheet>',
}
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
)PY";

// Returns void so that ASSERT can be used, but that only leaves this function: the calling test
// goes on and would then fail when it reads the file.
void EjecutaPython(const char* script, const std::vector<std::string>& argumentos) {
    TvrnProgramaExterno p;
    p.Programa = "/usr/bin/python3";
    // With -c, Python puts "-c" itself in sys.argv[0], so the first of the arguments is
    // sys.argv[1], where the script expects the path.
    p.Argumentos = {"-c", script};
    p.Argumentos.insert(p.Argumentos.end(), argumentos.begin(), argumentos.end());
    p.Entrada = TvrnFlujoProceso::Nulo();
    p.Salida = TvrnFlujoProceso::Captura();
    p.Error = TvrnFlujoProceso::Captura();
    const TvrnFinProceso fin = EjecutaProceso(p);
    ASSERT_EQ(fin.Codigo, 0) << fin.Error;
}

// Wraps the given cell records into a complete .xls file, saves it and reads it with our own
// reader. The file stays in the folder under the given name, so a test can open it again with the
// independent reader.
std::vector<std::string> LeeXlsDeRegistros(const ScratchDir& carpeta, const std::string& nombre,
                                           const std::string& celdas) {
    const std::string ruta = carpeta.file(nombre);
    WriteAll(ruta, CompuestoXlsPrueba(FlujoXlsPrueba(celdas, 2, 8)));
    return LeePropio(LeeHojaXls(ruta));
}

} // namespace

TEST(LibroExcel, FormulaResultsAndBooleansReadTheSameFromBothFormats) {
    // ="a"&"b", =2*21, =1=1, =DATE(2024,2,5) in a date format, a plain TRUE, =1=2 and ="", each
    // with the result the spreadsheet saved.
    ScratchDir carpeta;
    // The t attribute gives the kind of the result: str for text, b for a Boolean, none for a
    // number. D1 is a plain number that becomes a date only through s="1", the second style of the
    // package.
    EjecutaPython(kPaqueteConFormulas,
                  {carpeta.file("formulas.xlsx"), R"(<c r="A1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"
                                                  R"(<c r="B1"><f>2*21</f><v>42</v></c>)"
                                                  R"(<c r="C1" t="b"><f>1=1</f><v>1</v></c>)"
                                                  R"(<c r="D1" s="1"><f>DATE(2024,2,5)</f><v>45327</v></c>)"
                                                  R"(<c r="E1" t="b"><v>1</v></c>)"
                                                  R"(<c r="F1" t="b"><f>1=2</f><v>0</v></c>)"
                                                  R"(<c r="G1" t="str"><f>""</f><v></v></c>)"});
    // The same seven cells as records. A text result does not fit in the formula record, which
    // only announces it, so the STRING record with "ab" has to follow at once. The empty text of
    // the last cell has its own kind of result and needs no STRING.
    const std::string xls = FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(0)) + CadenaBiff("ab") +
                            FormulaBiff(0, 1, kXfGeneralPrueba, ResultadoNumero(42)) +
                            FormulaBiff(0, 2, kXfGeneralPrueba, ResultadoEspecial(1, 1)) +
                            FormulaBiff(0, 3, kXfFechaPrueba, ResultadoNumero(45327)) + BoolErrBiff(0, 4, 1, false) +
                            FormulaBiff(0, 5, kXfGeneralPrueba, ResultadoEspecial(1, 0)) +
                            FormulaBiff(0, 6, kXfGeneralPrueba, ResultadoEspecial(3));
    // The seventh cell is missing because an empty text is no cell. The date reads as dd/mm/yyyy
    // although its own format puts the month first, since our readers show dates in one fixed
    // form.
    const std::vector<std::string> esperado = {"0 0 t ab",         "0 1 v 42", "0 2 v 1",
                                               "0 3 v 05/02/2024", "0 4 v 1",  "0 5 v 0"};
    EXPECT_EQ(LeePropio(LeeHojaXlsx(carpeta.file("formulas.xlsx"))), esperado);
    // This call also writes formulas.xls, which the independent reader opens next, so it has to
    // come first.
    EXPECT_EQ(LeeXlsDeRegistros(carpeta, "formulas.xls", xls), esperado);
    // The records are what an independent reader takes for those results.
    EXPECT_EQ(LeeIndependiente(carpeta.file("formulas.xls")), (std::vector<std::string>{
                                                                  "sheet Hoja",
                                                                  "0 0 s ab|General",
                                                                  "0 1 n 42.0|General",
                                                                  "0 2 b True|General",
                                                                  "0 3 d 2024-02-05 00:00:00|m/d/yy",
                                                                  "0 4 b True|General",
                                                                  "0 5 b False|General",
                                                                  "0 6 s |General",
                                                              }));
}

// An error value (of a formula or typed in) has no text a field could carry, in either format.
TEST(LibroExcel, ErrorValuesReadAsEmptyFieldsFromBothFormats) {
    ScratchDir carpeta;
    EjecutaPython(kPaqueteConFormulas, {carpeta.file("errores.xlsx"), R"(<c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"
                                                                       R"(<c r="B1" t="e"><v>#N/A</v></c>)"
                                                                       R"(<c r="C1"><v>7</v></c>)"});
    // The last argument of BoolErrBiff tells an error from a Boolean; both share one kind of
    // record.
    const std::string xls = FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(2, 0x07)) +
                            BoolErrBiff(0, 1, 0x2A, true) + FormulaBiff(0, 2, kXfGeneralPrueba, ResultadoNumero(7));
    // The 7 keeps column 2, so skipped errors neither stop the reading nor move the cells after
    // them.
    const std::vector<std::string> esperado = {"0 2 v 7"};
    EXPECT_EQ(LeePropio(LeeHojaXlsx(carpeta.file("errores.xlsx"))), esperado);
    EXPECT_EQ(LeeXlsDeRegistros(carpeta, "errores.xls", xls), esperado);
}

TEST(LibroExcel, XlsErrorValuesShowNothingAndFormulaTextsMayGoOnInContinueRecords) {
    // A text result longer than one record goes on in CONTINUE records, each saying again how
    // its characters are kept (here the first part one byte a character, the rest two).
    const std::string largo = std::string(8221, 'a') + std::string(800, 'b');
    std::string cadenaLarga;
    {
        std::string s;
        // The length is that of the whole text, 9021, not of the part in this record; that is how
        // a reader knows that more is to come.
        Biff16(s, static_cast<std::uint16_t>(largo.size()));
        // Flag 0 means one byte a character. It is added as a char because an empty-looking "\0"
        // literal would append nothing.
        s += '\0';
        s += largo.substr(0, 8221);
        cadenaLarga = RegistroBiff(0x0207, s);
        // The continuation starts with its own flag, here 1 for two bytes a character, low byte
        // first. The 800 characters therefore take 1601 bytes, and a reader that kept the first
        // flag would see a zero after each letter.
        std::string resto = "\x01";
        for (char c : largo.substr(8221)) {
            resto += c;
            resto += '\0';
        }
        cadenaLarga += RegistroBiff(0x003C, resto);
    }
    // In the ñandú cases the "a" is written as \x61 because a hex escape takes in every hex digit
    // after it, so \xF1 followed by a plain "a" would be read as one number too large for a char.
    // The last two cases break the pairing of formula and STRING: the formula left without its
    // text gives no cell, the stray text is ignored, and in both the number is still read.
    struct Caso {
        const char* nombre;
        std::string registros;
        std::vector<std::string> celdas;
    } casos[] = {
        {"error value of a formula", FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(2, 0x07)), {}},
        {"error value of a cell", BoolErrBiff(0, 0, 0x07, true), {}},
        {"text in two bytes a character",
         FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(0)) + CadenaBiff("\xF1\x61nd\xFA", true),
         {"0 0 t ñandú"}},
        {"text in one byte a character, outside ASCII",
         FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(0)) + CadenaBiff("\xF1\x61nd\xFA"),
         {"0 0 t ñandú"}},
        {"text over a CONTINUE record",
         FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(0)) + cadenaLarga,
         {"0 0 t " + largo}},
        {"text whose STRING never came",
         FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(0)) + NumeroBiff(1, 0, 7),
         {"1 0 v 7"}},
        {"a STRING of no formula", NumeroBiff(0, 0, 7) + CadenaBiff("suelto"), {"0 0 v 7"}},
    };
    ScratchDir carpeta;
    // All cases share one file name, so each file is read before the next case writes its own. An
    // empty expected list means that the sheet must give no cells at all.
    for (const auto& c : casos)
        EXPECT_EQ(LeeXlsDeRegistros(carpeta, "caso.xls", c.registros), c.celdas) << c.nombre;
}

TEST(LibroExcel, TextsThatLookLikeThePackagesEscapesReadBackAsWritten) {
    // The package escapes a character as _xHHHH_ (hex digits in either case); a text holding
    // such a sequence itself must not come back as the character.
    const std::vector<std::string> textos = {
        "_x0041_ literal",   "_x005F_",    "_x005F_x0041_",  "_x0041_x0042_", "__x00e9__",
        "uno\r_x000D_dos\r", "a_x_b y _x", "_x004G_ _xABCD", "_XABCD_",
    };
    ScratchDir carpeta;
    // The .xls format is held to the same list, so code shared by both formats must not escape or
    // unescape its texts there.
    for (const TvrnFormatoLibro formato : {TvrnFormatoLibro::Xlsx, TvrnFormatoLibro::Xls}) {
        const bool xls = formato == TvrnFormatoLibro::Xls;
        const std::string ruta = carpeta.file(xls ? "escapes.xls" : "escapes.xlsx");
        TvrnLibroExcel libro(formato);
        std::vector<std::string> esperado;
        for (std::size_t i = 0; i < textos.size(); ++i) {
            libro.AgregaRenglon({Texto(0, textos[i])});
            // Each text has a row of its own in column 0, so the row number in a failing line is
            // the index in textos.
            esperado.push_back(std::to_string(i) + " 0 t " + textos[i]);
        }
        if (xls)
            GuardaLibroXls(libro, ruta);
        else
            GuardaLibroXlsx(libro, ruta);
        EXPECT_EQ(LeePropio(xls ? LeeHojaXls(ruta) : LeeHojaXlsx(ruta)), esperado) << ruta;
    }
}
