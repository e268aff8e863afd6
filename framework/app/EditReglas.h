#pragma once
// The rules of the framework's edit box without the widget: the numeric settings and their
// limits, the text a value is shown as, how a typed text is read back, and which keystrokes a box
// lets through. TvrnEdit (EditVrn.h) is the view over them.
#include <cstdint>
#include <string>

namespace vrn {

enum TTipoEdit { teDefault, teNumerico };

// The numeric settings of an edit box. The setters keep them inside their limits: at most 18
// digits in all, so that every value fits the formatting's widest pattern.
class TvrnTipoEdit {
public:
    TTipoEdit teTipo() const { return FteTipo; }
    void SetteTipo(TTipoEdit value) { FteTipo = value; }
    int teNumLongitud() const { return FteNumLongitud; }
    void SetteNumLongitud(int value);
    int teNumEscala() const { return FteNumEscala; }
    void SetteNumEscala(int value);
    int teNumEscalaMin() const { return FteNumEscalaMin; }
    void SetteNumEscalaMin(int value);
    bool teIntJustCeros() const { return FteIntJustCeros; }
    void SetteIntJustCeros(bool value) { FteIntJustCeros = value; }
    bool teAceptaNegativos() const { return FteAceptaNegativos; }
    void SetteAceptaNegativos(bool value) { FteAceptaNegativos = value; }
    bool teNombre() const { return FteNombre; }
    void SetteNombre(bool value) { FteNombre = value; }
    bool teLeftAlignment() const { return FteLeftAlignment; }
    void SetteLeftAlignment(bool value) { FteLeftAlignment = value; }
    long double teNumValue() const { return FteNumValue; }
    void SetteNumValue(long double value);
    bool teNumComas() const { return FteNumComas; }
    void SetteNumComas(bool value) { FteNumComas = value; }
    bool tePresentaCero() const { return FtePresentaCero; }
    void SettePresentaCero(bool value) { FtePresentaCero = value; }

private:
    TTipoEdit FteTipo = teDefault;
    int FteNumLongitud = 15;
    int FteNumEscala = 2;
    int FteNumEscalaMin = 2;
    bool FteIntJustCeros = false;
    bool FteAceptaNegativos = false;
    bool FteNombre = false;
    bool FteLeftAlignment = true;
    long double FteNumValue = 0;
    bool FteNumComas = true;
    bool FtePresentaCero = true;
};

// The value as the box writes it: thousands separators only when `agrupar` (the caller asks for
// them while the box is not being edited); empty for a text box.
std::string TextoFormatoEdit(const TvrnTipoEdit& tipo, long double valor, bool agrupar);
// What the box shows for the value: the formatted text, or nothing for 0 when zero is not shown.
std::string TextoValorEdit(const TvrnTipoEdit& tipo, long double valor, bool agrupar);
// Reads a typed text back: a float when the box has decimals, an integer otherwise.
bool LeeNumeroEdit(const TvrnTipoEdit& tipo, const std::string& texto, long double& valor);

// One keystroke of a key press: the character that goes on (possibly changed), or refused.
struct TTeclaEdit {
    char32_t Tecla = 0;
    bool Aceptada = true;
};
// `texto` is the box's text, `posicion` the caret (0-based, in characters), `todoSeleccionado`
// whether the selection spans the whole text; `ctrlEdicion` marks a Ctrl editing shortcut, which
// is never filtered.
TTeclaEdit FiltraTeclaEdit(const TvrnTipoEdit& tipo, char32_t tecla, const std::string& texto, int posicion,
                           bool todoSeleccionado, bool ctrlEdicion, char separadorDecimal);

// One typed character (32 and up) of an edit box bound to a field. A read-only box refuses every
// one. A numeric field refuses "+" and the exponent letters, "-" when negatives are refused or,
// unless the whole text is selected, when the text has one or the caret is not at the start, and
// a second decimal separator; any other character reaches the field's own conversion on post.
// `tipoNombre` turns a lower-case letter typed at the start into upper case.
TTeclaEdit FiltraTeclaDBEdit(char32_t tecla, const std::string& texto, int posicion, bool todoSeleccionado,
                             bool soloLectura, bool numerico, bool aceptaNegativos, bool tipoNombre,
                             char separadorDecimal);

// The two background colours that carry meaning in the framework's edit boxes.
enum TColorFondoEdit { cfeWindow, cfeBtnFace };
// Editable and enabled boxes are white; disabled ones, and enabled ones that publish NoEditable
// set (`noEditable` null when the box has no such property), are button-face grey.
TColorFondoEdit ColorFondoEdit(bool habilitado, const bool* noEditable);

} // namespace vrn
