/*
 * Checks where the cipher key and salt come from: an environment variable first, then the settings
 * file, then a built-in value, decided for each of the two separately. The fixture starts every
 * test with both variables unset and a new scratch directory, so Load() falls through to the
 * built-in pair until a test writes the file or sets a variable. A source that is refused must
 * raise EVrnError with a message that names the file or variable but does not repeat its value.
 * The last test uses the path and owner that CipherSettings() picks for itself.
 */
#include "CipherSettingsVrn.h"
#include "VrnError.h"

#include "EnvGuard.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrn;
using vrntest::EnvGuard;

namespace {

const std::string kKeyA = "LlaveDePrueba#0001";
const std::string kSaltA = "SaltDePrueba#0001";

class CipherSettingsTest : public ::testing::Test {
protected:
    vrntest::ScratchDir dir;
    EnvGuard noKey{kVarEntornoLlaveCifrado, std::nullopt};
    EnvGuard noSalt{kVarEntornoSaltCifrado, std::nullopt};
    // Must stay below dir: members are initialized in declaration order and this one calls
    // dir.file().
    std::string file = dir.file("cifrado.conf");

    // chmod sets the exact mode whatever the umask is, which the permission cases depend on. A
    // failed ASSERT here leaves only this helper, not the calling test.
    void WriteFile(const std::string& text, mode_t mode = 0644) {
        vrntest::WriteAll(file, text);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }
    TvrnCipherSettings Load(uid_t owner = ::geteuid()) { return LoadCipherSettings(file, owner); }
};

} // namespace

TEST_F(CipherSettingsTest, WithoutFileOrEnvironmentTheBuiltInPairHolds) {
    const TvrnCipherSettings s = Load();
    EXPECT_EQ(s.LlaveEncriptado, "Qm#8pL!zW3d@Hs5e");
    EXPECT_EQ(s.Salt, "Tb7nWq2KxsD9mLha");
}

TEST_F(CipherSettingsTest, EnvironmentOverridesEachValueOnItsOwn) {
    {
        EnvGuard key(kVarEntornoLlaveCifrado, kKeyA);
        const TvrnCipherSettings s = Load();
        EXPECT_EQ(s.LlaveEncriptado, kKeyA);
        EXPECT_EQ(s.Salt, "Tb7nWq2KxsD9mLha");
    }
    {
        EnvGuard salt(kVarEntornoSaltCifrado, kSaltA);
        // An empty variable counts as unset, so the key falls back to the built-in one while the
        // salt still comes from its variable.
        EnvGuard emptyKey(kVarEntornoLlaveCifrado, "");
        const TvrnCipherSettings s = Load();
        EXPECT_EQ(s.LlaveEncriptado, "Qm#8pL!zW3d@Hs5e");
        EXPECT_EQ(s.Salt, kSaltA);
    }
}

TEST_F(CipherSettingsTest, TrustedFileIsHonouredAndEnvironmentComesFirst) {
    // The comment, the blank line and the CRLF ends must all be skipped or stripped; a leftover
    // carriage return would make the values differ from kKeyA and kSaltA.
    WriteFile("# clave de la instalación\r\n\r\nLLAVE=" + kKeyA + "\r\nSALT=" + kSaltA + "\r\n");
    TvrnCipherSettings s = Load();
    EXPECT_EQ(s.LlaveEncriptado, kKeyA);
    EXPECT_EQ(s.Salt, kSaltA);

    EnvGuard key(kVarEntornoLlaveCifrado, "DesdeElEntorno#123");
    s = Load();
    EXPECT_EQ(s.LlaveEncriptado, "DesdeElEntorno#123");
    EXPECT_EQ(s.Salt, kSaltA);

    // A file with only one value leaves the other one built in.
    WriteFile("SALT=" + kSaltA + "\n", 0600);
    // The guard named key is still alive and would go on overriding the file, so the variable is
    // unset again on top of it.
    EnvGuard noKeyAgain(kVarEntornoLlaveCifrado, std::nullopt);
    s = Load();
    EXPECT_EQ(s.LlaveEncriptado, "Qm#8pL!zW3d@Hs5e");
    EXPECT_EQ(s.Salt, kSaltA);
}

TEST_F(CipherSettingsTest, UntrustworthyOrInvalidFilesAreRefusedWithoutShowingValues) {
    const std::string good = "LLAVE=" + kKeyA + "\n";
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        bool otherOwner;
    };
    // Each row departs from an acceptable file in one respect: the first three keep the good text
    // and change owner or mode, the others keep 0644 and change the text.
    const Case cases[] = {
        {"other owner", good, 0644, true},
        {"group-writable", good, 0664, false},
        {"world-writable", good, 0646, false},
        {"unknown name", "KEY=" + kKeyA + "\n", 0644, false},
        {"line without =", "LLAVE\n", 0644, false},
        {"value too short", "LLAVE=corta#123\n", 0644, false},
        {"blank inside", "SALT=Salt con blancos 123\n", 0644, false},
        {"trailing blank", "LLAVE=" + kKeyA + " \n", 0644, false},
    };
    for (const Case& c : cases) {
        WriteFile(c.text, c.mode);
        try {
            // Asking for another uid as the owner gives a mismatch without having to chown the
            // file.
            Load(c.otherOwner ? ::geteuid() + 1 : ::geteuid());
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const EVrnError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(file), std::string::npos) << c.what;
            EXPECT_EQ(msg.find(kKeyA), std::string::npos) << c.what;
            EXPECT_EQ(msg.find("corta#123"), std::string::npos) << c.what;
        }
    }
}

TEST_F(CipherSettingsTest, LinksAndFoldersAreNotTrusted) {
    const std::string real = dir.file("real.conf");
    vrntest::WriteAll(real, "LLAVE=" + kKeyA + "\n");
    // The link leads to a regular file with a well-formed line, so the refusal comes from the link
    // itself.
    ASSERT_EQ(::symlink(real.c_str(), file.c_str()), 0);
    EXPECT_THROW(Load(), EVrnError);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
    EXPECT_THROW(Load(), EVrnError);
}

TEST_F(CipherSettingsTest, InvalidEnvironmentValueIsRefusedWithoutShowingIt) {
    EnvGuard key(kVarEntornoLlaveCifrado, "corta#1");
    try {
        Load();
        ADD_FAILURE() << "accepted";
    } catch (const EVrnError& e) {
        EXPECT_NE(std::string(e.what()).find(kVarEntornoLlaveCifrado), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("corta#1"), std::string::npos);
    }
}

TEST_F(CipherSettingsTest, MachineFileLivesInTheCommonApplicationData) {
    EnvGuard common("VRN_COMMON_APPDATA", dir.path());
    EXPECT_EQ(CipherSettingsFile(), dir.path() + "/Varenta/cifrado.conf");
    ASSERT_EQ(::geteuid(), 0u) << "the trusted owner is root: this test runs as root (scripts/test does)";
    // The folder has to exist before the file can be written into it.
    ASSERT_EQ(::mkdir((dir.path() + "/Varenta").c_str(), 0755), 0);
    vrntest::WriteAll(CipherSettingsFile(), "LLAVE=" + kKeyA + "\n");
    ASSERT_EQ(::chmod(CipherSettingsFile().c_str(), 0644), 0);
    EXPECT_EQ(CipherSettings().LlaveEncriptado, kKeyA);
}
