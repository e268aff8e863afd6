// The state watcher over a real data source: which events a change of state raises, in what
// order, and what a watcher that was never loaded, or whose data source is gone, does.
#include "StateChangeVrn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vrn;

namespace {

struct Registro {
    std::vector<std::string> eventos;
    std::vector<TDataLink*> senders;
    void Conecta(TvrnStateChange& w) {
        w.OnDetectaEdit = [this](TDataLink* s) { Anota("edit", s); };
        w.OnDetectaInsert = [this](TDataLink* s) { Anota("insert", s); };
        w.OnStateChange = [this](TDataLink* s) { Anota("state", s); };
    }
    void Anota(const char* e, TDataLink* s) {
        eventos.push_back(e);
        senders.push_back(s);
    }
};

} // namespace

TEST(StateChange, OrderOfEventsPerStateChange) {
    TDataSource ds;
    ds.SetState(TEstadoDataSource::Consulta);
    TvrnStateChange w;
    w.SetDataSource(&ds);
    w.Loaded();
    Registro r;
    r.Conecta(w);

    ds.SetState(TEstadoDataSource::Edicion);
    EXPECT_EQ(r.eventos, (std::vector<std::string>{"edit", "state"}));
    ds.SetState(TEstadoDataSource::Consulta);
    ds.SetState(TEstadoDataSource::Insercion);
    ds.SetState(TEstadoDataSource::Inactivo);
    EXPECT_EQ(r.eventos, (std::vector<std::string>{"edit", "state", "state", "insert", "state", "state"}));
    // The sender is the watcher's own link.
    for (TDataLink* s : r.senders)
        EXPECT_EQ(s, w.DataLink());

    // Other data events and a state set again raise nothing.
    r.eventos.clear();
    ds.DataEvent(deDataSetScroll);
    ds.DataEvent(deRecordChange);
    ds.SetState(TEstadoDataSource::Inactivo);
    EXPECT_TRUE(r.eventos.empty());
}

TEST(StateChange, WithoutLoadingThereIsNoLinkAndNoEvents) {
    TDataSource ds;
    TvrnStateChange w;
    w.SetDataSource(&ds);
    Registro r;
    r.Conecta(w);
    ds.SetState(TEstadoDataSource::Edicion);
    EXPECT_EQ(w.DataLink(), nullptr);
    EXPECT_TRUE(r.eventos.empty());
}

TEST(StateChange, TheLinkStaysOnItsDataSourceAndAFreedDataSourceIsForgotten) {
    auto primero = std::make_unique<TDataSource>();
    TDataSource segundo;
    TvrnStateChange w;
    w.SetDataSource(primero.get());
    w.Loaded();
    Registro r;
    r.Conecta(w);

    // Changing DataSource after loading leaves the link where it was.
    w.SetDataSource(&segundo);
    segundo.SetState(TEstadoDataSource::Consulta);
    EXPECT_TRUE(r.eventos.empty());
    primero->SetState(TEstadoDataSource::Consulta);
    EXPECT_EQ(r.eventos, (std::vector<std::string>{"state"}));

    w.SetDataSource(primero.get());
    primero.reset();
    EXPECT_EQ(w.DataSource(), nullptr);
    EXPECT_EQ(w.DataLink()->DataSource(), nullptr);
}

TEST(StateChange, AWatcherFreedBeforeItsDataSource) {
    TDataSource ds;
    {
        TvrnStateChange w;
        w.SetDataSource(&ds);
        w.Loaded();
    }
    ds.SetState(TEstadoDataSource::Edicion); // nothing left to call
}
