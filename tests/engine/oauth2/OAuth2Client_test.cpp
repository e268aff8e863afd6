// The OAuth2 client against a fake token endpoint over real TLS on 127.0.0.1 (its CA made for the
// test and trusted through the settings), with the test itself acting as the user's browser.
#include "Base64Vrn.h"
#include "HttpsClientVrn.h"
#include "OAuth2ClientVrn.h"
#include "VrnCommon.h"
#include "VrnOAuth2Google.h"
#include "VrnOAuth2Microsoft.h"

#include "PlainListener.h"
#include "ScratchDir.h"
#include "ServicioOAuthFalso.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vrn;
using vrntest::HttpResponse;
using vrntest::ServicioOAuthFalso;

namespace {

// The two slashes make form encoding visible: in a request body they must appear as %2F%2F.
const std::string kRefreshGuardado = "1//refresh-guardado";
const std::string kTextoRespuestaInvalida = "La respuesta del servicio de tokens no es válida.";

// Returns the 32 raw bytes of the digest, not hex, because a PKCE challenge encodes the raw
// digest. The length is passed on explicitly since a digest may contain zero bytes.
std::string Sha256(const std::string& s) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(md), len);
}

// The value of a query parameter of a URL, as it stands in it.
std::string Parametro(const std::string& url, const std::string& nombre) {
    // The separator is part of the search, so a name is not found inside a longer one that ends
    // the same way.
    for (const char* sep : {"?", "&"}) {
        const std::size_t p = url.find(sep + nombre + "=");
        if (p != std::string::npos) {
            // The 2 covers the separator and the equals sign. In "?state=ab&x=1" the match is at 0
            // and the name has 5 letters, so the value starts at 7 and ends before the ampersand
            // at 9, giving "ab".
            const std::size_t inicio = p + nombre.size() + 2;
            // Without a further ampersand find gives npos, and the huge count that results makes
            // substr take the rest of the string.
            return url.substr(inicio, url.find('&', inicio) - inicio);
        }
    }
    return {};
}

// Returns the HTTP status and leaves the body in cuerpo. The tests expect 0 where no listener
// answers; the five-second limit keeps a silent one from hanging them.
int Get(const std::string& url, std::string& cuerpo) {
    TvrnHttpsClient http;
    http.SetConnectionParams(url);
    http.SetTimeout(5000);
    bool timeout = false;
    std::string error;
    return http.Get(cuerpo, timeout, error);
}

// Acts as the user's browser: it receives the URL the flow opens and follows its script on a
// thread of its own, as a browser would, while the flow waits.
class Navegador {
public:
    using Guion = std::function<void(Navegador&)>;
    // Without a script the browser only records the URL and counts the opening, which is what a
    // flow that gets no answer needs.
    explicit Navegador(Guion guion = {}) : guion_(std::move(guion)) {}
    // Destroying a std::thread that is still joinable ends the program, so the join also has to
    // happen when a failed ASSERT leaves the test early.
    ~Navegador() { Termina(); }

    // The function handed to the client holds this object's address, so the Navegador has to
    // outlive the flow. It returns at once, leaving the script to its own thread while the flow
    // goes on to wait for the answer.
    TvrnOAuth2Client::TvrnAbreNavegador Abridor() {
        return [this](const std::string& url) {
            // Stored before the thread starts, so the script can read the URL without a lock.
            url_ = url;
            ++aperturas_;
            // With a script, one object serves one opening: assigning to hilo_ while the earlier
            // thread is still joinable would end the program.
            if (guion_)
                hilo_ = std::thread([this] { guion_(*this); });
        };
    }
    // Tests call this before they read anything the script wrote, since the join makes those
    // writes visible. The joinable check lets the destructor call it again.
    void Termina() {
        if (hilo_.joinable())
            hilo_.join();
    }

    const std::string& Url() const { return url_; }
    int Aperturas() const { return aperturas_; }
    // The state the flow sent: the listener's URL.
    std::string Estado() const { return Parametro(url_, "state"); }
    std::string Puerto() const {
        const std::string e = Estado();
        const std::size_t inicio = e.find(':', 5) + 1;
        return e.substr(inicio, e.find('/', inicio) - inicio);
    }
    // Calls the listener at its state URL with the query, as the redirect page forwards it.
    int Vuelve(const std::string& consulta) { return Get(Estado() + consulta, pagina_); }
    const std::string& Pagina() const { return pagina_; }

private:
    Guion guion_;
    std::string url_;
    int aperturas_ = 0;
    // Written on the script's thread by Vuelve, so the test reads it only after Termina.
    std::string pagina_;
    std::thread hilo_;
};

// Gives each test its own fake service, and provider records built from that service's settings,
// so that the token requests of a client made here arrive where the test can inspect them.
class OAuth2ClientTest : public ::testing::Test {
protected:
    // A client set up from a provider record as the HTTPS client and the authorisers set it up.
    std::unique_ptr<TvrnOAuth2Client> Cliente(const TvrnOAuth2& registro,
                                              const std::string& refresh = kRefreshGuardado) {
        auto c = std::make_unique<TvrnOAuth2Client>();
        c->SetAjustes(ajustes_);
        c->SetAuthURL(registro.AuthURL());
        c->SetTokenURL(registro.TokenURL());
        c->SetClientID(registro.ClientID());
        c->SetClientSecret(registro.ClientSecret());
        c->SetProveedorOAuth(registro.ClaveProveedor());
        c->SetRefreshToken(refresh);
        // Milliseconds. It bounds each refresh or code exchange, so a service that does not answer
        // fails the test instead of blocking it.
        c->SetTimeoutPeticion(3000);
        return c;
    }

    // A client ready for the interactive flow on a free port, with the test as its browser.
    std::unique_ptr<TvrnOAuth2Client> ClienteInteractivo(Navegador& navegador) {
        // Starts with no refresh token, so one found after the flow can only have come from the
        // service's answer.
        auto c = Cliente(google_, "");
        c->ConfiguraRedirectURI();
        // Port 0 lets the system pick a free one, so runs side by side do not collide. The script
        // learns the real port from the state.
        c->SetRedirectURLPort(0);
        c->ScopesList() = {"https://mail.google.com/"};
        c->SetAbreNavegador(navegador.Abridor());
        return c;
    }

    std::vector<vrntest::PlataformaSincronizacionFalsa::Peticion> PeticionesToken() const {
        // The list grows through the whole test. Callers take back() for the latest request or
        // compare sizes before and after.
        return servicio_.PeticionesA(ServicioOAuthFalso::kRutaToken);
    }

    vrntest::ScratchDir dir_;
    // From here on each member is built from one above it: the service from the folder, the
    // settings from the service and the records from the settings. Their order must stay.
    ServicioOAuthFalso servicio_{dir_.path()};
    // The fixture's own settings, handed to the clients by Cliente; a test can change them before
    // it makes its client.
    TvrnAjustesOAuth2 ajustes_ = servicio_.Ajustes();
    TvrnOAuth2Google google_{ajustes_};
    TvrnOAuth2Microsoft microsoft_{ajustes_};
};

} // namespace

TEST(OAuth2ClientDefaults, TheListenerWaitsOnPort5050ForNinetySeconds) {
    TvrnOAuth2Client c;
    EXPECT_EQ(c.RedirectURLPort(), 5050);
    // Milliseconds, so 90000 is the ninety seconds of the test's name.
    EXPECT_EQ(c.Timeout(), 90000);
    EXPECT_FALSE(c.EnviarInfoRefreshTokenPorBody());
    EXPECT_FALSE(c.OcurrioError());
    EXPECT_FALSE(c.AuthorizationCodeCargado());
}

TEST_F(OAuth2ClientTest, ARefreshSendsItsFieldsInAFormBodyAndKeepsTheNewAccessToken) {
    servicio_.RespondeTokens("ya29.acceso-nuevo");
    // The casts give both pointers one type; a braced list of two different pointer types would
    // not compile in this loop.
    for (const TvrnOAuth2* registro :
         {static_cast<const TvrnOAuth2*>(&google_), static_cast<const TvrnOAuth2*>(&microsoft_)}) {
        auto c = Cliente(*registro);
        // Switched on for Microsoft alone, yet the checks below are the same for both: either way
        // the grant travels in the body.
        c->SetEnviarInfoRefreshTokenPorBody(registro->ClaveProveedor() == "M");
        c->RefrescarAutorizacion();
        EXPECT_FALSE(c->OcurrioError()) << c->ExcepcionError();
        EXPECT_TRUE(c->AuthorizationCodeCargado());
        EXPECT_EQ(c->AccessToken(), "ya29.acceso-nuevo");
        // The service was given only an access token to answer with, and the client has to keep
        // the refresh token it already had.
        EXPECT_EQ(c->RefreshToken(), kRefreshGuardado);
        EXPECT_FALSE(c->EjecutandoProcesoAutorizacion());

        const auto p = PeticionesToken().back();
        EXPECT_EQ(p.metodo, "POST");
        EXPECT_EQ(p.consulta, "") << "nothing of the grant may travel in the URL";
        EXPECT_EQ(p.Encabezado("Content-Type"), "application/x-www-form-urlencoded");
        auto campos = ServicioOAuthFalso::Formulario(p.completa.body);
        EXPECT_EQ(campos["grant_type"], "refresh_token");
        EXPECT_EQ(campos["refresh_token"], kRefreshGuardado);
        EXPECT_EQ(campos["client_id"], registro->ClientID());
        EXPECT_EQ(campos["client_secret"], registro->ClientSecret());
        // Formulario gives back decoded fields, so the encoding is checked on the raw body. The
        // ampersands at both ends show that the value is complete.
        EXPECT_NE(p.completa.body.find("&refresh_token=1%2F%2Frefresh-guardado&"), std::string::npos)
            << p.completa.body;
    }
    // One request for each provider: a refresh that succeeds is not sent twice.
    EXPECT_EQ(PeticionesToken().size(), 2u);
}

// Every way a refresh can fail leaves the error record set, no token, and no secret in any text;
// only an expired or revoked grant names itself, so the senders can say the credentials expired.
TEST_F(OAuth2ClientTest, ARefreshThatFailsSaysWhyWithoutAnyToken) {
    // Target of the redirect in the last case. It counts connections, so even one that sends
    // nothing would show.
    vrntest::PlainListener otroServidor;
    const std::string json = "application/json";
    // texto is what ExcepcionError must hold and proveedor what ErrorProveedor must hold. Five
    // rows answer with status 200 and still fail, because the token itself is checked. The row
    // with markup in its error code expects both texts empty, so what the service sends is not
    // repeated blindly.
    struct Case {
        const char* what;
        HttpResponse respuesta;
        std::string texto;
        std::string proveedor;
    } cases[] = {
        {"refused without a reason", {400, {}, "{}"}, "", ""},
        {"expired grant",
         {400, {{"Content-Type", json}}, R"({"error":"invalid_grant","error_description":"Token has been expired."})"},
         "Invalid Grant",
         "invalid_grant"},
        {"an error code that is none", {401, {}, R"({"error":"<b>1//refresh-guardado</b>"})"}, "", ""},
        {"not JSON", {200, {}, "<html>ya29.parcial"}, kTextoRespuestaInvalida, ""},
        {"no access token", {200, {}, R"({"token_type":"Bearer"})"}, kTextoRespuestaInvalida, ""},
        {"empty access token", {200, {}, R"({"access_token":""})"}, kTextoRespuestaInvalida, ""},
        {"access token not a string", {200, {}, R"({"access_token":5})"}, kTextoRespuestaInvalida, ""},
        {"a token that would add a header",
         {200, {}, R"({"access_token":"ya29\r\nX-Falso: 1"})"},
         kTextoRespuestaInvalida,
         ""},
        {"a redirect to another host", {307, {{"Location", otroServidor.Url("/token")}}, ""}, "", ""},
    };
    for (const Case& c : cases) {
        servicio_.Responde(ServicioOAuthFalso::kRutaToken, c.respuesta);
        auto cliente = Cliente(google_);
        cliente->RefrescarAutorizacion();
        EXPECT_TRUE(cliente->OcurrioError()) << c.what;
        // The user reads the same sentence whatever went wrong; the cause is kept apart in
        // ExcepcionError and ErrorProveedor.
        EXPECT_EQ(cliente->MensajeError(), "El acceso a tu cuenta fue denegado.\r\nInténtalo nuevamente.") << c.what;
        EXPECT_EQ(cliente->ExcepcionError(), c.texto) << c.what;
        EXPECT_EQ(cliente->ErrorProveedor(), c.proveedor) << c.what;
        EXPECT_FALSE(cliente->AuthorizationCodeCargado()) << c.what;
        EXPECT_EQ(cliente->AccessToken(), "") << c.what;
        // A failure does not discard the stored refresh token, so a later attempt can still use
        // it.
        EXPECT_EQ(cliente->RefreshToken(), kRefreshGuardado) << c.what;
        EXPECT_FALSE(cliente->EjecutandoProcesoAutorizacion()) << c.what;
    }
    // A 307 asks for the same method and body again, so following it would have handed the refresh
    // token to the other host.
    const auto fuga = otroServidor.Received();
    EXPECT_EQ(fuga.connections, 0) << fuga.bytes;
}

TEST_F(OAuth2ClientTest, AHugeOrStalledAnswerEndsTheRefreshWithoutAToken) {
    // Well-formed JSON with a token of 3 MiB, or 3145728 letters, so its size is the only thing
    // wrong with it.
    servicio_.Responde(ServicioOAuthFalso::kRutaToken,
                       HttpResponse{200, {}, R"({"access_token":")" + std::string(3 * 1024 * 1024, 'a') + "\"}"});
    auto c = Cliente(google_);
    c->RefrescarAutorizacion();
    EXPECT_TRUE(c->OcurrioError());
    EXPECT_NE(c->ExcepcionError().find("tamaño"), std::string::npos) << c->ExcepcionError();
    EXPECT_EQ(c->AccessToken(), "");

    servicio_.Responde(ServicioOAuthFalso::kRutaToken, HttpResponse{200, {}, R"({"access_token":"tarde"})", 5000});
    // The answer is held back for 5000 ms and the client waits 300, so it gives up long before the
    // token "tarde" could arrive.
    c->SetTimeoutPeticion(300);
    c->RefrescarAutorizacion();
    EXPECT_TRUE(c->OcurrioError());
    EXPECT_FALSE(c->ExcepcionError().empty());
    EXPECT_EQ(c->AccessToken(), "");
}

TEST_F(OAuth2ClientTest, ATokenEndpointInClearIsNeverAsked) {
    vrntest::PlainListener enClaro;
    auto c = Cliente(google_);
    // Replaces the address taken from the provider record, after which everything else about the
    // client is still valid.
    c->SetTokenURL(enClaro.Url("/token"));
    c->RefrescarAutorizacion();
    EXPECT_TRUE(c->OcurrioError());
    EXPECT_EQ(c->ExcepcionError(), "La dirección del servicio de tokens debe empezar con https://.");
    // No connection at all: the scheme is checked before anything is opened, not after a failed
    // handshake.
    EXPECT_EQ(enClaro.Received().connections, 0);
}

TEST_F(OAuth2ClientTest, TheAuthorisationUrlOfEachProvider) {
    auto g = Cliente(google_);
    g->ConfiguraRedirectURI();
    // Two scopes show the separator: they are joined with a blank, which stands unencoded in the
    // URL.
    g->ScopesList() = {"https://mail.google.com/", "email"};
    // Asked for outside a flow, the state has the default port and no random segment, and there is
    // no code_challenge. The interactive test covers both.
    EXPECT_EQ(g->URLAutorizacion(), google_.AuthURL() + "?client_id=" + google_.ClientID() +
                                        "&redirect_uri=" + ajustes_.RedirectURL +
                                        "&state=http://localhost:5050/&scope=https://mail.google.com/ email"
                                        "&response_type=code&access_type=offline&prompt=consent");

    // No scopes are set here, so the scope parameter is left out altogether. The access_type and
    // prompt parameters of the Google URL do not appear either.
    auto m = Cliente(microsoft_);
    m->ConfiguraRedirectURI();
    EXPECT_EQ(m->URLAutorizacion(), microsoft_.AuthURL() + "?client_id=" + microsoft_.ClientID() + "&redirect_uri=" +
                                        ajustes_.RedirectURL + "&state=http://localhost:5050/&response_type=code");
}

TEST_F(OAuth2ClientTest, TheInteractiveFlowTakesTheBrowsersCodeAndProvesItWithPkce) {
    servicio_.RespondeTokens("ya29.interactivo", "1//refresh-nuevo");
    int status = 0;
    // Starts at a value Get is not expected to give, so the 0 checked below proves that the call
    // was made and got no answer.
    int statusOtraDireccion = -1;
    Navegador navegador([&](Navegador& n) {
        std::string nada;
        // The listener answers on 127.0.0.1 only.
        statusOtraDireccion = Get("http://127.0.0.2:" + n.Puerto() + "/", nada);
        // The code contains a slash and a plus sign. Left unencoded, the plus could be read as a
        // blank, and the code compared further down would no longer match.
        status = n.Vuelve("?state=" + CodificaParaUrl(n.Estado()) + "&code=" + CodificaParaUrl("4/0AbCd+e") +
                          "&scope=https://mail.google.com/");
    });
    auto c = ClienteInteractivo(navegador);
    c->PedirAutorizacion();
    // status, statusOtraDireccion and the page are written by the script's thread, so it has to
    // end before they are read.
    navegador.Termina();

    EXPECT_FALSE(c->OcurrioError()) << c->MensajeError() << " / " << c->ExcepcionError();
    EXPECT_TRUE(c->AuthorizationCodeCargado());
    EXPECT_EQ(c->AccessToken(), "ya29.interactivo");
    EXPECT_EQ(c->RefreshToken(), "1//refresh-nuevo");
    EXPECT_EQ(status, 200);
    EXPECT_NE(navegador.Pagina().find("El acceso a tu cuenta fue concedido"), std::string::npos);
    EXPECT_NE(navegador.Pagina().find("Ya puedes cerrar esta pestaña"), std::string::npos);
    EXPECT_EQ(statusOtraDireccion, 0);

    // The state is the listener's URL with a random segment of its own.
    const std::string estado = navegador.Estado();
    const std::string prefijo = "http://localhost:" + navegador.Puerto() + "/";
    ASSERT_EQ(estado.rfind(prefijo, 0), 0u) << estado;
    const std::string segmento = estado.substr(prefijo.size());
    // 32 hexadecimal digits, which is 128 bits, and the closing slash. The first character outside
    // the digits is therefore at index 32.
    EXPECT_EQ(segmento.size(), 33u) << segmento;
    EXPECT_EQ(segmento.back(), '/');
    EXPECT_EQ(segmento.find_first_not_of("0123456789abcdef"), 32u);

    const std::string url = navegador.Url();
    // Taken from the URL the browser got, to be compared later with the hash of the verifier that
    // the token endpoint got.
    const std::string reto = Parametro(url, "code_challenge");
    // Finding the text at position 0 makes this a prefix check: it fixes the order of the
    // parameters, but not what may follow the last one.
    EXPECT_EQ(url.rfind(google_.AuthURL() + "?client_id=" + google_.ClientID() +
                            "&redirect_uri=" + ajustes_.RedirectURL + "&state=" + estado +
                            "&scope=https://mail.google.com/" + "&code_challenge=" + reto +
                            "&code_challenge_method=S256&response_type=code" + "&access_type=offline&prompt=consent",
                        0),
              0u)
        << url;

    const auto peticiones = PeticionesToken();
    ASSERT_EQ(peticiones.size(), 1u);
    EXPECT_EQ(peticiones[0].consulta, "");
    EXPECT_EQ(peticiones[0].Encabezado("accept"), "application/json");
    auto campos = ServicioOAuthFalso::Formulario(peticiones[0].completa.body);
    EXPECT_EQ(campos["grant_type"], "authorization_code");
    EXPECT_EQ(campos["code"], "4/0AbCd+e");
    // OAuth2 wants the same redirect address here as in the authorisation request, although no
    // browser is sent to it at this step.
    EXPECT_EQ(campos["redirect_uri"], ajustes_.RedirectURL);
    EXPECT_EQ(campos["client_id"], google_.ClientID());
    EXPECT_EQ(campos["client_secret"], google_.ClientSecret());
    EXPECT_EQ(campos["state"], estado);
    // PKCE requires a verifier of at least 43 characters.
    EXPECT_GE(campos["code_verifier"].size(), 43u);
    // Repeats the S256 computation: hash the verifier and encode the 32 bytes as base64url without
    // padding, which gives 43 characters.
    EXPECT_EQ(EncodeBase64Url(Sha256(campos["code_verifier"]), false), reto);

    // The listener is gone once the flow has ended.
    std::string nada;
    EXPECT_EQ(Get(estado, nada), 0);
}

TEST_F(OAuth2ClientTest, ADeniedOrIncompleteAnswerEndsTheFlowWithTheDenialPage) {
    struct Case {
        const char* what;
        std::string consulta; // "{S}" stands for the state
        // Whether a code got as far as the token endpoint. The first three answers carry none, so
        // the flow has to end without a request.
        bool pideToken;
        // The provider's code made readable, so "access_denied" becomes "Access Denied". It stays
        // empty when the answer gave no reason.
        std::string texto;
    } cases[] = {
        {"the user refused", "?error=access_denied&state={S}", false, "Access Denied"},
        {"no query at all", "", false, ""},
        {"a query without a code", "?state={S}", false, ""},
        {"the token endpoint refuses the code", "?code=abc&state={S}", true, "Invalid Grant"},
    };
    servicio_.RespondeError(400, "invalid_grant");
    for (const Case& caso : cases) {
        // Requests pile up over the cases, so each one is judged by the difference.
        const std::size_t antes = PeticionesToken().size();
        int status = 0;
        Navegador navegador([&](Navegador& n) {
            std::string consulta = caso.consulta;
            const std::size_t p = consulta.find("{S}");
            // The case without a query has no marker to replace and calls the bare listener URL.
            if (p != std::string::npos)
                consulta.replace(p, 3, CodificaParaUrl(n.Estado()));
            status = n.Vuelve(consulta);
        });
        auto c = ClienteInteractivo(navegador);
        c->PedirAutorizacion();
        navegador.Termina();
        // The denial is an ordinary page for the user, so its status is 200 like that of the
        // success page.
        EXPECT_EQ(status, 200) << caso.what;
        EXPECT_EQ(navegador.Pagina(), "<html><body>El acceso a tu cuenta fue denegado.</body></html>") << caso.what;
        EXPECT_TRUE(c->OcurrioError()) << caso.what;
        EXPECT_EQ(c->MensajeError(), "El acceso a tu cuenta fue denegado.\r\nInténtalo nuevamente.") << caso.what;
        EXPECT_EQ(c->ExcepcionError(), caso.texto) << caso.what;
        EXPECT_FALSE(c->AuthorizationCodeCargado()) << caso.what;
        EXPECT_EQ(c->AccessToken(), "") << caso.what;
        EXPECT_EQ(PeticionesToken().size() - antes, caso.pideToken ? 1u : 0u) << caso.what;
    }
}

TEST_F(OAuth2ClientTest, WithoutAnAnswerTheFlowTimesOutAndClosesTheListener) {
    Navegador navegador; // opens nothing
    auto c = ClienteInteractivo(navegador);
    // Shortens the wait from ninety seconds to 100 ms, which is enough because no script will
    // answer.
    c->SetTimeout(100);
    c->PedirAutorizacion();
    EXPECT_EQ(navegador.Aperturas(), 1);
    EXPECT_TRUE(c->OcurrioError());
    EXPECT_EQ(c->MensajeError(), "El tiempo para permitir el acceso a tu cuenta ha terminado. Error Timeout.");
    EXPECT_FALSE(c->EjecutandoProcesoAutorizacion());
    EXPECT_FALSE(c->AuthorizationCodeCargado());
    std::string nada;
    // An answer that comes too late finds nobody listening, and the check after it confirms that
    // its code was not exchanged.
    EXPECT_EQ(Get(navegador.Estado() + "?code=tarde", nada), 0);
    EXPECT_TRUE(PeticionesToken().empty());
}

// Only a call that knows the flow's random path and state is its answer; others change nothing.
TEST_F(OAuth2ClientTest, AnAnswerWithTheWrongStateIsNotTheFlows) {
    servicio_.RespondeTokens("ya29.bueno", "1//bueno");
    // Filled on the script's thread and read after Termina, one status for each call in the order
    // they were made.
    std::vector<int> estados;
    Navegador navegador([&](Navegador& n) {
        std::string pagina;
        const std::string base = "http://localhost:" + n.Puerto();
        const std::string estado = CodificaParaUrl(n.Estado());
        // The right state without the random path. The next call has a path of the right length
        // but the wrong digits, and the third has the right path with a foreign state.
        estados.push_back(Get(base + "/?code=ajeno&state=" + estado, pagina));
        estados.push_back(Get(base + "/00000000000000000000000000000000/?code=ajeno&state=" + estado, pagina));
        estados.push_back(n.Vuelve("?code=ajeno&state=" + CodificaParaUrl(base + "/otro/")));
        estados.push_back(n.Vuelve("?code=bueno&state=" + estado));
        // Once answered, the flow takes no second code.
        estados.push_back(n.Vuelve("?code=tarde&state=" + estado));
    });
    auto c = ClienteInteractivo(navegador);
    c->PedirAutorizacion();
    navegador.Termina();
    // The last entry is compared with itself, so this line fixes the first four and the number of
    // calls. The next one only asks that the late call did not get 200, as it may be refused or
    // find the listener gone.
    EXPECT_EQ(estados, (std::vector<int>{404, 404, 404, 200, estados.back()}));
    EXPECT_NE(estados.back(), 200);
    EXPECT_FALSE(c->OcurrioError()) << c->ExcepcionError();
    EXPECT_EQ(c->AccessToken(), "ya29.bueno");
    const auto peticiones = PeticionesToken();
    // Four calls brought a code that was not accepted, yet only the good one was exchanged.
    ASSERT_EQ(peticiones.size(), 1u);
    EXPECT_EQ(ServicioOAuthFalso::Formulario(peticiones[0].completa.body)["code"], "bueno");
}

TEST_F(OAuth2ClientTest, StoppingTheFlowEndsItWithoutError) {
    // The browser has to exist before the client, so the script reaches the client through this
    // pointer. It is filled in before PedirAutorizacion, the call that starts the script's thread.
    TvrnOAuth2Client* cliente = nullptr;
    Navegador navegador([&](Navegador&) { cliente->DetenerProcesoAutorizacion(); });
    auto c = ClienteInteractivo(navegador);
    cliente = c.get();
    c->PedirAutorizacion();
    navegador.Termina();
    // Unlike a timeout, a requested stop leaves no error, only the absence of an authorisation
    // code.
    EXPECT_FALSE(c->OcurrioError());
    EXPECT_FALSE(c->AuthorizationCodeCargado());
    EXPECT_FALSE(c->EjecutandoProcesoAutorizacion());
}

TEST_F(OAuth2ClientTest, WithoutARedirectPageOrUnderTheWebHostTheFlowRefusesToStart) {
    // Emptied before the client is made, because Cliente hands it these settings.
    ajustes_.RedirectURL.clear();
    Navegador navegador;
    auto c = ClienteInteractivo(navegador);
    c->PedirAutorizacion();
    EXPECT_TRUE(c->OcurrioError());
    EXPECT_NE(c->MensajeError().find("REDIRECT_URL"), std::string::npos) << c->MensajeError();

    // Gives the same client a redirect page again, so that only the web host flag is left to stop
    // the second attempt.
    c->SetRedirectURL(servicio_.Ajustes().RedirectURL);
    EsHostWeb = true;
    c->PedirAutorizacion();
    // Reset at once because the flag lives outside the fixture and would stop the flows of later
    // tests.
    EsHostWeb = false;
    EXPECT_TRUE(c->OcurrioError());
    EXPECT_NE(c->MensajeError().find("host web"), std::string::npos) << c->MensajeError();
    // Counted over both attempts: each refusal came before a browser was opened.
    EXPECT_EQ(navegador.Aperturas(), 0);
}

TEST(QuitarScope, RemovesTheScopeParameterUpToTheNextBlankOrAmpersand) {
    // The ampersand before the parameter goes with it and the one after it stays, so a leading
    // scope leaves "&code=1". A blank ends the value as well: from "scope=email profile" only
    // "email" goes. The name is matched in any letter case.
    const std::pair<std::string, std::string> cases[] = {
        {"code=1&scope=email profile&b=2", "code=1 profile&b=2"},
        {"scope=email&code=1", "&code=1"},
        {"code=1&SCOPE=https://mail.google.com/", "code=1"},
        {"code=1&Scope=x&state=s", "code=1&state=s"},
        {"code=1&state=s", "code=1&state=s"},
        {"", ""},
    };
    for (const auto& [texto, esperado] : cases)
        EXPECT_EQ(QuitarScope(texto), esperado) << texto;
}
