/*
 * Rescales windows from one dpi to another and keeps their fonts and stored sizes in step.
 * EscalarForma reads the zoom, compares it with the window's current scale, resizes through
 * EscalarAPpi, resets control fonts in AjustarFuentes and ends in TerminarEscala, which loads the
 * stored size and fires the pending callback. Each window's resolution lives in a dynamic property
 * on the window itself. The pending callback, the saved tag and the size-loading flag are members
 * of the one shared object, so they describe a single scaling at a time.
 */
#include "EscalamientoFuncsVrn.h"

#include "DatosForma.h"
#include "DatosFormaReglas.h"
#include "DialogsSp.h"
#include "DialogsSpReglas.h"
#include "EscalamientoFuncsReglas.h"
#include "IconosMensajeVrn.h"

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vrn {

namespace {

constexpr const char* kPropPpi = "vrnPpi";
constexpr const char* kPropTag = "Tag";
constexpr const char* kPropEscalada = "Scaled";
// Qt names the widgets it builds inside its own controls "qt_...": they are not the form's.
bool EsInterno(const QObject* o) { return o->objectName().startsWith(QLatin1String("qt_")); }

// Whether a control holds controls of its own (a container), not counting Qt's internal ones.
bool TieneControles(const QWidget* w) {
    for (const QObject* hijo : w->children()) {
        const auto* hw = qobject_cast<const QWidget*>(hijo);
        if (hw && !hw->isWindow() && !EsInterno(hw))
            return true;
    }
    return false;
}

// Takes a height in the negative form: -12 gives a 12-pixel font, while zero or a positive height
// ends as 1 pixel.
void FijaAlturaFuente(QWidget* w, int altura) {
    QFont f = w->font();
    f.setPixelSize(std::max(1, -altura));
    w->setFont(f);
}

// The caption of a form while it is read or stored under the main window's name.
class TCaptionTemporal {
public:
    // With `activo` false the pointer stays null, and neither the constructor nor the destructor
    // touches the title.
    TCaptionTemporal(QWidget* forma, bool activo) : FForma(activo ? forma : nullptr) {
        if (FForma) {
            FCaption = FForma->windowTitle();
            FForma->setWindowTitle(QString::fromUtf8(kCaptionVentanaPrincipal));
        }
    }
    // Restoring in the destructor gives the form its own title back even when the read or store
    // throws.
    ~TCaptionTemporal() {
        if (FForma)
            FForma->setWindowTitle(FCaption);
    }
    TCaptionTemporal(const TCaptionTemporal&) = delete;
    TCaptionTemporal& operator=(const TCaptionTemporal&) = delete;

private:
    QWidget* FForma;
    QString FCaption;
};

std::unique_ptr<TvrnEscalamientoFuncs>& Singleton() {
    static std::unique_ptr<TvrnEscalamientoFuncs> s;
    return s;
}

} // namespace

int PpiPantalla() {
    const QScreen* pantalla = QGuiApplication::primaryScreen();
    return pantalla ? static_cast<int>(std::lround(pantalla->logicalDotsPerInch())) : 96;
}

int PpiForma(const QWidget* forma) {
    const QVariant v = forma->property(kPropPpi);
    // A window that was never rescaled has no property yet, so it reports the screen's dpi.
    return v.isValid() ? v.toInt() : PpiPantalla();
}

double FactorEscalaForma(const QWidget* forma) { return PpiForma(forma) / 96.0; }

int TagForma(const QWidget* forma) { return forma->property(kPropTag).toInt(); }
void SetTagForma(QWidget* forma, int tag) { forma->setProperty(kPropTag, tag); }

bool FormaEscalada(const QWidget* forma) {
    const QVariant v = forma->property(kPropEscalada);
    return !v.isValid() || v.toBool();
}

void EscalarAPpi(QWidget* forma, int ppi) {
    const int actual = PpiForma(forma);
    // Nothing is resized here, but the resolution is still recorded, which pins the window to it
    // from now on. An invalid `ppi` keeps the current value, and an invalid current value never
    // reaches the division below.
    if (ppi <= 0 || actual <= 0 || ppi == actual) {
        forma->setProperty(kPropPpi, ppi > 0 ? ppi : actual);
        return;
    }
    // Going from 96 to 144 dpi, a length of 100 becomes 100 * 144 / 96 = 150.
    auto escala = [&](int v) { return MulDiv(v, ppi, actual); };

    QList<QWidget*> controles = forma->findChildren<QWidget*>();
    controles.erase(std::remove_if(controles.begin(), controles.end(), [](QWidget* w) { return w->isWindow(); }),
                    controles.end());

    // Fonts are measured before any changes: a child's font follows its parent's until set.
    struct TFuente {
        QWidget* Control;
        int Pixeles;
    };
    // QFontInfo gives a pixel size even for fonts set in points, where QFont::pixelSize() would
    // return -1. Only the form and controls with a font of their own are listed; the others
    // inherit.
    std::vector<TFuente> fuentes{{forma, QFontInfo(forma->font()).pixelSize()}};
    for (QWidget* w : controles)
        if (w->testAttribute(Qt::WA_SetFont))
            fuentes.push_back({w, QFontInfo(w->font()).pixelSize()});
    for (const TFuente& f : fuentes)
        FijaAlturaFuente(f.Control, -std::max(1, escala(f.Pixeles)));

    // A null minimum and a maximum of QWIDGETSIZE_MAX mean "no limit" and must stay as they are.
    // From 96 to 144 dpi, a maximum height of 200 becomes 300 while an unlimited width stays
    // unlimited.
    auto limites = [&](QWidget* w) {
        const QSize min = w->minimumSize();
        if (!min.isNull())
            w->setMinimumSize(escala(min.width()), escala(min.height()));
        const QSize max = w->maximumSize();
        w->setMaximumSize(max.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : escala(max.width()),
                          max.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : escala(max.height()));
    };
    for (QWidget* w : controles) {
        // Qt's inner widgets are positioned by the control that owns them.
        if (EsInterno(w))
            continue;
        limites(w);
        const QRect g = w->geometry();
        w->setGeometry(escala(g.x()), escala(g.y()), escala(g.width()), escala(g.height()));
    }
    limites(forma);
    forma->resize(escala(forma->width()), escala(forma->height()));
    forma->setProperty(kPropPpi, ppi);
}

void TvrnEscalamientoFuncs::CrearEscalamientoFuncs() {
    if (!Singleton())
        Singleton() = std::make_unique<TvrnEscalamientoFuncs>();
}

TvrnEscalamientoFuncs& EscalamientoFuncs() {
    TvrnEscalamientoFuncs::CrearEscalamientoFuncs();
    return *Singleton();
}

void TvrnEscalamientoFuncs::EscalarForma(QWidget* aForm, TNotifyEvent aOnTerminateEscala) {
    FOnTerminateEscala = std::move(aOnTerminateEscala);
    EscalarForma(aForm);
}

void TvrnEscalamientoFuncs::EscalarForma(QWidget* aForm) {
    // The size is loaded and the caller told in every case, also when the scaling fails.
    try {
        // The block ends before the scaling starts, so the main window's title is worn only while
        // the zoom is read.
        int zoom;
        {
            TCaptionTemporal caption(aForm, TagForma(aForm) == kTagEscalaPorPrincipal);
            zoom = LeerZoom(aForm);
        }
        // The stored zoom is returned as stored; a window is never shown above the highest zoom.
        zoom = std::min(zoom, kZoomMaximo);
        // Both sides are percentages: a window at 144 dpi has factor 1.5, so a zoom of 150 matches
        // and neither geometry nor fonts are touched.
        if (!MismaEscala(zoom, FactorEscalaForma(aForm) * 100)) {
            if (zoom <= 0)
                zoom = 100;
            EscalarAPpi(aForm, PpiDeZoom(zoom));
            AjustarFuentes(aForm, zoom);
        }
    } catch (...) {
        TerminarEscala(aForm);
        throw;
    }
    // Kept outside the try, so an exception from the callback cannot run the ending a second time.
    TerminarEscala(aForm);
}

void TvrnEscalamientoFuncs::TerminarEscala(QWidget* aForm) {
    if (FCargarDimensiones)
        CargarDimensiones(aForm);
    if (FOnTerminateEscala) {
        // The callback is moved out and the member cleared before the call, so it fires once and
        // may itself start another scaling with a new callback.
        const TNotifyEvent evento = std::move(FOnTerminateEscala);
        FOnTerminateEscala = nullptr;
        evento(aForm);
    }
}

// Gives trees a base size of 10 and controls without children a base of 8, both at the zoom.
// Labels, text editors and other containers keep the font they already have.
void TvrnEscalamientoFuncs::AjustarFuentes(QWidget* forma, int zoom) {
    const int z = zoom > 0 ? zoom : 100;
    for (QWidget* w : forma->findChildren<QWidget*>()) {
        if (w->isWindow() || EsInterno(w) || qobject_cast<QLabel*>(w))
            continue;
        if (qobject_cast<QTextEdit*>(w))
            continue; // a rich-text editor keeps its font; Qt has no zoom property to set
        if (qobject_cast<QTreeView*>(w))
            FijaAlturaFuente(w, vrn::GetHeightFont(10, z));
        else if (!TieneControles(w))
            FijaAlturaFuente(w, vrn::GetHeightFont(8, z));
    }
}

// Borrows EscalarForma by changing shared state first: the marker tag redirects the zoom lookup
// and the flag stops the stored size from being loaded. The callback undoes both, and it also runs
// when the scaling fails. It replaces any callback already pending.
void TvrnEscalamientoFuncs::EscalarFormaByFormaPrincipal(QWidget* aForm) {
    FTagAnterior = TagForma(aForm);
    SetTagForma(aForm, kTagEscalaPorPrincipal);
    FCargarDimensiones = false;
    FOnTerminateEscala = [this](QObject* s) { AlTerminarEscalaPrincipal(s); };
    EscalarForma(aForm);
}

void TvrnEscalamientoFuncs::AlTerminarEscalaPrincipal(QObject* Sender) {
    FCargarDimensiones = true;
    if (auto* forma = qobject_cast<QWidget*>(Sender))
        SetTagForma(forma, FTagAnterior);
}

// Stores the current size under the main window's name, rescales, then loads the size back at the
// new resolution. The callback is called directly, with a null sender, and does not pass through
// the shared member.
void TvrnEscalamientoFuncs::EscalarFormaPrincipal(QWidget* aForm, int aEscala, TNotifyEvent aOnTerminateEscala) {
    {
        TCaptionTemporal caption(aForm, true);
        GuardarDimensiones(aForm, false);
    }
    EscalarAPpi(aForm, PpiDeZoom(aEscala));
    {
        TCaptionTemporal caption(aForm, true);
        CargarDimensiones(aForm);
    }
    if (aOnTerminateEscala)
        aOnTerminateEscala(nullptr);
}

void TvrnEscalamientoFuncs::EscalarMsgDialog(QWidget* aForm, int aEscala) {
    // Compared as factors here, not percentages; dividing by 100.0 keeps 150 as 1.5, where integer
    // division would give 1.
    if (!MismaEscala(aEscala / 100.0, FactorEscalaForma(aForm)))
        EscalarAPpi(aForm, PpiDeZoom(aEscala));
}

void TvrnEscalamientoFuncs::EscalarDialogo(QWidget* aForm, TNotifyEvent aOnTerminateEscala,
                                           bool aEscalarByFormaPrincipal) {
    // A dialog with an owner follows the owner's current scale, so an owner at 144 dpi gives 150
    // percent. Without an owner, or when the flag asks for it, the main window's zoom decides.
    QWidget* dueno = aForm->parentWidget() ? aForm->parentWidget()->window() : nullptr;
    if (dueno && !aEscalarByFormaPrincipal)
        EscalarMsgDialog(aForm, static_cast<int>(std::lround(FactorEscalaForma(dueno) * 100)));
    else
        EscalarFormaByFormaPrincipal(aForm);
    // Called from here because EscalarFormaByFormaPrincipal uses the pending callback slot for its
    // own cleanup.
    if (aOnTerminateEscala)
        aOnTerminateEscala(aForm);
}

int TvrnEscalamientoFuncs::GetHeightFont(int aOriginalSize, int aEscala) const {
    // The qualification matters: a plain GetHeightFont would find this member and recurse without
    // end.
    return vrn::GetHeightFont(aOriginalSize, aEscala);
}

bool TvrnEscalamientoFuncs::EsEscalaValida(const std::string& aEscala, int& aEscalaValida,
                                           bool aValidarSistemaOperativo) {
    const TValidacionEscala r = ValidaEscala(aEscala, aValidarSistemaOperativo, PpiPantalla());
    // Written for refused entries too, so the caller must look at the return value.
    aEscalaValida = r.Escala;
    if (!r.Mensaje.empty())
        MensajeErrorDlg(nullptr, r.Mensaje);
    return r.Valida;
}

bool TvrnEscalamientoFuncs::EsResolucionesPv(const std::string& AClassName) const {
    return std::find(FResolucionesPv.begin(), FResolucionesPv.end(), AClassName) != FResolucionesPv.end();
}

void TvrnEscalamientoFuncs::CargarIcono(QLabel* AImagen, int AIcono) {
    // 32514 has no picture of its own and goes straight to the style's icon below.
    const char* recurso = AIcono == 32513   ? "MSG_ERROR"
                          : AIcono == 32515 ? "MSG_WARNING"
                          : AIcono == 32516 ? "MSG_INFO"
                                            : nullptr;
    const QPixmap imagen = recurso ? ImagenIconoMensaje(recurso) : QPixmap();
    if (!imagen.isNull()) {
        // stretched, proportional, no auto-size
        AImagen->setScaledContents(false);
        // Fits the picture to the label's present size, so the label must be laid out first: a 64
        // x 64 picture in a 32 x 48 label is drawn at 32 x 32.
        AImagen->setPixmap(imagen.scaled(AImagen->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return;
    }
    // any other id: the system's icon at its natural size
    QStyle::StandardPixmap estandar;
    switch (AIcono) {
    case 32513:
        estandar = QStyle::SP_MessageBoxCritical;
        break;
    case 32514:
        estandar = QStyle::SP_MessageBoxQuestion;
        break;
    case 32515:
        estandar = QStyle::SP_MessageBoxWarning;
        break;
    case 32516:
        estandar = QStyle::SP_MessageBoxInformation;
        break;
    default:
        // An unknown id leaves the label as it was.
        return;
    }
    const int lado = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    AImagen->setPixmap(QApplication::style()->standardIcon(estandar).pixmap(lado, lado));
    AImagen->adjustSize();
}

double TvrnEscalamientoFuncs::GetEscalaMonitorPrincipal() const { return PpiPantalla() / 96.0; }

} // namespace vrn
