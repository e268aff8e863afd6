/*
 * Parses a built-in INI text into a process-wide map of module versions, which VersionModulo then
 * reads. CargaVersionesSis has to run before the lookups, and until then the system version text
 * is empty. The map and the text have no lock, so loading must not overlap with reading.
 */
#include "VersionesSis.h"

#include "FmtVersion.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"

#include <cctype>
#include <map>

namespace vrn {

namespace {

// Product modules and programs, then the data-server agent, then the support entries.
constexpr const char* kTabla =
    "[Versiones]\r\n"
    "KX=72200 \r\n"
    "QZ=72200 \r\n"
    "CON=72200 \r\n"
    "NOM=72200 \r\n"
    "BAN=72200 \r\n"
    "INV=72200 \r\n"
    "FAC=72200 \r\n"
    "CXC=72200 \r\n"
    "CXP=72200 \r\n"
    "COM=72200 \r\n"
    "VTA=72200 \r\n"
    "PRD=72200 \r\n"
    "ACT=72200 \r\n"
    "PRE=72200 \r\n"
    "TES=72200 \r\n"
    "CFD=72200 \r\n"
    "PTV=72200 \r\n"
    "RHU=72200 \r\n"
    "AUD=72200 \r\n"
    "REP=72200 \r\n"
    "SEG=72200 \r\n"
    "MTT=72200 \r\n"
    "OPT=72200 \r\n"
    "CNV=72200 \r\n"
    "REO=72200 \r\n"
    "DIA=72200 \r\n"
    "SIN=72200 \r\n"
    "ADM=72200 \r\n"
    "DOC=72200 \r\n"
    "WEB=72200 \r\n"
    "ASD=10005 \r\n"
    "FBA=20900 \r\n"
    "ACS=10002 \r\n"
    "HLP=1362 \r\n";

// The codes the loader reads, in order; "XCL" is not in the table and loads as 0.
constexpr const char* kCodigosLeidos[] = {
    "KX",  "QZ",  "CON", "NOM", "BAN", "INV", "FAC", "CXC", "CXP", "COM", "VTA",
    "PRD", "ACT", "PRE", "TES", "CFD", "PTV", "RHU", "AUD", "REP", "SEG", "MTT",
    "OPT", "CNV", "REO", "DIA", "SIN", "ASD", "FBA", "ACS", "XCL"};

// Modules whose numbers are fixed in code.
const std::pair<const char*, int> kVersionesFijas[] = {{"SNC", 10020}, {"GMA", 10000}, {"GRA", 10001}, {"OAU", 10000}};

std::map<std::string, TVersionModulo>& Cargadas() {
    static std::map<std::string, TVersionModulo> m;
    return m;
}

std::string& TextoVersionSistema() {
    static std::string s;
    return s;
}

} // namespace

const std::string& TablaVersionesSis() {
    static const std::string tabla = kTabla;
    return tabla;
}

// Digits are read from the front and letters from the back: "10005b" gives 10005 and "b", "abc"
// gives 0 and "abc". After "72200 " the suffix is empty, because the last character is not a
// letter.
void LeeVersionModulo(const std::string& codigo, int& version, std::string& sufijo, const TvrnIniTexto& ini) {
    std::string texto = ini.ReadString("Versiones", codigo);
    sufijo.clear();
    std::size_t i = 0;
    while (i < texto.size() && texto[i] == ' ')
        ++i;
    long long n = 0;
    std::size_t start = i;
    // The limit is tested before each digit is added, so n ends at 999999999 at most and fits the
    // int below.
    while (i < texto.size() && std::isdigit(static_cast<unsigned char>(texto[i])) && n < 100000000) {
        n = n * 10 + (texto[i] - '0');
        ++i;
    }
    version = static_cast<int>(n);
    bool plano = i > start && i == texto.size();
    if (!plano) {
        std::size_t e = texto.size();
        while (e > 0 && std::isalpha(static_cast<unsigned char>(texto[e - 1])))
            --e;
        sufijo = texto.substr(e);
    }
}

void CargaVersionesSis() {
    TextoVersionSistema().clear();
    AnioSistema = kAnioSistema;
    TvrnIniTexto ini(TablaVersionesSis());
    auto& cargadas = Cargadas();
    cargadas.clear();
    // A table entry outside this list, such as "HLP", is not loaded, so VersionModulo gives 0 for
    // it.
    for (const char* codigo : kCodigosLeidos) {
        TVersionModulo v;
        LeeVersionModulo(codigo, v.Version, v.Sufijo, ini);
        cargadas[codigo] = v;
    }
    for (const auto& [codigo, version] : kVersionesFijas)
        cargadas[codigo] = TVersionModulo{version, {}};
    // The text is built here from the number as it stands; a later change to VersionSistema shows
    // only after another load.
    TextoVersionSistema() = VersionEnteroATexto(VersionSistema);
}

TVersionModulo VersionModulo(const std::string& codigo) {
    auto& cargadas = Cargadas();
    // The keys are upper case, so the code is raised to match; find, unlike [], adds no entry for
    // an unknown code.
    auto it = cargadas.find(UpperCase(codigo));
    return it == cargadas.end() ? TVersionModulo{} : it->second;
}

const std::string& VersionSistemaTexto() { return TextoVersionSistema(); }

} // namespace vrn
