#pragma once
// .xls fixtures built record by record, for cells our own writer never writes (formulas with their
// saved results, error values) and for damaged records: a BIFF8 workbook stream with one sheet, in
// a compound file with that stream alone.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrntest {

inline void Biff16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

inline void Biff32(std::string& s, std::uint32_t v) {
    Biff16(s, static_cast<std::uint16_t>(v));
    Biff16(s, static_cast<std::uint16_t>(v >> 16));
}

inline void BiffDoble(std::string& s, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Biff32(s, static_cast<std::uint32_t>(bits));
    Biff32(s, static_cast<std::uint32_t>(bits >> 32));
}

// A record: its number, its length and its data.
inline std::string RegistroBiff(std::uint16_t tipo, const std::string& datos) {
    std::string s;
    Biff16(s, tipo);
    Biff16(s, static_cast<std::uint16_t>(datos.size()));
    return s + datos;
}

// Cell formats of the fixture's workbook.
inline constexpr std::uint16_t kXfGeneralPrueba = 15; // the default cell format
inline constexpr std::uint16_t kXfFechaPrueba = 16;   // the built-in format 14, a date

// The first bytes every cell record starts with.
inline std::string CeldaBiff(std::uint16_t renglon, std::uint16_t columna, std::uint16_t xf) {
    std::string s;
    Biff16(s, renglon);
    Biff16(s, columna);
    Biff16(s, xf);
    return s;
}

// FORMULA (0x0006): the cell, the saved result (8 bytes), options, a reserved field and the parsed
// formula (its length, then its tokens; here the constant 0, which nobody evaluates: the readers
// take the saved result).
inline std::string FormulaBiff(std::uint16_t renglon, std::uint16_t columna, std::uint16_t xf,
                               const std::string& resultado) {
    std::string s = CeldaBiff(renglon, columna, xf) + resultado;
    Biff16(s, 0x0002); // calculate on load
    Biff32(s, 0);
    Biff16(s, 3);
    s += '\x1E'; // an integer constant
    Biff16(s, 0);
    return RegistroBiff(0x0006, s);
}

inline std::string ResultadoNumero(double v) {
    std::string s;
    BiffDoble(s, v);
    return s;
}

// A result that is no number: kind 0 a text (in the STRING record after), 1 a Boolean, 2 an error
// value, 3 an empty text; then its value and the 0xFFFF that marks it.
inline std::string ResultadoEspecial(std::uint8_t tipo, std::uint8_t valor = 0) {
    std::string s;
    s += static_cast<char>(tipo);
    s += '\0';
    s += static_cast<char>(valor);
    s += std::string(3, '\0');
    Biff16(s, 0xFFFF);
    return s;
}

// STRING (0x0207): the characters' count, then one byte a character (or two with `ancho`).
inline std::string CadenaBiff(const std::string& latin1, bool ancho = false) {
    std::string s;
    Biff16(s, static_cast<std::uint16_t>(latin1.size()));
    s += ancho ? '\x01' : '\x00';
    for (char c : latin1) {
        s += c;
        if (ancho)
            s += '\0';
    }
    return RegistroBiff(0x0207, s);
}

// BOOLERR (0x0205): a Boolean, or with `error` an error value's code.
inline std::string BoolErrBiff(std::uint16_t renglon, std::uint16_t columna, std::uint8_t valor, bool error) {
    std::string s = CeldaBiff(renglon, columna, kXfGeneralPrueba);
    s += static_cast<char>(valor);
    s += error ? '\x01' : '\x00';
    return RegistroBiff(0x0205, s);
}

inline std::string NumeroBiff(std::uint16_t renglon, std::uint16_t columna, double v) {
    std::string s = CeldaBiff(renglon, columna, kXfGeneralPrueba);
    BiffDoble(s, v);
    return RegistroBiff(0x0203, s);
}

// The workbook stream: the globals (code page, date system, fonts, cell formats, the sheet) and
// one sheet whose records, after its dimensions, are `celdas` as given.
inline std::string FlujoXlsPrueba(const std::string& celdas, std::uint16_t renglones, std::uint16_t columnas) {
    auto bof = [](std::uint16_t tipo) {
        std::string s;
        Biff16(s, 0x0600);
        Biff16(s, tipo);
        Biff16(s, 0x0DBB);
        Biff16(s, 0x07CC);
        Biff32(s, 0);
        Biff32(s, 6);
        return RegistroBiff(0x0809, s);
    };
    std::string f = bof(0x0005);
    std::string s;
    Biff16(s, 1200);
    f += RegistroBiff(0x0042, s);
    s.clear();
    Biff16(s, 0);
    f += RegistroBiff(0x0022, s);
    for (int i = 0; i < 4; ++i) {
        s.clear();
        Biff16(s, 200);
        Biff16(s, 0);
        Biff16(s, 0x7FFF);
        Biff16(s, 400);
        Biff16(s, 0);
        s += std::string(4, '\0');
        s += '\x05';
        s += '\x00';
        s += "Arial";
        f += RegistroBiff(0x0031, s);
    }
    // XF: font, number format, type and protection, alignment, rotation, indentation, used
    // attributes, borders and fill.
    auto xf = [](std::uint16_t formato, bool estilo) {
        std::string x;
        Biff16(x, 0);
        Biff16(x, formato);
        Biff16(x, estilo ? 0xFFF5 : 0x0001);
        x += '\x20';
        x += std::string(3, '\0');
        Biff32(x, 0);
        Biff32(x, 0);
        Biff16(x, 64 | (65 << 7));
        return RegistroBiff(0x00E0, x);
    };
    for (int i = 0; i < 15; ++i)
        f += xf(0, true);
    f += xf(0, false);
    f += xf(14, false);
    const std::size_t posicionHoja = f.size() + 4;
    s.clear();
    Biff32(s, 0); // filled in below
    s += '\0';
    s += '\0';
    s += '\x04';
    s += '\x00';
    s += "Hoja";
    f += RegistroBiff(0x0085, s);
    f += RegistroBiff(0x000A, "");

    const std::uint32_t inicioHoja = static_cast<std::uint32_t>(f.size());
    for (int i = 0; i < 4; ++i)
        f[posicionHoja + static_cast<std::size_t>(i)] = static_cast<char>(inicioHoja >> (8 * i));
    f += bof(0x0010);
    s.clear();
    Biff32(s, 0);
    Biff32(s, renglones);
    Biff16(s, 0);
    Biff16(s, columnas);
    Biff16(s, 0);
    f += RegistroBiff(0x0200, s);
    f += celdas;
    f += RegistroBiff(0x000A, "");
    // Kept out of the compound file's small blocks, where not every reader looks for it.
    if (f.size() < 4096)
        f.resize(4096, '\0');
    return f;
}

// A compound file (version 3, 512-byte sectors) with the stream "Workbook" alone: sector 0 holds
// the allocation table, sector 1 the directory, the stream follows from sector 2.
inline std::string CompuestoXlsPrueba(std::string flujo) {
    constexpr std::uint32_t kFin = 0xFFFFFFFE, kLibre = 0xFFFFFFFF, kSectorTabla = 0xFFFFFFFD;
    const std::size_t largo = flujo.size();
    const std::size_t sectores = (largo + 511) / 512;
    if (sectores + 2 > 128)
        throw std::runtime_error("fixture stream too long for one allocation sector");
    flujo.resize(sectores * 512, '\0');

    std::string cabecera = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    cabecera += std::string(16, '\0');
    Biff16(cabecera, 0x003E);
    Biff16(cabecera, 0x0003);
    Biff16(cabecera, 0xFFFE);
    Biff16(cabecera, 9);
    Biff16(cabecera, 6);
    cabecera += std::string(6, '\0');
    Biff32(cabecera, 0);    // directory sectors (always 0 in version 3)
    Biff32(cabecera, 1);    // allocation sectors
    Biff32(cabecera, 1);    // the directory's first sector
    Biff32(cabecera, 0);    // transactions
    Biff32(cabecera, 4096); // smaller streams go to the small blocks
    Biff32(cabecera, kFin); // no small-block table
    Biff32(cabecera, 0);
    Biff32(cabecera, kFin); // no further allocation list
    Biff32(cabecera, 0);
    Biff32(cabecera, 0); // the allocation table is in sector 0
    while (cabecera.size() < 512)
        Biff32(cabecera, kLibre);

    std::string tabla;
    Biff32(tabla, kSectorTabla);
    Biff32(tabla, kFin);
    for (std::size_t i = 0; i < sectores; ++i)
        Biff32(tabla, i + 1 < sectores ? static_cast<std::uint32_t>(i + 3) : kFin);
    while (tabla.size() < 512)
        Biff32(tabla, kLibre);

    auto entrada = [](const std::string& nombre, std::uint8_t tipo, std::uint32_t hijo, std::uint32_t inicio,
                      std::uint32_t tam) {
        std::string e;
        for (char c : nombre) {
            e += c;
            e += '\0';
        }
        e.resize(64, '\0');
        Biff16(e, static_cast<std::uint16_t>(nombre.empty() ? 0 : 2 * (nombre.size() + 1)));
        e += static_cast<char>(tipo);
        e += '\x01'; // black
        Biff32(e, kLibre);
        Biff32(e, kLibre);
        Biff32(e, hijo);
        e += std::string(16 + 4 + 16, '\0'); // class, state, times
        Biff32(e, inicio);
        Biff32(e, tam);
        Biff32(e, 0);
        return e;
    };
    std::string directorio = entrada("Root Entry", 5, 1, kFin, 0) +
                             entrada("Workbook", 2, kLibre, 2, static_cast<std::uint32_t>(largo)) +
                             entrada("", 0, kLibre, 0, 0) + entrada("", 0, kLibre, 0, 0);
    return cabecera + tabla + directorio + flujo;
}

} // namespace vrntest
