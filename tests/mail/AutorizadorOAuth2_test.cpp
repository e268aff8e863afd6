// The Google authoriser over the OAuth2 client: scopes, the loaded kind's tokens, the designed
// refusals. The client's own flows are tested with the client.
#include "OAuth2ClientVrn.h"
#include "VrnAutorizadorOAuth2Google.h"
#include "VrnError.h"
#include "VrnOAuth2.h"

#include "ScratchDir.h"
#include "ServicioOAuthFalso.h"

#include <gtest/gtest.h>

namespace {

using vrn::TvrnAutorizadorOAuth2Google;

class AutorizadorOAuth2Test : public ::testing::Test {
protected:
    vrntest::ScratchDir dir;
    vrntest::ServicioOAuthFalso servicio{dir.path()};
};

TEST_F(AutorizadorOAuth2Test, ALoadedAuthoriserRefreshesBeforeGivingTokens) {
    servicio.RespondeTokens("ya29.nuevo");
    auto cargado = TvrnAutorizadorOAuth2Google::CreateCargado("1//guardado", servicio.Ajustes());
    std::string acceso, refresco, desc, excepcion = "sin tocar";
    cargado->GetTokens(acceso, refresco, desc, excepcion);
    EXPECT_EQ(acceso, "ya29.nuevo");
    EXPECT_EQ(refresco, "1//guardado");
    EXPECT_EQ(desc, "");
    EXPECT_EQ(excepcion, "sin tocar");
    EXPECT_EQ(cargado->Registro().RefreshToken(), "1//guardado");
    EXPECT_EQ(cargado->Registro().ClaveProveedor(), "G");

    // Refused: the client's message; an interactive one that never ran: the designed text.
    servicio.RespondeError(400, "invalid_grant");
    acceso.clear();
    auto caducado = TvrnAutorizadorOAuth2Google::CreateCargado("1//caducado", servicio.Ajustes());
    caducado->GetTokens(acceso, refresco, desc, excepcion);
    EXPECT_EQ(acceso, "");
    EXPECT_EQ(desc, "El acceso a tu cuenta fue denegado.\r\nInténtalo nuevamente.");
    auto interactivo = TvrnAutorizadorOAuth2Google::Create(servicio.Ajustes());
    interactivo->GetTokens(acceso, refresco, desc, excepcion);
    EXPECT_EQ(desc, "Es necesario obtener el código de Autorización");
    EXPECT_EQ(servicio.PeticionesA(vrntest::ServicioOAuthFalso::kRutaToken).size(), 2u);
}

TEST_F(AutorizadorOAuth2Test, TheScopesGoInTheOrderOfTheEnumeration) {
    auto autorizador = TvrnAutorizadorOAuth2Google::Create(servicio.Ajustes());
    std::string desc, excepcion;
    try {
        autorizador->GetAuthorization(vrn::TGoogleOauth2ScopeSet{}, desc, excepcion);
        ADD_FAILURE() << "no scope went through";
    } catch (const vrn::EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en método GetAuthorization de clase TvrnAutorizadorOAuth2. Debe especificar "
                               "por lo menos 1 Scope");
    }

    // Nobody consents: the flow ends with the time-out, and the page that was to be opened asked
    // for the scopes in the enumeration's order.
    std::string pagina;
    vrn::TvrnOAuth2Client& cliente = autorizador->Cliente();
    cliente.SetRedirectURLPort(0);
    cliente.SetTimeout(300);
    cliente.SetAbreNavegador([&](const std::string& url) { pagina = url; });
    autorizador->GetAuthorization({vrn::gosEmailSend, vrn::gosProfile}, desc, excepcion);
    EXPECT_EQ(desc, "El tiempo para permitir el acceso a tu cuenta ha terminado. Error Timeout.");
    const auto perfil = pagina.find("profile");
    const auto envio = pagina.find("gmail.send");
    ASSERT_NE(perfil, std::string::npos) << pagina;
    ASSERT_NE(envio, std::string::npos) << pagina;
    EXPECT_LT(perfil, envio);
    EXPECT_EQ(TvrnAutorizadorOAuth2Google::ScopeURL(vrn::gosDriveReadOnly),
              "https://www.googleapis.com/auth/drive.readonly");
}

} // namespace
