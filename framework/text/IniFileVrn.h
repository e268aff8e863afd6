#pragma once
#include <string>
#include <vector>

namespace vrn {

// An INI text held in memory: "[Section]" headers and "key=value" lines. Section and key names
// compare without regard to case; blanks around names and values are dropped; lines starting
// with ";" or "#" are comments.
class TvrnIniTexto {
public:
    TvrnIniTexto() = default;
    explicit TvrnIniTexto(const std::string& text) { SetText(text); }

    void SetText(const std::string& text);
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def = "") const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    std::vector<std::string> Keys(const std::string& section) const;

private:
    struct TEntrada {
        std::string Clave;
        std::string Valor;
    };
    struct TSeccion {
        std::string Nombre;
        std::vector<TEntrada> Entradas;
    };
    const TSeccion* Find(const std::string& section) const;
    std::vector<TSeccion> FSecciones;
};

} // namespace vrn
