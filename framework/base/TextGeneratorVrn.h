#pragma once
#include "TextObserverVrn.h"

namespace vrn {

// A source of text messages (the run manager, the event log).
class IvrnTextGenerator {
public:
    virtual ~IvrnTextGenerator() = default;
    virtual void RegisterObserver(IvrnTextObserverPtr ATextObserver) = 0;
    virtual void RemoveObserver(const IvrnTextObserverPtr& ATextObserver) = 0;
    // Sends the source's current message to every registered observer.
    virtual void NotifyObservers() = 0;
};

} // namespace vrn
