#pragma once
#include "ParametrosCapturaVrn.h"

#include <string>
#include <vector>

namespace vrn {

// The configuration file a maintenance program is started with: which process, connection,
// database user and databases, and the process's options. A parameter-bag text file whose
// PASSWORD value is the database password under the password cipher (EncryptVrn) with the
// system's cipher settings (CipherSettingsVrn).
class TvrnArchivoConfigMttoDB {
public:
    // Takes the key string and salt string from CipherSettings(), which raises EVrnError when the
    // installation's cipher settings are present but cannot be trusted.
    TvrnArchivoConfigMttoDB();
    ~TvrnArchivoConfigMttoDB();
    TvrnArchivoConfigMttoDB(const TvrnArchivoConfigMttoDB&) = delete;
    TvrnArchivoConfigMttoDB& operator=(const TvrnArchivoConfigMttoDB&) = delete;

    // Reads and checks the file. True with AMsgError empty when every check passed; otherwise
    // False with the reason in AMsgError (fields read before the failing check keep their
    // values). A file that exists but cannot be read raises. The password is kept decrypted.
    bool LeerDesdeArchivo(const std::string& AFileName, std::string& AMsgError);
    // Writes the fields as a configuration file, with PasswordActual encrypted as its password
    // (Password() then holds that cipher text). A new file is created readable by its owner only.
    bool GuardarAArchivo(const std::string& AFileName, std::string& AMsgError);

    const std::string& VersionArchivo() const { return FVersionArchivo; }
    void SetVersionArchivo(const std::string& value) { FVersionArchivo = value; }
    const std::string& Conexion() const { return FConexion; }
    void SetConexion(const std::string& value) { FConexion = value; }
    const std::string& TipoProceso() const { return FTipoProceso; }
    void SetTipoProceso(const std::string& value) { FTipoProceso = value; }
    const std::string& TipoDB() const { return FTipoDB; }
    void SetTipoDB(const std::string& value) { FTipoDB = value; }
    const std::string& TipoGrupo() const { return FGrupoEmpresas; }
    void SetTipoGrupo(const std::string& value) { FGrupoEmpresas = value; }
    std::vector<std::string>& Empresas() { return FEmpresasSeleccionadas; }
    const std::vector<std::string>& Empresas() const { return FEmpresasSeleccionadas; }
    const std::string& Password() const { return FPassword; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& value) { FUserName = value; }
    const std::string& RecolectarBasura() const { return FRecolectarBasura; }
    void SetRecolectarBasura(const std::string& value) { FRecolectarBasura = value; }
    const std::string& OptimizarIndices() const { return FOptimizarIndices; }
    void SetOptimizarIndices(const std::string& value) { FOptimizarIndices = value; }
    const std::string& Desconectar() const { return FDesconectar; }
    void SetDesconectar(const std::string& value) { FDesconectar = value; }
    const std::string& Diagnosticar() const { return FDiagnosticar; }
    void SetDiagnosticar(const std::string& value) { FDiagnosticar = value; }
    const std::string& Reparar() const { return FReparar; }
    void SetReparar(const std::string& value) { FReparar = value; }
    const std::string& Verificar() const { return FVerificar; }
    void SetVerificar(const std::string& value) { FVerificar = value; }
    const std::string& Optimizar() const { return FOptimizar; }
    void SetOptimizar(const std::string& value) { FOptimizar = value; }
    const std::string& ValidarEstructura() const { return FValidarEstructura; }
    void SetValidarEstructura(const std::string& value) { FValidarEstructura = value; }
    // Path of the backup tool; kept in memory only, never in the file.
    const std::string& RutaGBak() const { return FRutaGBak; }
    void SetRutaGBak(const std::string& value) { FRutaGBak = value; }

private:
    std::string FConexion;
    std::string FVersionArchivo;
    std::string FTipoProceso;
    std::string FTipoDB;
    std::string FGrupoEmpresas;
    std::vector<std::string> FEmpresasSeleccionadas;
    TvrnParametrosCaptura FListaParametros;
    std::string FUserName;
    std::string FPassword;
    std::string FLlaveEncriptado;
    std::string FSalt;
    std::string FRecolectarBasura;
    std::string FOptimizarIndices;
    std::string FDesconectar;
    std::string FDiagnosticar;
    std::string FReparar;
    std::string FVerificar;
    std::string FOptimizar;
    std::string FValidarEstructura;
    std::string FRutaGBak;
};

} // namespace vrn
