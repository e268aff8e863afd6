#pragma once
// Writes OAuth2 and mail-API settings as the administrator's file the programs read, so that a
// program (or a process in the test) sends its provider requests to the tests' fakes. The file is
// trusted only when root owns it: callers fail when the tests do not run as root.
#include "AjustesOAuth2Vrn.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vrntest {

inline void EscribeAjustesOAuth2(const std::string& archivo, const vrn::TvrnAjustesOAuth2& a) {
    std::filesystem::create_directories(std::filesystem::path(archivo).parent_path());
    std::ofstream f(archivo, std::ios::trunc);
    const auto linea = [&](const char* nombre, const std::string& valor) {
        if (!valor.empty())
            f << nombre << '=' << valor << '\n';
    };
    linea("GOOGLE_AUTH_URL", a.GoogleAuthURL);
    linea("GOOGLE_TOKEN_URL", a.GoogleTokenURL);
    linea("MICROSOFT_AUTH_URL", a.MicrosoftAuthURL);
    linea("MICROSOFT_TOKEN_URL", a.MicrosoftTokenURL);
    linea("GMAIL_API_URL", a.GmailApiURL);
    linea("GRAPH_URL", a.GraphURL);
    linea("TOKENINFO_URL", a.TokenInfoURL);
    linea("REDIRECT_URL", a.RedirectURL);
    linea("ARCHIVO_CA", a.ArchivoCA);
    f.close();
    std::filesystem::permissions(archivo, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

} // namespace vrntest
