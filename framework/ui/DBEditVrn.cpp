#include "DBEditVrn.h"

#include "DialogsSp.h"
#include "FormatSettingsVrn.h"
#include "ValidaFuncs.h"
#include "VrnError.h"

#include <QKeyEvent>

namespace vrn {

TvrnDBEdit::TvrnDBEdit(QWidget* AOwner) : TvrnEdit(AOwner) {
    FDataLink.OnDataChange = [this] { MuestraCampo(); };
    FDataLink.OnUpdateData = [this] { EscribeCampo(); };
    FDataLink.OnActiveChange = [this] { MuestraCampo(); };
    connect(this, &QLineEdit::textEdited, this, [this] { Cambio(); });
}

TvrnDBEdit::~TvrnDBEdit() = default;

void TvrnDBEdit::SetDataSource(TDataSource* value) {
    FDataLink.SetDataSource(value);
    MuestraCampo();
}

void TvrnDBEdit::_Reset() {
    FDataLink.Reset();
    setCursorPosition(0);
}

void TvrnDBEdit::MuestraCampo() {
    if (!DataSource())
        return;
    TField* f = Field();
    std::string texto;
    if (f)
        texto = hasFocus() && FDataLink.CanModify() ? f->Text() : f->DisplayText();
    FMostrando = true;
    // A field shown through its formats may show more than it stores (a code list's text, a
    // segmented code's separators): only a plain text field limits what is typed.
    const bool textoSimple = f && (f->DataType() == ftString || f->DataType() == ftFixedChar) && f->Size() > 0 &&
                             !f->OnGetText && !f->OnSetText;
    setMaxLength(textoSimple ? f->Size() : 32767);
    setText(QString::fromStdString(texto));
    FMostrando = false;
}

void TvrnDBEdit::EscribeCampo() {
    if (TField* f = Field())
        f->SetText(text().toStdString());
}

void TvrnDBEdit::Cambio() {
    if (FMostrando || !DataSource())
        return;
    bool editando = false;
    try {
        editando = FDataLink.EditaDesdeControl();
    } catch (const std::exception& e) {
        // Called from the keystroke's handling: nothing may leave it. The change is taken back
        // and the user is told why.
        _Reset();
        MensajeErrorDlg(static_cast<const QObject*>(this), e.what());
        return;
    }
    if (!editando) {
        _Reset();
        return;
    }
    FDataLink.Modified();
}

bool TvrnDBEdit::AceptaTecla(char32_t tecla) const {
    TField* f = Field();
    const int largoSel = static_cast<int>(selectedText().size());
    const bool todo = largoSel > 0 && largoSel == text().size();
    const int posicion = hasSelectedText() ? selectionStart() : cursorPosition();
    const TTeclaEdit r = FiltraTeclaDBEdit(tecla, text().toStdString(), posicion, todo, isReadOnly(),
                                           f && EsCampoNumerico(f->DataType()), FAceptaNegativos, false,
                                           FormatSettings().DecimalSeparator);
    return r.Aceptada;
}

void TvrnDBEdit::keyPressEvent(QKeyEvent* event) {
    KeyShift = event->modifiers();
    if (TeclaDeEdicion(event))
        return;
    if (event->key() == Qt::Key_Backspace && isReadOnly()) {
        SonidoAviso();
        return;
    }
    if (event->key() == Qt::Key_Escape && FDataLink.IsModified()) {
        // Esc first takes back what was typed; a second one reaches the form.
        _Reset();
        selectAll();
        return;
    }
    const QString t = event->text();
    if (t.size() == 1 && t.at(0).unicode() >= 0x20 && !(event->modifiers() & Qt::ControlModifier)) {
        const char32_t tecla = t.at(0).unicode();
        if (!AceptaTecla(tecla)) {
            SonidoAviso();
            return;
        }
        const int posicion = hasSelectedText() ? selectionStart() : cursorPosition();
        if (FTipoNombre && posicion == 0 && tecla >= U'a' && tecla <= U'z') {
            QKeyEvent mayuscula(event->type(), event->key(), event->modifiers(), QString(QChar(tecla - U'a' + U'A')));
            QLineEdit::keyPressEvent(&mayuscula);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TvrnDBEdit::focusInEvent(QFocusEvent* event) {
    TvrnEdit::focusInEvent(event);
    // Back from a pop-up the box is as it was: showing the field again would lose the selection
    // the edit menu's item is about to work on.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // The edit text of the field (no grouping, no code-list text) while the box has the focus.
    if (!FDataLink.IsModified())
        MuestraCampo();
}

void TvrnDBEdit::focusOutEvent(QFocusEvent* event) {
    // A pop-up (the edit menu) holds the focus only while it is open: the box is not left, so its
    // text, its selection and what was typed stay as they are.
    if (event->reason() == Qt::PopupFocusReason) {
        TvrnEdit::focusOutEvent(event);
        return;
    }
    if (Bounded() && Editando() && FDataLink.IsModified()) {
        try {
            FDataLink.UpdateRecord();
        } catch (const EVrnError& e) {
            // The text stays and is tried again on the next exit or post.
            FDataLink.Modified();
            MensajeErrorDlg(this, e.what());
        }
    }
    TvrnEdit::focusOutEvent(event);
    if (!FDataLink.IsModified())
        MuestraCampo();
}

void TvrnDBEdit::cut() {
    if (NoEditable() || isReadOnly())
        return;
    QLineEdit::cut();
}

void TvrnDBEdit::undo() {
    if (NoEditable() || isReadOnly())
        return;
    QLineEdit::undo();
}

void TvrnDBEdit::paste() {
    if (NoEditable() || isReadOnly())
        return;
    const QString antes = text();
    QLineEdit::paste();
    TField* f = Field();
    if (!f || !Editando() || text() == antes)
        return;
    const std::string nuevo = text().toStdString();
    const bool valido = EsCampoEntero(f->DataType()) ? ValidaEntero(nuevo)
                        : EsCampoReal(f->DataType()) ? ValidaReal(nuevo)
                                                     : true;
    if (!valido)
        // setText takes the paste back and empties the undo history in one step.
        setText(antes);
    FDataLink.Modified();
}

} // namespace vrn
