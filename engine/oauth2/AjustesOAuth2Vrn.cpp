/*
 * Builds the OAuth2 settings by laying a checked file of NAME=value lines over the defaults of
 * TvrnAjustesOAuth2. The table kAjustes ties an accepted name to its field, its kind and whether
 * it may be empty; LoadAjustesOAuth2 looks a line's name up there, has ValorValido check the value
 * and stores it through the table's member pointer. A line that fails a check rejects the whole
 * file instead of being skipped. The CA file is checked last, once its path is known.
 */
#include "AjustesOAuth2Vrn.h"

#include "AlSalirVrn.h"
#include "ArchivoConfiableVrn.h"
#include "ShellFoldersVrn.h"
#include "Strings.h"

#include <cctype>
#include <set>

namespace vrn {

namespace {

constexpr const char* kDescripcionArchivo = "de OAuth2";
constexpr const char* kDescripcionArchivoCA = "de certificados de OAuth2";

enum class TTipo { Url, Texto, Ruta };

struct TAjuste {
    const char* Nombre;
    // A pointer to member lets one loop fill whichever field the name selects, so a new setting
    // needs only a field and a table row.
    std::string TvrnAjustesOAuth2::*Campo;
    TTipo Tipo;
    // Whether "NAME=" with nothing after it is accepted; it then replaces the default with an
    // empty text.
    bool PuedeVacio;
};

const TAjuste kAjustes[] = {
    {"GOOGLE_AUTH_URL", &TvrnAjustesOAuth2::GoogleAuthURL, TTipo::Url, false},
    {"GOOGLE_TOKEN_URL", &TvrnAjustesOAuth2::GoogleTokenURL, TTipo::Url, false},
    {"GOOGLE_CLIENT_ID", &TvrnAjustesOAuth2::GoogleClientID, TTipo::Texto, false},
    {"GOOGLE_CLIENT_SECRET", &TvrnAjustesOAuth2::GoogleClientSecret, TTipo::Texto, true},
    {"GOOGLE_TARGET_HOST", &TvrnAjustesOAuth2::GoogleTargetHost, TTipo::Texto, false},
    {"MICROSOFT_AUTH_URL", &TvrnAjustesOAuth2::MicrosoftAuthURL, TTipo::Url, false},
    {"MICROSOFT_TOKEN_URL", &TvrnAjustesOAuth2::MicrosoftTokenURL, TTipo::Url, false},
    {"MICROSOFT_CLIENT_ID", &TvrnAjustesOAuth2::MicrosoftClientID, TTipo::Texto, false},
    {"MICROSOFT_CLIENT_SECRET", &TvrnAjustesOAuth2::MicrosoftClientSecret, TTipo::Texto, true},
    {"MICROSOFT_TENANT_ID", &TvrnAjustesOAuth2::MicrosoftTenantId, TTipo::Texto, false},
    {"MICROSOFT_TARGET_HOST", &TvrnAjustesOAuth2::MicrosoftTargetHost, TTipo::Url, false},
    {"GMAIL_API_URL", &TvrnAjustesOAuth2::GmailApiURL, TTipo::Url, false},
    {"GRAPH_URL", &TvrnAjustesOAuth2::GraphURL, TTipo::Url, false},
    {"TOKENINFO_URL", &TvrnAjustesOAuth2::TokenInfoURL, TTipo::Url, false},
    {"REDIRECT_URL", &TvrnAjustesOAuth2::RedirectURL, TTipo::Url, true},
    {"IP_PUBLICA_URL", &TvrnAjustesOAuth2::IpPublicaURL, TTipo::Url, true},
    {"ARCHIVO_CA", &TvrnAjustesOAuth2::ArchivoCA, TTipo::Ruta, true},
};

constexpr std::size_t kLongitudMaxima = 2048;

// Visible ASCII without blanks: what fits a URL, an identifier or a secret unchanged on one line.
bool Visible(const std::string& v) {
    for (unsigned char c : v)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

bool EmpiezaConHttps(const std::string& v) {
    static const std::string kPrefijo = "https://";
    if (v.size() <= kPrefijo.size())
        return false;
    for (std::size_t i = 0; i < kPrefijo.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(v[i])) != kPrefijo[i])
            return false;
    // A host must follow, not a path, a query or credentials.
    const char siguiente = v[kPrefijo.size()];
    return siguiente != '/' && siguiente != '?' && siguiente != '#' && siguiente != '@';
}

bool ValorValido(const TAjuste& ajuste, const std::string& v) {
    // Decided first, so the checks below, such as v[0] for a path, can count on at least one
    // character.
    if (v.empty())
        return ajuste.PuedeVacio;
    if (v.size() > kLongitudMaxima)
        return false;
    switch (ajuste.Tipo) {
    case TTipo::Url:
        return Visible(v) && EmpiezaConHttps(v);
    case TTipo::Texto:
        return Visible(v);
    case TTipo::Ruta:
        // A path may hold blanks and non-ASCII letters, unlike the other kinds; only control
        // characters are refused.
        if (v[0] != '/')
            return false;
        for (unsigned char c : v)
            if (c < 0x20 || c == 0x7F)
                return false;
        return true;
    }
    return false;
}

// Depends on the kind alone, so a value that is too long or wrongly empty gets this same text.
const char* Explicacion(TTipo tipo) {
    switch (tipo) {
    case TTipo::Url:
        return "debe ser una dirección https:// sin blancos.";
    case TTipo::Texto:
        return "debe tener caracteres ASCII visibles, sin blancos.";
    case TTipo::Ruta:
        return "debe ser una ruta absoluta.";
    }
    return "";
}

} // namespace

std::string AjustesOAuth2File() { return CommonAppDataFolder() + "/Varenta/oauth2.conf"; }

TvrnAjustesOAuth2 AjustesOAuth2() { return LoadAjustesOAuth2(AjustesOAuth2File()); }

TvrnAjustesOAuth2 LoadAjustesOAuth2(const std::string& AArchivo, uid_t ATrustedOwner) {
    TvrnAjustesOAuth2 ajustes;
    std::string bytes;
    // Without a file to read, the defaults stand as they are.
    if (!LeeArchivoConfiable(AArchivo, ATrustedOwner, kDescripcionArchivo, bytes))
        return ajustes;
    // Declared after bytes, so it is destroyed before it and the buffer still exists when it is
    // wiped, also when a rejected line leaves by exception.
    const TvrnAlSalir limpia([&bytes] { BorraSecreto(bytes.data(), bytes.size()); });

    std::set<std::string> vistos;
    RecorreLineasAjustes(bytes, [&](int numero, const std::string& nombre, const std::string& valor) {
        const TAjuste* ajuste = nullptr;
        for (const TAjuste& a : kAjustes)
            if (nombre == a.Nombre)
                ajuste = &a;
        // Must come before the other checks: ajuste is dereferenced below, which relies on
        // RechazaArchivoConfiable not returning.
        if (ajuste == nullptr)
            RechazaArchivoConfiable(AArchivo, kDescripcionArchivo,
                                    "la línea " + std::to_string(numero) + " no es un ajuste conocido.");
        // insert reports false in second when the name was already there, so a repeat is refused
        // rather than letting the last line win.
        if (!vistos.insert(nombre).second)
            RechazaArchivoConfiable(AArchivo, kDescripcionArchivo,
                                    "la línea " + std::to_string(numero) + " repite " + nombre + ".");
        if (!ValorValido(*ajuste, valor))
            RechazaArchivoConfiable(AArchivo, kDescripcionArchivo,
                                    "el valor de " + nombre + " " + Explicacion(ajuste->Tipo));
        ajustes.*(ajuste->Campo) = valor;
    });

    // Whoever can write the CA file can vouch for any server: it has to be the administrator's too.
    if (!ajustes.ArchivoCA.empty()) {
        // Done after the whole file is read, because ARCHIVO_CA may stand on any line. It must
        // have the same owner as the settings file.
        if (!CompruebaArchivoConfiable(ajustes.ArchivoCA, ATrustedOwner, kDescripcionArchivoCA))
            RechazaArchivoConfiable(AArchivo, kDescripcionArchivo, "el archivo que nombra ARCHIVO_CA no existe.");
    }
    return ajustes;
}

} // namespace vrn
