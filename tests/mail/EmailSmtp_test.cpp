// The SMTP sender against a real mail server on the loopback interface, with real TLS, and
// against sockets that misbehave in the ways the result codes tell apart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <chrono>
#include <thread>

#include "AutorizadorOAuth2FactoryVrn.h"
#include "CuentaEnvioCorreoVrn.h"
#include "EmailSmtpVrn.h"
#include "HttpsTestCa.h"
#include "MensajeCorreoVrn.h"
#include "ScratchDir.h"
#include "PlainListener.h"
#include "ServicioOAuthFalso.h"
#include "ServidorSmtpPrueba.h"
#include "VrnAutorizadorOAuth2Google.h"

using vrntest::ServidorSmtpPrueba;

namespace {

// The delivery test spells kUsuario and kNombre out again inside its literal From header, so
// changing either one here means changing that text too. The test servers are built with kUsuario
// and kClave as the one login they know.
constexpr const char* kUsuario = "avisos@varenta.prueba";
constexpr const char* kClave = "Cl4ve-de-prueba";
constexpr const char* kNombre = "Avisos Varenta";

// A listening socket on 127.0.0.1 that takes one connection and then closes it, in order or with
// a reset.
class EscuchaQueCierra {
public:
    // The socket is already listening when the thread starts, so Puerto() is valid and a client
    // can connect as soon as the constructor returns. The kernel queues the connection even if
    // accept4 has not run yet.
    explicit EscuchaQueCierra(bool conReset) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port field stays zero, which makes bind pick a free port. getsockname below
        // overwrites addr with the one chosen, so parallel runs do not collide on a fixed number.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no listener");
        puerto_ = ntohs(addr.sin_port);
        hilo_ = std::thread([this, conReset] {
            // Returns a negative value when the destructor shuts the listener down before any
            // client came, and the thread then ends without touching anything else.
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            if (conReset) {
                // Once the client is waiting for the greeting: a reset that arrives while it still
                // checks its connection reads as a connection that never came about.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // Lingering switched on with zero seconds makes close() drop the connection with a
                // reset instead of an orderly end. The sender tells the two apart: code 3 for the
                // reset, code 1 for the plain close.
                linger l{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
            ::close(c);
        });
    }
    // The order matters. The shutdown wakes a thread still blocked in accept4, the join waits
    // until it has finished with fd_, and only then is the descriptor closed. Closing it first
    // could let its number be reused while the thread still holds it.
    ~EscuchaQueCierra() {
        ::shutdown(fd_, SHUT_RDWR);
        hilo_.join();
        ::close(fd_);
    }
    int Puerto() const { return puerto_; }

private:
    int fd_ = -1;
    int puerto_ = 0;
    // Must be joined before it is destroyed, or std::thread ends the program. As a member it also
    // keeps the object from being copied, which the captured this pointer relies on.
    std::thread hilo_;
};

// A port of 127.0.0.1 that is taken but where nobody listens: connections are refused.
class PuertoSinServicio {
public:
    // bind without listen is the whole trick: the kernel refuses connections to the port, while
    // the open socket keeps other processes from taking it until the destructor runs.
    PuertoSinServicio() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no port");
        puerto_ = ntohs(addr.sin_port);
    }
    ~PuertoSinServicio() { ::close(fd_); }
    int Puerto() const { return puerto_; }

private:
    int fd_ = -1;
    int puerto_ = 0;
};

// Shared set-up for the sender's tests. The members are initialised in the order they are
// declared, and each needs the one before: the CA works in dir, and the CA issues cert. gtest
// builds a new fixture for each test, so no certificate or mailbox carries over from one to the
// next.
class EmailSmtpTest : public ::testing::Test {
protected:
    vrntest::ScratchDir dir;
    vrntest::TestCa ca{dir.path(), "smtp"};
    vrntest::TestCa::ServerFiles cert = ca.IssueServer("srv", "127.0.0.1", {"IP:127.0.0.1"});

    // Starts a server on a free port with the fixture's account. rechaza names a recipient the
    // server turns down, and an empty text means none; otroCert replaces the fixture's certificate
    // and only has to live through this call's use of it.
    std::unique_ptr<ServidorSmtpPrueba> Servidor(ServidorSmtpPrueba::Modo modo, const std::string& rechaza = "",
                                                 const vrntest::TestCa::ServerFiles* otroCert = nullptr) {
        auto s = std::make_unique<ServidorSmtpPrueba>(dir.file("buzon"), modo, "127.0.0.1", 0,
                                                      otroCert ? *otroCert : cert, kUsuario, kClave, rechaza);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do
        // not compile in a function that returns a pointer.
        EXPECT_GT(s->Puerto(), 0) << s->Diagnostico();
        return s;
    }

    // Sets up a password login that trusts the test CA. No TLS mode is passed, only host and port.
    // Tests that need a shorter time-out call SetTimeOut again afterwards.
    void Configura(vrn::TvrnEmailSmtp& smtp, const std::string& host, int puerto,
                   const std::string& clave = kClave) const {
        vrn::TvrnCuentaEnvioCorreo cuenta;
        cuenta.Host = host;
        cuenta.Port = puerto;
        cuenta.UserName = kUsuario;
        cuenta.PassWord = clave;
        cuenta.SenderName = kNombre;
        // Provider "N" has no OAuth2 authoriser, so the sender logs in with the password. The
        // factory test at the end of the file holds that rule.
        cuenta.ClaveProveedor = "N";
        smtp.ConfigFromInterface(cuenta);
        smtp.SetArchivoCertificadoCA(ca.caFile());
        smtp.SetTimeOut(10000);
    }

    // One recipient of each kind, so a test can compare the envelope with the headers. Other tests
    // count on these three: the long-names test adds three more and expects six.
    static vrn::TvrnMensajeCorreo Mensaje() {
        vrn::TvrnMensajeCorreo m;
        // The sender's name and address differ from the account's on purpose. The delivery test
        // checks that this address does not turn up in the data and that the account's takes its
        // place.
        m.SetFromName("Quien Sea");
        m.SetFromAddress("otro@remitente.prueba");
        m.AgregaDestinatario("Ana", "ana@destino.prueba");
        m.AgregaCC("", "copia@destino.prueba");
        m.AgregaBCC("", "oculta@destino.prueba");
        m.SetSubject("Bitacora de mantenimiento");
        m.SetBody({"Linea uno", "fin"});
        return m;
    }
};

// Sends the same message over implicit TLS and over STARTTLS, and expects the same result from
// both.
TEST_F(EmailSmtpTest, DeliversAsTheAccountInBothTlsModes) {
    struct Caso {
        const char* nombre;
        ServidorSmtpPrueba::Modo modo;
    };
    for (const Caso& caso : {Caso{"implicito", ServidorSmtpPrueba::Modo::Implicito},
                             Caso{"starttls", ServidorSmtpPrueba::Modo::StartTls}}) {
        SCOPED_TRACE(caso.nombre);
        std::unique_ptr<ServidorSmtpPrueba> servidor;
        // Since Configura gives the sender nothing but a host and a port, the implicit TLS server
        // has to sit on the well-known port 465 for the sender to start TLS at once. STARTTLS
        // works on whatever free port Servidor gets.
        if (caso.modo == ServidorSmtpPrueba::Modo::Implicito) {
            servidor = ServidorSmtpPrueba::EnPuerto465(dir.file("buzon465"), ca, kUsuario, kClave);
            // A null server means the port could not be taken. That is recorded as a failure and
            // not skipped silently, and continue still lets the STARTTLS case run.
            if (!servidor) {
                ADD_FAILURE() << "no SMTP test server could listen on port 465 (needs root)";
                continue;
            }
        } else {
            servidor = Servidor(caso.modo);
        }
        vrn::TvrnEmailSmtp smtp;
        Configura(smtp, servidor->Host(), servidor->Puerto());
        std::string error;
        // Passing false keeps the connection open. EnviarEmail then uses it, which is why the
        // server must have counted exactly one login at the end.
        ASSERT_EQ(smtp.Conectar(error, false), vrn::kCorreoConectado) << error;
        EXPECT_TRUE(smtp.Conectado());
        vrn::TvrnMensajeCorreo m = Mensaje();
        smtp.EnviarEmail(m);
        smtp.Desconectar();

        const auto recibidos = servidor->Mensajes();
        ASSERT_EQ(recibidos.size(), 1u);
        const auto& r = recibidos[0];
        EXPECT_EQ(r.De, kUsuario);
        // The envelope lists the hidden recipient, while the checks on r.Datos below make sure its
        // address appears nowhere in the message that everyone receives.
        EXPECT_EQ(r.Para,
                  (std::vector<std::string>{"ana@destino.prueba", "copia@destino.prueba", "oculta@destino.prueba"}));
        EXPECT_NE(r.Datos.find("From: Avisos Varenta <avisos@varenta.prueba>\r\n"), std::string::npos) << r.Datos;
        EXPECT_EQ(r.Datos.find("otro@remitente.prueba"), std::string::npos);
        EXPECT_NE(r.Datos.find("To: Ana <ana@destino.prueba>\r\n"), std::string::npos) << r.Datos;
        // The copy recipient has an empty name, so the header carries the bare address in angle
        // brackets with no name before it.
        EXPECT_NE(r.Datos.find("Cc: <copia@destino.prueba>\r\n"), std::string::npos) << r.Datos;
        EXPECT_EQ(r.Datos.find("oculta@destino.prueba"), std::string::npos);
        EXPECT_EQ(servidor->Autenticaciones(), 1);
    }
}

// Each row gets a new sender and must yield both its code and its text. The text is needed as
// well, since code 1 covers two different messages: an unknown host and an incorrect
// configuration.
TEST_F(EmailSmtpTest, ConnectionFailuresGiveTheirCodeAndText) {
    EscuchaQueCierra cierra(false);
    // A listener of this class takes a single connection, so each one can serve only one row of
    // the table. Another row of the same kind needs its own object.
    EscuchaQueCierra resetea(true);
    PuertoSinServicio nadie;
    struct Caso {
        const char* nombre;
        std::string host;
        int puerto;
        int codigo;
        const char* texto;
    };
    // The .invalid domain is reserved and never resolves. The host with "@" and "/" would be read
    // inside a URL as a user, a host and a path, so it must be refused and not reinterpreted.
    // 65536 is one more than the highest port number.
    const Caso casos[] = {
        {"host que no existe", "no-existe.invalid", 25, 1, "El servidor no existe o no responde."},
        {"cierra al conectar", "127.0.0.1", cierra.Puerto(), 1,
         "La configuración para el envío de correos electrónicos está incorrecta."},
        {"nadie escucha", "127.0.0.1", nadie.Puerto(), 2, "El número de puerto no existe."},
        {"resetea", "127.0.0.1", resetea.Puerto(), 3,
         "El servidor o el puerto no están dedicados al envío de correos."},
        {"host que cambiaría la URL", "usuario@127.0.0.1/x", 25, 1,
         "La configuración para el envío de correos electrónicos está incorrecta."},
        // Port 0 would become the scheme's default port: some other server than the one named.
        {"puerto 0", "127.0.0.1", 0, 1, "La configuración para el envío de correos electrónicos está incorrecta."},
        {"puerto fuera de rango", "127.0.0.1", 65536, 1,
         "La configuración para el envío de correos electrónicos está incorrecta."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        vrn::TvrnEmailSmtp smtp;
        Configura(smtp, c.host, c.puerto);
        std::string error;
        EXPECT_EQ(smtp.Conectar(error, false), c.codigo);
        EXPECT_EQ(error, c.texto);
        EXPECT_FALSE(smtp.Conectado());
    }
}

// A peer that takes the connection and then says nothing, before the greeting or after the
// message's data: the send ends after the time-out as a failure, never as a hang or a success.
TEST_F(EmailSmtpTest, ASilentServerNeitherHangsNorCountsAsSent) {
    vrntest::PlainListener mudo;
    vrn::TvrnEmailSmtp smtp;
    Configura(smtp, "127.0.0.1", mudo.port());
    // Replaces the 10000 set by Configura, so that the test waits only briefly for a greeting that
    // does not come.
    smtp.SetTimeOut(1000);
    std::string error;
    EXPECT_EQ(smtp.Conectar(error, false), 3);
    EXPECT_EQ(error, "El servidor o el puerto no están dedicados al envío de correos.");

    // Built directly because Servidor has no parameter for the last argument, the switch that
    // makes the server fall silent once it has the message's data.
    auto servidor = std::make_unique<ServidorSmtpPrueba>(dir.file("buzon-mudo"), ServidorSmtpPrueba::Modo::StartTls,
                                                         "127.0.0.1", 0, cert, kUsuario, kClave, "", true);
    ASSERT_GT(servidor->Puerto(), 0) << servidor->Diagnostico();
    vrn::TvrnEmailSmtp envio;
    Configura(envio, "127.0.0.1", servidor->Puerto());
    envio.SetTimeOut(1000);
    vrn::TvrnMensajeCorreo m = Mensaje();
    // There is no Conectar before this, so EnviarEmail opens the connection itself. When the final
    // answer does not arrive it must throw, and it must also close what it opened, as the next
    // line checks.
    EXPECT_THROW(envio.EnviarEmail(m), std::exception);
    EXPECT_FALSE(envio.Conectado());
    EXPECT_TRUE(servidor->Mensajes().empty());
}

TEST_F(EmailSmtpTest, AWrongPasswordGivesFour) {
    auto servidor = Servidor(ServidorSmtpPrueba::Modo::StartTls);
    vrn::TvrnEmailSmtp smtp;
    // Everything but the password is right, so the certificate and the connection pass and the
    // login alone decides the result.
    Configura(smtp, "127.0.0.1", servidor->Puerto(), "otra-clave");
    std::string error;
    EXPECT_EQ(smtp.Conectar(error, false), 4);
    EXPECT_EQ(error, "La dirección de correo o la contraseña están incorrectos.");
    EXPECT_FALSE(smtp.Conectado());
    // At least one attempt, not exactly one: the test leaves open how many times the client tries.
    // What matters is that the refusal came from the server.
    EXPECT_GE(servidor->Autenticaciones(), 1);
}

TEST_F(EmailSmtpTest, WithoutTlsNothingIsAuthenticatedOrSent) {
    auto servidor = Servidor(ServidorSmtpPrueba::Modo::Plano);
    vrn::TvrnEmailSmtp smtp;
    Configura(smtp, "127.0.0.1", servidor->Puerto());
    std::string error;
    // Conectar reports the missing TLS through its return value and text. EnviarEmail has no
    // return value to check and throws an exception with the same text, which the block below
    // covers.
    EXPECT_EQ(smtp.Conectar(error, false), 5);
    EXPECT_EQ(error, "El servidor de correo no ofrece una conexión segura (TLS); no se envió el correo.");
    vrn::TvrnMensajeCorreo m = Mensaje();
    try {
        smtp.EnviarEmail(m);
        ADD_FAILURE() << "a send without TLS succeeded";
    } catch (const vrn::EVrnError& e) {
        EXPECT_STREQ(e.what(), "El servidor de correo no ofrece una conexión segura (TLS); no se envió el correo.");
    }
    // Counted after both attempts: neither Conectar nor EnviarEmail got as far as a login on the
    // unencrypted connection.
    EXPECT_EQ(servidor->Autenticaciones(), 0);
    EXPECT_TRUE(servidor->Mensajes().empty());
}

TEST_F(EmailSmtpTest, AnUntrustedCertificateGivesFiveWithTheError) {
    // The two certificates each break one rule. This one carries the right address but is not
    // signed by the test CA; the next one is signed by that CA but belongs to 127.0.0.2. A sender
    // that checked only the issuer or only the name would let one of them through.
    const auto ajeno = vrntest::TestCa::SelfSigned(dir.path(), "ajeno", "127.0.0.1", {"IP:127.0.0.1"});
    const auto otroNombre = ca.IssueServer("otro", "127.0.0.2", {"IP:127.0.0.2"});
    struct Caso {
        const char* nombre;
        const vrntest::TestCa::ServerFiles* cert;
    };
    for (const Caso& c : {Caso{"firmado por nadie de confianza", &ajeno}, Caso{"de otro host", &otroNombre}}) {
        SCOPED_TRACE(c.nombre);
        auto servidor = Servidor(ServidorSmtpPrueba::Modo::StartTls, "", c.cert);
        vrn::TvrnEmailSmtp smtp;
        Configura(smtp, "127.0.0.1", servidor->Puerto());
        std::string error;
        EXPECT_EQ(smtp.Conectar(error, false), 5);
        // Code 5 also stands for a server without TLS, so the text is what tells the cases apart.
        // Only its presence is checked, not its wording.
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(smtp.Conectado());
        // The certificate is checked before the login, so the password must not have been sent to
        // this server.
        EXPECT_EQ(servidor->Autenticaciones(), 0);
    }
}

TEST_F(EmailSmtpTest, ARefusedRecipientIsAFailure) {
    // The refused address is the Cc recipient of Mensaje(), with an accepted one on either side.
    // One refusal must fail the whole send: the two good recipients get nothing either.
    auto servidor = Servidor(ServidorSmtpPrueba::Modo::StartTls, "copia@destino.prueba");
    vrn::TvrnEmailSmtp smtp;
    Configura(smtp, "127.0.0.1", servidor->Puerto());
    vrn::TvrnMensajeCorreo m = Mensaje();
    try {
        smtp.EnviarEmail(m);
        ADD_FAILURE() << "a refused recipient counted as sent";
    } catch (const vrn::EVrnCorreoDireccionRechazada& e) {
        // The exception has to carry the server's own reply, which says why the address was turned
        // down. An exception of another type is not caught here and fails the test.
        EXPECT_NE(std::string(e.what()).find("550 5.1.1 Buzon inexistente"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(servidor->Mensajes().empty());
    // The connection made for the send alone is gone with it.
    EXPECT_FALSE(smtp.Conectado());
}

// Names of any length reach a real server, which refuses a line over 998 characters.
TEST_F(EmailSmtpTest, LongNamesReachTheServer) {
    auto servidor = Servidor(ServidorSmtpPrueba::Modo::StartTls);
    vrn::TvrnEmailSmtp smtp;
    Configura(smtp, "127.0.0.1", servidor->Puerto());
    vrn::TvrnMensajeCorreo m = Mensaje();
    std::string acentos;
    // In UTF-8 this letter takes two bytes, so the name is 3000 bytes long even before it is
    // encoded for a header.
    for (int i = 0; i < 1500; ++i)
        acentos += "ñ";
    m.AgregaDestinatario(std::string(1500, 'x'), "largo@destino.prueba");
    m.AgregaDestinatario(acentos, "acentos@destino.prueba");
    // Commas separate addresses in a header and quotes delimit names, so this name tests quoting
    // and line length together. A comma left unquoted would split it into bogus recipients.
    m.AgregaCC("López, \"Beto\" " + std::string(1500, ','), "comas@destino.prueba");
    smtp.EnviarEmail(m);
    const auto recibidos = servidor->Mensajes();
    ASSERT_EQ(recibidos.size(), 1u);
    // Three recipients from Mensaje() and the three long ones added here. The server must have
    // accepted every line for the message to be there at all.
    EXPECT_EQ(recibidos[0].Para.size(), 6u);
}

TEST_F(EmailSmtpTest, AnotherConectarLogsInAgain) {
    auto servidor = Servidor(ServidorSmtpPrueba::Modo::StartTls);
    vrn::TvrnEmailSmtp smtp;
    Configura(smtp, "127.0.0.1", servidor->Puerto());
    std::string error;
    ASSERT_EQ(smtp.Conectar(error, false), 0) << error;
    // Called while the first connection is still open. It must not be answered from that state:
    // the count of two shows that the credentials were checked again.
    ASSERT_EQ(smtp.Conectar(error, false), 0) << error;
    EXPECT_EQ(servidor->Autenticaciones(), 2);
    // Sending on that connection needs no further login.
    vrn::TvrnMensajeCorreo m = Mensaje();
    smtp.EnviarEmail(m);
    EXPECT_EQ(servidor->Autenticaciones(), 2);
    EXPECT_EQ(servidor->Mensajes().size(), 1u);
    // Conectar asked to disconnect leaves nothing open.
    ASSERT_EQ(smtp.Conectar(error, true), 0) << error;
    EXPECT_FALSE(smtp.Conectado());
}

} // namespace

namespace {

// An SMTP server that takes OAUTHBEARER logins, and the token endpoint that the account's refresh
// token is exchanged at.
class EmailSmtpOAuth2Test : public EmailSmtpTest {
protected:
    static constexpr const char* kAcceso = "ya29.acceso-smtp";
    static constexpr const char* kRefresco = "1//refresco-smtp";
    // Works in the base fixture's directory, which exists by now because base members are
    // initialised before those of the derived class.
    vrntest::ServicioOAuthFalso servicio{dir.path()};

    // Takes the access token the server will accept. A value other than the one the token endpoint
    // hands out gives a server that rejects the login.
    std::unique_ptr<ServidorSmtpPrueba> ServidorOAuth(const std::string& tokenAceptado) {
        auto s = std::make_unique<ServidorSmtpPrueba>(dir.file("buzon-oauth"), ServidorSmtpPrueba::Modo::StartTls,
                                                      "127.0.0.1", 0, cert, kUsuario, kClave, "", false, tokenAceptado);
        EXPECT_GT(s->Puerto(), 0) << s->Diagnostico();
        return s;
    }

    // No password is set, so a login can only succeed with the token. An empty refresco reaches
    // both the account and the authoriser.
    void ConfiguraOAuth2(vrn::TvrnEmailSmtp& smtp, int puerto, const std::string& refresco = kRefresco) {
        vrn::TvrnCuentaEnvioCorreo cuenta;
        cuenta.Host = "127.0.0.1";
        cuenta.Port = puerto;
        cuenta.UserName = kUsuario;
        cuenta.ClaveProveedor = "N";
        cuenta.RefreshToken = refresco;
        smtp.ConfigFromInterface(cuenta);
        smtp.SetArchivoCertificadoCA(ca.caFile());
        smtp.SetTimeOut(10000);
        // ConfigFromInterface gives an account of provider "N" no authoriser, so one is set by
        // hand. Its settings come from the fake service, which keeps the token exchange on the
        // test's own endpoint.
        smtp.SetAutorizadorOAuth2(vrn::TvrnAutorizadorOAuth2Google::CreateCargado(refresco, servicio.Ajustes()));
    }
};

TEST_F(EmailSmtpOAuth2Test, LogsInWithTheTokenAndDelivers) {
    servicio.RespondeTokens(kAcceso);
    auto servidor = ServidorOAuth(kAcceso);
    vrn::TvrnEmailSmtp smtp;
    ConfiguraOAuth2(smtp, servidor->Puerto());
    EXPECT_TRUE(smtp.UsaOAuth2());
    std::string error;
    ASSERT_EQ(smtp.Conectar(error, false), 0) << error;
    vrn::TvrnMensajeCorreo m = Mensaje();
    smtp.EnviarEmail(m);
    ASSERT_EQ(servidor->Mensajes().size(), 1u);

    // The refresh token went to the token endpoint in the form body; the server got exactly the
    // designed initial response, and no password login took place.
    const auto refrescos = servicio.PeticionesA(vrntest::ServicioOAuthFalso::kRutaToken);
    ASSERT_EQ(refrescos.size(), 1u);
    EXPECT_EQ(vrntest::ServicioOAuthFalso::Formulario(refrescos[0].completa.body)["refresh_token"], kRefresco);
    // The expected response is built with the SASL class and then compared with a literal text.
    // Checking only one against the other would miss an error shared by the class and the sender.
    vrn::TvrnSASLOAuth2 esperado;
    esperado.SetUser(kUsuario);
    esperado.SetHost("127.0.0.1");
    esperado.SetPort(servidor->Puerto());
    esperado.SetToken(kAcceso);
    const std::string inicial = esperado.StartAuthenticate();
    // The literal is split before "auth" because a hex escape takes in every hex digit that
    // follows it: "\x01auth" would start with \x01a and not with the separator.
    EXPECT_EQ(inicial, std::string("n,a=") + kUsuario + ",\x01host=127.0.0.1\x01port=" +
                           std::to_string(servidor->Puerto()) + "\x01" + "auth=Bearer " + kAcceso + "\x01\x01");
    EXPECT_EQ(servidor->RespuestasOAuthBearer(), std::vector<std::string>{inicial});
}

TEST_F(EmailSmtpOAuth2Test, ARefusedTokenOrAFailedRefreshSendsNothing) {
    // The server does not take the token: the credentials code, nothing sent.
    servicio.RespondeTokens(kAcceso);
    // The token endpoint gives out kAcceso while the server accepts only this other value, so the
    // refresh works and the mail login fails.
    auto servidor = ServidorOAuth("otro-token");
    vrn::TvrnEmailSmtp smtp;
    ConfiguraOAuth2(smtp, servidor->Puerto());
    std::string error;
    EXPECT_EQ(smtp.Conectar(error, false), 4);
    EXPECT_EQ(error, "La dirección de correo o la contraseña están incorrectos.");
    EXPECT_FALSE(smtp.Conectado());

    // The grant has expired: the refresh fails and Conectar raises with the client's message,
    // before any connection.
    servicio.RespondeError(400, "invalid_grant");
    vrn::TvrnEmailSmtp caducada;
    ConfiguraOAuth2(caducada, servidor->Puerto());
    try {
        caducada.Conectar(error, false);
        ADD_FAILURE() << "an expired grant connected";
    } catch (const vrn::EVrnError& e) {
        EXPECT_STREQ(e.what(), "El acceso a tu cuenta fue denegado.\r\nInténtalo nuevamente.");
    }
    // Still one: the rejected login of the first sender. The expired grant stopped the second one
    // before it sent anything to the mail server.
    EXPECT_EQ(servidor->RespuestasOAuthBearer().size(), 1u);

    // OAuth2 without a refresh token is refused as designed.
    vrn::TvrnEmailSmtp sinRefresco;
    // The authoriser is set but has nothing to exchange. Conectar throws here and returns no code,
    // as it does for a failed refresh.
    ConfiguraOAuth2(sinRefresco, servidor->Puerto(), "");
    try {
        sinRefresco.Conectar(error, false);
        ADD_FAILURE();
    } catch (const vrn::EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en TvrnEmailStmp: Se configuró la autenticación OAut2h y \r\nno se ha indicado "
                               "un Refresh Token.");
    }
    EXPECT_TRUE(servidor->Mensajes().empty());
}

// Only Google has an authoriser; an SMTP account of provider "N" logs in with its password.
TEST(AutorizadorOAuth2Factory, OnlyGoogleHasAnAuthoriser) {
    EXPECT_EQ(vrn::TvrnAutorizadorOAuth2Factory::CreateAutorizadorOAuth2("M", "x"), nullptr);
    EXPECT_EQ(vrn::TvrnAutorizadorOAuth2Factory::CreateAutorizadorOAuth2("N", "x"), nullptr);
    EXPECT_EQ(vrn::TvrnAutorizadorOAuth2Factory::CreateAutorizadorOAuth2("g", "x"), nullptr);
    vrn::TvrnEmailSmtp smtp;
    vrn::TvrnCuentaEnvioCorreo cuenta;
    cuenta.ClaveProveedor = "N";
    // A refresh token alone does not switch the account to OAuth2; the provider key decides.
    cuenta.RefreshToken = "x";
    smtp.ConfigFromInterface(cuenta);
    EXPECT_FALSE(smtp.UsaOAuth2());
}

} // namespace
