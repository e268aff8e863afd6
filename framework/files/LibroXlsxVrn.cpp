/*
 * Writes an in-memory workbook as an .xlsx package and reads the first worksheet of one back.
 * Writing walks the rows once through libxlsxwriter inside a private temporary folder, and copies
 * the package to its destination only if no step failed. Reading follows relationships from the
 * package to the workbook, and from there to the sheet, shared strings and styles; the last two
 * are loaded before the rows because cells refer to them by index. Small parts are parsed whole,
 * while shared strings and rows come one element at a time from a bounded stream. Failures
 * detected here leave through Falla.
 */
#include "LibroXlsxVrn.h"

#include "DateTimeVrn.h"
#include "FileIoVrn.h"
#include "ShellFoldersVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

namespace vrn {

namespace {

constexpr std::size_t kMaxParteChica = 16u << 20; // workbook, relationships, styles
// Step in which parts are read, and the least that PideMas asks for when an element is cut by the
// end of the buffer.
constexpr std::size_t kBloque = 1u << 20;
// Counts, not last indices: rows and columns are zero-based in this code, so the last valid ones
// are 1048575 and 16383.
constexpr std::uint32_t kMaxRenglonesXlsx = 1048576;
constexpr std::uint32_t kMaxColumnasXlsx = 16384;

// Being noreturn, it lets callers go on after a failed check without a return of their own. Where
// it is called from a constructor, that object's destructor will not run, so anything held in a
// raw handle has to be released first.
[[noreturn]] void Falla(const std::string& causa) { throw EVrnError(causa); }

// ------------------------------------------------------------------------------------------
// Writing.

// A folder only this process can enter, removed with what it holds: libxlsxwriter writes the
// package and its scratch files by name, and nobody else must be able to put anything there.
class TCarpetaPrivada {
public:
    TCarpetaPrivada() {
        // The folder name is appended directly, so TempFolder() has to end in a separator. mkdtemp
        // replaces the six X in place, which is why it gets the string's own writable buffer, and
        // creates the folder with access for its owner only.
        std::string plantilla = TempFolder() + "vrn-libro-XXXXXX";
        if (::mkdtemp(plantilla.data()) == nullptr)
            Falla(std::string("no se puede crear una carpeta temporal: ") + std::strerror(errno));
        FRuta = plantilla;
    }
    ~TCarpetaPrivada() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program if another exception were already on its way.
        std::filesystem::remove_all(FRuta, ec);
    }
    // A copy would be a second owner, and the first one destroyed would delete the folder under
    // the other.
    TCarpetaPrivada(const TCarpetaPrivada&) = delete;
    TCarpetaPrivada& operator=(const TCarpetaPrivada&) = delete;
    const std::string& Ruta() const { return FRuta; }

private:
    std::string FRuta;
};

// libxlsxwriter takes 0 for "no colour": black has a value of its own.
lxw_color_t ColorLxw(std::uint32_t rgb) { return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb; }

// Creates the format for a style index on first use and keeps it in `formatos`, so cells of the
// same style share one format instead of adding one per cell. The formats belong to the workbook
// and die in workbook_close. `indice` must be below kNumEstilos, since the array access is
// unchecked.
lxw_format* FormatoDe(lxw_workbook* wb, std::array<lxw_format*, kNumEstilos>& formatos, std::uint8_t indice) {
    if (formatos[indice] != nullptr)
        return formatos[indice];
    const TvrnEstiloCelda estilo = TvrnEstiloCelda::DeIndice(indice);
    lxw_format* f = workbook_add_format(wb);
    if (estilo.Titulo) {
        format_set_bold(f);
        format_set_font_color(f, ColorLxw(kColorTextoTitulo));
    } else {
        format_set_font_color(f, ColorLxw(kColorTexto));
    }
    if (estilo.Relleno) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, ColorLxw(kColorRellenoTitulo));
    }
    // An empty code means no number format is set, which leaves the library's default, General.
    const char* codigo = CodigoFormato(estilo.Formato);
    if (*codigo != '\0')
        format_set_num_format(f, codigo);
    formatos[indice] = f;
    return f;
}

bool EsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Readers of the package turn _xHHHH_ in a text into the character it names (libxlsxwriter writes
// control characters so); a text that holds such a sequence itself keeps it only with its "_"
// written as _x005F_.
std::string EscapaOoxml(const std::string& texto) {
    if (texto.find("_x") == std::string::npos)
        return texto;
    std::string r;
    r.reserve(texto.size() + 12);
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // The bound i + 6 covers the seven characters of a sequence. For "_x0041_" the output is
        // "_x005F" followed by the original "_x0041_", that is "_x005F_x0041_": a reader turns
        // "_x005F_" into "_" and finds "x0041_" after it, which no longer forms a sequence.
        if (texto[i] == '_' && i + 6 < texto.size() && texto[i + 1] == 'x' && EsHex(texto[i + 2]) &&
            EsHex(texto[i + 3]) && EsHex(texto[i + 4]) && EsHex(texto[i + 5]) && texto[i + 6] == '_')
            r += "_x005F";
        r += texto[i];
    }
    return r;
}

} // namespace

void GuardaLibroXlsx(const TvrnLibroExcel& libro, const std::string& ruta) {
    // Declared before the workbook is created, so the folder and the path string that `tmpdir`
    // points into last until after workbook_close.
    TCarpetaPrivada carpeta;
    const std::string salida = carpeta.Ruta() + "/libro.xlsx";
    lxw_workbook_options opciones{};
    // Each row goes to a scratch file as soon as the next one begins: the library never holds the
    // whole sheet, which the workbook in memory already does.
    opciones.constant_memory = LXW_TRUE;
    opciones.tmpdir = const_cast<char*>(carpeta.Ruta().c_str());
    lxw_workbook* wb = workbook_new_opt(salida.c_str(), &opciones);
    if (wb == nullptr)
        Falla("no se puede preparar el libro");
    lxw_error error = LXW_NO_ERROR;
    // Keeps the first error, since later ones are often its consequence. The argument is evaluated
    // in any case, so a call wrapped in it still runs after an earlier failure; the closing of the
    // workbook relies on that.
    auto anota = [&](lxw_error e) {
        if (error == LXW_NO_ERROR)
            error = e;
    };
    lxw_worksheet* hoja = workbook_add_worksheet(wb, libro.NombreHoja().c_str());
    std::array<lxw_format*, kNumEstilos> formatos{};
    // Recorded instead of thrown, because leaving here would skip workbook_close and leak the
    // workbook.
    if (hoja == nullptr) {
        anota(LXW_ERROR_MEMORY_MALLOC_FAILED);
    } else {
        const std::vector<double> anchos = libro.AnchosColumnas();
        for (std::size_t c = 0; c < anchos.size(); ++c)
            if (anchos[c] > 0)
                anota(worksheet_set_column(hoja, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), anchos[c],
                                           nullptr));
        // The row given is the first one that scrolls, so it must exist in the sheet: a count of
        // 1048576 or more is lowered to 1048575, the index of the last row.
        if (libro.RenglonesFijos() > 0)
            worksheet_freeze_panes(hoja,
                                   static_cast<lxw_row_t>(std::min<std::uint32_t>(
                                       static_cast<std::uint32_t>(libro.RenglonesFijos()), kMaxRenglonesXlsx - 1)),
                                   0);
        // Stops at the first row that begins after an error. The cells left in the failing row are
        // still tried, but anota keeps the earlier cause.
        for (std::size_t r = 0; r < libro.NumRenglones() && error == LXW_NO_ERROR; ++r) {
            const auto fila = static_cast<lxw_row_t>(r);
            for (const TvrnCeldaLibro& celda : libro.Renglon(r)) {
                const auto col = static_cast<lxw_col_t>(celda.Columna);
                lxw_format* formato = FormatoDe(wb, formatos, celda.Estilo);
                switch (celda.Tipo) {
                case TvrnTipoCelda::Texto:
                    anota(worksheet_write_string(hoja, fila, col, EscapaOoxml(libro.TextoDe(celda)).c_str(), formato));
                    break;
                case TvrnTipoCelda::Numero:
                    anota(worksheet_write_number(hoja, fila, col, celda.Numero, formato));
                    break;
                case TvrnTipoCelda::Booleano:
                    anota(worksheet_write_boolean(hoja, fila, col, celda.Booleano ? 1 : 0, formato));
                    break;
                case TvrnTipoCelda::Vacia:
                    // A blank cell is written for the sake of its format, so that a fill shows
                    // even where there is no value.
                    anota(worksheet_write_blank(hoja, fila, col, formato));
                    break;
                }
            }
        }
    }
    // Closing frees the library's workbook even after an error; the package it may have left
    // goes with the private folder.
    anota(workbook_close(wb));
    if (error != LXW_NO_ERROR)
        Falla(std::string("no se pudo escribir el libro: ") + lxw_strerror(error));
    // Reached only with the package closed and complete, so a failure before this point leaves
    // whatever was at `ruta` untouched. The whole package is held in memory for the copy.
    WriteFileAtomic(ruta, ReadFileBytes(salida));
}

// ------------------------------------------------------------------------------------------
// Reading.

namespace {

// Drops the namespace prefix, which each file is free to choose: "x:row" and "row" both give
// "row". The result is a view into the argument and lives no longer than it.
std::string_view NombreLocal(std::string_view nombre) {
    const std::size_t dos = nombre.rfind(':');
    return dos == std::string_view::npos ? nombre : nombre.substr(dos + 1);
}

bool EsLocal(const pugi::xml_node& n, std::string_view local) {
    return n.type() == pugi::node_element && NombreLocal(n.name()) == local;
}

// Gives a null node when there is no such child. pugixml lets a null node be asked for children,
// attributes or text and answers with nothing, so callers chain on the result without checking it.
pugi::xml_node HijoLocal(const pugi::xml_node& padre, std::string_view local) {
    for (pugi::xml_node n : padre.children())
        if (EsLocal(n, local))
            return n;
    return {};
}

// The attribute with that local name (relationship ids carry a prefix of the file's choosing).
pugi::xml_attribute AtributoLocal(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_attribute a : n.attributes())
        if (NombreLocal(a.name()) == local)
            return a;
    return {};
}

bool EsEspacio(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The package's text escapes characters XML cannot carry as _xHHHH_ ("_x005F_" is "_" itself).
std::string QuitaEscapesOoxml(std::string_view s) {
    if (s.find("_x") == std::string_view::npos)
        return std::string(s);
    std::string r;
    r.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned valor = 0;
            // from_chars must consume exactly the four characters, so "_x00G1_" is copied as it
            // stands. Decoding is a single pass: in "_x005F_x0041_" the first seven characters
            // become "_", reading resumes at "x0041_", and the result is the literal "_x0041_".
            auto [fin, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, valor, 16);
            if (ec == std::errc() && fin == s.data() + i + 6) {
                Utf8Append(r, static_cast<char32_t>(valor));
                i += 7;
                continue;
            }
        }
        r += s[i++];
    }
    return r;
}

// Owns the open zip archive for a whole reading. Streams over its parts use the same handle, so
// the package has to outlive them.
class TPaquete {
public:
    explicit TPaquete(const std::string& ruta) {
        // Opened here, so that only the regular file checked is read: a FIFO or a device would
        // never end.
        int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            Falla(std::string("no se puede abrir: ") + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            Falla("no es un archivo regular");
        }
        int codigo = 0;
        // On success libzip takes over the descriptor and closes it with the archive. On failure
        // it remains ours, hence the close in the branch below. ZIP_CHECKCONS makes libzip compare
        // the archive's headers with each other and refuse it if they disagree.
        FZip = zip_fdopen(fd, ZIP_CHECKCONS, &codigo);
        if (FZip == nullptr) {
            ::close(fd);
            zip_error_t ze;
            zip_error_init_with_code(&ze, codigo);
            std::string detalle = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            Falla("no es un libro .xlsx válido (" + detalle + ")");
        }
    }
    // Discarding closes the archive without writing anything back, as befits one that is only
    // read.
    ~TPaquete() { zip_discard(FZip); }
    TPaquete(const TPaquete&) = delete;
    TPaquete& operator=(const TPaquete&) = delete;

    zip_t* Zip() const { return FZip; }

    std::optional<zip_uint64_t> Indice(const std::string& nombre) const {
        // Part names in a package do not differ by case, so a relationship to
        // "xl/sharedStrings.xml" also finds an entry stored as "xl/SharedStrings.xml". An absent
        // name gives nullopt, and the caller decides whether that matters.
        zip_int64_t i = zip_name_locate(FZip, nombre.c_str(), ZIP_FL_NOCASE);
        if (i < 0)
            return std::nullopt;
        return static_cast<zip_uint64_t>(i);
    }

private:
    zip_t* FZip = nullptr;
};

// One part of the package read in pieces, never more than `limite` bytes in all.
class TFlujoParte {
public:
    TFlujoParte(const TPaquete& paquete, zip_uint64_t indice, const std::string& nombre, std::size_t limite)
        : FNombre(nombre), FLimite(limite) {
        FArchivo = zip_fopen_index(paquete.Zip(), indice, 0);
        if (FArchivo == nullptr)
            Falla("no se puede leer " + FNombre + " (" + zip_error_strerror(zip_get_error(paquete.Zip())) + ")");
    }
    ~TFlujoParte() { zip_fclose(FArchivo); }
    TFlujoParte(const TFlujoParte&) = delete;
    TFlujoParte& operator=(const TFlujoParte&) = delete;

    // Appends up to `cuanto` bytes; false when the part has no more.
    bool Mas(std::string& buffer, std::size_t cuanto) {
        if (FFin)
            return false;
        const std::size_t antes = buffer.size();
        buffer.resize(antes + cuanto);
        zip_int64_t n = zip_fread(FArchivo, buffer.data() + antes, cuanto);
        if (n < 0) {
            buffer.resize(antes);
            Falla(FNombre + " está dañado (" + zip_error_strerror(zip_file_get_error(FArchivo)) + ")");
        }
        buffer.resize(antes + static_cast<std::size_t>(n));
        // The total counts decompressed bytes, so the limit holds whatever size the entry has
        // inside the zip. The check comes after the read, so the buffer may pass the limit by at
        // most one request before the exception.
        FTotal += static_cast<std::size_t>(n);
        if (FTotal > FLimite)
            Falla(FNombre + " pasa de " + std::to_string(FLimite >> 20) + " MB");
        // Zero bytes for a nonzero request is libzip's end of entry. It is remembered, so later
        // calls return false without reading again.
        if (n == 0)
            FFin = true;
        return n > 0;
    }

private:
    zip_file_t* FArchivo = nullptr;
    std::string FNombre;
    std::size_t FLimite;
    std::size_t FTotal = 0;
    bool FFin = false;
};

// An absent part gives nullopt, which is distinct from a present but empty one. Parts over
// kMaxParteChica raise an error instead of being cut short.
std::optional<std::string> LeeParteChica(const TPaquete& paquete, const std::string& nombre) {
    auto indice = paquete.Indice(nombre);
    if (!indice)
        return std::nullopt;
    TFlujoParte flujo(paquete, *indice, nombre, kMaxParteChica);
    std::string texto;
    while (flujo.Mas(texto, kBloque)) {
    }
    return texto;
}

// pugixml never expands entities it was not built with, but a document type has no place in a
// package, so one is refused outright (as is any malformed XML).
void CargaXml(pugi::xml_document& doc, std::string_view texto, const std::string& nombre) {
    if (texto.find("<!DOCTYPE") != std::string_view::npos)
        Falla(nombre + " declara un tipo de documento");
    // load_buffer parses a copy of the text and discards what `doc` held, so one document can be
    // reused for element after element, but nodes from the previous load become invalid.
    // parse_ws_pcdata_single keeps blank text that is an element's only content, as in "<t> </t>",
    // which the default options would drop.
    pugi::xml_parse_result r = doc.load_buffer(texto.data(), texto.size(),
                                               pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!r)
        Falla(nombre + " no es XML válido (" + r.description() + ")");
}

// A markup of a streamed part: where it ends and, for tags, its local name.
struct TMarca {
    enum TTipo { Inicio, Fin, Otra } Tipo = Otra;
    std::string_view Local;
    bool Vacia = false;
    std::size_t FinPos = 0;
};

// Reads the markup that begins at buf[lt] ('<'); false when the buffer ends inside it.
bool LeeMarca(std::string_view buf, std::size_t lt, TMarca& m, const std::string& nombre) {
    const std::string_view resto = buf.substr(lt);
    // Comments, CDATA sections and processing instructions are skipped whole, so a "</row>"
    // written inside one is never taken for a tag. The search starts after the opening, so that
    // "<!-->" does not close itself.
    auto cierra = [&](std::string_view apertura, std::string_view cierre) {
        std::size_t e = buf.find(cierre, lt + apertura.size());
        if (e == std::string_view::npos)
            return false;
        m = {TMarca::Otra, {}, false, e + cierre.size()};
        return true;
    };
    auto esInicioDe = [&](std::string_view marca) {
        const std::size_t n = std::min(marca.size(), resto.size());
        return resto.substr(0, n) == marca.substr(0, n);
    };
    if (resto.size() < 2)
        return false;
    if (resto[1] == '!') {
        if (resto.size() >= 4 && resto.starts_with("<!--"))
            return cierra("<!--", "-->");
        if (resto.size() >= 9 && resto.starts_with("<![CDATA["))
            return cierra("<![CDATA[", "]]>");
        // The buffer may end inside the opening, as in "<!" or "<![CD". That is still a possible
        // comment or CDATA section, so more text is asked for before anything else beginning with
        // "<!" is refused.
        if (esInicioDe("<!--") || esInicioDe("<![CDATA["))
            return false;
        Falla(nombre + " declara un tipo de documento");
    }
    if (resto[1] == '?')
        return cierra("<?", "?>");
    const bool esFin = resto[1] == '/';
    std::size_t p = lt + (esFin ? 2 : 1);
    const std::size_t inicioNombre = p;
    while (p < buf.size() && !EsEspacio(buf[p]) && buf[p] != '>' && buf[p] != '/')
        ++p;
    if (p >= buf.size())
        return false;
    if (p == inicioNombre)
        Falla(nombre + " no es XML válido");
    const std::string_view nombreMarca = buf.substr(inicioNombre, p - inicioNombre);
    char comilla = 0;
    // A ">" inside a quoted attribute value does not end the tag, so quotes are tracked, and only
    // the character that opened a value closes it.
    for (; p < buf.size(); ++p) {
        const char c = buf[p];
        if (comilla != 0) {
            if (c == comilla)
                comilla = 0;
        } else if (c == '"' || c == '\'') {
            comilla = c;
        } else if (c == '>') {
            break;
        }
    }
    if (p >= buf.size())
        return false;
    m.Tipo = esFin ? TMarca::Fin : TMarca::Inicio;
    m.Local = NombreLocal(nombreMarca);
    // An empty element has "/" just before ">", as in `<c r="A1"/>`, and has no end tag to look
    // for.
    m.Vacia = !esFin && buf[p - 1] == '/';
    m.FinPos = p + 1;
    return true;
}

// Goes through a streamed part handing out, one at a time, the whole text of each element with a
// given local name, so that a sheet of any length is read holding one row at a time.
class TExploradorXml {
public:
    TExploradorXml(TFlujoParte& flujo, std::string nombre) : FFlujo(flujo), FNombre(std::move(nombre)) {}

    // The next element; false at the end of the part. The text stays valid until the next call.
    bool Siguiente(std::string_view local, std::string_view& elemento) {
        while (true) {
            const std::size_t lt = FBuffer.find('<', FPos);
            // Text outside markup is not needed, so what is left of the buffer is dropped and
            // refilled. The part ends normally only here, with no markup pending.
            if (lt == std::string::npos) {
                FBuffer.clear();
                FPos = 0;
                if (!FFlujo.Mas(FBuffer, kBloque))
                    return false;
                continue;
            }
            TMarca m;
            if (!LeeMarca(FBuffer, lt, m, FNombre)) {
                PideMas(lt);
                continue;
            }
            // Only the tag is passed over, not its content, so wanted elements are found at any
            // depth, such as a "row" inside "sheetData".
            if (m.Tipo != TMarca::Inicio || m.Local != local) {
                FPos = m.FinPos;
                continue;
            }
            std::size_t fin = m.FinPos;
            if (!m.Vacia && !BuscaFin(m.FinPos, local, fin)) {
                PideMas(lt);
                continue;
            }
            // Checked here as well as in PideMas, because the buffer may hold up to kBloque more
            // than the limit and so contain a complete element that is too long.
            if (fin - lt > kMaxElementoXlsx)
                Falla(FNombre + " tiene un elemento de más de " + std::to_string(kMaxElementoXlsx >> 20) + " MB");
            elemento = std::string_view(FBuffer).substr(lt, fin - lt);
            // The position advances but the buffer is left alone until the next call, which is
            // what keeps `elemento` valid in the meantime.
            FPos = fin;
            return true;
        }
    }

private:
    // The element that begins at `desde` is not all in the buffer yet: keep it and read on,
    // at least as much again as is held, so that a long element is not scanned over and over.
    void PideMas(std::size_t desde) {
        FBuffer.erase(0, desde);
        FPos = 0;
        if (FBuffer.size() > kMaxElementoXlsx)
            Falla(FNombre + " tiene un elemento de más de " + std::to_string(kMaxElementoXlsx >> 20) + " MB");
        // The request is the size held, at least kBloque: with 3 MB pending it asks for 3 MB more.
        // The second term caps the buffer at kMaxElementoXlsx + kBloque, and cannot wrap below
        // zero because the size was checked just above. No more data at this point means the part
        // was cut inside a markup or element.
        if (!FFlujo.Mas(FBuffer,
                        std::min(std::max(kBloque, FBuffer.size()), kMaxElementoXlsx + kBloque - FBuffer.size())))
            Falla(FNombre + " termina antes de tiempo");
    }

    // Looks for the end tag that matches an element already opened, counting nested elements of
    // the same name: in "<si><si></si></si>" the depth goes 1, 2, 1, 0 and `fin` lands after the
    // second end tag. False means the buffer ends first; the caller then reads more and scans
    // again from the element's start.
    bool BuscaFin(std::size_t desde, std::string_view local, std::size_t& fin) const {
        int profundidad = 1;
        std::size_t q = desde;
        while (true) {
            const std::size_t lt = FBuffer.find('<', q);
            if (lt == std::string::npos)
                return false;
            TMarca m;
            if (!LeeMarca(FBuffer, lt, m, FNombre))
                return false;
            if (m.Local == local) {
                if (m.Tipo == TMarca::Inicio && !m.Vacia)
                    ++profundidad;
                else if (m.Tipo == TMarca::Fin && --profundidad == 0) {
                    fin = m.FinPos;
                    return true;
                }
            }
            q = m.FinPos;
        }
    }

    TFlujoParte& FFlujo;
    std::string FNombre;
    std::string FBuffer;
    std::size_t FPos = 0;
};

// The texts of an element's "t" descendants, leaving out phonetic runs.
void JuntaTextos(const pugi::xml_node& nodo, std::string& texto) {
    for (pugi::xml_node n : nodo.children()) {
        if (n.type() != pugi::node_element)
            continue;
        const std::string_view local = NombreLocal(n.name());
        if (local == "t")
            texto += n.child_value();
        else if (local != "rPh")
            JuntaTextos(n, texto);
    }
}

// Directory part of a package name ("xl/workbook.xml" -> "xl/").
std::string CarpetaDeParte(const std::string& parte) {
    const std::size_t barra = parte.rfind('/');
    return barra == std::string::npos ? "" : parte.substr(0, barra + 1);
}

// A relationship's target as a package name: relative to the source's folder unless absolute.
std::string ResuelveDestino(const std::string& carpeta, std::string destino) {
    std::string completo = !destino.empty() && destino[0] == '/' ? destino.substr(1) : carpeta + destino;
    std::vector<std::string> partes;
    std::size_t inicio = 0;
    while (inicio <= completo.size()) {
        std::size_t barra = completo.find('/', inicio);
        if (barra == std::string::npos)
            barra = completo.size();
        const std::string parte = completo.substr(inicio, barra - inicio);
        if (parte == "..") {
            if (!partes.empty())
                partes.pop_back();
        } else if (!parte.empty() && parte != ".") {
            partes.push_back(parte);
        }
        inicio = barra + 1;
    }
    std::string r;
    for (const auto& p : partes)
        r += (r.empty() ? "" : "/") + p;
    return r;
}

struct TRelacion {
    std::string Tipo;
    std::string Destino;
};

// The relationships of a part ("" for the package's own).
std::map<std::string, TRelacion> LeeRelaciones(const TPaquete& paquete, const std::string& parte) {
    std::map<std::string, TRelacion> relaciones;
    // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels". For "" rfind gives npos, which
    // plus one wraps to 0, so the name becomes "_rels/.rels", the package's own.
    const std::string nombre = CarpetaDeParte(parte) + "_rels/" + parte.substr(parte.rfind('/') + 1) + ".rels";
    auto texto = LeeParteChica(paquete, nombre);
    // A part without relationships has no such file, so this is an empty result and not an error.
    if (!texto)
        return relaciones;
    pugi::xml_document doc;
    CargaXml(doc, *texto, nombre);
    for (pugi::xml_node r : doc.document_element().children())
        if (EsLocal(r, "Relationship"))
            relaciones[r.attribute("Id").value()] = {
                r.attribute("Type").value(), ResuelveDestino(CarpetaDeParte(parte), r.attribute("Target").value())};
    return relaciones;
}

// Relationship types are long URIs whose beginning differs between the transitional and strict
// variants of the format, so only the ending is compared.
bool TipoTermina(const std::string& tipo, std::string_view fin) {
    return tipo.size() >= fin.size() && tipo.compare(tipo.size() - fin.size(), fin.size(), fin) == 0;
}

// By cell style index, how its numbers show.
std::vector<TvrnClaseNumero> LeeClases(const TPaquete& paquete, const std::string& parte) {
    std::vector<TvrnClaseNumero> clases;
    auto texto = LeeParteChica(paquete, parte);
    if (!texto)
        return clases;
    pugi::xml_document doc;
    CargaXml(doc, *texto, parte);
    const pugi::xml_node raiz = doc.document_element();
    // The file's own formats are gathered first because the styles below refer to them by id. An
    // id defined here takes precedence over the built-in meaning of the same number.
    std::map<unsigned, TvrnClaseNumero> propios;
    for (pugi::xml_node f : HijoLocal(raiz, "numFmts").children())
        if (EsLocal(f, "numFmt"))
            propios[f.attribute("numFmtId").as_uint()] = ClaseDeCodigoFormato(f.attribute("formatCode").value());
    for (pugi::xml_node xf : HijoLocal(raiz, "cellXfs").children()) {
        if (!EsLocal(xf, "xf"))
            continue;
        const unsigned id = xf.attribute("numFmtId").as_uint();
        auto propio = propios.find(id);
        // One entry is added per "xf", in file order, because a cell's "s" attribute is a position
        // in this list; leaving one out would shift the classes of those after it.
        clases.push_back(propio != propios.end() ? propio->second : ClaseDeFormatoIncorporado(id));
    }
    return clases;
}

// The shared strings, one text for all of them and where each begins and ends.
class TTextosCompartidos {
public:
    // Empty strings are added too, since cells refer to texts by position. After "ab", "" and "c"
    // the text is "abc" and the starts are 0, 2, 2.
    void Agrega(const std::string& s) {
        if (FInicios.size() >= TvrnHojaLeida::kMaxCeldas)
            Falla("la tabla de textos tiene más de " + std::to_string(TvrnHojaLeida::kMaxCeldas) + " textos");
        if (FTexto.size() + s.size() > TvrnHojaLeida::kMaxTexto)
            Falla("la tabla de textos pasa de " + std::to_string(TvrnHojaLeida::kMaxTexto >> 20) + " MB");
        FInicios.push_back(FTexto.size());
        FTexto += s;
    }
    std::optional<std::string_view> Texto(std::size_t i) const {
        if (i >= FInicios.size())
            return std::nullopt;
        // A text ends where the next begins, and the last one at the end of FTexto. With starts 0,
        // 2, 2 over "abc", index 1 gives an empty text and index 2 gives "c". The view holds only
        // until the next Agrega.
        const std::size_t fin = i + 1 < FInicios.size() ? FInicios[i + 1] : FTexto.size();
        return std::string_view(FTexto).substr(FInicios[i], fin - FInicios[i]);
    }

private:
    std::string FTexto;
    std::vector<std::size_t> FInicios;
};

void LeeTextosCompartidos(const TPaquete& paquete, const std::string& parte, TTextosCompartidos& textos) {
    auto indice = paquete.Indice(parte);
    // A missing part leaves the table empty; that becomes an error only if a cell refers to one of
    // its texts.
    if (!indice)
        return;
    TFlujoParte flujo(paquete, *indice, parte, kMaxParteXlsx);
    TExploradorXml explorador(flujo, parte);
    pugi::xml_document doc;
    std::string_view elemento;
    std::string texto;
    while (explorador.Siguiente("si", elemento)) {
        CargaXml(doc, elemento, parte);
        texto.clear();
        JuntaTextos(doc.document_element(), texto);
        textos.Agrega(QuitaEscapesOoxml(texto));
    }
}

// "B12" -> column 1; false when it is no cell reference.
bool ColumnaDeReferencia(std::string_view ref, std::uint32_t& columna) {
    std::uint32_t c = 0;
    std::size_t i = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])) && i < 3) {
        // Letters are digits in base 26 that run from 1 to 26, with no zero: "AA" is 1*26 + 1 =
        // 27, so column 26, and "XFD" is 16384, so column 16383, the last one. Three letters at
        // most keep `c` far from overflowing. The row digits are not used, as the row comes from
        // the "row" element.
        c = c * 26 + static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        ++i;
    }
    if (i == 0 || c > kMaxColumnasXlsx)
        return false;
    columna = c - 1;
    return true;
}

// from_chars does not depend on the locale, but it takes neither leading blanks nor a "+", so
// those are removed first. The whole text must be consumed, and isfinite rejects "inf" and "nan",
// which from_chars would accept.
bool NumeroDe(std::string_view texto, double& valor) {
    while (!texto.empty() && EsEspacio(texto.front()))
        texto.remove_prefix(1);
    while (!texto.empty() && EsEspacio(texto.back()))
        texto.remove_suffix(1);
    if (!texto.empty() && texto.front() == '+')
        texto.remove_prefix(1);
    auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return ec == std::errc() && fin == texto.data() + texto.size() && std::isfinite(valor);
}

// An ISO 8601 date cell ("2024-02-01", "2024-02-01T10:30:00", the seconds maybe with decimals
// and the "Z" of universal time): the date, or the date and time, as dd/mm/yyyy hh:nn:ss. A text
// that is not one whole date that exists (a month 13, a 30 February, an hour 25, anything after
// it) shows as it is stored.
std::string TextoDeFechaIso(std::string_view iso) {
    auto digitos = [&](std::size_t p, std::size_t n, int& valor) {
        if (p + n > iso.size())
            return false;
        valor = 0;
        for (std::size_t i = p; i < p + n; ++i) {
            if (iso[i] < '0' || iso[i] > '9')
                return false;
            valor = valor * 10 + (iso[i] - '0');
        }
        return true;
    };
    auto es = [&](std::size_t p, char c) { return p < iso.size() && iso[p] == c; };
    int anio = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
    if (!digitos(0, 4, anio) || !es(4, '-') || !digitos(5, 2, mes) || !es(7, '-') || !digitos(8, 2, dia) || anio < 1 ||
        dia < 1 || dia > DaysInAMonth(anio, mes))
        return std::string(iso);
    char buf[80]; // room for any int, which the compiler cannot see bounded
    if (iso.size() == 10) {
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", dia, mes, anio);
        return buf;
    }
    // After the date only a full hh:mm:ss is taken, so "2024-02-01T10:30" is returned as stored.
    if (!es(10, 'T') || !digitos(11, 2, hora) || !es(13, ':') || !digitos(14, 2, minuto) || !es(16, ':') ||
        !digitos(17, 2, segundo) || hora > 23 || minuto > 59 || segundo > 59)
        return std::string(iso);
    std::size_t p = 19;
    // A point needs at least one digit after it. For "2024-02-01T10:30:00.5Z", `p` goes from 19 to
    // 21 over the decimals and to 22 over the "Z", which is the length, so the result is
    // "01/02/2024 10:30:00".
    if (es(p, '.')) {
        const std::size_t decimales = ++p;
        while (p < iso.size() && iso[p] >= '0' && iso[p] <= '9')
            ++p;
        if (p == decimales)
            return std::string(iso);
    }
    if (es(p, 'Z'))
        ++p;
    if (p != iso.size())
        return std::string(iso);
    // The seconds as stored: their decimals never carry the time into the next day.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", dia, mes, anio, hora, minuto, segundo);
    return buf;
}

// What the cells of a sheet need besides their own XML. It holds references, so the tables and the
// part name have to outlive it.
struct TContexto {
    const TTextosCompartidos& Textos;
    const std::vector<TvrnClaseNumero>& Clases;
    bool Sistema1904;
    const std::string& Parte;
};

void LeeRenglon(const pugi::xml_node& fila, std::uint32_t renglon, const TContexto& ctx, TvrnHojaLeida& hoja) {
    std::uint32_t siguienteColumna = 0;
    std::string texto;
    for (pugi::xml_node c : fila.children()) {
        if (!EsLocal(c, "c"))
            continue;
        std::uint32_t columna = siguienteColumna;
        // The reference is optional: without one, the cell goes right after the previous one.
        // After "C5", a cell with no "r" lands in column 3. A reference present but unreadable is
        // an error, because guessing a column could put data in the wrong field.
        if (pugi::xml_attribute ref = c.attribute("r"); ref && !ColumnaDeReferencia(ref.value(), columna))
            Falla(ctx.Parte + " tiene una referencia de celda no válida");
        // References were already bounded by ColumnaDeReferencia, so this catches cells placed by
        // counting past the last column.
        if (columna >= kMaxColumnasXlsx)
            Falla(ctx.Parte + " tiene más columnas de las que cabe en una hoja");
        siguienteColumna = columna + 1;

        const std::string_view tipo = c.attribute("t").value();
        const pugi::xml_node v = HijoLocal(c, "v");
        const std::string_view valor = v.child_value();
        texto.clear();
        bool esTexto = false;
        if (tipo == "s") {
            // A cell with no value is skipped, but its column has already been counted, so those
            // that follow keep their place.
            if (!v)
                continue;
            std::size_t indice = 0;
            auto [fin, ec] = std::from_chars(valor.data(), valor.data() + valor.size(), indice);
            std::optional<std::string_view> compartido;
            // The index must be a whole number and exist in the table. Anything else is treated as
            // damage to the file, not as an empty cell.
            if (ec == std::errc() && fin == valor.data() + valor.size())
                compartido = ctx.Textos.Texto(indice);
            if (!compartido)
                Falla(ctx.Parte + " remite a un texto que no existe");
            texto = *compartido;
            esTexto = true;
        } else if (tipo == "inlineStr") {
            JuntaTextos(HijoLocal(c, "is"), texto);
            texto = QuitaEscapesOoxml(texto);
            esTexto = true;
        } else if (tipo == "str") {
            // The saved text result of a formula, stored in the cell itself and not in the shared
            // table.
            texto = QuitaEscapesOoxml(valor);
            esTexto = true;
        } else if (tipo == "b") {
            if (v)
                texto = valor == "1" || valor == "true" ? "1" : "0";
        } else if (tipo == "e") {
            // An error value ("#DIV/0!", "#N/A") is no data: the field stays empty, as in .xls.
        } else if (tipo == "d") {
            texto = TextoDeFechaIso(valor);
        } else if (!valor.empty()) {
            double numero = 0;
            // Content that is not a finite number is kept as written instead of being lost, though
            // not marked as text.
            if (!NumeroDe(valor, numero)) {
                texto = valor;
            } else {
                const unsigned estilo = c.attribute("s").as_uint();
                // Dates are stored as plain numbers and only the style tells them apart. A missing
                // "s" reads as 0, the first style; an index outside the table, or no styles part
                // at all, falls back to a plain number.
                const TvrnClaseNumero clase = estilo < ctx.Clases.size() ? ctx.Clases[estilo] : TvrnClaseNumero::Numero;
                texto = TextoDeValor(numero, clase, ctx.Sistema1904);
            }
        }
        // Cells without a value, except the shared ones skipped above, also arrive here with an
        // empty text. `esTexto` is true only for the three string types, so a text "007" can be
        // told from a number.
        hoja.Agrega(renglon, columna, esTexto, texto);
    }
}

} // namespace

TvrnHojaLeida LeeHojaXlsx(const std::string& ruta) {
    TPaquete paquete(ruta);

    // The usual name, kept when the package's relationships are missing or name no main document.
    std::string parteLibro = "xl/workbook.xml";
    for (const auto& [id, rel] : LeeRelaciones(paquete, "")) {
        (void)id;
        if (TipoTermina(rel.Tipo, "/officeDocument")) {
            parteLibro = rel.Destino;
            break;
        }
    }
    auto textoLibro = LeeParteChica(paquete, parteLibro);
    if (!textoLibro)
        Falla("no tiene libro (" + parteLibro + ")");
    pugi::xml_document libro;
    CargaXml(libro, *textoLibro, parteLibro);
    const pugi::xml_node raizLibro = libro.document_element();
    const pugi::xml_node propiedades = HijoLocal(raizLibro, "workbookPr");
    const std::string_view fecha1904 = propiedades.attribute("date1904").value();
    // Decides from which day date numbers are counted, 1900 or 1904. An absent attribute reads as
    // an empty text and so means 1900.
    const bool sistema1904 = fecha1904 == "1" || fecha1904 == "true";

    const auto relaciones = LeeRelaciones(paquete, parteLibro);
    std::string parteHoja, parteTextos, parteEstilos;
    for (const auto& [id, rel] : relaciones) {
        (void)id;
        if (TipoTermina(rel.Tipo, "/sharedStrings"))
            parteTextos = rel.Destino;
        else if (TipoTermina(rel.Tipo, "/styles"))
            parteEstilos = rel.Destino;
    }
    for (pugi::xml_node s : HijoLocal(raizLibro, "sheets").children()) {
        if (!EsLocal(s, "sheet"))
            continue;
        // The sheet names its part through a relationship id. Matching the whole local name "id"
        // finds the prefixed attribute without confusing it with "sheetId".
        auto rel = relaciones.find(AtributoLocal(s, "id").value());
        if (rel == relaciones.end())
            Falla("su primera hoja no está en el paquete");
        parteHoja = rel->second.Destino;
        // Only the first "sheet" in workbook order is used, whatever its name or part number.
        break;
    }
    if (parteHoja.empty())
        Falla("no tiene hojas");
    auto indiceHoja = paquete.Indice(parteHoja);
    if (!indiceHoja)
        Falla("su primera hoja no está en el paquete (" + parteHoja + ")");

    // Filled before any row is read, since cells are resolved against it at once and not in a
    // later pass.
    TTextosCompartidos textos;
    if (!parteTextos.empty())
        LeeTextosCompartidos(paquete, parteTextos, textos);
    const std::vector<TvrnClaseNumero> clases =
        parteEstilos.empty() ? std::vector<TvrnClaseNumero>{} : LeeClases(paquete, parteEstilos);

    TvrnHojaLeida hoja;
    TFlujoParte flujo(paquete, *indiceHoja, parteHoja, kMaxParteXlsx);
    TExploradorXml explorador(flujo, parteHoja);
    const TContexto ctx{textos, clases, sistema1904, parteHoja};
    pugi::xml_document doc;
    std::string_view elemento;
    std::uint32_t siguienteRenglon = 0;
    while (explorador.Siguiente("row", elemento)) {
        CargaXml(doc, elemento, parteHoja);
        const pugi::xml_node fila = doc.document_element();
        std::uint32_t renglon = siguienteRenglon;
        if (pugi::xml_attribute r = fila.attribute("r")) {
            // Read in a wide type so that a number beyond 32 bits fails the range check instead of
            // being truncated into a valid row. Text that is not a number reads as 0, which is
            // refused as well, rows being numbered from 1.
            const unsigned long long numero = r.as_ullong();
            if (numero == 0 || numero > kMaxRenglonesXlsx)
                Falla(parteHoja + " tiene un número de renglón no válido");
            renglon = static_cast<std::uint32_t>(numero - 1);
        }
        // Rows with a number were checked above, so this stops rows placed by counting: after row
        // 1048576, one with no "r" would fall outside the sheet.
        if (renglon >= kMaxRenglonesXlsx)
            Falla(parteHoja + " tiene más renglones de los que cabe en una hoja");
        siguienteRenglon = renglon + 1;
        LeeRenglon(fila, renglon, ctx, hoja);
    }
    hoja.Termina();
    return hoja;
}

} // namespace vrn
