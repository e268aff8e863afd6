// The application locks against the real server (tests/fixtures/escritorio.sql), each object on
// an attachment of its own as separate workstations are: missing rows, a busy lock and its
// message, the object key, letter case, per-user locks, two attachments creating the same row at
// once, and a row whose creator has not committed yet.
#include "SemaforoVrn.h"

#include "DAIBCQuery.h"
#include "EscritorioPrueba.h"
#include "IBCErrorVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

using namespace vrn;

namespace {

class Semaforo : public vrntest::EscritorioPrueba {
protected:
    // A lock object on a new attachment, waiting a second instead of ten.
    std::unique_ptr<TvrnSemaforo> Estacion() {
        auto semaforo = std::make_unique<TvrnSemaforo>();
        semaforo->SetDatabase(&Conexion());
        semaforo->SetSegundosEspera(1);
        return semaforo;
    }
    std::string Usuario(const std::string& clave) const {
        return Valor("SELECT COALESCE(USUARIO, '<nulo>') FROM SEMAFOROS WHERE CLAVE_SEMAF = '" + clave + "'");
    }
};

TEST_F(Semaforo, AMissingRowIsCreatedCommittedAndLockedInOneCall) {
    auto a = Estacion();
    auto b = Estacion();
    EXPECT_EQ(a->SegundosEspera(), 1);
    EXPECT_FALSE(a->TieneSemaforosTomados());
    a->GetSemaforos({"Póliza", "corte"});
    EXPECT_TRUE(a->TieneSemaforosTomados());
    // Seen by another attachment: the rows are committed, in upper case, without a holder.
    EXPECT_EQ(Columna("SELECT CLAVE_SEMAF FROM SEMAFOROS ORDER BY 1"), (std::vector<std::string>{"CORTE", "PÓLIZA"}));
    EXPECT_EQ(Usuario("CORTE"), "<nulo>");
    // Held: letter case does not make another lock.
    for (const std::string clave : {"CORTE", "corte", "póliza"})
        EXPECT_FALSE(b->GetSemaforoNoWait(clave)) << clave;
    EXPECT_FALSE(b->TieneSemaforosTomados());

    a->RelSemaforos();
    EXPECT_FALSE(a->TieneSemaforosTomados());
    EXPECT_TRUE(b->GetSemaforoNoWait("Corte"));
    EXPECT_TRUE(b->TieneSemaforosTomados());
    // Each take first releases what the object held.
    EXPECT_TRUE(b->GetSemaforoNoWait("póliza"));
    EXPECT_TRUE(a->GetSemaforoNoWait("corte"));
    // So does destruction.
    b.reset();
    EXPECT_TRUE(Estacion()->GetSemaforoNoWait("PÓLIZA"));
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM SEMAFOROS"), "2");
}

TEST_F(Semaforo, ABusySecondKeyRaisesAfterTheWaitAndNothingStaysHeld) {
    auto a = Estacion();
    auto b = Estacion();
    auto c = Estacion();
    ASSERT_TRUE(b->GetSemaforoNoWait("dos"));
    try {
        a->GetSemaforos({"uno", "Dos", "tres"});
        FAIL() << "the busy lock did not raise";
    } catch (const EIBCError& e) {
        FAIL() << "a busy lock raised the database error: " << e.what();
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "No se pudo tomar el semáforo DOS.\rEspere unos segundos y reintente la operación."
                               "\r\rGetSemaforos: [UNO, DOS, TRES], Semáforo ocupado: [DOS]");
    }
    EXPECT_FALSE(a->TieneSemaforosTomados());
    EXPECT_TRUE(c->GetSemaforoNoWait("UNO"));
    // The waiting stopped at the busy key: the one after it was never made.
    EXPECT_EQ(Columna("SELECT CLAVE_SEMAF FROM SEMAFOROS ORDER BY 1"), (std::vector<std::string>{"DOS", "UNO"}));

    // Freed meanwhile, the same call succeeds.
    b->RelSemaforos();
    c->RelSemaforos();
    a->GetSemaforos({"uno", "Dos", "tres"});
    EXPECT_TRUE(a->TieneSemaforosTomados());
    EXPECT_FALSE(b->GetSemaforoNoWait("TRES"));
}

TEST_F(Semaforo, TheObjectKeyIsTheAtPrefixDashIdentifier) {
    auto a = Estacion();
    auto b = Estacion();
    a->GetSemaforoObjeto("FAC", 15);
    EXPECT_EQ(Columna("SELECT CLAVE_SEMAF FROM SEMAFOROS"), std::vector<std::string>{"@FAC-15"});
    EXPECT_FALSE(b->GetSemaforoNoWait("@fac-15"));
    EXPECT_THROW(b->GetSemaforoObjeto("fac", 15), EVrnError);
    EXPECT_TRUE(b->GetSemaforoNoWait("@FAC-16"));
}

TEST_F(Semaforo, PerUserLocksNameTheirHolderAndOnlyTheHolderReleasesThem) {
    auto a = Estacion();
    auto b = Estacion();
    std::string usuarioErr = "sin tocar";
    EXPECT_EQ(a->GetSemaforoUsrNoWait("doc-1", "ana", usuarioErr), TvrnSemaforo::kUsrTomado);
    EXPECT_EQ(usuarioErr, "");
    EXPECT_EQ(Usuario("DOC-1"), "ANA");
    EXPECT_FALSE(a->TieneSemaforosTomados());

    EXPECT_EQ(a->GetSemaforoUsrNoWait("DOC-1", "Ana", usuarioErr), TvrnSemaforo::kUsrYaEraDelUsuario);
    EXPECT_EQ(b->GetSemaforoUsrNoWait("Doc-1", "luis", usuarioErr), TvrnSemaforo::kUsrOcupado);
    EXPECT_EQ(usuarioErr, "ANA");
    EXPECT_TRUE(b->SemaforoUsrTomado("doc-1"));

    // It outlives the object that took it, and only its holder frees it.
    a.reset();
    EXPECT_FALSE(b->RelSemaforoUsr("doc-1", "luis"));
    EXPECT_EQ(Usuario("DOC-1"), "ANA");
    EXPECT_TRUE(b->RelSemaforoUsr("doc-1", "ANA"));
    EXPECT_FALSE(b->SemaforoUsrTomado("DOC-1"));
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM SEMAFOROS"), "0");
    EXPECT_TRUE(b->RelSemaforoUsr("doc-1", "ana")); // nothing left to free

    // An ordinary lock's row is nobody's per-user lock, and no user may delete it.
    b->GetSemaforos({"corte"});
    auto c = Estacion();
    EXPECT_EQ(c->GetSemaforoUsrNoWait("corte", "", usuarioErr), TvrnSemaforo::kUsrOcupado);
    EXPECT_EQ(usuarioErr, "");
    EXPECT_FALSE(c->RelSemaforoUsr("corte", ""));
    EXPECT_TRUE(b->TieneSemaforosTomados());
}

TEST_F(Semaforo, FailuresThatAreNotABusyLockRaise) {
    auto a = Estacion();
    std::string usuarioErr;
    // Longer than the columns: the server refuses the value, which is no busy lock.
    const std::string larga(150, 'x');
    EXPECT_THROW(a->GetSemaforoUsrNoWait("doc", larga, usuarioErr), EIBCError);
    EXPECT_THROW(a->GetSemaforos({"bien", larga}), EIBCError);
    EXPECT_FALSE(a->TieneSemaforosTomados());
    EXPECT_THROW(a->GetSemaforoNoWait(larga), EIBCError);
    // The object goes on working afterwards.
    EXPECT_EQ(a->GetSemaforoUsrNoWait("doc", "ana", usuarioErr), TvrnSemaforo::kUsrTomado);
    EXPECT_TRUE(a->GetSemaforoNoWait("bien"));
}

TEST_F(Semaforo, TwoAttachmentsCreatingTheSameRowAtOnceEndWithOneRowAndOneHolder) {
    auto a = Estacion();
    auto b = Estacion();
    for (int ronda = 0; ronda < 8; ++ronda) {
        const std::string clave = "CARRERA-" + std::to_string(ronda);
        bool tomado[2] = {false, false};
        int usr[2] = {-1, -1};
        std::string usuarioErr[2];
        std::string error[2];
        std::latch salida(2);
        auto corre = [&](int i, TvrnSemaforo& s, const std::string& usuario) {
            try {
                salida.arrive_and_wait();
                tomado[i] = s.GetSemaforoNoWait(clave);
                usr[i] = s.GetSemaforoUsrNoWait("USR-" + clave, usuario, usuarioErr[i]);
            } catch (const std::exception& e) {
                error[i] = e.what();
            }
        };
        std::thread ta(corre, 0, std::ref(*a), "ana");
        std::thread tb(corre, 1, std::ref(*b), "luis");
        ta.join();
        tb.join();
        EXPECT_EQ(error[0] + error[1], "") << clave;
        EXPECT_NE(tomado[0], tomado[1]) << clave;
        EXPECT_EQ(Valor("SELECT COUNT(*) FROM SEMAFOROS WHERE CLAVE_SEMAF = '" + clave + "'"), "1");
        // One per-user take wins; the other hears of the winner, or of a take at the same moment.
        ASSERT_EQ((usr[0] == TvrnSemaforo::kUsrTomado) + (usr[1] == TvrnSemaforo::kUsrTomado), 1) << clave;
        const int perdedor = usr[0] == TvrnSemaforo::kUsrTomado ? 1 : 0;
        EXPECT_EQ(usr[perdedor], TvrnSemaforo::kUsrOcupado);
        const std::string ganador = perdedor == 1 ? "ANA" : "LUIS";
        EXPECT_TRUE(usuarioErr[perdedor] == ganador || usuarioErr[perdedor].empty()) << usuarioErr[perdedor];
        EXPECT_EQ(Usuario("USR-" + clave), ganador);
        a->RelSemaforos();
        b->RelSemaforos();
    }
}

TEST_F(Semaforo, ARowAnotherWorkstationHasNotCommittedCountsAsBusy) {
    // Another workstation's insert of the row, left uncommitted: the take ends as busy instead of
    // waiting for that workstation.
    TvrnDADatabase& otra = Conexion();
    TvrnDATransaction pendiente;
    pendiente.SetDefaultDatabase(&otra);
    pendiente.StartTransaction();
    TvrnDAQuery insercion;
    insercion.SetDatabase(&otra);
    insercion.SetTransaction(&pendiente);
    insercion.SetSelectSQL({"INSERT INTO SEMAFOROS (CLAVE_SEMAF) VALUES ('A MEDIAS')"});
    insercion.ExecQuery();

    auto a = Estacion();
    EXPECT_FALSE(a->GetSemaforoNoWait("a medias"));
    EXPECT_THROW(a->GetSemaforos({"a medias"}), EVrnError);
    EXPECT_FALSE(a->TieneSemaforosTomados());

    pendiente.Rollback();
    EXPECT_TRUE(a->GetSemaforoNoWait("a medias"));
}

} // namespace
