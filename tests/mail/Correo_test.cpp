// The mail facade: choosing the sender, the parameter-bag send and the texts it gives the user,
// with the SMTP sender against the test mail server.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>

#include "CorreoVrn.h"
#include "CuentaEnvioCorreoVrn.h"
#include "HttpsTestCa.h"
#include "MensajeCorreoVrn.h"
#include "ParametrosCapturaVrn.h"
#include "ScratchDir.h"
#include "ServidorSmtpPrueba.h"

using vrntest::ServidorSmtpPrueba;

namespace {

// Drives TvrnCorreo through its two ways of sending and checks the user's texts, the result and
// what reached the test server's mailbox. EnviarEmail sends a ready message with an account given
// to ConfigFromInterface; Enviar builds both account and message from the parameter bag given to
// SetParams. The fixture issues a certificate from its own CA, starts the StartTls server with it
// and gives the tests that CA's file for SetArchivoCertificadoCA. A wrong setup comes out as an
// EVrnError, while a failed connection or a refused message is a false result with a text in desc.
constexpr const char* kUsuario = "avisos@varenta.prueba";
constexpr const char* kClave = "Cl4ve-de-prueba";

// A port of 127.0.0.1 that is taken while the object lives but where nobody listens.
int PuertoCerrado(int& fd) {
    // The descriptor leaves through fd because the port stays taken only while the socket is open;
    // the caller closes it once the test is over.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port is left at zero by the braces above, which makes bind take a free port chosen by
    // the system, so parallel runs don't collide on a fixed number.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer before writing to it, so it has to be set
    // beforehand.
    socklen_t len = sizeof addr;
    // The order matters: bind assigns the port and getsockname then overwrites addr with it. Since
    // listen is not called, a connection to that port is refused.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no port");
    // The port is stored in network byte order and the account wants a plain number.
    return ntohs(addr.sin_port);
}

// The members depend on each other in the order they are declared: the CA writes into dir, and
// cert is issued by ca. Moving one above what it uses would read an object not yet built.
class CorreoTest : public ::testing::Test {
protected:
    vrntest::ScratchDir dir;
    vrntest::TestCa ca{dir.path(), "correo"};
    vrntest::TestCa::ServerFiles cert = ca.IssueServer("srv", "127.0.0.1", {"IP:127.0.0.1"});

    // Port 0 lets the server pick its own, which the tests then read with Puerto(). A non-empty
    // rechaza is an address the server refuses.
    std::unique_ptr<ServidorSmtpPrueba> Servidor(const std::string& rechaza = "") {
        auto s = std::make_unique<ServidorSmtpPrueba>(dir.file("buzon"), ServidorSmtpPrueba::Modo::StartTls,
                                                      "127.0.0.1", 0, cert, kUsuario, kClave, rechaza);
        // An ASSERT would not compile here, since it returns without a value; a server that failed
        // to start is reported and the test goes on.
        EXPECT_GT(s->Puerto(), 0) << s->Diagnostico();
        return s;
    }

    // Gives a complete bag that can be sent as it is. Tests that want a failure call this first
    // and then spoil one parameter, so that parameter alone explains the result.
    static void ParamsSmtp(vrn::TvrnParametrosCaptura& p, int puerto) {
        p.SetParamValue("SERVIDOR", "127.0.0.1");
        p.SetParamValue("PUERTO", std::to_string(puerto));
        p.SetParamValue("USUARIO", kUsuario);
        p.SetParamValue("PASSWORD", kClave);
        p.SetParamValue("PROVEEDOR", "N");
        p.SetParamValue("REMITENTE", "Mantenimiento|mantenimiento@varenta.prueba");
        // The semicolon separates recipients: this value arrives at the server as two addresses.
        p.SetParamValue("DESTINATARIO", "ana@destino.prueba;copia@destino.prueba");
        p.SetParamValue("ASUNTO", "Reporte");
        p.SetParamValue("CUERPO_MENSAJE", "Todo en orden");
    }
};

// Choosing the sender opens no connection, so Conectado() has to be false after an accepted key as
// well as after a refused one.
TEST_F(CorreoTest, OnlyTheKeysNGAndMGiveASender) {
    vrn::TvrnCorreo correo;
    EXPECT_FALSE(correo.Conectado());
    for (const char* clave : {"N", "G", "M"}) {
        vrn::TvrnCuentaEnvioCorreo cuenta;
        cuenta.ClaveProveedor = clave;
        EXPECT_NO_THROW(correo.ConfigFromInterface(cuenta)) << clave;
        EXPECT_FALSE(correo.Conectado());
    }
    // Near misses of the valid keys: the comparison is exact, with no folding of case ("n") and no
    // trimming ("N ").
    for (const char* clave : {"n", "", "g", "m", "N ", "X"}) {
        SCOPED_TRACE(std::string("clave '") + clave + "'");
        vrn::TvrnCuentaEnvioCorreo cuenta;
        cuenta.ClaveProveedor = clave;
        // The exception is caught by hand because its text is checked too, which EXPECT_THROW
        // doesn't do.
        try {
            correo.ConfigFromInterface(cuenta);
            ADD_FAILURE() << "a sender was made";
        } catch (const vrn::EVrnError& e) {
            EXPECT_STREQ(e.what(), "Error en CorreoVrn: No fue posible crear el EmailSender.");
        }
        EXPECT_FALSE(correo.Conectado());
    }
}

TEST_F(CorreoTest, EnviarEmailDeliversAsTheAccount) {
    auto servidor = Servidor();
    vrn::TvrnCorreo correo;
    correo.SetArchivoCertificadoCA(ca.caFile());
    vrn::TvrnCuentaEnvioCorreo cuenta;
    cuenta.Host = "127.0.0.1";
    cuenta.Port = servidor->Puerto();
    cuenta.UserName = kUsuario;
    cuenta.PassWord = kClave;
    cuenta.SenderName = "Avisos";
    cuenta.ClaveProveedor = "N";
    correo.ConfigFromInterface(cuenta);
    // Configuring alone must not connect. No Conectar call follows, so the connection seen after
    // the send was opened by EnviarEmail itself.
    EXPECT_FALSE(correo.Conectado());

    vrn::TvrnMensajeCorreo m;
    // Differs from the account on purpose: the envelope and the From header below must both show
    // kUsuario instead.
    m.SetFromAddress("otro@remitente.prueba");
    m.AgregaDestinatario("", "ana@destino.prueba");
    m.SetSubject("Bitacora");
    std::string desc, excepcion;
    ASSERT_TRUE(correo.EnviarEmail(m, desc, excepcion)) << desc;
    EXPECT_TRUE(correo.Conectado());
    // The message was given no body, so EnviarEmail fills it with the subject, in the caller's own
    // object.
    EXPECT_EQ(m.Body(), std::vector<std::string>{"Bitacora"});
    const auto recibidos = servidor->Mensajes();
    ASSERT_EQ(recibidos.size(), 1u);
    EXPECT_EQ(recibidos[0].De, kUsuario);
    EXPECT_NE(recibidos[0].Datos.find("From: Avisos <avisos@varenta.prueba>\r\n"), std::string::npos)
        << recibidos[0].Datos;
}

TEST_F(CorreoTest, EnviarEmailWithoutAConnectionSendsNothingButCompletesTheBody) {
    int fd = -1;
    const int puerto = PuertoCerrado(fd);
    vrn::TvrnCorreo correo;
    vrn::TvrnCuentaEnvioCorreo cuenta;
    cuenta.Host = "127.0.0.1";
    cuenta.Port = puerto;
    cuenta.UserName = kUsuario;
    cuenta.PassWord = kClave;
    cuenta.ClaveProveedor = "N";
    correo.ConfigFromInterface(cuenta);

    vrn::TvrnMensajeCorreo m;
    m.AgregaDestinatario("", "ana@destino.prueba");
    m.SetSubject("Asunto como cuerpo");
    // A marker, so the check below can tell an untouched excepcion from one that was emptied.
    std::string desc, excepcion = "sin tocar";
    EXPECT_FALSE(correo.EnviarEmail(m, desc, excepcion));
    EXPECT_EQ(desc, "El número de puerto no existe.");
    EXPECT_EQ(excepcion, "sin tocar");
    // The body is completed before the connection is tried, so the caller's message changes even
    // though nothing is sent.
    EXPECT_EQ(m.Body(), std::vector<std::string>{"Asunto como cuerpo"});
    EXPECT_FALSE(correo.Conectado());
    ::close(fd);
}

TEST_F(CorreoTest, EnviarRequiresTheMandatoryParameters) {
    vrn::TvrnCorreo correo;
    std::string desc, excepcion;
    try {
        correo.Enviar(desc, excepcion);
        ADD_FAILURE();
    } catch (const vrn::EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en TvrnCorreo, Propiedad Params no asignada.");
    }

    constexpr const char* kFalta =
        "Error en TvrnCorreo, No está asignado algún parámetro obligatorio de la propiedad Params.";
    constexpr const char* kSinEnviador = "Error en CorreoVrn: No fue posible crear el EmailSender.";
    struct Caso {
        const char* proveedor;
        const char* vacio; // the parameter left empty
        const char* error;
    };
    // Each row empties one parameter of a valid bag. With "N" an empty SERVIDOR stops at the
    // mandatory check, while with "X" it passes that check and fails later, when no sender matches
    // the provider.
    const Caso casos[] = {
        {"N", "SERVIDOR", kFalta},
        {"N", "PUERTO", kFalta},
        {"N", "USUARIO", kFalta},
        {"N", "PASSWORD", kFalta},
        {"N", "DESTINATARIO", kFalta},
        {"N", "REMITENTE", kFalta},
        {"G", "PUERTO", kFalta},
        {"G", "USUARIO", kFalta},
        // A provider other than "N" needs no server and no password: the check lets it through
        // to the choice of sender.
        {"X", "SERVIDOR", kSinEnviador},
        {"X", "PASSWORD", kSinEnviador},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.proveedor) + " sin " + c.vacio);
        vrn::TvrnParametrosCaptura p;
        // Nothing is contacted on port 25: every row is expected to throw before there is a sender
        // to connect.
        ParamsSmtp(p, 25);
        p.SetParamValue("PROVEEDOR", c.proveedor);
        // Must come after the bag is filled and the provider set, or those calls would put a value
        // back.
        p.SetParamValue(c.vacio, "");
        // The bag lives for one turn of the loop, so each turn has to hand over its own before
        // calling Enviar.
        correo.SetParams(&p);
        try {
            correo.Enviar(desc, excepcion);
            ADD_FAILURE() << "no exception";
        } catch (const vrn::EVrnError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST_F(CorreoTest, EnviarDeliversAndDisconnects) {
    auto servidor = Servidor();
    vrn::TvrnParametrosCaptura p;
    ParamsSmtp(p, servidor->Puerto());
    vrn::TvrnCorreo correo;
    correo.SetArchivoCertificadoCA(ca.caFile());
    correo.SetParams(&p);
    std::string desc, excepcion;
    ASSERT_TRUE(correo.Enviar(desc, excepcion)) << desc << excepcion;
    // Unlike EnviarEmail, which leaves the connection open for further messages, Enviar closes it.
    EXPECT_FALSE(correo.Conectado());
    const auto recibidos = servidor->Mensajes();
    ASSERT_EQ(recibidos.size(), 1u);
    // The account sends: its address replaces the bag's REMITENTE.
    EXPECT_EQ(recibidos[0].De, kUsuario);
    EXPECT_EQ(recibidos[0].Para, (std::vector<std::string>{"ana@destino.prueba", "copia@destino.prueba"}));
    EXPECT_NE(recibidos[0].Datos.find("Subject: Reporte\r\n"), std::string::npos);
}

TEST_F(CorreoTest, EnviarNeverCountsAsSentWhatTheServerRefuses) {
    auto servidor = Servidor("copia@destino.prueba");
    vrn::TvrnParametrosCaptura p;
    ParamsSmtp(p, servidor->Puerto());
    vrn::TvrnCorreo correo;
    correo.SetArchivoCertificadoCA(ca.caFile());
    correo.SetParams(&p);
    std::string desc, excepcion;
    EXPECT_FALSE(correo.Enviar(desc, excepcion));
    EXPECT_EQ(desc, "No fue posible enviar el correo.\r\nLa dirección de correo del destinatario o remitente están "
                    "incorrectas.");
    EXPECT_TRUE(servidor->Mensajes().empty());

    // A connection that fails is a false result with the sender's reason, no exception.
    p.SetParamValue("PASSWORD", "otra");
    // Emptied so the text of the previous failure can't satisfy the next check. The changed
    // password is seen without a new SetParams, because the facade holds the address of this same
    // bag.
    desc.clear();
    EXPECT_FALSE(correo.Enviar(desc, excepcion));
    EXPECT_EQ(desc, "La dirección de correo o la contraseña están incorrectos.");

    // A port that is not a number reaches no server at all (not the scheme's default port).
    p.SetParamValue("PASSWORD", kClave);
    // "25x" would pass as 25 with a parser that stops at the first bad character, and "-1" is a
    // number but no valid port.
    for (const char* puerto : {"abc", "25x", "-1"}) {
        SCOPED_TRACE(puerto);
        p.SetParamValue("PUERTO", puerto);
        desc.clear();
        EXPECT_FALSE(correo.Enviar(desc, excepcion));
        EXPECT_EQ(desc, "La configuración para el envío de correos electrónicos está incorrecta.");
    }
    EXPECT_TRUE(servidor->Mensajes().empty());
}

// What the server answers decides what the user is told: a refusal for now (4xx) or of the
// message is no wrong address, no lost connection and no wrong password, and its reply reaches
// the user; a refused address and refused credentials keep their own texts.
TEST_F(CorreoTest, TheServersAnswersAreClassifiedByStageAndCode) {
    constexpr const char* kNoEnviado = "No fue posible enviar el correo.";
    constexpr const char* kDireccion = "No fue posible enviar el correo.\r\nLa dirección de correo del destinatario o "
                                       "remitente están incorrectas.";
    constexpr const char* kCredenciales = "La dirección de correo o la contraseña están incorrectos.";
    struct Caso {
        const char* etapa;
        const char* respuesta;
        // 5 when the greeting or a temporary authentication failure stops the connection, 4 for
        // refused credentials, 0 when the refusal comes at a later stage.
        int codigo;        // what Conectar gives
        const char* desc;  // what Enviar gives; null: the reply itself
        bool conExcepcion; // the reply is in the exception's text
    };
    // Stage and code count together: 550 at "mail" or "rcpt" blames the address, whereas 554 at
    // "data" is also permanent yet gives the general text, with the reply in excepcion.
    const Caso casos[] = {
        {"saludo", "421 4.3.2 Servicio en mantenimiento", 5, nullptr, false},
        {"saludo", "554 5.3.2 No se atienden conexiones", 5, nullptr, false},
        {"auth", "454 4.7.0 Falla temporal de autenticacion", 5, nullptr, false},
        {"auth", "535 5.7.8 Credenciales invalidas", 4, kCredenciales, false},
        // A server that echoes the credentials never has them shown.
        {"auth", "454 4.7.0 Cl4ve-de-prueba AGF2aXNvc0B2YXJlbnRhLnBydWViYQBDbDR2ZS1kZS1wcnVlYmE= fallo", 5,
         "454 4.7.0 *** *** fallo", false},
        {"mail", "451 4.3.0 Intente mas tarde", 0, kNoEnviado, true},
        {"mail", "550 5.1.8 Remitente rechazado", 0, kDireccion, false},
        {"rcpt", "452 4.2.2 Buzon lleno", 0, kNoEnviado, true},
        {"rcpt", "450 4.2.1 Buzon no disponible por ahora", 0, kNoEnviado, true},
        {"rcpt", "550 5.1.1 Buzon inexistente", 0, kDireccion, false},
        {"data", "554 5.7.1 Rechazado por politica", 0, kNoEnviado, true},
        {"data", "451 4.3.0 Intente mas tarde", 0, kNoEnviado, true},
        {"fin-datos", "554 5.6.0 Mensaje rechazado", 0, kNoEnviado, true},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.etapa) + ": " + c.respuesta);
        // The scripted reply is fixed when the server is built, so each row gets its own server,
        // and its own numbered folder so no mailbox is shared.
        ServidorSmtpPrueba servidor(dir.file("buzon-" + std::to_string(++n)), ServidorSmtpPrueba::Modo::StartTls,
                                    "127.0.0.1", 0, cert, kUsuario, kClave, "", false, "",
                                    {std::string(c.etapa) + "=" + c.respuesta});
        ASSERT_GT(servidor.Puerto(), 0) << servidor.Diagnostico();
        vrn::TvrnParametrosCaptura p;
        ParamsSmtp(p, servidor.Puerto());
        vrn::TvrnCorreo correo;
        correo.SetArchivoCertificadoCA(ca.caFile());
        correo.SetParams(&p);
        std::string desc, excepcion;
        EXPECT_FALSE(correo.Enviar(desc, excepcion));
        EXPECT_EQ(desc, c.desc ? c.desc : c.respuesta);
        if (c.conExcepcion)
            EXPECT_NE(excepcion.find(c.respuesta), std::string::npos) << excepcion;
        else
            EXPECT_EQ(excepcion, "");
        EXPECT_TRUE(servidor.Mensajes().empty());

        std::string msg;
        // Enviar gives only true or false, so the code is asked for separately, on the sender that
        // Enviar set up.
        EXPECT_EQ(correo.Conectar(msg, true), c.codigo) << msg;
        // Code 0 leaves no text even in rows whose desc is filled, since that desc belongs to the
        // send and not to the connection.
        EXPECT_EQ(msg, c.codigo == 0 ? "" : c.desc ? c.desc : c.respuesta);
    }
}

} // namespace
