#pragma once
#include "IBCErrorVrn.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Firebird {
class IService;
}

namespace vrn {

// One repair flag of the services API each, in the order of the set's bits.
enum class TValidateOption : unsigned {
    CheckDB = 0,    // check only, change nothing
    IgnoreChecksum, // ignore page checksums
    KillShadows,    // drop unavailable shadow files
    MendDB,         // mark damaged records so a backup can skip them
    ValidateDB,     // validate the page structures
    ValidateFull,   // validate record fragments too
};

// A set of validation options; bit 0 is CheckDB ... bit 5 ValidateFull. The numbers the callers
// use: 49 (CheckDB, ValidateDB, ValidateFull: read-only diagnosis) and 48 (ValidateDB,
// ValidateFull: validation that mends what it can).
class TValidateOptions {
public:
    static constexpr unsigned kAllBits = 0x3F;

    constexpr TValidateOptions() = default;
    constexpr TValidateOptions(std::initializer_list<TValidateOption> members) {
        for (auto m : members)
            FBits |= Bit(m);
    }
    // The members of a set value; bits above bit 5 name no member and are dropped.
    static constexpr TValidateOptions FromInt(unsigned value) {
        TValidateOptions o;
        o.FBits = static_cast<std::uint8_t>(value & kAllBits);
        return o;
    }
    constexpr unsigned ToInt() const { return FBits; }
    constexpr bool Contains(TValidateOption m) const { return (FBits & Bit(m)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr void Include(TValidateOption m) { FBits |= Bit(m); }
    constexpr void Exclude(TValidateOption m) { FBits &= static_cast<std::uint8_t>(~Bit(m)); }
    constexpr bool operator==(const TValidateOptions&) const = default;

private:
    static constexpr std::uint8_t Bit(TValidateOption m) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m));
    }
    std::uint8_t FBits = 0;
};

// The services-API repair flags (isc_spb_rpr_...) that a set of options stands for.
unsigned RepairFlagsOf(TValidateOptions options);

// The service manager a server name addresses. Empty means this machine, always through the
// server ("localhost:service_mgr"): the embedded engine would skip authentication. A name with a
// port in the Firebird form "host/port" keeps it.
std::string ServiceManagerAddress(const std::string& serverName);

// Service output arrives in chunks that cut lines anywhere; this gives it back line by line.
// Lines end at LF (a CR before it is dropped); an empty line is a line, and so is a last piece
// without a line end.
class TServiceOutputLines {
public:
    void Clear();
    void Append(const std::string& chunk);
    // No chunk follows.
    void Finish() { FFinished = true; }
    bool Finished() const { return FFinished; }
    // A line can be taken.
    bool HasLine() const;
    // Finished and every line taken.
    bool Done() const { return FFinished && FPending.empty(); }
    // The next line; raises EVrnError when none is ready.
    std::string TakeLine();

private:
    std::string FPending;
    bool FFinished = false;
};

// How a shut-down treats the work still running when its wait ends: force it off, or fail
// (335544557) while transactions or attachments remain.
enum class TShutdownMethod { Force, DenyNewTransactions, DenyNewAttachments };
// The states a database is shut down to or brought on line in.
enum class TShutdownState { Normal, Multi, Single, Full };

// Common part of the services: one attachment to a server's service manager, one service run at a
// time. Every failure of the client library raises EIBCError; nothing else of the client library
// escapes. Neither the parameter lines nor the password reach an exception text.
class TvrnDAService {
public:
    TvrnDAService();
    virtual ~TvrnDAService();
    TvrnDAService(const TvrnDAService&) = delete;
    TvrnDAService& operator=(const TvrnDAService&) = delete;

    // Host name, optionally "host/port"; empty for this machine.
    const std::string& ServerName() const { return FServerName; }
    void SetServerName(const std::string& Value) { FServerName = Value; }
    // The client library's file name: a plain setting, the linked client library is always used.
    const std::string& LibraryName() const { return FLibraryName; }
    void SetLibraryName(const std::string& Value) { FLibraryName = Value; }
    // The database path as the server sees it.
    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
    // Console programs never prompt; the flag is kept for callers that state it.
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool Value) { FLoginPrompt = Value; }

    // The service parameter lines "name=value". Names: user_name, password, sql_role_name, each
    // with or without the prefix "isc_spb_", in any case. The value is everything after the first
    // "=" and goes into the parameter block as one item, whatever it holds. Read when attaching.
    // The values, like the paths of the actions, are UTF-8.
    std::vector<std::string>& Params() { return FParams; }
    const std::vector<std::string>& Params() const { return FParams; }

    // Attached to the service manager. Detaching never raises: a handle whose detach fails is
    // released all the same.
    bool Active() const { return FService != nullptr; }
    void SetActive(bool Value);
    void Attach() { SetActive(true); }
    void Detach() { SetActive(false); }

    // The service manager says a service started on this attachment is still at work.
    bool IsServiceRunning();

protected:
    // Returns once no action started on this attachment is at work any more.
    void WaitUntilIdle();
    // Starts a service; the block is built by the caller with an SPB_START builder.
    void StartService(const unsigned char* spb, unsigned length);
    // Reads service output until the service ends, handing each chunk to `sink` (may be null).
    // An error the service reports (as the query's status) raises EIBCError.
    void ReadOutputToEnd(std::string* sink);
    // One chunk of the service's output; False once the service has ended and everything is read.
    bool ReadOutputChunk(std::string& chunk);
    void CheckActive() const;
    void CheckDatabaseName() const;
    Firebird::IService* Service() const { return FService; }

private:
    std::string FServerName;
    std::string FLibraryName;
    std::string FDatabaseName;
    bool FLoginPrompt = false;
    std::vector<std::string> FParams;
    Firebird::IService* FService = nullptr;
};

// Database validation, repair and sweep through the services API.
class TvrnDAValidationService : public TvrnDAService {
public:
    TvrnDAValidationService() { FOutput.Finish(); }

    TValidateOptions Options() const { return FOptions; }
    void SetOptions(TValidateOptions Value) { FOptions = TValidateOptions::FromInt(Value.ToInt()); }

    // Starts the validation of DatabaseName with Options; its report is then read line by line.
    void ServiceStart();
    // No line of the report is left. Blocks while the service works and has nothing to show.
    // A validation that found errors raises EIBCError 335740952 here, with the counts in its
    // status vector (the server does not put them in the report).
    bool Eof();
    // The next report line without its line end; empty lines are lines too.
    std::string GetNextLine();

    // Sweeps DatabaseName and waits for the end.
    void Sweep();

private:
    TValidateOptions FOptions;
    TServiceOutputLines FOutput;
};

// Database shut-down and bring-on-line through the services API.
class TvrnDAConfigService : public TvrnDAService {
public:
    // Shuts DatabaseName down to `state`, waiting up to `waitSeconds` for the work that `method`
    // names to end; returns when the server has finished. With attachments left and
    // DenyNewAttachments the server refuses with 335544557; a database already in that state
    // gives 335544835.
    void ShutdownDatabase(TShutdownMethod method, int waitSeconds, TShutdownState state = TShutdownState::Multi);
    // Brings DatabaseName on line in `state` (Normal, or one of the maintenance states); returns
    // when the server has finished. A database already in that state gives 335544835.
    void BringDatabaseOnline(TShutdownState state = TShutdownState::Normal);
};

} // namespace vrn
