#pragma once
#include <string>
#include <vector>

namespace vrn::agente {

enum class TExistencia { Indiferente, Existe };

// Checks a path that a request names and gives its resolved form. The path must be absolute,
// without "." or ".." parts or control characters; its folder, once links are resolved, must lie
// inside one of the data folders; the file itself, when present, must be a regular file and not a
// link. Anything else raises EAgenteRechazo: 403, or 422 when the file must exist and does not
// (never 404, which the tools read as an agent of the wrong version).
std::string VerificaRuta(const std::string& ruta, const std::vector<std::string>& carpetas, TExistencia existencia,
                         const char* miembro);

bool ExisteArchivo(const std::string& ruta);
std::string CarpetaDe(const std::string& ruta);
std::string NombreDe(const std::string& ruta);

// A fresh name beside `ruta` for the agent's own work files: hidden, marked as the agent's, with
// the kind of work and a random part. Such names are never a database's or a backup's.
std::string NombreTemporal(const std::string& ruta, const char* tipo);
// The mark every work-file name carries; the agent removes stale ones when it starts.
inline constexpr const char* kMarcaTemporal = ".vrnagente-";
bool EsNombreTemporal(const std::string& nombre);

// Makes a rename or a new file durable: flushes the file's data, or the folder's entries.
void SincronizaArchivo(const std::string& ruta);
void SincronizaCarpeta(const std::string& carpeta);

// Removes the file when it is still there at the end of the scope, unless released.
class TArchivoTemporal {
public:
    explicit TArchivoTemporal(std::string ruta) : FRuta(std::move(ruta)) {}
    ~TArchivoTemporal();
    TArchivoTemporal(const TArchivoTemporal&) = delete;
    TArchivoTemporal& operator=(const TArchivoTemporal&) = delete;
    const std::string& Ruta() const { return FRuta; }
    void Libera() { FRuta.clear(); }

private:
    std::string FRuta;
};

// Removes the work files that an interrupted agent left in the data folders.
void LimpiaTemporales(const std::vector<std::string>& carpetas);

} // namespace vrn::agente
