#pragma once
// A list of mail recipients written as one text: entries separated by ";", each an address or a
// display name, "|" and an address.
#include "DestinatarioEmailVrn.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

// Walks a list's entries in order.
class IVrnIterator {
public:
    virtual ~IVrnIterator() = default;
    virtual bool HasNext() const = 0;
    // The next entry (nullptr when there is none), and a step forward.
    virtual const TvrnDestinatarioEmail* Next() = 0;
    virtual void Reset() = 0;
};

class TvrnObjectListIterator : public IVrnIterator {
public:
    explicit TvrnObjectListIterator(const std::vector<std::unique_ptr<TvrnDestinatarioEmail>>& AObjectList)
        : FObjectList(AObjectList) {}
    bool HasNext() const override { return FPosition < FObjectList.size(); }
    const TvrnDestinatarioEmail* Next() override { return HasNext() ? FObjectList[FPosition++].get() : nullptr; }
    void Reset() override { FPosition = 0; }

private:
    const std::vector<std::unique_ptr<TvrnDestinatarioEmail>>& FObjectList;
    std::size_t FPosition = 0;
};

class TvrnListaDestinatariosEmail {
public:
    // Every non-empty piece must be a valid recipient and one at least must be there; on failure
    // the list is empty and DescError says which piece and why.
    bool LoadFromString(const std::string& ADestinatarioStr, std::string& DescError);
    // Over the entries in list order; valid while the list lives and is not loaded again.
    std::unique_ptr<IVrnIterator> CreateIterator() const;
    std::size_t Count() const { return FListaDestinatarios.size(); }

private:
    std::vector<std::unique_ptr<TvrnDestinatarioEmail>> FListaDestinatarios;
};

} // namespace vrn
