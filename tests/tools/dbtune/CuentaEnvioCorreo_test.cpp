// The mail account loader against a real configuration database: an account by its identifier,
// with its server, its owner by kind and its decrypted password; a missing one clears the holder.
#include "CuentaEnvioCorreoVrn.h"

#include "DAIBCDatabase.h"
#include "EnvGuard.h"
#include "FbFixtures.h"
#include "ScratchDir.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// "clave-smtp-prueba" as the product stores account passwords (Blowfish under its built-in key).
constexpr const char* kClaveCifrada = "E1eb3yRorOBtqQgVqWPj1I0TSAt1Aeam3yIiyzgpCkE=";

class CuentaEnvioCorreoTest : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        // An empty machine settings store: the built-in key.
        appData_.Set("VRN_COMMON_APPDATA", dir_.path());
        folder_.emplace(*server_);
        folder_->Execute(
            folder_->ConfigFile(),
            {"INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
             "VALUES (4, 'smtp.varenta.prueba', 587, 'N')",
             "INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
             "VALUES (5, 'smtp.gmail.com', 465, 'G')",
             "INSERT INTO CUENTAS_CORREO VALUES (1, 'U', 8, 21, 4, 'ana@varenta.prueba', 'Cuenta de Ana', '" +
                 std::string(kClaveCifrada) + "', 'Ana', NULL)",
             "INSERT INTO CUENTAS_CORREO VALUES (2, 'E', 8, 21, 5, 'empresa@varenta.prueba', 'Empresa', 'no cifrado', "
             "'Empresa', 'token-de-prueba')",
             "INSERT INTO CUENTAS_CORREO VALUES (3, 'A', NULL, NULL, 99, 'sin@servidor.prueba', 'Sin servidor', '"
             "', NULL, NULL)"});
        db_.SetUseLoginPrompt(false);
        db_.DBParams() = {"user_name=" + server_->user, "password=" + server_->password};
        db_.Options().SetCharset("ISO8859_1");
        db_.SetDBName("inet://" + server_->host + "/" + folder_->ConfigFile());
        db_.Connect();
    }

    vrntest::ScratchDir dir_;
    vrntest::EnvGuard appData_;
    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::FbDataFolder> folder_;
    vrn::TvrnDADatabase db_;
};

} // namespace

TEST_F(CuentaEnvioCorreoTest, LoadsAnAccountByItsIdentifier) {
    struct Caso {
        int id;
        bool existe;
        std::string tipo;
        int owner, servidor;
        std::string host;
        int puerto;
        std::string usuario, clave, remitente, proveedor, token, descripcion;
    };
    const Caso casos[] = {
        // A user's account: the owner is the user; the password decrypted.
        {1, true, "U", 21, 4, "smtp.varenta.prueba", 587, "ana@varenta.prueba", "clave-smtp-prueba", "Ana", "N", "",
         "Cuenta de Ana"},
        // A company's: the owner is the company; a password that does not decrypt stays empty.
        {2, true, "E", 8, 5, "smtp.gmail.com", 465, "empresa@varenta.prueba", "", "Empresa", "G", "token-de-prueba",
         "Empresa"},
        // Without its server row the account is not found; neither is an unknown identifier.
        {3, false, "", -1, -1, "", 0, "", "", "", "N", "", ""},
        {77, false, "", -1, -1, "", 0, "", "", "", "N", "", ""},
    };
    vrn::TvrnCuentaEnvioCorreo cuenta;
    cuenta.SetDatabase(&db_);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(cuenta.LoadFromId(c.id), c.existe);
        EXPECT_EQ(cuenta.CuentaCorreoId(), c.existe ? c.id : -1);
        EXPECT_EQ(cuenta.OwnerType(), c.tipo);
        EXPECT_EQ(cuenta.OwnerId(), c.owner);
        EXPECT_EQ(cuenta.ServidorId(), c.servidor);
        EXPECT_EQ(cuenta.GetHost(), c.host);
        EXPECT_EQ(cuenta.GetPort(), c.puerto);
        EXPECT_EQ(cuenta.GetUserName(), c.usuario);
        EXPECT_EQ(cuenta.GetPassWord(), c.clave);
        EXPECT_EQ(cuenta.GetSenderName(), c.remitente);
        EXPECT_EQ(cuenta.GetClaveProveedor(), c.proveedor);
        EXPECT_EQ(cuenta.GetRefreshToken(), c.token);
        EXPECT_EQ(cuenta.Descripcion(), c.descripcion);
    }
    // The loading constructor.
    const vrn::TvrnCuentaEnvioCorreo ana(1, &db_);
    EXPECT_EQ(ana.GetUserName(), "ana@varenta.prueba");
}

// The key is a setting: another key in the environment is the one used, and then the stored
// passwords no longer decrypt.
TEST_F(CuentaEnvioCorreoTest, TheAccountsKeyIsASetting) {
    EXPECT_EQ(vrn::DesencriptaPasswordCuenta(kClaveCifrada), "clave-smtp-prueba");
    vrntest::EnvGuard llave;
    llave.Set(vrn::kVarEntornoLlaveCuentasCorreo, "OtraLlave1");
    EXPECT_THROW(vrn::DesencriptaPasswordCuenta(kClaveCifrada), vrn::EVrnError);
    vrn::TvrnCuentaEnvioCorreo cuenta;
    cuenta.SetDatabase(&db_);
    EXPECT_TRUE(cuenta.LoadFromId(1));
    EXPECT_EQ(cuenta.GetPassWord(), "");
}
