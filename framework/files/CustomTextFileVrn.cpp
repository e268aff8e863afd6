#include "CustomTextFileVrn.h"

#include "ArchivoUtilsFactoryVrn.h"
#include "ConvertFuncsVrn.h"
#include "DateTimeVrn.h"
#include "LibroXlsVrn.h"
#include "LibroXlsxVrn.h"
#include "ParametrosCapturaVrn.h"
#include "ProgramaAsociadoVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

namespace {

constexpr const char* kArchivoCerrado = "Se intentó leer en archivo de texto cerrado";
constexpr const char* kFinDeArchivo = "Se intentó leer más allá del fin de archivo";
constexpr const char* kNoSeEncuentra = "No es posible encontrar el archivo.";
constexpr const char* kErrorCrear = "Error al tratar de crear: ";
constexpr const char* kTituloClave = "CLAVE_REGISTRO_";
// Workbook rows: the type letters, and the marks around a row's key and between its fields.
constexpr std::array<const char*, 7> kTiposDatos = {"S", "I", "D", "C", "F", "T", "M"};
constexpr const char* kBarra = "|";
constexpr std::size_t kBloqueLectura = 65536;

// The characters whose UTF-8 bytes, read as Windows-1252, the repair turns back, in the order it
// replaces them. "Í" goes last so that its own sequence is restored before the catch-all rule
// below takes the "Ã" it begins with.
constexpr std::array<const char*, 36> kCaracteresReparados = {
    "á", "é", "í", "ó", "ú", "Á", "É", "Ó", "Ú", "ñ", "Ñ", "ü", "Ü", "¿", "¡", "«", "»", "€",
    "£", "¥", "ª", "•", "…", "™", "©", "®", "Ç", "ß", "¢", "¾", "¼", "½", "º", "ý", "Ý", "Í"};

struct TReparacion {
    std::string Secuencia; // what the character looks like after the wrong decoding
    std::string Caracter;
};

const std::vector<TReparacion>& TablaReparacion() {
    static const std::vector<TReparacion> tabla = [] {
        std::vector<TReparacion> t;
        for (const char* c : kCaracteresReparados)
            t.push_back({AnsiToUtf8(c), c}); // the literal is the character's UTF-8 bytes
        return t;
    }();
    return tabla;
}

// Length of the well-formed UTF-8 sequence at the start of `s` (shortest form, no surrogates),
// 0 when there is none.
std::size_t LargoUtf8(std::string_view s) {
    if (s.empty())
        return 0;
    unsigned char b = static_cast<unsigned char>(s[0]);
    std::size_t largo;
    char32_t cp;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        largo = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        largo = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        largo = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (s.size() < largo)
        return 0;
    for (std::size_t i = 1; i < largo; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((largo == 3 && cp < 0x800) || (largo == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return largo;
}

bool EsUtf8Valido(std::string_view s) {
    while (!s.empty()) {
        std::size_t n = LargoUtf8(s);
        if (n == 0)
            return false;
        s.remove_prefix(n);
    }
    return true;
}

// The one character a delimiter or qualifier stands for; none for an empty or longer value,
// which then never matches.
bool UnCaracter(const std::string& s, char32_t& c) {
    std::u32string u = Utf8Decode(s);
    if (u.size() != 1)
        return false;
    c = u[0];
    return true;
}

std::string Extension(const std::string& FileName) {
    std::size_t punto = FileName.rfind('.');
    std::size_t diagonal = FileName.rfind('/');
    if (punto == std::string::npos || (diagonal != std::string::npos && punto < diagonal))
        return "";
    return FileName.substr(punto);
}

std::string NombreDe(const std::string& FileName, bool salida) {
    if (!FileName.empty())
        return "\"" + FileName + "\"";
    return salida ? "la salida estándar" : "la entrada estándar";
}

// Opens a file for writing from its start (read and write, so that Close can read it back
// through the same descriptor; write only where reading is not allowed). A log's name is easy to
// foresee, so a symbolic link planted at it is refused, never followed: the link's target is
// neither opened, nor emptied, nor written. So is a regular file with a second name (a hard link
// to someone else's file). The file is emptied only once it is known to be the one named. Other
// kinds of file (a device such as /dev/null, a pipe) are written as they are. -1 on failure.
int AbreParaEscribir(const std::string& FileName) {
    const int flags = O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(FileName.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES)
        fd = ::open(FileName.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && (st.st_nlink > 1 || ::ftruncate(fd, 0) != 0))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether `FileName` still names the file open as `fd` (not a link or another file put in its
// place since it was created), so that the final save replaces that file and nothing else.
bool NombraAlMismoArchivo(const std::string& FileName, int fd) {
    struct stat abierto {}, nombre {};
    return ::fstat(fd, &abierto) == 0 && ::lstat(FileName.c_str(), &nombre) == 0 && S_ISREG(nombre.st_mode) &&
           abierto.st_dev == nombre.st_dev && abierto.st_ino == nombre.st_ino;
}

} // namespace

std::string ReparaCaracteres(const std::string& ALinea) {
    static const std::string kMarcaOrdenLeida = AnsiToUtf8("\xEF\xBB\xBF");
    std::string s = ALinea;
    for (const auto& r : TablaReparacion())
        if (s.find(r.Secuencia) != std::string::npos)
            s = ReplaceAll(s, r.Secuencia, r.Caracter);
    if (s.find(kMarcaOrdenLeida) != std::string::npos)
        s = ReplaceAll(s, kMarcaOrdenLeida, "");
    if (s.find("Ã") != std::string::npos)
        s = ReplaceAll(s, "Ã", "Í");
    return s;
}

TvrnCustomTextFile::TvrnCustomTextFile() = default;

TvrnCustomTextFile::~TvrnCustomTextFile() {
    try {
        Close(false);
    } catch (...) {
        // A destructor must not throw; Close itself reports nothing.
    }
}

bool TvrnCustomTextFile::ExtensionEsLibro(const std::string& FileName, std::string& extension) {
    extension = Extension(FileName);
    return extension == ".xls" || extension == ".xlsx";
}

void TvrnCustomTextFile::VerificaAbierto() const {
    if (!FAbierto)
        throw EVrnError(kArchivoCerrado);
}

void TvrnCustomTextFile::CreaArch(const std::string& FileName) {
    // Counted before the attempt, so a subclass can tell a failed creation from the file before.
    ++FNumApertura;
    if (FAbierto)
        Close(false);
    std::string extension;
    const bool libro = ExtensionEsLibro(FileName, extension);

    int fd = -1;
    bool estandar = false;
    if (libro) {
        // A fresh workbook each time: a second export never carries the rows of the first.
        FFileExcel =
            std::make_unique<TvrnLibroExcel>(extension == ".xls" ? TvrnFormatoLibro::Xls : TvrnFormatoLibro::Xlsx);
        FHojaExcel.reset();
        FHuboRegistrosExcel = false;
        FEscribeTitulos = true;
    } else {
        fd = FFdSalidaEstandar;
        estandar = FileName.empty();
        if (!estandar) {
            fd = AbreParaEscribir(FileName);
            if (fd < 0)
                throw EVrnError(kErrorCrear + FileName);
        }
    }

    FFd = fd;
    FEsEstandar = estandar;
    FModo = TModo::Escritura;
    FEscrituraTerminada = false;
    FCRPendiente = false;
    FBuffer.clear();
    FPosBuffer = 0;
    FFinLectura = true;
    FEsExcel = libro;
    FExtensionExcel = extension;
    FFileName = FileName;
    FAbierto = true;
    FEndOfFile = true;
    FTxtLine.clear();
    FIndex = 1;
    FEsExportacion = true;
    FValoresCampos.clear();
    FTiposDatos.clear();
}

void TvrnCustomTextFile::Escribe(const std::string& texto) {
    VerificaAbierto();
    if (FModo != TModo::Escritura || FEscrituraTerminada || FFd < 0)
        throw EInOutError("El archivo " + NombreDe(FFileName, true) + " no está abierto para escritura", 0);
    // Files are Windows-1252 with CR LF; the console is UTF-8 with LF line ends (a CR LF that
    // one Write ends and the next begins counts once).
    std::string bytes;
    if (FEsEstandar) {
        std::string_view resto = texto;
        if (FCRPendiente && !resto.empty() && resto.front() == '\n')
            resto.remove_prefix(1);
        if (!texto.empty())
            FCRPendiente = texto.back() == '\r';
        bytes = ConsoleLineEnds(resto);
    } else {
        bytes = Utf8ToAnsi(texto);
    }
    std::size_t hecho = 0;
    while (hecho < bytes.size()) {
        ssize_t n = ::write(FFd, bytes.data() + hecho, bytes.size() - hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            throw EInOutError("Error al escribir en " + NombreDe(FFileName, true) + ": " +
                                  std::strerror(err),
                              err);
        }
        hecho += static_cast<std::size_t>(n);
    }
}

void TvrnCustomTextFile::Write(const std::string& s) { Escribe(s); }

void TvrnCustomTextFile::WriteLine(const std::string& s) {
    VerificaAbierto();
    if (FEsExcel)
        WriteLineExcel();
    else
        Escribe(s + "\r\n");
}

namespace {

// `como`: "tipo de dato I", "clave de registro".
[[noreturn]] void ValorNoValido(const std::string& valor, const std::string& como) {
    throw EVrnError("Error en CustomTextFile: el valor \"" + valor + "\" no es válido como " + como);
}

// A numeric cell; an empty value leaves the cell without value but with its look.
TvrnCeldaNueva CeldaNumerica(std::uint32_t columna, const std::string& valor, const std::string& tipo,
                             TvrnEstiloCelda estilo) {
    TvrnCeldaNueva celda;
    celda.Columna = columna;
    celda.Estilo = estilo;
    if (valor.empty())
        return celda;
    long double numero = 0;
    if (!TryStrToFloat(valor, numero))
        ValorNoValido(valor, tipo.size() == 1 ? "tipo de dato " + tipo : tipo);
    celda.Tipo = TvrnTipoCelda::Numero;
    celda.Numero = numero == 0 ? 0.0 : static_cast<double>(numero); // no "-0"
    return celda;
}

// A date or time cell, read with the process-wide formats. A date before 1900 has no serial in the
// spreadsheet: it stays as the text given.
TvrnCeldaNueva CeldaFecha(std::uint32_t columna, const std::string& valor, const std::string& tipo,
                          TvrnEstiloCelda estilo) {
    TvrnCeldaNueva celda;
    celda.Columna = columna;
    celda.Estilo = estilo;
    if (valor.empty())
        return celda;
    TDateTime fecha = 0;
    if (!(estilo.Formato == TvrnFormatoNumero::Fecha ? TryStrToDate(valor, fecha) : TryStrToTime(valor, fecha)))
        ValorNoValido(valor, "tipo de dato " + tipo);
    if (estilo.Formato == TvrnFormatoNumero::Fecha && fecha < 2) {
        celda.Tipo = TvrnTipoCelda::Texto;
        celda.Estilo.Formato = TvrnFormatoNumero::General;
        celda.Texto = valor;
        return celda;
    }
    celda.Tipo = TvrnTipoCelda::Numero;
    celda.Numero = SerialDeFecha(fecha);
    return celda;
}

} // namespace

void TvrnCustomTextFile::WriteLineExcel() {
    VerificaAbierto();
    if (!FEsExcel || FModo != TModo::Escritura || !FFileExcel)
        throw EInOutError("El archivo " + NombreDe(FFileName, true) + " no está abierto para escritura", 0);

    TvrnEstiloCelda estilo;
    estilo.Titulo = FEscribeTitulos;
    std::vector<TvrnCeldaNueva> celdas;
    std::uint32_t columna = FNivelClaveRegistro > 1 ? static_cast<std::uint32_t>(FNivelClaveRegistro - 1) : 0;
    std::size_t i = 0;
    if (FTieneClavesRegistro && !FValoresCampos.empty()) {
        const std::string& clave = FValoresCampos[0];
        if (FEscribeTitulos) {
            TvrnCeldaNueva celda;
            celda.Columna = columna;
            celda.Tipo = TvrnTipoCelda::Texto;
            celda.Estilo = estilo;
            celda.Texto = kTituloClave + clave;
            celdas.push_back(std::move(celda));
        } else {
            TvrnEstiloCelda estiloClave = estilo;
            estiloClave.Formato =
                clave.find('.') == std::string::npos ? TvrnFormatoNumero::Entero : TvrnFormatoNumero::UnDecimal;
            celdas.push_back(CeldaNumerica(columna, clave, "clave de registro", estiloClave));
        }
        ++columna;
        i = 1;
    }
    for (; i < FValoresCampos.size(); ++i) {
        const std::string& valor = FValoresCampos[i];
        const std::string tipo = i < FTiposDatos.size() ? FTiposDatos[i] : std::string();
        // Looked up with its case; a letter not in the list writes nothing, and the values after
        // it move one column to the left.
        if (std::find(kTiposDatos.begin(), kTiposDatos.end(), tipo) == kTiposDatos.end())
            continue;
        TvrnEstiloCelda estiloCelda = estilo;
        if (tipo == "S" || tipo == "M") {
            TvrnCeldaNueva celda;
            celda.Columna = columna;
            celda.Tipo = TvrnTipoCelda::Texto;
            celda.Estilo = estiloCelda;
            celda.Texto = valor;
            celdas.push_back(std::move(celda));
        } else if (tipo == "I" || tipo == "D" || tipo == "C") {
            estiloCelda.Formato = tipo == "I" ? TvrnFormatoNumero::Entero : TvrnFormatoNumero::DosDecimales;
            celdas.push_back(CeldaNumerica(columna, valor, tipo, estiloCelda));
        } else {
            estiloCelda.Formato = tipo == "F" ? TvrnFormatoNumero::Fecha : TvrnFormatoNumero::Hora;
            celdas.push_back(CeldaFecha(columna, valor, tipo, estiloCelda));
        }
        ++columna;
    }
    if (FEscribeTitulos && FNumColMaxTitulos > 0) {
        // The title background spans the row's first cells, written or not (at most as many as
        // the sheet has).
        const auto conFondo = std::min(static_cast<std::uint32_t>(FNumColMaxTitulos), FFileExcel->MaxColumnas());
        std::vector<bool> escrita(conFondo, false);
        for (auto& celda : celdas)
            if (celda.Columna < conFondo) {
                celda.Estilo.Relleno = true;
                escrita[celda.Columna] = true;
            }
        for (std::uint32_t c = 0; c < conFondo; ++c)
            if (!escrita[c]) {
                TvrnCeldaNueva vacia;
                vacia.Columna = c;
                vacia.Estilo = estilo;
                vacia.Estilo.Relleno = true;
                celdas.push_back(std::move(vacia));
            }
    }
    FFileExcel->AgregaRenglon(std::move(celdas));
    if (FEscribeTitulos && FNumRenFijos > 0)
        FFileExcel->SetRenglonesFijos(FNumRenFijos);
    FHuboRegistrosExcel = true;
}

std::optional<std::string> TvrnCustomTextFile::LeeContenido() {
    if (!FAbierto || FEsEstandar || FFd < 0)
        return std::nullopt;
    if (FModo == TModo::Escritura)
        FEscrituraTerminada = true;
    // Only a regular file can be read back: a device or a pipe would never end or give nothing.
    struct stat st {};
    if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string bytes;
    char bloque[kBloqueLectura];
    off_t desde = 0;
    while (true) {
        ssize_t n = ::pread(FFd, bloque, sizeof bloque, desde);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        bytes.append(bloque, static_cast<std::size_t>(n));
        desde += n;
    }
    std::string texto;
    bool primera = true;
    for (const auto& linea : SplitTextLines(AnsiToUtf8(bytes))) {
        if (!primera)
            texto += "\r\n";
        texto += linea;
        primera = false;
    }
    return texto;
}

std::string TvrnCustomTextFile::GetText() { return LeeContenido().value_or(""); }

void TvrnCustomTextFile::GuardaLibro() {
    try {
        if (FFileExcel->Formato() == TvrnFormatoLibro::Xls)
            GuardaLibroXls(*FFileExcel, FFileName);
        else
            GuardaLibroXlsx(*FFileExcel, FFileName);
    } catch (const std::exception& e) {
        throw EVrnError(kErrorCrear + FFileName + " (" + e.what() + ")");
    }
}

void TvrnCustomTextFile::Close(bool Eliminar) {
    if (!FAbierto)
        return;
    if (FEsExcel) {
        std::optional<std::string> guardado;
        if (FModo == TModo::Escritura) {
            // A workbook without rows writes no file and is left as it is, still open.
            if (!FEsExportacion || !FHuboRegistrosExcel || !FFileExcel)
                return;
            GuardaLibro();
            FFileExcel.reset();
            FHuboRegistrosExcel = false;
            guardado = FFileName;
        }
        FHojaExcel.reset();
        FRenglonExcel = 0;
        FModo = TModo::Cerrado;
        FFileName.clear();
        FAbierto = false;
        FNumLineaActual = 0;
        FNumRegistroActual = 0;
        // The saved workbook is then shown with the program the desktop associates with it; the
        // console programs have no desktop and start nothing. The file is saved whatever the
        // desktop makes of it.
        if (guardado) {
            try {
                AbreConProgramaAsociado(*guardado);
            } catch (const std::exception&) {
            }
        }
        return;
    }
    if (!FEsEstandar && FFd >= 0) {
        // Only a file this component wrote is ended again; a file it read stays as it is.
        std::optional<std::string> texto;
        if (FModo == TModo::Escritura && !Eliminar && !FEsImportado && NombraAlMismoArchivo(FFileName, FFd))
            texto = LeeContenido();
        ::close(FFd);
        // Neither step raises; a failed save leaves the file as written, complete, only with
        // its final line break. The save renames a new file onto the name itself: it never
        // writes through a link, and it is skipped when the name no longer holds this file.
        if (Eliminar)
            TvrnArchivoUtils::EliminarArchivo(FFileName, nullptr);
        else if (texto)
            TvrnArchivoUtilsFactory::CreateArchivoUtils(FEntornoEjecucion)
                .GuardarArchivoTexto(*texto, FFileName, encANSI, nullptr);
    }
    // Standard output and input belong to the process: they stay open for everyone else.
    FFd = -1;
    FModo = TModo::Cerrado;
    FEsEstandar = false;
    FBuffer.clear();
    FPosBuffer = 0;
    FFinLectura = true;
    FFileName.clear();
    FAbierto = false;
    FNumLineaActual = 0;
    FNumRegistroActual = 0;
}

void TvrnCustomTextFile::Open(const std::string& FileName, bool ExcepcionEnEof) {
    if (FAbierto)
        Close(false);
    std::string extension;
    const bool libro = ExtensionEsLibro(FileName, extension);

    int fd = FFdEntradaEstandar;
    bool estandar = FileName.empty();
    std::unique_ptr<TvrnHojaLeida> hoja;
    if (libro) {
        struct stat st {};
        if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            throw EVrnError(kNoSeEncuentra);
        try {
            hoja = std::make_unique<TvrnHojaLeida>(extension == ".xls" ? LeeHojaXls(FileName) : LeeHojaXlsx(FileName));
        } catch (const std::exception& e) {
            throw EVrnError("No es posible leer el libro \"" + FileName + "\": " + e.what());
        }
        fd = -1;
    } else if (!estandar) {
        fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0)
            throw EVrnError(kNoSeEncuentra);
    }

    ++FNumApertura;
    FFd = fd;
    FEsEstandar = estandar;
    FModo = TModo::Lectura;
    FEscrituraTerminada = false;
    FBuffer.clear();
    FPosBuffer = 0;
    FFinLectura = false;
    FEsExcel = libro;
    FExtensionExcel = extension;
    if (libro) {
        FHojaExcel = std::move(hoja);
        FRenglonExcel = 0;
        FDelimitador = kBarra;
    }
    FFileName = FileName;
    FAbierto = true;
    FEndOfFile = false;
    FTxtLine.clear();
    FIndex = 1;
    FExcepOnEof = ExcepcionEnEof;
    FNumLineaActual = 0;
    FNumRegistroActual = 0;
}

bool TvrnCustomTextFile::LlenaBuffer() {
    if (FFinLectura)
        return false;
    if (FPosBuffer > 0) {
        FBuffer.erase(0, FPosBuffer);
        FPosBuffer = 0;
    }
    char bloque[kBloqueLectura];
    while (true) {
        ssize_t n = ::read(FFd, bloque, sizeof bloque);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            throw EInOutError("Error al leer " + NombreDe(FFileName, false) + ": " + std::strerror(err), err);
        }
        if (n == 0) {
            FFinLectura = true;
            return false;
        }
        FBuffer.append(bloque, static_cast<std::size_t>(n));
        return true;
    }
}

bool TvrnCustomTextFile::FinDeEntrada() {
    while (FPosBuffer >= FBuffer.size() && !FFinLectura)
        LlenaBuffer();
    return FPosBuffer >= FBuffer.size();
}

std::string TvrnCustomTextFile::LeeLineaCruda() {
    std::size_t desde = FPosBuffer;
    while (true) {
        std::size_t k = FBuffer.find_first_of("\r\n", desde);
        if (k != std::string::npos) {
            // A CR at the end of what was read may be the first half of CR LF.
            if (FBuffer[k] == '\r' && k + 1 == FBuffer.size() && !FFinLectura) {
                std::size_t visto = k - FPosBuffer;
                LlenaBuffer();
                desde = FPosBuffer + visto;
                continue;
            }
            std::string linea = FBuffer.substr(FPosBuffer, k - FPosBuffer);
            FPosBuffer = k + 1;
            if (FBuffer[k] == '\r' && FPosBuffer < FBuffer.size() && FBuffer[FPosBuffer] == '\n')
                ++FPosBuffer;
            return linea;
        }
        if (FFinLectura) {
            std::string linea = FBuffer.substr(FPosBuffer);
            FPosBuffer = FBuffer.size();
            return linea;
        }
        std::size_t visto = FBuffer.size() - FPosBuffer;
        LlenaBuffer();
        desde = FPosBuffer + visto;
    }
}

std::string TvrnCustomTextFile::DecodificaLinea(const std::string& bytes) const {
    // Standard input is the console, UTF-8; what is not UTF-8 there (a redirected ANSI file)
    // is taken as Windows-1252 rather than lost.
    if (FEsEstandar && EsUtf8Valido(bytes))
        return bytes;
    return AnsiToUtf8(bytes);
}

std::string TvrnCustomTextFile::GetLine() {
    VerificaAbierto();
    if (FEsExcel && FModo == TModo::Lectura)
        return GetLineExcel();
    if (FModo != TModo::Lectura)
        throw EInOutError("El archivo " + NombreDe(FFileName, false) + " no está abierto para lectura", 0);
    if (FinDeEntrada()) {
        FEndOfFile = true;
        FTxtLine.clear();
        if (FExcepOnEof)
            throw EVrnError(kFinDeArchivo);
        return "";
    }
    FTxtLine = ReparaCaracteres(DecodificaLinea(LeeLineaCruda()));
    ++FNumLineaActual;
    return FTxtLine;
}

char32_t TvrnCustomTextFile::ReadChar() {
    VerificaAbierto();
    // A workbook has rows, not a stream of characters.
    if (FModo != TModo::Lectura || FEsExcel)
        throw EInOutError("El archivo " + NombreDe(FFileName, false) + " no está abierto para lectura", 0);
    if (FinDeEntrada()) {
        FEndOfFile = true;
        return U'\0';
    }
    std::size_t largo = 1;
    if (FEsEstandar) {
        while (FBuffer.size() - FPosBuffer < 4 && LlenaBuffer()) {
        }
        largo = LargoUtf8(std::string_view(FBuffer).substr(FPosBuffer, 4));
    }
    std::string caracter = largo > 1 ? FBuffer.substr(FPosBuffer, largo)
                                     : AnsiToUtf8(FBuffer.substr(FPosBuffer, 1));
    FPosBuffer += largo > 1 ? largo : 1;
    std::size_t pos = 0;
    char32_t c = Utf8Next(caracter, pos);
    if (FinDeEntrada())
        FEndOfFile = true;
    return c;
}

bool TvrnCustomTextFile::GetRegistro() {
    std::string linea;
    while (true) {
        linea = GetLine();
        if (FEndOfFile || !linea.empty())
            break;
        FHuboLineaEnBlanco = true;
    }
    if (!FEndOfFile)
        ++FNumRegistroActual;
    if (!linea.empty())
        CompletarCampos(linea);
    FTxtLine = linea;
    SeparaRegistro(linea);
    return !FEndOfFile;
}

void TvrnCustomTextFile::CompletarCampos(std::string& /*TxtLine*/) {}

const std::vector<std::string>* TvrnCustomTextFile::ZonasDe(const std::string& clave) const {
    for (const auto& tipo : FTiposRegistro)
        if (SameText(tipo.first, clave))
            return &tipo.second;
    return nullptr;
}

void TvrnCustomTextFile::AddToken(const std::string& ClaveRegistro, int Longitud, bool EsPrimerToken) {
    if (Longitud < 0)
        throw EVrnError("Error en CustomTextFile: longitud de zona no válida: " + std::to_string(Longitud));
    std::vector<std::string>* zonas = nullptr;
    for (auto& tipo : FTiposRegistro)
        if (SameText(tipo.first, ClaveRegistro)) {
            zonas = &tipo.second;
            break;
        }
    if (zonas == nullptr) {
        FTiposRegistro.emplace_back(ClaveRegistro, std::vector<std::string>{});
        zonas = &FTiposRegistro.back().second;
    }
    if (EsPrimerToken)
        zonas->clear();
    zonas->push_back(std::to_string(Longitud));
}

void TvrnCustomTextFile::SeparaRegistro(const std::string& linea) {
    FTokens.clear();
    FClaveReg.clear();
    if (linea.empty())
        return;

    const std::u32string l = Utf8Decode(linea);
    const std::size_t n = l.size();
    std::size_t inicio = 0;
    FClaveReg = "1";
    bool conClave = false;
    if (l[0] == U'|') {
        std::size_t cierre = l.find(U'|', 1);
        if (cierre != std::u32string::npos && cierre >= 2) {
            FClaveReg = Utf8Encode(l.substr(1, cierre - 1));
            inicio = cierre + 1;
            conClave = true;
        }
    }
    if (!conClave && FMapearClavesReg) {
        const std::string marca = Utf8Encode(l.substr(0, 1));
        bool hallada = false;
        for (const auto& par : FMapaClavesReg) {
            std::size_t igual = par.find('=');
            if (igual != std::string::npos && SameText(par.substr(0, igual), marca)) {
                FClaveReg = par.substr(igual + 1);
                hallada = true;
                break;
            }
        }
        if (!hallada)
            throw EVrnError("Error en CustomTextFile: marca de registro no indicada en mapa: " + marca);
        inicio = 1;
    }
    FIndex = static_cast<int>(inicio) + 1;

    if (FDelimitador == "Z") {
        const std::vector<std::string>* zonas = ZonasDe(FClaveReg);
        if (zonas == nullptr)
            throw EVrnError("Error en CustomTextFile: tipo de registro no indicado: " + FClaveReg);
        if (zonas->empty())
            throw EVrnError("Error en CustomTextFile: longitudes de zonas no indicadas");
        std::size_t pos = inicio;
        for (const auto& z : *zonas) {
            std::size_t largo = static_cast<std::size_t>(std::stoul(z));
            if (pos + largo <= n)
                FTokens.push_back(TrimRight(Utf8Encode(l.substr(pos, largo))));
            pos += largo;
        }
        FIndex = static_cast<int>(pos > n ? n : pos) + 1;
        return;
    }

    char32_t delimitador = 0, calificador = 0;
    const bool hayDelimitador = UnCaracter(FDelimitador, delimitador);
    const bool hayCalificador = UnCaracter(FCalificadorTexto, calificador);
    auto esDelimitador = [&](char32_t c) { return hayDelimitador && c == delimitador; };
    auto esCalificador = [&](char32_t c) { return hayCalificador && c == calificador; };

    std::size_t pos = inicio;
    while (pos < n) {
        bool dentro = false;
        std::size_t fin = pos;
        for (; fin < n; ++fin) {
            if (esCalificador(l[fin]))
                dentro = !dentro;
            else if (esDelimitador(l[fin]) && !dentro)
                break;
        }
        std::size_t a = pos, b = fin;
        if (b > a && esCalificador(l[a]))
            ++a;
        if (b > a && esCalificador(l[b - 1]))
            --b;
        FTokens.push_back(Utf8Encode(l.substr(a, b - a)));
        pos = fin + 1;
    }
    // A trailing delimiter announces one more (empty) field only where it cannot be padding:
    // without a qualifier and with a visible delimiter.
    if (n > inicio && esDelimitador(l[n - 1]) && FCalificadorTexto.empty() && delimitador != U'\t' &&
        delimitador != U' ')
        FTokens.emplace_back();
    FIndex = static_cast<int>(n) + 1;
}

void TvrnCustomTextFile::PosicionarseEnInicioDeDatos() {
    if (!FAbierto || !FEsExcel || FModo != TModo::Lectura || !FHojaExcel || FRenglonExcel > 0 || FNumLineaActual > 0)
        return;
    for (std::size_t r = 0; r < FHojaExcel->NumRenglones(); ++r) {
        const auto fila = FHojaExcel->Renglon(r);
        if (!fila.empty() && Trim(FHojaExcel->TextoDe(fila.front())) == "1") {
            FTieneClavesRegistro = true;
            FRenglonExcel = r;
            return;
        }
    }
    FTieneClavesRegistro = false;
    FRenglonExcel = 1;
}

std::string TvrnCustomTextFile::GetLineExcel() {
    VerificaAbierto();
    if (!FEsExcel || FModo != TModo::Lectura || !FHojaExcel)
        throw EInOutError("El archivo " + NombreDe(FFileName, false) + " no está abierto para lectura", 0);
    if (FRenglonExcel >= FHojaExcel->NumRenglones()) {
        FEndOfFile = true;
        FTxtLine.clear();
        return "";
    }
    const auto fila = FHojaExcel->Renglon(FRenglonExcel++);
    std::string linea;
    if (!(FTieneClavesRegistro && fila.empty())) {
        std::string clave = "1";
        std::uint32_t desde = 0;
        std::size_t k = 0;
        if (FTieneClavesRegistro) {
            clave = std::string(FHojaExcel->TextoDe(fila.front()));
            linea = kBarra + clave + kBarra;
            desde = fila.front().Columna + 1;
            k = 1;
        }
        std::size_t campos = 0;
        bool listada = false;
        for (const auto& par : FCamposClaveRegistro) {
            const std::size_t igual = par.find('=');
            int n = 0;
            if (igual != std::string::npos && SameText(par.substr(0, igual), clave)) {
                if (TryStrToInt(par.substr(igual + 1), n) && n >= 0) {
                    campos = static_cast<std::size_t>(n);
                    listada = true;
                }
                break;
            }
        }
        if (!listada && !fila.empty() && fila.back().Columna >= desde)
            campos = fila.back().Columna + 1 - desde;
        for (std::size_t i = 0; i < campos; ++i) {
            if (i > 0)
                linea += kBarra;
            const std::size_t columna = desde + i;
            while (k < fila.size() && fila[k].Columna < columna)
                ++k;
            if (k < fila.size() && fila[k].Columna == columna && !fila[k].EsTexto)
                linea += FHojaExcel->TextoDe(fila[k]);
            else if (k < fila.size() && fila[k].Columna == columna)
                linea += FCalificadorTexto + std::string(FHojaExcel->TextoDe(fila[k])) + FCalificadorTexto;
            else
                linea += FCalificadorTexto + FCalificadorTexto;
        }
    }
    FTxtLine = ReparaCaracteres(linea);
    ++FNumLineaActual;
    return FTxtLine;
}

void TvrnCustomTextFile::AsignaExtension(std::string& AFileName, int AIndex) {
    const std::string extension = Extension(AFileName);
    if (extension.empty())
        AFileName += AIndex == 3 ? ".xls" : AIndex == 4 ? ".xlsx" : ".txt";
    else if (extension != ".txt" && extension != ".xls" && extension != ".xlsx")
        AFileName += ".txt";
}

} // namespace vrn
