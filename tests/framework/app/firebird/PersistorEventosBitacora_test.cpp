// The event-log queue against the real server, on a company database with
// tests/fixtures/bitacora.sql and bitacora_persistores.sql (breakdown rows that fail on demand):
// the groups a Flush writes, the handler's veto and completion, a failed write retried without a
// duplicate, and the authorisation log's limits.
#include "DAIBCDatabase.h"
#include "FbFixtures.h"
#include "IBCErrorVrn.h"
#include "PersistorAutorizacionesBitacoraVrn.h"
#include "PersistorEventosBitacoraVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::FbDataFolder;

namespace {

// Fails once, on the first event it is told of; an observer's failure comes after the commit.
class ObservadorQueFalla : public IvrnTextObserver {
public:
    // An observer told of an event cannot undo it: the throw reaches the caller of Flush with the
    // row already committed.
    void Update(const std::string&) override {
        // The flag is set before the throw, so the second Flush of the same queue gets through.
        if (!fallo_) {
            fallo_ = true;
            throw std::runtime_error("observador caído");
        }
    }
    // The other notifications do nothing and CleanText returns its argument, so the one-argument
    // Update is the sole source of failure.
    void Update(const std::string&, TvrnInfoLevel) override {}
    void UpdateProgress(int, int, int) override {}
    std::string CleanText(const std::string& AText) override { return AText; }

private:
    bool fallo_ = false;
};

// Each test gets its own data folder with a fresh ALFA database. The queue under test writes
// through db_, while the helpers read through folder_, so an expectation about rows also proves
// that they were committed.
class PersistorEventosBitacora : public ::testing::Test {
protected:
    void SetUp() override {
        // Fills server_, which the lines below dereference.
        VRN_REQUIRE_FB_SERVER(server_);
        folder_ = std::make_unique<FbDataFolder>(*server_, std::vector<std::string>{"ALFA"});
        file_ = folder_->CompanyFile("ALFA");
        {
            // The setup attachment lives in its own block and is detached before db_ connects, so
            // the tables are there when the queue first uses them.
            vrntest::FbAttachment att = folder_->Attach(file_);
            vrntest::LoadSqlScript(att, "bitacora.sql");
            vrntest::LoadSqlScript(att, "bitacora_persistores.sql");
            att.Detach();
        }
        vrntest::ConectaBasePrueba(db_, *server_, folder_->Path(file_));
    }

    // Read on an attachment of the test's own: only committed work shows.
    std::vector<std::string> Columna(const std::string& sql) const { return folder_->Column(file_, sql); }
    std::string Valor(const std::string& sql) const {
        // "<sin filas>" tells a query without rows from one whose first row holds an empty text.
        const std::vector<std::string> filas = Columna(sql);
        return filas.empty() ? "<sin filas>" : filas.front();
    }
    // The short descriptions of a log's events, in the order they were written.
    std::vector<std::string> Escritos(const std::string& clave) const {
        return Columna("SELECT B.DESCRIPCION_CORTA FROM BITACORA B JOIN TIPOS_BITACORAS T ON T.TIPO_BITACORA_ID = "
                       "B.TIPO_BITACORA_ID WHERE T.CLAVE = '" +
                       clave + "' ORDER BY B.ID");
    }
    // "short description|record type|data" of every breakdown row, in the order written.
    std::vector<std::string> Desglose() const {
        // The inner join lists a breakdown row only together with its event.
        return Columna("SELECT B.DESCRIPCION_CORTA || '|' || D.TIPO_REGISTRO || '|' || D.DATO FROM "
                       "BITACORA_DESGLOSE_DATOS D JOIN BITACORA B ON B.ID = D.BITACORA_ID "
                       "ORDER BY D.BITACORA_DESGLOSE_DATO_ID");
    }

    // Looks at the queue in memory, not at the database: what is left here is what the next Flush
    // will take up.
    static std::vector<std::string> EnCola(const TvrnPersistorEventosBitacora& cola) {
        std::vector<std::string> d;
        for (const auto& e : cola.ListaEventos())
            d.push_back(e->DescCorta());
        return d;
    }

    // Members are destroyed in reverse order, so db_ goes before the folder and the server it is
    // connected to.
    std::optional<vrntest::FbTestServer> server_;
    std::unique_ptr<FbDataFolder> folder_;
    std::string file_;
    TvrnDADatabase db_;
};

TEST_F(PersistorEventosBitacora, FlushWritesOneGroupSkippingVetoedEventsAndDiscardsTheNext) {
    TvrnPersistorEventosBitacora cola("CLIENTES_LOG", "Clientes", &db_);
    auto a = std::make_unique<TvrnEventoBitacora>("ALTA", "Cliente \"Nuevo\" Peña");
    a->SetParamDescLarga("CLIENTE", "Peña");
    // Day first: 05/03/2024 must come back from the server as 2024-03-05.
    a->SetFecha("05/03/2024");
    a->SetHora("14:03:09");
    a->SetUsuario("operador");
    a->AgregarDatoDesglose("LIMITE", "1500.00");
    a->AgregarDatoDesglose("ZONA", "Sur");
    cola.AddEvent(std::move(a));
    // The quoted "Nuevo" in D opens a second group, so the first one is the client, B and C.
    for (const char* d : {"B", "C", "D \"Nuevo\"", "E"})
        cola.AddEvent(std::make_unique<TvrnEventoBitacora>("CAMBIO", d));
    std::vector<std::string> vistos;
    // The handler leaves guardar alone for the client and C, and both are saved: an event is
    // skipped only when it is set to false.
    cola.SetOnBeforeGuardar([&](TvrnPersistorEventosBitacora&, TvrnEventoBitacora& e, bool& guardar) {
        vistos.push_back(e.DescCorta());
        if (e.DescCorta() == "B")
            guardar = false;
        if (e.DescCorta() == "C") // completed by the handler just before it is written
            e.SetParamDescLarga("AUTORIZO", "supervisor");
    });

    cola.Flush(true);
    // D and E are not even offered to the handler, since the flush stops before the next "Nuevo".
    EXPECT_EQ(vistos, (std::vector<std::string>{"Cliente \"Nuevo\" Peña", "B", "C"}));
    EXPECT_EQ(Escritos("CLIENTES_LOG"), (std::vector<std::string>{"Cliente \"Nuevo\" Peña", "C"}));
    // The vetoed B has left the queue as well, so a veto drops the event instead of postponing it.
    EXPECT_EQ(EnCola(cola), (std::vector<std::string>{"D \"Nuevo\"", "E"}));
    // HORA as text carries fractions, as in 14:03:09.0000, which are 13 characters; the first 8
    // keep hours, minutes and seconds.
    EXPECT_EQ(Valor("SELECT TIPO_EVENTO || '|' || FECHA || '|' || SUBSTRING(CAST(HORA AS VARCHAR(13)) FROM 1 FOR 8) "
                    "|| '|' || USUARIO FROM BITACORA WHERE DESCRIPCION_CORTA STARTING WITH 'Cliente'"),
              "ALTA|2024-03-05|14:03:09|operador");
    // A parameter is stored as NAME=value closed by CR LF. The comparison is made in the server
    // and comes back as one word.
    EXPECT_EQ(Valor("SELECT IIF(DESCRIPCION_LARGA = 'AUTORIZO=supervisor' || ASCII_CHAR(13) || ASCII_CHAR(10), "
                    "'completada', 'otra') FROM BITACORA WHERE DESCRIPCION_CORTA = 'C'"),
              "completada");
    EXPECT_EQ(Desglose(),
              (std::vector<std::string>{"Cliente \"Nuevo\" Peña|LIMITE|1500.00", "Cliente \"Nuevo\" Peña|ZONA|Sur"}));

    // With false the group is taken off the queue without being written, so the log still has its
    // 2 events.
    cola.Flush(false);
    EXPECT_TRUE(cola.ListaEventos().empty());
    EXPECT_EQ(Escritos("CLIENTES_LOG").size(), 2u);
}

TEST_F(PersistorEventosBitacora, FailedBreakdownLeavesNoEventAndARetryWritesItOnce) {
    TvrnPersistorEventosBitacora cola("PRECIOS_LOG", "Precios", &db_);
    cola.AddEvent(std::make_unique<TvrnEventoBitacora>("AUT", "A \"Nuevo\""));
    auto b = std::make_unique<TvrnEventoBitacora>("AUT", "B");
    b->AgregarDatoDesglose("PRECIO", "9.50");
    b->AgregarDatoDesglose("COSTO", "7.25"); // the second row fails: the first must go too
    cola.AddEvent(std::move(b));
    cola.AddEvent(std::make_unique<TvrnEventoBitacora>("AUT", "C"));
    // From here a breakdown row of type COSTO is refused, while PRECIO still passes, so B fails
    // halfway through its rows.
    folder_->Execute(file_, {"INSERT INTO FALLA_DESGLOSE (TIPO_REGISTRO) VALUES ('COSTO')"});

    EXPECT_THROW(cola.Flush(true), EIBCError);
    // Each event is committed by itself: A stays although B, in the same group, failed.
    EXPECT_EQ(Escritos("PRECIOS_LOG"), std::vector<std::string>{"A \"Nuevo\""});
    EXPECT_EQ(Desglose(), std::vector<std::string>{});
    // B is back at the front with C behind it, and A is gone, which is why the retry cannot write
    // A twice.
    EXPECT_EQ(EnCola(cola), (std::vector<std::string>{"B", "C"}));

    folder_->Execute(file_, {"DELETE FROM FALLA_DESGLOSE"});
    cola.Flush(true);
    EXPECT_EQ(Escritos("PRECIOS_LOG"), (std::vector<std::string>{"A \"Nuevo\"", "B", "C"}));
    EXPECT_EQ(Desglose(), (std::vector<std::string>{"B|PRECIO|9.50", "B|COSTO|7.25"}));
    EXPECT_TRUE(cola.ListaEventos().empty());
}

TEST_F(PersistorEventosBitacora, FailureAfterTheCommitDoesNotKeepTheWrittenEventQueued) {
    TvrnPersistorEventosBitacora cola("AVISOS_LOG", "Avisos", &db_);
    // Registered on the log the queue writes to, so it hears of A once A is stored.
    cola.Bitacora().RegisterObserver(std::make_shared<ObservadorQueFalla>());
    auto a = std::make_unique<TvrnEventoBitacora>("AVISO", "A");
    a->AgregarDatoDesglose("DATO", "1");
    cola.AddEvent(std::move(a));
    cola.AddEvent(std::make_unique<TvrnEventoBitacora>("AVISO", "B"));

    EXPECT_THROW(cola.Flush(true), std::runtime_error);
    // Had A stayed queued, the second Flush would write it again and the log would read A, A, B.
    EXPECT_EQ(EnCola(cola), std::vector<std::string>{"B"});
    cola.Flush(true);
    EXPECT_EQ(Escritos("AVISOS_LOG"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Desglose(), std::vector<std::string>{"A|DATO|1"});
}

TEST_F(PersistorEventosBitacora, AuthorisationLogCutsTo90DaysOnceItSpansMoreThan365) {
    TvrnPersistorAutorizacionesBitacora cola(&db_);
    // The id is needed for the history inserted below, and the query that follows shows that the
    // type's row is already committed.
    const int tipo = cola.Bitacora().TipoBitacoraId();
    EXPECT_EQ(
        Valor("SELECT CLAVE || '|' || NOMBRE FROM TIPOS_BITACORAS WHERE TIPO_BITACORA_ID = " + std::to_string(tipo)),
        "AUTORIZACIONES_LOG|Autorizaciones");
    // 365 past days, one event each; the queued event adds today's, the 366th.
    folder_->Execute(file_, {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 365) DO BEGIN "
                             "INSERT INTO BITACORA (ID, TIPO_BITACORA_ID, TIPO_EVENTO, DESCRIPCION_CORTA, FECHA, "
                             "HORA, USUARIO) VALUES (NEXT VALUE FOR ID_BITACORA, " +
                             std::to_string(tipo) +
                             ", 'AUT', 'historia', DATEADD(:I DAY TO DATE '2020-01-01'), TIME '10:00:00', 'operador'); "
                             "I = I + 1; END END"});
    // No date is set, so the event takes today's.
    cola.AddEvent(std::make_unique<TvrnEventoBitacora>("AUT", "Autorización \"Nuevo\""));
    // The limit counts dates that have events, not their age: the 90 dates kept from 2020 are
    // years old, and with today's they make 91.
    cola.Flush(true);
    // 275 (365 - 90) oldest dates deleted.
    EXPECT_EQ(Valor("SELECT COUNT(DISTINCT FECHA) || '|' || MIN(FECHA) FROM BITACORA WHERE TIPO_BITACORA_ID = " +
                    std::to_string(tipo)),
              "91|" + Valor("SELECT DATEADD(275 DAY TO DATE '2020-01-01') FROM RDB$DATABASE"));
    // The cut made by this Flush must not take the event it has just written.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM BITACORA WHERE DESCRIPCION_CORTA = 'Autorización \"Nuevo\"'"), "1");
}

} // namespace
