#include "DAIBCServices.h"

#include <chrono>
#include <thread>

#include "FbClientVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cctype>
#include <memory>

namespace vrn {

namespace {

using Firebird::IXpbBuilder;

// Names of a parameter line that we accept, mapped to their SPB tags.
bool ServiceParamTag(const std::string& rawName, unsigned char& tag) {
    std::string name = LowerCase(Trim(rawName));
    if (name.rfind("isc_spb_", 0) == 0)
        name.erase(0, 8);
    if (name == "user_name") {
        tag = isc_spb_user_name;
        return true;
    }
    if (name == "password") {
        tag = isc_spb_password;
        return true;
    }
    if (name == "sql_role_name") {
        tag = isc_spb_sql_role_name;
        return true;
    }
    return false;
}

bool IsPlainName(const std::string& s) {
    if (s.empty() || s.size() > 64)
        return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_'))
            return false;
    return true;
}

bool IsValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The server writes its own messages in ASCII; a path or name in them is passed on as given, so
// it is UTF-8 when it came from us and is taken as Latin-1 otherwise.
std::string OutputText(const std::string& bytes) { return IsValidUtf8(bytes) ? bytes : Latin1ToUtf8(bytes); }

int ReadInt32(const unsigned char* p) {
    return static_cast<int>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

unsigned ReadUInt16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8); }

[[noreturn]] void RaiseMalformedAnswer() {
    throw EVrnError("El administrador de servicios de Firebird devolvió una respuesta no reconocida.");
}

constexpr unsigned kOutputBufferSize = 32 * 1024;

} // namespace

unsigned RepairFlagsOf(TValidateOptions options) {
    unsigned flags = 0;
    if (options.Contains(TValidateOption::CheckDB))
        flags |= isc_spb_rpr_check_db;
    if (options.Contains(TValidateOption::IgnoreChecksum))
        flags |= isc_spb_rpr_ignore_checksum;
    if (options.Contains(TValidateOption::KillShadows))
        flags |= isc_spb_rpr_kill_shadows;
    if (options.Contains(TValidateOption::MendDB))
        flags |= isc_spb_rpr_mend_db;
    if (options.Contains(TValidateOption::ValidateDB))
        flags |= isc_spb_rpr_validate_db;
    if (options.Contains(TValidateOption::ValidateFull))
        flags |= isc_spb_rpr_full;
    return flags;
}

std::string ServiceManagerAddress(const std::string& serverName) {
    return (serverName.empty() ? std::string("localhost") : serverName) + ":service_mgr";
}

// ---------------------------------------------------------------------------------------------

void TServiceOutputLines::Clear() {
    FPending.clear();
    FFinished = false;
}

void TServiceOutputLines::Append(const std::string& chunk) { FPending += chunk; }

bool TServiceOutputLines::HasLine() const {
    return FPending.find('\n') != std::string::npos || (FFinished && !FPending.empty());
}

std::string TServiceOutputLines::TakeLine() {
    if (!HasLine())
        throw EVrnError("No hay una línea completa en la salida del servicio de Firebird.");
    std::string line;
    const auto nl = FPending.find('\n');
    if (nl == std::string::npos) {
        line.swap(FPending);
    } else {
        line = FPending.substr(0, nl);
        FPending.erase(0, nl + 1);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// ---------------------------------------------------------------------------------------------

TvrnDAService::TvrnDAService() = default;

TvrnDAService::~TvrnDAService() { SetActive(false); }

void TvrnDAService::SetActive(bool Value) {
    if (Value == Active())
        return;
    if (!Value) {
        FbDetach(FService);
        FService = nullptr;
        return;
    }

    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_ATTACH);
    // The login, and the paths of the actions started on this attachment, are UTF-8 like every
    // text of the program; untagged, the client library would read them in the process's locale
    // (ASCII without one) and refuse an "ñ" before the server sees it.
    InsertXpbTag(spb.get(), isc_spb_utf8_filename);
    for (std::size_t i = 0; i < FParams.size(); ++i) {
        const std::string& line = FParams[i];
        const auto eq = line.find('=');
        unsigned char tag = 0;
        if (eq == std::string::npos || !ServiceParamTag(line.substr(0, eq), tag)) {
            // Only a plain name is repeated: a stray piece of a value could be a secret.
            std::string name = eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
            throw EVrnError("Parámetro de servicio no reconocido en la línea " + std::to_string(i + 1) +
                            (IsPlainName(name) ? ": \"" + name + "\"." : "."));
        }
        InsertXpbString(spb.get(), tag, line.substr(eq + 1));
    }
    // Lets a server with per-database security pick the right user list.
    if (!FDatabaseName.empty())
        InsertXpbString(spb.get(), isc_spb_expected_db, FDatabaseName);

    TFbStatus st;
    const std::string address = ServiceManagerAddress(FServerName);
    const unsigned length = spb->getBufferLength(&st);
    const unsigned char* buffer = spb->getBuffer(&st);
    Firebird::IService* service =
        st.Failed() ? nullptr : FbDispatcher()->attachServiceManager(&st, address.c_str(), length, buffer);
    st.Check();
    FService = service;
}

void TvrnDAService::CheckActive() const {
    if (!FService)
        throw EVrnError("El servicio de Firebird no está conectado al servidor.");
}

void TvrnDAService::CheckDatabaseName() const {
    if (FDatabaseName.empty())
        throw EVrnError("No se indicó la base de datos del servicio de Firebird.");
}

void TvrnDAService::WaitUntilIdle() {
    // The server may still be finishing the previous action after its output ended; starting
    // another one on the same attachment then fails with "Service is currently busy".
    // A query right after a failed action may hand that action's error back once more: it is
    // over then, and the error was already reported to whoever ran it.
    while (true) {
        bool running = false;
        try {
            running = IsServiceRunning();
        } catch (const EIBCError&) {
            return;
        }
        if (!running)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TvrnDAService::StartService(const unsigned char* spb, unsigned length) {
    CheckActive();
    WaitUntilIdle();
    // Even once the previous action says it is over, the server can take a moment to release
    // the attachment and refuses a new start as busy meanwhile: try again for a while.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        TFbStatus st;
        FService->start(&st, length, spb);
        if (!st.Failed())
            return;
        EIBCError e = IBCErrorFromStatus(&st);
        if (e.ErrorNumber() != isc_svc_in_use || std::chrono::steady_clock::now() >= limite)
            throw e;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TvrnDAService::IsServiceRunning() {
    CheckActive();
    const unsigned char items[] = {isc_info_svc_running};
    unsigned char buffer[64] = {};
    TFbStatus st;
    FService->query(&st, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
    st.Check();
    if (buffer[0] != isc_info_svc_running)
        RaiseMalformedAnswer();
    return ReadInt32(buffer + 1) != 0;
}

bool TvrnDAService::ReadOutputChunk(std::string& chunk) {
    CheckActive();
    chunk.clear();
    // Whole chunks of raw output rather than single lines: a line item comes back empty both for
    // an empty line and for "nothing yet", so empty lines would be lost.
    const unsigned char items[] = {isc_info_svc_to_eof};
    std::vector<unsigned char> buffer(kOutputBufferSize);
    TFbStatus st;
    FService->query(&st, 0, nullptr, sizeof items, items, static_cast<unsigned>(buffer.size()), buffer.data());
    st.Check();

    bool more = false;
    const unsigned char* p = buffer.data();
    const unsigned char* end = p + buffer.size();
    while (p < end && *p != isc_info_end) {
        switch (*p++) {
        case isc_info_svc_to_eof: {
            if (end - p < 2)
                RaiseMalformedAnswer();
            const unsigned len = ReadUInt16(p);
            p += 2;
            if (static_cast<unsigned>(end - p) < len)
                RaiseMalformedAnswer();
            chunk.append(reinterpret_cast<const char*>(p), len);
            p += len;
            break;
        }
        case isc_info_truncated:      // the buffer filled up: more output follows
        case isc_info_data_not_ready: // the service is still at work
        case isc_info_svc_timeout:
            more = true;
            break;
        default:
            RaiseMalformedAnswer();
        }
    }
    return more || !chunk.empty();
}

void TvrnDAService::ReadOutputToEnd(std::string* sink) {
    std::string chunk;
    while (ReadOutputChunk(chunk))
        if (sink)
            sink->append(chunk);
    WaitUntilIdle();
}

// ---------------------------------------------------------------------------------------------

void TvrnDAValidationService::ServiceStart() {
    CheckActive();
    CheckDatabaseName();
    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_repair);
    InsertXpbString(spb.get(), isc_spb_dbname, DatabaseName());
    InsertXpbInt(spb.get(), isc_spb_options, static_cast<int>(RepairFlagsOf(FOptions)));
    TFbStatus st;
    const unsigned length = spb->getBufferLength(&st);
    const unsigned char* buffer = spb->getBuffer(&st);
    st.Check();
    FOutput.Clear();
    FOutput.Finish();
    StartService(buffer, length);
    FOutput.Clear();
}

bool TvrnDAValidationService::Eof() {
    while (!FOutput.HasLine() && !FOutput.Finished()) {
        std::string chunk;
        bool more;
        try {
            more = ReadOutputChunk(chunk);
        } catch (...) {
            // The service ended with that error; the lines read before it stay readable.
            FOutput.Finish();
            throw;
        }
        FOutput.Append(chunk);
        if (!more)
            FOutput.Finish();
    }
    return FOutput.Done();
}

std::string TvrnDAValidationService::GetNextLine() {
    if (Eof())
        throw EVrnError("No quedan líneas en la salida del servicio de Firebird.");
    return OutputText(FOutput.TakeLine());
}

void TvrnDAValidationService::Sweep() {
    CheckActive();
    CheckDatabaseName();
    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_repair);
    InsertXpbString(spb.get(), isc_spb_dbname, DatabaseName());
    InsertXpbInt(spb.get(), isc_spb_options, isc_spb_rpr_sweep_db);
    TFbStatus st;
    const unsigned length = spb->getBufferLength(&st);
    const unsigned char* buffer = spb->getBuffer(&st);
    st.Check();
    FOutput.Clear();
    FOutput.Finish();
    StartService(buffer, length);
    ReadOutputToEnd(nullptr);
}

// ---------------------------------------------------------------------------------------------

namespace {

unsigned char StateByte(TShutdownState state) {
    switch (state) {
    case TShutdownState::Normal:
        return isc_spb_prp_sm_normal;
    case TShutdownState::Multi:
        return isc_spb_prp_sm_multi;
    case TShutdownState::Single:
        return isc_spb_prp_sm_single;
    case TShutdownState::Full:
        return isc_spb_prp_sm_full;
    }
    return isc_spb_prp_sm_normal;
}

} // namespace

void TvrnDAConfigService::ShutdownDatabase(TShutdownMethod method, int waitSeconds, TShutdownState state) {
    CheckActive();
    CheckDatabaseName();
    if (state == TShutdownState::Normal)
        throw EVrnError("Una base de datos no se puede cerrar al modo normal.");
    if (waitSeconds < 0)
        throw EVrnError("La espera del cierre de la base de datos no puede ser negativa.");
    unsigned char methodTag = isc_spb_prp_attachments_shutdown;
    if (method == TShutdownMethod::Force)
        methodTag = isc_spb_prp_force_shutdown;
    else if (method == TShutdownMethod::DenyNewTransactions)
        methodTag = isc_spb_prp_transactions_shutdown;

    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_properties);
    InsertXpbString(spb.get(), isc_spb_dbname, DatabaseName());
    InsertXpbByte(spb.get(), isc_spb_prp_shutdown_mode, StateByte(state));
    InsertXpbInt(spb.get(), methodTag, waitSeconds);
    TFbStatus st;
    const unsigned length = spb->getBufferLength(&st);
    const unsigned char* buffer = spb->getBuffer(&st);
    st.Check();
    StartService(buffer, length);
    ReadOutputToEnd(nullptr);
}

void TvrnDAConfigService::BringDatabaseOnline(TShutdownState state) {
    CheckActive();
    CheckDatabaseName();
    if (state == TShutdownState::Full)
        throw EVrnError("Una base de datos no se puede poner en línea en el modo de cierre total.");
    TFbXpb spb = NewFbXpb(IXpbBuilder::SPB_START);
    InsertXpbTag(spb.get(), isc_action_svc_properties);
    InsertXpbString(spb.get(), isc_spb_dbname, DatabaseName());
    InsertXpbByte(spb.get(), isc_spb_prp_online_mode, StateByte(state));
    TFbStatus st;
    const unsigned length = spb->getBufferLength(&st);
    const unsigned char* buffer = spb->getBuffer(&st);
    st.Check();
    StartService(buffer, length);
    ReadOutputToEnd(nullptr);
}

} // namespace vrn
