// The Gmail and Graph senders against fakes of the token endpoint and the two APIs on 127.0.0.1.
#include "Base64Vrn.h"
#include "CuentaEnvioCorreoVrn.h"
#include "EmailHttpsGmailVrn.h"
#include "EmailHttpsMicrosoftVrn.h"
#include "MensajeCorreoVrn.h"
#include "VrnError.h"

#include "ScratchDir.h"
#include "ServicioOAuthFalso.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vrntest::HttpResponse;
using vrntest::ServicioOAuthFalso;

// Runs the Gmail and Graph senders against one fake service that plays the token endpoint and both
// APIs, scripting each route's answer and then reading the requests it recorded. A sender is
// configured with a refresh token, Conectar exchanges it for kAcceso and checks that token with
// the provider, and EnviarEmail then posts the message as MIME in base64. Conectar reports through
// a code, a text and GetConectado(), while a failed send throws EVrnError. Answers have to be
// scripted before the call that will ask for them.
constexpr const char* kAcceso = "ya29.acceso-api";
constexpr const char* kCuenta = "avisos@varenta.prueba";
// Shared by two causes: a 401 from the provider's check and an invalid_grant from the token
// endpoint.
constexpr const char* kExpiradas = "Las credenciales utilizadas han expirado.\r\nContacte a su distribuidor Varenta.";
constexpr const char* kRutaTokenInfo = "/tokeninfo";
constexpr const char* kRutaGmail = "/gmail/v1/users/me/messages/send";
constexpr const char* kRutaMe = "/v1.0/me";
constexpr const char* kRutaGraph = "/v1.0/me/sendMail";

// The fields are filled by position: status, headers, body. The body goes out as given, so tests
// can also send text that is not JSON, such as "fallo".
HttpResponse Json(int status, const std::string& cuerpo) {
    return HttpResponse{status, {{"Content-Type", "application/json"}}, cuerpo};
}

class EmailHttpsTest : public ::testing::Test {
protected:
    vrntest::ScratchDir dir;
    // Declared after dir because it is built from dir's path.
    ServicioOAuthFalso servicio{dir.path()};

    // Takes the interface so that both senders fit. Host, port and password stay unset: these
    // senders identify themselves with the refresh token.
    void Configura(vrn::IvrnEmailSender& sender) {
        vrn::TvrnCuentaEnvioCorreo cuenta;
        cuenta.UserName = kCuenta;
        cuenta.SenderName = "Avisos";
        cuenta.RefreshToken = "1//refresco-api";
        sender.ConfigFromInterface(cuenta);
    }

    static vrn::TvrnMensajeCorreo Mensaje() {
        vrn::TvrnMensajeCorreo m;
        // Not the account's address, so a test can see that the sender replaces it with kCuenta.
        m.SetFromAddress("otro@remitente.prueba");
        m.AgregaDestinatario("Ana", "ana@destino.prueba");
        m.SetSubject("Bitácora");
        m.SetBody({"Todo en orden"});
        return m;
    }

    // Every request after the token endpoint's carries the token once, as a bearer, and never in
    // its URL.
    void RevisaAutorizacion() {
        // Walks every request recorded since the fixture was built, so one call at the end of a
        // test covers all its cases.
        for (const auto& p : servicio.Peticiones()) {
            // This is where the token is obtained, so its requests can't carry it yet.
            if (p.ruta == ServicioOAuthFalso::kRutaToken)
                continue;
            SCOPED_TRACE(p.ruta);
            // The whole list of values is compared, so a missing header fails and so does a
            // repeated one.
            EXPECT_EQ(p.completa.Header("Authorization"), std::vector<std::string>{std::string("Bearer ") + kAcceso});
            EXPECT_EQ(p.consulta.find(kAcceso), std::string::npos);
        }
    }
};

struct CasoConexion {
    const char* nombre;
    // Applied after a working token answer has been set, so a case scripts only what differs and
    // may replace the token answer itself.
    std::function<void(ServicioOAuthFalso&)> guion;
    // Has to be read together with conectado: 0 also occurs when the check failed without an error
    // text to show, and then the sender is not connected.
    int codigo;
    const char* texto; // nullptr: any non-empty text
    bool conectado;
};

TEST_F(EmailHttpsTest, GmailConectarFollowsTheTokenAndItsCheck) {
    // The accepted case must name the same client the sender is configured with; any other
    // issued_to, such as "ajena", gives code 4.
    const std::string clientId = servicio.Ajustes().GoogleClientID;
    // An absent issued_to is accepted; only a different one is refused. With a 400,
    // "invalid_token" means an expired token and gives 4, while another error such as "quota"
    // gives 5.
    const CasoConexion casos[] = {
        {"emitido a la aplicación",
         [&](auto& s) { s.Responde(kRutaTokenInfo, Json(200, "{\"issued_to\":\"" + clientId + "\"}")); }, 0, "", true},
        {"sin issued_to", [](auto& s) { s.Responde(kRutaTokenInfo, Json(200, "{\"scope\":\"x\"}")); }, 0, "", true},
        {"emitido a otra", [](auto& s) { s.Responde(kRutaTokenInfo, Json(200, "{\"issued_to\":\"ajena\"}")); }, 4,
         "La llave de acceso no corresponde a una otorgada a Varenta.", false},
        {"401", [](auto& s) { s.Responde(kRutaTokenInfo, Json(401, "{}")); }, 4, kExpiradas, false},
        {"token inválido", [](auto& s) { s.Responde(kRutaTokenInfo, Json(400, "{\"error\":\"invalid_token\"}")); }, 4,
         "La llave de acceso ha expirado.", false},
        {"otro error", [](auto& s) { s.Responde(kRutaTokenInfo, Json(400, "{\"error\":\"quota\"}")); }, 5, nullptr,
         false},
        {"500 sin error", [](auto& s) { s.Responde(kRutaTokenInfo, Json(500, "fallo")); }, 0, "", false},
        {"revisión que no se pudo leer",
         [](auto& s) {
             // The filler alone is as long as the limit, so the JSON around it takes the answer
             // over. Were it read, "ajena" would give code 4, so the expected 5 shows that the
             // size decided.
             s.Responde(kRutaTokenInfo,
                        Json(200, "{\"issued_to\":\"ajena\",\"relleno\":\"" +
                                      std::string(vrn::TvrnEmailHttps::kTamanoMaximoRespuesta, 'a') + "\"}"));
         },
         5, "La respuesta del servidor excede el tamaño permitido.", false},
        {"concesión caducada", [](auto& s) { s.RespondeError(400, "invalid_grant"); }, 4, kExpiradas, false},
        {"refresco fallido", [](auto& s) { s.Responde(ServicioOAuthFalso::kRutaToken, Json(500, "{}")); }, 5,
         "Error al obtener el código de Autorización", false},
    };
    for (const CasoConexion& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Comes before the script: the two cases about the grant replace this answer, and the
        // reverse order would undo them.
        servicio.RespondeTokens(kAcceso);
        c.guion(servicio);
        // A new sender for each case, so no connection or token is left over from the one before.
        vrn::TvrnEmailHttpsGmail gmail(servicio.Ajustes());
        Configura(gmail);
        // Old text, to show that Conectar empties it when there is nothing to report.
        std::string error = "previo";
        EXPECT_EQ(gmail.Conectar(error, false), c.codigo);
        if (c.texto)
            EXPECT_EQ(error, c.texto);
        else
            EXPECT_FALSE(error.empty());
        EXPECT_EQ(gmail.GetConectado(), c.conectado);
    }
    // The token went to the revision in the body, never in the URL.
    const auto revisiones = servicio.PeticionesA(kRutaTokenInfo);
    // Stops here if there was no such request, since the next checks index the first one.
    ASSERT_FALSE(revisiones.empty());
    EXPECT_EQ(revisiones[0].metodo, "POST");
    // The field is called id_token, yet it is the access token that travels in it.
    EXPECT_EQ(ServicioOAuthFalso::Formulario(revisiones[0].completa.body)["id_token"], kAcceso);
    RevisaAutorizacion();
}

TEST_F(EmailHttpsTest, GraphConectarFollowsItsAnswer) {
    // Here the check is a plain request to kRutaMe, with no client to compare. The form of "error"
    // decides: a string gives code 4 or 5 with a text, an object counts as no text and gives 0.
    const CasoConexion casos[] = {
        {"200", [](auto& s) { s.Responde(kRutaMe, Json(200, "{\"mail\":\"x\"}")); }, 0, "", true},
        {"401", [](auto& s) { s.Responde(kRutaMe, Json(401, "{}")); }, 4, kExpiradas, false},
        {"token inválido", [](auto& s) { s.Responde(kRutaMe, Json(400, "{\"error\":\"invalid_token\"}")); }, 4,
         "La llave de acceso ha expirado.", false},
        {"otro error", [](auto& s) { s.Responde(kRutaMe, Json(403, "{\"error\":\"denegado\"}")); }, 5, nullptr, false},
        // Graph's own error is an object: no text, so the sender goes on without a connection.
        {"error como objeto", [](auto& s) { s.Responde(kRutaMe, Json(500, "{\"error\":{\"code\":\"x\"}}")); }, 0, "",
         false},
        {"concesión caducada", [](auto& s) { s.RespondeError(400, "invalid_grant"); }, 4, kExpiradas, false},
    };
    for (const CasoConexion& c : casos) {
        SCOPED_TRACE(c.nombre);
        servicio.RespondeTokens(kAcceso);
        c.guion(servicio);
        vrn::TvrnEmailHttpsMicrosoft graph(servicio.Ajustes());
        Configura(graph);
        std::string error = "previo";
        EXPECT_EQ(graph.Conectar(error, false), c.codigo);
        if (c.texto)
            EXPECT_EQ(error, c.texto);
        else
            EXPECT_FALSE(error.empty());
        EXPECT_EQ(graph.GetConectado(), c.conectado);
    }
    // Once connected, Conectar asks nothing more.
    servicio.RespondeTokens(kAcceso);
    // The last case above made the token endpoint refuse the grant, so a working pair of answers
    // is set again.
    servicio.Responde(kRutaMe, Json(200, "{}"));
    vrn::TvrnEmailHttpsMicrosoft graph(servicio.Ajustes());
    Configura(graph);
    std::string error;
    ASSERT_EQ(graph.Conectar(error, false), 0);
    // Counted after the first Conectar and over all routes, so a second one that refreshed the
    // token or repeated the check would show.
    const std::size_t peticiones = servicio.Peticiones().size();
    EXPECT_EQ(graph.Conectar(error, false), 0);
    EXPECT_EQ(servicio.Peticiones().size(), peticiones);
    RevisaAutorizacion();
}

// EnviarEmail returns nothing here: coming back without an exception is what counts as sent.
TEST_F(EmailHttpsTest, GmailSendsTheMessageAsTheAccountAndChecksTheAnswer) {
    servicio.RespondeTokens(kAcceso);
    // An answer without issued_to is enough to connect, as the table of the connection test shows.
    servicio.Responde(kRutaTokenInfo, Json(200, "{}"));
    servicio.Responde(kRutaGmail, Json(200, "{\"id\":\"18c2f\",\"threadId\":\"18c2f\"}"));
    vrn::TvrnEmailHttpsGmail gmail(servicio.Ajustes());
    Configura(gmail);
    std::string error;
    ASSERT_EQ(gmail.Conectar(error, false), 0) << error;
    vrn::TvrnMensajeCorreo m = Mensaje();
    gmail.EnviarEmail(m);

    const auto envios = servicio.PeticionesA(kRutaGmail);
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_EQ(envios[0].metodo, "POST");
    EXPECT_EQ(envios[0].Encabezado("Content-Type"), "application/json");
    const std::string& cuerpo = envios[0].completa.body;
    // rfind from position 0 only matches at the start, so this asks whether the body begins with
    // that text.
    ASSERT_EQ(cuerpo.rfind("{\"raw\":\"", 0), 0u) << cuerpo;
    ASSERT_EQ(cuerpo.substr(cuerpo.size() - 2), "\"}");
    // Cuts off the 8 characters of the opening {"raw":" and the 2 of the closing quote and brace:
    // a body of 110 characters leaves 100 of message.
    std::string raw = cuerpo.substr(8, cuerpo.size() - 10);
    EXPECT_EQ(raw.find_first_of("+/"), std::string::npos) << "not base64url";
    // DecodeBase64 reads the standard alphabet, so the two characters that base64url changes are
    // put back first.
    for (char& c : raw)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    std::string mime;
    ASSERT_TRUE(vrn::DecodeBase64(raw, mime));
    // The header shows the account and its sender name, not the address Mensaje() had set.
    EXPECT_NE(mime.find(std::string("From: Avisos <") + kCuenta + ">\r\n"), std::string::npos) << mime;
    RevisaAutorizacion();

    // Gmail's refusal, or a 200 without the message's id, is a failure with the provider's words.
    for (const HttpResponse& r :
         {Json(400, "{\"error\":{\"code\":400,\"message\":\"Invalid To header\"}}"), Json(200, "{}"), Json(503, "")}) {
        // The same connected sender is used again; only the answer changes from one turn to the
        // next.
        servicio.Responde(kRutaGmail, r);
        try {
            gmail.EnviarEmail(m);
            ADD_FAILURE() << "counted as sent: " << r.status << " " << r.body;
        } catch (const vrn::EVrnError& e) {
            // The status is in the text even when it is a success code: the 200 without an id must
            // say "HTTP 200".
            EXPECT_NE(std::string(e.what()).find("HTTP " + std::to_string(r.status)), std::string::npos) << e.what();
            // Only this answer has a provider message to look for; the others have an empty object
            // or no body.
            if (r.status == 400) {
                EXPECT_NE(std::string(e.what()).find("Invalid To header"), std::string::npos) << e.what();
            }
        }
    }
}

TEST_F(EmailHttpsTest, GraphSendsTheMimeInBase64AndAcceptsOnlyA202) {
    servicio.RespondeTokens(kAcceso);
    servicio.Responde(kRutaMe, Json(200, "{}"));
    servicio.Responde(kRutaGraph, HttpResponse{202, {}, ""});
    vrn::TvrnEmailHttpsMicrosoft graph(servicio.Ajustes());
    Configura(graph);
    std::string error;
    ASSERT_EQ(graph.Conectar(error, false), 0) << error;
    vrn::TvrnMensajeCorreo m = Mensaje();
    graph.EnviarEmail(m);
    const auto envios = servicio.PeticionesA(kRutaGraph);
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_EQ(envios[0].metodo, "POST");
    // The body is the base64 text itself and not JSON, unlike Gmail's, so it is decoded whole and
    // with no change of alphabet.
    EXPECT_EQ(envios[0].Encabezado("Content-Type"), "text/plain");
    std::string mime;
    ASSERT_TRUE(vrn::DecodeBase64(envios[0].completa.body, mime));
    EXPECT_NE(mime.find(std::string("From: Avisos <") + kCuenta + ">\r\n"), std::string::npos) << mime;
    RevisaAutorizacion();

    // The second answer is a 200, a success in general but not the 202 Graph gives for an accepted
    // message, so it must fail too.
    for (const HttpResponse& r :
         {Json(400, "{\"error\":{\"code\":\"ErrorInvalidRecipients\",\"message\":\"Recipient not valid\"}}"),
          HttpResponse{200, {}, ""}}) {
        servicio.Responde(kRutaGraph, r);
        try {
            graph.EnviarEmail(m);
            ADD_FAILURE() << "counted as sent: " << r.status;
        } catch (const vrn::EVrnError& e) {
            EXPECT_NE(std::string(e.what()).find("HTTP " + std::to_string(r.status)), std::string::npos) << e.what();
            if (r.status == 400) {
                EXPECT_NE(std::string(e.what()).find("Recipient not valid"), std::string::npos) << e.what();
            }
        }
    }
}

// A send's answer is a short JSON text: one larger than the senders' bound is refused, whatever it
// says, rather than read into memory. Gmail's answer carries the message id a send needs, so it
// would count as sent without the bound; Graph's provider text is lost for the bound's.
TEST_F(EmailHttpsTest, ASendAnswerLargerThanTheLimitIsRefused) {
    // Exactly as long as the limit, so whatever JSON surrounds it puts the answer over. The
    // answers to Conectar stay small, so the failure comes from the send.
    const std::string relleno(vrn::TvrnEmailHttps::kTamanoMaximoRespuesta, 'a');
    servicio.RespondeTokens(kAcceso);
    servicio.Responde(kRutaTokenInfo, Json(200, "{}"));
    servicio.Responde(kRutaMe, Json(200, "{}"));
    servicio.Responde(kRutaGmail, Json(200, "{\"id\":\"18c2f\",\"relleno\":\"" + relleno + "\"}"));
    servicio.Responde(kRutaGraph, Json(400, "{\"error\":{\"message\":\"Recipient not valid " + relleno + "\"}}"));
    vrn::TvrnEmailHttpsGmail gmail(servicio.Ajustes());
    vrn::TvrnEmailHttpsMicrosoft graph(servicio.Ajustes());
    // The casts give both pointers one type; without them the list in braces has two and the loop
    // doesn't compile.
    for (vrn::TvrnEmailHttps* sender :
         {static_cast<vrn::TvrnEmailHttps*>(&gmail), static_cast<vrn::TvrnEmailHttps*>(&graph)}) {
        Configura(*sender);
        std::string error;
        // A failed connection ends the test here, so an exception caught below can only come from
        // the send.
        ASSERT_EQ(sender->Conectar(error, false), 0) << error;
        vrn::TvrnMensajeCorreo m = Mensaje();
        try {
            sender->EnviarEmail(m);
            ADD_FAILURE() << "an oversized answer counted as sent";
        } catch (const vrn::EVrnError& e) {
            const std::string texto = e.what();
            EXPECT_NE(texto.find("La respuesta del servidor excede el tamaño permitido."), std::string::npos) << texto;
            // The provider's words must be absent, as the answer was dropped before being
            // interpreted. The failure output is cut to 200 characters because the text could
            // otherwise include the whole filler.
            EXPECT_EQ(texto.find("Recipient not valid"), std::string::npos) << texto.substr(0, 200);
        }
    }
}

} // namespace
