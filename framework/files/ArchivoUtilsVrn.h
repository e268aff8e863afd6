#pragma once
#include "ParametrosErrorVrn.h"
#include "XmlRegistryVrn.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vrn {

class TvrnRegistry; // the database settings tree; the operations that take one accept nullptr

// Encoding of a text written by GuardarArchivoTexto.
enum TvrnEncoding {
    encNinguno = 0, // no encoding given: UTF-8 without byte-order mark
    encANSI,        // Windows-1252, no byte-order mark
    encUTF8,        // UTF-8 with its byte-order mark
    encUTF16LE,     // UTF-16 little-endian with its byte-order mark (FF FE)
    encUTF16BE,     // UTF-16 big-endian with its byte-order mark (FE FF)
};

// What the file operations need to know about a report. The desktop report library is not part
// of this build: every operation that would print a report to a file fails with "not available"
// and never touches the target.
struct TvrnReporte {
    std::string NombreArchivoTexto; // the report's text-file name
};

// The argument record of the configurable operations. Windows-only fields (parent window, show
// command) are kept so that callers compile unchanged; on Linux nothing reads them.
struct TArchivoConfig {
    std::string Ruta;          // target path (file, folder, zip)
    std::string RutaOrigen;    // source path (file or folder to compress)
    std::string NombreArchivo; // bare file name
    std::string Contenido;     // text content to save
    TvrnEncoding Encodig = encNinguno;
    bool Forzar = false;
    std::string Titulo; // dialog title
    std::uintptr_t VentanaPadre = 0;
    std::string Operacion; // shell verb: "open"
    std::string Parametros;
    std::string DirectorioTrabajo;
    int ModoVentana = 0;
    std::string RegClave;                                    // value name in the settings store
    std::string RegValor;                                    // value to store
    std::string RegPath;                                     // key path in the settings store
    HKEY RegHKEY = 0;                                        // section of the settings store (HKEY_LOCAL_MACHINE, ...)
    bool GenerarSubCarpeta = true;                           // web host: use a fresh sub-folder
    const std::vector<std::string>* ListaArchivos = nullptr; // files to compress, not owned
};

// File, folder and zip operations. They report failure through their result and, when given one,
// the error record; they never raise. The implementations (desktop and web host) are stateless
// singletons; callers obtain the right one from TvrnArchivoUtilsFactory.
class TvrnArchivoUtils {
public:
    virtual ~TvrnArchivoUtils() = default;

    // Files and folders. Paths are followed through symbolic links unless said otherwise.
    static bool ExisteArchivo(const std::string& ruta); // exists and is not a folder
    static bool ExisteCarpeta(const std::string& ruta);
    static bool CrearCarpeta(const std::string& ruta, TvrnParametrosError* error = nullptr);
    // The folder of a path up to its last `separador`, which it keeps; empty without one.
    static std::string CarpetaDeRuta(const std::string& ruta, char separador);
    // Creates a folder (and the missing ones above it) the Firebird server must write into, with
    // the mode and owner of the folder that holds it, so that the server's user can write there
    // as it can in the data folder. Quietly leaves what it cannot create or hand over: the
    // server's own error then says why it cannot write.
    static void AsegurarCarpetaComoSuPadre(const std::string& carpeta);
    // Deletes the folder and everything below it without following symbolic links (a link is
    // removed, never its target). Refuses "/", "." and the user's home folder or any folder that
    // holds it.
    static bool EliminarCarpeta(const std::string& ruta, TvrnParametrosError* error = nullptr);
    static bool EliminarArchivo(const std::string& ruta, TvrnParametrosError* error = nullptr);
    // True when the file exists and another party holds it (a lock, a running program, no
    // permission to open it for reading and writing).
    static bool ArchivoEnUso(const std::string& ruta);
    // A new upper-case GUID without braces plus the extension ("pdf" and ".pdf" both give ".pdf").
    static std::string GenerarNombreArchivo(const std::string& extension);

    // Well-known folders, each with its final "/" (empty when there is no such folder here).
    static std::string GetCarpetaTempWindows();
    static std::string GetCarpetaWindows();
    static std::string GetCarpetaDocPublicosWindows();
    static std::string GetCarpetaInstalacion();

    // Text files.
    // The file's lines, each followed by CR LF; the encoding comes from its byte-order mark,
    // else Windows-1252.
    static bool GetContenidoArchivoTexto(const std::string& ruta, std::string& contenido);
    // Reads the file behind `archivo` from its start (a stream open for writing is flushed and
    // closed first; it is left open for reading): its Windows-1252 lines joined with CR LF,
    // without a final line end.
    static bool GetContenidoArchivoTexto(std::fstream& archivo, const std::string& ruta, std::string& contenido,
                                         TvrnParametrosError* error);
    bool CopiarContenidoArchivoTexto(const std::string& origen, const std::string& destino,
                                     TvrnEncoding encoding) const;

    // Zip archives (deflate). The zip path must end in ".zip" (any case). The target is
    // replaced only by a complete new archive: nothing to add, or a failure, leaves it as it was.
    static bool ComprimirArchivoAZip(const std::string& archivo, const std::string& zip,
                                     TvrnParametrosError* error = nullptr);
    static bool ComprimirArchivosAZip(const std::vector<std::string>& archivos, const std::string& zip,
                                      TvrnParametrosError* error = nullptr);
    static bool ComprimirCarpetaAZip(const std::string& carpeta, const std::string& zip,
                                     TvrnParametrosError* error = nullptr);

    // Values of the XML settings store (RegHKEY, RegPath, RegClave, RegValor).
    static bool ObtenerRegistryWindows(const TArchivoConfig& config, std::string& valor,
                                       TvrnParametrosError* error = nullptr);
    static bool GuardarRegistryWindows(const TArchivoConfig& config, TvrnParametrosError* error = nullptr);

    // Operations that depend on where the program's user sits.
    virtual bool GuardarArchivoPDF(const TvrnReporte& reporte, const std::string& ruta,
                                   TvrnParametrosError* error) const;
    virtual bool GuardarArchivo(const TvrnReporte& reporte, const std::string& ruta, TvrnParametrosError* error) const;
    // Writes the whole file through a temporary file in the same folder, so a failure never
    // leaves the target empty or half written.
    virtual bool GuardarArchivoTexto(const std::string& contenido, const std::string& ruta, TvrnEncoding encoding,
                                     TvrnParametrosError* error) const;
    virtual bool GuardarArchivoTexto(const TArchivoConfig& config, TvrnParametrosError* error) const;
    virtual int AbrirArchivo(const TArchivoConfig& config, TvrnParametrosError* error) const = 0;
    virtual bool SeleccionarCarpeta(const TArchivoConfig& config, std::string& carpeta,
                                    TvrnParametrosError* error) const = 0;
    virtual bool ComprimirCarpetaAZip(const TArchivoConfig& config, TvrnParametrosError* error) const;
    virtual bool GetCarpeta(const TArchivoConfig& config, std::string& carpeta, TvrnParametrosError* error) const = 0;
    virtual bool GetCarpeta(TvrnRegistry* arbol, const std::string& clave, std::string& carpeta,
                            TvrnParametrosError* error) const = 0;
    virtual bool GetRutaArchivo(const TArchivoConfig& config, std::string& ruta, TvrnParametrosError* error) const = 0;
    virtual bool GetRutaArchivo(TvrnRegistry* arbol, const std::string& clave, std::string& ruta,
                                const std::string& nombreArchivo, TvrnParametrosError* error) const = 0;
    virtual bool GuardarCarpeta(const TArchivoConfig& config, TvrnParametrosError* error) const = 0;
    virtual bool GuardarCarpeta(TvrnRegistry* arbol, const std::string& clave, const std::string& valor,
                                TvrnParametrosError* error) const = 0;
    virtual bool GetCarpetaTemp(const TArchivoConfig& config, std::string& carpeta,
                                TvrnParametrosError* error) const = 0;
    virtual bool GetCarpetaUserProfile(const TArchivoConfig& config, std::string& carpeta,
                                       TvrnParametrosError* error) const = 0;
    virtual bool GuardarArchivoTemporal(const TvrnReporte& reporte, std::string& ruta,
                                        TvrnParametrosError* error) const = 0;
    virtual bool GuardarArchivoPDFTemporal(const TvrnReporte& reporte, std::string& ruta,
                                           TvrnParametrosError* error) const = 0;
    virtual bool ComprimirArchivoAZip(const TArchivoConfig& config, TvrnParametrosError* error) const;
    virtual bool ComprimirArchivosAZip(const TArchivoConfig& config, TvrnParametrosError* error) const;

protected:
    TvrnArchivoUtils() = default;
    TvrnArchivoUtils(const TvrnArchivoUtils&) = delete;
    TvrnArchivoUtils& operator=(const TvrnArchivoUtils&) = delete;
};

// Fills the error record the way every operation reports a failure: cleared, then marked with
// the operation's sentence and the detail. A null record receives nothing.
void ReportaErrorArchivo(TvrnParametrosError* error, const std::string& mensaje, const std::string& detalle);

} // namespace vrn
