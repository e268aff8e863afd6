#pragma once
// Named connections, kept in the machine-wide XML settings under
// "\Software\Varenta\Conexiones\<name>", and the location prefix of database paths.
#include "XmlRegistryVrn.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

enum TTipoAcceso { taRemoto = 0, taLocal = 1 };
enum TProtocolo { prTCP = 0, prNetBeui = 1, prSPX = 2 };

// One connection.
class TDatosConexion {
public:
    TTipoAcceso TipoAcceso = taRemoto;
    std::string ServerName; // host, optionally "/" (or ":") and a port
    TProtocolo Protocolo = prTCP;
    std::string DirDatos;   // the data folder as the server sees it
};

class TvrnConexiones {
public:
    // Makes the settings store that Load and Save use; the default is TxmlRegistry() (the
    // machine-wide "ProgramData.xml" in the common application-data folder).
    using TFabricaRegistro = std::function<std::unique_ptr<TxmlRegistry>()>;

    TvrnConexiones();
    explicit TvrnConexiones(TFabricaRegistro fabrica);
    ~TvrnConexiones();
    TvrnConexiones(const TvrnConexiones&) = delete;
    TvrnConexiones& operator=(const TvrnConexiones&) = delete;

    void Clear();
    // Reads every connection from the settings; invalid or unreadable entries are skipped
    // silently. Never raises.
    void Load();
    // Replaces the stored connections by the list, in list order, with one write of the file
    // (its history copy keeps the previous content). Raises EVrnError when the file cannot be
    // written.
    void Save();
    // Loads on first use, then gives the names in list order.
    void GetNames(std::vector<std::string>& Lista);
    // Validates (warning dialogs outside Load) and appends; returns the validation's result.
    bool Add(const std::string& AConnectName, TTipoAcceso ATipoAcceso, const std::string& AServerName,
             TProtocolo AProtocolo, const std::string& ADirDatos);
    // Removes the named connection; the selection stays on the same connection unless that one
    // was removed (then nothing is selected).
    void Delete(const std::string& AConnectName);

    // The selected connection's name; empty when none is selected.
    const std::string& ConexionActual() const { return FConexionActual; }
    // Selects among the loaded connections (case ignored); raises EVrnError
    // "Error al seleccionar conexión. <Value> no existe." when absent, leaving none selected.
    void SetConexionActual(const std::string& Value);
    bool UsarSintaxisLegacy() const { return FUsarSintaxisLegacy; }
    void SetUsarSintaxisLegacy(bool Value) { FUsarSintaxisLegacy = Value; }
    bool Loaded() const { return FLoaded; }
    int Count() const { return static_cast<int>(FConexiones.size()); }

    // Properties of the selected connection; each raises EVrnError "No esta asignada una
    // conexión." when none is selected.
    TTipoAcceso TipoAcceso() const;
    std::string ServerName() const; // every "/" as ":"
    TProtocolo Protocolo() const;
    std::string DirDatos() const;
    std::string DataBasePath() const;

private:
    struct TEntrada {
        std::string Nombre;
        std::unique_ptr<TDatosConexion> Datos;
    };
    int IndexOf(const std::string& name) const;
    bool ValidarConexion(const std::string& AConnectName, TTipoAcceso ATipoAcceso, const std::string& AServerName,
                         const std::string& ADirDatos);
    const TDatosConexion& Actual() const;

    std::vector<TEntrada> FConexiones;
    std::string FConexionActual;
    int FIndex = -1;
    bool FLoaded = false;
    bool FEnLoad = false;
    bool FUsarSintaxisLegacy = false;
    TFabricaRegistro FFabrica;
};

} // namespace vrn
