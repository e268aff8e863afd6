// The remembering of the class methods, with a stand-in for the support library that counts the
// questions (the native library's answers are tested against the real server).
#include "ApiFirebirdVrn.h"

#include "VrnCommon.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace vrn;

namespace {

// Answers from preset values and counts the questions, so a test can tell a remembered answer from
// a fresh one. The last credentials are kept to show what was passed along.
class TCountingFuncs : public IvrnApiFirebirdFuncs {
public:
    std::map<std::string, int> versions;  // by connection text; -1 for any other
    int compatibility = 1;
    int versionCalls = 0;
    int compatibilityCalls = 0;
    std::string lastUser, lastPassword;

    int GetVersionFirebird(const std::string& c, const std::string& u, const std::string& p) override {
        ++versionCalls;
        lastUser = u;
        lastPassword = p;
        // A connection text that is not in the map plays the part of a server whose version cannot
        // be read.
        auto it = versions.find(c);
        return it == versions.end() ? -1 : it->second;
    }
    int ExisteDataTypeCompatibilityConFirebird3(const std::string&, const std::string&, const std::string&) override {
        ++compatibilityCalls;
        return compatibility;
    }
};

class ApiFirebird : public ::testing::Test {
protected:
    void SetUp() override {
        funcs_ = std::make_shared<TCountingFuncs>();
        // One version below the limit of 5, one exactly on it and one above, so the comparison is
        // tried on both sides and at the limit.
        funcs_->versions = {{"srv3:/datos/Config.fdb", 3}, {"srv5:/datos/Config.fdb", 5}, {"srv6:/d/C.fdb", 6}};
        // The functions, the connection text and the credentials live outside the fixture, so they
        // are set before each test and cleared after it; otherwise one test would leak into the
        // next.
        TvrnApiFirebird::SetApiFirebirdFuncs(funcs_);
        UsuarioActual = "SUPERVISOR";
        PasswordActual = "clave";
        TextoConexionApiFirebird.clear();
    }
    void TearDown() override {
        TvrnApiFirebird::SetApiFirebirdFuncs(nullptr);
        TextoConexionApiFirebird.clear();
        UsuarioActual.clear();
        PasswordActual.clear();
    }
    std::shared_ptr<TCountingFuncs> funcs_;
};

} // namespace

TEST_F(ApiFirebird, TheVersionIsAskedOncePerConnectionText) {
    TextoConexionApiFirebird = "srv5:/datos/Config.fdb";
    EXPECT_TRUE(TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior());
    EXPECT_TRUE(TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior());
    // Two questions but one call: the second answer came from memory.
    EXPECT_EQ(funcs_->versionCalls, 1);
    EXPECT_EQ(funcs_->lastUser, "SUPERVISOR");
    EXPECT_EQ(funcs_->lastPassword, "clave");

    // A different text makes the remembered answer useless, so the counter must go from 1 to 2.
    TextoConexionApiFirebird = "srv3:/datos/Config.fdb";
    EXPECT_FALSE(TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior());
    EXPECT_EQ(funcs_->versionCalls, 2);

    // Back to the first text: only the last one is remembered.
    TextoConexionApiFirebird = "srv5:/datos/Config.fdb";
    EXPECT_TRUE(TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior());
    EXPECT_EQ(funcs_->versionCalls, 3);
}

TEST_F(ApiFirebird, AnEmptyConnectionTextNeverAsksAndAnswersNo) {
    EXPECT_FALSE(TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior());
    // Without a connection there is nothing to object to, so the configuration counts as valid
    // although the version question answers no.
    EXPECT_TRUE(TvrnApiFirebird::ConfiguracionValidaDataTypeCompatibilityFirebird());
    EXPECT_EQ(funcs_->versionCalls, 0);
    EXPECT_EQ(funcs_->compatibilityCalls, 0);
}

TEST_F(ApiFirebird, AVersionThatCannotBeReadIsRememberedToo) {
    TextoConexionApiFirebird = "apagado:/datos/Config.fdb";
    EXPECT_FALSE(TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior());
    // The failed reading gives -1, which counts as older than 5. It is kept as well, so a server
    // that is down is not asked again while the text stays the same.
    EXPECT_FALSE(TvrnApiFirebird::ConexionActualCorrespondeFirebirdCincoOPosterior());
    EXPECT_EQ(funcs_->versionCalls, 1);
}

TEST_F(ApiFirebird, CompatibilityIsAskedOnlyOfNewServersAndAtEveryCall) {
    struct Case {
        const char* conexion;
        int compatibility;
        bool expected;
        // Calls expected after asking twice: 2 shows that the compatibility answer is not
        // remembered, unlike the version.
        int compatibilityCalls;
    };
    const Case cases[] = {
        {"srv3:/datos/Config.fdb", 0, true, 0}, // older than 5: valid without asking
        {"srv5:/datos/Config.fdb", 1, true, 2},
        {"srv5:/datos/Config.fdb", 0, false, 2},
        {"srv6:/d/C.fdb", 2, false, 2},         // only exactly 1 means the Firebird 3 level
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.conexion) + " " + std::to_string(c.compatibility));
        TvrnApiFirebird::SetApiFirebirdFuncs(funcs_);
        funcs_->compatibilityCalls = 0;
        funcs_->compatibility = c.compatibility;
        TextoConexionApiFirebird = c.conexion;
        EXPECT_EQ(TvrnApiFirebird::ConfiguracionValidaDataTypeCompatibilityFirebird(), c.expected);
        EXPECT_EQ(TvrnApiFirebird::ConfiguracionValidaDataTypeCompatibilityFirebird(), c.expected);
        EXPECT_EQ(funcs_->compatibilityCalls, c.compatibilityCalls);
    }
}
