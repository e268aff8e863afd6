#pragma once
// The test server and scratch databases for the tests that need Firebird. Everything comes from
// the environment (scripts/test sets it): VRN_TEST_FB_HOST, VRN_TEST_FB_USER,
// VRN_TEST_FB_PASSWORD and VRN_TEST_FB_DATADIR, a folder the server's user can write. Without
// them the tests skip. The password is never printed.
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

#include "IBCErrorVrn.h"
#include "TextCodec.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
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
            GTEST_SKIP() << ::vrntest::kNoFbServerMessage;                                                 \
    } while (0)

// A status of the test's own for the bare client interface: it never throws, so a helper can
// still clean up before it raises the error it read.
class FbCheckStatus : public Firebird::CheckStatusWrapper {
public:
    FbCheckStatus() : Firebird::CheckStatusWrapper(Firebird::fb_get_master_interface()->getStatus()) {}
    ~FbCheckStatus() { status->dispose(); }
    FbCheckStatus(const FbCheckStatus&) = delete;
    FbCheckStatus& operator=(const FbCheckStatus&) = delete;
    bool Failed() { return (getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
};

// What the tests' own attachments share: the handle, detached when it goes, and the opening
// through the server with the test's login and the product's character set. Each kind adds its
// own parameters (`extra`) and its own way of running statements. Failures raise vrn::EIBCError.
class FbAttachmentBase {
public:
    FbAttachmentBase(FbAttachmentBase&& other) noexcept : att_(other.att_) { other.att_ = nullptr; }
    FbAttachmentBase& operator=(FbAttachmentBase&& other) noexcept {
        if (this != &other) {
            Release();
            att_ = other.att_;
            other.att_ = nullptr;
        }
        return *this;
    }
    FbAttachmentBase(const FbAttachmentBase&) = delete;
    FbAttachmentBase& operator=(const FbAttachmentBase&) = delete;
    ~FbAttachmentBase() { Release(); }

    bool Attached() const { return att_ != nullptr; }

    void Detach() {
        FbCheckStatus st;
        att_->detach(&st);
        if (st.Failed())
            vrn::RaiseIBCError(&st);
        att_ = nullptr;
    }

    void Drop() {
        FbCheckStatus st;
        att_->dropDatabase(&st);
        if (st.Failed())
            vrn::RaiseIBCError(&st);
        att_ = nullptr;
    }

protected:
    explicit FbAttachmentBase(Firebird::IAttachment* att) : att_(att) {}

    static Firebird::IAttachment* OpenAttachment(
        const std::string& url, const std::string& user, const std::string& password, bool create,
        const std::function<void(Firebird::IXpbBuilder*, FbCheckStatus&)>& extra) {
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        FbCheckStatus st;
        Firebird::IXpbBuilder* dpb =
            master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        if (st.Failed())
            vrn::RaiseIBCError(&st);
        dpb->insertString(&st, isc_dpb_user_name, user.c_str());
        dpb->insertString(&st, isc_dpb_password, password.c_str());
        dpb->insertString(&st, isc_dpb_lc_ctype, "ISO8859_1");
        extra(dpb, st);
        Firebird::IAttachment* att = nullptr;
        if (!st.Failed()) {
            Firebird::IProvider* provider = master->getDispatcher();
            const unsigned length = dpb->getBufferLength(&st);
            const unsigned char* buffer = dpb->getBuffer(&st);
            if (!st.Failed())
                att = create ? provider->createDatabase(&st, url.c_str(), length, buffer)
                             : provider->attachDatabase(&st, url.c_str(), length, buffer);
            provider->release();
        }
        dpb->dispose();
        if (st.Failed())
            vrn::RaiseIBCError(&st);
        return att;
    }

    void Release() noexcept {
        if (!att_)
            return;
        FbCheckStatus st;
        att_->detach(&st);
        if (st.Failed())
            att_->release();
        att_ = nullptr;
    }

    Firebird::IAttachment* att_ = nullptr;
};

// The client library's words for a failure (the status vector never holds the password).
inline std::string FbErrorText(const Firebird::FbException& e) {
    char buffer[2048] = {};
    Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(buffer, sizeof buffer, e.getStatus());
    return buffer;
}

// A database created through the server in the scratch folder under a unique name, with the
// character set ISO8859_1 of the product's databases, and dropped at the end. It is made with the
// bare client interface, so the layer under test is not needed to set a test up.
class FbScratchDatabase {
public:
    FbScratchDatabase(const FbTestServer& server, const std::string& prefix) : server_(server) {
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000;
        file_ = server.FileOf(prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                              std::to_string(stamp) + ".fdb");
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        Firebird::ThrowStatusWrapper st(master->getStatus());
        try {
            Firebird::IXpbBuilder* dpb = Dpb(st);
            dpb->insertInt(&st, isc_dpb_page_size, 8192);
            dpb->insertString(&st, isc_dpb_set_db_charset, "ISO8859_1");
            attachment_ = master->getDispatcher()->createDatabase(&st, ("inet://" + server.host + "/" + file_).c_str(),
                                                                  dpb->getBufferLength(&st), dpb->getBuffer(&st));
            dpb->dispose();
        } catch (const Firebird::FbException& e) {
            std::string text = FbErrorText(e);
            st.dispose();
            throw std::runtime_error("cannot create the scratch database " + file_ + ": " + text);
        }
        st.dispose();
    }

    ~FbScratchDatabase() {
        if (!attachment_)
            return;
        Firebird::ThrowStatusWrapper st(Firebird::fb_get_master_interface()->getStatus());
        try {
            attachment_->dropDatabase(&st);
        } catch (const Firebird::FbException&) {
            // Still attached elsewhere (a test that failed half-way): leave the file to the folder.
            attachment_->release();
        }
        st.dispose();
    }

    FbScratchDatabase(const FbScratchDatabase&) = delete;
    FbScratchDatabase& operator=(const FbScratchDatabase&) = delete;

    const std::string& File() const { return file_; }
    // The path for a connection's DBName.
    std::string Path() const { return server_.DatabasePath(file_); }

    // Runs each statement in a transaction of its own, committed at once (DDL and fixtures). The
    // statements are UTF-8, like every text of the program, and go to the server as Latin-1.
    void Execute(const std::vector<std::string>& statements) {
        Firebird::ThrowStatusWrapper st(Firebird::fb_get_master_interface()->getStatus());
        try {
            for (const auto& sql : statements) {
                Firebird::ITransaction* tra = attachment_->startTransaction(&st, 0, nullptr);
                const std::string latin1 = vrn::Utf8ToLatin1(sql);
                attachment_->execute(&st, tra, static_cast<unsigned>(latin1.size()), latin1.c_str(), 3, nullptr, nullptr,
                                     nullptr, nullptr);
                tra->commit(&st);
            }
        } catch (const Firebird::FbException& e) {
            std::string text = FbErrorText(e);
            st.dispose();
            throw std::runtime_error("fixture statement failed: " + text);
        }
        st.dispose();
    }

private:
    Firebird::IXpbBuilder* Dpb(Firebird::ThrowStatusWrapper& st) const {
        Firebird::IXpbBuilder* dpb = Firebird::fb_get_master_interface()->getUtilInterface()->getXpbBuilder(
            &st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, server_.user.c_str());
        dpb->insertString(&st, isc_dpb_password, server_.password.c_str());
        dpb->insertString(&st, isc_dpb_lc_ctype, "ISO8859_1");
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        return dpb;
    }

    FbTestServer server_;
    std::string file_;
    Firebird::IAttachment* attachment_ = nullptr;
};

} // namespace vrntest
