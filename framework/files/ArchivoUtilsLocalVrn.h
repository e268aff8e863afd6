#pragma once
#include "ArchivoUtilsVrn.h"

#include <functional>
#include <string>
#include <vector>

namespace vrn {

// Starts a program without a shell: argv[0] is looked up on PATH, the others are passed as they
// are. Returns 0 when the program started, any other value when it did not.
using TvrnLanzadorPrograma =
    std::function<int(const std::vector<std::string>& argv, const std::string& directorioTrabajo)>;

// Asks the user for a folder; true and the chosen folder when the user confirms.
using TvrnSelectorCarpeta =
    std::function<bool(const std::string& titulo, const std::string& inicio, std::string& carpeta)>;

// File utilities for a program on the user's desktop.
class TvrnArchivoUtilsLocal : public TvrnArchivoUtils {
public:
    static const TvrnArchivoUtilsLocal& Instancia();

    // AbrirArchivo starts "xdg-open" through this launcher; an empty one restores the real
    // launcher (LanzaProceso with a PATH search, the child reaped in the background).
    static void SetLanzador(TvrnLanzadorPrograma lanzador);
    // The desktop parts install their folder dialog here; without one SeleccionarCarpeta fails
    // with "not available".
    static void SetSelectorCarpeta(TvrnSelectorCarpeta selector);

    // Result of AbrirArchivo when the program started (any value above 32 means success).
    static constexpr int ResultadoAbrirOk = 42;

    using TvrnArchivoUtils::ComprimirArchivoAZip;
    using TvrnArchivoUtils::ComprimirArchivosAZip;
    using TvrnArchivoUtils::ComprimirCarpetaAZip;
    using TvrnArchivoUtils::GuardarArchivoTexto;

    // -1 when Ruta or Operacion is empty. Only the verb "open" (any case) is known here; other
    // verbs give 31 (no association) and a missing file 2 (file not found), as the shell does.
    int AbrirArchivo(const TArchivoConfig& config, TvrnParametrosError* error) const override;
    bool SeleccionarCarpeta(const TArchivoConfig& config, std::string& carpeta,
                            TvrnParametrosError* error) const override;
    bool GetCarpeta(const TArchivoConfig& config, std::string& carpeta,
                    TvrnParametrosError* error) const override;
    bool GetCarpeta(TvrnRegistry* arbol, const std::string& clave, std::string& carpeta,
                    TvrnParametrosError* error) const override;
    bool GetRutaArchivo(const TArchivoConfig& config, std::string& ruta,
                        TvrnParametrosError* error) const override;
    bool GetRutaArchivo(TvrnRegistry* arbol, const std::string& clave, std::string& ruta,
                        const std::string& nombreArchivo, TvrnParametrosError* error) const override;
    bool GuardarCarpeta(const TArchivoConfig& config, TvrnParametrosError* error) const override;
    bool GuardarCarpeta(TvrnRegistry* arbol, const std::string& clave, const std::string& valor,
                        TvrnParametrosError* error) const override;
    bool GetCarpetaTemp(const TArchivoConfig& config, std::string& carpeta,
                        TvrnParametrosError* error) const override;
    bool GetCarpetaUserProfile(const TArchivoConfig& config, std::string& carpeta,
                               TvrnParametrosError* error) const override;
    // The desktop has no report-to-temporary-file operation: always false with a message.
    bool GuardarArchivoTemporal(const TvrnReporte& reporte, std::string& ruta,
                                TvrnParametrosError* error) const override;
    bool GuardarArchivoPDFTemporal(const TvrnReporte& reporte, std::string& ruta,
                                   TvrnParametrosError* error) const override;

private:
    TvrnArchivoUtilsLocal() = default;
};

} // namespace vrn
