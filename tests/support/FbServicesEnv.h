#pragma once
// The test server and scratch databases for the services tests. The credentials come only from
// the environment (scripts/test sets them); the tests skip when they are absent.
#include <firebird/Interface.h>
#include <ibase.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DAIBCServices.h"
#include "FbClientVrn.h"
#include "FbTestEnv.h"
#include "IBCErrorVrn.h"
#include "IB_ErrorCodes.h"

namespace vrntest {

struct FbServer {
    std::string host;
    std::string user;
    std::string password;
    std::string dataDir; // owned by the server's user; the databases live here

    // The path the tests attach with: always through the server, never the embedded engine.
    std::string Url(const std::string& file) const { return "inet://" + host + "/" + file; }
};

inline std::optional<FbServer> FbServerFromEnvironment() {
    auto get = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    FbServer s{get("VRN_TEST_FB_HOST"), get("VRN_TEST_FB_USER"), get("VRN_TEST_FB_PASSWORD"),
               get("VRN_TEST_FB_DATADIR")};
    if (s.host.empty() || s.user.empty() || s.password.empty() || s.dataDir.empty())
        return std::nullopt;
    return s;
}

// A database file name no other test process uses.
inline std::string UniqueDbFile(const FbServer& server, const std::string& stem) {
    static std::atomic<int> counter{0};
    return server.dataDir + "/" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".fdb";
}

// A service of ours set up for the test server and a database.
template <class TService>
void SetUpService(TService& service, const FbServer& server, const std::string& file) {
    service.SetServerName(server.host);
    service.SetDatabaseName(file);
    service.Params() = {"user_name=" + server.user, "password=" + server.password};
}

// The test's own attachment over the client API; failures raise vrn::EIBCError.
class FbConnection : public FbAttachmentBase {
public:
    static FbConnection Create(const FbServer& server, const std::string& file) { return Open(server, file, true); }
    static FbConnection Attach(const FbServer& server, const std::string& file) { return Open(server, file, false); }

    // Runs one statement in a transaction of its own and commits it.
    void Execute(const std::string& sql) {
        vrn::TFbTransaction tra = Start({});
        vrn::TFbStatus st;
        att_->execute(&st, tra.get(), 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
        st.Check();
        tra.Finish(vrn::FbCommit);
    }

    // The first column of the first row, as an integer.
    std::int64_t QueryInt(const std::string& sql) {
        vrn::TFbTransaction tra = Start({});
        vrn::TFbStatus st;
        std::int64_t value = 0;
        {
            vrn::TFbStatement stmt(att_->prepare(&st, tra.get(), 0, sql.c_str(), 3, 0));
            st.Check();
            vrn::TFbRef<Firebird::IMessageMetadata> out(stmt->getOutputMetadata(&st));
            st.Check();
            vrn::TFbRef<Firebird::IMetadataBuilder> mb(out->getBuilder(&st));
            st.Check();
            mb->setType(&st, 0, SQL_INT64 + 1);
            mb->setLength(&st, 0, sizeof(std::int64_t));
            mb->setScale(&st, 0, 0);
            vrn::TFbRef<Firebird::IMessageMetadata> asInt(mb->getMetadata(&st));
            st.Check();
            std::vector<unsigned char> row(asInt->getMessageLength(&st));
            vrn::TFbResultSet rs(stmt->openCursor(&st, tra.get(), nullptr, nullptr, asInt.get(), 0));
            st.Check();
            if (rs->fetchNext(&st, row.data()) == Firebird::IStatus::RESULT_OK)
                value = *reinterpret_cast<const std::int64_t*>(&row[asInt->getOffset(&st, 0)]);
            st.Check();
        }
        tra.Finish(vrn::FbCommit);
        return value;
    }

    // Changes rows in a transaction that is then rolled back without its undo log, so the
    // server has to record it as dead: it pins the oldest interesting transaction until a sweep.
    // Returns that transaction's number.
    std::int64_t LeaveDeadTransaction(const std::string& dml) {
        vrn::TFbTransaction tra = Start({isc_tpb_concurrency, isc_tpb_write, isc_tpb_wait, isc_tpb_no_auto_undo});
        vrn::TFbStatus st;
        att_->execute(&st, tra.get(), 0, dml.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
        st.Check();
        const std::int64_t id = TransactionId(tra.get());
        tra.Finish();
        return id;
    }

private:
    explicit FbConnection(Firebird::IAttachment* att) : FbAttachmentBase(att) {}

    static FbConnection Open(const FbServer& server, const std::string& file, bool create) {
        return FbConnection(OpenFbAttachment(server.Url(file), server.user, server.password, create,
                                             [create](Firebird::IXpbBuilder* dpb) {
                                                 if (create)
                                                     vrn::InsertXpbInt(dpb, isc_dpb_page_size, 8192);
                                             }));
    }

    // A transaction that is rolled back unless committed.
    vrn::TFbTransaction Start(const std::vector<unsigned char>& tags) {
        vrn::TFbXpb tpb = vrn::NewFbXpb(Firebird::IXpbBuilder::TPB);
        for (unsigned char t : tags)
            vrn::InsertXpbTag(tpb.get(), t);
        vrn::TFbStatus st;
        const unsigned length = tpb->getBufferLength(&st);
        const unsigned char* buffer = tpb->getBuffer(&st);
        st.Check();
        vrn::TFbTransaction tra(att_->startTransaction(&st, length, buffer));
        st.Check();
        return tra;
    }

    static std::int64_t TransactionId(Firebird::ITransaction* tra) {
        const unsigned char items[] = {isc_info_tra_id};
        unsigned char buf[32] = {};
        vrn::TFbStatus st;
        tra->getInfo(&st, sizeof items, items, sizeof buf, buf);
        if (st.Failed() || buf[0] != isc_info_tra_id)
            return 0;
        const unsigned len = buf[1] | (buf[2] << 8);
        std::int64_t v = 0;
        for (unsigned i = 0; i < len && i < 8; ++i)
            v |= static_cast<std::int64_t>(buf[3 + i]) << (8 * i);
        return v;
    }
};

// A database in the scratch folder, created through the server and removed at the end however
// the test left it (shut down, damaged, still there or already gone).
class ScratchDatabase {
public:
    ScratchDatabase(const FbServer& server, const std::string& stem, int rows = 0)
        : server_(server), file_(UniqueDbFile(server, stem)) {
        FbConnection c = FbConnection::Create(server_, file_);
        c.Execute("create table T (ID integer not null primary key, NAME varchar(100))");
        if (rows > 0)
            c.Execute("execute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
                      ") do begin insert into T values (:i, lpad('', 90, 'x')); i = i + 1; end end");
        c.Detach();
    }
    ~ScratchDatabase() {
        std::error_code ec;
        if (!std::filesystem::exists(file_, ec))
            return;
        try {
            vrn::TvrnDAConfigService online;
            SetUpService(online, server_, file_);
            online.SetActive(true);
            online.BringDatabaseOnline();
        } catch (const std::exception&) {
            // already on line, or past saving: the file goes below
        }
        try {
            FbConnection::Attach(server_, file_).Drop();
        } catch (const std::exception&) {
            std::filesystem::remove(file_, ec);
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& File() const { return file_; }
    FbConnection Attach() const { return FbConnection::Attach(server_, file_); }

private:
    FbServer server_;
    std::string file_;
};

} // namespace vrntest
