/*
 * Decides whether an address is accepted by walking it once, one code point at a time, through a
 * state machine. ValidarEmail holds the state, the label count and the section name for the error
 * text; Avanza makes each transition with the help of the character-class functions. A character
 * without a transition ends the walk at once. Text read to its end is accepted only when it stops
 * inside a label and at least two labels were counted.
 */
#include "ValidadorEmailVrn.h"

#include "Utf8Funcs.h"

namespace vrn {

namespace {

enum class TEstado { Inicio, Nombre, Citado, Escapado, TrasCita, TrasPuntoNombre, EtiquetaEsperada, Etiqueta, Guion };

// Works on code points, not bytes: "ñ" (241) passes, while a space (32) and "€" (8364) do not.
bool EsCaracterNombre(char32_t c) {
    if (c < 33 || c > 255 || c == 127)
        return false;
    switch (c) {
    case '"':
    case '(':
    case ')':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '>':
    case '@':
    case '[':
    case '\\':
    case ']':
        return false;
    default:
        return true;
    }
}

// Space, "@" and even a line feed pass here; Avanza handles the quote and the backslash before
// asking.
bool EsCaracterCitado(char32_t c) { return c <= 255 && c != '\r' && c != '"' && c != '\\'; }

bool EsCaracterEtiqueta(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The next state, or nothing when the pair stops the machine.
bool Avanza(TEstado& e, char32_t c, int& etiquetas) {
    switch (e) {
    case TEstado::Inicio:
        if (EsCaracterNombre(c))
            return e = TEstado::Nombre, true;
        if (c == '"')
            return e = TEstado::Citado, true;
        return false;
    case TEstado::Nombre:
        if (c == '@')
            return e = TEstado::EtiquetaEsperada, true;
        if (c == '.')
            return e = TEstado::TrasPuntoNombre, true;
        if (EsCaracterNombre(c))
            return true;
        return false;
    case TEstado::Citado:
        if (c == '\\')
            return e = TEstado::Escapado, true;
        if (c == '"')
            return e = TEstado::TrasCita, true;
        return EsCaracterCitado(c);
    // Whatever follows the backslash is taken, even a quote or a character above 255 that would
    // otherwise be refused.
    case TEstado::Escapado:
        return e = TEstado::Citado, true;
    case TEstado::TrasCita:
        if (c == '@')
            return e = TEstado::EtiquetaEsperada, true;
        if (c == '.')
            return e = TEstado::TrasPuntoNombre, true;
        return false;
    case TEstado::TrasPuntoNombre:
        if (EsCaracterNombre(c))
            return e = TEstado::Nombre, true;
        if (c == '"')
            return e = TEstado::Citado, true;
        return false;
    case TEstado::EtiquetaEsperada:
        if (!EsCaracterEtiqueta(c))
            return false;
        if (etiquetas == 0)
            etiquetas = 1;
        return e = TEstado::Etiqueta, true;
    case TEstado::Etiqueta:
        if (c == '.') {
            ++etiquetas;
            return e = TEstado::EtiquetaEsperada, true;
        }
        if (c == '-')
            return e = TEstado::Guion, true;
        return EsCaracterEtiqueta(c);
    // Hyphens may repeat, as in "a--b", but a dot cannot follow one.
    case TEstado::Guion:
        if (EsCaracterEtiqueta(c))
            return e = TEstado::Etiqueta, true;
        return c == '-';
    }
    return false;
}

} // namespace

bool TvrnValidadorEmail::ValidarEmail(const std::string& AEmail, std::string& DescError) {
    DescError.clear();
    TEstado estado = TEstado::Inicio;
    int etiquetas = 0;
    std::string seccion = "nombre";
    std::size_t pos = 0;
    while (pos < AEmail.size()) {
        const std::size_t inicio = pos;
        const char32_t c = Utf8Next(AEmail, pos);
        // The section is the domain from the first character after "@" on.
        if (estado == TEstado::EtiquetaEsperada && etiquetas == 0)
            seccion = "dominio";
        if (!Avanza(estado, c, etiquetas)) {
            // Utf8Next has already moved pos past the character, so this takes all its bytes.
            std::string caracter = AEmail.substr(inicio, pos - inicio);
            // "&" would be taken for an accelerator mark where the text is shown.
            if (caracter == "&")
                caracter = "&&";
            DescError = "Se encontró un caracter inválido dentro de la sección del " + seccion +
                        ".\r\nCaracter inválido: " + caracter;
            return false;
        }
    }
    if (estado == TEstado::Etiqueta && etiquetas >= 2)
        return true;
    if (etiquetas == 1)
        DescError = "La sección del dominio debe contener al menos dos subdominios separados por un punto.\r\n"
                    "Ejemplo: usuario@empresa.com";
    else
        DescError = "La dirección no cumple con el formato nombre@dominio.";
    return false;
}

} // namespace vrn
