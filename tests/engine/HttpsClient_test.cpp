// The HTTPS client against a real TLS server on 127.0.0.1 whose certificates come from a CA made
// for the test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "HttpsClientVrn.h"
#include "HttpsTestCa.h"
#include "HttpsTestServer.h"
#include "PlainListener.h"
#include "ScratchDir.h"
#include "ServicioOAuthFalso.h"
#include "VrnError.h"
#include "VrnOAuth2Google.h"
#include "VrnOAuth2Microsoft.h"

namespace {

using vrn::TvrnHttpsClient;
using vrntest::HttpRequest;
using vrntest::HttpResponse;
using vrntest::HttpsTestServer;

// A port on 127.0.0.1 that nobody listens on: bound, never listened to, so connects are refused.
class ClosedPort {
public:
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads back which. Keeping the socket bound stops another program from taking the port while
    // the test runs.
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname reads this as the buffer size before it writes the real length, so it must
        // be set first.
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Closing gives the port up for reuse, so the object has to outlive the request that should be
    // refused.
    ~ClosedPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class HttpsClientTest : public ::testing::Test {
protected:
    // Only prepares the files. The server starts in Serve, which lets a test put other certificate
    // files in place first.
    void SetUp() override {
        ca_ = std::make_unique<vrntest::TestCa>(dir_.path(), "ca");
        files_ = ca_->IssueServer("localhost", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    }

    // Has to run before Client, which asks the server for its base address.
    void Serve(HttpsTestServer::Handler h) {
        server_ = std::make_unique<HttpsTestServer>(files_.cert, files_.key, std::move(h));
    }

    // A client that trusts the test CA.
    std::unique_ptr<TvrnHttpsClient> Client(const std::string& path) {
        auto c = std::make_unique<TvrnHttpsClient>();
        c->SetArchivoCertificadoCA(ca_->caFile());
        c->SetConnectionParams(server_->base() + path);
        return c;
    }

    vrntest::ScratchDir dir_;
    std::unique_ptr<vrntest::TestCa> ca_;
    vrntest::TestCa::ServerFiles files_;
    std::unique_ptr<HttpsTestServer> server_;
    // The last two results start with values a good answer must not leave: a set time-out flag and
    // an old error text. A check for false or "" therefore shows that the client really wrote
    // them.
    std::string body_;
    bool timeout_ = true;
    std::string error_ = "stale";
};

HttpResponse Ok(const HttpRequest&) { return {200, {{"X-Uno", "1"}, {"X-Dos", "dos"}}, "hola"}; }

TEST(HttpsClientUrl, PlaceHoldersTakeTheirParametersAndTheRestGoesToTheQuery) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> params;
        std::string expected;
    } cases[] = {
        {{{"id", "7"}, {"x", "1"}}, "https://h/a/7/b?x=1"},
        {{{"x", "1"}, {"y", "2"}}, "https://h/a/{id}/b?x=1&y=2"},
        {{{"x", "a b&c"}}, "https://h/a/{id}/b?x=a b&c"}, // sent unchanged, not percent-encoded
        {{{"ID", "7"}}, "https://h/a/{id}/b?ID=7"},       // place-holders are case-sensitive
        {{}, "https://h/a/{id}/b"},
    };
    for (const auto& c : cases) {
        TvrnHttpsClient client;
        client.SetConnectionParams("https://h/a/{id}/b");
        for (const auto& [n, v] : c.params)
            client.AddUrlParam(n, v);
        EXPECT_EQ(client.GetUrlWithParams(), c.expected);
    }
}

// The second "a" overwrites the value in the first one's position, so the order is a, b and not b,
// a.
TEST(HttpsClientUrl, ARepeatedParameterKeepsItsPlaceWithTheNewValue) {
    TvrnHttpsClient client;
    client.SetConnectionParams("https://h/p");
    client.AddUrlParam("a", "1");
    client.AddUrlParam("b", "2");
    client.AddUrlParam("a", "3");
    EXPECT_EQ(client.GetUrlWithParams(), "https://h/p?a=3&b=2");
    client.ClearUrlParams();
    EXPECT_EQ(client.GetUrlWithParams(), "https://h/p");
}

TEST_F(HttpsClientTest, ParametersReachTheServerAsTheUrlSays) {
    Serve(Ok);
    auto c = Client("/a/{id}/b");
    c->AddUrlParam("id", "7");
    c->AddUrlParam("x", "1");
    EXPECT_EQ(c->Get(body_, timeout_, error_), 200);
    // The server sees only the path and query, with the place-holder already filled in.
    EXPECT_EQ(server_->last().target, "/a/7/b?x=1");
}

TEST_F(HttpsClientTest, HeadersAreTheFixedOnesThenTheCallersWithReplacement) {
    Serve(Ok);
    auto c = Client("/h");
    c->AddResquestHeaderParam("X-Token", "uno");
    c->AddResquestHeaderParam("x-token", "dos"); // same header, any case: value replaced
    // The line break is removed, not the rest: "a\r\nX-Falso: 1" becomes the single value
    // "aX-Falso: 1".
    c->AddResquestHeaderParam("X-Inyectado", "a\r\nX-Falso: 1");
    // The replaced header keeps the spelling it was first added with, "X-Token", and takes only
    // the new value.
    EXPECT_EQ(c->RequestHeaders(), (std::vector<std::string>{"X-Token:dos", "X-Inyectado:aX-Falso: 1"}));
    ASSERT_EQ(c->Get(body_, timeout_, error_), 200) << error_;
    const HttpRequest r = server_->last();
    EXPECT_EQ(r.Header("X-Token"), std::vector<std::string>{"dos"});
    // The content type sent when the caller has not set one.
    EXPECT_EQ(r.Header("Content-Type"), std::vector<std::string>{"text/xml"});
    EXPECT_EQ(r.Header("User-Agent").size(), 1u);
    EXPECT_TRUE(r.Header("X-Falso").empty()) << "a line break in a value must not start a header";

    c->SetContentType("application/json");
    // A header from the caller takes the place of the client's fixed one; the check below expects
    // exactly one User-Agent, not both.
    c->AddResquestHeaderParam("User-Agent", "otro/2");
    ASSERT_EQ(c->Get(body_, timeout_, error_), 200);
    EXPECT_EQ(server_->last().Header("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(server_->last().Header("User-Agent"), std::vector<std::string>{"otro/2"});

    c->ClearHeaderParams();
    EXPECT_TRUE(c->RequestHeaders().empty());
}

TEST_F(HttpsClientTest, BodiesGoAsUtf8AndTheAnswerComesBackWithItsHeaders) {
    // The server echoes the method in a header and the method and body in the answer, so each call
    // below can be checked from the client's side alone.
    Serve([](const HttpRequest& r) { return HttpResponse{201, {{"X-Metodo", r.method}}, r.method + ":" + r.body}; });
    auto c = Client("/m");
    // The accented letters take two bytes each in UTF-8, so a conversion on the way would change
    // the echoed text.
    const std::string texto = "{\"ruta\":\"Compañía/año\"}";
    EXPECT_EQ(c->Post(texto, body_, timeout_, error_), 201);
    EXPECT_EQ(body_, "POST:" + texto);
    // The server sent "X-Metodo": the lookup ignores case, and a header that is not there gives an
    // empty string instead of an error.
    EXPECT_EQ(c->GetResponseHeaderByName("x-metodo"), "POST");
    EXPECT_EQ(c->GetResponseHeaderByName("No-Existe"), "");
    EXPECT_FALSE(timeout_);
    EXPECT_EQ(error_, "");

    EXPECT_EQ(c->Put("p", body_, timeout_, error_), 201);
    EXPECT_EQ(body_, "PUT:p");
    EXPECT_EQ(c->Patch("q", body_, timeout_, error_), 201);
    EXPECT_EQ(body_, "PATCH:q");
    // Delete takes no body to send, so nothing follows the colon in the echo.
    EXPECT_EQ(c->Delete(body_, timeout_, error_), 201);
    EXPECT_EQ(body_, "DELETE:");

    // An entry with its last two strings empty is a plain field; with a file name and a type it is
    // sent as a file. A form also brings its own multipart content type in place of the usual one.
    EXPECT_EQ(c->Post(vrn::TvrnFormulario{{"campo", "valor", "", ""}, {"archivo", "datos", "a.txt", "text/plain"}},
                      body_, timeout_, error_),
              201);
    EXPECT_NE(body_.find("name=\"campo\""), std::string::npos);
    EXPECT_NE(body_.find("filename=\"a.txt\""), std::string::npos);
    EXPECT_NE(server_->last().Header("Content-Type").at(0).find("multipart/form-data"), std::string::npos);
}

// The return value is the HTTP status whenever the server answered; 0 is left for requests that
// got no usable answer, and only those fill the error text.
TEST_F(HttpsClientTest, AnErrorStatusIsAnAnswerNotAFailure) {
    Serve([](const HttpRequest&) { return HttpResponse{404, {}, "no hay"}; });
    auto c = Client("/x");
    EXPECT_EQ(c->Get(body_, timeout_, error_), 404);
    EXPECT_EQ(body_, "no hay");
    EXPECT_FALSE(timeout_);
    EXPECT_EQ(error_, "");
}

// The agent's answer is the caller's to read: a redirect is followed nowhere, so the request (and
// the credentials in its body) never reaches another address, least of all a plain-text one.
TEST_F(HttpsClientTest, ARedirectIsAnAnswerAndNothingFollowsIt) {
    // Stands in for the redirect's target without TLS and counts connections, so even one that
    // sends nothing would be noticed.
    vrntest::PlainListener plain;
    // Atomic because the client call blocks the test's thread while the server's handler reads the
    // value on another.
    std::atomic<int> status{0};
    Serve([&](const HttpRequest&) {
        return HttpResponse{status.load(), {{"Location", plain.Url("/robado")}}, "movido"};
    });
    // In HTTP, 307 and 308 ask for the same method and body to be sent again, while after 301, 302
    // and 303 clients commonly switch a POST to GET. Both kinds are tried, and the last row covers
    // a plain GET.
    struct Case {
        int status;
        bool post;
    } cases[] = {{307, true}, {308, true}, {302, true}, {301, true}, {303, true}, {302, false}};
    for (const auto& c : cases) {
        status = c.status;
        auto client = Client("/respaldar-bd");
        // Limits the wait in case a redirect were followed to the listener.
        client->SetTimeout(1000);
        const int got =
            c.post ? client->Post(R"({"usuario":"SYSDBA","contrasena":"clave secreta"})", body_, timeout_, error_)
                   : client->Get(body_, timeout_, error_);
        EXPECT_EQ(got, c.status) << error_;
        EXPECT_EQ(body_, "movido") << c.status;
        EXPECT_EQ(error_, "") << c.status;
        EXPECT_FALSE(timeout_) << c.status;
        EXPECT_EQ(client->GetResponseHeaderByName("Location"), plain.Url("/robado"));
        const auto leaked = plain.Received();
        EXPECT_EQ(leaked.connections, 0) << c.status << " sent on: " << leaked.bytes;
        EXPECT_EQ(leaked.bytes, "") << c.status;
    }
    // One request for each row: the client neither repeated a request nor came back to the first
    // server.
    EXPECT_EQ(server_->requests().size(), std::size(cases));
}

// Only the scheme the URL names is spoken, and a URL must name http or https: without a scheme
// the transfer library would guess plain http.
TEST_F(HttpsClientTest, ARequestGoesOnlyOverTheSchemeItsUrlNames) {
    Serve(Ok);
    vrntest::PlainListener plain;
    const std::string hostPort = "127.0.0.1:" + std::to_string(plain.port());
    // All four addresses lead to a live listener, so a client that tried one would show up as a
    // connection and not just as an error.
    for (const std::string& url :
         {hostPort + "/x", "ftp://" + hostPort + "/x", "telnet://" + hostPort, "gopher://" + hostPort + "/x"}) {
        auto c = Client("/");
        c->SetConnectionParams(url);
        c->SetTimeout(1000);
        // Set again for each address, because the previous pass has already emptied it.
        body_ = "stale";
        EXPECT_EQ(c->Post("contrasena=clave", body_, timeout_, error_), 0) << url;
        EXPECT_FALSE(error_.empty()) << url;
        // The mark belongs to failed connections. A refused URL never gets as far as connecting,
        // so it must not lead the user to look for a stopped agent.
        EXPECT_EQ(error_.find("(12029)"), std::string::npos) << url << ": " << error_;
        EXPECT_EQ(body_, "") << url;
        EXPECT_EQ(plain.Received().connections, 0) << url;
    }
    // The scheme's case does not matter.
    auto c = Client("/");
    c->SetConnectionParams("HTTPS://localhost:" + std::to_string(server_->port()) + "/");
    EXPECT_EQ(c->Get(body_, timeout_, error_), 200) << error_;
}

TEST_F(HttpsClientTest, ASilentServerEndsInATimeOut) {
    // The fourth value holds the answer back for 3000, three times the limit of 1000 that the
    // client is given below.
    Serve([](const HttpRequest&) { return HttpResponse{200, {}, "tarde", 3000}; });
    auto c = Client("/lento");
    c->SetTimeout(1000);
    EXPECT_EQ(c->Get(body_, timeout_, error_), 0);
    EXPECT_TRUE(timeout_) << error_;
    EXPECT_EQ(body_, "");
    // The server accepted the connection and only the answer was late, so the error must not carry
    // the connection mark.
    EXPECT_EQ(error_.find("(12029)"), std::string::npos);
}

TEST_F(HttpsClientTest, AZeroTimeOutBecomesTheDefault) {
    Serve(Ok);
    auto c = Client("/t");
    c->SetTimeout(0);
    EXPECT_EQ(c->Get(body_, timeout_, error_), 200);
    // Zero does not mean "no limit" here: the getter shows that 10000 took its place.
    EXPECT_EQ(c->Timeout(), 10000);
}

TEST_F(HttpsClientTest, AServerThatHangsUpGivesStatusZeroWithTheReason) {
    // The last value makes the server close the connection without answering.
    Serve([](const HttpRequest&) { return HttpResponse{200, {}, "", 0, true}; });
    auto c = Client("/colgar");
    EXPECT_EQ(c->Get(body_, timeout_, error_), 0);
    EXPECT_FALSE(error_.empty());
    // The flag tells a lost connection from a slow one: status 0 alone would not.
    EXPECT_FALSE(timeout_);
    EXPECT_EQ(error_.find("(12029)"), std::string::npos) << "it did connect";
}

TEST(HttpsClientNoServer, AnUnreachableServerCarriesTheConnectionMark) {
    // Declared before the request so that the port stays reserved until the end of the test.
    ClosedPort closed;
    TvrnHttpsClient c;
    // The connection is refused before TLS begins, so no certificate has to be named here.
    c.SetConnectionParams("https://127.0.0.1:" + std::to_string(closed.port()) + "/version");
    std::string body = "x", error;
    bool timeout = true;
    EXPECT_EQ(c.Get(body, timeout, error), 0);
    EXPECT_EQ(body, "");
    EXPECT_FALSE(timeout);
    EXPECT_NE(error.find("(12029)"), std::string::npos) << error;
}

TEST_F(HttpsClientTest, TrustNeedsTheNamedCertificateAndAMatchingHostName) {
    Serve(Ok);
    // Without the test CA nothing vouches for the server.
    TvrnHttpsClient sinCa;
    sinCa.SetConnectionParams(server_->base() + "/");
    EXPECT_EQ(sinCa.Get(body_, timeout_, error_), 0);
    EXPECT_FALSE(error_.empty());
    // Certificates are checked after the connection is made, so a refusal at that stage carries no
    // connection mark.
    EXPECT_EQ(error_.find("(12029)"), std::string::npos);

    // The certificate names localhost and 127.0.0.1; an address it does not name is refused.
    auto c = Client("/");
    c->SetConnectionParams(server_->base("127.0.0.2") + "/");
    EXPECT_EQ(c->Get(body_, timeout_, error_), 0);

    // The same client object works again after the refusal; a failed request leaves nothing behind
    // that would spoil the next.
    c->SetConnectionParams(server_->base("127.0.0.1") + "/");
    EXPECT_EQ(c->Get(body_, timeout_, error_), 200) << error_;
}

TEST_F(HttpsClientTest, ASelfSignedCertificateIsTrustedOnlyWhenNamed) {
    // Must come before Serve, which hands these files to the server; they replace the ones SetUp
    // issued from the test CA.
    files_ = vrntest::TestCa::SelfSigned(dir_.path(), "propio", "localhost", {"DNS:localhost"});
    Serve(Ok);
    TvrnHttpsClient c;
    c.SetConnectionParams(server_->base() + "/");
    EXPECT_EQ(c.Get(body_, timeout_, error_), 0);
    // No CA stands behind this certificate, so the certificate file itself is named as the one to
    // trust.
    c.SetArchivoCertificadoCA(files_.cert);
    EXPECT_EQ(c.Get(body_, timeout_, error_), 200) << error_;
}

TEST_F(HttpsClientTest, TheCertificateEventCanRefuseButNeverRescue) {
    Serve(Ok);
    auto c = Client("/");
    std::vector<std::string> vistos;
    // Captured by reference, so the same callback can refuse the first request and accept the
    // second.
    bool aceptar = false;
    // The callback decides through its last parameter and records each certificate it is shown,
    // which makes it possible to tell "refused by the event" from "never asked".
    c->SetOnValidateCertificate([&](TvrnHttpsClient&, const vrn::TvrnCertificadoServidor& cert, bool& aceptado) {
        vistos.push_back(cert.Subject);
        aceptado = aceptar;
    });
    EXPECT_EQ(c->Get(body_, timeout_, error_), 0);
    ASSERT_EQ(vistos.size(), 1u);
    EXPECT_NE(vistos[0].find("CN=localhost"), std::string::npos) << vistos[0];

    aceptar = true;
    EXPECT_EQ(c->Get(body_, timeout_, error_), 200) << error_;

    // A certificate the library refuses never reaches the event.
    vistos.clear();
    // With no CA named, the server's certificate no longer has anything to vouch for it. The
    // callback would still accept it, so the failure shows that it has no say here.
    c->SetArchivoCertificadoCA("");
    EXPECT_EQ(c->Get(body_, timeout_, error_), 0);
    EXPECT_TRUE(vistos.empty());
}

TEST_F(HttpsClientTest, AnAdditionalCaIsTrustedBesideTheOthers) {
    Serve(Ok);
    TvrnHttpsClient c;
    c.SetConnectionParams(server_->base() + "/");
    // The same CA file as in Client, but given through the additional setting, with the main one
    // left unset.
    c.SetArchivoCAAdicional(ca_->caFile());
    EXPECT_EQ(c.Get(body_, timeout_, error_), 200) << error_;
    // A named file that cannot be read is a failure, not a quiet fallback.
    c.SetArchivoCAAdicional(dir_.file("no-existe.pem"));
    EXPECT_EQ(c.Get(body_, timeout_, error_), 0);
    EXPECT_FALSE(error_.empty());
}

TEST_F(HttpsClientTest, LimitsOnSizeAndTotalTimeEndARequestThatExceedsThem) {
    // One address answers at once with 5000 bytes, the other late with a short text, so each limit
    // is tested without the other being reached.
    Serve([](const HttpRequest& r) {
        return r.target == "/grande" ? HttpResponse{200, {}, std::string(5000, 'x')}
                                     : HttpResponse{200, {}, "tarde", 3000};
    });
    auto c = Client("/grande");
    c->SetTamanoMaximoRespuesta(1000);
    // The status is not checked on purpose: what matters is that no partial body is left and that
    // the error speaks of the size.
    c->Get(body_, timeout_, error_);
    EXPECT_EQ(body_, "");
    EXPECT_NE(error_.find("tamaño"), std::string::npos) << error_;
    // Zero switches the size limit off, and the same 5000 bytes now arrive whole.
    c->SetTamanoMaximoRespuesta(0);
    EXPECT_EQ(c->Get(body_, timeout_, error_), 200);
    EXPECT_EQ(body_.size(), 5000u);

    // The silence rule alone lets a just-sent body keep the transfer looking alive.
    c->SetConnectionParams(server_->base() + "/lento");
    // The total of 200 runs out long before the answer, which is held back for 3000.
    c->SetTimeoutTotal(200);
    EXPECT_EQ(c->Post("cuerpo", body_, timeout_, error_), 0);
    EXPECT_TRUE(timeout_) << error_;
}

// One false service plays both parts, issuing the tokens and receiving the requests that carry
// them, so a test can compare the token given out with the header that came back.
class HttpsClientOAuth2Test : public ::testing::Test {
protected:
    std::unique_ptr<TvrnHttpsClient> Client(const std::string& path) {
        auto c = std::make_unique<TvrnHttpsClient>();
        c->SetArchivoCAAdicional(servicio_.ArchivoCa());
        c->SetConnectionParams(servicio_.Url() + path);
        return c;
    }
    // Looks at the latest request to that path, so it may only be called after at least one has
    // arrived. It returns every Authorization header found, which lets a duplicate be seen.
    std::vector<std::string> Authorization(const std::string& path) {
        return servicio_.PeticionesA(path).back().completa.Header("Authorization");
    }

    // Each of the first three members is built from the one before it, so their order must not
    // change.
    vrntest::ScratchDir dir_;
    vrntest::ServicioOAuthFalso servicio_{dir_.path()};
    vrn::TvrnOAuth2Google google_{servicio_.Ajustes()};
    std::string body_;
    bool timeout_ = false;
    std::string error_;
};

TEST_F(HttpsClientOAuth2Test, EveryRequestCarriesOneBearerHeaderWithTheTokenObtained) {
    servicio_.RespondeTokens("ya29.portador");
    servicio_.Responde("/v1.0/me", "{}");
    google_.SetRefreshToken("1//guardado");
    auto c = Client("/v1.0/me");
    // Competes with the token on purpose: two Authorization headers, or this one alone, would fail
    // the checks below.
    c->AddResquestHeaderParam("Authorization", "Basic dXN1YXJpbw==");
    // Has to be set before SetOAuth2, because that call fetches the token and writes it back to
    // the record.
    c->SetInsertaTokenEnOAuth2(true);
    c->SetOAuth2(&google_);
    EXPECT_EQ(c->OAuth2(), &google_);
    EXPECT_EQ(google_.AccessToken(), "ya29.portador");

    ASSERT_EQ(c->Get(body_, timeout_, error_), 200) << error_;
    EXPECT_EQ(Authorization("/v1.0/me"), std::vector<std::string>{"Bearer ya29.portador"});
    ASSERT_EQ(c->Post("{}", body_, timeout_, error_), 200) << error_;
    EXPECT_EQ(Authorization("/v1.0/me"), std::vector<std::string>{"Bearer ya29.portador"});
    // One refresh, for the record's refresh token, behind the requests.
    const auto refrescos = servicio_.PeticionesA(vrntest::ServicioOAuthFalso::kRutaToken);
    // The token is fetched once, when the record is assigned, and both requests reuse it.
    ASSERT_EQ(refrescos.size(), 1u);
    EXPECT_EQ(vrntest::ServicioOAuthFalso::Formulario(refrescos[0].completa.body)["refresh_token"], "1//guardado");
    // The listed headers are the caller's: the token is not there to be shown.
    EXPECT_EQ(c->RequestHeaders(), std::vector<std::string>{"Authorization:Basic dXN1YXJpbw=="});

    // Dropping the record brings back the caller's own header, which had been held back and not
    // lost.
    c->ClearOAuth2();
    EXPECT_EQ(c->OAuth2(), nullptr);
    ASSERT_EQ(c->Get(body_, timeout_, error_), 200);
    EXPECT_EQ(Authorization("/v1.0/me"), std::vector<std::string>{"Basic dXN1YXJpbw=="});
}

TEST_F(HttpsClientOAuth2Test, TheTokenGoesBackIntoTheRecordOnlyWhenAsked) {
    servicio_.RespondeTokens("ya29.nuevo");
    // The record starts with the token "anterior"; only the pass with true may replace it with the
    // one the service gives.
    for (const bool inserta : {false, true}) {
        vrn::TvrnOAuth2Microsoft registro(servicio_.Ajustes());
        registro.SetRefreshToken("M.refresh");
        registro.SetAccessToken("anterior");
        auto c = Client("/");
        c->SetInsertaTokenEnOAuth2(inserta);
        c->SetOAuth2(&registro);
        EXPECT_EQ(registro.AccessToken(), inserta ? "ya29.nuevo" : "anterior");
        // The refresh token stays as it was in both passes, so the record can be used for another
        // refresh.
        EXPECT_EQ(registro.RefreshToken(), "M.refresh");
    }
}

TEST_F(HttpsClientOAuth2Test, AFailedRefreshRaisesAndLeavesNoBearerBehind) {
    servicio_.Responde("/v1.0/me", "{}");
    google_.SetRefreshToken("1//caducado");
    auto c = Client("/v1.0/me");
    // A first, successful assignment gives the client a token, so that the failures below have
    // something they could wrongly leave in use.
    servicio_.RespondeTokens("ya29.anterior");
    c->SetOAuth2(&google_);

    // Only the answer that names invalid_grant adds a reason to the text. A 200 whose body is not
    // JSON counts as a failure too, since there is no token to read from it.
    struct Case {
        const char* what;
        HttpResponse respuesta;
        std::string texto;
    } cases[] = {
        {"expired grant",
         {400, {}, R"({"error":"invalid_grant"})"},
         "Error al obtener el código de Autorización: Invalid Grant"},
        {"refused", {401, {}, ""}, "Error al obtener el código de Autorización"},
        {"garbage", {200, {}, "no es JSON"}, "Error al obtener el código de Autorización"},
    };
    for (const Case& caso : cases) {
        servicio_.Responde(vrntest::ServicioOAuthFalso::kRutaToken, caso.respuesta);
        try {
            c->SetOAuth2(&google_);
            // Reached only when the call returned normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << caso.what << ": no exception";
        } catch (const vrn::EVrnError& e) {
            EXPECT_EQ(std::string(e.what()), caso.texto) << caso.what;
        }
        // The record from the earlier success is gone as well, so the request below goes out with
        // no Authorization header rather than with the old token.
        EXPECT_EQ(c->OAuth2(), nullptr) << caso.what;
        ASSERT_EQ(c->Get(body_, timeout_, error_), 200) << caso.what;
        EXPECT_TRUE(Authorization("/v1.0/me").empty()) << caso.what;
    }
}

TEST_F(HttpsClientOAuth2Test, ABearerTokenNeverTravelsInClear) {
    servicio_.RespondeTokens("ya29.secreto");
    vrntest::PlainListener enClaro;
    auto c = Client("/");
    c->SetOAuth2(&google_);
    // The address changes to plain HTTP after the token has been obtained, so the check has to
    // happen when the request is made and not in SetOAuth2.
    c->SetConnectionParams(enClaro.Url("/v1.0/me"));
    EXPECT_EQ(c->Get(body_, timeout_, error_), 0);
    EXPECT_FALSE(error_.empty());
    // Error texts may be shown or logged, so the token must not be part of them.
    EXPECT_EQ(error_.find("ya29"), std::string::npos);
    // The refusal comes before a connection is opened, not after the headers have been sent.
    EXPECT_EQ(enClaro.Received().connections, 0);
}

} // namespace
