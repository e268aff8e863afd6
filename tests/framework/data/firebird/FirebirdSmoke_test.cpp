// Proves the real server path end to end: a database created through the server in the scratch
// folder, Latin-1 text stored through a parameter and read back through a cursor, then dropped.
#include <firebird/Interface.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TextCodec.h"

namespace {

using Firebird::FbException;
using Firebird::IAttachment;
using Firebird::IMaster;
using Firebird::IMessageMetadata;
using Firebird::IResultSet;
using Firebird::IStatement;
using Firebird::ITransaction;
using Firebird::IUtil;
using Firebird::IXpbBuilder;
using Firebird::ThrowStatusWrapper;

// Connection settings come from the environment and the fixture turns them into the Firebird
// interfaces the test works with. SetUp obtains the master, utility and status objects; the test
// creates its database and keeps the attachment in the fixture, so TearDown can drop it if the
// test stops early. Most server calls take the shared throwing status wrapper, so a server error
// arrives as an FbException rather than as a return code to check. A non-null attachment means a
// database still has to be dropped.
struct TestServer {
    std::string host;
    std::string user;
    std::string password;
    std::string dataDir;
};

std::optional<TestServer> TestServerFromEnvironment() {
    const char* host = std::getenv("VRN_TEST_FB_HOST");
    const char* user = std::getenv("VRN_TEST_FB_USER");
    const char* password = std::getenv("VRN_TEST_FB_PASSWORD");
    const char* dataDir = std::getenv("VRN_TEST_FB_DATADIR");
    // An empty variable counts as unset, and each pointer is tested before it is dereferenced. One
    // missing value is enough to give nullopt.
    if (!host || !*host || !user || !*user || !password || !*password || !dataDir || !*dataDir)
        return std::nullopt;
    return TestServer{host, user, password, dataDir};
}

// The server's own words for a failure; the status vector never carries the password.
std::string ErrorText(IUtil* util, const FbException& e) {
    char buffer[2048] = {};
    util->formatStatus(buffer, sizeof buffer, e.getStatus());
    return buffer;
}

class FirebirdSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = TestServerFromEnvironment();
        // GTEST_FAIL returns from SetUp and GoogleTest then skips the test body but still runs
        // TearDown, which is why TearDown tests both attachment_ and status_ before using them.
        if (!server)
            GTEST_FAIL() << "no Firebird test server configured (VRN_TEST_FB_HOST, VRN_TEST_FB_USER, "
                            "VRN_TEST_FB_PASSWORD, VRN_TEST_FB_DATADIR); run scripts/test";
        server_ = *server;
        master_ = Firebird::fb_get_master_interface();
        util_ = master_->getUtilInterface();
        status_.emplace(master_->getStatus());
    }

    void TearDown() override {
        // A failed assertion must not leave a database behind in the scratch folder.
        if (attachment_) {
            try {
                attachment_->dropDatabase(&*status_);
            } catch (const FbException&) {
                // A successful drop already releases the attachment interface; after a failed one
                // the reference is still held and is given back here.
                attachment_->release();
            }
            attachment_ = nullptr;
        }
        // The status goes last because dropDatabase above reports through it.
        if (status_)
            status_->dispose();
    }

    // Builds the parameter block for creating the database. The caller owns the builder and must
    // dispose it, but only after the call that reads its buffer.
    IXpbBuilder* NewDpb() {
        IXpbBuilder* dpb = util_->getXpbBuilder(&*status_, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&*status_, isc_dpb_user_name, server_.user.c_str());
        dpb->insertString(&*status_, isc_dpb_password, server_.password.c_str());
        // With this connection character set, text crosses the wire as Latin-1, so the bytes
        // placed in the message buffer are the ones the column receives.
        dpb->insertString(&*status_, isc_dpb_lc_ctype, "ISO8859_1");
        dpb->insertInt(&*status_, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&*status_, isc_dpb_page_size, 8192);
        return dpb;
    }

    TestServer server_;
    IMaster* master_ = nullptr;
    IUtil* util_ = nullptr;
    std::optional<ThrowStatusWrapper> status_;
    IAttachment* attachment_ = nullptr;
};

TEST_F(FirebirdSmoke, Latin1TextSurvivesARoundTripThroughTheServer) {
    // The process id keeps parallel runs from sharing a file. The same path is used by the server
    // and by the local exists() checks, so both must see the folder under that name.
    const std::string file = server_.dataDir + "/smoke_" + std::to_string(::getpid()) + ".fdb";
    const std::string dbPath = "inet://" + server_.host + "/" + file;
    const std::string original = "Compañía"; // UTF-8 in the source
    const std::string latin1 = vrn::Utf8ToLatin1(original);
    // The UTF-8 form takes ten bytes, since ñ and í need two each; Latin-1 takes eight.
    ASSERT_EQ(latin1.size(), 8u) << "the codec must give one byte per character";

    try {
        IXpbBuilder* dpb = NewDpb();
        attachment_ = master_->getDispatcher()->createDatabase(
            &*status_, dbPath.c_str(), dpb->getBufferLength(&*status_), dpb->getBuffer(&*status_));
        dpb->dispose();
        ASSERT_TRUE(std::filesystem::exists(file)) << "the server did not create " << file;

        ITransaction* tra = attachment_->startTransaction(&*status_, 0, nullptr);
        attachment_->execute(&*status_, tra, 0,
                             "create table SMOKE (ID integer not null primary key, "
                             "NAME varchar(40) character set ISO8859_1)",
                             3, nullptr, nullptr, nullptr, nullptr);
        // The table must be committed before the insert is prepared against it. A successful
        // commit also releases the transaction interface, so tra can be reused.
        tra->commit(&*status_);

        // The value travels as a parameter laid out by the server's own description of it.
        tra = attachment_->startTransaction(&*status_, 0, nullptr);
        IStatement* insert = attachment_->prepare(&*status_, tra, 0,
                                                  "insert into SMOKE (ID, NAME) values (?, ?)", 3, 0);
        IMessageMetadata* in = insert->getInputMetadata(&*status_);
        // The low bit of the type only marks a nullable column, so it is masked off. The check
        // also guards the length-prefixed layout written below.
        ASSERT_EQ(in->getType(&*status_, 1) & ~1u, unsigned(SQL_VARYING));
        std::vector<unsigned char> inBuf(in->getMessageLength(&*status_));
        *reinterpret_cast<int32_t*>(&inBuf[in->getOffset(&*status_, 0)]) = 1;
        *reinterpret_cast<int16_t*>(&inBuf[in->getNullOffset(&*status_, 0)]) = 0;
        auto* varying = &inBuf[in->getOffset(&*status_, 1)];
        // A varying value is a two-byte length followed by its bytes: here 8, then eight
        // characters, ten bytes in all.
        const auto len = static_cast<uint16_t>(latin1.size());
        std::memcpy(varying, &len, sizeof len);
        std::memcpy(varying + sizeof len, latin1.data(), latin1.size());
        *reinterpret_cast<int16_t*>(&inBuf[in->getNullOffset(&*status_, 1)]) = 0;
        insert->execute(&*status_, tra, in, inBuf.data(), nullptr, nullptr);
        in->release();
        insert->free(&*status_);
        tra->commit(&*status_);

        // Read in a fresh transaction so the row comes from the committed state. The lengths the
        // server reports prove it stored eight Latin-1 characters, not UTF-8 bytes.
        tra = attachment_->startTransaction(&*status_, 0, nullptr);
        IStatement* select = attachment_->prepare(
            &*status_, tra, 0,
            "select NAME, char_length(NAME), octet_length(NAME) from SMOKE where ID = 1", 3,
            IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* out = select->getOutputMetadata(&*status_);
        std::vector<unsigned char> outBuf(out->getMessageLength(&*status_));
        // Passing out makes the rows follow the same metadata that sized outBuf and gives the
        // offsets used below.
        IResultSet* cursor = select->openCursor(&*status_, tra, nullptr, nullptr, out, 0);
        ASSERT_EQ(cursor->fetchNext(&*status_, outBuf.data()), int(Firebird::IStatus::RESULT_OK));
        ASSERT_EQ(*reinterpret_cast<int16_t*>(&outBuf[out->getNullOffset(&*status_, 0)]), 0);
        const unsigned char* got = &outBuf[out->getOffset(&*status_, 0)];
        uint16_t gotLen = 0;
        std::memcpy(&gotLen, got, sizeof gotLen);
        const std::string stored(reinterpret_cast<const char*>(got) + sizeof gotLen, gotLen);
        // Reads a count as 64 or 32 bits according to the type the server reports.
        auto readCount = [&](unsigned field) -> int64_t {
            const unsigned char* p = &outBuf[out->getOffset(&*status_, field)];
            return (out->getType(&*status_, field) & ~1u) == SQL_INT64
                       ? *reinterpret_cast<const int64_t*>(p)
                       : *reinterpret_cast<const int32_t*>(p);
        };
        const int64_t chars = readCount(1);
        const int64_t octets = readCount(2);
        // This fetch is handed the same buffer, so the text and both counts are copied out
        // beforehand.
        EXPECT_EQ(cursor->fetchNext(&*status_, outBuf.data()), int(Firebird::IStatus::RESULT_NO_DATA));
        cursor->close(&*status_);
        out->release();
        select->free(&*status_);
        tra->commit(&*status_);

        EXPECT_EQ(stored, latin1);
        EXPECT_EQ(vrn::Latin1ToUtf8(stored), original);
        EXPECT_EQ(chars, 8);
        EXPECT_EQ(octets, 8);

        // Dropped here so the file's absence can be checked. If it throws, attachment_ stays set
        // and TearDown tries again.
        attachment_->dropDatabase(&*status_);
        attachment_ = nullptr;
        EXPECT_FALSE(std::filesystem::exists(file)) << "dropDatabase left " << file;
    } catch (const FbException& e) {
        FAIL() << "Firebird error on " << dbPath << ":\n" << ErrorText(util_, e);
    }
}

} // namespace
