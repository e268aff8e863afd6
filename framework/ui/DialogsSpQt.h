#pragma once
// The message dialog on Qt: the window behind MensajeDlg and its kin (DialogsSp.h) in the desktop
// programs. The layout arithmetic is in DialogsSpReglas.h; this is the view over it.
#include "DialogsSp.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace vrn {

class TvrnIBDataSet;

// What the Details button shows; filled by a caller before it shows a dialog with that button.
struct TDetallesMensaje {
    std::string Caption;              // the details window's caption; the designed one when empty
    TvrnIBDataSet* Dataset = nullptr; // rows shown in a grid; a text when none
    std::string ConfGrid;             // field;width;title;... for the grid's columns
    int MinWidth = 0;                 // grid width, or the text window's client width
    int MinHeight = 0;
    int HelpCtx = 0;    // the grid's help context
    std::string Footer; // grid: after the row count; text window: the whole text
    bool WrapText = false;
    bool ShowBtnGuardar = false;
    bool ScrollBarH = false;
};
// The process's one record.
TDetallesMensaje& DetallesMensaje();

// The widget an untyped owner stands for: the owners the logic layers pass around are QObjects
// on the desktop (the seam keeps them untyped for the console programs); the first widget up its
// parent chain, or none.
inline QWidget* WidgetDeDueno(const void* AOwner) {
    for (QObject* o = static_cast<QObject*>(const_cast<void*>(AOwner)); o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget*>(o);
    return nullptr;
}

// The two details windows, opened over the message dialog, which stays open underneath. The
// Details button opens the framework's (DetallesFrm.h, DetallesMemoFrm.h) unless windows of
// another kind are set here, as tests do.
class IvrnVentanasDetalle {
public:
    virtual ~IvrnVentanasDetalle() = default;
    virtual void MuestraDetalleGrid(QWidget* dialogo, const TDetallesMensaje& detalles) = 0;
    virtual void MuestraDetalleTexto(QWidget* dialogo, const TDetallesMensaje& detalles) = 0;
};
void SetVentanasDetalle(std::shared_ptr<IvrnVentanasDetalle> ventanas);

// The Help button goes to the help provider (HelpVrn.h); with none installed it does nothing.

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* AOwner);

    int HorizontalMargin() const { return FHorizontalMargin; }
    int VerticalMargin() const { return FVerticalMargin; }
    void SetHelpContext(int ctx) { FHelpCtx = ctx; }
    void SetHelpFile(const std::string& archivo) { FHelpFile = archivo; }
    // The place the dialog takes when shown: centred over `centro` (the screen when none), then
    // the left edge at X and the top at Y where they are not negative.
    void SetPosicion(int X, int Y, QWidget* centro);

public slots:
    // Closing from the title bar answers 2, whatever the Cancel button would answer.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend TMessageForm* CrearMensajeDlg(QWidget*, const std::string&, TMsgDlgType, const std::string&, TBotonesDlg,
                                         TBotonDlg, TBotonDlg);
    void Pulsado(TBotonDlg boton);
    void DisponerAlMostrar();

    int FHorizontalMargin = 8;
    int FVerticalMargin = 8;
    QLabel* FImagen = nullptr;
    QPixmap FIcono;
    QLabel* FMensaje = nullptr;
    std::vector<QPushButton*> FBotones;
    QPushButton* FBotonCancelar = nullptr;
    int FHelpCtx = 0;
    std::string FHelpFile;
    int FX = -1;
    int FY = -1;
    QPointer<QWidget> FCentro;
};

// A laid-out, hidden dialog; `AOwner` (the dialog's form, or none for the application) is its Qt
// parent. The caller deletes it.
TMessageForm* CrearMensajeDlg(QWidget* AOwner, const std::string& Msg, TMsgDlgType DlgType, const std::string& Caption,
                              TBotonesDlg Buttons, TBotonDlg DefaultButton, TBotonDlg CancelButton);

// The dialog service of the desktop programs: `Owner` of a request is a QObject (or none).
class TvrnServicioDialogosQt : public IvrnServicioDialogos {
public:
    int Muestra(const TSolicitudDialogo& solicitud) override;
};

} // namespace vrn
