#pragma once
// The framework's edit box: a caption label that follows it, a not-editable look, the standard
// context menu, and an optional numeric mode that filters keystrokes and shows its value with
// thousands separators while it is not being edited. The rules are in EditReglas.h.
#include "EditReglas.h"
#include "FormatSettingsVrn.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace vrn {

// The system beep of a refused keystroke; tests put a counter in its place.
using TSonidoAviso = std::function<void()>;
void SetSonidoAviso(TSonidoAviso sonido);
void SonidoAviso();

class TvrnEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QLabel* Etiqueta READ Etiqueta WRITE SetEtiqueta)
    Q_PROPERTY(bool NoEditable READ NoEditable WRITE SetNoEditable)
    Q_PROPERTY(bool PopupMenuStd READ PopupMenuStd WRITE SetPopupMenuStd)
    Q_PROPERTY(bool PopupMenuCtx READ PopupMenuCtx WRITE SetPopupMenuCtx)
    Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)
public:
    explicit TvrnEdit(QWidget* AOwner = nullptr);
    ~TvrnEdit() override;

    // A freed label clears the property by itself.
    QLabel* Etiqueta() const { return FEtiqueta; }
    void SetEtiqueta(QLabel* value);
    bool NoEditable() const { return FNoEditable; }
    void SetNoEditable(bool Value);
    bool PopupMenuStd() const { return FPopupMenuStd; }
    void SetPopupMenuStd(bool value) { FPopupMenuStd = value; }
    bool PopupMenuCtx() const { return FPopupMenuCtx; }
    void SetPopupMenuCtx(bool value) { FPopupMenuCtx = value; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int value) { FHelpContext = value; }

    TvrnTipoEdit& TipoEdit() { return FTipoEdit; }
    const TvrnTipoEdit& TipoEdit() const { return FTipoEdit; }
    // Applies teLeftAlignment to the box; call after changing it.
    void AplicaAlineacion();

    long double Value() const { return FTipoEdit.teNumValue(); }
    int ValueInt() const;
    void SetValue(long double NumValue);
    // The value as the box writes it now: with separators only while it is not being edited.
    std::string SetTextFormat(long double Value) const;
    // The form has put the designed text in: a numeric box takes its value from it.
    void Loaded();

    bool EsCtrlEdicion = false;

public slots:
    // The clipboard and undo entries of the box, which the edit menu calls by name; nothing while
    // the box is read-only, and a paste that leaves a numeric box unreadable is taken back.
    virtual void cut();
    virtual void paste();
    virtual void undo();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Sends the platform's cut, paste and undo keys to the box's own entries (which check what the
    // platform's handling would not); true when the key was one of them.
    bool TeclaDeEdicion(QKeyEvent* event);
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MuestraValor();
    void LeeTexto();
    void PintaFondo(TColorFondoEdit color);

    TFormatSettings FFormat;
    QPointer<QLabel> FEtiqueta;
    bool FNoEditable = false;
    bool FPopupMenuStd = true;
    bool FPopupMenuCtx = false;
    int FHelpContext = 0;
    TvrnTipoEdit FTipoEdit;
};

// Gives a widget's base (background) role the palette colour of a meaning-bearing background in
// every colour group, so that no group or style falls back to another.
void AplicaColorFondo(QWidget* control, TColorFondoEdit color);

} // namespace vrn
