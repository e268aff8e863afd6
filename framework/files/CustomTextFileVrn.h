#pragma once
#include "LibroExcelVrn.h"
#include "VrnError.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrn {

// The I/O error of a text stream (write on a full disk, a closed pipe, a read that fails, a write
// on a stream that is no longer open for writing). `ErrorCode` is the errno value, 0 when the
// stream itself refused the operation.
class EInOutError : public EVrnError {
public:
    EInOutError(const std::string& message, int errorCode)
        : EVrnError(message), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// Turns back UTF-8 text that was read as Windows-1252: the two- or three-character sequences that
// the accented letters and the usual signs give are replaced by the characters, a byte-order mark
// read that way is removed, and any "Ã" left over becomes "Í".
std::string ReparaCaracteres(const std::string& ALinea);

// Line-oriented text file: writes logs and exported text (Windows-1252, CR LF; standard output in
// UTF-8 with LF line ends, every CR LF or lone CR of the text included) and reads delimited,
// qualified or fixed-zone record files.
//
// A name whose extension is exactly ".xls" or ".xlsx" (with that case) is a workbook instead:
// WriteLine adds a row built from ValoresCampos and TiposDatos, Close writes the file, and reading
// gives the first worksheet's rows as "|"-delimited lines.
class TvrnCustomTextFile {
public:
    TvrnCustomTextFile();
    // Closes an open file like Close(false), so a log still open is ended like any other.
    virtual ~TvrnCustomTextFile();
    TvrnCustomTextFile(const TvrnCustomTextFile&) = delete;
    TvrnCustomTextFile& operator=(const TvrnCustomTextFile&) = delete;

    // Field delimiter (default ","; "Z" selects fixed zones) and text qualifier (default the
    // double quote). Only a one-character value ever matches a character of the line.
    const std::string& Delimitador() const { return FDelimitador; }
    void SetDelimitador(const std::string& Value) { FDelimitador = Value; }
    const std::string& CalificadorTexto() const { return FCalificadorTexto; }
    void SetCalificadorTexto(const std::string& Value) { FCalificadorTexto = Value; }

    bool Abierto() const { return FAbierto; }
    bool EndOfFile() const { return FEndOfFile; }
    const std::string& ClaveReg() const { return FClaveReg; }
    const std::vector<std::string>& Tokens() const { return FTokens; }
    int NumLineaActual() const { return FNumLineaActual; }
    int NumRegistroActual() const { return FNumRegistroActual; }
    // NAME=VALUE lines: a line's first character, the record key it stands for. Names compare
    // without regard to case, as string lists do.
    std::vector<std::string>& MapaClavesReg() { return FMapaClavesReg; }
    bool EsExcel() const { return FEsExcel; }

    bool MapearClavesReg() const { return FMapearClavesReg; }
    void SetMapearClavesReg(bool Value) { FMapearClavesReg = Value; }
    // Set when an empty line was read; stays set until the caller clears it.
    bool HuboLineaEnBlanco() const { return FHuboLineaEnBlanco; }
    void SetHuboLineaEnBlanco(bool Value) { FHuboLineaEnBlanco = Value; }
    // When set, Close leaves the file exactly as written (no final re-save).
    bool EsImportado() const { return FEsImportado; }
    void SetEsImportado(bool Value) { FEsImportado = Value; }
    // Environment handed to the file utilities: -1 automatic, 1 desktop, 2 web host.
    int EntornoEjecucion() const { return FEntornoEjecucion; }
    void SetEntornoEjecucion(int Value) { FEntornoEjecucion = Value; }

    // Settings of the workbook rows. EscribeTitulos is set by CreaArch; the caller clears it after
    // the title row.
    bool EscribeTitulos() const { return FEscribeTitulos; }
    void SetEscribeTitulos(bool Value) { FEscribeTitulos = Value; }
    std::vector<std::string>& ValoresCampos() { return FValoresCampos; }
    void SetValoresCampos(std::vector<std::string> Value) { FValoresCampos = std::move(Value); }
    std::vector<std::string>& TiposDatos() { return FTiposDatos; }
    void SetTiposDatos(std::vector<std::string> Value) { FTiposDatos = std::move(Value); }
    bool TieneClavesRegistro() const { return FTieneClavesRegistro; }
    void SetTieneClavesRegistro(bool Value) { FTieneClavesRegistro = Value; }
    int NumRenFijos() const { return FNumRenFijos; }
    void SetNumRenFijos(int Value) { FNumRenFijos = Value; }
    int NivelClaveRegistro() const { return FNivelClaveRegistro; }
    void SetNivelClaveRegistro(int Value) { FNivelClaveRegistro = Value; }
    int NumColMaxTitulos() const { return FNumColMaxTitulos; }
    void SetNumColMaxTitulos(int Value) { FNumColMaxTitulos = Value; }
    // NAME=VALUE lines for reading workbooks: a record key, the number of fields that follow it.
    std::vector<std::string>& CamposClaveRegistro() { return FCamposClaveRegistro; }
    void SetCamposClaveRegistro(std::vector<std::string> Value) { FCamposClaveRegistro = std::move(Value); }
    // The workbook being exported: the rows written since CreaArch, until Close saves them.
    // Null when none is.
    const TvrnLibroExcel* FileExcel() const { return FFileExcel.get(); }

    // Where an empty file name writes to and reads from; the process's standard output and input
    // unless a caller (a test) hands other descriptors. The component never closes them.
    void SetStandardOutput(int fd) { FFdSalidaEstandar = fd; }
    void SetStandardInput(int fd) { FFdEntradaEstandar = fd; }

    // Creates (or empties) the file for writing; an empty name writes to standard output. A
    // workbook is only begun here, fresh each time; nothing reaches the disk before Close.
    // A symbolic link at a text file's name is refused, never followed, and so is a regular file that has
    // a second name (hard link): a log's name is easy to foresee, and a link planted there must
    // not make the log overwrite the link's target. A device or a pipe is written as it is.
    // Failure: EVrnError "Error al tratar de crear: <name>"; nothing at the name is touched.
    // Virtual so that the log-file observer can remember the failure.
    virtual void CreaArch(const std::string& FileName);
    // The text with no line end; nothing is held back, a console shows it at once.
    void Write(const std::string& s);
    // The text and CR LF (LF on standard output). A workbook ignores the text and adds a row
    // (WriteLineExcel).
    void WriteLine(const std::string& s);
    // Adds the row that ValoresCampos and TiposDatos describe to the workbook being exported. A
    // value that its type cannot take, or a row the file format cannot hold, raises EVrnError
    // and adds nothing.
    void WriteLineExcel();
    // Ends the file. A file created by CreaArch is read back and saved again through a temporary
    // file renamed onto its name, so it ends as Windows-1252 with CR LF between lines and no line
    // break after the last one; a failure of that save leaves the file as written. The save is
    // skipped when the name no longer holds the file written (a link or another file was put in
    // its place): it never writes through a link. Eliminar deletes the file instead.
    // A text file's Close never raises.
    //
    // A workbook with rows is written to its name (through a file beside it renamed onto the name,
    // so an existing file is replaced only by a complete one) and then handed to the program the
    // desktop associates with it (AbreConProgramaAsociado: nothing starts without a desktop, and
    // a desktop that cannot open it leaves the file saved); one without rows writes nothing
    // and stays open. A workbook that cannot be written raises EVrnError
    // "Error al tratar de crear: <name> (<cause>)" and stays open with its rows. A workbook read
    // is simply closed.
    void Close(bool Eliminar = false);
    // The whole file, lines joined by CR LF, no line break at the end; empty when closed or when
    // it cannot be read (standard output or input, a device, a pipe). On a file open for writing
    // it ends the writing: later writes raise EInOutError.
    std::string GetText();

    // Opens a file for reading; an empty name reads standard input. With ExcepcionEnEof, reading
    // past the end raises instead of giving an empty line.
    // Failure: EVrnError "No es posible encontrar el archivo.".
    // A workbook's first worksheet is read whole here, and the delimiter becomes "|". A workbook
    // that cannot be read (damaged, cut short, not a workbook, beyond the reading limits) raises
    // EVrnError "No es posible leer el libro "<name>": <cause>".
    virtual void Open(const std::string& FileName, bool ExcepcionEnEof = false);
    // The next physical line, character-repaired (ReparaCaracteres). Line ends are CR LF, LF or a
    // lone CR. At the end: an empty line and EndOfFile. In a workbook, GetLineExcel.
    std::string GetLine();
    // The next non-empty record split into Tokens and ClaveReg; false at the end.
    bool GetRegistro();
    // The next character (line ends included), or U+0000 when the input is already at its end.
    char32_t ReadChar();
    // Declares one fixed zone of a record type (used with the delimiter "Z").
    void AddToken(const std::string& ClaveRegistro, int Longitud, bool EsPrimerToken);

    // Before the first row of a workbook is read: the first row whose first cell with a value
    // shows "1" is where the data begins, and the rows carry record keys; without such a row they
    // carry none and the data begins at the second row.
    void PosicionarseEnInicioDeDatos();
    // The next row of the workbook as a "|"-delimited line, character-repaired; at the end an
    // empty line and EndOfFile. With record keys: "|", the key (the first cell with a value), "|",
    // then the fields from the cell after the key; without: the fields from the first column.
    // A key's number of fields comes from CamposClaveRegistro ("1" for rows without keys); a key
    // not listed there takes every cell to the row's last. A text or empty cell gives its text
    // between qualifiers, any other cell the text it shows without them (numbers in plain decimal
    // text, dates dd/mm/yyyy, times hh:nn:ss), and a field past the row's last cell two
    // qualifiers. An empty row of a sheet with keys gives an empty line.
    std::string GetLineExcel();

    // A name whose extension is not exactly ".txt", ".xls" or ".xlsx" gets ".txt" appended; a name
    // without extension gets ".xls" for index 3, ".xlsx" for 4, else ".txt".
    static void AsignaExtension(std::string& AFileName, int AIndex);

protected:
    // Lets a subclass complete or correct a record's text before it is split.
    virtual void CompletarCampos(std::string& TxtLine);
    // Counts CreaArch and Open calls (a CreaArch that fails too), so a subclass can tell one
    // file from the next.
    unsigned NumApertura() const { return FNumApertura; }

private:
    enum class TModo { Cerrado, Escritura, Lectura };

    void VerificaAbierto() const;
    void Escribe(const std::string& texto);
    bool LlenaBuffer();
    bool FinDeEntrada();
    std::string LeeLineaCruda();
    std::string DecodificaLinea(const std::string& bytes) const;
    std::optional<std::string> LeeContenido();
    void SeparaRegistro(const std::string& linea);
    const std::vector<std::string>* ZonasDe(const std::string& clave) const;
    static bool ExtensionEsLibro(const std::string& FileName, std::string& extension);
    void GuardaLibro();

    std::string FFileName;
    bool FTieneClavesRegistro = false;
    bool FEsExcel = false;
    bool FEsExportacion = false;
    std::string FExtensionExcel;
    std::string FTxtLine;
    int FIndex = 1;
    bool FExcepOnEof = false;
    std::string FDelimitador = ",";
    std::string FCalificadorTexto = "\"";
    // Record type, its zone lengths as decimal text.
    std::vector<std::pair<std::string, std::vector<std::string>>> FTiposRegistro;
    bool FAbierto = false;
    bool FEndOfFile = true;
    std::vector<std::string> FTokens;
    std::string FClaveReg;
    int FNumLineaActual = 0;
    int FNumRegistroActual = 0;
    bool FMapearClavesReg = false;
    std::vector<std::string> FMapaClavesReg;
    bool FHuboLineaEnBlanco = false;
    bool FEscribeTitulos = false;
    int FNumRenFijos = 0;
    std::vector<std::string> FValoresCampos;
    std::vector<std::string> FTiposDatos;
    int FNivelClaveRegistro = 0;
    int FNumColMaxTitulos = 0;
    bool FHuboRegistrosExcel = false;
    std::vector<std::string> FCamposClaveRegistro;
    bool FEsImportado = false;
    int FEntornoEjecucion = -1;

    // The stream.
    TModo FModo = TModo::Cerrado;
    int FFd = -1;
    bool FEsEstandar = false;      // standard output or input: UTF-8, never closed here
    bool FEscrituraTerminada = false; // GetText ended the writing
    bool FCRPendiente = false;     // standard output: the last text written ended with a CR
    int FFdSalidaEstandar = 1;
    int FFdEntradaEstandar = 0;
    std::string FBuffer;           // bytes read and not yet consumed start at FPosBuffer
    std::size_t FPosBuffer = 0;
    bool FFinLectura = false;      // the descriptor has no more bytes
    unsigned FNumApertura = 0;

    // Workbooks: the one being exported, or the sheet read and the next row to give.
    std::unique_ptr<TvrnLibroExcel> FFileExcel;
    std::unique_ptr<TvrnHojaLeida> FHojaExcel;
    std::size_t FRenglonExcel = 0;
};

} // namespace vrn
