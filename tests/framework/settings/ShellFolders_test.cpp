/*
 * Checks that the folder functions prefer the program's own environment variable, then the general
 * one, then a fixed default or one under HOME.
 */
#include "ShellFoldersVrn.h"

#include "EnvGuard.h"

#include <gtest/gtest.h>

using namespace vrn;
using vrntest::EnvGuard;

TEST(ShellFolders, OverridesThenXdgThenDefaults) {
    EnvGuard env;
    env.Set("VRN_COMMON_APPDATA", nullptr);
    env.Set("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(CommonAppDataFolder(), "/etc/xdg");
    // Only the first folder of the colon-separated list counts, without its final slash.
    env.Set("XDG_CONFIG_DIRS", "/opt/xdg/:/etc/xdg");
    EXPECT_EQ(CommonAppDataFolder(), "/opt/xdg");
    env.Set("VRN_COMMON_APPDATA", "/srv/comun/");
    EXPECT_EQ(CommonAppDataFolder(), "/srv/comun");
    EXPECT_EQ(CsidlFolder(CSIDL_COMMON_APPDATA), "/srv/comun");

    env.Set("VRN_LOCAL_APPDATA", nullptr);
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("HOME", "/home/ana");
    EXPECT_EQ(LocalAppDataFolder(), "/home/ana/.config");
    env.Set("XDG_CONFIG_HOME", "/home/ana/cfg");
    EXPECT_EQ(LocalAppDataFolder(), "/home/ana/cfg");
    env.Set("VRN_LOCAL_APPDATA", "/x/local");
    EXPECT_EQ(CsidlFolder(CSIDL_LOCAL_APPDATA), "/x/local");

    env.Set("USERPROFILE", nullptr);
    EXPECT_EQ(UserProfileFolder(), "/home/ana");
    env.Set("USERPROFILE", "/perfil");
    EXPECT_EQ(UserProfileFolder(), "/perfil");

    env.Set("TMPDIR", nullptr);
    EXPECT_EQ(TempFolder(), "/tmp/");
    // The temporary folder ends in exactly one slash, however many were given.
    env.Set("TMPDIR", "/var/tmp//");
    EXPECT_EQ(TempFolder(), "/var/tmp/");

    // An unknown folder number gives an empty string, not an exception.
    EXPECT_EQ(CsidlFolder(9999), "");
    EXPECT_FALSE(CurrentUserName().empty());
}
