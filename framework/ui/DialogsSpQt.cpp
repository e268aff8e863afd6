/*
 * Turns a dialog request into a modal window and answers with the result of the button pressed.
 * Muestra finds the owning window, has CrearMensajeDlg build a hidden dialog, gives it help data
 * and a place, scales it and runs it. The layout is computed twice: from font metrics at creation,
 * and again in DisponerAlMostrar when the dialog shows, because scaling changes sizes in between.
 * Clicks go to Pulsado, which ends the dialog or, for Help and Details, leaves it open. Details
 * reads the process-wide record of DetallesMensaje(), so a caller fills that before asking for the
 * dialog.
 */
#include "DialogsSpQt.h"

#include "AlSalirVrn.h"
#include "DetallesFrm.h"
#include "DetallesMemoFrm.h"
#include "DialogsSpReglas.h"
#include "EscalamientoFuncsReglas.h"
#include "EscalamientoFuncsVrn.h"
#include "HelpVrn.h"
#include "IconosMensajeVrn.h"
#include "TextoPantallaVrn.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>

namespace vrn {

namespace {

constexpr int kTagBotonPorOmision = 999;
// Relies on bdDetails being the highest button value: a kind numbered above it would fall outside
// both the width cache and the loop that collects the requested buttons.
constexpr int kNumBotones = bdDetails + 1;

// Caption width + 8 per button kind, measured once for the process.
std::array<int, kNumBotones>& AnchosBoton() {
    // Zero stands for "not measured yet". A width, once stored, keeps the font of the dialog that
    // first used that button kind.
    static std::array<int, kNumBotones> anchos{};
    return anchos;
}

std::shared_ptr<IvrnVentanasDetalle>& VentanasDetalle() {
    static std::shared_ptr<IvrnVentanasDetalle> v;
    return v;
}

// Null means no icon: CrearMensajeDlg then creates no image label and tells the layout to reserve
// no place for one.
const char* RecursoIcono(TMsgDlgType t) {
    switch (t) {
    case mtWarning:
        return "MSG_WARNING";
    case mtError:
        return "MSG_ERROR";
    case mtInformation:
    case mtConfirmation:
        return "MSG_INFO";
    case mtCustom:
        break;
    }
    return nullptr;
}

QRect Pantalla() {
    const QScreen* s = QGuiApplication::primaryScreen();
    // With no primary screen a 1024 x 768 area stands in, so centring and the wrap width (512)
    // still have usable numbers.
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

// The text as the label lays it out: word-wrapped within half the screen's width.
QSize MideTexto(const QFont& fuente, const QString& texto) {
    const QFontMetrics fm(fuente);
    // Only the width limits the text; the zero height is exceeded as needed. On a screen 1920
    // wide, lines wrap at 960 and the returned size covers all of them.
    return fm.boundingRect(QRect(0, 0, Pantalla().width() / 2, 0), Qt::TextWordWrap | Qt::TextExpandTabs, texto).size();
}

TRectDlg RectDe(const QWidget* w) { return {w->x(), w->y(), w->width(), w->height()}; }

} // namespace

TDetallesMensaje& DetallesMensaje() {
    static TDetallesMensaje d;
    return d;
}

// An empty pointer brings the framework's own windows back, as Pulsado tests it at each press of
// Details.
void SetVentanasDetalle(std::shared_ptr<IvrnVentanasDetalle> ventanas) { VentanasDetalle() = std::move(ventanas); }

// A dialog dragged to a monitor of another dpi keeps its size and scale: with Qt's own high-DPI
// scaling off nothing rescales it, which is what a message dialog should do.
TMessageForm::TMessageForm(QWidget* AOwner) : QDialog(AOwner) {
    // Has to be set before CrearMensajeDlg measures, since the margins, button widths and message
    // size all come from this font.
    setFont(QApplication::font("QMessageBox"));
    setLayoutDirection(QGuiApplication::layoutDirection());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
}

void TMessageForm::SetPosicion(int X, int Y, QWidget* centro) {
    FX = X;
    FY = Y;
    FCentro = centro;
}

// QDialog's own reject would answer 0. The title bar's close button arrives here; a plain Esc does
// not, because keyPressEvent takes it first.
void TMessageForm::reject() { done(mrCancel); }

void TMessageForm::keyPressEvent(QKeyEvent* e) {
    // Esc presses the Cancel button, whose result may be any of the buttons'.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Without a Cancel button Esc is swallowed and the dialog stays open; passed on to
        // QDialog, it would call reject.
        if (FBotonCancelar)
            FBotonCancelar->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMessageForm::Pulsado(TBotonDlg boton) {
    if (boton == bdHelp) {
        MostrarAyudaContexto(this, FHelpFile, FHelpCtx);
        return;
    }
    if (boton == bdDetails) {
        const TDetallesMensaje& d = DetallesMensaje();
        // Windows set by SetVentanasDetalle are called even for a record with neither rows nor
        // text; the test for something to show guards only the framework's own.
        if (const auto& v = VentanasDetalle()) {
            if (d.Dataset)
                v->MuestraDetalleGrid(this, d);
            else
                v->MuestraDetalleTexto(this, d);
        } else if (d.Dataset || !d.Footer.empty()) {
            // A record with neither rows nor text has nothing to show: no empty window. A column
            // layout the data set does not fit stops the window before it shows; the error is
            // told and the dialog stays.
            try {
                // This runs inside a clicked signal, and Qt does not support exceptions passing
                // through its signal and event handling, so they have to end here.
                if (d.Dataset)
                    MostrarDetallesGrid(this);
                else
                    MostrarDetallesMemo(this, d.Caption, d.Footer, d.ShowBtnGuardar, d.MinWidth, d.MinHeight);
            } catch (const std::exception& e) {
                MensajeErrorDlg(this, e.what());
            }
        }
        return;
    }
    done(ResultadoBoton(boton));
}

void TMessageForm::showEvent(QShowEvent* e) {
    DisponerAlMostrar();
    QDialog::showEvent(e);
    raise();
    activateWindow();
}

// Each step feeds the next: the fonts decide the label's size, the sizes decide the layout, the
// layout gives the client size, and that gives the centred position. Reordering them would lay out
// or centre with stale measurements.
void TMessageForm::DisponerAlMostrar() {
    const int ppi = PpiForma(this);
    const int zoom = static_cast<int>(std::lround(FactorEscalaForma(this) * 100));
    const int alturaFuente = GetHeightFont(8, zoom);
    auto fijaFuente = [&](QWidget* w) {
        QFont f = w->font();
        // The font height is used with its sign turned, so -11 becomes 11 pixels. The floor of 1
        // matters because Qt refuses a pixel size of zero or less.
        f.setPixelSize(std::max(1, -alturaFuente));
        w->setFont(f);
    };
    fijaFuente(FMensaje);
    for (QPushButton* b : FBotones)
        fijaFuente(b);
    // The label fits its text again in its new font, as a self-sizing label does, so no
    // line is clipped whatever the font.
    FMensaje->resize(MideTexto(FMensaje->font(), FMensaje->text()));

    // Finds the button CrearMensajeDlg tagged. When the default button was not among those
    // requested none carries the tag, and the focus is left to Qt.
    for (QPushButton* b : FBotones)
        if (b->property("Tag").toInt() == kTagBotonPorOmision)
            b->setFocus(Qt::ActiveWindowFocusReason);

    std::vector<TRectDlg> botones;
    for (const QPushButton* b : FBotones)
        botones.push_back(RectDe(b));
    const TRectDlg icono = FImagen ? RectDe(FImagen) : TRectDlg{};
    const TDisenoMostrado d = DisenoAlMostrar(RectDe(FMensaje), FImagen ? &icono : nullptr, botones, ppi);
    for (size_t i = 0; i < FBotones.size(); ++i) {
        const TRectDlg& r = d.Botones[i];
        FBotones[i]->setGeometry(r.Left, r.Top, r.Width, r.Height);
    }
    // Scaled again from the kept original, not from the pixmap already in the label, so quality is
    // not lost twice.
    if (FImagen && !FIcono.isNull())
        FImagen->setPixmap(FIcono.scaled(FImagen->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    setFixedSize(d.ClientWidth, d.ClientHeight);

    // FCentro clears itself if its widget is destroyed before the show, and the screen then takes
    // its place.
    const QRect area = FCentro ? FCentro->frameGeometry() : Pantalla();
    const QSize marco = frameGeometry().size();
    // The frame is centred, not the client area: an area starting at 100 and 800 wide with a frame
    // 300 wide gives 100 + 250 = 350.
    QPoint p(area.x() + (area.width() - marco.width()) / 2, area.y() + (area.height() - marco.height()) / 2);
    // Each axis is decided alone: X = 0 with Y = -1 puts the dialog at the left edge and keeps it
    // centred vertically.
    if (FX >= 0)
        p.setX(FX);
    if (FY >= 0)
        p.setY(FY);
    move(p);
}

TMessageForm* CrearMensajeDlg(QWidget* AOwner, const std::string& Msg, TMsgDlgType DlgType, const std::string& Caption,
                              TBotonesDlg Buttons, TBotonDlg DefaultButton, TBotonDlg CancelButton) {
    auto* f = new TMessageForm(AOwner);
    const QFontMetrics fm(f->font());
    const QSize letras =
        fm.size(Qt::TextSingleLine, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The sample has 52 letters, so its width over 52 is the average letter width: 364 gives 7,
    // and so does 370, as the fraction is dropped.
    const TMetricasDialogo m = MetricasDialogo(letras.width() / 52, letras.height(), PpiPantalla());
    f->FHorizontalMargin = m.MargenH;
    f->FVerticalMargin = m.MargenV;

    // These two lists and the layout's d.Botones share one index. Buttons follow the order of
    // their enumeration values, whatever order the caller combined them in.
    std::vector<TBotonDlg> pedidos;
    std::vector<int> anchosCaption;
    for (int b = 0; b < kNumBotones; ++b) {
        if (!(Buttons & Botones(static_cast<TBotonDlg>(b))))
            continue;
        // A reference into the cache, so the assignment below also stores the width for later
        // dialogs.
        int& ancho = AnchosBoton()[b];
        if (ancho == 0)
            ancho = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic,
                            QString::fromUtf8(CaptionBoton(static_cast<TBotonDlg>(b))))
                        .width() +
                    8;
        pedidos.push_back(static_cast<TBotonDlg>(b));
        anchosCaption.push_back(ancho);
    }

    const QString texto = TextoParaPantalla(Msg);
    const QSize medida = MideTexto(f->font(), texto);
    const char* recurso = RecursoIcono(DlgType);
    const TDisenoDialogo d = DisenoDialogo(m, medida.width(), medida.height(), recurso != nullptr, anchosCaption);

    f->resize(d.ClientWidth, d.ClientHeight);
    const QRect pantalla = Pantalla();
    // A provisional place; DisponerAlMostrar moves the dialog to its final one.
    f->move(pantalla.x() + (pantalla.width() - d.ClientWidth) / 2,
            pantalla.y() + (pantalla.height() - d.ClientHeight) / 2);
    f->setWindowTitle(QString::fromUtf8(!Caption.empty() ? Caption : CaptionPorOmision(DlgType)));

    if (recurso) {
        f->FImagen = new QLabel(f);
        f->FImagen->setObjectName(QStringLiteral("Image"));
        f->FImagen->setGeometry(d.Icono.Left, d.Icono.Top, d.Icono.Width, d.Icono.Height);
        f->FImagen->setAlignment(Qt::AlignCenter);
        // A missing picture leaves the icon's place empty.
        f->FIcono = ImagenIconoMensaje(recurso);
        if (!f->FIcono.isNull())
            f->FImagen->setPixmap(f->FIcono.scaled(f->FImagen->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    f->FMensaje = new QLabel(texto, f);
    f->FMensaje->setObjectName(QStringLiteral("Message"));
    // Keeps a message containing something like <b> literal; the label would otherwise guess rich
    // text and lay it out differently from what MideTexto measured.
    f->FMensaje->setTextFormat(Qt::PlainText);
    f->FMensaje->setWordWrap(true);
    f->FMensaje->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    f->FMensaje->setGeometry(d.Mensaje.Left, d.Mensaje.Top, d.Mensaje.Width, d.Mensaje.Height);

    for (size_t i = 0; i < pedidos.size(); ++i) {
        const TBotonDlg b = pedidos[i];
        auto* boton = new QPushButton(QString::fromUtf8(CaptionBoton(b)), f);
        boton->setObjectName(QString::fromLatin1(NombreBoton(b)));
        // Lets Enter press whichever button has the focus, not just the default one.
        boton->setAutoDefault(true);
        if (b == DefaultButton) {
            boton->setDefault(true);
            boton->setProperty("Tag", kTagBotonPorOmision);
        }
        // If the Cancel kind was not requested the pointer stays null, and Esc does nothing.
        if (b == CancelButton)
            f->FBotonCancelar = boton;
        const TRectDlg& r = d.Botones[i];
        boton->setGeometry(r.Left, r.Top, r.Width, r.Height);
        QObject::connect(boton, &QPushButton::clicked, f, [f, b] { f->Pulsado(b); });
        f->FBotones.push_back(boton);
    }
    return f;
}

int TvrnServicioDialogosQt::Muestra(const TSolicitudDialogo& s) {
    // The owner is a QObject (the seam keeps it untyped for the console programs).
    QObject* dueno = static_cast<QObject*>(const_cast<void*>(s.Owner));
    QWidget* forma = nullptr;
    // Climbs to the nearest window. An owner whose chain reaches the application object without
    // meeting one gets mrNone and no dialog; the application itself, or no owner, gets a dialog
    // without a parent.
    for (QObject* c = dueno; c;) {
        if (c->isWidgetType() && static_cast<QWidget*>(c)->isWindow()) {
            forma = static_cast<QWidget*>(c);
            break;
        }
        c = c->parent();
        if (c && c == QCoreApplication::instance())
            return mrNone;
    }

    // The dialog is a Qt child of the form, but it is destroyed on return instead of piling up
    // until the form goes.
    std::unique_ptr<TMessageForm> dlg(
        CrearMensajeDlg(forma, s.Mensaje, s.Tipo, s.Caption, s.Botones, s.BotonPorOmision, s.BotonCancelar));
    dlg->SetHelpContext(s.HelpCtx);
    dlg->SetHelpFile(s.HelpFileName);
    const bool sobreDueno = dueno && dueno != QCoreApplication::instance();
    dlg->SetPosicion(s.X, s.Y, sobreDueno ? forma : nullptr);

    // An arrow over the dialog, whatever cursor the caller's work put up; theirs comes back after.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const TvrnAlSalir restaura([] { QGuiApplication::restoreOverrideCursor(); });

    TvrnEscalamientoFuncs& escala = EscalamientoFuncs();
    // Scaling has to precede exec, since showing lays the dialog out from its scaled state. The
    // owner's factor is passed as a percentage, so 1.25 becomes 125.
    if (!forma || escala.EsResolucionesPv(forma->metaObject()->className()))
        escala.EscalarFormaByFormaPrincipal(dlg.get());
    else
        escala.EscalarMsgDialog(dlg.get(), static_cast<int>(std::lround(FactorEscalaForma(forma) * 100)));
    return dlg->exec();
}

} // namespace vrn
