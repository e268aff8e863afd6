#pragma once
// The synchronisation guard of one upgrade: a company that takes part in the branch
// synchronisation must be prepared before its structure changes, switched to manual command mode
// while it changes and told about it afterwards. The converter makes one guard per upgrade
// through the factory, which chooses it by the company's synchroniser; the guard binds the
// converter's three conversion events to itself and is released when the upgrade loop ends.
#include <functional>
#include <memory>
#include <string>

namespace vrn {

class TvrnConvertirDB;

class IVrnConverSincSuc {
public:
    virtual ~IVrnConverSincSuc() = default;
    // The role's name for messages; left unchanged when the company is neither head office nor
    // branch.
    virtual void GetDescTipoSincronizacion(std::string& ADesc) = 0;
    // The role's code: "1" head office, "2" branch, empty when the company has none.
    virtual void GetTipoSincronizacion(std::string& ATipo) = 0;
    // The converter's three conversion events (see TvrnConvertirDB).
    virtual void InicioConversionesDB(TvrnConvertirDB& ASender, int AVersionDeseada, bool& AError,
                                      std::string& AMsgError) = 0;
    virtual void FinConversionesDB(TvrnConvertirDB& ASender, bool& AError, std::string& AMsgError) = 0;
    virtual void CambioVersionDB(TvrnConvertirDB& ASender, int& AVersionActual, int& AVersionDeseada, bool& AError,
                                 std::string& AMsgError) = 0;
};
using IVrnConverSincSucPtr = std::shared_ptr<IVrnConverSincSuc>;

// Makes the guard for a synchroniser kind ("L" traditional, "N" current); no guard (nullptr) for
// any other letter. The converter holds one of these; tests hand in their own.
using TvrnFabricaConverSincSuc = std::function<IVrnConverSincSucPtr(const std::string& ATipo, TvrnConvertirDB&)>;

// The factory the converter uses by default.
IVrnConverSincSucPtr CreaConversionSincSuc(const std::string& ATipo, TvrnConvertirDB& AConvertidor);

} // namespace vrn
