// The data object against a real configuration database with the rights procedures
// (tests/fixtures/autorizacion.sql), the event log (bitacora.sql) and a table of its own kind:
// the rights cache, another user's authorisation queued and written with the element's data
// (once, and for the element it was granted for: an apply without a viewer, a new element that
// was never started, a capture's own pending one), the unique data by the element's columns, the
// phrases and the delete question, Localizar's errors, and the screens reached through their
// factories.
#include "DataObjectVrn.h"

#include "AutorizacionPrueba.h"
#include "DAIBCDataSet.h"
#include "ElementoCatVrn.h"
#include "IBDataSetVrn.h"
#include "ParametrosCapturaVrn.h"
#include "PersistorAutorizacionesBitacoraVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

// The desktop's authorisation dialog, scripted: it counts the requests and names the authoriser.
class SolicitudGrabada : public IvrnSolicitudAutorizacion {
public:
    bool SolicitaAutorizacion(const void*, TvrnChecadorSeguridad&, const std::string& ClaveDerecho, const std::string&,
                              std::string& Autorizador) override {
        claves.push_back(ClaveDerecho);
        if (!concede)
            return false;
        Autorizador = autorizador;
        return true;
    }
    std::vector<std::string> claves;
    bool concede = true;
    std::string autorizador = "JEFE";
};

// A capture form that writes down what the data object asked of it.
class FormaCapturaGrabada : public TvrnFormaCapturaBase {
public:
    void ShowEdit(IvrnVisorDatos* AVisor, TvrnDADataset* DataSet, bool EsNuevo, bool, bool Continuar) override {
        llamadas.push_back(std::string("ShowEdit ") + (EsNuevo ? "nuevo" : "existente") +
                           (Continuar ? " continuar" : "") + (AVisor ? " visor" : "") + (DataSet ? " dataset" : ""));
        visible = true;
    }
    bool DeleteSel(IvrnVisorDatos*, TvrnDataObject*, bool AGuardarEvento) override {
        llamadas.push_back(std::string("DeleteSel") + (AGuardarEvento ? " autorizado" : ""));
        return true;
    }
    void MuestraVentana() override { llamadas.push_back("Muestra"); }
    bool VentanaVisible() const override { return visible; }
    std::vector<std::string> llamadas;
    bool visible = false;
};

// The apply form: it runs whatever it is shown for and writes down what that was.
class ProcesoGrabado : public TvrnFormaProcesoBase {
public:
    explicit ProcesoGrabado(std::vector<std::string>& llamadas) : llamadas(llamadas) {}
    int ShowProceso(IvrnVisorDatos* AVisor) override {
        llamadas.push_back(std::string("ShowProceso") + (AVisor ? " visor" : ""));
        return mrOk;
    }
    int ShowProcesoId(int AId) override {
        llamadas.push_back("ShowProcesoId " + std::to_string(AId));
        return mrOk;
    }
    std::vector<std::string>& llamadas;
};

class Clientes : public TvrnDataObject {
public:
    explicit Clientes(TDatObjNaturaleza n = onMasculino) {
        SetNaturaleza(n);
        FNombreTabla = "CLIENTES";
        FCampoNombre = "NOMBRE";
        FQryLocalizar = "SELECT * FROM CLIENTES WHERE CLIENTE_ID = :CLIENTE_ID";
    }
    std::string NombreElemento(TDatObjCase c, TDatObjCardinality n) override {
        std::string s = Naturaleza() == onFemenino ? (n == ocSingular ? "factura" : "facturas")
                                                   : (n == ocSingular ? "cliente" : "clientes");
        if (c == osMayuscula)
            s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        return s;
    }
    void Columnas(const std::string& campoNombre, const std::string& qryProps = {}) {
        FCampoNombre = campoNombre;
        FQryProps = qryProps;
    }
    void QryLocalizar(const std::string& q) { FQryLocalizar = q; }
};

// A capture form as an application's screen has it: a data object of its own, which takes over
// the authorisations of the one that opened it, and its own record of the element it edits, from
// which those are completed when they are written. It may refuse to close.
class FormaCapturaConRegistro : public TvrnFormaCapturaBase {
public:
    FormaCapturaConRegistro(TvrnDADatabase& db, TvrnDATransaction& tr) {
        registro.SetDatabase(&db);
        registro.SetTransaction(&tr);
        registro.SetSelectSQL({"SELECT CLIENTE_ID, NOMBRE FROM CLIENTES WHERE CLIENTE_ID = :ID"});
    }
    void ShowEdit(IvrnVisorDatos*, TvrnDADataset* DataSet, bool, bool, bool) override {
        registro.Close();
        registro.Params().Items(0)->SetAsInteger(DataSet->FieldByName("CLIENTE_ID")->AsInteger());
        registro.Open();
        SetDataSetLocal(&registro);
        SetDataObject(&propio);
        visible = true;
    }
    void ShowAltaAutom(TvrnElementoCat*) override {
        SetDataObject(&propio);
        visible = true;
    }
    void CierraVentana() override { visible = visible && rehusaCerrar; }
    bool VentanaVisible() const override { return visible; }
    Clientes propio;
    TvrnIBDataSet registro;
    bool visible = false;
    bool rehusaCerrar = false;
};

class VisorDePrueba : public IvrnVisorDatos {
public:
    TvrnDADataset* DataSet() const override { return ds; }
    int NumSeleccionados() const override { return seleccionados; }
    const void* FormaPadre() const override { return this; }
    TvrnDADataset* ds = nullptr;
    int seleccionados = 1;
};

class DataObject : public AutorizacionPrueba {
protected:
    void SetUp() override {
        AutorizacionPrueba::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        db_->Execute(SplitSqlScript(ReadFixtureFile("bitacora.sql")));
        db_->Execute({"CREATE TABLE CLIENTES (CLIENTE_ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), "
                      "CIUDAD VARCHAR(30))",
                      "INSERT INTO CLIENTES VALUES (1, 'Ana', 'Puebla')",
                      "INSERT INTO CLIENTES VALUES (2, 'Luis', 'Colima')"});
        Derecho("CLI_NUEVO", "Nuevo cliente", true);
        Derecho("CLI_ABRIR", "Abrir cliente", true);
        Derecho("CLI_ELIMINAR", "Eliminar cliente", false);
        Lista(1, "CAPTURISTA", {"CLI_ABRIR"});
        Lista(2, "AUXILIAR", {});
        vrn::UsuarioActual = "CAPTURISTA";
        TvrnDADatabase& conexion = Conexion();
        BaseDatosActualDataObjects = &conexion;
        ChecadorSeguridad = &Checador(1);
        solicitud_ = std::make_shared<SolicitudGrabada>();
        SetSolicitudAutorizacion(solicitud_);
        tr_ = std::make_unique<TvrnDATransaction>();
        tr_->SetDefaultDatabase(&conexion);
        lista_ = std::make_unique<TvrnDADataset>();
        lista_->SetDatabase(&conexion);
        lista_->SetTransaction(tr_.get());
        lista_->SetSelectSQL({"SELECT CLIENTE_ID, NOMBRE, CIUDAD FROM CLIENTES ORDER BY CLIENTE_ID"});
        lista_->Open();
        visor_.ds = lista_.get();
    }
    void TearDown() override {
        ChecadorSeguridad = nullptr;
        BaseDatosActualDataObjects = nullptr;
        lista_.reset();
        tr_.reset();
        AutorizacionPrueba::TearDown();
    }
    std::vector<std::string> Bitacora(const std::string& columna) const {
        FbAttachment att = FbAttachment::Attach(*server_, db_->File());
        auto filas = att.Column("SELECT " + columna + " FROM BITACORA ORDER BY ID");
        att.Detach();
        return filas;
    }

    std::shared_ptr<SolicitudGrabada> solicitud_;
    std::unique_ptr<TvrnDATransaction> tr_;
    std::unique_ptr<TvrnDADataset> lista_;
    VisorDePrueba visor_;
};

} // namespace

TEST_F(DataObject, APersonalRightIsAskedOncePerUserAndAnEmptyKeyAlwaysPasses) {
    Clientes clientes;
    clientes.SetDatosSeguridad("", "CLI_ABRIR", "", "CLI_ELIMINAR", "", "", "", "Clientes", "");
    EXPECT_TRUE(clientes.DerechoAutorizado(nullptr, ooNuevo)); // no key: nothing asked
    EXPECT_TRUE(clientes.DerechoAutorizado(nullptr, ooAbrir));
    // Taken away on the server: the user's own right stays remembered for him.
    db_->Execute({"DELETE FROM DERECHOS_USUARIO"});
    EXPECT_TRUE(clientes.DerechoAutorizado(nullptr, ooAbrir));
    EXPECT_TRUE(solicitud_->claves.empty());
    EXPECT_FALSE(clientes.DerechoAutorizado(nullptr, ooCancelar)); // an action without a key of its own
    // Another user signs in: asked again, and now another user must authorise it.
    vrn::UsuarioActual = "AUXILIAR";
    ChecadorSeguridad = &Checador(2);
    EXPECT_TRUE(clientes.DerechoAutorizado(nullptr, ooAbrir));
    EXPECT_EQ(clientes.AutorizadoPor(), "JEFE");
    // An authorisation by someone else is asked for every time.
    EXPECT_TRUE(clientes.DerechoAutorizado(nullptr, ooAbrir));
    EXPECT_EQ(solicitud_->claves, (std::vector<std::string>{"CLI_ABRIR", "CLI_ABRIR"}));
    solicitud_->concede = false;
    EXPECT_FALSE(clientes.DerechoAutorizado(nullptr, ooAbrir));
}

TEST_F(DataObject, AnotherUsersAuthorisationIsWrittenWithTheElementsData) {
    Clientes clientes;
    clientes.SetDatosSeguridad("CLI_NUEVO", "CLI_ABRIR", "", "", "", "", "", "Clientes", "");
    vrn::UsuarioActual = "AUXILIAR";
    ChecadorSeguridad = &Checador(2);
    // Opening an existing element: complete at once, from the element the viewer points at.
    lista_->Next();
    clientes.SetDataSetElemento(lista_.get());
    clientes.GuardaEventoAutorizacion("\"Abrir cliente\" sobre \"Clientes\"", false, false);
    ASSERT_EQ(clientes.ExisteEvento("Abrir cliente"), 0);
    clientes.AgregaInfoPartida("Motivo", "revision");
    clientes.NotificaFinCaptura(true);
    EXPECT_EQ(clientes.ExisteEvento("Abrir cliente"), -1);
    EXPECT_EQ(Bitacora("DESCRIPCION_CORTA"), (std::vector<std::string>{"\"Abrir cliente\" sobre \"Clientes\""}));
    const std::string larga = Bitacora("CAST(DESCRIPCION_LARGA AS VARCHAR(500))").front();
    EXPECT_NE(larga.find("NOMBRE=Luis"), std::string::npos) << larga;
    EXPECT_NE(larga.find("Autorizador="), std::string::npos) << larga;
    EXPECT_NE(larga.find("Motivo=revision"), std::string::npos) << larga;

    // A new element is incomplete until it is written; the element then identifies it.
    ASSERT_TRUE(clientes.DerechoAutorizado(nullptr, ooNuevo));
    EXPECT_EQ(clientes.AutorizadoPor(), "JEFE");
    lista_->First();
    clientes.NotificaFinCaptura(true);
    const auto largas = Bitacora("CAST(DESCRIPCION_LARGA AS VARCHAR(500))");
    ASSERT_EQ(largas.size(), 2u);
    EXPECT_NE(largas[1].find("Autorizador=JEFE"), std::string::npos) << largas[1];
    EXPECT_NE(largas[1].find("NOMBRE=Ana"), std::string::npos) << largas[1];
    EXPECT_EQ(Bitacora("DESCRIPCION_CORTA")[1], "\"Nuevo cliente\" sobre \"Clientes\"");
}

TEST_F(DataObject, AnAuthorisationIsWrittenEvenWhenItsElementCannotBeReadOrTheActionStops) {
    Clientes clientes;
    clientes.SetDatosSeguridad("CLI_NUEVO", "", "", "", "", "", "", "Clientes", "");
    vrn::UsuarioActual = "AUXILIAR";
    ChecadorSeguridad = &Checador(2);
    ASSERT_TRUE(clientes.DerechoAutorizado(nullptr, ooNuevo));
    // No element to read the data from, and the capture was abandoned.
    clientes.SetDataSetElemento(nullptr);
    clientes.NotificaFinCaptura(false);
    const auto largas = Bitacora("CAST(DESCRIPCION_LARGA AS VARCHAR(500))");
    ASSERT_EQ(largas.size(), 1u);
    EXPECT_NE(largas[0].find("Autorizador=JEFE"), std::string::npos) << largas[0];
    EXPECT_NE(largas[0].find(" realizada=No"), std::string::npos) << largas[0];
}

TEST_F(DataObject, TheUniqueDataFollowTheElementsColumns) {
    Clientes clientes;
    TvrnParametrosCaptura datos;
    EXPECT_FALSE(clientes.getDatosUnicos(nullptr, datos));
    lista_->Next();
    ASSERT_TRUE(clientes.getDatosUnicos(lista_.get(), datos));
    EXPECT_EQ(datos.GetParamValue("NOMBRE"), "Luis");

    TvrnParametrosCaptura pares;
    clientes.Columnas("Cliente;NOMBRE;Ciudad;CIUDAD",
                      "SELECT CLIENTE_ID, NOMBRE, CIUDAD FROM CLIENTES WHERE CLIENTE_ID = :CLIENTE_ID");
    ASSERT_TRUE(clientes.getDatosUnicos(lista_.get(), pares));
    EXPECT_EQ(pares.GetParamValue("Cliente"), "Luis");
    EXPECT_EQ(pares.GetParamValue("Ciudad"), "Colima");

    // Two names: nothing to pair, still an answer.
    TvrnParametrosCaptura nada;
    clientes.Columnas("NOMBRE;CIUDAD", "SELECT CLIENTE_ID, NOMBRE FROM CLIENTES WHERE CLIENTE_ID = :CLIENTE_ID");
    EXPECT_TRUE(clientes.getDatosUnicos(lista_.get(), nada));
    EXPECT_EQ(nada.Count(), 0);

    // A list whose first column points at the client selects by the client's own key.
    TvrnDADataset ventas;
    ventas.SetDatabase(lista_->Database());
    ventas.SetTransaction(tr_.get());
    ventas.SetSelectSQL({"SELECT 2 AS CLAVE_CLIENTE_ID FROM RDB$DATABASE"});
    ventas.Open();
    TvrnParametrosCaptura porClave;
    clientes.Columnas("NOMBRE");
    ASSERT_TRUE(clientes.getDatosUnicos(&ventas, porClave));
    EXPECT_EQ(porClave.GetParamValue("NOMBRE"), "Luis");
}

TEST_F(DataObject, PhrasesAndTheDeleteQuestion) {
    Clientes clientes;
    Clientes facturas(onFemenino);
    EXPECT_EQ(clientes.DelElemento(ocSingular), "del cliente");
    EXPECT_EQ(clientes.DelElemento(ocPlural), "de los clientes");
    EXPECT_EQ(facturas.DelElemento(ocSingular), "de la factura");
    EXPECT_EQ(facturas.LosNElementos(osMayuscula, 3), "Las 3 facturas");
    EXPECT_EQ(facturas.LosNElementos(osMayuscula, 1), "La factura");
    EXPECT_EQ(clientes.LosNElementos(osMinuscula, 2), "los 2 clientes");

    TvrnFormaCapturaBase* variable = nullptr;
    FormaCapturaGrabada* hecha = nullptr;
    clientes.SetFormaCaptura(
        [&hecha](const void*) {
            hecha = new FormaCapturaGrabada;
            return hecha;
        },
        &variable);
    clientes.SetDatosSeguridad("", "", "", "CLI_ELIMINAR", "", "", "", "Clientes", "");
    Lista(3, "SUPERVISOR", {"CLI_ELIMINAR"});
    vrn::UsuarioActual = "SUPERVISOR";
    ChecadorSeguridad = &Checador(3);
    for (int n : {1, 2}) {
        visor_.seleccionados = n;
        dialogos_->mensajes.clear();
        clientes.Eliminar(&visor_);
        ASSERT_FALSE(dialogos_->mensajes.empty());
        EXPECT_EQ(dialogos_->mensajes.back(), n == 1 ? "¿Desea eliminar permanentemente el cliente seleccionado?"
                                                     : "¿Desea eliminar permanentemente los 2 clientes seleccionados?");
        EXPECT_EQ(variable, nullptr); // the delete's own form is gone again
    }
    // A form already in the variable is a programming error.
    FormaCapturaGrabada abierta;
    variable = &abierta;
    EXPECT_THROW(clientes.Eliminar(&visor_), EVrnError);
    variable = nullptr;
    // A right that may not be authorised is refused: no question, no form.
    vrn::UsuarioActual = "AUXILIAR";
    ChecadorSeguridad = &Checador(2);
    dialogos_->mensajes.clear();
    hecha = nullptr;
    clientes.Eliminar(&visor_);
    EXPECT_EQ(hecha, nullptr);
}

TEST_F(DataObject, LocalizarChecksItsSettingsAndOpensTheFoundElement) {
    Clientes clientes;
    TvrnFormaCapturaBase* variable = nullptr;
    FormaCapturaGrabada forma;
    clientes.SetFormaCaptura([&forma](const void*) { return &forma; }, &variable);
    int elegido = 2;
    class Buscador : public TvrnFormaLocalizarBase {
    public:
        explicit Buscador(int& id) : FId(id) {}
        int Localizar(int& ElemId) override {
            ElemId = FId;
            return FId ? mrOk : mrCancel;
        }
        int& FId;
    };
    clientes.SetFormaLocalizar([&elegido](const void*) { return std::make_unique<Buscador>(elegido); });

    TvrnDADataset sinTransaccion;
    struct Caso {
        TvrnDADataset* ds;
        std::string qry;
        const char* texto;
    };
    const Caso casos[] = {
        {nullptr, "SELECT 1", "Error en objeto de datos: DataSet para localizar no asignado."},
        {&sinTransaccion, "SELECT 1", "Error en objeto de datos: DataSet.Transaction para localizar no asignado."},
        {lista_.get(), "  ", "Error en objeto de datos: FQryLocalizar para localizar no asignado."},
    };
    for (const Caso& c : casos) {
        clientes.QryLocalizar(c.qry);
        try {
            clientes.Localizar(nullptr, c.ds);
            ADD_FAILURE() << c.texto;
        } catch (const EVrnError& e) {
            EXPECT_STREQ(e.what(), c.texto);
        }
    }
    clientes.QryLocalizar("SELECT CLIENTE_ID, NOMBRE FROM CLIENTES WHERE CLIENTE_ID = :ID");
    clientes.Localizar(nullptr, lista_.get());
    EXPECT_EQ(forma.llamadas, (std::vector<std::string>{"ShowEdit existente dataset"}));
    EXPECT_EQ(lista_->FieldByName("NOMBRE")->AsString(), "Luis");
    EXPECT_FALSE(tr_->Active());

    // Deleted by another user meanwhile.
    elegido = 9;
    clientes.Localizar(nullptr, lista_.get());
    EXPECT_EQ(dialogos_->mensajes.back(), "El cliente acaba de ser eliminado por otro usuario.");
    // A find query the server refuses.
    elegido = 1;
    clientes.QryLocalizar("SELECT * FROM NO_EXISTE WHERE ID = :ID");
    clientes.Localizar(nullptr, lista_.get());
    EXPECT_EQ(dialogos_->mensajes.back(), "Error al abrir DataSet para localizar el elemento.");
    // The user gave up: nothing opens.
    elegido = 0;
    forma.llamadas.clear();
    clientes.Localizar(nullptr, lista_.get());
    EXPECT_TRUE(forma.llamadas.empty());
    EXPECT_EQ(variable, &forma);
}

TEST_F(DataObject, AnAuthorisedApplyWithoutAViewerIsWrittenOnceForTheAppliedElement) {
    Derecho("CLI_APLICAR", "Aplicar descuento", true);
    vrn::UsuarioActual = "AUXILIAR";
    ChecadorSeguridad = &Checador(2);
    std::vector<std::string> llamadas;
    // A data set left behind by an earlier action on another element names nothing here.
    lista_->First();
    struct Caso {
        int id;
        const char* llamada;
        const char* nombre; // the element's name in the row, or none
    };
    for (const Caso& c : {Caso{2, "ShowProcesoId 2", "NOMBRE=Luis"}, {0, "ShowProceso", nullptr}}) {
        SCOPED_TRACE(c.llamada);
        db_->Execute({"DELETE FROM BITACORA"});
        llamadas.clear();
        {
            Clientes clientes;
            clientes.SetDatosSeguridad("", "", "", "", "", "", "", "Clientes", "CLI_APLICAR");
            clientes.SetFormaProceso([&llamadas](const void*) { return std::make_unique<ProcesoGrabado>(llamadas); });
            clientes.SetDataSetElemento(lista_.get());
            clientes.Aplicar(nullptr, nullptr, c.id);
            EXPECT_EQ(clientes.ExisteEvento("Aplicar"), -1) << "nothing is left pending";
        }
        EXPECT_EQ(llamadas, (std::vector<std::string>{c.llamada}));
        ASSERT_EQ(Bitacora("DESCRIPCION_CORTA"),
                  (std::vector<std::string>{"\"Aplicar descuento\" sobre \"Clientes\""}));
        const std::string larga = Bitacora("CAST(DESCRIPCION_LARGA AS VARCHAR(500))").front();
        EXPECT_NE(larga.find("Autorizador=JEFE"), std::string::npos) << larga;
        if (c.nombre)
            EXPECT_NE(larga.find(c.nombre), std::string::npos) << larga;
        else
            EXPECT_EQ(larga.find("NOMBRE="), std::string::npos) << larga;
        EXPECT_EQ(larga.find("NOMBRE=Ana"), std::string::npos) << larga;
    }
}

TEST_F(DataObject, AnAuthorisationLeftByApplyOrByAStoppedNewIsNotWrittenForTheNextOpenedElement) {
    Derecho("CLI_APLICAR", "Aplicar descuento", true);
    vrn::UsuarioActual = "AUXILIAR";
    ChecadorSeguridad = &Checador(2);
    Clientes clientes;
    clientes.SetDatosSeguridad("CLI_NUEVO", "CLI_ABRIR", "", "", "", "", "", "Clientes", "CLI_APLICAR");
    std::vector<std::string> llamadas;
    clientes.SetFormaProceso([&llamadas](const void*) { return std::make_unique<ProcesoGrabado>(llamadas); });
    TvrnFormaCapturaBase* variable = nullptr;
    FormaCapturaConRegistro forma(*lista_->Database(), *tr_);
    clientes.SetFormaCaptura([&forma](const void*) { return &forma; }, &variable);

    // Applied to Ana without a viewer.
    clientes.Aplicar(nullptr, nullptr, 1);
    // A new client asked for from a capture form that then refuses to close: nothing is created.
    FormaCapturaConRegistro duena(*lista_->Database(), *tr_);
    duena.visible = true;
    duena.rehusaCerrar = true;
    class Elemento : public TvrnElementoCat {
    public:
        int GetElementoId() override { return 1; }
        std::string GetNombre() override { return "Ana"; }
    } elemento;
    clientes.AltaAutom(&duena, &elemento, &duena);
    EXPECT_EQ(variable, nullptr) << "no new client was started";
    // Then Luis is opened from the list.
    lista_->First();
    lista_->Next();
    clientes.Abrir(nullptr, &visor_, lista_.get(), false, false);
    ASSERT_EQ(variable, &forma);

    EXPECT_EQ(solicitud_->claves, (std::vector<std::string>{"CLI_APLICAR", "CLI_NUEVO", "CLI_ABRIR"}));
    const std::vector<std::string> cortas = Bitacora("DESCRIPCION_CORTA");
    const std::vector<std::string> largas = Bitacora("CAST(DESCRIPCION_LARGA AS VARCHAR(500))");
    ASSERT_EQ(cortas, (std::vector<std::string>{"\"Aplicar descuento\" sobre \"Clientes\"",
                                                "\"Nuevo cliente\" sobre \"Clientes\"",
                                                "\"Abrir cliente\" sobre \"Clientes\""}));
    ASSERT_EQ(largas.size(), 3u);
    EXPECT_NE(largas[0].find("NOMBRE=Ana"), std::string::npos) << largas[0];
    // The client that was never created has no name; the authorisation is still on record.
    EXPECT_EQ(largas[1].find("NOMBRE="), std::string::npos) << largas[1];
    EXPECT_NE(largas[1].find("Autorizador=JEFE"), std::string::npos) << largas[1];
    EXPECT_NE(largas[1].find(" realizada=No"), std::string::npos) << largas[1];
    EXPECT_NE(largas[2].find("NOMBRE=Luis"), std::string::npos) << largas[2];
    for (const std::string& larga : largas)
        EXPECT_NE(larga.find("Autorizador=JEFE"), std::string::npos) << larga;
}

TEST_F(DataObject, AnApplyWritesOnlyItsOwnAuthorisationAndACapturesPendingOneWaitsForItsElement) {
    Derecho("CLI_APLICAR", "Aplicar descuento", true);
    vrn::UsuarioActual = "AUXILIAR";
    ChecadorSeguridad = &Checador(2);
    Clientes clientes;
    clientes.SetDatosSeguridad("CLI_NUEVO", "", "", "", "", "", "", "Clientes", "CLI_APLICAR");
    std::vector<std::string> llamadas;
    clientes.SetFormaProceso([&llamadas](const void*) { return std::make_unique<ProcesoGrabado>(llamadas); });
    // A new client's capture under way: its authorisation waits for the client to exist.
    ASSERT_TRUE(clientes.DerechoAutorizado(nullptr, ooNuevo));
    clientes.Aplicar(nullptr, nullptr, 2);
    EXPECT_EQ(Bitacora("DESCRIPCION_CORTA"), (std::vector<std::string>{"\"Aplicar descuento\" sobre \"Clientes\""}));
    EXPECT_EQ(clientes.ExisteEvento("Nuevo cliente"), 0);
    // The capture ends on its new client, Ana.
    lista_->First();
    clientes.SetDataSetElemento(lista_.get());
    clientes.NotificaFinCaptura(true);
    const std::vector<std::string> largas = Bitacora("CAST(DESCRIPCION_LARGA AS VARCHAR(500))");
    ASSERT_EQ(largas.size(), 2u);
    EXPECT_NE(largas[0].find("NOMBRE=Luis"), std::string::npos) << largas[0];
    EXPECT_NE(largas[1].find("NOMBRE=Ana"), std::string::npos) << largas[1];
    EXPECT_EQ(Bitacora("DESCRIPCION_CORTA")[1], "\"Nuevo cliente\" sobre \"Clientes\"");
}
