#pragma once
#include "ArchivoUtilsVrn.h"

#include <cstdint>
#include <string>

namespace vrn {

// The web host as this program sees it. The host is not part of this build: a program that runs
// under it installs a bridge; without one the workspace is the default folder, downloads do
// nothing and the options stay as they are.
class IvrnHostWeb {
public:
    virtual ~IvrnHostWeb() = default;
    // The workspace folder of the host's settings; empty (or an exception) when unknown.
    virtual std::string CarpetaWorkspace() = 0;
    // Sends the file to the user's browser.
    virtual void DescargarArchivo(const std::string& ruta) = 0;
    virtual std::uint32_t Opciones() = 0;
    virtual void SetOpciones(std::uint32_t opciones) = 0;
};

// File utilities for a program whose windows a web host shows in a browser: files the user
// should get go to a per-process folder of the host's workspace and are then downloaded.
class TvrnArchivoUtilsCybele : public TvrnArchivoUtils {
public:
    static const TvrnArchivoUtilsCybele& Instancia();

    // The bridge to the host, not owned; nullptr removes it.
    static void SetHostWeb(IvrnHostWeb* host);

    // The host's option bit for automatic downloads.
    static constexpr std::uint32_t OpcionDescargaAutomatica = 0x1000;

    // The workspace folder with its final "/": the host's, else the first default folder that
    // exists ("Workspace", else "VirtualUI" under the public documents folder).
    static std::string GetCarpetaWorkspace();
    // The workspace folder, the process id and "/" (not created).
    static std::string GetRutaSesionCybele();
    static void DescargarArchivo(const std::string& ruta);
    static void ConfiguraDescargaAutomatica(bool activo);
    // The folder for one request: the process folder (created if needed) or, with
    // GenerarSubCarpeta, a new "{GUID}" folder inside it; with its final "/". False when a
    // folder cannot be made; the error record is left alone.
    static bool GetCarpetaTrabajo(const TArchivoConfig& config, std::string& carpeta);
    // The path a requested path gets in the workspace: unchanged when it already is a file in a
    // request folder of this process and ends with the extension (any case); otherwise a new
    // request folder and the requested file name (or a new name when it lacks the extension).
    // False when no folder can be made.
    static bool GetRutaHostWeb(const std::string& ruta, const std::string& extension,
                               std::string& resultado);

    using TvrnArchivoUtils::ComprimirArchivoAZip;
    using TvrnArchivoUtils::ComprimirArchivosAZip;
    using TvrnArchivoUtils::ComprimirCarpetaAZip;
    using TvrnArchivoUtils::GuardarArchivoTexto;

    // Downloads Ruta and returns 1000.
    int AbrirArchivo(const TArchivoConfig& config, TvrnParametrosError* error) const override;
    bool SeleccionarCarpeta(const TArchivoConfig& config, std::string& carpeta,
                            TvrnParametrosError* error) const override;
    // Saves as the desktop does, then downloads the file (the record form comes here too).
    bool GuardarArchivoTexto(const std::string& contenido, const std::string& ruta,
                             TvrnEncoding encoding, TvrnParametrosError* error) const override;
    bool ComprimirCarpetaAZip(const TArchivoConfig& config, TvrnParametrosError* error) const override;
    bool GetCarpeta(const TArchivoConfig& config, std::string& carpeta,
                    TvrnParametrosError* error) const override;
    bool GetCarpeta(TvrnRegistry* arbol, const std::string& clave, std::string& carpeta,
                    TvrnParametrosError* error) const override;
    // False when NombreArchivo is empty or not a bare file name.
    bool GetRutaArchivo(const TArchivoConfig& config, std::string& ruta,
                        TvrnParametrosError* error) const override;
    bool GetRutaArchivo(TvrnRegistry* arbol, const std::string& clave, std::string& ruta,
                        const std::string& nombreArchivo, TvrnParametrosError* error) const override;
    // Nothing is stored under the web host.
    bool GuardarCarpeta(const TArchivoConfig& config, TvrnParametrosError* error) const override;
    bool GuardarCarpeta(TvrnRegistry* arbol, const std::string& clave, const std::string& valor,
                        TvrnParametrosError* error) const override;
    bool GetCarpetaTemp(const TArchivoConfig& config, std::string& carpeta,
                        TvrnParametrosError* error) const override;
    bool GetCarpetaUserProfile(const TArchivoConfig& config, std::string& carpeta,
                               TvrnParametrosError* error) const override;
    bool GuardarArchivoTemporal(const TvrnReporte& reporte, std::string& ruta,
                                TvrnParametrosError* error) const override;
    bool GuardarArchivoPDFTemporal(const TvrnReporte& reporte, std::string& ruta,
                                   TvrnParametrosError* error) const override;
    bool ComprimirArchivoAZip(const TArchivoConfig& config, TvrnParametrosError* error) const override;
    bool ComprimirArchivosAZip(const TArchivoConfig& config, TvrnParametrosError* error) const override;

private:
    TvrnArchivoUtilsCybele() = default;
};

} // namespace vrn
