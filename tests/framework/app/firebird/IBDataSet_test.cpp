// The document data set against the real server (tests/fixtures/documento.sql): moving through
// the skip procedures, the id lookups and saved positions with integer, text and two-part keys,
// saving with and without the id generator, the handlers that reject a save, deleting with its
// question and document locks, the edit lock with another workstation holding the row, and the
// message of every save, delete and lock error as real Firebird errors produce it. Each screen
// runs on an attachment of its own, as separate workstations do; its transactions never wait.
#include "IBDataSetVrn.h"

#include "CursorEsperaVrn.h"
#include "DAIBCQuery.h"
#include "DAIBCStoredProc.h"
#include "EscritorioPrueba.h"
#include "IBCErrorVrn.h"
#include "SemaforoVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vrn;

namespace {

// Answers the dialogs from a script, then with the recorder's fixed answer.
class DialogosGuion : public vrntest::DialogosGrabados {
public:
    // The base call comes first, so the request is recorded before the hook runs and before an
    // answer is picked. With guion = {mrRetry, mrCancel} and respuesta = mrNo, three dialogs in a
    // row return mrRetry, mrCancel and mrNo.
    int Muestra(const TSolicitudDialogo& s) override {
        const int fija = DialogosGrabados::Muestra(s);
        // The hook is taken out of the member before it is called. A dialog raised from inside the
        // hook therefore does not run it a second time, and the hook may install a successor.
        if (alPreguntar)
            std::exchange(alPreguntar, nullptr)();
        // The script is looked at after the hook has run, so a hook can still add the answer for
        // the dialog that is up.
        if (guion.empty())
            return fija;
        const int r = guion.front();
        guion.pop_front();
        return r;
    }
    // Answers are used up from the front, one per dialog. What a test leaves here goes to the next
    // dialogs, ahead of the fixed answer.
    std::deque<int> guion;
    // Runs once, while the next dialog is up.
    std::function<void()> alPreguntar;
};

// Counts the calls instead of touching a cursor. TearDown compares the two counters, so a path
// that shows the wait cursor and leaves without restoring it fails the test that took it.
class CursorContado : public IvrnCursorEspera {
public:
    void MuestraEsperaSQL() override { ++mostrado; }
    void Restaura() override { ++restaurado; }
    int mostrado = 0;
    int restaurado = 0;
};

// One screen: the data set with its procedures and transactions on an attachment of its own.
struct Pantalla {
    // The procedures get trProc and the record gets tr. A procedure's transaction is committed
    // after its call, while the record's stays open to read and hold the row, so the two cannot be
    // one.
    explicit Pantalla(TvrnDADatabase& db) {
        tr.SetDefaultDatabase(&db);
        trProc.SetDefaultDatabase(&db);
        // Both procedures are wired here, but a generator is used just where the builder passes
        // gen to SetGenIdStoredProc. Monedas does not, so its tests type the id themselves.
        for (TvrnDAStoredProc* p : {&skip, &gen}) {
            p->SetDatabase(&db);
            p->SetTransaction(&trProc);
        }
        ds.SetDatabase(&db);
        ds.SetTransaction(&tr);
        ds.SetSkipStoredProc(&skip);
        // The screen's own address is the dialog owner. Tests compare it with the Owner of the
        // recorded request to see that the question was put on the right screen.
        ds.SetOwnerDlg(this);
    }
    std::string Campo(const std::string& nombre) const { return ds.FieldByName(nombre)->AsString(); }

    // Members are destroyed in reverse order, so ds goes first, while the procedures and
    // transactions it was given pointers to still exist. Keep the transactions declared above what
    // uses them.
    TvrnDATransaction tr;
    TvrnDATransaction trProc;
    TvrnDAStoredProc skip;
    TvrnDAStoredProc gen;
    TvrnIBDataSet ds;
};

// A row held by another workstation: its transaction changed the row and has not ended.
struct Bloqueo {
    // Runs the statement and leaves its transaction open, which is what keeps the row held. If the
    // row is already held by someone else, ExecQuery throws EIBCError and no Bloqueo comes into
    // being. The test ends the hold through tr, by Commit or Rollback.
    Bloqueo(TvrnDADatabase& db, const std::string& sql) {
        tr.SetDefaultDatabase(&db);
        tr.StartTransaction();
        q.SetDatabase(&db);
        q.SetTransaction(&tr);
        q.SetSQL({sql});
        q.ExecQuery();
    }
    TvrnDATransaction tr;
    TvrnDAQuery q;
};

class IBDataSet : public vrntest::EscritorioPrueba {
protected:
    // documento.sql is loaded after escritorio.sql, so it can rely on what that script created.
    IBDataSet() : EscritorioPrueba("documento.sql") {}

    void SetUp() override {
        EscritorioPrueba::SetUp();
        // A fatal assertion in the base SetUp returns from that function and not from this one, so
        // the result has to be asked for. Leaving here keeps cursor_ null, which TearDown checks.
        if (HasFatalFailure())
            return;
        guion_ = std::make_shared<DialogosGuion>();
        // The scripted service takes the place of the plain recorder the base installed.
        // dialogos_, guion_ and the registered service are then one object, so messages read
        // through any of them are the same.
        dialogos_ = guion_;
        SetServicioDialogos(guion_);
        cursor_ = std::make_shared<CursorContado>();
        SetCursorEspera(cursor_);
    }
    void TearDown() override {
        // Null when SetUp left early; there is nothing to compare or withdraw then.
        if (cursor_) {
            // Every exit, the failing ones too, put the cursor back.
            EXPECT_EQ(cursor_->mostrado, cursor_->restaurado);
            SetCursorEspera(nullptr);
        }
        // Locks, screens and semaphores hold plain pointers to databases owned by conexiones_.
        // They have to be destroyed before the base TearDown clears that vector and lets the
        // database be dropped.
        bloqueos_.clear();
        pantallas_.clear();
        semaforos_.clear();
        EscritorioPrueba::TearDown();
    }

    // The vector holds pointers, so a Pantalla& returned earlier stays valid when another screen
    // is added. Tests rely on this when they keep two or three screens at once.
    Pantalla& NuevaPantalla() {
        pantallas_.push_back(std::make_unique<Pantalla>(Conexion()));
        return *pantallas_.back();
    }

    // The simplest shape: one integer key that is also the id, with a generator to number new
    // rows. Tests that insert a zone leave ZONA_ID empty unless they have detached the generator.
    Pantalla& Zonas() {
        Pantalla& p = NuevaPantalla();
        p.skip.SetStoredProcName("SKIP_ZONAS");
        p.gen.SetStoredProcName("NUEVA_ZONA");
        TvrnIBDataSet& ds = p.ds;
        ds.SetSelectSQL({"SELECT ZONA_ID, NOMBRE, CLAVE, CERRADA FROM ZONAS", "WHERE ZONA_ID = :ZONA_ID"});
        ds.SetInsertSQL(
            {"INSERT INTO ZONAS (ZONA_ID, NOMBRE, CLAVE, CERRADA)", "VALUES (:ZONA_ID, :NOMBRE, :CLAVE, :CERRADA)"});
        // The row is matched by OLD_ZONA_ID, the key it was read with. ZONA_ID is not among the
        // columns set, so an edit here cannot move a record to another key.
        ds.SetUpdateSQL(
            {"UPDATE ZONAS SET NOMBRE = :NOMBRE, CLAVE = :CLAVE, CERRADA = :CERRADA", "WHERE ZONA_ID = :OLD_ZONA_ID"});
        ds.SetDeleteSQL({"DELETE FROM ZONAS WHERE ZONA_ID = :OLD_ZONA_ID"});
        ds.SetNombreTabla("ZONAS");
        ds.SetNombreCampoId("ZONA_ID");
        ds.SetNombreElemento("zona");
        ds.SetNaturalezaElemento(neFemenino);
        ds.SetGenIdStoredProc(&p.gen);
        // Loaded is called last, when the SQL, names and procedures are in place, because a data
        // set with AutoOpen opens inside it.
        ds.Loaded();
        return p;
    }

    // A text key and no generator. This exercises the string form of GotoId and saves in which the
    // id is typed by the user.
    Pantalla& Monedas() {
        Pantalla& p = NuevaPantalla();
        p.skip.SetStoredProcName("SKIP_MONEDAS");
        TvrnIBDataSet& ds = p.ds;
        ds.SetSelectSQL({"SELECT MONEDA_ID, NOMBRE FROM MONEDAS WHERE MONEDA_ID = :MONEDA_ID"});
        ds.SetInsertSQL({"INSERT INTO MONEDAS (MONEDA_ID, NOMBRE) VALUES (:MONEDA_ID, :NOMBRE)"});
        ds.SetUpdateSQL({"UPDATE MONEDAS SET NOMBRE = :NOMBRE WHERE MONEDA_ID = :OLD_MONEDA_ID"});
        ds.SetDeleteSQL({"DELETE FROM MONEDAS WHERE MONEDA_ID = :OLD_MONEDA_ID"});
        ds.SetNombreTabla("MONEDAS");
        ds.SetNombreCampoId("MONEDA_ID");
        ds.SetNombreElemento("moneda");
        ds.SetNaturalezaElemento(neFemenino);
        ds.Loaded();
        return p;
    }

    // Here the key and the id differ: the SELECT, UPDATE and DELETE find the row by SERIE and
    // NUMERO, while NombreCampoId is DOC_ID. GotoId and the saved positions have to get from one
    // to the other.
    Pantalla& Documentos() {
        Pantalla& p = NuevaPantalla();
        p.skip.SetStoredProcName("SKIP_DOCUMENTOS");
        p.gen.SetStoredProcName("NUEVO_DOCUMENTO");
        TvrnIBDataSet& ds = p.ds;
        ds.SetSelectSQL({"SELECT DOC_ID, SERIE, NUMERO, ZONA_ID, FECHA, HORA, IMPORTE, ESTADO, FOLIO_EXTERNO, CUENTA",
                         "FROM DOCUMENTOS WHERE SERIE = :SERIE AND NUMERO = :NUMERO"});
        ds.SetInsertSQL({"INSERT INTO DOCUMENTOS (DOC_ID, SERIE, NUMERO, ZONA_ID, IMPORTE)",
                         "VALUES (:DOC_ID, :SERIE, :NUMERO, :ZONA_ID, :IMPORTE)"});
        ds.SetUpdateSQL({"UPDATE DOCUMENTOS SET ZONA_ID = :ZONA_ID, IMPORTE = :IMPORTE, ESTADO = :ESTADO,",
                         "CUENTA = :CUENTA WHERE SERIE = :OLD_SERIE AND NUMERO = :OLD_NUMERO"});
        ds.SetDeleteSQL({"DELETE FROM DOCUMENTOS WHERE SERIE = :OLD_SERIE AND NUMERO = :OLD_NUMERO"});
        ds.SetNombreTabla("DOCUMENTOS");
        ds.SetNombreCampoId("DOC_ID");
        // No gender is set for this element, and its messages come out masculine ("Este
        // documento"). Together with the feminine "zona" it covers both wordings.
        ds.SetNombreElemento("documento");
        ds.SetGenIdStoredProc(&p.gen);
        // The last entry names a column the SELECT does not return, so opening any Documentos
        // screen also shows that a format without a field does no harm. What the other entries do
        // to a value can be read in the format test at the end.
        ds.SetFormatos({"ESTADO={1=Abierto;2=Cerrado}", "IMPORTE=[15;2;2;N]", "FECHA=D", "HORA=T", "FOLIO_EXTERNO=F",
                        "CUENTA=S-325", "NO_EXISTE=D"});
        ds.Loaded();
        return p;
    }

    // A row of ZONAS or DOCUMENTOS changed, and held, by another workstation.
    Bloqueo& Retiene(const std::string& sql) {
        // Conexion() runs first and its attachment stays in conexiones_ until TearDown, even if
        // the statement then fails. In that case the exception leaves before push_back, and
        // bloqueos_ gains nothing.
        bloqueos_.push_back(std::make_unique<Bloqueo>(Conexion(), sql));
        return *bloqueos_.back();
    }

    // Each semaphore has its own attachment, so two of them compete as two workstations would. The
    // wait is set to 1 so that a test on a busy lock gives up quickly.
    TvrnSemaforo& Semaforo() {
        semaforos_.push_back(std::make_unique<TvrnSemaforo>());
        semaforos_.back()->SetDatabase(&Conexion());
        semaforos_.back()->SetSegundosEspera(1);
        return *semaforos_.back();
    }

    // Returns a copy, so a list or size taken before an operation does not change as more dialogs
    // are recorded.
    std::vector<std::string> Mensajes() const { return guion_->mensajes; }
    // The placeholder avoids calling back() on an empty vector and makes a failed comparison show
    // that no dialog appeared at all.
    std::string UltimoMensaje() const { return guion_->mensajes.empty() ? "<ninguno>" : guion_->mensajes.back(); }

    std::shared_ptr<DialogosGuion> guion_;
    std::shared_ptr<CursorContado> cursor_;
    std::vector<std::unique_ptr<TvrnSemaforo>> semaforos_;
    std::vector<std::unique_ptr<Bloqueo>> bloqueos_;
    std::vector<std::unique_ptr<Pantalla>> pantallas_;
};

// -- moving ---------------------------------------------------------------------------------------

TEST_F(IBDataSet, SkipMovesThroughTheRecordsAndStopsAtTheEnds) {
    Pantalla& z = Zonas();
    TvrnIBDataSet& ds = z.ds;
    EXPECT_FALSE(ds.Active());
    // The data set is still closed here; a move opens it. The key comes from the skip procedure,
    // in trProc, and the record is then read in tr, which stays active.
    ASSERT_TRUE(ds.GetFirst());
    EXPECT_EQ(z.Campo("ZONA_ID"), "10");
    EXPECT_EQ(z.Campo("NOMBRE"), "Norte");
    EXPECT_FALSE(z.trProc.Active()) << "the skip procedure's transaction is committed";
    EXPECT_TRUE(z.tr.Active());
    // At the first record there is nothing before it: the result is false and record 10 stays
    // loaded, not an empty data set.
    EXPECT_FALSE(ds.GetPrev());
    EXPECT_EQ(z.Campo("ZONA_ID"), "10");
    std::vector<std::string> vistos;
    // Starting at 10, the loop collects 20, 30 and 40; the fourth call returns false and ends it.
    // The failed move does not clear the record, which the check on 40 below depends on.
    while (ds.GetNext())
        vistos.push_back(z.Campo("ZONA_ID"));
    EXPECT_EQ(vistos, (std::vector<std::string>{"20", "30", "40"}));
    EXPECT_EQ(z.Campo("ZONA_ID"), "40") << "the last record stays loaded";
    ASSERT_TRUE(ds.GetPrev());
    EXPECT_EQ(z.Campo("ZONA_ID"), "30");
    // GetRec reads the current record again without moving, so the id is still 30.
    ASSERT_TRUE(ds.GetRec());
    EXPECT_EQ(z.Campo("ZONA_ID"), "30");
    ASSERT_TRUE(ds.GetLast());
    EXPECT_EQ(z.Campo("ZONA_ID"), "40");
    // Without this, the comparison in TearDown could pass as 0 equal to 0 and prove nothing about
    // the cursor.
    EXPECT_GT(cursor_->mostrado, 0);

    // A record the handler refuses is loaded but reported as not accepted.
    ds.OnRegistroLeido = [&](const void* sender, bool& error) {
        EXPECT_EQ(sender, &ds);
        error = ds.FieldByName("ZONA_ID")->AsInteger() == 10;
    };
    // GetFirst loads 10 and returns false because the handler flags it. The position has moved all
    // the same: the next call goes from 10 to 20, which the handler accepts.
    EXPECT_FALSE(ds.GetFirst());
    EXPECT_TRUE(ds.GetNext());
    EXPECT_EQ(z.Campo("ZONA_ID"), "20");

    // Closed, it moves from the saved key.
    ds.SalvaIdActual();
    ds.Close();
    // The key saved was 20, so the move lands on 30. Had the position been lost on closing, the
    // move could not have started from 20.
    ASSERT_TRUE(ds.GetNext());
    EXPECT_EQ(z.Campo("ZONA_ID"), "30");
}

TEST_F(IBDataSet, AnEmptyTableOpensEmptyAndReportsNoRecord) {
    Ejecuta({"DELETE FROM MONEDAS"});
    Pantalla& m = Monedas();
    // No record and no data set are different things: the move returns false, yet the query has
    // been run with the null key the procedure gave back, so the data set is open with no rows.
    EXPECT_FALSE(m.ds.GetFirst());
    EXPECT_TRUE(m.ds.Active()) << "opened with the procedure's empty outputs";
    EXPECT_TRUE(m.ds.IsEmpty());
    EXPECT_FALSE(m.ds.GetNext());
    EXPECT_FALSE(m.ds.GetLast());
    EXPECT_TRUE(m.ds.IsEmpty());
}

TEST_F(IBDataSet, AProcedureInTheRecordsOwnTransactionIsRefused) {
    // Its commit after each call would commit the record's unfinished work with it.
    Pantalla& m = Monedas();
    // Puts the skip procedure in the record's transaction, the arrangement that the constructor of
    // Pantalla avoids.
    m.skip.SetTransaction(&m.tr);
    EXPECT_THROW(m.ds.GetFirst(), EVrnError);
    m.skip.SetTransaction(&m.trProc);
    // After the refusal the same data set works once the procedure has its own transaction back,
    // so the exception left nothing half done in it.
    EXPECT_TRUE(m.ds.GetFirst());
}

TEST_F(IBDataSet, LookupsBySingleTextAndTwoPartKeys) {
    Pantalla& z = Zonas();
    ASSERT_TRUE(z.ds.GotoId(30));
    EXPECT_EQ(z.Campo("NOMBRE"), "Sur");
    EXPECT_FALSE(z.ds.GotoId(99));

    Pantalla& m = Monedas();
    ASSERT_TRUE(m.ds.GotoId(std::string("MXN")));
    EXPECT_EQ(m.Campo("NOMBRE"), "Peso");
    EXPECT_FALSE(m.ds.GotoId(std::string("JPY")));

    // The document's key has two parts; its id is a column of its own.
    Pantalla& d = Documentos();
    // 502 is an id, not a key: it has to be turned into SERIE A, NUMERO 2 before the SELECT can
    // find the row.
    ASSERT_TRUE(d.ds.GotoId(502));
    EXPECT_EQ(d.Campo("SERIE") + d.Campo("NUMERO"), "A2");
    // Moves follow the two-part key: A1 (501), A2 (502), B1 (503). After B1 there is nothing, and
    // one step back gives 502.
    ASSERT_TRUE(d.ds.GetNext());
    EXPECT_EQ(d.Campo("SERIE") + d.Campo("NUMERO"), "B1");
    EXPECT_FALSE(d.ds.GetNext());
    ASSERT_TRUE(d.ds.GetPrev());
    EXPECT_EQ(d.Campo("DOC_ID"), "502");

    // From a list of the same workstation, and back.
    TvrnDADataset lista;
    lista.SetDatabase(z.ds.Database());
    lista.SetTransaction(&z.tr);
    lista.SetSelectSQL({"SELECT ZONA_ID, NOMBRE FROM ZONAS ORDER BY ZONA_ID"});
    lista.Open();
    // Opening leaves the list on zone 10 and Next takes it to 20. GotoCurrent must then follow the
    // list's current row, not its first one.
    lista.Next();
    ASSERT_TRUE(z.ds.GotoCurrent(lista));
    EXPECT_EQ(z.Campo("ZONA_ID"), "20");
    lista.Open();
    ASSERT_TRUE(z.ds.GotoId(40));
    // The opposite direction: GotoId moved the screen to 40 while the list stayed where it was,
    // and Sincroniza brings the list's cursor to the row with the same id.
    z.ds.Sincroniza(lista);
    EXPECT_EQ(lista.FieldByName("ZONA_ID")->AsString(), "40");
    lista.Close();

    TvrnDADataset listaDocs;
    listaDocs.SetDatabase(d.ds.Database());
    listaDocs.SetTransaction(&d.tr);
    listaDocs.SetSelectSQL({"SELECT DOC_ID, SERIE, NUMERO FROM DOCUMENTOS ORDER BY DOC_ID"});
    listaDocs.Open();
    d.ds.GetLast();
    // The screen is on its last document, B1, whose id is 503, so the list has to go to its third
    // row. First then takes it back to 501 for the return trip.
    d.ds.Sincroniza(listaDocs);
    EXPECT_EQ(listaDocs.FieldByName("DOC_ID")->AsString(), "503");
    listaDocs.First();
    ASSERT_TRUE(d.ds.GotoCurrent(listaDocs));
    EXPECT_EQ(d.Campo("DOC_ID"), "501");
    listaDocs.Close();
}

TEST_F(IBDataSet, SavedPositionsComeBackThroughTheKeyOrTheId) {
    Pantalla& m = Monedas();
    ASSERT_TRUE(m.ds.GotoId(std::string("MXN")));
    // Two positions are kept side by side: MXN goes into the first, then USD, the last record,
    // into the second. Both are recalled later, which shows that neither the second save nor the
    // moves in between overwrote the first.
    m.ds.SalvaIdActual();
    ASSERT_TRUE(m.ds.GetLast());
    m.ds.SalvaIdRepos();
    ASSERT_TRUE(m.ds.GetFirst());
    ASSERT_TRUE(m.ds.SkipIdActual());
    EXPECT_EQ(m.Campo("MONEDA_ID"), "MXN");
    ASSERT_TRUE(m.ds.SkipIdRepos());
    EXPECT_EQ(m.Campo("MONEDA_ID"), "USD");
    Ejecuta({"DELETE FROM MONEDAS WHERE MONEDA_ID = 'MXN'"});
    // The row has been deleted and its text id is found nowhere, so the return fails with false
    // instead of landing on a neighbour.
    EXPECT_FALSE(m.ds.SkipIdActual());

    // An integer id that changed its key is found again through the id.
    Pantalla& d = Documentos();
    ASSERT_TRUE(d.ds.GotoId(503));
    d.ds.SalvaIdActual();
    // The position was saved as key B1 with id 503. After this change no row has key B1, so the
    // search by key fails and the one by DOC_ID finds the row as C1.
    Ejecuta({"UPDATE DOCUMENTOS SET SERIE = 'C' WHERE DOC_ID = 503"});
    ASSERT_TRUE(d.ds.SkipIdActual());
    EXPECT_EQ(d.Campo("SERIE") + d.Campo("NUMERO"), "C1");
}

TEST_F(IBDataSet, ADataSetOnABaseCopiesItsSettingsAndOpensWhenLoaded) {
    Pantalla& z = Zonas();
    z.ds.SetFormatos({"CERRADA={0=No;1=Si}"});
    // The base gets its formats and question before the copy is attached, and the checks below
    // look for both on the copy.
    z.ds.SetMsgEliminar("¿Borrar?");
    Pantalla& copia = NuevaPantalla();
    // Gives the copy's own skip procedure a name of its own. The check on SkipStoredProc below
    // shows that the base's procedure has replaced it.
    copia.skip.SetStoredProcName("NO_SE_USA");
    copia.ds.SetDataSetBase(&z.ds);
    // The database is among what it copies: the transaction goes with it.
    EXPECT_EQ(copia.ds.Database(), z.ds.Database());
    // The builder had tied tr to the copy's first attachment. A transaction has to be on the same
    // database as the data set using it, so it is moved before anything opens.
    copia.tr.SetDefaultDatabase(z.ds.Database());
    copia.ds.SetAutoOpen(true);
    // AutoOpen runs the SELECT inside Loaded with the parameters as they stand, so the key has to
    // be set before that call. With 30 the copy opens on "Sur".
    copia.ds.ParamByName("ZONA_ID")->SetAsInteger(30);
    copia.ds.Loaded();
    ASSERT_TRUE(copia.ds.Active()) << "AutoOpen";
    EXPECT_TRUE(copia.tr.Active());
    EXPECT_EQ(copia.Campo("NOMBRE"), "Sur");
    EXPECT_EQ(copia.ds.FieldByName("CERRADA")->DisplayText(), "Si");
    EXPECT_EQ(copia.ds.SkipStoredProc(), &z.skip) << "the base's procedures";
    // The argument chooses the capital: true gives "Esta zona" for the start of a sentence, false
    // gives "este distrito" for the middle of one. NatChar gives the matching ending, 'a' or 'o'.
    EXPECT_EQ(copia.ds.EsteElemento(true), "Esta zona");
    EXPECT_EQ(copia.ds.ElElemento(true), "La zona");
    EXPECT_EQ(copia.ds.NatChar(), 'a');
    EXPECT_EQ(copia.ds.MsgEliminar(), "¿Borrar?");
    ASSERT_TRUE(copia.ds.GotoId(40));
    EXPECT_EQ(copia.Campo("NOMBRE"), "Oeste");
    copia.ds.SetNaturalezaElemento(neMasculino);
    copia.ds.SetNombreElemento("distrito");
    EXPECT_EQ(copia.ds.ElElemento(false), "el distrito");
    EXPECT_EQ(copia.ds.EsteElemento(false), "este distrito");
    EXPECT_EQ(copia.ds.NatChar(), 'o');
}

// -- saving ---------------------------------------------------------------------------------------

TEST_F(IBDataSet, ANewRecordTakesTheGeneratedIdAndIsReadAgainAfterTheCommit) {
    Pantalla& z = Zonas();
    int despues = 0;
    z.ds.AfterGuardar = [&](const void* sender) {
        EXPECT_EQ(sender, &z.ds);
        ++despues;
    };
    ASSERT_TRUE(z.ds.GetFirst());
    z.ds.Insert();
    z.ds.FieldByName("NOMBRE")->SetAsString("Este");
    z.ds.FieldByName("CLAVE")->SetAsString("E");
    // With false the save is final: the id is taken from the generator, the row is inserted and
    // committed, and the record is read again, so values set by the database show up in the
    // fields.
    ASSERT_TRUE(z.ds.Guardar(false));
    EXPECT_EQ(z.ds.LastGuardarError(), 0);
    EXPECT_EQ(despues, 1);
    EXPECT_EQ(z.ds.State(), dsBrowse);
    const std::string id = z.Campo("ZONA_ID");
    // GEN_ID with a step of 0 returns the sequence's present value without advancing it, so it
    // equals the id just handed out.
    EXPECT_EQ(id, Valor("SELECT GEN_ID(SEQ_ZONAS, 0) FROM RDB$DATABASE"));
    EXPECT_EQ(z.Campo("CERRADA"), "0") << "the column's default";
    EXPECT_EQ(Valor("SELECT NOMBRE FROM ZONAS WHERE ZONA_ID = " + id), "Este");
    EXPECT_FALSE(z.ds.EnModificar());

    // An edit of an existing record.
    ASSERT_TRUE(z.ds.GotoId(40));
    // Takes the row lock and enters edit state in one step. The final save that follows ends both.
    ASSERT_TRUE(z.ds.LockRegistroActual(&z, true));
    z.ds.FieldByName("NOMBRE")->SetAsString("Poniente");
    ASSERT_TRUE(z.ds.Guardar(false));
    EXPECT_EQ(Valor("SELECT NOMBRE FROM ZONAS WHERE ZONA_ID = 40"), "Poniente");
    EXPECT_EQ(z.Campo("NOMBRE"), "Poniente");
    EXPECT_FALSE(z.ds.EnModificar());
    EXPECT_TRUE(Mensajes().empty());
}

TEST_F(IBDataSet, PostEditKeepsTheNewRecordUncommittedUntilTheNextSave) {
    Pantalla& d = Documentos();
    ASSERT_TRUE(d.ds.GetFirst());
    d.ds.Insert();
    d.ds.FieldByName("SERIE")->SetAsString("C");
    d.ds.FieldByName("NUMERO")->SetAsInteger(1);
    d.ds.FieldByName("ZONA_ID")->SetAsInteger(20);
    // With true the row is sent to the server but not committed, and the record stays open in edit
    // state. A screen can go on working on a document that already has its number.
    ASSERT_TRUE(d.ds.Guardar(true));
    EXPECT_TRUE(d.ds.EnPostEdit());
    EXPECT_EQ(d.ds.State(), dsEdit);
    // The two counts below are read on another attachment. FOLIOS_USADOS already has its row,
    // because the generator ran and committed in trProc, while DOCUMENTOS shows nothing, because
    // tr is still open.
    const std::string id = d.Campo("DOC_ID");
    EXPECT_EQ(id, Valor("SELECT GEN_ID(SEQ_DOCUMENTOS, 0) FROM RDB$DATABASE"));
    // The generator committed its own work; the document waits for the next save.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FOLIOS_USADOS WHERE DOC_ID = " + id), "1");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM DOCUMENTOS WHERE DOC_ID = " + id), "0");

    // The text passes through the IMPORTE format, which accepts the thousands comma and rounds to
    // two decimals: 1,500.255 becomes 1500.26. The CAST to six decimals below would expose any
    // digits kept beyond that.
    d.ds.FieldByName("IMPORTE")->SetText("1,500.255");
    ASSERT_TRUE(d.ds.Guardar(false));
    EXPECT_FALSE(d.ds.EnPostEdit());
    EXPECT_EQ(d.ds.LastGuardarError(), 0);
    EXPECT_EQ(d.Campo("DOC_ID"), id);
    EXPECT_EQ(Valor("SELECT CAST(IMPORTE AS NUMERIC(18, 6)) FROM DOCUMENTOS WHERE DOC_ID = " + id), "1500.260000");
    // The second save updates the row already posted and does not call the generator again;
    // otherwise there would be two rows here.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FOLIOS_USADOS"), "1") << "one number for one document";
}

TEST_F(IBDataSet, AFailingGeneratorIsCommittedAndReportedThroughTheSaveTable) {
    Pantalla& d = Documentos();
    int errores = 0;
    d.ds.OnGuardarError = [&](const void*) { ++errores; };
    ASSERT_TRUE(d.ds.GetFirst());
    // Replaces the working generator with one that raises an exception. The failure comes before
    // any insert, but it is reported with the same code, 6, as an exception raised by the save
    // itself.
    d.gen.SetStoredProcName("FOLIO_AGOTADO");
    d.ds.Insert();
    d.ds.FieldByName("SERIE")->SetAsString("C");
    EXPECT_FALSE(d.ds.Guardar(false));
    EXPECT_EQ(d.ds.LastGuardarError(), 6);
    EXPECT_EQ(errores, 1);
    EXPECT_EQ(UltimoMensaje(), "No es posible guardar este documento.\rexception 3\r\nEX_FOLIOS_AGOTADOS\r\nNo quedan "
                               "folios\r\nAt procedure 'FOLIO_AGOTADO' line: 5, col: 5");
    // The procedure's transaction is ended on failure as well, so nothing stays open in trProc and
    // the generator can be called again.
    EXPECT_FALSE(d.trProc.Active());
    EXPECT_EQ(d.ds.State(), dsInsert) << "the typing stays for another try";

    // A generator that works commits its number even when the save then fails.
    d.gen.SetStoredProcName("NUEVO_DOCUMENTO");
    // The record is still in insert state with SERIE "C" from the first try, so NUMERO and ZONA_ID
    // are all that need adding. Zone 99 does not exist, which makes the foreign key refuse the row
    // with code 7.
    d.ds.FieldByName("NUMERO")->SetAsInteger(9);
    d.ds.FieldByName("ZONA_ID")->SetAsInteger(99);
    EXPECT_FALSE(d.ds.Guardar(true));
    EXPECT_EQ(d.ds.LastGuardarError(), 7);
    // The number was committed before the insert failed, so it is used up although no document
    // carries it.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FOLIOS_USADOS"), "1");
    EXPECT_TRUE(d.ds.FieldByName("DOC_ID")->IsNull()) << "a PostEdit save forgets the number it did not use";
    EXPECT_FALSE(d.ds.EnModificar());
}

TEST_F(IBDataSet, ARejectedEditOfARecordDeletedMeanwhileMovesAwayWithCode2) {
    Pantalla& z = Zonas();
    ASSERT_TRUE(z.ds.GotoId(40));
    // Edit changes the state without taking the row lock, unlike LockRegistroActual. That is why
    // the delete from another attachment below can go through.
    z.ds.Edit();
    z.ds.FieldByName("NOMBRE")->SetAsString("Poniente");
    Ejecuta({"DELETE FROM ZONAS WHERE ZONA_ID = 40"});
    z.ds.OnGuardar = [&](const void* sender, bool esAlta, bool& error) {
        EXPECT_EQ(sender, &z.ds);
        EXPECT_FALSE(esAlta);
        error = true;
    };
    // The refusal makes the data set read the record again. Zone 40 is no longer there, so the
    // result is code 2 with the "eliminada" message, not a plain rejection.
    EXPECT_FALSE(z.ds.Guardar(false));
    EXPECT_EQ(z.ds.LastGuardarError(), 2);
    EXPECT_EQ(Mensajes(), std::vector<std::string>{"Esta zona acaba de ser eliminada por otro usuario."});
    EXPECT_EQ(guion_->solicitudes.back().Owner, &z);
    EXPECT_EQ(z.Campo("ZONA_ID"), "30") << "moved to the previous record";
    EXPECT_FALSE(z.ds.EnModificar());

    // The handler may keep the message from showing.
    ASSERT_TRUE(z.ds.GotoId(30));
    z.ds.SalvaIdActual();
    // Turning the message off from inside the handler affects the save in progress: the result
    // code is still 2, but no second dialog is recorded.
    z.ds.OnGuardar = [&](const void*, bool, bool& error) {
        error = true;
        z.ds.SetMostrarMsgError(false);
    };
    // ZONAS_BUD refuses changes to zone 30 with EX_ZONA_CERRADA, so it has to be switched off
    // before the delete can work.
    Ejecuta({"ALTER TRIGGER ZONAS_BUD INACTIVE", "DELETE FROM ZONAS WHERE ZONA_ID = 30"});
    z.ds.Edit();
    EXPECT_FALSE(z.ds.Guardar(false));
    EXPECT_EQ(z.ds.LastGuardarError(), 2);
    EXPECT_EQ(Mensajes().size(), 1u);
    EXPECT_EQ(z.Campo("ZONA_ID"), "20");
}

TEST_F(IBDataSet, ARejectedNewRecordIsInsertedAgainWithWhatWasTyped) {
    Pantalla& z = Zonas();
    ASSERT_TRUE(z.ds.GetFirst());
    bool rechaza = true;
    // rechaza is captured by reference, so the same handler can refuse the first save and let the
    // second one through.
    z.ds.OnGuardar = [&](const void*, bool esAlta, bool& error) {
        EXPECT_TRUE(esAlta);
        error = rechaza;
    };
    z.ds.Insert();
    z.ds.FieldByName("NOMBRE")->SetAsString("Este");
    z.ds.FieldByName("CLAVE")->SetAsString("E");
    // The insert is undone and the record goes back to insert state, with code 3. NOMBRE and CLAVE
    // are put back as typed, while the generated id is cleared so that a stale number is not used
    // again. No dialog is shown for this.
    EXPECT_FALSE(z.ds.Guardar(false));
    EXPECT_EQ(z.ds.LastGuardarError(), 3);
    EXPECT_TRUE(z.ds.EnModificar());
    EXPECT_EQ(z.ds.State(), dsInsert);
    EXPECT_TRUE(z.ds.FieldByName("ZONA_ID")->IsNull()) << "the next save numbers it anew";
    EXPECT_EQ(z.Campo("NOMBRE"), "Este");
    EXPECT_EQ(z.Campo("CLAVE"), "E");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM ZONAS WHERE NOMBRE = 'Este'"), "0");
    EXPECT_TRUE(Mensajes().empty());

    rechaza = false;
    ASSERT_TRUE(z.ds.Guardar(false));
    EXPECT_EQ(z.Campo("ZONA_ID"), Valor("SELECT ZONA_ID FROM ZONAS WHERE NOMBRE = 'Este'"));

    // Saved first with PostEdit and no generator, it is still a new record when rejected.
    z.ds.SetGenIdStoredProc(nullptr);
    z.ds.OnGuardar = [&](const void*, bool, bool& error) { error = true; };
    z.ds.Insert();
    z.ds.FieldByName("ZONA_ID")->SetAsInteger(50);
    z.ds.FieldByName("NOMBRE")->SetAsString("Isla");
    // The handler now refuses every time, yet this save succeeds: its refusal does not stop a
    // PostEdit save. It takes effect in the final save that follows.
    ASSERT_TRUE(z.ds.Guardar(true));
    ASSERT_TRUE(z.ds.EnPostEdit());
    EXPECT_FALSE(z.ds.Guardar(false));
    EXPECT_EQ(z.ds.LastGuardarError(), 3);
    // Before the final save the state was dsEdit, because the row had been posted. Undoing the
    // transaction removed that row, so going back to edit would leave nothing to update; the
    // record has to be an insert again.
    EXPECT_EQ(z.ds.State(), dsInsert);
    EXPECT_EQ(z.Campo("NOMBRE"), "Isla");
    EXPECT_TRUE(Mensajes().empty());
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM ZONAS WHERE ZONA_ID = 50"), "0");
}

TEST_F(IBDataSet, ADuplicateWithoutTheWarningReachesTheCaller) {
    Pantalla& z = Zonas();
    ASSERT_TRUE(z.ds.GetFirst());
    // Turns off the translation of duplicates. Instead of a dialog and code 4, the server's error
    // leaves Guardar as an exception.
    z.ds.SetAvisarDuplicado(false);
    z.ds.Insert();
    z.ds.FieldByName("NOMBRE")->SetAsString("Norte");
    try {
        z.ds.Guardar(false);
        // Reached just when nothing was thrown. Without it a silent success would pass, since the
        // checks are in the catch block.
        FAIL() << "the duplicate did not reach the caller";
    } catch (const EIBCError& e) {
        EXPECT_EQ(e.ErrorNumber(), 335544665);
    }
    // The error was handed on and not turned into a result code, so LastGuardarError stays at 0. A
    // caller that switches the warning off has to catch the exception and cannot rely on the code.
    EXPECT_EQ(z.ds.LastGuardarError(), 0);
    EXPECT_TRUE(Mensajes().empty());

    // So does the database's own duplicate-key exception.
    Pantalla& m = Monedas();
    m.ds.SetAvisarDuplicado(false);
    ASSERT_TRUE(m.ds.GetFirst());
    m.ds.Insert();
    m.ds.FieldByName("MONEDA_ID")->SetAsString("EUA");
    m.ds.FieldByName("NOMBRE")->SetAsString("EURO");
    EXPECT_THROW(m.ds.Guardar(false), EIBCError);
    EXPECT_EQ(m.ds.LastGuardarError(), 0);
}

// -- deleting -------------------------------------------------------------------------------------

TEST_F(IBDataSet, DeleteAsksCommitsAndMovesToTheNextRecord) {
    Pantalla& z = Zonas();
    std::vector<std::string> eventos;
    // Each handler adds its name to a shared list. The order is checked after the real delete, and
    // the list must still be empty after an answer of No.
    z.ds.BeforeEliminar = [&](const void* sender, bool&) {
        EXPECT_EQ(sender, &z.ds);
        eventos.push_back("antes");
    };
    z.ds.OnValidaEliminar = [&](const void*, bool&) { eventos.push_back("valida"); };
    z.ds.OnEliminar = [&](const void*, bool&) { eventos.push_back("elimina"); };
    z.ds.AfterEliminar = [&](const void*) { eventos.push_back("despues"); };

    // Answered No: nothing is deleted, and the transaction starts again, which frees the lock.
    ASSERT_TRUE(z.ds.GotoId(40));
    // Holds the row first, so that the test can see whether answering No lets it go.
    ASSERT_TRUE(z.ds.LockRegistroActual(&z, true));
    guion_->respuesta = mrNo;
    EXPECT_FALSE(z.ds.Eliminar());
    EXPECT_EQ(Mensajes(), std::vector<std::string>{"¿Desea eliminar permanentemente esta zona?"});
    // The default button is No, so a careless Enter does not delete.
    EXPECT_EQ(guion_->solicitudes.back().BotonPorOmision, bdNo);
    EXPECT_TRUE(eventos.empty());
    EXPECT_FALSE(z.ds.EnModificar());
    EXPECT_EQ(z.Campo("ZONA_ID"), "40");
    // Another workstation can take and commit the row, which proves the lock is gone. It writes
    // the name the row already has, so the later steps find the same data.
    EXPECT_NO_THROW(Retiene("UPDATE ZONAS SET NOMBRE = 'Oeste' WHERE ZONA_ID = 40").tr.Commit());

    guion_->respuesta = mrYes;
    // The text replaces the standard question, and the blanks around it are trimmed before it is
    // shown.
    z.ds.SetMsgEliminar("  ¿Borrar la zona Oeste?  ");
    ASSERT_TRUE(z.ds.Eliminar());
    EXPECT_EQ(UltimoMensaje(), "¿Borrar la zona Oeste?");
    EXPECT_EQ(eventos, (std::vector<std::string>{"antes", "valida", "elimina", "despues"}));
    EXPECT_EQ(z.ds.LastEliminarError(), 0);
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM ZONAS WHERE ZONA_ID = 40"), "0");
    EXPECT_EQ(z.Campo("ZONA_ID"), "30") << "no next record: the last one";

    // A handler's refusal rolls the delete back and reads the record again.
    z.ds.SetConfirmaElim(false);
    z.ds.OnEliminar = [&](const void*, bool& error) { error = true; };
    ASSERT_TRUE(z.ds.GotoId(20));
    // The documents of zone 20 go first; otherwise the foreign key would stop the delete and the
    // handler's refusal would not be what is tested.
    Ejecuta({"DELETE FROM DOCUMENTOS WHERE ZONA_ID = 20"});
    const std::size_t preguntas = Mensajes().size();
    EXPECT_FALSE(z.ds.Eliminar());
    EXPECT_EQ(Mensajes().size(), preguntas) << "no question without ConfirmaElim";
    EXPECT_EQ(z.Campo("ZONA_ID"), "20");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM ZONAS WHERE ZONA_ID = 20"), "1");

    // A record another workstation deleted meanwhile is reported once the data set reads again.
    z.ds.OnEliminar = nullptr;
    // The other workstation's delete is made to happen in the middle of this one. The refusal
    // forces a new read, which finds no zone 20, so the code is 2 and the data set moves on to 30.
    z.ds.BeforeEliminar = [&](const void*, bool& error) {
        Ejecuta({"DELETE FROM ZONAS WHERE ZONA_ID = 20"});
        error = true;
    };
    EXPECT_FALSE(z.ds.Eliminar());
    EXPECT_EQ(z.ds.LastEliminarError(), 2);
    EXPECT_EQ(UltimoMensaje(), "Esta zona acaba de ser eliminada por otro usuario.");
    EXPECT_EQ(z.Campo("ZONA_ID"), "30");
}

TEST_F(IBDataSet, DocumentLocksGuardTheDeleteAndAreReleasedAfterIt) {
    Pantalla& d = Documentos();
    // propio belongs to the screen and otro plays the other workstation. They are on separate
    // attachments, so a lock taken by one is busy for the other.
    TvrnSemaforo& propio = Semaforo();
    TvrnSemaforo& otro = Semaforo();
    d.ds.SetEsDocumento(true);
    d.ds.SetSemaforo(&propio);
    d.ds.SetPrefijoSemaforo("DOC");
    // The lock's name is built from the prefix and this field's value: document 501 gives
    // "@DOC-501", as the message below shows.
    d.ds.SetCampoClaveSemaforo("DOC_ID");
    d.ds.SetConfirmaElim(false);
    ASSERT_TRUE(d.ds.GotoId(501));

    otro.GetSemaforoObjeto("DOC", 501);
    try {
        d.ds.Eliminar();
        // FAIL stops the test here if the delete returned normally. The database error is caught
        // ahead of EVrnError so that it is not mistaken for the framework's own busy-lock message.
        FAIL() << "the delete went on without its lock";
    } catch (const EIBCError& e) {
        FAIL() << "the busy lock came as a database error: " << e.what();
    } catch (const EVrnError& e) {
        EXPECT_EQ(std::string(e.what()), "No se pudo tomar el semáforo @DOC-501.\rEspere unos segundos y reintente "
                                         "la operación.\r\rGetSemaforos: [@DOC-501], Semáforo ocupado: [@DOC-501]");
    }
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM DOCUMENTOS WHERE DOC_ID = 501"), "1");

    // Another document is not held by that lock; the lock is let go after the delete.
    ASSERT_TRUE(d.ds.GotoId(503));
    ASSERT_TRUE(d.ds.Eliminar());
    EXPECT_FALSE(propio.TieneSemaforosTomados());
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM DOCUMENTOS WHERE DOC_ID = 503"), "0");

    // Without a key field: one lock for every document.
    d.ds.SetCampoClaveSemaforo("");
    d.ds.SetPrefijoSemaforo("DOCUMENTOS");
    ASSERT_TRUE(otro.GetSemaforoNoWait("DOCUMENTOS"));
    ASSERT_TRUE(d.ds.GotoId(502));
    EXPECT_THROW(d.ds.Eliminar(), EVrnError);
    otro.RelSemaforos();
    ASSERT_TRUE(d.ds.Eliminar());
    // Three documents to begin with, less 503 and 502, leaves 501.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM DOCUMENTOS"), "1");
}

TEST_F(IBDataSet, DeletingInTheCallersTransactionLeavesTheCommitToIt) {
    Pantalla& z = Zonas();
    // The address of this variable serves as the caller's identity. It must come back unchanged as
    // the handler's sender and as the owner of the dialogs.
    const int dueno = 0;
    z.ds.BeforeEliminar = [&](const void* sender, bool&) { EXPECT_EQ(sender, &dueno); };
    ASSERT_TRUE(z.ds.GotoId(40));
    ASSERT_TRUE(z.ds.LockRegistroActual(&dueno, true));
    // Deletes in the open transaction and does not commit. The other attachment counts 1 until
    // z.tr.Commit() below, then 0.
    ASSERT_TRUE(z.ds.EliminaRegistroActual(&dueno));
    EXPECT_FALSE(z.ds.EnModificar());
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM ZONAS WHERE ZONA_ID = 40"), "1");
    z.tr.Commit();
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM ZONAS WHERE ZONA_ID = 40"), "0");

    ASSERT_TRUE(z.ds.GotoId(10));
    // Zone 10 is still used by other rows, so the foreign key refuses. The dialog appears with the
    // caller as owner, but LastEliminarError stays 0: here the caller has the return value to go
    // by.
    EXPECT_FALSE(z.ds.EliminaRegistroActual(&dueno));
    EXPECT_EQ(UltimoMensaje(), "No es posible eliminar esta zona porque la tiene asignada otra carpeta del sistema.");
    EXPECT_EQ(guion_->solicitudes.back().Owner, &dueno);
    EXPECT_EQ(z.ds.LastEliminarError(), 0);

    z.ds.BeforeEliminar = [](const void*, bool& error) { error = true; };
    EXPECT_FALSE(z.ds.EliminaRegistroActual(&dueno));
    // Commits whatever the refused call might have left pending. Zone 10 is still there, so
    // BeforeEliminar stopped the delete before it was carried out.
    z.tr.Commit();
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM ZONAS WHERE ZONA_ID = 10"), "1");
}

// -- locking and cancelling -----------------------------------------------------------------------

TEST_F(IBDataSet, TheEditLockHoldsTheRowAndReportsWhyItCannot) {
    Pantalla& z = Zonas();
    const int dueno = 0;
    ASSERT_TRUE(z.ds.GotoId(40));
    ASSERT_TRUE(z.ds.LockRegistroActual(&dueno, true));
    EXPECT_TRUE(z.ds.EnModificar());
    EXPECT_EQ(z.ds.State(), dsEdit);
    EXPECT_EQ(z.ds.LastLockError(), 0);
    // The row is really held: another workstation cannot change it.
    EXPECT_THROW(Retiene("UPDATE ZONAS SET NOMBRE = 'X' WHERE ZONA_ID = 40"), EIBCError);
    // A record already being modified cannot be locked again. The call returns false with code 3
    // and leaves the first lock in place.
    EXPECT_FALSE(z.ds.LockRegistroActual(&dueno, true));
    EXPECT_EQ(z.ds.LastLockError(), 3);

    int cancelado = 0;
    z.ds.OnCancelar = [&](const void* sender) {
        EXPECT_EQ(sender, &z.ds);
        ++cancelado;
    };
    z.ds.FieldByName("NOMBRE")->SetAsString("Poniente");
    // Drops what was typed, reads the record again ("Oeste") and ends the transaction. The Retiene
    // below succeeds because the row is free.
    z.ds.Cancelar();
    EXPECT_EQ(cancelado, 1);
    EXPECT_FALSE(z.ds.EnModificar());
    EXPECT_EQ(z.ds.State(), dsBrowse);
    EXPECT_EQ(z.Campo("NOMBRE"), "Oeste");
    Bloqueo& ajeno = Retiene("UPDATE ZONAS SET NOMBRE = 'Ajeno' WHERE ZONA_ID = 40");

    // Held elsewhere: retry once, then give up.
    guion_->guion = {mrRetry, mrCancel};
    EXPECT_FALSE(z.ds.LockRegistroActual(&dueno, true));
    EXPECT_EQ(z.ds.LastLockError(), 4);
    EXPECT_EQ(Mensajes(),
              std::vector<std::string>(2, "Esta zona la está modificando otro usuario.\rIntente más tarde."));
    EXPECT_EQ(guion_->solicitudes.back().Owner, &dueno);
    EXPECT_FALSE(z.ds.EnModificar());
    EXPECT_EQ(z.ds.State(), dsBrowse);

    // Freed while the question is up: the retry takes it.
    guion_->guion = {mrRetry};
    // If the retry failed after all, the next dialog would be answered with Cancel, so the test
    // would fail and not loop.
    guion_->respuesta = mrCancel;
    // Frees the row between the failed attempt and the answer, as happens when the other user
    // finishes while the question is on screen.
    guion_->alPreguntar = [&] { ajeno.tr.Commit(); };
    ASSERT_TRUE(z.ds.LockRegistroActual(&dueno, true));
    EXPECT_EQ(Mensajes().size(), 3u);
    // The lock reads the record again, so the screen shows the name the other workstation
    // committed and not the "Oeste" it had before.
    EXPECT_EQ(z.Campo("NOMBRE"), "Ajeno");
    z.ds.Cancelar();

    // Deleted meanwhile.
    Ejecuta({"DELETE FROM ZONAS WHERE ZONA_ID = 40"});
    // The second argument decides whether a deleted record is announced. With false the caller
    // gets code 2 and no dialog.
    EXPECT_FALSE(z.ds.LockRegistroActual(&dueno, false));
    EXPECT_EQ(z.ds.LastLockError(), 2);
    EXPECT_EQ(Mensajes().size(), 3u) << "MsgEliminado off";
    ASSERT_TRUE(z.ds.GotoId(20));
    Ejecuta({"DELETE FROM DOCUMENTOS WHERE ZONA_ID = 20", "DELETE FROM ZONAS WHERE ZONA_ID = 20"});
    EXPECT_FALSE(z.ds.LockRegistroActual(&dueno, true));
    EXPECT_EQ(UltimoMensaje(), "Esta zona acaba de ser eliminada por otro usuario.");

    // LockId is silent.
    EXPECT_TRUE(z.ds.LockId(10));
    EXPECT_EQ(z.ds.State(), dsEdit);
    Pantalla& otra = Zonas();
    const std::size_t mensajes = Mensajes().size();
    EXPECT_FALSE(otra.ds.LockId(10));
    EXPECT_FALSE(otra.ds.LockId(99));
    EXPECT_EQ(Mensajes().size(), mensajes);
}

// -- the messages ---------------------------------------------------------------------------------

// Every translated error, each produced by the server. `accion` makes the operation fail and gives
// its result code.
TEST_F(IBDataSet, EveryErrorHasItsMessageInBothGenders) {
    Pantalla& z = Zonas();
    Pantalla& m = Monedas();
    Pantalla& d = Documentos();
    const int dueno = 0;
    // Expects the save to fail and returns its code. The table compares the number, so one helper
    // serves each kind of save error.
    auto guarda = [](Pantalla& p) {
        EXPECT_FALSE(p.ds.Guardar(false));
        return p.ds.LastGuardarError();
    };
    auto nuevaZona = [&](const std::string& nombre, const std::string& clave) {
        // A failed save can leave the record in insert state with the typing intact. Cancelling
        // first makes each case start from a clean record.
        z.ds.Cancelar();
        z.ds.Insert();
        z.ds.FieldByName("NOMBRE")->SetAsString(nombre);
        z.ds.FieldByName("CLAVE")->SetAsString(clave);
        return guarda(z);
    };
    auto nuevoDoc = [&](const std::string& serie, int numero, int zona) {
        d.ds.Cancelar();
        d.ds.Insert();
        d.ds.FieldByName("SERIE")->SetAsString(serie);
        // A numero of 0 leaves the field null, which is how the table reaches the NOT NULL error.
        if (numero > 0)
            d.ds.FieldByName("NUMERO")->SetAsInteger(numero);
        d.ds.FieldByName("ZONA_ID")->SetAsInteger(zona);
        return guarda(d);
    };
    // Uses Edit and not the row lock, so that a held or closed row is met by the save and not
    // earlier.
    auto editaZona = [&](int id) {
        EXPECT_TRUE(z.ds.GotoId(id));
        z.ds.Edit();
        z.ds.FieldByName("NOMBRE")->SetAsString("Cambio");
        return guarda(z);
    };
    auto eliminaZona = [&](int id) {
        EXPECT_TRUE(z.ds.GotoId(id));
        z.ds.SetConfirmaElim(false);
        EXPECT_FALSE(z.ds.Eliminar());
        return z.ds.LastEliminarError();
    };
    auto eliminaDoc = [&](int id) {
        EXPECT_TRUE(d.ds.GotoId(id));
        d.ds.SetConfirmaElim(false);
        EXPECT_FALSE(d.ds.Eliminar());
        return d.ds.LastEliminarError();
    };
    auto bloqueaZona = [&](int id) {
        EXPECT_TRUE(z.ds.GotoId(id));
        EXPECT_FALSE(z.ds.LockRegistroActual(&dueno, true));
        return z.ds.LastLockError();
    };
    auto bloqueaDoc = [&](int id) {
        EXPECT_TRUE(d.ds.GotoId(id));
        EXPECT_FALSE(d.ds.LockRegistroActual(&dueno, true));
        return d.ds.LastLockError();
    };

    struct Caso {
        std::string que;
        std::function<int()> accion;
        // The numbers depend on the operation: 4 is a duplicate when saving, another exception
        // when deleting and a held row when locking. A code means nothing without knowing which
        // Last...Error it came from.
        int codigo;
        std::string mensaje;
    };
    const std::string checkZonas = "Operation violates CHECK constraint CK_ZONAS_ID on view or table ZONAS\r\n"
                                   "At trigger 'CHECK_3'";
    // The actions capture the screens by reference and run later, in this order, on the same three
    // screens. A case that changes a setting or holds a row must put it back before it returns.
    const std::vector<Caso> casos = {
        {"save, row held elsewhere (f)",
         [&] {
             // The other workstation's change is rolled back after the attempt, so the row is free
             // for the next case and the data still matches the check at the end.
             Bloqueo& b = Retiene("UPDATE ZONAS SET CLAVE = 'X' WHERE ZONA_ID = 40");
             const int r = editaZona(40);
             b.tr.Rollback();
             return r;
         },
         5,
         "No es posible guardar esta zona debido a que uno de los datos indicados de otra carpeta lo está "
         "modificando otro usuario.\rIntente más tarde."},
        {"save, row held elsewhere (m)",
         [&] {
             Bloqueo& b = Retiene("UPDATE DOCUMENTOS SET ESTADO = 2 WHERE DOC_ID = 501");
             EXPECT_TRUE(d.ds.GotoId(501));
             d.ds.Edit();
             // "Cerrado" goes through the ESTADO format and is stored as 2.
             d.ds.FieldByName("ESTADO")->SetText("Cerrado");
             const int r = guarda(d);
             b.tr.Rollback();
             return r;
         },
         5,
         "No es posible guardar este documento debido a que uno de los datos indicados de otra carpeta lo está "
         "modificando otro usuario.\rIntente más tarde."},
        {"save, unique constraint (f)", [&] { return nuevaZona("Norte", "Q"); }, 4,
         "Esta zona ya se encuentra registrada."},
        {"save, unique index (f)", [&] { return nuevaZona("Nueva", "N"); }, 4, "Esta zona ya se encuentra registrada."},
        {"save, primary key (m)", [&] { return nuevoDoc("A", 1, 10); }, 4,
         "Este documento ya se encuentra registrado."},
        {"save, the database's duplicate-key exception (f)",
         [&] {
             m.ds.Cancelar();
             m.ds.Insert();
             m.ds.FieldByName("MONEDA_ID")->SetAsString("EUA");
             m.ds.FieldByName("NOMBRE")->SetAsString("euro");
             return guarda(m);
         },
         4, "Esta moneda ya se encuentra registrada."},
        {"save, foreign key (m)", [&] { return nuevoDoc("C", 1, 99); }, 7,
         "No es posible guardar este documento debido a que uno de los datos indicados de otra carpeta acaba de ser "
         "eliminado por otro usuario.\rActualice las listas de este documento para identificar el dato eliminado."},
        {"save, another exception (f)", [&] { return editaZona(30); }, 6,
         "No es posible guardar esta zona.\rexception 2\r\nEX_ZONA_CERRADA\r\nLa zona esta cerrada\r\nAt trigger "
         "'ZONAS_BUD' line: 6, col: 9"},
        {"save, any other error (f)",
         [&] {
             // With no generator the typed -5 is what reaches the CHECK constraint. The generator
             // is put back once the save has failed.
             z.ds.SetGenIdStoredProc(nullptr);
             z.ds.Cancelar();
             z.ds.Insert();
             z.ds.FieldByName("ZONA_ID")->SetAsInteger(-5);
             z.ds.FieldByName("NOMBRE")->SetAsString("Negativa");
             const int r = guarda(z);
             z.ds.SetGenIdStoredProc(&z.gen);
             return r;
         },
         1, "No es posible guardar esta zona.\rError #335544558.\r" + checkZonas},
        {"save, any other error (m)", [&] { return nuevoDoc("C", 0, 10); }, 1,
         "No es posible guardar este documento.\rError #335544347.\rvalidation error for column "
         "\"DOCUMENTOS\".\"NUMERO\", value \"*** null ***\""},
        {"delete, row held elsewhere (f)",
         [&] {
             Bloqueo& b = Retiene("UPDATE ZONAS SET CLAVE = 'X' WHERE ZONA_ID = 40");
             const int r = eliminaZona(40);
             b.tr.Rollback();
             return r;
         },
         5, "No es posible eliminar esta zona debido a que la está modificando otro usuario.\rIntente más tarde."},
        {"delete, row held elsewhere (m)",
         [&] {
             Bloqueo& b = Retiene("UPDATE DOCUMENTOS SET ESTADO = 2 WHERE DOC_ID = 503");
             const int r = eliminaDoc(503);
             b.tr.Rollback();
             return r;
         },
         5, "No es posible eliminar este documento debido a que lo está modificando otro usuario.\rIntente más tarde."},
        {"delete, foreign key (f)", [&] { return eliminaZona(10); }, 3,
         "No es posible eliminar esta zona porque la tiene asignada otra carpeta del sistema."},
        {"delete, exception (f)", [&] { return eliminaZona(30); }, 4,
         "No es posible eliminar esta zona.\rexception 2\r\nEX_ZONA_CERRADA\r\nLa zona esta cerrada\r\nAt trigger "
         "'ZONAS_BUD' line: 6, col: 9"},
        {"delete, any other error (m)",
         [&] {
             // An unknown column makes the server reject the statement. It reports column 44
             // because named parameters are sent as "?": counted that way, FOLIO starts at
             // position 44.
             d.ds.SetDeleteSQL({"DELETE FROM DOCUMENTOS WHERE SERIE = :OLD_SERIE AND FOLIO = :OLD_NUMERO"});
             const int r = eliminaDoc(503);
             d.ds.SetDeleteSQL({"DELETE FROM DOCUMENTOS WHERE SERIE = :OLD_SERIE AND NUMERO = :OLD_NUMERO"});
             return r;
         },
         1,
         "No es posible eliminar este documento.\rError #335544569.\rDynamic SQL Error\r\nSQL error code = "
         "-206\r\nColumn unknown\r\nFOLIO\r\nAt line 1, column 44"},
        {"lock, row held elsewhere (m)",
         [&] {
             Bloqueo& b = Retiene("UPDATE DOCUMENTOS SET ESTADO = 2 WHERE DOC_ID = 503");
             const int r = bloqueaDoc(503);
             b.tr.Rollback();
             return r;
         },
         4, "Este documento lo está modificando otro usuario.\rIntente más tarde."},
        {"lock, exception (f)", [&] { return bloqueaZona(30); }, 5,
         "No es posible modificar esta zona.\rexception 2\r\nEX_ZONA_CERRADA\r\nLa zona esta cerrada\r\nAt trigger "
         "'ZONAS_BUD' line: 6, col: 9"},
        {"lock, any other error (m)",
         [&] {
             // Breaking the UPDATE breaks the lock, because the row is taken by running that
             // statement. It is also why ZONAS_BUD can refuse a lock in the case above. With "?"
             // for the parameter, FOLIO starts at column 41.
             const std::vector<std::string> antes = d.ds.UpdateSQL();
             d.ds.SetUpdateSQL({"UPDATE DOCUMENTOS SET IMPORTE = :IMPORTE WHERE FOLIO = :OLD_NUMERO"});
             const int r = bloqueaDoc(503);
             d.ds.SetUpdateSQL(antes);
             return r;
         },
         1,
         "No es posible modificar este documento.\rError #335544569.\rDynamic SQL Error\r\nSQL error code = "
         "-206\r\nColumn unknown\r\nFOLIO\r\nAt line 1, column 41"},
    };
    // The message for a held row offers a retry. Cancel ends it at the first one, which keeps the
    // count at one dialog per case.
    guion_->respuesta = mrCancel;
    for (const Caso& c : casos) {
        const std::size_t antes = Mensajes().size();
        EXPECT_EQ(c.accion(), c.codigo) << c.que;
        // Exactly one dialog per failure: neither a silent error nor the same one reported twice.
        EXPECT_EQ(Mensajes().size(), antes + 1) << c.que;
        EXPECT_EQ(UltimoMensaje(), c.mensaje) << c.que;
    }
    // Nothing of it reached the database.
    EXPECT_EQ(Valor("SELECT LIST(ZONA_ID || NOMBRE || CLAVE, ' ') FROM (SELECT * FROM ZONAS ORDER BY ZONA_ID)"),
              "10NorteN 20CentroC 30SurS 40OesteO");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM DOCUMENTOS"), "3");
}

// -- field formats --------------------------------------------------------------------------------

TEST_F(IBDataSet, TheFieldFormatsAreAttachedEachTimeItOpens) {
    Pantalla& d = Documentos();
    // The second pass starts from a closed data set with the same row. It would show raw values if
    // the formats were attached at the first opening and not again.
    for (int vez = 0; vez < 2; ++vez) {
        ASSERT_TRUE(d.ds.GotoId(501));
        TField* estado = d.ds.FieldByName("ESTADO");
        EXPECT_EQ(estado->DisplayText(), "Abierto");
        // DisplayText is for reading and has the thousands comma, while Text is for editing and
        // leaves it out. Both pad 1234.5 to two decimals.
        EXPECT_EQ(d.ds.FieldByName("IMPORTE")->DisplayText(), "1,234.50");
        EXPECT_EQ(d.ds.FieldByName("IMPORTE")->Text(), "1234.50");
        EXPECT_EQ(d.ds.FieldByName("FECHA")->DisplayText(), "05/ene/2026");
        EXPECT_EQ(d.ds.FieldByName("HORA")->DisplayText(), "02:30:05 PM");
        EXPECT_EQ(d.ds.FieldByName("FOLIO_EXTERNO")->DisplayText(), "AB12");
        // S-325 splits the digits into groups of 3, 2 and 5: 1234567890 is shown as 123-45-67890.
        EXPECT_EQ(d.ds.FieldByName("CUENTA")->DisplayText(), "123-45-67890");
        EXPECT_EQ(d.ds.FieldByName("SERIE")->DisplayText(), "A") << "a field without a format";
        ASSERT_TRUE(d.ds.LockRegistroActual(&d, true));
        // The lock reads the record again, into new fields.
        estado = d.ds.FieldByName("ESTADO");
        estado->SetText("Cerrado");
        EXPECT_EQ(estado->AsInteger(), 2);
        // Refused text leaves the value as it was.
        EXPECT_THROW(estado->SetText("Perdido"), EVrnError);
        EXPECT_EQ(estado->AsInteger(), 2);
        EXPECT_THROW(d.ds.FieldByName("IMPORTE")->SetText("mil"), EVrnError);
        // The refused "mil" left the stored value alone. AsString gives it without the format,
        // hence one decimal.
        EXPECT_EQ(d.ds.FieldByName("IMPORTE")->AsString(), "1234.5");
        d.ds.FieldByName("IMPORTE")->SetText("3.14159");
        // Each part is filled with zeros to its group's width: 9, 8 and 7 become 009, 08 and
        // 00007, stored without dashes as 0090800007.
        d.ds.FieldByName("CUENTA")->SetText("9-8-7");
        ASSERT_TRUE(d.ds.Guardar(false));
        EXPECT_EQ(Valor("SELECT ESTADO || ' ' || CAST(IMPORTE AS NUMERIC(18, 6)) || ' ' || CUENTA FROM DOCUMENTOS "
                        "WHERE DOC_ID = 501"),
                  "2 3.140000 0090800007");
        EXPECT_EQ(d.ds.FieldByName("ESTADO")->DisplayText(), "Cerrado");
        // Puts the row back to its first values for the second pass. It works because the save
        // above has already released the row lock.
        Ejecuta({"UPDATE DOCUMENTOS SET ESTADO = 1, IMPORTE = 1234.5, CUENTA = '1234567890' WHERE DOC_ID = 501"});
        d.ds.Close();
    }
}

} // namespace
