#pragma once
// One mail account's settings: set by hand for a send whose settings come from elsewhere than a
// stored account (a parameter bag), or loaded by its identifier from the configuration database.
#include "IEmailSenderVrn.h"

#include <memory>
#include <string>

namespace vrn {

class TvrnDADatabase;
class TvrnDAQuery;
class TvrnDATransaction;

// The key under which the stored account passwords were encrypted (Blowfish, the key's bytes as
// they are). The built-in value is the one every stored password was written with; an
// installation that re-encrypted its passwords names its own key:
//   1. the environment: VRN_MAIL_ACCOUNT_KEY (an empty variable counts as unset);
//   2. the machine settings store, key "\Software\Varenta\Correo", value "LlaveCuentas";
//   3. the built-in key.
// No text of this module ever holds the key.
inline constexpr const char* kVarEntornoLlaveCuentasCorreo = "VRN_MAIL_ACCOUNT_KEY";
std::string LlaveCuentasCorreo();

// The account password stored in the configuration database, decrypted under LlaveCuentasCorreo();
// EVrnError when it does not decrypt.
std::string DesencriptaPasswordCuenta(const std::string& APasswordGuardado);
// A password as the configuration database stores it, under LlaveCuentasCorreo(): how an
// administrator without the product's account screens fills an account's PASSWORD.
std::string EncriptaPasswordCuenta(const std::string& APassword);

// The trusted authorities of a private mail server (a certificate or CA file), from the machine
// settings store, key "\Software\Varenta\Correo", value "CertificadoCA"; empty: the system's.
std::string ArchivoCertificadoCACorreo();
// Names that file (empty: back to the system's authorities). Raises EVrnError when the settings
// store cannot be written.
void GuardaArchivoCertificadoCACorreo(const std::string& AArchivo);

class TvrnCuentaEnvioCorreo : public IVrnConfigServidorCorreo {
public:
    TvrnCuentaEnvioCorreo();
    // Loads the account at once; a missing account leaves the holder cleared.
    TvrnCuentaEnvioCorreo(int aCuentaCorreoId, TvrnDADatabase* aDataBaseConfig);
    ~TvrnCuentaEnvioCorreo() override;
    TvrnCuentaEnvioCorreo(const TvrnCuentaEnvioCorreo&) = delete;
    TvrnCuentaEnvioCorreo& operator=(const TvrnCuentaEnvioCorreo&) = delete;

    // The configuration database (not owned); the loader's transaction and query go with it.
    TvrnDADatabase* Database() const { return FDataBase; }
    void SetDatabase(TvrnDADatabase* Value);

    // True with the account's settings; false with the holder cleared when there is no such
    // account. Database errors pass on, the transaction rolled back. A password that does not
    // decrypt is left empty: the server's refusal then tells the user.
    bool LoadFromId(int aCuentaCorreoId);
    // Identifiers -1, texts empty, port 0, provider "N".
    void Clear();

    int CuentaCorreoId() const { return FCuentaCorreoId; }
    const std::string& OwnerType() const { return FOwnerType; }
    // USUARIO_ID for a user's account ("U"), else EMPRESA_ID; -1 when none.
    int OwnerId() const { return FOwnerId; }
    const std::string& Descripcion() const { return FDescripcion; }
    int ServidorId() const { return FServidorId; }

    std::string Host;
    int Port = 0;
    // The account's address, which is also its login.
    std::string UserName;
    std::string PassWord;
    std::string SenderName;
    std::string ClaveProveedor;
    std::string RefreshToken;

    std::string GetHost() const override { return Host; }
    int GetPort() const override { return Port; }
    std::string GetUserName() const override { return UserName; }
    std::string GetPassWord() const override { return PassWord; }
    std::string GetSenderName() const override { return SenderName; }
    std::string GetClaveProveedor() const override { return ClaveProveedor; }
    std::string GetRefreshToken() const override { return RefreshToken; }

private:
    TvrnDADatabase* FDataBase = nullptr;
    int FCuentaCorreoId = -1;
    std::string FOwnerType;
    int FOwnerId = -1;
    std::string FDescripcion;
    int FServidorId = -1;
    std::unique_ptr<TvrnDATransaction> FTransaction;
    std::unique_ptr<TvrnDAQuery> FqryGetCuentaCorreo;
};

} // namespace vrn
