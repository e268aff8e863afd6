// The security checker on the fixture's rights procedures, and the proof of a password by
// attaching as that user, with users made on the test server: the right held, refused, or left to
// the desktop's request; a failing procedure leaves no transaction open; the role and the
// password lines of the attachment; only the right password is accepted however the configuration
// database is named; the users listed for a right.
#include "AutorizarReglas.h"
#include "ChecadorSeguridadVrn.h"

#include "AutorizacionPrueba.h"
#include "DAIBCDataSet.h"
#include "DAIBCDatabase.h"
#include "DAIBCStoredProc.h"
#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

// The desktop's part as the checker sees it: records what it was asked and answers as told.
class SolicitudGrabada : public IvrnSolicitudAutorizacion {
public:
    SolicitudGrabada(bool concede, std::string nombre) : concede(concede), nombre(std::move(nombre)) {}
    bool SolicitaAutorizacion(const void* AOwner, TvrnChecadorSeguridad&, const std::string& ClaveDerecho,
                              const std::string& Mensaje, std::string& Autorizador) override {
        owners.push_back(AOwner);
        claves.push_back(ClaveDerecho);
        mensajes.push_back(Mensaje);
        // Even a refusal may leave a name behind: the checker must not take it.
        Autorizador = nombre;
        return concede;
    }
    bool concede;
    std::string nombre;
    std::vector<const void*> owners;
    std::vector<std::string> claves;
    std::vector<std::string> mensajes;
};

// A database the server created and let go, so that nothing holds its file open; dropped at the end.
struct BaseSinAdjuntar {
    explicit BaseSinAdjuntar(const FbTestServer& s) : server(s) { FbAttachment::Create(server, archivo).Detach(); }
    ~BaseSinAdjuntar() {
        try {
            FbAttachment::Attach(server, archivo).Drop();
        } catch (const std::exception& e) {
            ADD_FAILURE() << archivo << " could not be dropped: " << e.what();
        }
    }
    BaseSinAdjuntar(const BaseSinAdjuntar&) = delete;
    BaseSinAdjuntar& operator=(const BaseSinAdjuntar&) = delete;
    const FbTestServer& server;
    const std::string archivo = server.FileOf("autoriza_suelta_" + std::to_string(::getpid()) + ".fdb");
};

class Autorizacion : public AutorizacionPrueba {
protected:
    void SetUp() override {
        AutorizacionPrueba::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Derecho("CLI_NUEVO", "Nuevo cliente", true);
        Derecho("CLI_BORRAR", "Eliminar clientes", false);
        Derecho("CLI_VER", "Ver clientes", true);
        db_->Execute(
            {"INSERT INTO DERECHOS_USUARIO (USUARIO_ID, CLAVE_OBJETO, HABILITADO) VALUES (5, 'CLI_VER', 'S')",
             "INSERT INTO DERECHOS_USUARIO (USUARIO_ID, CLAVE_OBJETO, HABILITADO) VALUES (5, 'CLI_NUEVO', 'N')"});
    }

    std::vector<std::string> Parametros(const std::string& usuario) {
        TvrnDADatabase db;
        ParametrosConexionUsuario(db, usuario, "secreto");
        return db.DBParams();
    }
};

} // namespace

TEST_F(Autorizacion, TieneDerechoAsksTheProcedureAndLeavesNoTransaction) {
    TvrnChecadorSeguridad& checador = Checador(5);
    struct Caso {
        const char* clave;
        bool esperado;
    };
    // Held; a row that says 'N'; no row at all; a key the database does not know.
    for (const Caso& c : {Caso{"CLI_VER", true}, {"CLI_NUEVO", false}, {"CLI_BORRAR", false}, {"OTRA", false}}) {
        EXPECT_EQ(TieneDerecho(checador, c.clave), c.esperado) << c.clave;
        EXPECT_FALSE(trChecador_->Active()) << c.clave;
    }
    // Every right, and no procedure runs: the checker works without them.
    TvrnChecadorSeguridad todo;
    todo.SinRestricciones = true;
    EXPECT_TRUE(TieneDerecho(todo, "CUALQUIERA"));
    bool porOtro = true;
    EXPECT_TRUE(VerificaDerecho(todo, nullptr, "CUALQUIERA", porOtro, "los clientes"));
    EXPECT_FALSE(porOtro);
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Autorizacion, AFailingProcedureReachesTheCallerAndIsRolledBack) {
    TvrnChecadorSeguridad& checador = Checador(5);
    spDerecho_->SetStoredProcName("NO_EXISTE");
    EXPECT_THROW(TieneDerecho(checador, "CLI_VER"), EIBCError);
    EXPECT_FALSE(trChecador_->Active());
    bool porOtro = false;
    EXPECT_THROW(VerificaDerecho(checador, nullptr, "CLI_VER", porOtro, "los clientes"), EIBCError);
    EXPECT_FALSE(trChecador_->Active());
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

TEST_F(Autorizacion, VerificaDerechoGrantsRefusesOrAsksAnotherUser) {
    TvrnChecadorSeguridad& checador = Checador(5);
    int dueno = 0;
    auto solicitud = std::make_shared<SolicitudGrabada>(true, "ANA");
    SetSolicitudAutorizacion(solicitud);

    // Held: no question, no name, even one left over from before.
    checador.Autorizador = "ANTERIOR";
    bool porOtro = true;
    EXPECT_TRUE(VerificaDerecho(checador, &dueno, "CLI_VER", porOtro, "los clientes"));
    EXPECT_FALSE(porOtro);
    EXPECT_EQ(checador.Autorizador, "");
    EXPECT_TRUE(solicitud->mensajes.empty());

    // Not held, may be authorised: the desktop is asked with the refusal's text and names the user.
    EXPECT_TRUE(VerificaDerecho(checador, &dueno, "CLI_NUEVO", porOtro, "los clientes"));
    EXPECT_TRUE(porOtro);
    EXPECT_EQ(checador.Autorizador, "ANA");
    EXPECT_EQ(checador.NombreDerecho, "Nuevo cliente");
    ASSERT_EQ(solicitud->mensajes.size(), 1u);
    EXPECT_EQ(solicitud->mensajes[0], "No está autorizado para efectuar la acción \"Nuevo cliente\" sobre \"los "
                                      "clientes\".");
    EXPECT_EQ(solicitud->claves[0], "CLI_NUEVO");
    EXPECT_EQ(solicitud->owners[0], &dueno);
    EXPECT_FALSE(trChecador_->Active());

    // Nobody authorised: refused, and no name survives.
    solicitud->concede = false;
    EXPECT_FALSE(VerificaDerecho(checador, &dueno, "CLI_NUEVO", porOtro, "los clientes"));
    EXPECT_FALSE(porOtro);
    EXPECT_EQ(checador.Autorizador, "");

    // Not authorisable: one warning, owned by the caller, and no question.
    solicitud->concede = true;
    EXPECT_FALSE(VerificaDerecho(checador, &dueno, "CLI_BORRAR", porOtro, "el cliente 7"));
    EXPECT_EQ(solicitud->mensajes.size(), 2u);
    ASSERT_EQ(dialogos_->solicitudes.size(), 1u);
    EXPECT_EQ(dialogos_->solicitudes[0].Tipo, mtWarning);
    EXPECT_EQ(dialogos_->solicitudes[0].Owner, &dueno);
    EXPECT_EQ(dialogos_->mensajes[0],
              "No está autorizado para efectuar la acción \"Eliminar clientes\" sobre \"el cliente 7\".");

    // Without a desktop nobody can authorise: the refusal is reported.
    SetSolicitudAutorizacion(nullptr);
    EXPECT_FALSE(VerificaDerecho(checador, &dueno, "CLI_NUEVO", porOtro, "los clientes"));
    EXPECT_FALSE(porOtro);
    EXPECT_EQ(dialogos_->mensajes.size(), 2u);
}

TEST_F(Autorizacion, EveryUserButSysdbaAttachesWithTheRole) {
    const std::vector<std::string> sinRol{"user_name=SYSDBA", "password=secreto", "config=Providers=Remote,Loopback"};
    EXPECT_EQ(Parametros("SYSDBA"), sinRol);
    EXPECT_EQ(Parametros("sysdba").size(), 3u);
    EXPECT_EQ(Parametros("ANA"),
              (std::vector<std::string>{"user_name=ANA", "password=secreto", "sql_role_name=USUARIO_VARENTA",
                                        "config=Providers=Remote,Loopback"}));
    TvrnDADatabase db;
    ParametrosConexionUsuario(db, "ANA", "secreto");
    EXPECT_EQ(db.Options().Charset(), "ISO8859_1");
    BorraPasswordConexion(db);
    EXPECT_EQ(db.DBParams(), (std::vector<std::string>{"user_name=ANA", "sql_role_name=USUARIO_VARENTA",
                                                       "config=Providers=Remote,Loopback"}));
}

TEST_F(Autorizacion, ThePasswordIsProvedByTheServer) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA");
    TvrnDADatabase db;
    db.SetDBName(db_->Path());
    int dueno = 0;

    std::string password = ana.password;
    ASSERT_TRUE(ConectaComoUsuario(db, &dueno, ana.nombre, password));
    EXPECT_TRUE(db.Connected());
    EXPECT_TRUE(password.empty());
    for (const std::string& linea : db.DBParams())
        EXPECT_EQ(linea.find("password"), std::string::npos) << "the password stays in the connection";
    {
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(&db);
        TvrnDADataset ds;
        ds.SetDatabase(&db);
        ds.SetTransaction(&tr);
        ds.SetSelectSQL({"SELECT CURRENT_USER AS U, CURRENT_ROLE AS R FROM RDB$DATABASE"});
        ds.Open();
        EXPECT_EQ(ds.FieldByName("U")->AsString(), ana.nombre);
        EXPECT_EQ(ds.FieldByName("R")->AsString(), "USUARIO_VARENTA");
        ds.Close();
        tr.Rollback();
    }
    EXPECT_TRUE(dialogos_->mensajes.empty());

    // A wrong password: the server refuses, the user is told, nothing stays attached.
    password = ana.password + "x";
    EXPECT_FALSE(ConectaComoUsuario(db, &dueno, ana.nombre, password));
    EXPECT_FALSE(db.Connected());
    EXPECT_TRUE(password.empty());
    EXPECT_TRUE(db.DBParams().size() == 3u && db.DBParams()[0] == "user_name=" + ana.nombre);
    ASSERT_EQ(dialogos_->solicitudes.size(), 1u);
    EXPECT_EQ(dialogos_->solicitudes[0].Tipo, mtError);
    EXPECT_EQ(dialogos_->solicitudes[0].Owner, &dueno);
    EXPECT_EQ(dialogos_->mensajes[0], "El nombre de usuario o la contraseña no son válidos para el Servidor de la "
                                      "conexión.\rEscriba los datos correctamente o consulte al Administrador del "
                                      "sistema.");
    // The name as typed in another case is the same user; a password in another case is not.
    password = ana.password;
    for (char& c : password)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (password != ana.password) {
        EXPECT_FALSE(ConectaComoUsuario(db, &dueno, ana.nombre, password));
    }
}

TEST_F(Autorizacion, AFailedAttachmentShowsTheMessageOfItsCode) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA");
    struct Caso {
        std::string base;
        std::string mensaje;
    };
    const std::string sinArchivo = server_->DatabasePath(server_->FileOf("no_existe_autoriza.fdb"));
    const std::vector<Caso> casos{
        {sinArchivo, "No es posible accesar la carpeta de datos de la conexión.\rLa carpeta está incorrecta, no existe "
                     "o no es una carpeta de datos Varenta válida."},
        // Nothing listens on port 1.
        {server_->host + "/1:" + db_->File(),
         "No es posible hacer contacto con el Servidor de la conexión.\rLa computadora está apagada, no es un recurso "
         "compartido, el protocolo de comunicación es inadecuado, el Servidor de datos no está instalado o los datos "
         "de la conexión están incorrectos."},
    };
    for (const Caso& c : casos) {
        dialogos_->mensajes.clear();
        TvrnDADatabase db;
        db.SetDBName(c.base);
        std::string password = ana.password;
        EXPECT_FALSE(ConectaComoUsuario(db, nullptr, ana.nombre, password)) << c.base;
        EXPECT_TRUE(password.empty());
        ASSERT_EQ(dialogos_->mensajes.size(), 1u) << c.base;
        EXPECT_EQ(dialogos_->mensajes[0], c.mensaje) << c.base;
    }
    // Any other code names itself and the database.
    EXPECT_EQ(MensajeErrorConexion(335544352, "srv:/datos/System/Config.fdb"),
              "Error #335544352 al intentar la conexión a \rsrv:/datos/System/Config.fdb\rConsulte a su distribuidor "
              "autorizado Varenta.");
}

TEST_F(Autorizacion, TheListOffersSysdbaAndTheActiveUsersWhoHoldTheRight) {
    const UsuarioPrueba& yo = NuevoUsuario("YO");
    Lista(1, "ZULEMA", {"CLI_NUEVO"});
    Lista(2, "BETO", {"CLI_NUEVO"});
    Lista(3, "INACTIVO", {"CLI_NUEVO"}, false);
    Lista(4, "SIN_DERECHO", {"CLI_VER"});
    Lista(6, "OTRA_EMPRESA", {"CLI_NUEVO"}, true, kEmpresa + 1);
    InicioSesion(yo);
    TvrnDADatabase db;
    db.SetDBName(db_->Path());
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(&db);
    TvrnDADataset ds;
    ds.SetDatabase(&db);
    ds.SetTransaction(&tr);
    ds.SetSelectSQL(SQLListaUsuarios());

    EXPECT_EQ(ListaUsuariosAutorizacion(db, tr, ds, nullptr, "CLI_NUEVO"),
              (std::vector<std::string>{"SYSDBA", "BETO", "ZULEMA"}));
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(tr.Active());
    EXPECT_TRUE(dialogos_->mensajes.empty());
    // The key travels as a parameter: a quote in it is just a key nobody holds.
    EXPECT_EQ(ListaUsuariosAutorizacion(db, tr, ds, nullptr, "X' OR 'A'='A"), (std::vector<std::string>{"SYSDBA"}));

    // The signed-in user who cannot attach is told so, and only SYSDBA is offered.
    PasswordActual = yo.password + "x";
    EXPECT_EQ(ListaUsuariosAutorizacion(db, tr, ds, nullptr, "CLI_NUEVO"), (std::vector<std::string>{"SYSDBA"}));
    ASSERT_EQ(dialogos_->mensajes.size(), 1u);
    EXPECT_NE(dialogos_->mensajes[0].find("El nombre de usuario o la contraseña no son válidos"), std::string::npos);
    EXPECT_FALSE(db.Connected());

    // A query that fails reaches the caller, with everything closed behind it.
    PasswordActual = yo.password;
    db_->Execute({"REVOKE EXECUTE ON PROCEDURE LISTA_USUARIOS FROM ROLE USUARIO_VARENTA"});
    EXPECT_THROW(ListaUsuariosAutorizacion(db, tr, ds, nullptr, "CLI_NUEVO"), EIBCError);
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(tr.Active());
    EXPECT_FALSE(ds.Active());
}

TEST_F(Autorizacion, OnlyTheRightPasswordIsAcceptedHoweverTheDatabaseIsNamed) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA");
    // A plain path may be opened by the client library's own engine, which checks no password,
    // whenever the server does not hold the file open itself (as on a quiet server): the proof
    // must go through the server however the connection's settings name the file.
    const BaseSinAdjuntar config(*server_);
    const std::string& archivo = config.archivo;
    const std::vector<std::string> nombres{archivo, "localhost:" + archivo, server_->DatabasePath(archivo),
                                           "inet://" + server_->host + "/" + archivo};
    struct Intento {
        const char* caso;
        std::string usuario;
        std::string password;
        bool aceptado;
    };
    const std::vector<Intento> intentos{
        {"the right password", ana.nombre, ana.password, true},
        {"a wrong password", ana.nombre, ana.password + "x", false},
        {"an empty password", ana.nombre, "", false},
        {"a user the server does not know", ana.nombre + "_NADIE", ana.password, false},
        {"SYSDBA with a wrong password", "SYSDBA", "no-es-la-clave", false},
    };
    for (const std::string& nombre : nombres) {
        for (const Intento& i : intentos) {
            SCOPED_TRACE(nombre + ", " + i.caso);
            dialogos_->mensajes.clear();
            // As the dialog has it.
            TvrnDADatabase db;
            db.SetPort("3050");
            db.SetDBName(nombre);
            std::string password = i.password;
            EXPECT_EQ(ConectaComoUsuario(db, nullptr, i.usuario, password), i.aceptado);
            EXPECT_EQ(db.Connected(), i.aceptado);
            if (i.aceptado) {
                EXPECT_TRUE(dialogos_->mensajes.empty());
                TvrnDATransaction tr;
                tr.SetDefaultDatabase(&db);
                TvrnDADataset ds;
                ds.SetDatabase(&db);
                ds.SetTransaction(&tr);
                ds.SetSelectSQL({"SELECT CURRENT_USER AS U, RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') AS P "
                                 "FROM RDB$DATABASE"});
                ds.Open();
                EXPECT_EQ(ds.FieldByName("U")->AsString(), ana.nombre);
                EXPECT_FALSE(ds.FieldByName("P")->IsNull()) << "attached without the server";
                ds.Close();
                tr.Rollback();
            } else {
                EXPECT_EQ(dialogos_->mensajes,
                          (std::vector<std::string>{MensajeErrorConexion(ibcodes::Login, nombre)}));
            }
        }
    }
}
