/*
 * Keeps a numeric value beside the text of an edit box and decides when each is taken from the
 * other. Leaving the box parses the text into FTipoEdit and rewrites it with separators; entering
 * rewrites it without them. While the user types, the value therefore lags behind the text until
 * the focus leaves. Typed characters pass through FiltraTeclaEdit, and the cut, paste and undo
 * keys are diverted to the box's own checked versions.
 */
#include "EditVrn.h"

#include "RegisterStyleHookColorsVrn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>

#include <cmath>

namespace vrn {

namespace {
TSonidoAviso& Sonido() {
    static TSonidoAviso s = [] { QApplication::beep(); };
    return s;
}
} // namespace

// An empty function restores the system beep, so SonidoAviso has something to call.
void SetSonidoAviso(TSonidoAviso sonido) {
    Sonido() = sonido ? std::move(sonido) : [] { QApplication::beep(); };
}

void SonidoAviso() { Sonido()(); }

void AplicaColorFondo(QWidget* control, TColorFondoEdit color) {
    // Taken from the style and not from the control, whose palette may already carry a colour set
    // by an earlier call.
    const QPalette estilo = control->style()->standardPalette();
    const QColor c = estilo.color(QPalette::Active, color == cfeWindow ? QPalette::Base : QPalette::Button);
    QPalette p = control->palette();
    bool igual = true;
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        igual = igual && p.color(g, QPalette::Base) == c;
    // Setting a palette triggers change events and a repaint, so an unchanged colour stops here.
    if (igual)
        return;
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Base, c);
    control->setPalette(p);
}

TvrnEdit::TvrnEdit(QWidget* AOwner) : QLineEdit(AOwner), FFormat(FormatSettings()) {
    RegisterStyleHookColors();
    PintaFondo(cfeWindow);
}

TvrnEdit::~TvrnEdit() = default;

void TvrnEdit::SetEtiqueta(QLabel* value) {
    FEtiqueta = value;
    if (FEtiqueta)
        FEtiqueta->setEnabled(isEnabled());
}

void TvrnEdit::SetNoEditable(bool Value) {
    FNoEditable = Value;
    // Click focus takes the box out of the Tab order but still lets the user click in to select
    // and copy.
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    PintaFondo(Value ? cfeBtnFace : cfeWindow);
}

void TvrnEdit::AplicaAlineacion() {
    setAlignment((FTipoEdit.teLeftAlignment() ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
}

// Truncates towards zero: 2.9 gives 2 and -2.9 gives -2.
int TvrnEdit::ValueInt() const { return static_cast<int>(std::trunc(FTipoEdit.teNumValue())); }

// Outside numeric mode the value is stored but the text stays as it is.
void TvrnEdit::SetValue(long double NumValue) {
    FTipoEdit.SetteNumValue(NumValue);
    MuestraValor();
}

std::string TvrnEdit::SetTextFormat(long double Value) const { return TextoFormatoEdit(FTipoEdit, Value, !hasFocus()); }

void TvrnEdit::Loaded() {
    if (FTipoEdit.teTipo() != teNumerico)
        return;
    // Reading comes first; showing first would overwrite the designed text with the old value.
    LeeTexto();
    MuestraValor();
}

void TvrnEdit::MuestraValor() {
    if (FTipoEdit.teTipo() == teNumerico)
        setText(QString::fromStdString(TextoValorEdit(FTipoEdit, FTipoEdit.teNumValue(), !hasFocus())));
}

// Text that cannot be read as a number counts as 0, and the MuestraValor that follows in the
// callers shows that.
void TvrnEdit::LeeTexto() {
    long double v = 0;
    if (!LeeNumeroEdit(FTipoEdit, text().toStdString(), v))
        v = 0;
    FTipoEdit.SetteNumValue(v);
}

void TvrnEdit::PintaFondo(TColorFondoEdit color) { AplicaColorFondo(this, color); }

void TvrnEdit::cut() {
    if (!isReadOnly())
        QLineEdit::cut();
}

void TvrnEdit::undo() {
    if (!isReadOnly())
        QLineEdit::undo();
}

void TvrnEdit::paste() {
    if (isReadOnly())
        return;
    // Noted before pasting, because the paste replaces the selection and moves the cursor.
    const QString antes = text();
    const int cursor = cursorPosition();
    const int inicio = selectionStart();
    const int largo = selectedText().size();
    QLineEdit::paste();
    long double v = 0;
    // The comparison with the earlier text leaves the undo history alone when the paste changed
    // nothing.
    if (FTipoEdit.teTipo() == teNumerico && text() != antes && !LeeNumeroEdit(FTipoEdit, text().toStdString(), v)) {
        // setText takes the paste back and empties the undo history in one step.
        setText(antes);
        // selectionStart() is -1 when nothing was selected; then only the cursor is put back.
        if (inicio >= 0)
            setSelection(inicio, largo);
        else
            setCursorPosition(cursor);
    }
}

bool TvrnEdit::TeclaDeEdicion(QKeyEvent* event) {
    // The platform's own handling would bypass the checks of the entries.
    if (event == QKeySequence::Paste)
        paste();
    else if (event == QKeySequence::Cut)
        cut();
    else if (event == QKeySequence::Undo)
        undo();
    else
        return false;
    return true;
}

void TvrnEdit::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int k = event->key();
    EsCtrlEdicion = ctrl && (k == Qt::Key_C || k == Qt::Key_V || k == Qt::Key_X || k == Qt::Key_Z);
    if (TeclaDeEdicion(event))
        return;
    const QString t = event->text();
    // Control characters (Enter, Esc, Tab) go on as keys, not as typed text.
    if (t.size() == 1 && t.at(0).unicode() >= 0x20 && !isReadOnly()) {
        const int largoSel = selectedText().size();
        // Also true for an empty box, where both lengths are 0.
        const bool todo = largoSel == text().size();
        // Typing replaces the selection, so the character lands at its start, not at the cursor.
        const int posicion = hasSelectedText() ? selectionStart() : cursorPosition();
        const TTeclaEdit r = FiltraTeclaEdit(FTipoEdit, t.at(0).unicode(), text().toStdString(), posicion, todo,
                                             EsCtrlEdicion, FFormat.DecimalSeparator);
        if (!r.Aceptada) {
            SonidoAviso();
            return;
        }
        // The filter may answer with a different character. It travels in a new event with the
        // same key and modifiers, so QLineEdit inserts it as if typed.
        if (r.Tecla != static_cast<char32_t>(t.at(0).unicode())) {
            QKeyEvent cambiada(event->type(), event->key(), event->modifiers(), QString(QChar(r.Tecla)));
            QLineEdit::keyPressEvent(&cambiada);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// A pop-up (the edit menu) holds the focus only while it is open: the box is neither left nor
// entered, so a numeric box keeps the text and the selection the menu's items work on.
void TvrnEdit::focusInEvent(QFocusEvent* event) {
    // Done before the base handler, which selects the text on Tab; a later setText would drop that
    // selection.
    if (event->reason() != Qt::PopupFocusReason)
        MuestraValor();
    QLineEdit::focusInEvent(event);
}

void TvrnEdit::focusOutEvent(QFocusEvent* event) {
    if (FTipoEdit.teTipo() == teNumerico && event->reason() != Qt::PopupFocusReason) {
        // Qt has already moved the focus, so hasFocus() is false and the text gets its separators.
        // Reading must precede showing, or what was typed would be lost.
        LeeTexto();
        MuestraValor();
    }
    QLineEdit::focusOutEvent(event);
    update();
}

void TvrnEdit::changeEvent(QEvent* event) {
    // Also arrives when a parent is enabled or disabled, so the label follows then too.
    if (event->type() == QEvent::EnabledChange) {
        PintaFondo(isEnabled() ? cfeWindow : cfeBtnFace);
        if (FEtiqueta)
            FEtiqueta->setEnabled(isEnabled());
    }
    QLineEdit::changeEvent(event);
}

} // namespace vrn
