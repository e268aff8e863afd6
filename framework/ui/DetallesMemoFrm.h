#pragma once
// The text window of the Details button: the details of a message as a read-only text, with the
// edit menu and, when the caller wants it, a button that saves the text to a file.
#include "DetallesFrm.h"

#include <QDialog>

class QPlainTextEdit;

namespace vrn {

class TvrnButton;
class TvrnEditPopupMenu;
class TvrnEnterAsTab;

class TDetallesMemoForm : public QDialog {
    Q_OBJECT
public:
    explicit TDetallesMemoForm(QWidget* AOwner);

    TvrnEnterAsTab* vrnEnterAsTab = nullptr;
    TvrnButton* btnAceptar = nullptr;
    QPlainTextEdit* mmTexto = nullptr;
    TvrnEditPopupMenu* vrnEditPopupMenu = nullptr;
    TvrnButton* btnGuardar = nullptr;
    // A save has completed in this window.
    bool FVengoDeGuardar = false;

    void btnGuardarClick();
    TArchivoDetalles& Archivo() { return FArchivo; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    friend void MostrarDetallesMemo(QWidget*, const std::string&, const std::string&, bool, int, int);
    void FormCreate();
    void FormShow();
    // Places the controls for the requested client size at the window's dpi.
    void Disponer();

    TArchivoDetalles FArchivo;
    // The text as the caller gave it: the file gets its own line breaks, not the screen's.
    std::string FTexto;
    // The requested client size at 96 dpi.
    int FClientWidth = 0;
    int FClientHeight = 0;
    bool FShowBtnGuardar = false;
    bool FMostrada = false;
};

// Opens the text window modally over `AOwner` (the message dialog) with `Texto`; an empty
// `Caption` keeps "Detalles técnicos". Word wrap and the horizontal scroll bar come from
// DetallesMensaje(). The window is gone when the call returns.
void MostrarDetallesMemo(QWidget* AOwner, const std::string& Caption, const std::string& Texto, bool ShowBtnGuardar,
                         int MinWidth, int MinHeight);

} // namespace vrn
