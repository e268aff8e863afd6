#pragma once
#include <string>

namespace vrn {

// Where the Windows shell folders live on Linux. Each honours an environment override first, so
// tests and administrators can point it elsewhere. Folder results carry no final "/" unless said.

// Machine-wide settings: $VRN_COMMON_APPDATA, else the first folder of $XDG_CONFIG_DIRS, else /etc/xdg.
std::string CommonAppDataFolder();
// Per-user settings: $VRN_LOCAL_APPDATA, else $XDG_CONFIG_HOME, else ~/.config.
std::string LocalAppDataFolder();
// Temporary folder with its final "/": $TMPDIR, else /tmp.
std::string TempFolder();
// The user's profile folder: $USERPROFILE, else $HOME, else the password database's entry.
std::string UserProfileFolder();
// Name of the user the process runs as.
std::string CurrentUserName();

// Shell folder numbers the framework asks for.
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_LOCAL_APPDATA = 28;
inline constexpr int CSIDL_COMMON_APPDATA = 35;
inline constexpr int CSIDL_PROFILE = 40;

// The folder for a shell folder number; empty for a number with no Linux counterpart.
std::string CsidlFolder(int csidl);

} // namespace vrn
