// The native support library against the real server (Firebird 3 here).
#include <gtest/gtest.h>

#include <string>

#include "ApiFirebirdVrn.h"
#include "FbServicesEnv.h"

namespace {

// Asks the native library for a server's version and data type support over real connections.
// SetUp copies the server settings into server_ or fails the test. Each test then makes its own
// scratch database and hands the connection text, user and password to lib_ on every call, so one
// lib_ answers for good and bad logins alike.
class ApiFirebirdNativo : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = vrntest::FbServerFromEnvironment();
        if (!s)
            GTEST_FAIL() << vrntest::kNoFbServerMessage;
        server_ = *s;
    }
    vrntest::FbServer server_;
    vrn::TvrnApiFirebirdFuncsNativo lib_;
};

TEST_F(ApiFirebirdNativo, AFirebird3ServerAnswersVersion3AndItsOwnDataTypes) {
    vrntest::ScratchDatabase db(server_, "api_fb");
    for (const std::string& conexion : {server_.host + ":" + db.File(), server_.Url(db.File())}) {
        SCOPED_TRACE(conexion);
        EXPECT_EQ(lib_.GetVersionFirebird(conexion, server_.user, server_.password), 3);
        EXPECT_EQ(lib_.ExisteDataTypeCompatibilityConFirebird3(conexion, server_.user, server_.password), 1);
    }
}

TEST_F(ApiFirebirdNativo, AServerThatCannotBeAskedGivesMinusOneAndNo) {
    vrntest::ScratchDatabase db(server_, "api_fb_bad");
    const std::string conexion = server_.host + ":" + db.File();
    struct Case {
        std::string conexion, password;
    };
    // Two separate causes must give the same pair of answers: a wrong password on a file that
    // exists, and the right password on a file name with .missing added.
    for (const Case& c : {Case{conexion, server_.password + "-wrong"}, Case{conexion + ".missing", server_.password}}) {
        SCOPED_TRACE(c.conexion);
        EXPECT_EQ(lib_.GetVersionFirebird(c.conexion, server_.user, c.password), -1);
        EXPECT_EQ(lib_.ExisteDataTypeCompatibilityConFirebird3(c.conexion, server_.user, c.password), 0);
    }
}

} // namespace
