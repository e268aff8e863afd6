/*
 * Loads mail accounts from the configuration database and handles the machine settings for their
 * password key and certificate file. Each account object owns one transaction and one query,
 * prepared by the default constructor and tied to a database by SetDatabase, which must come
 * before LoadFromId. A load runs the query, copies the row into the fields and ends the
 * transaction, so the values stay usable without the database. Encrypting and decrypting take the
 * key from the same lookup.
 */
#include "CuentaEnvioCorreoVrn.h"

#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "EncryptVrn.h"
#include "VrnError.h"
#include "XmlRegistryVrn.h"

#include <cstdlib>

namespace vrn {

namespace {

// Every password stored by the product's account screens was written under this key.
constexpr const char* kLlaveCuentasPorOmision = "Zq4%hWm+8e";
constexpr const char* kClaveAjustesCorreo = "\\Software\\Varenta\\Correo";

// Returns an empty text when the key does not open, which the callers take as "not configured".
// Read access is enough here, so the user needs no right to change machine settings.
std::string AjusteCorreo(const std::string& AValor) {
    TxmlRegistry reg;
    reg.SetAccess(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    std::string valor;
    if (reg.OpenKey(kClaveAjustesCorreo, false))
        valor = reg.ReadString(AValor);
    reg.CloseKey();
    return valor;
}

// A null identifier reads as "none".
int EnteroCampo(const TvrnDAQuery& AQuery, const char* ACampo) {
    const TField* campo = AQuery.FieldByName(ACampo);
    return campo->IsNull() ? -1 : campo->AsInteger();
}

} // namespace

// Nothing is cached, so a changed variable or setting applies to the next call. Passwords stored
// under the former key must then be encrypted again under the new one.
std::string LlaveCuentasCorreo() {
    const char* entorno = std::getenv(kVarEntornoLlaveCuentasCorreo);
    if (entorno != nullptr && *entorno != '\0')
        return entorno;
    std::string guardada = AjusteCorreo("LlaveCuentas");
    return guardada.empty() ? std::string(kLlaveCuentasPorOmision) : guardada;
}

std::string DesencriptaPasswordCuenta(const std::string& APasswordGuardado) {
    return DecryptBlowfishText(APasswordGuardado, LlaveCuentasCorreo());
}

std::string EncriptaPasswordCuenta(const std::string& APassword) {
    return EncryptBlowfishText(APassword, LlaveCuentasCorreo());
}

std::string ArchivoCertificadoCACorreo() { return AjusteCorreo("CertificadoCA"); }

void GuardaArchivoCertificadoCACorreo(const std::string& AArchivo) {
    TxmlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kClaveAjustesCorreo, true))
        throw EVrnError("No fue posible abrir los ajustes de correo de la máquina.");
    reg.WriteString("CertificadoCA", AArchivo);
    reg.CloseKey();
}

TvrnCuentaEnvioCorreo::TvrnCuentaEnvioCorreo()
    : FTransaction(std::make_unique<TvrnDATransaction>()), FqryGetCuentaCorreo(std::make_unique<TvrnDAQuery>()) {
    // With rec_version the query reads the last committed version of a row even while another
    // transaction is changing it; nowait makes a lock conflict fail at once and not keep the
    // caller waiting.
    FTransaction->TRParams() = {"read_committed", "rec_version", "nowait"};
    FqryGetCuentaCorreo->SetTransaction(FTransaction.get());
    // The inner join drops an account whose server row does not exist, so LoadFromId treats it as
    // an account that was not found.
    FqryGetCuentaCorreo->SetSQL({"SELECT A.*, B.SERVIDOR, B.PUERTO, B.PROVEEDOR_AUTENTICACION", "FROM CUENTAS_CORREO A",
                                 "JOIN SERVIDORES_CORREO B", "ON A.SERVIDOR_CORREO_ID = B.SERVIDOR_CORREO_ID",
                                 "WHERE A.CUENTA_CORREO_ID = :CUENTA_CORREO_ID"});
}

TvrnCuentaEnvioCorreo::TvrnCuentaEnvioCorreo(int aCuentaCorreoId, TvrnDADatabase* aDataBaseConfig)
    : TvrnCuentaEnvioCorreo() {
    // The database goes first because LoadFromId raises without one. The delegated constructor has
    // finished by now, so if the load throws, the destructor still runs and ends the transaction.
    SetDatabase(aDataBaseConfig);
    LoadFromId(aCuentaCorreoId);
}

TvrnCuentaEnvioCorreo::~TvrnCuentaEnvioCorreo() {
    // An exception that leaves a destructor terminates the program, so none may get out of here.
    try {
        FqryGetCuentaCorreo->Close();
        if (FTransaction->Active())
            FTransaction->Rollback();
    } catch (...) {
        // a connection already gone ends the transaction itself
    }
}

void TvrnCuentaEnvioCorreo::SetDatabase(TvrnDADatabase* Value) {
    FDataBase = Value;
    FTransaction->SetDefaultDatabase(Value);
    FqryGetCuentaCorreo->SetDatabase(Value);
}

// Leaves the database, transaction and query as they are, so the same object can load another
// account afterwards.
void TvrnCuentaEnvioCorreo::Clear() {
    FCuentaCorreoId = -1;
    FOwnerType.clear();
    FOwnerId = -1;
    FDescripcion.clear();
    FServidorId = -1;
    Host.clear();
    Port = 0;
    UserName.clear();
    PassWord.clear();
    SenderName.clear();
    ClaveProveedor.assign(1, 'N');
    RefreshToken.clear();
}

bool TvrnCuentaEnvioCorreo::LoadFromId(int aCuentaCorreoId) {
    if (FDataBase == nullptr)
        throw EVrnError("TvrnCuentaEnvioCorreo.LoadFromId: base de datos de configuración no asignada.");
    try {
        if (!FTransaction->Active())
            FTransaction->StartTransaction();
        // The error path below can leave the query open when its rollback fails, so it is closed
        // before being run again.
        FqryGetCuentaCorreo->Close();
        FqryGetCuentaCorreo->ParamByName("CUENTA_CORREO_ID")->SetAsInteger(aCuentaCorreoId);
        FqryGetCuentaCorreo->ExecQuery();
        const TvrnDAQuery& q = *FqryGetCuentaCorreo;
        // The identifier is read only once the query is known to stand on a row; a null one reads
        // as -1 and counts as no account.
        const bool hayFila = q.Active() && !q.Eof() && EnteroCampo(q, "CUENTA_CORREO_ID") != -1;
        if (hayFila) {
            FCuentaCorreoId = EnteroCampo(q, "CUENTA_CORREO_ID");
            FOwnerType = q.FieldByName("TIPO")->AsString();
            // Needs FOwnerType from the line before, which decides the column to read.
            FOwnerId = EnteroCampo(q, FOwnerType == "U" ? "USUARIO_ID" : "EMPRESA_ID");
            FServidorId = EnteroCampo(q, "SERVIDOR_CORREO_ID");
            UserName = q.FieldByName("DIR_CORREO")->AsString();
            FDescripcion = q.FieldByName("DESCRIPCION")->AsString();
            // Has its own try so that a password that fails to decrypt does not abandon the load:
            // the server, provider and token below are still filled in.
            try {
                PassWord = DesencriptaPasswordCuenta(q.FieldByName("PASSWORD")->AsString());
            } catch (const std::exception&) {
                PassWord.clear();
            }
            const int puerto = EnteroCampo(q, "PUERTO");
            // A null port arrives as -1 and is stored as 0, the value Clear uses; 587 stays 587.
            Port = puerto < 0 ? 0 : puerto;
            SenderName = q.FieldByName("NOMBRE_REMITENTE")->AsString();
            Host = q.FieldByName("SERVIDOR")->AsString();
            ClaveProveedor = q.FieldByName("PROVEEDOR_AUTENTICACION")->AsString();
            RefreshToken = q.FieldByName("REFRESH_TOKEN")->AsString();
        } else {
            Clear();
        }
        FTransaction->Commit();
        FqryGetCuentaCorreo->Close();
        return hayFila;
    } catch (...) {
        try {
            if (FTransaction->Active())
                FTransaction->Rollback();
            FqryGetCuentaCorreo->Close();
        } catch (...) {
            // the first failure is the one worth reporting
        }
        // A failure halfway through the row leaves the fields already copied as they are, without
        // a Clear, so the settings must not be used after an exception.
        throw;
    }
}

} // namespace vrn
