/*
 * Decides what an edit box accepts, stores and shows. Keystrokes are filtered one at a time, the
 * finished text is parsed into a number, and the number is formatted again for display.
 * TvrnTipoEdit carries the settings these steps consult, except for field-bound boxes, whose
 * filter takes plain flags. The filter judges single keys only, so a lone "-" gets through and the
 * parse result still has to be checked.
 */
#include "EditReglas.h"

#include "ConvertFuncsVrn.h"
#include "NumFuncs.h"
#include "Strings.h"

#include <algorithm>
#include <cmath>

namespace vrn {

namespace {
constexpr int kMaxDigitos = 18;
constexpr int kMaxEscala = 8;
constexpr long double kTolerancia = 0.000001L;
} // namespace

void TvrnTipoEdit::SetteNumLongitud(int value) {
    // The length wins over the scale: with scale 8, asking for 15 digits cuts the scale to 3,
    // since 15 + 8 exceeds 18.
    FteNumLongitud = std::clamp(value, 1, kMaxDigitos);
    if (FteNumLongitud + FteNumEscala > kMaxDigitos)
        SetteNumEscala(kMaxDigitos - FteNumLongitud);
}

void TvrnTipoEdit::SetteNumEscala(int value) {
    FteNumEscala = std::clamp(value, 0, kMaxEscala);
    // Here the scale gives way and the length stays, so a length of 18 leaves no decimals.
    if (FteNumLongitud + FteNumEscala > kMaxDigitos)
        FteNumEscala = kMaxDigitos - FteNumLongitud;
}

// The cap is the scale at the moment of the call, so the scale has to be set first.
void TvrnTipoEdit::SetteNumEscalaMin(int value) { FteNumEscalaMin = value < 0 ? 0 : std::min(value, FteNumEscala); }

void TvrnTipoEdit::SetteNumValue(long double value) {
    // Where negatives are refused the sign is dropped, not the value: -5 is stored as 5. Changing
    // the setting later does not revisit a stored value.
    FteNumValue = (!FteAceptaNegativos && value < 0) ? std::fabs(value) : value;
}

std::string TextoFormatoEdit(const TvrnTipoEdit& tipo, long double valor, bool agrupar) {
    if (tipo.teTipo() != teNumerico)
        return {};
    const std::string letras = tipo.teNumEscala() == 0 && tipo.teIntJustCeros() ? "J" : "N";
    return FormatNum(valor, agrupar && tipo.teNumComas(), tipo.teNumLongitud() + tipo.teNumEscala(), tipo.teNumEscala(),
                     tipo.teNumEscalaMin(), letras);
}

std::string TextoValorEdit(const TvrnTipoEdit& tipo, long double valor, bool agrupar) {
    // Compared with a tolerance, so a tiny residue of a calculation counts as zero and leaves the
    // box empty.
    if (!tipo.tePresentaCero() && CompareNum(valor, 0, kTolerancia) == 0)
        return {};
    return TextoFormatoEdit(tipo, valor, agrupar);
}

bool LeeNumeroEdit(const TvrnTipoEdit& tipo, const std::string& texto, long double& valor) {
    if (tipo.teNumEscala() > 0)
        return TryStrToFloat(texto, valor);
    std::int64_t entero = 0;
    // Parsed into a local first, so a failed integer leaves the caller's value untouched.
    if (!TryStrToInt64(texto, entero))
        return false;
    valor = static_cast<long double>(entero);
    return true;
}

TTeclaEdit FiltraTeclaEdit(const TvrnTipoEdit& tipo, char32_t tecla, const std::string& texto, int posicion,
                           bool todoSeleccionado, bool ctrlEdicion, char separadorDecimal) {
    constexpr char32_t kRetroceso = 8;
    // Let through ahead of the character checks, which would otherwise refuse them in a numeric
    // box.
    if (tecla == kRetroceso || ctrlEdicion)
        return {tecla, true};
    if (tipo.teTipo() != teNumerico) {
        if (tipo.teNombre() && posicion == 0 && tecla >= U'a' && tecla <= U'z')
            return {tecla - U'a' + U'A', true};
        return {tecla, true};
    }
    // The cast keeps a separator above 127 from turning negative and never matching. In a box
    // without decimals the separator is just another refused character.
    const bool esSeparador = tipo.teNumEscala() > 0 && tecla == static_cast<unsigned char>(separadorDecimal);
    if (!(tecla == U'-' || (tecla >= U'0' && tecla <= U'9') || esSeparador))
        return {tecla, false};
    if (tecla == U'-' && !tipo.teAceptaNegativos())
        return {tecla, false};
    // A key typed over a full selection replaces the text, so the sign or separator already there
    // no longer counts: "-" is accepted over a selected "-12.5".
    if (!todoSeleccionado) {
        if (esSeparador && texto.find(separadorDecimal) != std::string::npos)
            return {tecla, false};
        if (tecla == U'-' && (texto.find('-') != std::string::npos || posicion != 0))
            return {tecla, false};
    }
    return {tecla, true};
}

TTeclaEdit FiltraTeclaDBEdit(char32_t tecla, const std::string& texto, int posicion, bool todoSeleccionado,
                             bool soloLectura, bool numerico, bool aceptaNegativos, bool tipoNombre,
                             char separadorDecimal) {
    if (soloLectura)
        return {tecla, false};
    // The opposite approach to FiltraTeclaEdit: this lists what is refused and lets the rest
    // through, letters included.
    if (numerico) {
        if (tecla == U'+' || tecla == U'E' || tecla == U'e')
            return {tecla, false};
        if (tecla == U'-') {
            if (!aceptaNegativos)
                return {tecla, false};
            if (!todoSeleccionado && (texto.find('-') != std::string::npos || posicion != 0))
                return {tecla, false};
        }
        if (tecla == static_cast<unsigned char>(separadorDecimal) && !todoSeleccionado &&
            texto.find(separadorDecimal) != std::string::npos)
            return {tecla, false};
    }
    if (tipoNombre && posicion == 0 && tecla >= U'a' && tecla <= U'z')
        return {tecla - U'a' + U'A', true};
    return {tecla, true};
}

TColorFondoEdit ColorFondoEdit(bool habilitado, const bool* noEditable) {
    // Being disabled decides first; the pointer is looked at only for an enabled box.
    if (!habilitado)
        return cfeBtnFace;
    return noEditable && *noEditable ? cfeBtnFace : cfeWindow;
}

} // namespace vrn
