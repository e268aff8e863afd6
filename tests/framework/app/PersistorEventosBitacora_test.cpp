// What the event-log queue decides without a database: which events one Flush handles, the queue
// operations, the authorisation queue's limits, and a failed write keeping its event. Writing is
// tested against the server (firebird/).
#include "PersistorAutorizacionesBitacoraVrn.h"
#include "PersistorEventosBitacoraVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vrn;

namespace {

// Drives the event queue with a null database, so an attempt to write raises an error and tests
// can tell discarded events from written ones. Events enter at the tail, Flush offers them from
// the head to the OnBeforeGuardar handler, and they then leave the queue. This helper and the next
// one read and fill the queue by short description, which is also the text that marks the start of
// a group.
std::vector<std::string> Descripciones(const TvrnPersistorEventosBitacora& cola) {
    std::vector<std::string> d;
    for (const auto& e : cola.ListaEventos())
        d.push_back(e->DescCorta());
    return d;
}

// AddEvent takes ownership of each event, so afterwards events are reached only through the queue.
void Encola(TvrnPersistorEventosBitacora& cola, const std::vector<std::string>& descripciones) {
    for (const std::string& d : descripciones)
        cola.AddEvent(std::make_unique<TvrnEventoBitacora>("T", d));
}

TEST(PersistorEventosBitacoraSinBase, EachFlushHandlesOneGroupUpToTheSecondMarkedEvent) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> cola;
        std::vector<std::vector<std::string>> grupos; // the events each successive Flush hands over
    };
    // A group runs up to, but not including, the second description that contains "Nuevo" in
    // quotes. In the first row A is the first mark and D the second, so one Flush takes A, B and
    // C, and the next takes D and E.
    const Caso casos[] = {
        {"two groups",
         {"A \"Nuevo\"", "B", "C", "D \"Nuevo\"", "E"},
         {{"A \"Nuevo\"", "B", "C"}, {"D \"Nuevo\"", "E"}}},
        {"events before the first mark join the first group",
         {"X", "Y", "A \"Nuevo\"", "B", "D \"Nuevo\""},
         {{"X", "Y", "A \"Nuevo\"", "B"}, {"D \"Nuevo\""}}},
        {"marked events one after the other", {"A \"Nuevo\"", "D \"Nuevo\""}, {{"A \"Nuevo\""}, {"D \"Nuevo\""}}},
        {"no mark: one group", {"X", "Y"}, {{"X", "Y"}}},
        {"the mark needs its quotes and its case",
         {"A \"Nuevo\"", "Nuevo cliente", "\"nuevo\"", "C"},
         {{"A \"Nuevo\"", "Nuevo cliente", "\"nuevo\"", "C"}}},
        {"empty queue", {}, {}},
    };
    for (const Caso& c : casos) {
        TvrnPersistorEventosBitacora cola("CLAVE", "Nombre", nullptr);
        std::vector<std::string> vistos;
        // The handler runs even when Flush discards, which is what makes the groups visible here.
        // The flag arrives as true, so an event is kept for writing unless the handler clears it.
        cola.SetOnBeforeGuardar([&](TvrnPersistorEventosBitacora& sender, TvrnEventoBitacora& e, bool& guardar) {
            EXPECT_EQ(&sender, &cola);
            EXPECT_TRUE(guardar);
            vistos.push_back(e.DescCorta());
        });
        Encola(cola, c.cola);
        std::vector<std::vector<std::string>> grupos;
        // Discarding writes nothing, so no database is needed to see the groups.
        for (int llamada = 0; llamada < 10 && !cola.ListaEventos().empty(); ++llamada) {
            // Cleared before each Flush because the handler only appends, otherwise every group
            // would include the previous ones. The limit of ten calls ends the loop if a Flush
            // ever stops removing events.
            vistos.clear();
            cola.Flush(false);
            grupos.push_back(vistos);
        }
        EXPECT_EQ(grupos, c.grupos) << c.nombre;
        EXPECT_TRUE(cola.ListaEventos().empty()) << c.nombre;
    }
}

TEST(PersistorEventosBitacoraSinBase, QueueOperations) {
    TvrnPersistorEventosBitacora cola("CLAVE", "Nombre", nullptr);
    try {
        (void)cola.UltimoEvento();
        ADD_FAILURE() << "an empty queue gave a last event";
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en TvrnPersistorEventosBitacora.UltimoEvento: No hay eventos en la lista.");
    }
    EXPECT_THROW(cola.AddEvent(nullptr), EVrnError);

    Encola(cola, {"Alta de cliente", "Cambio de precio", "Alta de zona"});
    EXPECT_EQ(cola.UltimoEvento().DescCorta(), "Alta de zona");
    struct Busqueda {
        std::string texto;
        int posicion;
    };
    // The search is for a case-sensitive fragment and gives the first match, so "Alta" is 0
    // although position 2 matches too. Empty text finds nothing, even though it is a fragment of
    // any string.
    for (const Busqueda& b : {Busqueda{"Alta", 0}, Busqueda{"zona", 2}, Busqueda{"precio", 1}, Busqueda{"alta", -1},
                              Busqueda{"Baja", -1}, Busqueda{"", -1}})
        EXPECT_EQ(cola.ExisteEvento(b.texto), b.posicion) << b.texto;

    cola.EliminaEvento(1);
    EXPECT_EQ(Descripciones(cola), (std::vector<std::string>{"Alta de cliente", "Alta de zona"}));
    // Two events remain, at positions 0 and 1, so 2 is just past the end. A rejected index must
    // leave the queue unchanged.
    EXPECT_THROW(cola.EliminaEvento(2), EVrnError);
    EXPECT_THROW(cola.EliminaEvento(-1), EVrnError);
    EXPECT_EQ(cola.ListaEventos().size(), 2u);
}

TEST(PersistorEventosBitacoraSinBase, CloneCopiesTheDescriptionsButNotDateUserOrBreakdown) {
    TvrnPersistorEventosBitacora cola("CLAVE", "Nombre", nullptr);
    auto evento = std::make_unique<TvrnEventoBitacora>("AUTORIZACION", "Precio bajo costo");
    evento->SetInfoCompleta(false);
    evento->SetParamDescLarga("ARTICULO", "A-1");
    evento->SetParamDescLarga("NOTA", "línea 1\r\nlínea 2");
    evento->SetFecha("05/03/2024");
    evento->SetHora("10:00:00");
    evento->SetUsuario("operador");
    evento->AgregarDatoDesglose("PRECIO", "9.50");
    cola.AddEvent(std::move(evento));

    // The copy belongs to the caller and the original stays queued. The pointer `evento` was moved
    // from, so the original has to be read through the list.
    const std::unique_ptr<TvrnEventoBitacora> copia = cola.CloneEvento(0);
    ASSERT_TRUE(copia);
    EXPECT_NE(copia.get(), cola.ListaEventos()[0].get());
    EXPECT_EQ(copia->TipoEvento(), "AUTORIZACION");
    EXPECT_EQ(copia->DescCorta(), "Precio bajo costo");
    EXPECT_FALSE(copia->InfoCompleta());
    EXPECT_EQ(copia->GetDescLarga(), cola.ListaEventos()[0]->GetDescLarga());
    EXPECT_EQ(copia->InfoExtra().GetParamValue("NOTA"), "línea 1\r\nlínea 2");
    EXPECT_EQ(copia->Fecha() + copia->Hora() + copia->Usuario(), "");
    EXPECT_EQ(copia->GetNumDatosDesglose(), 0);
    // A position outside the list gives an empty pointer here, whereas EliminaEvento raises an
    // error for one.
    EXPECT_FALSE(cola.CloneEvento(1));
    EXPECT_FALSE(cola.CloneEvento(-1));
}

TEST(PersistorEventosBitacoraSinBase, HandlerVetoAndRemovalDropTheEventWithoutWritingIt) {
    // Without a database any write fails, so the events that leave the queue were not written.
    TvrnPersistorEventosBitacora cola("CLAVE", "Nombre", nullptr);
    Encola(cola, {"A \"Nuevo\"", "B", "C", "D \"Nuevo\""});
    // A and B are vetoed through the flag. By the time C is handled they have left the queue, so C
    // is at position 0 and the handler can remove it by that index. D opens the next group and is
    // never offered.
    cola.SetOnBeforeGuardar([](TvrnPersistorEventosBitacora& sender, TvrnEventoBitacora& e, bool& guardar) {
        if (e.DescCorta() == "B")
            guardar = false;
        if (e.DescCorta() == "A \"Nuevo\"")
            guardar = false;
        // Removing the event being handled frees it: nothing may touch `e` after this.
        if (e.DescCorta() == "C")
            sender.EliminaEvento(0);
    });
    // True asks for writing, so a single event that reached the database would raise an error and
    // fail the test.
    cola.Flush(true);
    EXPECT_EQ(Descripciones(cola), std::vector<std::string>{"D \"Nuevo\""});
}

TEST(PersistorEventosBitacoraSinBase, FailedWriteKeepsItsEventAtTheHead) {
    TvrnPersistorEventosBitacora cola("CLAVE", "Nombre", nullptr);
    Encola(cola, {"A", "B"});
    try {
        // The first event already fails, so B is not tried. An event leaves the queue only after
        // its write succeeds, and a later Flush can therefore start again from A.
        cola.Flush(true);
        ADD_FAILURE() << "a queue without a database was written";
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en TvrnBitacora.GetIdTipoBitacora: No se ha asignado aún la base de datos.");
    }
    EXPECT_EQ(Descripciones(cola), (std::vector<std::string>{"A", "B"}));
}

TEST(PersistorEventosBitacoraSinBase, AuthorisationQueueKeeps90DaysOnceItSpansMoreThan365) {
    TvrnPersistorAutorizacionesBitacora cola(nullptr);
    EXPECT_EQ(cola.MaxDays(), 365);
    EXPECT_EQ(cola.DaysToKeep(), 90);
    EXPECT_EQ(cola.MaxEvents(), 0);
    // The limits are the log's, with its checks.
    EXPECT_THROW(cola.SetDaysToKeep(365), EVrnError);
    cola.SetMaxEvents(100);
    EXPECT_THROW(cola.SetEventsToKeep(100), EVrnError);
    cola.SetEventsToKeep(80);
    EXPECT_EQ(cola.Bitacora().MaxEvents(), 100);
    EXPECT_EQ(cola.Bitacora().EventsToKeep(), 80);
    // Still 90, so the refused call for 365 changed nothing.
    EXPECT_EQ(cola.Bitacora().DaysToKeep(), 90);
}

} // namespace
