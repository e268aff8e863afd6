/*
 * Parses INI text into sections that keep their entries in file order and answers lookups by
 * scanning them. SetText replaces all that was held. ValueExists, ReadString and Keys go through
 * Find, and ReadInteger goes through ReadString.
 */
#include "IniFileVrn.h"

#include "ConvertFuncsVrn.h"
#include "Utf8Funcs.h"

#include <algorithm>

namespace vrn {

void TvrnIniTexto::SetText(const std::string& text) {
    FSecciones.clear();
    TSeccion* actual = nullptr;
    for (const std::string& raw : SplitTextLines(text)) {
        std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // A one-character line cannot both start with "[" and end with "]", so size() - 2 never
        // wraps.
        if (line.front() == '[' && line.back() == ']') {
            std::string name = Trim(line.substr(1, line.size() - 2));
            // A repeated header, even in other case, reopens the first section of that name, so
            // its entries are appended there.
            auto it = std::find_if(FSecciones.begin(), FSecciones.end(),
                                   [&](const TSeccion& s) { return SameText(s.Nombre, name); });
            if (it == FSecciones.end()) {
                FSecciones.push_back({name, {}});
                // push_back may move the sections, so the pointer is taken again after it.
                actual = &FSecciones.back();
            } else {
                actual = &*it;
            }
            continue;
        }
        auto eq = line.find('=');
        // Lines before the first header or without "=" are dropped.
        if (actual == nullptr || eq == std::string::npos)
            continue;
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". Repeated keys are all
        // kept.
        actual->Entradas.push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
}

const TvrnIniTexto::TSeccion* TvrnIniTexto::Find(const std::string& section) const {
    for (const auto& s : FSecciones)
        if (SameText(s.Nombre, section))
            return &s;
    return nullptr;
}

bool TvrnIniTexto::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

bool TvrnIniTexto::ValueExists(const std::string& section, const std::string& key) const {
    if (const TSeccion* s = Find(section))
        for (const auto& e : s->Entradas)
            if (SameText(e.Clave, key))
                return true;
    return false;
}

// The first of several equal keys wins. A key present with an empty value gives that empty value,
// not def.
std::string TvrnIniTexto::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    if (const TSeccion* s = Find(section))
        for (const auto& e : s->Entradas)
            if (SameText(e.Clave, key))
                return e.Valor;
    return def;
}

int TvrnIniTexto::ReadInteger(const std::string& section, const std::string& key, int def) const {
    int n = 0;
    return TryDecimalToInt(ReadString(section, key), n) ? n : def;
}

std::vector<std::string> TvrnIniTexto::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    if (const TSeccion* s = Find(section))
        for (const auto& e : s->Entradas)
            keys.push_back(e.Clave);
    return keys;
}

} // namespace vrn
