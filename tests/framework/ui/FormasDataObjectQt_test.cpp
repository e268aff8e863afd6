// The data object driving real windows on the offscreen screen, against the configuration
// database of the authorisation tests with the event log added: the one capture window of a kind
// made once and restored afterwards, a capture window that refuses to close stopping an automatic
// creation, the print, process and find dialogs of the bases, the properties dialog, and another
// user's authorisation typed into the real dialog, proved by the server and written to the log.
#include "FormasDataObjectQt.h"

#include "AutorizacionPrueba.h"
#include "AutorizarFrm.h"
#include "ButtonVrn.h"
#include "DBEditVrn.h"
#include "DAIBCDataSet.h"
#include "DataObjectVrn.h"
#include "ElementoCatVrn.h"
#include "EnvGuard.h"
#include "ModalPrueba.h"
#include "PropiedadesFrm.h"
#include "ScratchDir.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

// A minimal data object over the CLIENTES table. It is used twice, as the fixture's clientes_ and
// as the capture window's own propio, so a test can tell which of the two holds an event.
class Clientes : public TvrnDataObject {
public:
    Clientes() {
        FNombreTabla = "CLIENTES";
        FCampoNombre = "NOMBRE";
        // These columns must match the CLIENTES table that SetUp creates; its single row, client
        // 1, fills all of them.
        FQryProps = "SELECT CLIENTE_ID, NOMBRE, USUARIO_CREADOR, FECHA_HORA_CREACION, USUARIO_ULT_MODIF,\n"
                    "FECHA_HORA_ULT_MODIF FROM CLIENTES WHERE CLIENTE_ID = :CLIENTE_ID";
    }
    // The requested case is ignored and the noun comes back in lower case; the properties window's
    // title, "Propiedades del cliente", carries the singular.
    std::string NombreElemento(TDatObjCase, TDatObjCardinality n) override {
        return n == ocSingular ? "cliente" : "clientes";
    }
};

// The application's capture window of clients: it has a data object of its own, as screens do,
// and writes down what it was asked.
class CapturaClientes : public TvrnFormaCaptura {
public:
    // Members are built before this body runs, so propio already exists when its address is handed
    // to the base.
    explicit CapturaClientes(QWidget* AOwner) : TvrnFormaCaptura(AOwner) {
        SetDataObject(&propio);
        resize(300, 200);
    }
    // Each call leaves one entry, "nuevo" or "abrir", with " continuar" added when Continuar is
    // set. Showing the window lets a test minimise it and see it restored.
    void ShowEdit(IvrnVisorDatos*, TvrnDADataset*, bool EsNuevo, bool, bool Continuar) override {
        llamadas.push_back(std::string(EsNuevo ? "nuevo" : "abrir") + (Continuar ? " continuar" : ""));
        show();
    }
    // Only records the request and does not show the window; for ElementoAna the entry is "alta
    // Ana".
    void ShowAltaAutom(TvrnElementoCat* e) override { llamadas.push_back("alta " + e->GetNombre()); }
    Clientes propio;
    std::vector<std::string> llamadas;
    bool cierraSinPreguntar = true;

protected:
    // Ignoring the event makes close() return false and leaves the window visible, which is how a
    // test plays a capture that refuses to end.
    void closeEvent(QCloseEvent* e) override {
        if (cierraSinPreguntar)
            e->accept();
        else
            e->ignore();
    }
};

struct ElementoAna : TvrnElementoCat {
    int GetElementoId() override { return 1; }
    std::string GetNombre() override { return "Ana"; }
};

class FormasDataObjectQt : public AutorizacionPrueba {
protected:
    void SetUp() override {
        AutorizacionPrueba::SetUp();
        // A skip or fatal failure in the base's SetUp returns only from that function, so it has
        // to be checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        entorno_.Set("VRN_COMMON_APPDATA", ajustes_.path().c_str());
        db_->Execute(SplitSqlScript(ReadFixtureFile("bitacora.sql")));
        db_->Execute({"CREATE TABLE CLIENTES (CLIENTE_ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), "
                      "USUARIO_CREADOR VARCHAR(31), FECHA_HORA_CREACION TIMESTAMP, USUARIO_ULT_MODIF VARCHAR(31), "
                      "FECHA_HORA_ULT_MODIF TIMESTAMP)",
                      "INSERT INTO CLIENTES VALUES (1, 'Ana', 'PEDRO', '2026-12-17 10:30:00', 'PEDRO', "
                      "'2026-12-17 10:30:00')"});
        Derecho("CLI_NUEVO", "Nuevo cliente", true);
        Derecho("CLI_ABRIR", "Abrir cliente", true);
        Derecho("CLI_IMPRIMIR", "Imprimir clientes", true);
        // YO may open and print but not create, so creating a client in this session needs someone
        // else's authorisation.
        yo_ = &NuevoUsuario("YO", {"CLI_ABRIR", "CLI_IMPRIMIR"});
        InicioSesion(*yo_);
        BaseDatosActualDataObjects = &Conexion();
        ChecadorSeguridad = &Checador(yo_->id);
        clientes_.SetDatosSeguridad("CLI_NUEVO", "CLI_ABRIR", "", "", "", "", "CLI_IMPRIMIR", "los clientes", "");
        // The data object gets the address of forma_, and the window made by the first Abrir lands
        // there, where Captura() reads it.
        clientes_.SetFormaCaptura(ClaseFormaCaptura<CapturaClientes>(), &forma_);
        ventana_.resize(400, 300);
        ventana_.show();
    }
    void TearDown() override {
        // The window has no parent to delete it, so the fixture does, while the connection is
        // still up. If no window was made the pointer is null and the delete does nothing.
        delete forma_;
        forma_ = nullptr;
        ChecadorSeguridad = nullptr;
        BaseDatosActualDataObjects = nullptr;
        AutorizacionPrueba::TearDown();
    }
    CapturaClientes* Captura() const { return static_cast<CapturaClientes*>(forma_); }
    // The owner travels as a void pointer, which loses its type. QWidget has more than one base,
    // so going through QObject first fixes which address is passed.
    const void* Dueno() const { return static_cast<const QObject*>(&ventana_); }

    ScratchDir ajustes_;
    EnvGuard entorno_;
    QWidget ventana_;
    const UsuarioPrueba* yo_ = nullptr;
    Clientes clientes_;
    TvrnFormaCapturaBase* forma_ = nullptr;
};

} // namespace

TEST_F(FormasDataObjectQt, TheKindsOneCaptureWindowIsMadeOnceAndRestoredAfterwards) {
    clientes_.Abrir(Dueno(), nullptr, nullptr, false, false);
    ASSERT_NE(Captura(), nullptr);
    EXPECT_TRUE(clientes_.FormaCapturaAbierta());
    EXPECT_EQ(Captura()->parentWidget(), nullptr); // the application owns it
    EXPECT_EQ(Captura()->DataObjectFuente(), &clientes_);
    Captura()->showMinimized();
    QApplication::processEvents();
    CapturaClientes* primera = Captura();
    clientes_.Abrir(Dueno(), nullptr, nullptr, false, false);
    EXPECT_EQ(Captura(), primera);
    EXPECT_FALSE(Captura()->isMinimized());
    EXPECT_EQ(Captura()->llamadas, (std::vector<std::string>{"abrir", "abrir continuar"}));

    // An automatic creation asked from a capture window that will not close stops there.
    CapturaClientes otra(nullptr);
    otra.show();
    otra.cierraSinPreguntar = false;
    Lista(900, "ADMIN_" + std::to_string(yo_->id), {});
    ElementoAna ana;
    // SetUp left YO without CLI_NUEVO. It is granted here so that what stops the creation below is
    // the window and not a missing right.
    db_->Execute({"INSERT INTO DERECHOS_USUARIO (USUARIO_ID, CLAVE_OBJETO, HABILITADO) VALUES (" +
                  std::to_string(yo_->id) + ", 'CLI_NUEVO', 'S')"});
    // otra ignores its close, so the two entries from Abrir stay the only ones; once it agrees to
    // close, the same call adds the third.
    clientes_.AltaAutom(Dueno(), &ana, &otra);
    EXPECT_EQ(Captura()->llamadas.size(), 2u);
    otra.cierraSinPreguntar = true;
    clientes_.AltaAutom(Dueno(), &ana, &otra);
    EXPECT_FALSE(otra.isVisible());
    EXPECT_EQ(Captura()->llamadas.back(), "alta Ana");
}

TEST_F(FormasDataObjectQt, TheBasesDialogsAndThePropertiesThroughTheDataObject) {
    // The bases are registered as they are, so printing, applying and finding each end in the
    // base's notice, three equal messages in all.
    clientes_.SetFormaImpresion(ClaseFormaImpresion<TvrnFormaImpresion>());
    clientes_.SetFormaProceso(ClaseFormaProceso<TvrnFormaProceso>());
    clientes_.SetFormaLocalizar(ClaseFormaLocalizar<TvrnFormaLocalizar>());
    clientes_.SetFormaPropiedades(ClaseFormaPropiedades<TPropiedadesForm>());
    clientes_.Imprimir(Dueno(), nullptr, 5);
    clientes_.Aplicar(Dueno(), nullptr, 0);
    int id = 0;
    EXPECT_EQ(clientes_.LocalizarId(Dueno(), id), mrOk);
    const std::string a = "Este método debe ser implementado en la forma descendiente!!";
    EXPECT_EQ(dialogos_->mensajes, (std::vector<std::string>{a, a, a}));

    // Declared before the dataset that uses it, so the transaction is destroyed after it.
    TvrnDATransaction tr;
    tr.SetDefaultDatabase(BaseDatosActualDataObjects);
    TvrnDADataset lista;
    lista.SetDatabase(BaseDatosActualDataObjects);
    lista.SetTransaction(&tr);
    lista.SetSelectSQL({"SELECT CLIENTE_ID, NOMBRE FROM CLIENTES"});
    lista.Open();
    // Set up before Propiedades is called, because the modal dialog blocks that call until done()
    // ends it.
    AlAparecerModal<TPropiedadesForm>([](TPropiedadesForm& f) {
        EXPECT_EQ(f.windowTitle(), "Propiedades del cliente");
        f.done(mrOk);
    });
    clientes_.Propiedades(Dueno(), &lista);
}

TEST_F(FormasDataObjectQt, AnotherUsersAuthorisationTypedIntoTheDialogReachesTheLog) {
    const UsuarioPrueba& ana = NuevoUsuario("ANA", {"CLI_NUEVO"});
    SetSolicitudAutorizacion(std::make_shared<TvrnSolicitudAutorizacionQt>());
    // Also set up beforehand, as Abrir waits inside the dialog. The handler holds ana by
    // reference, which lives until the test ends.
    AlAparecerModal<TAutorizarForm>([&](TAutorizarForm& f) {
        f.edtPassword->setFocus();
        QTest::keyClicks(f.edtPassword, QString::fromStdString(ana.password));
        QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
    });
    clientes_.Abrir(Dueno(), nullptr, nullptr, true, false);
    ASSERT_NE(Captura(), nullptr);
    EXPECT_EQ(Captura()->llamadas, (std::vector<std::string>{"nuevo"}));
    EXPECT_EQ(Captura()->AutorizadoPor, ana.nombre);
    // The event waits with the capture window's data object until the capture ends.
    EXPECT_EQ(clientes_.ExisteEvento("Nuevo cliente"), -1);
    // ExisteEvento gives the event's position, 0 for the first, or -1 when it is not there, as
    // with clientes_ above.
    ASSERT_EQ(Captura()->propio.ExisteEvento("Nuevo cliente"), 0);
    Captura()->propio.NotificaFinCaptura(true);
    // A separate attachment sees only committed rows, so this proves the event was really saved.
    // It is detached before the checks, so a failed ASSERT cannot leave it open.
    FbAttachment att = FbAttachment::Attach(*server_, db_->File());
    const auto cortas = att.Column("SELECT DESCRIPCION_CORTA FROM BITACORA");
    const auto largas = att.Column("SELECT CAST(DESCRIPCION_LARGA AS VARCHAR(500)) FROM BITACORA");
    att.Detach();
    EXPECT_EQ(cortas, (std::vector<std::string>{"\"Nuevo cliente\" sobre \"los clientes\""}));
    ASSERT_EQ(largas.size(), 1u);
    EXPECT_NE(largas[0].find("Autorizador=" + ana.nombre), std::string::npos) << largas[0];
}
