#pragma once
// The workbooks of the text file, in memory: the rows an export builds before its file is written,
// and the first worksheet of a workbook that is read, as the text of its cells.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vrn {

enum class TvrnFormatoLibro { Xls, Xlsx };

// Number formats of written cells; every number shows its thousands separator and its negatives
// in red. New formats go at the end: the style numbers of the others stay as they were.
enum class TvrnFormatoNumero : std::uint8_t { General, Entero, UnDecimal, DosDecimales, Fecha, Hora, FechaHora };
inline constexpr int kNumFormatosNumero = 7;

// The colours of written cells, as RGB.
inline constexpr std::uint32_t kColorTextoTitulo = 0xFFFFFF;
inline constexpr std::uint32_t kColorTexto = 0x000000;
inline constexpr std::uint32_t kColorRellenoTitulo = 0x00008B; // dark blue

// The look of one written cell: a title cell is bold and white, any other plain and black.
struct TvrnEstiloCelda {
    bool Titulo = false;
    bool Relleno = false; // the title rows' dark-blue background
    TvrnFormatoNumero Formato = TvrnFormatoNumero::General;

    // Every combination has a number below kNumEstilos, so writers can number their formats.
    std::uint8_t Indice() const;
    static TvrnEstiloCelda DeIndice(std::uint8_t indice);
    friend bool operator==(const TvrnEstiloCelda&, const TvrnEstiloCelda&) = default;
};
inline constexpr int kNumEstilos = 2 * 2 * kNumFormatosNumero;

// The spreadsheet program's format code of a number format ("" for the general format).
const char* CodigoFormato(TvrnFormatoNumero formato);

enum class TvrnTipoCelda : std::uint8_t {
    Vacia, // no value, only its look (the fill of a title row)
    Texto,
    Numero, // dates and times too: days since 1899-12-30, as the spreadsheet counts them
    Booleano
};

// A cell as an export gives it.
struct TvrnCeldaNueva {
    std::uint32_t Columna = 0; // 0-based
    TvrnTipoCelda Tipo = TvrnTipoCelda::Vacia;
    TvrnEstiloCelda Estilo;
    std::string Texto;
    double Numero = 0;
    bool Booleano = false;
};

// A cell as the workbook keeps it: a Texto cell refers to one of the workbook's texts.
struct TvrnCeldaLibro {
    union {
        double Numero;
        std::uint32_t Texto;
        bool Booleano;
    };
    std::uint32_t Columna;
    TvrnTipoCelda Tipo;
    std::uint8_t Estilo; // TvrnEstiloCelda::Indice
};

// The name a worksheet gets when it is given none.
inline constexpr const char* kNombreHojaPredeterminado = "Hoja1";
// Both file formats refuse a sheet name longer than this, in characters as the spreadsheet counts
// them (UTF-16 units).
inline constexpr std::size_t kMaxCaracteresNombreHoja = 31;

// A name both file formats take as a sheet's: each of []:*?/\ and each control character becomes
// "_", apostrophes at either end go, the rest is cut to kMaxCaracteresNombreHoja characters (never
// inside one), and a name left blank becomes kNombreHojaPredeterminado. Malformed UTF-8 bytes
// become U+FFFD.
std::string NombreHojaValido(std::string_view nombre);

// A workbook being exported: one worksheet, its rows in order, the number of frozen rows at its
// top and what each column holds at its widest. Texts are kept once each, as both file formats
// keep them.
class TvrnLibroExcel {
public:
    explicit TvrnLibroExcel(TvrnFormatoLibro formato);

    TvrnFormatoLibro Formato() const { return FFormato; }

    // The worksheet's name, always one the file formats take (see NombreHojaValido).
    const std::string& NombreHoja() const { return FNombreHoja; }
    void SetNombreHoja(std::string_view nombre) { FNombreHoja = NombreHojaValido(nombre); }

    // What the file format holds at most: 65,536 rows and 256 columns for .xls, 1,048,576 and
    // 16,384 for .xlsx; 32,767 characters in a cell for both.
    std::uint32_t MaxRenglones() const;
    std::uint32_t MaxColumnas() const;
    static constexpr std::size_t kMaxCaracteresCelda = 32767;

    // Appends a row of cells (in any order; a column given twice keeps the last). A row the file
    // format cannot hold raises EVrnError and leaves the workbook as it was.
    void AgregaRenglon(std::vector<TvrnCeldaNueva> celdas);

    std::size_t NumRenglones() const { return FInicioRenglon.size() - 1; }
    // The row's cells by column.
    std::span<const TvrnCeldaLibro> Renglon(std::size_t renglon) const;
    const std::string& Texto(std::uint32_t indice) const { return FTextos[indice]; }
    const std::string& TextoDe(const TvrnCeldaLibro& celda) const { return FTextos[celda.Texto]; }
    std::size_t NumTextos() const { return FTextos.size(); }
    // How many cells refer to a text, counted for the file formats that record it.
    std::size_t NumCeldasTexto() const { return FNumCeldasTexto; }

    int RenglonesFijos() const { return FRenglonesFijos; }
    void SetRenglonesFijos(int renglones) { FRenglonesFijos = renglones; }

    // The width of each column in characters, enough for its widest value as the spreadsheet
    // shows it (a bold title a little wider); 0 for a column without values. The file formats
    // in use have no automatic width a reader would apply, so the widths are written.
    std::vector<double> AnchosColumnas() const;

private:
    std::uint32_t GuardaTexto(std::string texto);

    TvrnFormatoLibro FFormato;
    std::string FNombreHoja = kNombreHojaPredeterminado;
    std::vector<TvrnCeldaLibro> FCeldas;
    std::vector<std::size_t> FInicioRenglon{0};
    std::deque<std::string> FTextos; // stays where it is, for the index's views

    std::unordered_map<std::string_view, std::uint32_t> FIndiceTextos;
    std::size_t FNumCeldasTexto = 0;
    std::vector<double> FLargoMaximo; // by column, in characters as shown
    int FRenglonesFijos = 0;
};

// The text a read cell shows, the same for both file formats: numbers in plain decimal text ("."
// before the decimals, no grouping, at most 15 significant digits), dates as dd/mm/yyyy, times as
// hh:nn:ss, a date with its time as both; a Boolean as the number the file keeps, 1 or 0.
std::string TextoNumeroPlano(double valor);
// The date or time in days since 1899-12-30 (TDateTime).
std::string TextoFecha(double fecha);
std::string TextoHora(double fecha);
std::string TextoFechaHora(double fecha);
// A serial number of the spreadsheet's 1900 date system (which counts a 29 February 1900 that
// never was) as a TDateTime, and back. Serials from 61 on are the same number.
double FechaDeSerial(double serial);
double SerialDeFecha(double fecha);

// How a number shows by its format: as itself, a date, a time or both.
enum class TvrnClaseNumero : std::uint8_t { Numero, Fecha, Hora, FechaHora };
// By a format code (its first section decides; quoted text, escapes and colours say nothing), and
// by the number of a built-in format.
TvrnClaseNumero ClaseDeCodigoFormato(std::string_view codigo);
TvrnClaseNumero ClaseDeFormatoIncorporado(unsigned id);
// The text a read number shows by its class (serials of the 1900 or the 1904 date system); a date
// outside the years 1 to 9999 shows as its number.
std::string TextoDeValor(double serial, TvrnClaseNumero clase, bool sistema1904);

// The first worksheet of a workbook that was read: the cells that hold something, by row and
// column, each with the text it shows and whether it is a text cell. Reading stops with EVrnError
// rather than take more than kMaxCeldas cells or kMaxTexto bytes of text: a damaged or hostile
// file never makes the process run out of memory.
class TvrnHojaLeida {
public:
    static constexpr std::size_t kMaxCeldas = 10'000'000;
    static constexpr std::size_t kMaxTexto = 256u << 20;

    struct TCelda {
        std::uint32_t Columna;
        bool EsTexto;
        std::uint32_t Inicio; // of its text in the sheet's text
        std::uint32_t Largo;
    };

    // Building: cells in any order; an empty text adds nothing, and a cell given twice keeps
    // the last. Termina ends the building.
    void Agrega(std::uint32_t renglon, std::uint32_t columna, bool esTexto, std::string_view texto);
    void Termina();

    // Rows up to the last one that holds a cell.
    std::size_t NumRenglones() const { return FInicioRenglon.empty() ? 0 : FInicioRenglon.size() - 1; }
    std::span<const TCelda> Renglon(std::size_t renglon) const;
    std::string_view TextoDe(const TCelda& celda) const {
        return std::string_view(FTexto).substr(celda.Inicio, celda.Largo);
    }

private:
    struct TCeldaNueva {
        std::uint32_t Renglon;
        TCelda Celda;
    };
    std::vector<TCeldaNueva> FNuevas;
    std::vector<TCelda> FCeldas;
    std::vector<std::size_t> FInicioRenglon;
    std::string FTexto;
};

} // namespace vrn
