#pragma once
// The go-between of a data set and the controls and watchers bound to it: the data set reports
// its state here, and the data source passes every data event on to its links. It shows nothing
// of the data-access layer; whatever owns the data set keeps the state up to date.
#include <cstdint>
#include <functional>
#include <vector>

namespace vrn {

enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode
};

// The data set's state as its data source sees it.
enum class TEstadoDataSource { Inactivo, Consulta, Edicion, Insercion };

class TDataSource;
class TDataLink;

// Called with the link that raised it.
using TDataLinkNotifyEvent = std::function<void(TDataLink* Sender)>;

// Told when a data source it refers to is destroyed, so that it drops the pointer.
class IvrnAvisoLiberacion {
public:
    virtual ~IvrnAvisoLiberacion() = default;
    virtual void Liberado(TDataSource* ADataSource) = 0;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* value);
    // A data source with an active data set.
    bool Active() const;

protected:
    friend class TDataSource;
    virtual void DataEvent(TDataEvent Event, std::intptr_t Info);
    // The link now hangs on another data source (or none): a link that tracks the data set's
    // state takes it from here.
    virtual void DataSourceChanged() {}

private:
    TDataSource* FDataSource = nullptr;
};

class TDataSource {
public:
    TDataSource() = default;
    // Detaches its links and tells whoever asked for it that it is gone.
    virtual ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TEstadoDataSource State() const { return FState; }
    // A change of state reaches every link as deUpdateState; the same state again reaches none.
    void SetState(TEstadoDataSource value);
    // Passes an event on to every link, in the order they were attached.
    void DataEvent(TDataEvent Event, std::intptr_t Info = 0);

    void FreeNotification(IvrnAvisoLiberacion* AAviso);
    void RemoveFreeNotification(IvrnAvisoLiberacion* AAviso);

private:
    friend class TDataLink;
    TEstadoDataSource FState = TEstadoDataSource::Inactivo;
    std::vector<TDataLink*> FDataLinks;
    std::vector<IvrnAvisoLiberacion*> FAvisos;
};

} // namespace vrn
