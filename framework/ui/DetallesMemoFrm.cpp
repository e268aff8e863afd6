/*
 * Shows a read-only text in a modal window and, when the caller allows it, saves that text to a
 * file through TArchivoDetalles. MostrarDetallesMemo builds the window, sets its text, scroll bars
 * and requested size, and runs it. Disponer turns that size into control positions and runs again
 * on first show, once the owner's zoom has been applied. The text is held twice: as given, for the
 * file, and prepared for display in the control.
 */
#include "DetallesMemoFrm.h"

#include "ButtonVrn.h"
#include "DetallesReglas.h"
#include "EnterAsTabVrn.h"
#include "EscalamientoFuncsVrn.h"
#include "PopupMenuVrn.h"
#include "TextoPantallaVrn.h"

#include <QPlainTextEdit>

#include <memory>

namespace vrn {

namespace {

// Gives MensajeErrorDlg the window as the untyped owner pointer it takes.
const void* Dueno(QObject* o) { return static_cast<const void*>(o); }

} // namespace

// Built for the screen's dpi from the design's pixels at 96 dpi; the owner's zoom is applied when
// the window is first shown.
TDetallesMemoForm::TDetallesMemoForm(QWidget* AOwner) : QDialog(AOwner) {
    const int ppi = PpiPantalla();
    setObjectName("DetallesMemoForm");
    setWindowTitle(QStringLiteral("Detalles técnicos"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont fuente = font();
    fuente.setFamily(QStringLiteral("Tahoma"));
    // 11 pixels at 96 dpi become 22 at 192, so the text keeps its proportion to the layout.
    fuente.setPixelSize(MulDiv(11, ppi, 96));
    setFont(fuente);

    vrnEnterAsTab = new TvrnEnterAsTab(this);
    vrnEnterAsTab->setObjectName("vrnEnterAsTab");
    btnAceptar = new TvrnButton(this);
    btnAceptar->setObjectName("btnAceptar");
    btnAceptar->setText(QStringLiteral("&Aceptar"));
    mmTexto = new QPlainTextEdit(this);
    mmTexto->setObjectName("mmTexto");
    mmTexto->setReadOnly(true);
    vrnEditPopupMenu = new TvrnEditPopupMenu(this);
    vrnEditPopupMenu->setObjectName("vrnEditPopupMenu");
    // The edit menu works on the control it is given, so the text control has to be created before
    // this.
    vrnEditPopupMenu->Asigna(mmTexto);
    btnGuardar = new TvrnButton(this);
    btnGuardar->setObjectName("btnGuardar");
    btnGuardar->setText(QStringLiteral("&Guardar..."));
    // Enter moves between the controls (or presses the focused button); no button answers it for
    // the whole window.
    for (TvrnButton* b : {btnAceptar, btnGuardar})
        b->setAutoDefault(false);
    setTabOrder(mmTexto, btnAceptar);
    setTabOrder(btnAceptar, btnGuardar);

    // Set before the first layout, which reads it; MostrarDetallesMemo later puts the caller's
    // choice in its place.
    FShowBtnGuardar = true;
    Disponer();
    connect(btnAceptar, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnGuardar, &QPushButton::clicked, this, [this] { btnGuardarClick(); });
    FormCreate();
}

void TDetallesMemoForm::FormCreate() {
    AsignarPopupMenus(this);
    mmTexto->setProperty("HelpContext", 1000);
    btnAceptar->SetHelpContext(1001);
}

void TDetallesMemoForm::Disponer() {
    // The flag goes into the layout as well as into setVisible below, so the positions and the
    // visible buttons agree. The requested size is kept unscaled, and calling this again does not
    // scale it twice.
    const TDisenoDetallesMemo d = DisenoDetallesMemo(FClientWidth, FClientHeight, FShowBtnGuardar, PpiForma(this));
    mmTexto->setGeometry(d.Memo.Left, d.Memo.Top, d.Memo.Width, d.Memo.Height);
    btnAceptar->setGeometry(d.Aceptar.Left, d.Aceptar.Top, d.Aceptar.Width, d.Aceptar.Height);
    btnGuardar->setGeometry(d.Guardar.Left, d.Guardar.Top, d.Guardar.Width, d.Guardar.Height);
    btnGuardar->setVisible(FShowBtnGuardar);
    // The client size comes from the layout, not straight from FClientWidth and FClientHeight, and
    // fixing it keeps the user from resizing the window.
    setFixedSize(d.ClientWidth, d.ClientHeight);
}

void TDetallesMemoForm::showEvent(QShowEvent* e) {
    // Later shows skip FormShow, so the window is neither scaled again nor pulled back to the
    // centre after the user has moved it.
    if (!FMostrada) {
        FMostrada = true;
        FormShow();
    }
    QDialog::showEvent(e);
}

void TDetallesMemoForm::FormShow() {
    EscalamientoFuncs().EscalarDialogo(this, nullptr, false);
    // The requested client size, at the dpi the window has now; the text and the buttons follow
    // it as their anchors say.
    Disponer();
    // Comes after the layout because it needs the final size. An owner at x 100 and 800 wide puts
    // a window 300 wide at 100 + 250 = 350; without an owner the position is left alone.
    if (QWidget* dueno = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect area = dueno->frameGeometry();
        const QSize marco = frameGeometry().size();
        move(area.x() + (area.width() - marco.width()) / 2, area.y() + (area.height() - marco.height()) / 2);
    }
}

void TDetallesMemoForm::btnGuardarClick() {
    try {
        // Saves FTexto, the text as it was given, and not what the control shows. The capture by
        // reference holds because Guardar calls the function before it returns.
        if (FArchivo.Guardar(this, [&](TArchivoDetalles& archivo) { archivo.WriteLine(FTexto); }))
            FVengoDeGuardar = true;
    } catch (const std::exception& e) {
        // A failed save is reported over this window, which stays open so the user can try again.
        MensajeErrorDlg(Dueno(this), e.what());
    }
}

void MostrarDetallesMemo(QWidget* AOwner, const std::string& Caption, const std::string& Texto, bool ShowBtnGuardar,
                         int MinWidth, int MinHeight) {
    std::unique_ptr<TDetallesMemoForm> f(new TDetallesMemoForm(AOwner));
    if (!Caption.empty())
        f->setWindowTitle(QString::fromStdString(Caption));
    f->FShowBtnGuardar = ShowBtnGuardar;
    f->FTexto = Texto;
    f->mmTexto->setPlainText(TextoParaPantalla(Texto));
    // Wrapping and the horizontal scroll bar come from the shared message details; the caption,
    // text, button and size come from the arguments.
    const TDetallesMensaje& d = DetallesMensaje();
    // With wrapping, lines break at the control's width; without it they run on, and the
    // horizontal bar is the visible way to reach their end.
    f->mmTexto->setLineWrapMode(d.WrapText ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    f->mmTexto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    f->mmTexto->setHorizontalScrollBarPolicy(d.ScrollBarH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    f->FClientWidth = MinWidth;
    f->FClientHeight = MinHeight;
    // Needs the size and the button flag set above; the layout made in the constructor used the
    // initial values.
    f->Disponer();
    f->exec();
}

} // namespace vrn
