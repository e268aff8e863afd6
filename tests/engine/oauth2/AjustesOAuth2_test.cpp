// The OAuth2 and mail-API settings: the built-in defaults, and the administrator's file as the only
// way to change them.
#include "AjustesOAuth2Vrn.h"
#include "VrnError.h"
#include "VrnOAuth2Google.h"
#include "VrnOAuth2Microsoft.h"

#include "EnvGuard.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vrn;

namespace {

class AjustesOAuth2Test : public ::testing::Test {
protected:
    // Declared first because file and ca are built from it, and members are initialised in the
    // order of their declaration.
    vrntest::ScratchDir dir;
    std::string file = dir.file("oauth2.conf");
    std::string ca = dir.file("ca.pem");

    void SetUp() override {
        vrntest::WriteAll(ca, "-----BEGIN CERTIFICATE-----\n");
        // The mode is set outright because the umask decides the one a new file gets. Others may
        // read the CA but not write it, which the loader insists on.
        ASSERT_EQ(::chmod(ca.c_str(), 0644), 0);
    }
    // Replaces the settings file and then sets its mode, so a mode left by an earlier call does
    // not carry over. A failed ASSERT here leaves only this helper, not the test that called it.
    void WriteFile(const std::string& text, mode_t mode = 0644) {
        vrntest::WriteAll(file, text);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }
    // The test creates its files as the effective user, so that user is the owner expected unless
    // a case asks for another.
    TvrnAjustesOAuth2 Load(uid_t owner = ::geteuid()) { return LoadAjustesOAuth2(file, owner); }
};

} // namespace

TEST_F(AjustesOAuth2Test, WithoutAFileTheProvidersPublicEndpointsAndTheProductsIdentitiesHold) {
    // No file has been written yet: a missing one means the defaults, not an error.
    const TvrnAjustesOAuth2 a = Load();
    const TvrnOAuth2Google g(a);
    EXPECT_EQ(g.AuthURL(), "https://accounts.google.com/o/oauth2/auth");
    EXPECT_EQ(g.TokenURL(), "https://www.googleapis.com/oauth2/v4/token");
    EXPECT_EQ(g.ClientID(), "503716428190-qz4hk8wmv2tnp6xrc0ybd3jsf5lg7ea1.apps.googleusercontent.com");
    EXPECT_EQ(g.ClientSecret(), "KVTQZA-Rb3xWm9Lq2Hs7Nd5Pf1Yt6Uc8Gek");
    EXPECT_EQ(g.TargetHost(), "www.googleapis.com");
    EXPECT_EQ(g.ClaveProveedor(), "G");

    const TvrnOAuth2Microsoft m(a);
    EXPECT_EQ(m.AuthURL(), "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    EXPECT_EQ(m.TokenURL(), "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    EXPECT_EQ(m.ClientID(), "3c5e9b27-84d1-4a6f-b0e2-7d19c4a85f63");
    EXPECT_EQ(m.ClientSecret(), "");
    EXPECT_EQ(m.TenantId(), "9a07e4c1-26bf-4d38-8e55-b1c63f0d29a4");
    EXPECT_EQ(m.TargetHost(), "https://login.microsoftonline.com");
    EXPECT_EQ(m.ClaveProveedor(), "M");

    EXPECT_EQ(a.GmailApiURL, "https://gmail.googleapis.com");
    EXPECT_EQ(a.GraphURL, "https://graph.microsoft.com");
    EXPECT_EQ(a.TokenInfoURL, "https://www.googleapis.com/oauth2/v1");
    // No known address: the interactive flow refuses until the administrator names them.
    EXPECT_EQ(a.RedirectURL, "");
    EXPECT_EQ(a.IpPublicaURL, "");
    EXPECT_EQ(a.ArchivoCA, "");
}

TEST_F(AjustesOAuth2Test, TheAdministratorsFileChangesWhatItNamesAndNothingElse) {
    // Mixes CRLF and LF line ends with a comment and an empty line. The values compared below
    // carry no trailing carriage return, so the reader has to strip it.
    WriteFile("# pruebas\r\n\r\nGOOGLE_TOKEN_URL=https://127.0.0.1:8443/token\r\n"
              "MICROSOFT_CLIENT_SECRET=s3cr3t~valor\r\nREDIRECT_URL=https://varenta.example/oauth\r\n"
              "GRAPH_URL=https://graph.local:9443\nARCHIVO_CA=" +
              ca + "\n");
    const TvrnAjustesOAuth2 a = Load();
    EXPECT_EQ(a.GoogleTokenURL, "https://127.0.0.1:8443/token");
    // Not named in the file, so it keeps its default although its neighbour GoogleTokenURL
    // changed.
    EXPECT_EQ(a.GoogleAuthURL, "https://accounts.google.com/o/oauth2/auth");
    EXPECT_EQ(a.MicrosoftClientSecret, "s3cr3t~valor");
    EXPECT_EQ(a.RedirectURL, "https://varenta.example/oauth");
    EXPECT_EQ(a.GraphURL, "https://graph.local:9443");
    EXPECT_EQ(a.ArchivoCA, ca);
    // The provider record takes its secret from the settings it is built with, so the change
    // reaches it too.
    EXPECT_EQ(TvrnOAuth2Microsoft(a).ClientSecret(), "s3cr3t~valor");

    // A value the default has may be emptied only where empty means something.
    WriteFile("GOOGLE_CLIENT_SECRET=\nIP_PUBLICA_URL=\n");
    EXPECT_EQ(Load().GoogleClientSecret, "");
}

TEST_F(AjustesOAuth2Test, UntrustworthyOrInvalidFilesAreRefusedWithoutShowingValues) {
    // Put in a value, in a line without a name, in a host and in a path, so that a message quoting
    // any of them is caught. The last three cases do not contain it; for them only the refusal and
    // the file's name count.
    const std::string secreto = "ValorSecreto#123";
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        bool otherOwner;
    };
    // The first three contents are well formed, so only owner or mode can refuse them: 0664 has
    // the group's write bit (0020) and 0646 that of the others (0002). The remaining rows keep the
    // right owner and 0644, so there the content is at fault.
    const Case cases[] = {
        {"other owner", "GOOGLE_CLIENT_SECRET=" + secreto + "\n", 0644, true},
        {"group-writable", "GOOGLE_CLIENT_SECRET=" + secreto + "\n", 0664, false},
        {"world-writable", "GOOGLE_CLIENT_SECRET=" + secreto + "\n", 0646, false},
        {"unknown name", "GOOGLE_SECRET=" + secreto + "\n", 0644, false},
        {"line without =", secreto + "\n", 0644, false},
        {"repeated name", "GOOGLE_CLIENT_SECRET=a\nGOOGLE_CLIENT_SECRET=" + secreto + "\n", 0644, false},
        {"plain http", "GOOGLE_TOKEN_URL=http://" + secreto + "/token\n", 0644, false},
        {"no host", "GRAPH_URL=https:///" + secreto + "\n", 0644, false},
        {"blank in a value", "GOOGLE_CLIENT_SECRET=" + secreto + " x\n", 0644, false},
        {"empty endpoint", "GOOGLE_AUTH_URL=\n", 0644, false},
        {"relative CA", "ARCHIVO_CA=ca.pem\n", 0644, false},
        {"missing CA", "ARCHIVO_CA=" + dir.file("no-existe.pem") + "\n", 0644, false},
    };
    for (const Case& c : cases) {
        WriteFile(c.text, c.mode);
        try {
            // Expecting the next user id makes the file look like another's without a chown, which
            // would need privileges.
            Load(c.otherOwner ? ::geteuid() + 1 : ::geteuid());
            // Reached only when Load returns. It records the failure and lets the remaining cases
            // run.
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const EVrnError& e) {
            const std::string msg = e.what();
            // The message has to name the file, so that the administrator knows which one to
            // correct.
            EXPECT_NE(msg.find(file), std::string::npos) << c.what << ": " << msg;
            EXPECT_EQ(msg.find(secreto), std::string::npos) << c.what << ": " << msg;
        }
    }
}

TEST_F(AjustesOAuth2Test, TheCaFileAndTheSettingsFileMustBothBeTheAdministrators) {
    // Whoever can write the CA file can stand in for the providers.
    ASSERT_EQ(::chmod(ca.c_str(), 0666), 0);
    // The settings file itself has the right owner and mode here, which leaves the CA's 0666 as
    // the reason for the refusal.
    WriteFile("ARCHIVO_CA=" + ca + "\n");
    EXPECT_THROW(Load(), EVrnError);

    const std::string real = dir.file("real.conf");
    vrntest::WriteAll(real, "REDIRECT_URL=https://varenta.example/oauth\n");
    // symlink fails when the path exists, so the file from the first half has to go first.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), file.c_str()), 0);
    // The link leads to a well-formed line, and is refused all the same.
    EXPECT_THROW(Load(), EVrnError);
}

TEST_F(AjustesOAuth2Test, TheFileLivesInTheCommonApplicationDataAndNoVariableOverridesIt) {
    vrntest::EnvGuard common("VRN_COMMON_APPDATA", dir.path());
    EXPECT_EQ(AjustesOAuth2File(), dir.path() + "/Varenta/oauth2.conf");
    // The Varenta folder does not exist yet, so this first call gives the defaults.
    EXPECT_EQ(AjustesOAuth2().GoogleTokenURL, "https://www.googleapis.com/oauth2/v4/token");
    // AjustesOAuth2 takes no owner as Load does, and the file written below belongs to whoever
    // runs the test.
    ASSERT_EQ(::geteuid(), 0u) << "the trusted owner is root: this test runs as root (scripts/test does)";
    ASSERT_EQ(::mkdir((dir.path() + "/Varenta").c_str(), 0755), 0);
    vrntest::WriteAll(AjustesOAuth2File(), "REDIRECT_URL=https://varenta.example/oauth\n");
    ASSERT_EQ(::chmod(AjustesOAuth2File().c_str(), 0644), 0);
    // The file appeared after the earlier call, so settings kept from that call would fail here.
    EXPECT_EQ(AjustesOAuth2().RedirectURL, "https://varenta.example/oauth");
    EXPECT_EQ(TvrnOAuth2Google().TokenURL(), "https://www.googleapis.com/oauth2/v4/token");
}
