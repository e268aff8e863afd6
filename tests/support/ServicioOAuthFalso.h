#pragma once
// The providers' OAuth2 endpoints and mail APIs for the tests: the scripted HTTPS fake of the
// tests (PlataformaSincronizacionFalsa: answers scripted per path, every request kept with its
// method, path, query, headers and body), with the endpoints' paths and what OAuth2 tests keep
// asking for. Ajustes() points every OAuth2 and mail-API setting at the fake and trusts its CA.
//
//   vrntest::ServicioOAuthFalso servicio(dir.path());
//   servicio.RespondeTokens("ya29.acceso");                       // the refresh succeeds
//   servicio.RespondeError(400, "invalid_grant");                 // the grant has expired
//   vrn::TvrnOAuth2Google registro(servicio.Ajustes());
//   ... servicio.PeticionesA(servicio.kRutaToken)[0], ServicioOAuthFalso::Formulario(cuerpo) ...
#include "AjustesOAuth2Vrn.h"
#include "PlataformaSincronizacionFalsa.h"

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace vrntest {

class ServicioOAuthFalso : public PlataformaSincronizacionFalsa {
public:
    static constexpr const char* kRutaAutorizacion = "/o/oauth2/auth";
    static constexpr const char* kRutaToken = "/token";
    static constexpr const char* kRutaRedireccion = "/oauth/redireccion";

    explicit ServicioOAuthFalso(const std::string& carpeta) : PlataformaSincronizacionFalsa(carpeta) {}

    // Both providers' endpoints on this fake, the mail APIs' bases too, the product's redirect
    // page named, and the fake's CA trusted. The client identities keep their defaults.
    vrn::TvrnAjustesOAuth2 Ajustes() const {
        vrn::TvrnAjustesOAuth2 a;
        a.GoogleAuthURL = a.MicrosoftAuthURL = Url() + kRutaAutorizacion;
        a.GoogleTokenURL = a.MicrosoftTokenURL = Url() + kRutaToken;
        a.GmailApiURL = a.GraphURL = a.TokenInfoURL = Url();
        a.RedirectURL = Url() + kRutaRedireccion;
        a.ArchivoCA = ArchivoCa();
        return a;
    }

    // The token endpoint answers 200 with these tokens (the refresh token only when given).
    void RespondeTokens(const std::string& accessToken, const std::string& refreshToken = "") {
        std::string cuerpo = "{\"access_token\":\"" + accessToken + "\",\"token_type\":\"Bearer\",\"expires_in\":3599";
        if (!refreshToken.empty())
            cuerpo += ",\"refresh_token\":\"" + refreshToken + "\"";
        Responde(kRutaToken, HttpResponse{200, {{"Content-Type", "application/json"}}, cuerpo + "}"});
    }

    // The token endpoint refuses with the standard error member.
    void RespondeError(int status, const std::string& error) {
        Responde(kRutaToken, HttpResponse{status,
                                          {{"Content-Type", "application/json"}},
                                          "{\"error\":\"" + error + "\",\"error_description\":\"Bad Request\"}"});
    }

    std::vector<Peticion> PeticionesA(const std::string& ruta) const {
        std::vector<Peticion> r;
        for (const Peticion& p : Peticiones())
            if (p.ruta == ruta)
                r.push_back(p);
        return r;
    }

    // The fields of a form body (or a query), decoded; a repeated name keeps its last value.
    static std::map<std::string, std::string> Formulario(const std::string& cuerpo) {
        std::map<std::string, std::string> campos;
        std::size_t inicio = 0;
        while (inicio <= cuerpo.size()) {
            std::size_t fin = cuerpo.find('&', inicio);
            if (fin == std::string::npos)
                fin = cuerpo.size();
            const std::string par = cuerpo.substr(inicio, fin - inicio);
            if (!par.empty()) {
                const std::size_t igual = par.find('=');
                campos[Decodifica(par.substr(0, igual))] =
                    igual == std::string::npos ? std::string() : Decodifica(par.substr(igual + 1));
            }
            inicio = fin + 1;
        }
        return campos;
    }

private:
    static std::string Decodifica(const std::string& s) {
        std::string r;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                r += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                r += s[i];
            }
        }
        return r;
    }
};

} // namespace vrntest
