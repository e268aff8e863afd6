/*
 * Holds a workbook's cells in memory, for writing one and for reading one, and turns numbers and
 * dates into the text a spreadsheet would show. For an export, AgregaRenglon sorts and checks a
 * row, stores its texts once each through GuardaTexto and records the longest value per column,
 * from which AnchosColumnas later derives the widths. For a read, TextoDeValor turns a serial into
 * text by the class its format gave; Agrega then collects cells in any order and Termina must run
 * before Renglon can return them. Both classes keep their cells in one flat vector, with a second
 * vector marking where each row starts.
 */
#include "LibroExcelVrn.h"

#include "DateTimeVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vrn {

namespace {

// Characters of a text in the spreadsheet's count (UTF-16 units), and of its longest line.
void CuentaCaracteres(std::string_view texto, std::size_t& unidades, std::size_t& lineaMasLarga) {
    // The two counts differ in unit: unidades counts UTF-16 units and includes line breaks, while
    // lineaMasLarga counts code points between breaks. "ab\ncde" gives 6 and 3; a character above
    // U+FFFF adds 2 to the first and 1 to the second.
    unidades = 0;
    lineaMasLarga = 0;
    std::size_t linea = 0;
    std::size_t pos = 0;
    while (pos < texto.size()) {
        const char32_t c = Utf8Next(texto, pos);
        unidades += c > 0xFFFF ? 2 : 1;
        if (c == U'\n') {
            linea = 0;
            continue;
        }
        lineaMasLarga = std::max(lineaMasLarga, ++linea);
    }
}

// Characters a number shows with the thousands separator and `decimales` decimals.
std::size_t LargoAgrupado(double valor, int decimales) {
    // The largest double has 309 integer digits, so with two decimals it still fits.
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimales, std::fabs(valor));
    if (n <= 0)
        return 0;
    // Removing the decimals and the point leaves the integer digits, which take one separator per
    // three after the first. 1234567.5 with one decimal prints 9 characters, 7 of them integer, so
    // 2 separators make 11.
    const std::size_t enteros = static_cast<std::size_t>(decimales > 0 ? n - decimales - 1 : n);
    // A negative that rounds to zero counts no sign: -0.001 with two decimals prints as 0.00.
    const bool negativo = valor < 0 && std::string_view(buf).find_first_not_of("0.") != std::string_view::npos;
    return static_cast<std::size_t>(n) + (enteros - 1) / 3 + (negativo ? 1 : 0);
}

// Only the longest line of a text matters for the width, since its lines show one under another.
// An empty cell returns 0, which AgregaRenglon takes as nothing to measure.
std::size_t LargoMostrado(const TvrnCeldaNueva& celda) {
    if (celda.Tipo == TvrnTipoCelda::Texto) {
        std::size_t unidades, linea;
        CuentaCaracteres(celda.Texto, unidades, linea);
        return linea;
    }
    // The spreadsheet shows a Boolean as a word of its own language: the users' shows
    // "VERDADERO" or "FALSO".
    if (celda.Tipo == TvrnTipoCelda::Booleano)
        return celda.Booleano ? 9 : 5;
    if (celda.Tipo != TvrnTipoCelda::Numero)
        return 0;
    switch (celda.Estilo.Formato) {
    case TvrnFormatoNumero::Entero:
        return LargoAgrupado(celda.Numero, 0);
    case TvrnFormatoNumero::UnDecimal:
        return LargoAgrupado(celda.Numero, 1);
    case TvrnFormatoNumero::DosDecimales:
        return LargoAgrupado(celda.Numero, 2);
    case TvrnFormatoNumero::Fecha:
        // These lengths follow the patterns of CodigoFormato: dd/mm/yyyy takes 10, hh:mm:ss takes
        // 8, and both with a space take 19. A changed pattern needs its length changed here.
        return 10;
    case TvrnFormatoNumero::Hora:
        return 8;
    case TvrnFormatoNumero::FechaHora:
        return 19;
    case TvrnFormatoNumero::General:
        break;
    }
    return TextoNumeroPlano(celda.Numero).size();
}

std::string DosDigitos(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

} // namespace

// Bit 0 is the title, bit 1 the fill, and the format takes the bits above. A filled title with
// format Entero (1) gives (1 * 2 + 1) * 2 + 1 = 7; the highest is 27, for FechaHora with both
// flags.
std::uint8_t TvrnEstiloCelda::Indice() const {
    return static_cast<std::uint8_t>((static_cast<int>(Formato) * 2 + (Relleno ? 1 : 0)) * 2 + (Titulo ? 1 : 0));
}

// Undoes Indice: 7 has both low bits set and 7 / 4 = 1, Entero. The number must be below
// kNumEstilos, because 28 would already give a format that has no enumerator.
TvrnEstiloCelda TvrnEstiloCelda::DeIndice(std::uint8_t indice) {
    TvrnEstiloCelda e;
    e.Titulo = (indice & 1) != 0;
    e.Relleno = (indice & 2) != 0;
    e.Formato = static_cast<TvrnFormatoNumero>(indice / 4);
    return e;
}

// In the numeric codes the section after ";" is for negatives. It writes its own minus, since a
// spreadsheet adds none when a negative section is given.
const char* CodigoFormato(TvrnFormatoNumero formato) {
    switch (formato) {
    case TvrnFormatoNumero::Entero:
        return "#,##0;[Red]-#,##0";
    case TvrnFormatoNumero::UnDecimal:
        return "#,##0.0;[Red]-#,##0.0";
    case TvrnFormatoNumero::DosDecimales:
        return "#,##0.00;[Red]-#,##0.00";
    case TvrnFormatoNumero::Fecha:
        return "dd/mm/yyyy";
    case TvrnFormatoNumero::Hora:
        return "hh:mm:ss";
    case TvrnFormatoNumero::FechaHora:
        return "dd/mm/yyyy hh:mm:ss";
    case TvrnFormatoNumero::General:
        break;
    }
    return "";
}

std::string NombreHojaValido(std::string_view nombre) {
    std::u32string caracteres;
    caracteres.reserve(nombre.size());
    // Utf8Next moves pos forward itself. Working on code points lets the later cut fall between
    // characters.
    for (std::size_t pos = 0; pos < nombre.size();) {
        const char32_t c = Utf8Next(nombre, pos);
        // Besides the characters the spreadsheet refuses, those XML cannot carry in the package's
        // attribute (a sheet name is no place for a line break either).
        const bool prohibido = c < 0x20 || c == 0x7F || c == 0xFFFE || c == 0xFFFF ||
                               std::u32string_view(U"[]:*?/\\").find(c) != std::u32string_view::npos;
        caracteres.push_back(prohibido ? U'_' : c);
    }
    const auto quitaApostrofos = [&] {
        while (!caracteres.empty() && caracteres.back() == U'\'')
            caracteres.pop_back();
        std::size_t inicio = 0;
        while (inicio < caracteres.size() && caracteres[inicio] == U'\'')
            ++inicio;
        caracteres.erase(0, inicio);
    };
    // Stripping before the cut keeps leading apostrophes from using up the 31 units allowed.
    quitaApostrofos();
    std::size_t unidades = 0, largo = 0;
    for (; largo < caracteres.size(); ++largo) {
        // With 30 units taken, a character that needs two no longer fits, so the name ends at 30
        // rather than with half a surrogate pair.
        const std::size_t suyas = caracteres[largo] > 0xFFFF ? 2 : 1;
        if (unidades + suyas > kMaxCaracteresNombreHoja)
            break;
        unidades += suyas;
    }
    caracteres.resize(largo);
    quitaApostrofos(); // the cut may leave one at the end
    std::string valido = Utf8Encode(caracteres);
    // The trimmed copy serves only this test: a name that is not blank keeps its surrounding
    // spaces.
    if (Trim(valido).empty())
        return kNombreHojaPredeterminado;
    return valido;
}

TvrnLibroExcel::TvrnLibroExcel(TvrnFormatoLibro formato) : FFormato(formato) {}

std::uint32_t TvrnLibroExcel::MaxRenglones() const { return FFormato == TvrnFormatoLibro::Xls ? 65536 : 1048576; }

std::uint32_t TvrnLibroExcel::MaxColumnas() const { return FFormato == TvrnFormatoLibro::Xls ? 256 : 16384; }

// Returns the index of the text, adding it only when it is new, so equal texts share one index.
std::uint32_t TvrnLibroExcel::GuardaTexto(std::string texto) {
    auto hallado = FIndiceTextos.find(texto);
    if (hallado != FIndiceTextos.end())
        return hallado->second;
    const auto indice = static_cast<std::uint32_t>(FTextos.size());
    FTextos.push_back(std::move(texto));
    // The key must view the string stored in the deque, not the parameter, which has been moved
    // from. Appending to a deque leaves its existing elements in place, so earlier keys stay
    // valid; a vector could move them.
    FIndiceTextos.emplace(FTextos.back(), indice);
    return indice;
}

void TvrnLibroExcel::AgregaRenglon(std::vector<TvrnCeldaNueva> celdas) {
    if (NumRenglones() >= MaxRenglones())
        throw EVrnError("El libro de cálculo no admite más de " + std::to_string(MaxRenglones()) + " renglones");
    // The sort must be stable: cells of the same column keep the order given, so the last one ends
    // up last. Columns 2, 0, 2 become 0, 2, 2, and the second 2 replaces the first.
    std::stable_sort(celdas.begin(), celdas.end(),
                     [](const TvrnCeldaNueva& a, const TvrnCeldaNueva& b) { return a.Columna < b.Columna; });
    // A column given twice keeps its last cell.
    std::vector<TvrnCeldaNueva> unicas;
    unicas.reserve(celdas.size());
    for (auto& c : celdas) {
        if (!unicas.empty() && unicas.back().Columna == c.Columna)
            unicas.back() = std::move(c);
        else
            unicas.push_back(std::move(c));
    }
    // Everything is checked before anything is kept, so a refused row leaves no trace.
    for (const auto& c : unicas) {
        // Only the surviving cells are checked, so an overlong text replaced by a later cell of
        // its column does not refuse the row.
        if (c.Columna >= MaxColumnas())
            throw EVrnError("El libro de cálculo no admite más de " + std::to_string(MaxColumnas()) + " columnas");
        if (c.Tipo == TvrnTipoCelda::Texto) {
            std::size_t unidades, linea;
            CuentaCaracteres(c.Texto, unidades, linea);
            if (unidades > kMaxCaracteresCelda)
                throw EVrnError("Una celda del libro de cálculo no admite más de " +
                                std::to_string(kMaxCaracteresCelda) + " caracteres");
        }
    }
    for (auto& c : unicas) {
        // Tipo tells which union member holds the value, so it has to be read before any of them;
        // a Vacia cell uses none.
        TvrnCeldaLibro celda{};
        celda.Columna = c.Columna;
        celda.Estilo = c.Estilo.Indice();
        celda.Tipo = c.Tipo;
        if (c.Tipo == TvrnTipoCelda::Texto && c.Texto.empty())
            celda.Tipo = TvrnTipoCelda::Vacia; // both file formats keep an empty text as no value
        // The length has to be measured before GuardaTexto takes the text out of the cell.
        const std::size_t largo = LargoMostrado(c);
        if (largo > 0) {
            if (FLargoMaximo.size() <= c.Columna)
                FLargoMaximo.resize(c.Columna + 1, 0);
            // A title counts a tenth wider because it is bold.
            const double visto = static_cast<double>(largo) * (c.Estilo.Titulo ? 1.1 : 1.0);
            FLargoMaximo[c.Columna] = std::max(FLargoMaximo[c.Columna], visto);
        }
        if (celda.Tipo == TvrnTipoCelda::Texto) {
            celda.Texto = GuardaTexto(std::move(c.Texto));
            // Counts references, not distinct texts: two cells with the same text add 2 here and 1
            // to FTextos.
            ++FNumCeldasTexto;
        } else if (celda.Tipo == TvrnTipoCelda::Numero) {
            celda.Numero = c.Numero;
        } else if (celda.Tipo == TvrnTipoCelda::Booleano) {
            celda.Booleano = c.Booleano;
        }
        FCeldas.push_back(celda);
    }
    // The end of this row is also the start of the next. With the initial 0 there is one entry
    // more than rows, and a row without cells repeats the previous value.
    FInicioRenglon.push_back(FCeldas.size());
}

// The row must be below NumRenglones, as nothing checks it here. The span points into FCeldas, so
// adding another row can invalidate it.
std::span<const TvrnCeldaLibro> TvrnLibroExcel::Renglon(std::size_t renglon) const {
    return std::span<const TvrnCeldaLibro>(FCeldas).subspan(FInicioRenglon[renglon],
                                                            FInicioRenglon[renglon + 1] - FInicioRenglon[renglon]);
}

// Rounds up and adds two characters of margin, up to 255. An 8-character title is kept as 8.8 and
// gives 9 + 2 = 11. The result ends at the last column that ever held a value.
std::vector<double> TvrnLibroExcel::AnchosColumnas() const {
    std::vector<double> anchos(FLargoMaximo.size(), 0);
    for (std::size_t i = 0; i < anchos.size(); ++i)
        if (FLargoMaximo[i] > 0)
            anchos[i] = std::min(255.0, std::ceil(FLargoMaximo[i]) + 2);
    return anchos;
}

std::string TextoNumeroPlano(double valor) {
    // Infinity and NaN have no decimal text. Zero leaves early too, which also drops the sign of a
    // negative zero.
    if (!std::isfinite(valor))
        return "";
    if (valor == 0)
        return "0";
    // Fifteen significant digits, as the spreadsheet shows a number in its general format, but
    // never in scientific notation.
    char buf[64];
    // Without a sign the layout is fixed: one digit, the point, 14 digits, "e", and the exponent
    // from position 17. 1234.5 prints as 1.23450000000000e+03, which leaves digits 12345 and
    // exponent 3.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(valor));
    std::string digitos;
    digitos += buf[0];
    digitos.append(buf + 2, 14);
    const int exponente = std::atoi(buf + 17);
    while (digitos.size() > 1 && digitos.back() == '0')
        digitos.pop_back();
    std::string texto;
    if (exponente >= 0) {
        // The exponent plus one is the number of integer digits. 1234.5 splits after four digits;
        // 1200 leaves only "12" and gets two zeros back.
        const std::size_t enteros = static_cast<std::size_t>(exponente) + 1;
        if (digitos.size() <= enteros) {
            texto = digitos + std::string(enteros - digitos.size(), '0');
        } else {
            texto = digitos.substr(0, enteros) + "." + digitos.substr(enteros);
        }
    } else {
        // 0.00123 has exponent -3 and digits 123, so two zeros go between the point and the
        // digits.
        texto = "0." + std::string(static_cast<std::size_t>(-exponente - 1), '0') + digitos;
    }
    return valor < 0 ? "-" + texto : texto;
}

std::string TextoFecha(double fecha) {
    int anio, mes, dia;
    DecodeDate(fecha, anio, mes, dia);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", dia, mes, anio);
    return buf;
}

namespace {

// Whole seconds since 1899-12-30 of a date from then on, rounded as the spreadsheet shows them.
bool SegundosDe(double fecha, double& dias, int& segundos) {
    // Written as a negation so that NaN is refused along with negative dates.
    if (!(fecha >= 0))
        return false;
    // Rounding the whole value, not just its time, lets a full minute or midnight carry over.
    // 1.999999 is 172799.9 seconds, rounds to 172800 and gives day 2 with 0 seconds, never
    // 23:59:60.
    const double total = std::round(fecha * 86400.0);
    dias = std::floor(total / 86400.0);
    segundos = static_cast<int>(total - dias * 86400.0);
    return true;
}

// Expects the seconds of one day, 0 to 86399: 45296 gives 12:34:56.
std::string TextoSegundos(int segundos) {
    return DosDigitos(segundos / 3600) + ":" + DosDigitos(segundos / 60 % 60) + ":" + DosDigitos(segundos % 60);
}

} // namespace

// The day is dropped, so 2.5 shows 12:00:00. A date before 1899-12-30 takes its parts from
// DecodeTime instead, without its milliseconds.
std::string TextoHora(double fecha) {
    double dias;
    int segundos;
    if (SegundosDe(fecha, dias, segundos))
        return TextoSegundos(segundos);
    int hora, minuto, segundo, milisegundo;
    DecodeTime(fecha, hora, minuto, segundo, milisegundo);
    return DosDigitos(hora) + ":" + DosDigitos(minuto) + ":" + DosDigitos(segundo);
}

// Date and time come from a single rounding, so they agree at midnight: 1.999999 shows as
// 01/01/1900 00:00:00, not with the day before.
std::string TextoFechaHora(double fecha) {
    double dias;
    int segundos;
    if (SegundosDe(fecha, dias, segundos))
        return TextoFecha(dias) + " " + TextoSegundos(segundos);
    return TextoFecha(fecha) + " " + TextoHora(fecha);
}

// Serial 1, 1 January 1900, becomes 2, and 59 becomes 60, 28 February. Serials 60 and 61 both give
// 61. Below 1 there is only a time of day, which must not move.
double FechaDeSerial(double serial) {
    // Serials below 61 count the 29 February 1900 that never was (60 shows as 1 March).
    if (serial >= 61 || serial < 1)
        return serial;
    return serial + 1;
}

// 2 becomes 1 and 60 becomes 59, while 61 stays, so no whole date gives serial 60.
double SerialDeFecha(double fecha) {
    if (fecha >= 61 || fecha < 2)
        return fecha;
    return fecha - 1;
}

// Looks for date and time letters outside quotes, escapes and brackets. An "m" may be a month or a
// minute, so it is only noted and settled after the scan.
TvrnClaseNumero ClaseDeCodigoFormato(std::string_view codigo) {
    bool fecha = false, hora = false, mes = false;
    char comilla = 0;
    for (std::size_t i = 0; i < codigo.size(); ++i) {
        const char c = codigo[i];
        if (comilla != 0) {
            if (c == comilla)
                comilla = 0;
            continue;
        }
        if (c == ';')
            break; // the first section decides
        if (c == '"') {
            comilla = '"';
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skips the character that follows, so the "d" of "\d" is not taken for a day.
            ++i; // an escaped or spacing character
        } else if (c == '[') {
            const std::size_t cierre = codigo.find(']', i);
            if (cierre == std::string_view::npos)
                break;
            const std::string_view dentro = codigo.substr(i + 1, cierre - i - 1);
            // [h], [mm], [ss]: elapsed time; colours and locales say nothing.
            if (!dentro.empty() && std::all_of(dentro.begin(), dentro.end(), [](char x) {
                    return x == 'h' || x == 'H' || x == 'm' || x == 'M' || x == 's' || x == 'S';
                }))
                hora = true;
            // Jumps past the bracket, or the "d" of [Red] would turn a number format into a date.
            i = cierre;
        } else {
            switch (c) {
            case 'y':
            case 'Y':
            case 'd':
            case 'D':
                fecha = true;
                break;
            case 'h':
            case 'H':
            case 's':
            case 'S':
                hora = true;
                break;
            case 'm':
            case 'M':
                mes = true;
                break;
            default:
                break;
            }
        }
    }
    // Without hours or seconds an "m" is a month: "mm/yyyy" is a date, while "mm:ss" stays a time.
    if (mes && !hora)
        fecha = true;
    if (fecha && hora)
        return TvrnClaseNumero::FechaHora;
    if (fecha)
        return TvrnClaseNumero::Fecha;
    if (hora)
        return TvrnClaseNumero::Hora;
    return TvrnClaseNumero::Numero;
}

// The ranges do not overlap, so the order of the tests is free; an id in none of them counts as a
// plain number.
TvrnClaseNumero ClaseDeFormatoIncorporado(unsigned id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return TvrnClaseNumero::Fecha;
    if (id == 22)
        return TvrnClaseNumero::FechaHora;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return TvrnClaseNumero::Hora;
    return TvrnClaseNumero::Numero;
}

namespace {

// From 1 January of year 1 up to, but not including, 1 January 10000. NaN fails both comparisons
// and is out of range.
bool EnRangoDeFechas(double fecha) { return fecha >= -693593.0 && fecha < 2958466.0; }

} // namespace

std::string TextoDeValor(double serial, TvrnClaseNumero clase, bool sistema1904) {
    if (clase == TvrnClaseNumero::Numero)
        return TextoNumeroPlano(serial);
    // The 1904 system starts counting on 1 January 1904, which is day 1462 from 1899-12-30. It has
    // no false leap day, so FechaDeSerial is not applied.
    const double fecha = sistema1904 ? serial + 1462 : FechaDeSerial(serial);
    // A time shows rounded to the second, which can carry the last second of 31/12/9999 into a
    // year that does not exist: the range holds for the value as shown.
    const double mostrada =
        clase == TvrnClaseNumero::FechaHora && fecha >= 0 ? std::round(fecha * 86400.0) / 86400.0 : fecha;
    // Falls back to the serial as the file holds it, not to the shifted date.
    if (!EnRangoDeFechas(fecha) || !EnRangoDeFechas(mostrada))
        return TextoNumeroPlano(serial);
    switch (clase) {
    case TvrnClaseNumero::Fecha:
        return TextoFecha(fecha);
    case TvrnClaseNumero::Hora:
        return TextoHora(fecha);
    default:
        return TextoFechaHora(fecha);
    }
}

void TvrnHojaLeida::Agrega(std::uint32_t renglon, std::uint32_t columna, bool esTexto, std::string_view texto) {
    // An empty text does not erase an earlier cell at the same place.
    if (texto.empty())
        return;
    // Both limits are tested before anything is stored, and cells given twice count each time. The
    // text limit also keeps the 32-bit offsets from overflowing.
    if (FNuevas.size() >= kMaxCeldas)
        throw EVrnError("El libro tiene más de " + std::to_string(kMaxCeldas) + " celdas con datos");
    if (FTexto.size() + texto.size() > kMaxTexto)
        throw EVrnError("El texto de las celdas del libro pasa de " + std::to_string(kMaxTexto >> 20) + " MB");
    TCeldaNueva nueva{
        renglon,
        {columna, esTexto, static_cast<std::uint32_t>(FTexto.size()), static_cast<std::uint32_t>(texto.size())}};
    FTexto.append(texto);
    FNuevas.push_back(nueva);
}

// Builds the rows from FNuevas alone and then releases it, so calling it a second time would leave
// the sheet empty.
void TvrnHojaLeida::Termina() {
    auto antes = [](const TCeldaNueva& a, const TCeldaNueva& b) {
        return a.Renglon != b.Renglon ? a.Renglon < b.Renglon : a.Celda.Columna < b.Celda.Columna;
    };
    // Cells that already come in order skip the sort. When one is needed it must be stable, so
    // that the last cell given for a place comes last among its equals.
    if (!std::is_sorted(FNuevas.begin(), FNuevas.end(), antes))
        std::stable_sort(FNuevas.begin(), FNuevas.end(), antes);
    FCeldas.clear();
    FCeldas.reserve(FNuevas.size());
    FInicioRenglon.assign(1, 0);
    std::uint32_t renglonActual = 0;
    for (std::size_t i = 0; i < FNuevas.size(); ++i) {
        const TCeldaNueva& n = FNuevas[i];
        // Of a cell given twice, the last one stays.
        if (i + 1 < FNuevas.size() && FNuevas[i + 1].Renglon == n.Renglon &&
            FNuevas[i + 1].Celda.Columna == n.Celda.Columna)
            continue;
        // Closes each row before this cell's, including those without cells. Cells in rows 0 and 3
        // give the starts 0, 1, 1, 1 and a final 2: four rows, with rows 1 and 2 empty.
        while (renglonActual < n.Renglon) {
            FInicioRenglon.push_back(FCeldas.size());
            ++renglonActual;
        }
        FCeldas.push_back(n.Celda);
    }
    if (!FCeldas.empty())
        FInicioRenglon.push_back(FCeldas.size());
    else
        FInicioRenglon.clear();
    // Swapping with an empty vector gives the memory back, which clear would keep reserved.
    std::vector<TCeldaNueva>().swap(FNuevas);
}

std::span<const TvrnHojaLeida::TCelda> TvrnHojaLeida::Renglon(std::size_t renglon) const {
    // A row past the last one, or a sheet not yet ended by Termina, gives an empty span.
    if (renglon + 1 >= FInicioRenglon.size())
        return {};
    return std::span<const TCelda>(FCeldas).subspan(FInicioRenglon[renglon],
                                                    FInicioRenglon[renglon + 1] - FInicioRenglon[renglon]);
}

} // namespace vrn
