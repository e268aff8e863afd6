#include "LibroXlsVrn.h"

#include "AlSalirVrn.h"
#include "DescriptorVrn.h"
#include "FileIoVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/mman.h>
#include <fcntl.h>
#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

namespace {

[[noreturn]] void Falla(const std::string& causa) { throw EVrnError(causa); }

constexpr const char* kFuente = "Arial";
constexpr std::size_t kMaxDatosRegistro = 8224; // what a BIFF8 record carries after its header
constexpr std::uint64_t kMaxFlujoXls = 1024u << 20;

// Record numbers.
constexpr std::uint16_t kBOF = 0x0809, kEOF = 0x000A, kCODEPAGE = 0x0042, kWINDOW1 = 0x003D, kDATEMODE = 0x0022,
                        kPRECISION = 0x000E, kFONT = 0x0031, kFORMAT = 0x041E, kXF = 0x00E0, kSTYLE = 0x0293,
                        kPALETTE = 0x0092, kBOUNDSHEET = 0x0085, kSST = 0x00FC, kCONTINUE = 0x003C, kEXTSST = 0x00FF,
                        kDEFCOLWIDTH = 0x0055, kCOLINFO = 0x007D, kDIMENSIONS = 0x0200, kROW = 0x0208,
                        kLABELSST = 0x00FD, kNUMBER = 0x0203, kBLANK = 0x0201, kBOOLERR = 0x0205, kWINDOW2 = 0x023E,
                        kPANE = 0x0041, kFORMULA = 0x0006, kSTRING = 0x0207;

// Fonts: 0 to 3 are the defaults every workbook has (4 is never used); 5 and 6 are ours.
constexpr std::uint16_t kFuenteTexto = 5, kFuenteTitulo = 6;
// Colour indexes: 8 black and 9 white in every palette; the dark blue of the title rows takes the
// place of the palette's navy, the nearest colour it has.
constexpr std::uint16_t kColorNegro = 8, kColorBlanco = 9, kColorAzul = 0x12;
// The first number format a workbook may define.
constexpr std::uint16_t kPrimerFormato = 164;
// Cell formats: 0 to 14 are styles, 15 the default cell format; ours follow by style index.
constexpr std::uint16_t kPrimerXf = 16;

// The 56 colours of the palette from index 8, as every workbook starts with them.
constexpr std::array<std::uint32_t, 56> kPaleta = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

void U8(std::string& s, std::uint8_t v) { s += static_cast<char>(v); }
void U16(std::string& s, std::uint16_t v) {
    U8(s, static_cast<std::uint8_t>(v));
    U8(s, static_cast<std::uint8_t>(v >> 8));
}
void U32(std::string& s, std::uint32_t v) {
    U16(s, static_cast<std::uint16_t>(v));
    U16(s, static_cast<std::uint16_t>(v >> 16));
}
void F64(std::string& s, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(s, static_cast<std::uint32_t>(bits));
    U32(s, static_cast<std::uint32_t>(bits >> 32));
}

void Calla(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void IniciaGsf() {
    static std::once_flag iniciado;
    std::call_once(iniciado, [] {
        gsf_init();
        // libgsf writes its complaints about a damaged compound file to standard error, which
        // belongs to the console programs' own messages; the damage reaches the caller as this
        // module's error instead.
        const auto niveles = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_RECURSION);
        for (const char* dominio : {"libgsf", "libgsf:msole"})
            g_log_set_handler(dominio, niveles, Calla, nullptr);
    });
}

void Registro(std::string& flujo, std::uint16_t tipo, const std::string& cuerpo) {
    U16(flujo, tipo);
    U16(flujo, static_cast<std::uint16_t>(cuerpo.size()));
    flujo += cuerpo;
}

// A text as the records keep it: one byte a character when every character fits (the "compressed"
// form), UTF-16LE otherwise. `unidades` is the count of characters as the records count them.
struct TCadenaBiff {
    bool Ancha = false;
    std::size_t Unidades = 0;
    std::string Bytes;
};

TCadenaBiff CadenaBiff(const std::string& utf8) {
    TCadenaBiff c;
    const std::string utf16 = Utf8ToUtf16(utf8, false);
    c.Unidades = utf16.size() / 2;
    for (std::size_t i = 1; i < utf16.size(); i += 2)
        if (utf16[i] != 0) {
            c.Ancha = true;
            break;
        }
    if (c.Ancha) {
        c.Bytes = utf16;
    } else {
        c.Bytes.reserve(c.Unidades);
        for (std::size_t i = 0; i < utf16.size(); i += 2)
            c.Bytes += utf16[i];
    }
    return c;
}

// A short text (names): one byte of length.
std::string CadenaCorta(const std::string& utf8) {
    const TCadenaBiff c = CadenaBiff(utf8);
    std::string s;
    U8(s, static_cast<std::uint8_t>(c.Unidades));
    U8(s, c.Ancha ? 1 : 0);
    return s + c.Bytes;
}

// A text with two bytes of length.
std::string Cadena(const std::string& utf8) {
    const TCadenaBiff c = CadenaBiff(utf8);
    std::string s;
    U16(s, static_cast<std::uint16_t>(c.Unidades));
    U8(s, c.Ancha ? 1 : 0);
    return s + c.Bytes;
}

std::string Bof(std::uint16_t tipo) {
    std::string s;
    U16(s, 0x0600); // BIFF8
    U16(s, tipo);
    U16(s, 0x0DBB);
    U16(s, 0x07CC);
    U32(s, 0);
    U32(s, 0x0006);
    return s;
}

std::string Fuente(std::uint16_t color, bool negrita) {
    std::string s;
    U16(s, 200);             // 10 points, in twentieths
    U16(s, negrita ? 1 : 0); // older readers take boldness from this bit rather than the weight
    U16(s, color);
    U16(s, negrita ? 700 : 400);
    U16(s, 0);
    U8(s, 0);
    U8(s, 2); // swiss
    U8(s, 0);
    U8(s, 0);
    return s + CadenaCorta(kFuente);
}

std::string Xf(std::uint16_t fuente, std::uint16_t formato, bool esEstilo, std::uint8_t usados, bool relleno) {
    std::string s;
    U16(s, fuente);
    U16(s, formato);
    U16(s, esEstilo ? 0xFFF5 : 0x0001); // locked; a style has no parent, a cell format has style 0
    U8(s, 0x20);                        // aligned at the bottom
    U8(s, 0);
    U8(s, 0);
    U8(s, usados);
    U32(s, 0);                       // no borders
    U32(s, relleno ? 1u << 26 : 0u); // solid pattern
    U16(s, relleno ? static_cast<std::uint16_t>(kColorAzul | (64 << 7)) : static_cast<std::uint16_t>(64 | (65 << 7)));
    return s;
}

std::uint16_t IndiceFormato(TvrnFormatoNumero formato) {
    return formato == TvrnFormatoNumero::General
               ? 0
               : static_cast<std::uint16_t>(kPrimerFormato + static_cast<int>(formato) - 1);
}

// The shared string table, cut into CONTINUE records where it outgrows one record, and the index
// into it (EXTSST) that the spreadsheet uses to find a string quickly.
void TablaDeTextos(std::string& flujo, const TvrnLibroExcel& libro) {
    const std::size_t unicos = libro.NumTextos();
    const std::size_t porGrupo = std::max<std::size_t>(8, unicos / 128 + 1);
    std::string indice;
    U16(indice, static_cast<std::uint16_t>(porGrupo));

    std::string registro;
    U32(registro, static_cast<std::uint32_t>(libro.NumCeldasTexto()));
    U32(registro, static_cast<std::uint32_t>(unicos));
    std::uint16_t tipo = kSST;
    auto cierra = [&] {
        Registro(flujo, tipo, registro);
        registro.clear();
        tipo = kCONTINUE;
    };
    for (std::size_t i = 0; i < unicos; ++i) {
        const TCadenaBiff c = CadenaBiff(libro.Texto(static_cast<std::uint32_t>(i)));
        const std::size_t porCaracter = c.Ancha ? 2 : 1;
        // A string's header and its first character never part. A string that would run over
        // more than the next record begins a record of its own when that keeps it to two: the
        // reading library takes a string only from its record and the one after.
        // (The second record spends a byte on the string's encoding, and a wide string may leave
        // one more unused at the end of the first.)
        const std::size_t enDosRegistros = 2 * kMaxDatosRegistro - 2;
        const bool cabeSuInicio = registro.size() + 3 + porCaracter <= kMaxDatosRegistro;
        const bool terminaEnDos = registro.size() + 3 + c.Bytes.size() <= enDosRegistros;
        const bool registroConTextos = tipo == kSST ? registro.size() > 8 : !registro.empty();
        if (!cabeSuInicio || (!terminaEnDos && registroConTextos && 3 + c.Bytes.size() <= enDosRegistros))
            cierra();
        if (i % porGrupo == 0) {
            U32(indice, static_cast<std::uint32_t>(flujo.size() + 4 + registro.size()));
            U16(indice, static_cast<std::uint16_t>(4 + registro.size()));
            U16(indice, 0);
        }
        U16(registro, static_cast<std::uint16_t>(c.Unidades));
        U8(registro, c.Ancha ? 1 : 0);
        std::size_t hecho = 0;
        while (hecho < c.Unidades) {
            std::size_t caben = (kMaxDatosRegistro - registro.size()) / porCaracter;
            if (caben == 0) {
                cierra();
                U8(registro, c.Ancha ? 1 : 0); // a continued string says again how it is kept
                caben = (kMaxDatosRegistro - registro.size()) / porCaracter;
            }
            const std::size_t n = std::min(caben, c.Unidades - hecho);
            registro.append(c.Bytes, hecho * porCaracter, n * porCaracter);
            hecho += n;
        }
    }
    cierra();
    Registro(flujo, kEXTSST, indice);
}

// What closes a record: the body gathered in `s` goes to the end of `flujo` as a record of the
// type given, and `s` starts the next body empty.
auto Cerrador(std::string& flujo, std::string& s) {
    return [&flujo, &s](std::uint16_t tipo) {
        Registro(flujo, tipo, s);
        s.clear();
    };
}

void InicioGlobales(std::string& flujo, std::string& s) {
    const auto reg = Cerrador(flujo, s);
    s = Bof(0x0005);
    reg(kBOF);
    U16(s, 1200); // texts are Unicode
    reg(kCODEPAGE);
    for (std::uint16_t v : {0x0000, 0x0000, 0x3A5C, 0x1F40, 0x0038, 0x0000, 0x0000, 0x0001, 0x0258})
        U16(s, v);
    reg(kWINDOW1);
    U16(s, 0); // dates count from 1900
    reg(kDATEMODE);
    U16(s, 1);
    reg(kPRECISION);
}

void FuentesYFormatos(std::string& flujo, std::string& s) {
    const auto reg = Cerrador(flujo, s);
    for (int i = 0; i < 4; ++i) {
        s = Fuente(0x7FFF, false);
        reg(kFONT);
    }
    s = Fuente(kColorNegro, false);
    reg(kFONT);
    s = Fuente(kColorBlanco, true);
    reg(kFONT);
    for (int f = 1; f < kNumFormatosNumero; ++f) {
        const auto formato = static_cast<TvrnFormatoNumero>(f);
        U16(s, IndiceFormato(formato));
        s += Cadena(CodigoFormato(formato));
        reg(kFORMAT);
    }
}

void FormatosDeCelda(std::string& flujo, std::string& s) {
    const auto reg = Cerrador(flujo, s);
    for (int i = 0; i < 15; ++i) {
        s = Xf(0, 0, true, i == 0 ? 0x00 : 0xF4, false);
        reg(kXF);
    }
    s = Xf(0, 0, false, 0x00, false);
    reg(kXF);
    for (int e = 0; e < kNumEstilos; ++e) {
        const TvrnEstiloCelda estilo = TvrnEstiloCelda::DeIndice(static_cast<std::uint8_t>(e));
        s = Xf(estilo.Titulo ? kFuenteTitulo : kFuenteTexto, IndiceFormato(estilo.Formato), false, 0xFC,
               estilo.Relleno);
        reg(kXF);
    }
    U16(s, 0x8000); // the built-in style "Normal" on format 0
    U8(s, 0);
    U8(s, 0xFF);
    reg(kSTYLE);
}

void Paleta(std::string& flujo, std::string& s) {
    const auto reg = Cerrador(flujo, s);
    U16(s, static_cast<std::uint16_t>(kPaleta.size()));
    for (std::size_t i = 0; i < kPaleta.size(); ++i) {
        const std::uint32_t rgb = i + 8 == kColorAzul ? kColorRellenoTitulo : kPaleta[i];
        U8(s, static_cast<std::uint8_t>(rgb >> 16));
        U8(s, static_cast<std::uint8_t>(rgb >> 8));
        U8(s, static_cast<std::uint8_t>(rgb));
        U8(s, 0);
    }
    reg(kPALETTE);
}

// Declares the sheet; returns where its position goes, which is known only once the sheet begins.
std::size_t DeclaraHoja(std::string& flujo, std::string& s, const TvrnLibroExcel& libro) {
    const auto reg = Cerrador(flujo, s);
    const std::size_t posHoja = flujo.size() + 4; // where the sheet's position goes, filled in below
    U32(s, 0);
    U8(s, 0); // visible
    U8(s, 0); // worksheet
    s += CadenaCorta(libro.NombreHoja());
    reg(kBOUNDSHEET);
    return posHoja;
}

void AnchosDeColumnas(std::string& flujo, std::string& s, const TvrnLibroExcel& libro) {
    const auto reg = Cerrador(flujo, s);
    U16(s, 8);
    reg(kDEFCOLWIDTH);
    const std::vector<double> anchos = libro.AnchosColumnas();
    for (std::size_t c = 0; c < anchos.size(); ++c) {
        if (anchos[c] <= 0)
            continue;
        U16(s, static_cast<std::uint16_t>(c));
        U16(s, static_cast<std::uint16_t>(c));
        U16(s, static_cast<std::uint16_t>(std::lround(anchos[c] * 256)));
        U16(s, 15);
        U16(s, 0x0002); // set by the program, not the default
        U16(s, 0);
        reg(kCOLINFO);
    }
}

void Dimensiones(std::string& flujo, std::string& s, const TvrnLibroExcel& libro) {
    const auto reg = Cerrador(flujo, s);
    std::uint32_t ultimoRenglon = 0, primeraColumna = 0xFFFF, ultimaColumna = 0;
    bool hayCeldas = false;
    for (std::size_t r = 0; r < libro.NumRenglones(); ++r) {
        const auto fila = libro.Renglon(r);
        if (fila.empty())
            continue;
        hayCeldas = true;
        ultimoRenglon = static_cast<std::uint32_t>(r);
        primeraColumna = std::min(primeraColumna, fila.front().Columna);
        ultimaColumna = std::max(ultimaColumna, fila.back().Columna);
    }
    U32(s, 0);
    U32(s, hayCeldas ? ultimoRenglon + 1 : 0);
    U16(s, static_cast<std::uint16_t>(hayCeldas ? primeraColumna : 0));
    U16(s, static_cast<std::uint16_t>(hayCeldas ? ultimaColumna + 1 : 0));
    U16(s, 0);
    reg(kDIMENSIONS);
}

void Celda(std::string& flujo, std::string& s, std::uint16_t renglon, const TvrnCeldaLibro& celda) {
    const auto reg = Cerrador(flujo, s);
    U16(s, renglon);
    U16(s, static_cast<std::uint16_t>(celda.Columna));
    U16(s, static_cast<std::uint16_t>(kPrimerXf + celda.Estilo));
    switch (celda.Tipo) {
    case TvrnTipoCelda::Texto:
        U32(s, celda.Texto);
        reg(kLABELSST);
        break;
    case TvrnTipoCelda::Numero:
        F64(s, celda.Numero);
        reg(kNUMBER);
        break;
    case TvrnTipoCelda::Booleano:
        U8(s, celda.Booleano ? 1 : 0);
        U8(s, 0); // a Boolean, not an error value
        reg(kBOOLERR);
        break;
    case TvrnTipoCelda::Vacia:
        reg(kBLANK);
        break;
    }
}

void Renglones(std::string& flujo, std::string& s, const TvrnLibroExcel& libro) {
    const auto reg = Cerrador(flujo, s);
    for (std::size_t r = 0; r < libro.NumRenglones(); ++r) {
        const auto fila = libro.Renglon(r);
        if (fila.empty())
            continue;
        const auto renglon = static_cast<std::uint16_t>(r);
        U16(s, renglon);
        U16(s, static_cast<std::uint16_t>(fila.front().Columna));
        U16(s, static_cast<std::uint16_t>(fila.back().Columna + 1));
        U16(s, 0x00FF);
        U16(s, 0);
        U16(s, 0);
        U32(s, 0x000F0100);
        reg(kROW);
        for (const TvrnCeldaLibro& celda : fila)
            Celda(flujo, s, renglon, celda);
    }
}

void Ventana(std::string& flujo, std::string& s, const TvrnLibroExcel& libro) {
    const auto reg = Cerrador(flujo, s);
    const int fijos = std::clamp(libro.RenglonesFijos(), 0, static_cast<int>(libro.MaxRenglones()) - 1);
    // Grid, headers, zeros, outline symbols shown; the sheet selected; frozen panes without a split.
    U16(s, static_cast<std::uint16_t>(0x06B6 | (fijos > 0 ? 0x0108 : 0)));
    U16(s, 0);
    U16(s, 0);
    U32(s, 64);
    U16(s, 0);
    U16(s, 0);
    U32(s, 0);
    reg(kWINDOW2);
    if (fijos > 0) {
        U16(s, 0);
        U16(s, static_cast<std::uint16_t>(fijos));
        U16(s, static_cast<std::uint16_t>(fijos));
        U16(s, 0);
        U8(s, 2); // the lower pane is the active one
        U8(s, 0);
        reg(kPANE);
    }
}

} // namespace

std::string FlujoLibroXls(const TvrnLibroExcel& libro) {
    std::string flujo;
    std::string s;
    const auto reg = Cerrador(flujo, s);

    // Workbook globals.
    InicioGlobales(flujo, s);
    FuentesYFormatos(flujo, s);
    FormatosDeCelda(flujo, s);
    Paleta(flujo, s);
    const std::size_t posHoja = DeclaraHoja(flujo, s, libro);
    TablaDeTextos(flujo, libro);
    reg(kEOF);

    // The worksheet.
    const std::uint32_t inicioHoja = static_cast<std::uint32_t>(flujo.size());
    for (int i = 0; i < 4; ++i)
        flujo[posHoja + static_cast<std::size_t>(i)] = static_cast<char>(inicioHoja >> (8 * i));
    s = Bof(0x0010);
    reg(kBOF);
    AnchosDeColumnas(flujo, s, libro);
    Dimensiones(flujo, s, libro);
    Renglones(flujo, s, libro);
    Ventana(flujo, s, libro);
    reg(kEOF);
    // A stream under 4096 bytes would go to the compound file's small blocks, where some readers of
    // the format do not look for the workbook.
    if (flujo.size() < 4096)
        flujo.resize(4096, '\0');
    return flujo;
}

namespace {

// The compound file that holds the workbook stream and nothing else.
std::string CompuestoDeFlujo(const std::string& flujo) {
    IniciaGsf();
    GsfOutput* memoria = gsf_output_memory_new();
    if (memoria == nullptr)
        Falla("no se puede preparar el libro");
    bool bien = false;
    GsfOutfile* ole = gsf_outfile_msole_new(memoria);
    if (ole != nullptr) {
        GsfOutput* hoja = gsf_outfile_new_child(ole, "Workbook", FALSE);
        if (hoja != nullptr) {
            bien = gsf_output_write(hoja, flujo.size(), reinterpret_cast<const guint8*>(flujo.data()));
            bien = gsf_output_close(hoja) && bien;
            g_object_unref(hoja);
        }
        bien = gsf_output_close(GSF_OUTPUT(ole)) && bien;
        g_object_unref(ole);
    }
    std::string bytes;
    if (bien) {
        const guint8* datos = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memoria));
        const gsf_off_t largo = gsf_output_size(memoria);
        if (datos != nullptr && largo > 0)
            bytes.assign(reinterpret_cast<const char*>(datos), static_cast<std::size_t>(largo));
    }
    g_object_unref(memoria);
    if (bytes.empty())
        Falla("no se pudo armar el archivo compuesto del libro");
    return bytes;
}

} // namespace

void GuardaLibroXls(const TvrnLibroExcel& libro, const std::string& ruta) {
    WriteFileAtomic(ruta, CompuestoDeFlujo(FlujoLibroXls(libro)));
}

namespace {

std::uint16_t Lee16(const std::string& d, std::size_t p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[p]) | static_cast<unsigned char>(d[p + 1]) << 8);
}

std::uint32_t Lee32(const std::string& d, std::size_t p) {
    return Lee16(d, p) | static_cast<std::uint32_t>(Lee16(d, p + 2)) << 16;
}

// The workbook stream of the compound file open as `porDescriptor`, read by libgsf.
std::string FlujoDeArchivo(const std::string& porDescriptor) {
    IniciaGsf();
    GError* error = nullptr;
    GsfInput* archivo = gsf_input_stdio_new(porDescriptor.c_str(), &error);
    if (error != nullptr)
        g_error_free(error);
    if (archivo == nullptr)
        Falla("no se puede abrir");
    error = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(archivo, &error);
    if (error != nullptr)
        g_error_free(error);
    g_object_unref(archivo);
    if (ole == nullptr)
        Falla("no es un libro .xls");
    GsfInput* libro = gsf_infile_child_by_name(ole, "Workbook");
    const bool anterior = libro == nullptr && gsf_infile_child_by_name(ole, "Book") != nullptr;
    g_object_unref(ole);
    if (libro == nullptr)
        Falla(anterior ? "es de una versión anterior a Excel 97, que no se lee" : "no tiene libro");
    std::string flujo;
    const gsf_off_t largo = gsf_input_size(libro);
    if (largo > 0 && static_cast<std::uint64_t>(largo) <= kMaxFlujoXls) {
        flujo.resize(static_cast<std::size_t>(largo));
        if (gsf_input_read(libro, flujo.size(), reinterpret_cast<guint8*>(flujo.data())) == nullptr)
            flujo.clear();
    }
    g_object_unref(libro);
    if (flujo.empty())
        Falla(largo > 0 && static_cast<std::uint64_t>(largo) > kMaxFlujoXls ? "es demasiado grande"
                                                                            : "está dañado o incompleto");
    return flujo;
}

// Goes through every record of the workbook stream before the reading library sees it, and
// refuses what that library would read past a record's end: record lengths that do not hold the
// fields their type reads, texts longer than their record (or, in the shared string table, longer
// than the record they begin in and the next one: texts of more than about 8,000 characters
// outside Latin-1, or 16,000 within it, which the library cannot take).
//
// It also takes the dates and times away from the library: the library counts a date out day by
// day from 1900 (seconds a cell for a date far ahead) and counts 2100 as a leap year. Every number
// format is classified here, and then, in the stream the library gets, the built-in date and time
// formats become the general one and the letters of the others that mark dates and times are
// blanked out, leaving the lengths as they were. The library then gives plain numbers, which are
// shown here as the .xlsx reading shows them.
//
// The library gives nothing for a formula cell and a Boolean as a number even when the cell holds
// an error value; the values of those cells are taken here: a formula's result as the spreadsheet
// saved it (a text from the STRING record after it), a Boolean as 1 or 0, an error as nothing.
class TPreparacionBiff {
public:
    // A first-sheet cell whose value is read here rather than by the library.
    struct TValor {
        std::uint32_t Renglon, Columna;
        bool EsTexto;
        std::string Texto; // empty: the cell shows nothing
    };

    // Checks and prepares the stream in place; the date and time classes of the first sheet's
    // numeric cells, by row * 65536 + column.
    std::unordered_map<std::uint64_t, TvrnClaseNumero> Prepara(std::string& flujo) {
        std::size_t p = 0;
        while (p + 4 <= flujo.size()) {
            const std::uint16_t tipo = Lee16(flujo, p);
            const std::size_t largo = Lee16(flujo, p + 2);
            if (tipo == 0 && largo == 0)
                break; // where the library stops, as at the stream's end
            if (largo > kMaxDatosRegistro || p + 4 + largo > flujo.size())
                Falla("está dañado o incompleto");
            FDatos.assign(flujo, p + 4, largo);
            Registro(tipo, p, flujo);
            p += 4 + largo;
        }
        if (FEnTabla && (FPendiente || FLeidos < FTotal))
            Falla("su tabla de textos está incompleta");
        if (FUnidadesCadena > 0)
            Falla("está dañado");
        return std::move(FClasesCelda);
    }

    bool Sistema1904() const { return F1904; }
    std::vector<TValor> Valores() { return std::move(FValores); }

private:
    static constexpr std::uint16_t kFILEPASS = 0x002F, kRK = 0x027E, kMULRK = 0x00BD, kLABEL = 0x0204;

    void Minimo(std::size_t n) const {
        if (FDatos.size() < n)
            Falla("está dañado");
    }

    // Where the characters of the text whose header (its options byte) is at `p` begin; the text
    // must end inside the record.
    std::size_t TextoCompleto(std::size_t p, std::size_t unidades) const {
        Minimo(p + 1);
        const unsigned char opciones = static_cast<unsigned char>(FDatos[p]);
        const std::size_t inicio = p + 1 + ((opciones & 0x08) != 0 ? 2 : 0) + ((opciones & 0x04) != 0 ? 4 : 0);
        if (unidades == 0 || inicio + unidades * ((opciones & 0x01) != 0 ? 2 : 1) > FDatos.size())
            Falla("está dañado");
        return inicio;
    }

    void Registro(std::uint16_t tipo, std::size_t posicion, std::string& flujo) {
        const std::size_t datos = posicion + 4; // where the record's data are in the stream
        if (tipo != kCONTINUE && FEnTabla) {
            if (FPendiente || FLeidos < FTotal)
                Falla("su tabla de textos está incompleta");
            FEnTabla = false;
        }
        // A formula's text that its STRING record announced longer than the record goes on only
        // in CONTINUE records.
        if (tipo != kCONTINUE && FUnidadesCadena > 0)
            Falla("está dañado");
        switch (tipo) {
        case kBOF:
            Minimo(4);
            if (Lee16(FDatos, 0) != 0x0600)
                Falla("no es un libro de Excel 97 o posterior");
            if (FProfundidad > 0)
                ++FProfundidad;
            else if (posicion == FInicioPrimeraHoja)
                FProfundidad = 1;
            break;
        case kEOF:
            if (FProfundidad > 0)
                --FProfundidad;
            FFormulaConTexto = false;
            break;
        case kFILEPASS:
            Falla("está protegido con contraseña");
        case kCODEPAGE:
            Minimo(2);
            break;
        case kDATEMODE:
            Minimo(2);
            F1904 = Lee16(FDatos, 0) == 1;
            break;
        case kBOUNDSHEET:
            Minimo(8);
            if (FDatos[6] == 0 ||
                8 + static_cast<std::size_t>(static_cast<unsigned char>(FDatos[6])) * (FDatos[7] != 0 ? 2 : 1) >
                    FDatos.size())
                Falla("está dañado");
            if (!FHayHoja) {
                FHayHoja = true;
                FInicioPrimeraHoja = Lee32(FDatos, 0);
            }
            break;
        case kDIMENSIONS:
            Minimo(12);
            break;
        case kFORMAT: {
            Minimo(5);
            const std::size_t unidades = Lee16(FDatos, 2);
            const std::size_t inicio = TextoCompleto(4, unidades);
            const bool ancho = (FDatos[4] & 0x01) != 0;
            std::string codigo;
            for (std::size_t i = 0; i < unidades; ++i) {
                const std::size_t k = inicio + i * (ancho ? 2 : 1);
                const char32_t c = static_cast<unsigned char>(FDatos[k]) |
                                   (ancho ? static_cast<char32_t>(static_cast<unsigned char>(FDatos[k + 1])) << 8 : 0);
                Utf8Append(codigo, c);
                if (c < 0x80 && std::strchr("yYmMdDhHsS", static_cast<char>(c)) != nullptr) {
                    flujo[datos + k] = '0';
                }
            }
            FClaseDeFormato[Lee16(FDatos, 0)] = ClaseDeCodigoFormato(codigo);
            break;
        }
        case kXF: {
            Minimo(4);
            const std::uint16_t formato = Lee16(FDatos, 2);
            FFormatoDeXf.push_back(formato);
            if (ClaseDeFormatoIncorporado(formato) != TvrnClaseNumero::Numero) {
                flujo[datos + 2] = 0;
                flujo[datos + 3] = 0;
            }
            break;
        }
        case kNUMBER:
            Minimo(14);
            Celda(Lee16(FDatos, 0), Lee16(FDatos, 2), Lee16(FDatos, 4));
            break;
        case kBOOLERR:
            Minimo(8);
            // The library would give an error value's code as if it were a Boolean's number.
            Valor(Lee16(FDatos, 0), Lee16(FDatos, 2), false, FDatos[7] != 0 ? "" : FDatos[6] != 0 ? "1" : "0");
            break;
        case kFORMULA: {
            Minimo(22);
            if (22 + static_cast<std::size_t>(Lee16(FDatos, 20)) > FDatos.size())
                Falla("está dañado");
            const std::uint16_t renglon = Lee16(FDatos, 0), columna = Lee16(FDatos, 2);
            FFormulaConTexto = false;
            // The saved result: a number, unless its last two bytes are 0xFFFF; then its first
            // byte says what it is.
            if (Lee16(FDatos, 12) != 0xFFFF) {
                double numero;
                const std::uint64_t bits = Lee32(FDatos, 6) | static_cast<std::uint64_t>(Lee32(FDatos, 10)) << 32;
                std::memcpy(&numero, &bits, sizeof numero);
                Valor(renglon, columna, false, TextoDeValor(numero, ClaseDeXf(Lee16(FDatos, 4)), F1904));
            } else if (FDatos[6] == 0) { // a text, in the STRING record that follows
                FFormulaConTexto = true;
                FRenglonFormula = renglon;
                FColumnaFormula = columna;
                Valor(renglon, columna, true, ""); // until that record comes
            } else if (FDatos[6] == 1) {
                Valor(renglon, columna, false, FDatos[8] != 0 ? "1" : "0");
            } else { // an error, an empty text or something unknown
                Valor(renglon, columna, false, "");
            }
            break;
        }
        case kSTRING:
            Minimo(3);
            FUnidadesCadena = Lee16(FDatos, 0);
            FCadena.clear();
            Cadena(2);
            break;
        case kRK:
            Minimo(10);
            Celda(Lee16(FDatos, 0), Lee16(FDatos, 2), Lee16(FDatos, 4));
            break;
        case kMULRK: {
            Minimo(4);
            std::uint32_t columna = Lee16(FDatos, 2);
            for (std::size_t off = 4; off + 6 < FDatos.size(); off += 6)
                Celda(Lee16(FDatos, 0), columna++, Lee16(FDatos, off));
            break;
        }
        case kLABEL:
            Minimo(9);
            TextoCompleto(8, Lee16(FDatos, 6));
            break;
        case kLABELSST:
            Minimo(10);
            break;
        case kSST:
            Minimo(8);
            FTotal = Lee32(FDatos, 4);
            FLeidos = 0;
            FEnTabla = true;
            FPendiente = false;
            FSalto = 0;
            Textos(8);
            break;
        case kCONTINUE:
            if (FEnTabla)
                Continuacion();
            else if (FUnidadesCadena > 0)
                Cadena(0);
            break;
        default:
            break;
        }
    }

    TvrnClaseNumero ClaseDeXf(std::uint16_t xf) const {
        if (xf >= FFormatoDeXf.size())
            return TvrnClaseNumero::Numero;
        const std::uint16_t formato = FFormatoDeXf[xf];
        if (auto propio = FClaseDeFormato.find(formato); propio != FClaseDeFormato.end())
            return propio->second;
        return ClaseDeFormatoIncorporado(formato);
    }

    void Celda(std::uint32_t renglon, std::uint32_t columna, std::uint16_t xf) {
        if (FProfundidad != 1)
            return;
        if (const TvrnClaseNumero clase = ClaseDeXf(xf); clase != TvrnClaseNumero::Numero)
            FClasesCelda[static_cast<std::uint64_t>(renglon) * 65536 + columna] = clase;
    }

    void Valor(std::uint32_t renglon, std::uint32_t columna, bool esTexto, std::string texto) {
        if (FProfundidad != 1)
            return;
        // Held to the same bounds as the sheet that takes them.
        if (FValores.size() >= TvrnHojaLeida::kMaxCeldas || FBytesValores + texto.size() > TvrnHojaLeida::kMaxTexto)
            Falla("es demasiado grande para leerlo");
        FBytesValores += texto.size();
        FValores.push_back({renglon, columna, esTexto, std::move(texto)});
    }

    // The characters of a STRING record's text from its options byte at `p`, the record's or a
    // CONTINUE record's first; the text is the result of the formula just before, if any.
    void Cadena(std::size_t p) {
        Minimo(p + 1);
        const bool ancho = (FDatos[p] & 0x01) != 0;
        const std::size_t porCaracter = ancho ? 2 : 1;
        const std::size_t hay = (FDatos.size() - p - 1) / porCaracter;
        const std::size_t n = std::min(hay, FUnidadesCadena);
        if (n < FUnidadesCadena && (FDatos.size() - p - 1) % porCaracter != 0)
            Falla("está dañado");
        for (std::size_t i = 0; i < n; ++i) {
            FCadena += FDatos[p + 1 + i * porCaracter];
            FCadena += ancho ? FDatos[p + 2 + i * porCaracter] : '\0';
        }
        FUnidadesCadena -= n;
        if (FUnidadesCadena > 0)
            return;
        if (FFormulaConTexto) {
            FFormulaConTexto = false;
            Valor(FRenglonFormula, FColumnaFormula, true, Utf16ToUtf8(FCadena, false));
        }
        FCadena.clear();
    }

    void Textos(std::size_t p) {
        const std::string& d = FDatos;
        const std::size_t n = d.size();
        while (FLeidos < FTotal && p < n) {
            p += FSalto;
            if (p + 3 > n)
                Falla("su tabla de textos está dañada");
            const std::size_t unidades = Lee16(d, p);
            const unsigned char opciones = static_cast<unsigned char>(d[p + 2]);
            p += 3;
            std::size_t extra = 0;
            if ((opciones & 0x08) != 0) {
                if (p + 2 > n)
                    Falla("su tabla de textos está dañada");
                extra += 4u * Lee16(d, p);
                p += 2;
            }
            if ((opciones & 0x04) != 0) {
                if (p + 4 > n)
                    Falla("su tabla de textos está dañada");
                extra += Lee32(d, p);
                p += 4;
            }
            if (unidades == 0)
                Falla("su tabla de textos está dañada");
            const std::size_t porCaracter = (opciones & 0x01) != 0 ? 2 : 1;
            const std::size_t hay = n - p;
            if (unidades * porCaracter > hay) {
                if (hay % porCaracter != 0)
                    Falla("su tabla de textos está dañada");
                FPendiente = true;
                FRestantes = unidades - hay / porCaracter;
                FExtra = extra;
                return;
            }
            p += unidades * porCaracter + extra;
            FSalto = p > n ? p - n : 0;
            ++FLeidos;
        }
    }

    void Continuacion() {
        std::size_t p = 0;
        if (FPendiente) {
            if (FDatos.empty())
                Falla("su tabla de textos está dañada");
            const std::size_t bytes = FRestantes * ((FDatos[0] & 1) != 0 ? 2 : 1);
            if (1 + bytes + FExtra > FDatos.size())
                Falla("tiene textos más largos de los que se pueden leer");
            p = 1 + bytes + FExtra;
            FPendiente = false;
            FSalto = 0;
            ++FLeidos;
        }
        Textos(p);
    }

    std::string FDatos; // the current record's data, as they were before any change
    bool F1904 = false;
    bool FHayHoja = false;
    std::size_t FInicioPrimeraHoja = 0;
    int FProfundidad = 0; // nesting inside the first sheet's substream; 1 for its own records
    std::vector<std::uint16_t> FFormatoDeXf;
    std::map<std::uint16_t, TvrnClaseNumero> FClaseDeFormato;
    std::unordered_map<std::uint64_t, TvrnClaseNumero> FClasesCelda;
    std::vector<TValor> FValores;
    std::size_t FBytesValores = 0;
    bool FFormulaConTexto = false; // a formula whose text result is still to come
    std::uint32_t FRenglonFormula = 0, FColumnaFormula = 0;
    std::size_t FUnidadesCadena = 0; // characters of a STRING record's text still to come
    std::string FCadena;             // its characters so far, UTF-16LE
    bool FEnTabla = false;
    std::uint32_t FTotal = 0, FLeidos = 0;
    bool FPendiente = false;
    std::size_t FRestantes = 0, FExtra = 0, FSalto = 0;
};

std::string CausaFreexl(int codigo) {
    switch (codigo) {
    case FREEXL_INSUFFICIENT_MEMORY:
        return "es demasiado grande para leerlo";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return "no tiene libro";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
        return "no tiene hojas";
    default:
        return "está dañado (" + std::to_string(codigo) + ")";
    }
}

} // namespace

TvrnHojaLeida LeeHojaXls(const std::string& ruta) {
    // Only the regular file checked here is read: libgsf gets it through this descriptor.
    TvrnDescriptor archivo(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (archivo.Get() < 0)
        Falla(std::string("no se puede abrir: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(archivo.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        Falla("no es un archivo regular");

    // The reading library trusts the compound file's directory and the records' lengths further
    // than a file from outside deserves: it gets the records only once they are checked, in a
    // compound file of our own making, from memory.
    std::string flujo = FlujoDeArchivo("/proc/self/fd/" + std::to_string(archivo.Get()));
    TPreparacionBiff preparacion;
    const auto clases = preparacion.Prepara(flujo);
    const bool sistema1904 = preparacion.Sistema1904();
    const std::vector<TPreparacionBiff::TValor> valores = preparacion.Valores();
    std::unordered_set<std::uint64_t> celdasConValor;
    for (const auto& v : valores)
        celdasConValor.insert(static_cast<std::uint64_t>(v.Renglon) * 65536 + v.Columna);
    auto numero = [&](unsigned int r, unsigned short c, double valor) {
        auto clase = clases.find(static_cast<std::uint64_t>(r) * 65536 + c);
        return TextoDeValor(valor, clase != clases.end() ? clase->second : TvrnClaseNumero::Numero, sistema1904);
    };
    if (flujo.size() < 4096)
        flujo.resize(4096, '\0');
    const std::string compuesto = CompuestoDeFlujo(flujo);
    std::string().swap(flujo);
    TvrnDescriptor copia(::memfd_create("libro-xls", MFD_CLOEXEC));
    if (copia.Get() < 0)
        Falla(std::string("no hay dónde copiarlo: ") + std::strerror(errno));
    for (std::size_t hecho = 0; hecho < compuesto.size();) {
        const ssize_t n = ::write(copia.Get(), compuesto.data() + hecho, compuesto.size() - hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Falla(std::string("no hay dónde copiarlo: ") + std::strerror(errno));
        hecho += static_cast<std::size_t>(n);
    }

    const void* libro = nullptr;
    const TvrnAlSalir cierraLibro([&libro] {
        if (libro != nullptr)
            freexl_close(libro);
    });
    const std::string porDescriptor = "/proc/self/fd/" + std::to_string(copia.Get());
    if (const int r = freexl_open(porDescriptor.c_str(), &libro); r != FREEXL_OK)
        Falla(CausaFreexl(r));
    unsigned int valor = 0;
    if (freexl_get_info(libro, FREEXL_BIFF_SHEET_COUNT, &valor) != FREEXL_OK || valor == 0)
        Falla("no tiene hojas");
    if (const int r = freexl_select_active_worksheet(libro, 0); r != FREEXL_OK)
        Falla(CausaFreexl(r));
    unsigned int renglones = 0;
    unsigned short columnas = 0;
    if (const int r = freexl_worksheet_dimensions(libro, &renglones, &columnas); r != FREEXL_OK)
        Falla(CausaFreexl(r));

    TvrnHojaLeida hoja;
    for (unsigned int r = 0; r < renglones; ++r) {
        for (unsigned short c = 0; c < columnas; ++c) {
            if (celdasConValor.contains(static_cast<std::uint64_t>(r) * 65536 + c))
                continue;
            FreeXL_CellValue v{};
            if (const int e = freexl_get_cell_value(libro, r, c, &v); e != FREEXL_OK)
                Falla(CausaFreexl(e));
            switch (v.type) {
            case FREEXL_CELL_INT:
                hoja.Agrega(r, c, false, numero(r, c, v.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                hoja.Agrega(r, c, false, numero(r, c, v.value.double_value));
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                hoja.Agrega(r, c, true, v.value.text_value != nullptr ? v.value.text_value : "");
                break;
            case FREEXL_CELL_DATE: // not given: the stream it read has no date formats left
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                hoja.Agrega(r, c, false, v.value.text_value != nullptr ? v.value.text_value : "");
                break;
            default:
                break;
            }
        }
    }
    for (const auto& v : valores)
        hoja.Agrega(v.Renglon, v.Columna, v.EsTexto, v.Texto);
    hoja.Termina();
    return hoja;
}

} // namespace vrn
