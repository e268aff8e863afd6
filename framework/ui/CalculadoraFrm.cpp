/*
 * Shows a small modal calculator and turns clicks and key strokes into calls on FTeclado, which
 * holds the number and the pending operation. A click travels from a panel's callback to Accion, a
 * key stroke through keyPressEvent and keyReleaseEvent. Both change FTeclado first; MuestraDisplay
 * then copies its text to the label and MarcarOperacion recolours the operator keys from its
 * state. MostrarCalculadora loads the starting value and operation before the window runs, and
 * hands a result back only when "=" closes it with mrOk.
 */
#include "CalculadoraFrm.h"

#include "DialogsSp.h"
#include "DialogsSpReglas.h"
#include "EscalamientoFuncsVrn.h"
#include "ImgLstVrn.h"
#include "VrnError.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>

namespace vrn {

namespace {

const char* const kMensajeLimite =
    "La calculadora no permite una cantidad mayor a 12 dígitos.\rModifique la cantidad para continuar.";

// The keypad's operator for a key that the user types or clicks.
char OperadorDeCaption(const QString& caption) {
    // The two typographic signs must be mapped before the Latin-1 fallback, which would return
    // their own codes instead of '/' and '*'. "+" and "-" pass through unchanged.
    if (caption == QStringLiteral("÷"))
        return '/';
    if (caption == QStringLiteral("×"))
        return '*';
    return caption.isEmpty() ? '\0' : caption.at(0).toLatin1();
}

// Going through QObject* fixes the address stored in the untyped pointer, since a QWidget has a
// second base class.
const void* Dueno(QObject* o) { return static_cast<const void*>(o); }

} // namespace

QColor ColorTeclaNormal() { return QColor(235, 235, 235); }
QColor ColorTeclaEncima() { return QApplication::palette().color(QPalette::Midlight); }
QColor ColorTeclaPresionada(TPanelCalculadora::TGrupo grupo) {
    // Half as bright again as the pending colour, so pressing the operator that is already marked
    // still shows.
    if (grupo == TPanelCalculadora::grOperador)
        return QApplication::palette().color(QPalette::Highlight).lighter(150);
    return QApplication::palette().color(QPalette::Mid);
}
QColor ColorOperacionPendiente() { return QApplication::palette().color(QPalette::Highlight); }

TPanelCalculadora::TPanelCalculadora(const QString& caption, TGrupo grupo, QWidget* parent)
    : QLabel(caption, parent), FGrupo(grupo) {
    setAlignment(Qt::AlignCenter);
    // Without this the label would not paint its Window colour, and SetColor would have no visible
    // effect.
    setAutoFillBackground(true);
    SetColor(ColorTeclaNormal());
}

QColor TPanelCalculadora::Color() const { return palette().color(QPalette::Window); }

void TPanelCalculadora::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TPanelCalculadora::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    if (OnEntra)
        OnEntra(this);
}

void TPanelCalculadora::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    if (OnSale)
        OnSale(this);
}

void TPanelCalculadora::mousePressEvent(QMouseEvent* e) {
    // Pressing only reports for colouring; the key's action waits for the release. Accepting the
    // event keeps it from reaching the parent widget.
    if (e->button() == Qt::LeftButton && OnPresiona)
        OnPresiona(this);
    e->accept();
}

void TPanelCalculadora::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the key does nothing, so the user can drag off a key to call the click
    // off.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnSuelta)
        OnSuelta(this);
    e->accept();
}

// Laid out for the screen's dpi from pixels measured at 96 dpi; the owner's zoom is applied when
// the window is first shown.
TCalculadoraForm::TCalculadoraForm(QWidget* AOwner)
    : QDialog(AOwner ? AOwner->window() : nullptr), edtImgList16(std::make_unique<TvrnEdtImgLst16>()) {
    const int ppi = PpiPantalla();
    // Scales a 96 dpi measure to the screen: 50 stays 50 at 96 dpi and becomes 75 at 144.
    auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
    setObjectName("CalculadoraForm");
    setWindowTitle(QStringLiteral("Calculadora"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(199), px(294));
    QPalette fondo = palette();
    fondo.setColor(QPalette::Window, Qt::white);
    setPalette(fondo);
    setAutoFillBackground(true);
    QFont fuente = font();
    fuente.setFamily(QStringLiteral("Tahoma"));
    setFont(fuente);

    Shape1 = new QFrame(this);
    Shape1->setObjectName("Shape1");
    Shape1->setGeometry(px(4), px(3), px(191), px(38));
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette gris = Shape1->palette();
    gris.setColor(QPalette::WindowText, QColor(160, 160, 160));
    Shape1->setPalette(gris);

    lblNumero = new QLabel(QStringLiteral("0"), this);
    lblNumero->setObjectName("lblNumero");
    lblNumero->setGeometry(px(8), px(4), px(183), px(36));
    lblNumero->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Keeps the full font size apart from the label's font, which AjustaFuenteDisplay may have
    // shrunk.
    FPixelesDisplay = px(24);
    QFont grande = fuente;
    grande.setPixelSize(FPixelesDisplay);
    lblNumero->setFont(grande);

    ppmnNumero = new QMenu(this);
    ppmnNumero->setObjectName("ppmnNumero");
    miCopiar = ppmnNumero->addAction(QStringLiteral("&Copiar"));
    miCopiar->setObjectName("miCopiar");
    try {
        miCopiar->setIcon(QIcon(edtImgList16->Imagen(2)));
    } catch (const EVrnError&) {
        // Without the resource library the item has no picture; the copy works all the same.
    }
    connect(miCopiar, &QAction::triggered, this, [this] { miCopiarClick(); });
    // The label then emits a signal instead of handling the menu itself; popup needs the position
    // in screen coordinates.
    lblNumero->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lblNumero, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ppmnNumero->popup(lblNumero->mapToGlobal(p)); });

    Panel11 = new QWidget(this);
    Panel11->setObjectName("Panel11");
    Panel11->setGeometry(0, px(44), px(199), px(250));
    QFont teclas = fuente;
    teclas.setPixelSize(px(20));

    using G = TPanelCalculadora::TGrupo;
    struct TTecla {
        // Address of the form's own field, so that building the grid also fills the named pointers
        // that Accion, PanelDeOperador and PanelDeDigito compare and return.
        TPanelCalculadora** panel;
        const char* nombre;
        QString caption;
        G grupo;
    };
    // Rows and columns stand as on the screen, because the indexes give each key its position.
    const TTecla rejilla[5][4] = {
        {{&pnlCE, "pnlCE", "CE", G::grEdicion},
         {&pnlClear, "pnlClear", "C", G::grEdicion},
         {&pnlDelete, "pnlDelete", "Del", G::grEdicion},
         {&pnlDiv, "pnlDiv", QStringLiteral("÷"), G::grOperador}},
        {{&Panel7, "Panel7", "7", G::grDigito},
         {&Panel8, "Panel8", "8", G::grDigito},
         {&Panel9, "Panel9", "9", G::grDigito},
         {&pnlMult, "pnlMult", QStringLiteral("×"), G::grOperador}},
        {{&Panel4, "Panel4", "4", G::grDigito},
         {&Panel5, "Panel5", "5", G::grDigito},
         {&Panel6, "Panel6", "6", G::grDigito},
         {&pnlResta, "pnlResta", "-", G::grOperador}},
        {{&Panel1, "Panel1", "1", G::grDigito},
         {&Panel2, "Panel2", "2", G::grDigito},
         {&Panel3, "Panel3", "3", G::grDigito},
         {&pnlSuma, "pnlSuma", "+", G::grOperador}},
        {{&pnlSigno, "pnlSigno", "+/-", G::grPuntoSigno},
         {&Panel0, "Panel0", "0", G::grDigito},
         {&pnlDecimal, "pnlDecimal", ".", G::grPuntoSigno},
         {&pnlIgual, "pnlIgual", "=", G::grOperador}},
    };
    // The offset is scaled as a whole, as in px(3 * 50), rather than adding up scaled pitches, so
    // rounding does not build up from key to key.
    for (int fila = 0; fila < 5; ++fila)
        for (int columna = 0; columna < 4; ++columna) {
            const TTecla& t = rejilla[fila][columna];
            auto* panel = new TPanelCalculadora(t.caption, t.grupo, Panel11);
            panel->setObjectName(t.nombre);
            panel->setFont(teclas);
            // A 50-pixel pitch; the white pixel between two keys keeps them apart.
            panel->setGeometry(px(columna * 50), px(fila * 50), px(50) - 1, px(50) - 1);
            // The key of the pending operation keeps its mark under the mouse; the others take the
            // hover colour.
            panel->OnEntra = [this](TPanelCalculadora* p) {
                if (ColorReposo(p) == ColorTeclaNormal())
                    p->SetColor(ColorTeclaEncima());
            };
            panel->OnSale = [this](TPanelCalculadora* p) { p->SetColor(ColorReposo(p)); };
            panel->OnPresiona = [](TPanelCalculadora* p) { p->SetColor(ColorTeclaPresionada(p->Grupo())); };
            panel->OnSuelta = [this](TPanelCalculadora* p) { Accion(p); };
            *t.panel = panel;
        }
    // FTeclado's text replaces the "0" the label was created with.
    MuestraDisplay();
}

TCalculadoraForm::~TCalculadoraForm() = default;

// QDialog's own reject would end with 0; callers of exec get mrCancel from Esc and the close
// button alike.
void TCalculadoraForm::reject() { done(mrCancel); }

// Null for anything but the four operators, including '\0' and '='; keyPressEvent relies on that
// to try the next kind of key.
TPanelCalculadora* TCalculadoraForm::PanelDeOperador(char operador) const {
    switch (operador) {
    case '+':
        return pnlSuma;
    case '-':
        return pnlResta;
    case '*':
        return pnlMult;
    case '/':
        return pnlDiv;
    default:
        return nullptr;
    }
}

// The array is indexed by the digit's value: '7' - '0' is 7, which gives Panel7. Any other
// character gives null.
TPanelCalculadora* TCalculadoraForm::PanelDeDigito(char digito) const {
    TPanelCalculadora* const digitos[] = {Panel0, Panel1, Panel2, Panel3, Panel4,
                                          Panel5, Panel6, Panel7, Panel8, Panel9};
    return digito >= '0' && digito <= '9' ? digitos[digito - '0'] : nullptr;
}

// Works out the colour a key has when neither pressed nor hovered. It is read from FTeclado each
// time, so at most one key is marked; with no matching operation marcado stays null and every key
// is normal.
QColor TCalculadoraForm::ColorReposo(TPanelCalculadora* panel) const {
    TPanelCalculadora* marcado = nullptr;
    switch (FTeclado.Operacion()) {
    case opIgual:
        marcado = pnlIgual;
        break;
    case opSuma:
        marcado = pnlSuma;
        break;
    case opResta:
        marcado = pnlResta;
        break;
    case opMult:
        marcado = pnlMult;
        break;
    case opDiv:
        marcado = pnlDiv;
        break;
    default:
        break;
    }
    return panel == marcado ? ColorOperacionPendiente() : ColorTeclaNormal();
}

// Call it after FTeclado has changed: it clears the old mark and sets the new one in the same
// pass.
void TCalculadoraForm::MarcarOperacion() {
    for (TPanelCalculadora* p : {pnlSuma, pnlResta, pnlMult, pnlDiv, pnlIgual})
        p->SetColor(ColorReposo(p));
}

void TCalculadoraForm::MuestraDisplay() {
    lblNumero->setText(QString::fromStdString(FTeclado.Display()));
    AjustaFuenteDisplay();
}

// The display has a fixed width and twelve digits with their separators and sign do not fit it in
// the full font; the right-aligned label would then cut the number at the left edge, and a number
// without its first digits reads as another number. So a long number is drawn smaller, and a short
// one gets the full font back.
void TCalculadoraForm::AjustaFuenteDisplay() {
    const int ancho = lblNumero->contentsRect().width() - 2 * lblNumero->margin();
    QFont f = lblNumero->font();
    int pixeles = FPixelesDisplay;
    f.setPixelSize(pixeles);
    // Tries one pixel less at a time from the full size: 24, 23, 22 and so on. It stops at 1
    // because Qt does not accept a pixel size of zero.
    while (pixeles > 1 && QFontMetrics(f).horizontalAdvance(lblNumero->text()) > ancho)
        f.setPixelSize(--pixeles);
    lblNumero->setFont(f);
}

// Runs a keypad action that may fail. An EVrnError becomes a message and the display is refreshed
// afterwards either way; other exceptions pass through to the caller.
void TCalculadoraForm::Ejecuta(const std::function<void()>& accion) {
    try {
        accion();
    } catch (const EVrnError& e) {
        MensajeErrorDlg(Dueno(this), e.what());
    }
    MuestraDisplay();
}

void TCalculadoraForm::AccionIgual() {
    // Stays false when Igual throws, so an error leaves the window open for correction. Otherwise
    // Igual's answer decides whether the dialog closes with mrOk.
    bool acepta = false;
    Ejecuta([&] { acepta = FTeclado.Igual(); });
    if (acepta)
        done(mrOk);
}

void TCalculadoraForm::Accion(TPanelCalculadora* panel) {
    // Must come before the group test: "=" also belongs to grOperador and would otherwise be sent
    // to Operador.
    if (panel == pnlIgual) {
        AccionIgual();
        MarcarOperacion();
        return;
    }
    if (panel->Grupo() == TPanelCalculadora::grOperador) {
        Ejecuta([&] { FTeclado.Operador(OperadorDeCaption(panel->text())); });
        MarcarOperacion();
        return;
    }
    if (panel == pnlDecimal)
        FTeclado.Decimal();
    else if (panel == pnlSigno)
        FTeclado.Signo();
    else if (panel == pnlCE)
        FTeclado.CE();
    else if (panel == pnlClear)
        FTeclado.Clear();
    else if (panel == pnlDelete)
        FTeclado.Borrar();
    else
        FTeclado.Digito(panel->text().at(0).toLatin1());
    MuestraDisplay();
    // "C" and a digit after a result clear the mark.
    MarcarOperacion();
    // The mouse was released over this key, so it goes back to the hover colour. Only digit,
    // editing, point and sign keys get here, so no operation mark is overwritten.
    panel->SetColor(ColorTeclaEncima());
}

void TCalculadoraForm::showEvent(QShowEvent* e) {
    // Scaling must happen once only; a second show would enlarge the already scaled window again.
    if (!FMostrada) {
        FMostrada = true;
        for (TPanelCalculadora* p : Panel11->findChildren<TPanelCalculadora*>())
            p->SetColor(ColorTeclaNormal());
        // The starting operation is set after the constructor has run, so its key can first be
        // marked here.
        MarcarOperacion();
        // The zoom scales the display's full font, not one shrunk for the number shown; the
        // number is then fitted again to the scaled display.
        QFont completa = lblNumero->font();
        completa.setPixelSize(FPixelesDisplay);
        lblNumero->setFont(completa);
        EscalamientoFuncs().EscalarDialogo(this, nullptr, false);
        // The scaled size becomes the new full size: if the zoom turns 24 into 36, later fittings
        // start from 36.
        FPixelesDisplay = lblNumero->font().pixelSize();
        MuestraDisplay();
    }
    QDialog::showEvent(e);
}

void TCalculadoraForm::keyPressEvent(QKeyEvent* e) {
    const QString texto = e->text();
    // Operators, digits and the point are recognised by the typed character, not the key code.
    // Text that is not exactly one character gives '\0', which matches no key.
    const char c = texto.size() == 1 ? texto.at(0).toLatin1() : '\0';
    switch (e->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    // From here on a key acts when it goes down and shows its panel pressed; keyReleaseEvent gives
    // the colour back.
    case Qt::Key_Backspace:
        pnlDelete->SetColor(ColorTeclaPresionada(pnlDelete->Grupo()));
        FTeclado.Borrar();
        MuestraDisplay();
        return;
    case Qt::Key_Delete:
        pnlCE->SetColor(ColorTeclaPresionada(pnlCE->Grupo()));
        FTeclado.CE();
        MuestraDisplay();
        return;
    case Qt::Key_F9:
        pnlSigno->SetColor(ColorTeclaPresionada(pnlSigno->Grupo()));
        FTeclado.Signo();
        MuestraDisplay();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is only noted here and acts on release, so holding it down does not repeat "=".
        FEnterPresionado = true;
        pnlIgual->SetColor(ColorTeclaPresionada(pnlIgual->Grupo()));
        return;
    default:
        break;
    }
    if (TPanelCalculadora* op = PanelDeOperador(c)) {
        op->SetColor(ColorTeclaPresionada(op->Grupo()));
        Ejecuta([&] { FTeclado.Operador(c); });
        return;
    }
    if (c == '.') {
        pnlDecimal->SetColor(ColorTeclaPresionada(pnlDecimal->Grupo()));
        FTeclado.Decimal();
        MuestraDisplay();
        return;
    }
    if (TPanelCalculadora* digito = PanelDeDigito(c)) {
        digito->SetColor(ColorTeclaPresionada(digito->Grupo()));
        // A digit after a result clears the mark of "=".
        FTeclado.Digito(c);
        MuestraDisplay();
        MarcarOperacion();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TCalculadoraForm::keyReleaseEvent(QKeyEvent* e) {
    // A held key sends repeated releases; skipping them keeps its panel looking pressed until it
    // is really let go.
    if (e->isAutoRepeat()) {
        e->accept();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Backspace:
        pnlDelete->SetColor(ColorTeclaNormal());
        return;
    case Qt::Key_Delete:
        pnlCE->SetColor(ColorTeclaNormal());
        return;
    case Qt::Key_F9:
        pnlSigno->SetColor(ColorTeclaNormal());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The Enter that closes the error dialog goes down there and comes up here: taking it for
        // "=" would divide by zero again and bring the dialog back. Cleared before the action, which
        // may open that dialog.
        if (!FEnterPresionado)
            return;
        FEnterPresionado = false;
        AccionIgual();
        MarcarOperacion();
        return;
    // An operator key may now carry the mark, so its resting colour is recomputed instead of being
    // set to normal.
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
        MarcarOperacion();
        return;
    case Qt::Key_Period:
        pnlDecimal->SetColor(ColorTeclaNormal());
        return;
    default:
        break;
    }
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) {
        // Qt numbers the digit keys consecutively: Key_7 - Key_0 is 7, which gives '7'. The range
        // test above ensures the pointer is not null.
        PanelDeDigito(static_cast<char>('0' + (e->key() - Qt::Key_0)))->SetColor(ColorTeclaNormal());
        return;
    }
    QDialog::keyReleaseEvent(e);
}

// Copies the text as shown, formatting included, not the underlying value.
void TCalculadoraForm::miCopiarClick() { QGuiApplication::clipboard()->setText(lblNumero->text()); }

// Returns mrOk with the result in Valor. On mrCancel, or on mrNone when the starting number is
// refused, Valor is left as it was.
int MostrarCalculadora(QWidget* AOwner, char Operacion, double& Valor) {
    TCalculadoraForm forma(AOwner);
    const std::string texto = TextoNumeroCalculadora(Valor);
    forma.Teclado().SetStrNum(texto.empty() ? "0" : texto);
    // Checked before exec, so a refused number brings only the message, owned by the caller's
    // window because this one never appears.
    if (!forma.ValidaNumero()) {
        MensajeErrorDlg(Dueno(AOwner), kMensajeLimite);
        return mrNone;
    }
    // Both calls belong before exec: the first showEvent reads the pending operation and the
    // display text from the keypad.
    forma.Teclado().IniciaOperacion(Operacion);
    forma.Teclado().RefrescaDisplay();
    const int resultado = forma.exec();
    if (resultado == mrOk)
        Valor = forma.Teclado().Valor();
    return resultado;
}

} // namespace vrn
