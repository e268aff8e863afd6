#pragma once
#include "VrnError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Firebird {
class IStatus;
}

namespace vrn {

// A Firebird error. ErrorNumber is the first GDS code of the status vector, the number the callers
// test (335544344 and the like); the message is the interpreted status lines joined with CR LF.
class EIBCError : public EVrnError {
public:
    EIBCError(int errorNumber, std::vector<std::intptr_t> gdsCodes, std::vector<std::string> lines,
              std::vector<std::intptr_t> statusVector = {});

    int ErrorNumber() const { return FErrorNumber; }
    // Every GDS code of the status vector, in order (the first is ErrorNumber).
    const std::vector<std::intptr_t>& Codes() const { return FCodes; }
    // The interpreted message lines.
    const std::vector<std::string>& Lines() const { return FLines; }
    // The raw status vector (clusters of argument kind and value), numbers only: string
    // arguments are not kept, since their pointers die with the status object.
    const std::vector<std::intptr_t>& StatusVector() const { return FStatus; }
    bool HasCode(std::intptr_t code) const;

private:
    int FErrorNumber;
    std::vector<std::intptr_t> FCodes;
    std::vector<std::string> FLines;
    std::vector<std::intptr_t> FStatus;
};

// The error the status holds, with its lines interpreted by the client library (converted from
// the connection character set to UTF-8).
EIBCError IBCErrorFromStatus(const Firebird::IStatus* status);
[[noreturn]] void RaiseIBCError(const Firebird::IStatus* status);
// The same from a raw status vector (as the services' output and the legacy calls give it).
EIBCError IBCErrorFromVector(const std::intptr_t* vector);

} // namespace vrn
