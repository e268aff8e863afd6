#pragma once
// The test server and scratch databases for the tests that need Firebird. Everything comes from
// the environment (scripts/test sets it): VRN_TEST_FB_HOST, VRN_TEST_FB_USER,
// VRN_TEST_FB_PASSWORD and VRN_TEST_FB_DATADIR, a folder the server's user can write. Without
// them a test fails, naming what is missing: a test that did not run must never look like one that
// passed. The password is never printed.
//
//   class MyTest : public ::testing::Test {
//   protected:
//       void SetUp() override { VRN_REQUIRE_FB_SERVER(server_); db_.emplace(*server_, "mytest"); }
//       std::optional<vrntest::FbTestServer> server_;
//       std::optional<vrntest::FbScratchDatabase> db_;
//   };
#include <firebird/Interface.h>
#include <ibase.h>
#include <unistd.h>

#include "FbClientVrn.h"
#include "IBCErrorVrn.h"
#include "TextCodec.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrntest {

struct FbTestServer {
    std::string host;
    std::string user;
    std::string password;
    std::string dataDir;

    static std::optional<FbTestServer> FromEnvironment() {
        auto get = [](const char* name) -> std::string {
            const char* v = std::getenv(name);
            return v ? v : "";
        };
        FbTestServer s{get("VRN_TEST_FB_HOST"), get("VRN_TEST_FB_USER"), get("VRN_TEST_FB_PASSWORD"),
                       get("VRN_TEST_FB_DATADIR")};
        if (s.host.empty() || s.user.empty() || s.password.empty() || s.dataDir.empty())
            return std::nullopt;
        while (s.dataDir.size() > 1 && s.dataDir.back() == '/')
            s.dataDir.pop_back();
        return s;
    }

    // "host:/data/dir/file", the form the connection settings give.
    std::string DatabasePath(const std::string& file) const { return host + ":" + file; }
    // The file of a database in the scratch folder.
    std::string FileOf(const std::string& name) const { return dataDir + "/" + name; }
};

inline constexpr const char* kNoFbServerMessage =
    "no Firebird test server configured (VRN_TEST_FB_HOST, VRN_TEST_FB_USER, VRN_TEST_FB_PASSWORD, "
    "VRN_TEST_FB_DATADIR); run scripts/test";

#define VRN_REQUIRE_FB_SERVER(optionalServer)                                                              \
    do {                                                                                                   \
        optionalServer = ::vrntest::FbTestServer::FromEnvironment();                                       \
        if (!optionalServer)                                                                               \
            GTEST_FAIL() << ::vrntest::kNoFbServerMessage;                                                 \
    } while (0)

// A name for what the server keeps for all its databases (a login, a global mapping): this process,
// a count and a random part, so that neither a test running beside this one nor what a killed run
// of a process with the same id left behind already has it. It adds about 20 characters to the stem,
// and the server allows 31 in all.
inline std::string ServerWideName(const std::string& stem) {
    static std::atomic<int> counter{0};
    std::random_device random;
    char tail[8];
    std::snprintf(tail, sizeof tail, "%06X", static_cast<unsigned>(random()) & 0xffffffu);
    return stem + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + tail;
}

// An attachment through the server with the test's login, the product's character set and the
// parameters each kind adds (`extra`); with `create`, a new database. Failures raise
// vrn::EIBCError.
inline Firebird::IAttachment* OpenFbAttachment(const std::string& url, const std::string& user,
                                               const std::string& password, bool create,
                                               const std::function<void(Firebird::IXpbBuilder*)>& extra) {
    vrn::TFbXpb dpb = vrn::NewFbXpb(Firebird::IXpbBuilder::DPB);
    // The path and the login are UTF-8, whatever the test process's locale.
    vrn::InsertXpbTag(dpb.get(), isc_dpb_utf8_filename);
    vrn::InsertXpbString(dpb.get(), isc_dpb_user_name, user);
    vrn::InsertXpbString(dpb.get(), isc_dpb_password, password);
    vrn::InsertXpbString(dpb.get(), isc_dpb_lc_ctype, "ISO8859_1");
    extra(dpb.get());
    vrn::TFbStatus st;
    const unsigned length = dpb->getBufferLength(&st);
    const unsigned char* buffer = dpb->getBuffer(&st);
    st.Check();
    Firebird::IProvider* provider = vrn::FbDispatcher();
    Firebird::IAttachment* att = create ? provider->createDatabase(&st, url.c_str(), length, buffer)
                                        : provider->attachDatabase(&st, url.c_str(), length, buffer);
    st.Check();
    return att;
}

// What the tests' own attachments share: the handle, detached when it goes. Each kind opens it
// with OpenFbAttachment and adds its own way of running statements. Failures raise
// vrn::EIBCError.
class FbAttachmentBase {
public:
    bool Attached() const { return static_cast<bool>(att_); }

    void Detach() { att_.Finish(); }

    void Drop() {
        vrn::TFbStatus st;
        att_->dropDatabase(&st);
        st.Check();
        // A dropped database takes its handle with it.
        att_.release();
    }

protected:
    explicit FbAttachmentBase(Firebird::IAttachment* att) : att_(att) {}

    vrn::TFbAttachment att_;
};

// A database created through the server in the scratch folder under a unique name, with the
// character set ISO8859_1 of the product's databases, and dropped at the end. It is made with the
// client interface itself (and the client layer's small guards), so the data-access classes under
// test are not needed to set a test up.
class FbScratchDatabase {
public:
    FbScratchDatabase(const FbTestServer& server, const std::string& prefix) : server_(server) {
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000;
        file_ = server.FileOf(prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                              std::to_string(stamp) + ".fdb");
        try {
            const std::string url = "inet://" + server.host + "/" + file_;
            attachment_.reset(OpenFbAttachment(url, server.user, server.password, true, [](Firebird::IXpbBuilder* dpb) {
                vrn::InsertXpbInt(dpb, isc_dpb_sql_dialect, 3);
                vrn::InsertXpbInt(dpb, isc_dpb_page_size, 8192);
                vrn::InsertXpbString(dpb, isc_dpb_set_db_charset, "ISO8859_1");
            }));
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot create the scratch database " + file_ + ": " + e.what());
        }
    }

    ~FbScratchDatabase() {
        if (!attachment_)
            return;
        vrn::TFbStatus st;
        attachment_->dropDatabase(&st);
        // Still attached elsewhere (a test that failed half-way): the file is left to the folder.
        if (!st.Failed())
            attachment_.release();
    }

    FbScratchDatabase(const FbScratchDatabase&) = delete;
    FbScratchDatabase& operator=(const FbScratchDatabase&) = delete;

    const std::string& File() const { return file_; }
    // The path for a connection's DBName.
    std::string Path() const { return server_.DatabasePath(file_); }

    // Runs each statement in a transaction of its own, committed at once (DDL and fixtures). The
    // statements are UTF-8, like every text of the program, and go to the server as Latin-1.
    void Execute(const std::vector<std::string>& statements) {
        try {
            for (const auto& sql : statements) {
                vrn::TFbStatus st;
                vrn::TFbTransaction tra(attachment_->startTransaction(&st, 0, nullptr));
                st.Check();
                const std::string latin1 = vrn::Utf8ToLatin1(sql);
                attachment_->execute(&st, tra.get(), static_cast<unsigned>(latin1.size()), latin1.c_str(), 3, nullptr,
                                     nullptr, nullptr, nullptr);
                st.Check();
                tra.Finish(vrn::FbCommit);
            }
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("fixture statement failed: ") + e.what());
        }
    }

private:
    FbTestServer server_;
    std::string file_;
    vrn::TFbAttachment attachment_;
};

// A login of its own on the test server for the length of a test, made through the server by the
// test's administrator and dropped at the end. Its password is `stem` followed by a random part.
// With `administrator`, a global mapping makes it the administrator once it has logged in, so it
// may do what the tools do (shut-downs, backups, restores); the login itself is still checked
// against its own name and password.
class FbTestUser {
public:
    FbTestUser(const FbTestServer& server, const std::string& stem, bool administrator) : db_(server, "usuario") {
        name_ = ServerWideName("VRN_USR_");
        std::random_device random;
        char tail[16];
        std::snprintf(tail, sizeof tail, "-%08x", static_cast<unsigned>(random()));
        password_ = stem + tail;
        std::string quoted;
        for (char c : password_)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        db_.Execute({"CREATE USER " + name_ + " PASSWORD '" + quoted + "' USING PLUGIN Srp"});
        if (administrator) {
            mapping_ = ServerWideName("VRN_MAP_");
            db_.Execute({"CREATE GLOBAL MAPPING " + mapping_ + " USING PLUGIN Srp FROM USER " + name_ + " TO USER " +
                         server.user});
        }
    }
    ~FbTestUser() {
        // What cannot be dropped now is left to the server's administrator; a destructor does not throw.
        try {
            if (!mapping_.empty())
                db_.Execute({"DROP GLOBAL MAPPING " + mapping_});
        } catch (const std::exception&) {
        }
        try {
            db_.Execute({"DROP USER " + name_ + " USING PLUGIN Srp"});
        } catch (const std::exception&) {
        }
    }
    FbTestUser(const FbTestUser&) = delete;
    FbTestUser& operator=(const FbTestUser&) = delete;

    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }

private:
    FbScratchDatabase db_; // where the statements run; it goes last
    std::string name_;
    std::string password_;
    std::string mapping_;
};

} // namespace vrntest
