// The bases of the data object's screens without a server: what each tells the user or raises
// when a screen does not provide it, the FROM-line test, and the pending authorisations moving from
// the data object that opened a form to the form's own.
#include "FormasDataObjectVrn.h"

#include "DataObjectVrn.h"
#include "DialogosGrabados.h"
#include "PersistorAutorizacionesBitacoraVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vrn;

namespace {

// Exercises the default behaviour of the screen bases with the least a data object needs, its
// element name. One test replaces the dialog service with a recorder and calls the operations on
// bare base objects, some of which show a message while others raise EVrnError. The others check a
// static test on SQL lines and the transfer of queued authorisations between two data objects
// through a form.
class Clientes : public TvrnDataObject {
public:
    std::string NombreElemento(TDatObjCase, TDatObjCardinality) override { return "cliente"; }
};

// The dialog service is global, so it is installed before each test that uses this fixture and
// removed afterwards. Otherwise later tests in the same process would still reach the recorder.
struct ConDialogos : ::testing::Test {
    void SetUp() override { SetServicioDialogos(dialogos); }
    void TearDown() override { SetServicioDialogos(nullptr); }
    std::shared_ptr<vrntest::DialogosGrabados> dialogos = std::make_shared<vrntest::DialogosGrabados>();
};

} // namespace

TEST_F(ConDialogos, WhatTheBasesDoWhenAScreenDoesNotProvideAnOperation) {
    TvrnFormaCapturaBase captura;
    captura.ShowEdit(nullptr, nullptr, true, false, false);
    captura.ShowAltaAutom(nullptr);
    TvrnFormaImpresionBase impresion;
    TvrnFormaProcesoBase proceso;
    TvrnFormaLocalizarBase localizar;
    int id = 0;
    EXPECT_EQ(impresion.ShowReporte(nullptr, 0), mrOk);
    EXPECT_EQ(proceso.ShowProceso(nullptr), mrOk);
    EXPECT_EQ(localizar.Localizar(id), mrOk);
    const std::string a = "Este método debe ser implementado en la forma descendiente!!";
    // The comparison is exact in text and order: edit, automatic entry, report, process, locate.
    // The second message has its own spelling, so it cannot be replaced by the shared constant.
    EXPECT_EQ(dialogos->mensajes,
              (std::vector<std::string>{a, "Este mètodo debe ser implementado en la forma descendiente!!", a, a, a}));
    EXPECT_EQ(dialogos->tipos.front(), mtError);
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // three would have different types and the braced list could not be deduced.
    for (auto llamada :
         {+[](TvrnFormaCapturaBase& f) { f.ModificaDocto(nullptr); }, +[](TvrnFormaCapturaBase& f) { f.CopiaDocto(); },
          +[](TvrnFormaCapturaBase& f) { f.DeleteSel(nullptr, nullptr, false); }}) {
        try {
            llamada(captura);
            ADD_FAILURE() << "no exception";
        } catch (const EVrnError& e) {
            EXPECT_STREQ(e.what(), "Este metodo se debe implementar en la forma descendiente.");
        }
    }
    EXPECT_FALSE(captura.AltaAutom(nullptr));
    EXPECT_TRUE(captura.ValidarDatos(false));
}

TEST(FormasDataObject, TheFromLineDecidesWhetherAStatementReadsATable) {
    struct Caso {
        std::vector<std::string> sql;
        const char* tabla;
        bool es;
    };
    // Case does not matter, and an alias after the table name is ignored. CLIENTES_SAT answers to
    // "clientes", so the name need not match as a whole word. A table that appears only in a JOIN
    // does not count.
    const Caso casos[] = {
        {{"SELECT *", "from clientes c", "WHERE 1=1"}, "CLIENTES", true},
        {{"SELECT IIF(A, 1, 0) FROM X", "FROM CLIENTES"}, "CLIENTES", true}, // the IIF line is skipped
        {{"SELECT *", "FROM", "CLIENTES_SAT"}, "clientes", true},            // FROM alone: the next line
        {{"SELECT *", "FROM"}, "CLIENTES", false},
        {{"SELECT *", "FROM PROVEEDORES", "JOIN CLIENTES"}, "CLIENTES", false},
        {{"SELECT 1"}, "CLIENTES", false},
    };
    // The failure note reads the last SQL line, so a row added here needs at least one line.
    for (const Caso& c : casos)
        EXPECT_EQ(TvrnFormaCapturaBase::EsTablaQuery(c.sql, c.tabla), c.es) << c.sql.back();
}

TEST(FormasDataObject, PendingAuthorisationsMoveToTheFormsDataObject) {
    Clientes fuente, destino;
    TvrnFormaCapturaBase forma;
    // An empty source only points the target at the form's record.
    forma.TransferirEventos(&fuente, &destino);
    EXPECT_EQ(destino.ExisteEvento("Abrir"), -1);
    fuente.SetAutorizadoPor("JEFE");
    fuente.GuardaEventoAutorizacion("\"Abrir\" sobre \"Clientes\"", false, true);
    fuente.GuardaEventoAutorizacion("\"Imprimir\" sobre \"Clientes\"", false, true);
    forma.SetDataObjectFuente(&fuente);
    forma.SetDataObject(&destino);
    // The two setters are enough to trigger the transfer, with no direct call to
    // TransferirEventos. The events leave the source and keep their order in the target, at
    // positions 0 and 1.
    EXPECT_EQ(fuente.ExisteEvento("sobre"), -1);
    EXPECT_EQ(destino.ExisteEvento("Abrir"), 0);
    EXPECT_EQ(destino.ExisteEvento("Imprimir"), 1);
    EXPECT_EQ(destino.PersistorAutorizacionesBitacora()->UltimoEvento().GetDescLarga(), "Autorizador=JEFE\r\n");
    EXPECT_EQ(destino.DataSetElemento(), nullptr);
    // Nothing happens without both ends.
    forma.TransferirEventos(nullptr, &destino);
    // Still position 1: the call with a null source neither removed nor repeated what the target
    // held.
    EXPECT_EQ(destino.ExisteEvento("Imprimir"), 1);
}
