#pragma once
// Watches a data source and tells a form when its data set changes state, with events of their own
// for entering edit and insert, so that a form can enable its buttons without a data link of its
// own.
#include "DataSourceVrn.h"

#include <memory>

namespace vrn {

class TvrnStateChangeDataLink : public TDataLink {
public:
    TDataLinkNotifyEvent OnStateChange;
    virtual void NotificaCambioEstado();

protected:
    void DataEvent(TDataEvent Event, std::intptr_t Info) override;
};

class TvrnStateChange : public IvrnAvisoLiberacion {
public:
    TvrnStateChange() = default;
    ~TvrnStateChange() override;
    TvrnStateChange(const TvrnStateChange&) = delete;
    TvrnStateChange& operator=(const TvrnStateChange&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    // Only stores the value: a link made earlier stays on the data source it was made for.
    void SetDataSource(TDataSource* value);
    // The form has set the component up: make the link on DataSource. A watcher never loaded
    // has no link and raises nothing.
    void Loaded();
    TvrnStateChangeDataLink* DataLink() const { return FStateChangeDataLink.get(); }

    TDataLinkNotifyEvent OnStateChange;
    TDataLinkNotifyEvent OnDetectaEdit;
    TDataLinkNotifyEvent OnDetectaInsert;

protected:
    virtual void DetectaEdit(TDataLink* Sender);
    virtual void DetectaInsert(TDataLink* Sender);
    virtual void EstadoCambiado(TDataLink* Sender);
    void Liberado(TDataSource* ADataSource) override;

private:
    TDataSource* FDataSource = nullptr;
    std::unique_ptr<TvrnStateChangeDataLink> FStateChangeDataLink;
};

} // namespace vrn
