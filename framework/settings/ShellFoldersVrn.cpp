/*
 * Works out folders and the user name from environment variables, falling back to the password
 * database or fixed paths. An empty variable counts as unset throughout, and folders pass through
 * SinBarraFinal so that callers can append "/" and a name.
 */
#include "ShellFoldersVrn.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vrn {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The size test keeps the root folder: "/srv/datos//" becomes "/srv/datos", but "/" stays "/".
std::string SinBarraFinal(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty())
        return SinBarraFinal(home);
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* res = nullptr;
    // A user without an entry gives a return value of 0 with res null, so both are tested. pw_dir
    // points into buf and is copied into the result before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir)
        return SinBarraFinal(res->pw_dir);
    return "/";
}

} // namespace

std::string CommonAppDataFolder() {
    std::string v = Env("VRN_COMMON_APPDATA");
    if (!v.empty())
        return SinBarraFinal(v);
    std::string dirs = Env("XDG_CONFIG_DIRS");
    // "/a:/b" gives "/a". A list that starts with ":" gives an empty first entry and falls through
    // to the fixed path.
    std::string first = dirs.substr(0, dirs.find(':'));
    if (!first.empty())
        return SinBarraFinal(first);
    return "/etc/xdg";
}

std::string LocalAppDataFolder() {
    std::string v = Env("VRN_LOCAL_APPDATA");
    if (!v.empty())
        return SinBarraFinal(v);
    v = Env("XDG_CONFIG_HOME");
    if (!v.empty())
        return SinBarraFinal(v);
    return HomeFolder() + "/.config";
}

std::string TempFolder() {
    std::string t = Env("TMPDIR");
    if (t.empty())
        t = "/tmp";
    t = SinBarraFinal(t);
    // The root folder already ends in its slash; adding another would give "//".
    return t == "/" ? t : t + "/";
}

std::string UserProfileFolder() {
    std::string v = Env("USERPROFILE");
    return v.empty() ? HomeFolder() : SinBarraFinal(v);
}

std::string CurrentUserName() {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* res = nullptr;
    // The effective user is asked for here, while HomeFolder looks up the real one; the two differ
    // in a set-user-ID process.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_name)
        return res->pw_name;
    std::string u = Env("USER");
    return u.empty() ? std::to_string(::geteuid()) : u;
}

std::string CsidlFolder(int csidl) {
    switch (csidl) {
    case CSIDL_COMMON_APPDATA: return CommonAppDataFolder();
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_APPDATA: return LocalAppDataFolder();
    case CSIDL_PROFILE:
    case CSIDL_PERSONAL: return UserProfileFolder();
    default: return {};
    }
}

} // namespace vrn
