#include "DBEditCalc.h"

#include "CalculadoraFrm.h"
#include "CalculadoraVrn.h"
#include "ConvertFuncsVrn.h"
#include "DialogsSp.h"
#include "ImageCollectionVrn.h"
#include "ImgLstVrn.h"
#include "VrnError.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>

namespace vrn {

void TwwEditButtonEffects::SetFlat(bool value) {
    FFlat = value;
    if (OnChange)
        OnChange();
}

void TwwEditButtonEffects::SetTransparent(bool value) {
    FTransparent = value;
    if (OnChange)
        OnChange();
}

TwwEditComboButton::TwwEditComboButton(QWidget* AOwner) : QToolButton(AOwner) {
    // The edit keeps the focus while its button is used.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

TBtnWinControl::TBtnWinControl(TvrnDBEditCalc* AOwner) : QWidget(AOwner), EditControl(AOwner) {
    // The edit's text cursor would otherwise show over the button.
    setCursor(Qt::ArrowCursor);
}

void TBtnWinControl::enterEvent(QEnterEvent* e) {
    EditControl->FMouseInButtonControl = true;
    QWidget::enterEvent(e);
}

void TBtnWinControl::leaveEvent(QEvent* e) {
    EditControl->FMouseInButtonControl = false;
    QWidget::leaveEvent(e);
}

TvrnDBEditCalc::TvrnDBEditCalc(QWidget* AOwner)
    : TvrnDBEdit(AOwner), FImageList(std::make_unique<TvrnImgLst16>()),
      FButtonEffects(std::make_unique<TwwEditButtonEffects>()), FAbrirCalculadora(MostrarCalculadora) {
    FBtnControl = new TBtnWinControl(this);
    FBtnControl->setObjectName("BtnControl");
    const int barra = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    FBtnControl->resize(std::max(barra + 4, 17), 17);
    FButton = new TwwEditComboButton(FBtnControl);
    FButton->setObjectName("Button");
    FButton->resize(DefaultButtonWidth(), FBtnControl->height());
    connect(FButton, &QToolButton::clicked, this, [this] { BtnClick(FButton); });
    FButtonEffects->OnChange = [this] { ActualizaGlyph(); };
    ActualizaGlyph();
    PosicionaBoton();
}

TvrnDBEditCalc::~TvrnDBEditCalc() = default;

int TvrnDBEditCalc::DefaultButtonWidth() const {
    return std::max(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), 15);
}

int TvrnDBEditCalc::AnchoMarco() const {
    return hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
}

void TvrnDBEditCalc::ActualizaGlyph() {
    FButton->setAutoRaise(FButtonEffects->Flat());
    switch (FButtonStyle) {
    case cbsCustom:
        FButton->setArrowType(Qt::NoArrow);
        FButton->setText({});
        try {
            FButton->setIcon(QIcon(FImageList->Imagen(VrnImageCollection16()->IndexOf("CalcBtn"))));
        } catch (const EVrnError&) {
            // Without the resource library the button has no picture and still opens the calculator.
            FButton->setIcon({});
        }
        break;
    case cbsDownArrow:
        FButton->setIcon({});
        FButton->setArrowType(Qt::DownArrow);
        break;
    case cbsEllipsis:
        FButton->setIcon({});
        FButton->setArrowType(Qt::NoArrow);
        FButton->setText(QStringLiteral("..."));
        break;
    }
    FButton->update();
}

void TvrnDBEditCalc::SetShowButton(bool value) {
    FShowButton = value;
    FBtnControl->setVisible(value);
    SetEditRect();
    update();
}

void TvrnDBEditCalc::SetButtonStyle(TwwComboButtonStyle value) {
    FButtonStyle = value;
    ActualizaGlyph();
}

void TvrnDBEditCalc::SetButtonWidth(int value) {
    FButtonWidth = value;
    FButton->resize(value > 0 ? value : DefaultButtonWidth(), FButton->height());
    PosicionaBoton();
}

void TvrnDBEditCalc::Invalidate() {
    update();
    FButton->update();
}

// Positions follow a Windows edit, whose children sit in its client area: "edit width - 4" there
// is the client width of a bordered edit, here the width less the style's frame on both sides.
void TvrnDBEditCalc::PosicionaBoton() {
    const int marco = AnchoMarco();
    const int anchoBoton = FButton->width();
    const int altoCliente = height() - 2 * marco;
    const int izquierda = width() - marco - anchoBoton;
    // The container is as wide as the button, so a wider button is never clipped.
    FBtnControl->setGeometry(izquierda, marco, anchoBoton, altoCliente);
    if (hasFrame())
        FButton->setGeometry(0, 0, anchoBoton, altoCliente);
    else
        FButton->setGeometry(0, -2, anchoBoton, altoCliente + 1);
    SetEditRect();
}

void TvrnDBEditCalc::SetEditRect() {
    const int marco = AnchoMarco();
    const int anchoCliente = width() - 2 * marco;
    const int derecha = FShowButton ? FBtnControl->x() - marco - 1 : anchoCliente - 10;
    const int inicio = hasFrame() ? 0 : 1;
    setTextMargins(inicio, inicio, std::max(0, anchoCliente - derecha), 0);
}

void TvrnDBEditCalc::resizeEvent(QResizeEvent* e) {
    TvrnDBEdit::resizeEvent(e);
    PosicionaBoton();
}

void TvrnDBEditCalc::showEvent(QShowEvent* e) {
    TvrnDBEdit::showEvent(e);
    PosicionaBoton();
}

void TvrnDBEditCalc::BtnClick(QObject* /*Sender*/) { AbrirCalculadora('\0'); }

void TvrnDBEditCalc::AbrirCalculadora(char Operacion) {
    // A field the user may not change is never rewritten behind the user's back.
    if (isReadOnly() || NoEditable() || !isEnabled() || !FAbrirCalculadora)
        return;
    double valor = static_cast<double>(StrToFloatDef(text().toStdString(), 0));
    setFocus(Qt::OtherFocusReason);
    // A cancelled or refused calculator leaves the text and the modified flag as they were.
    if (FAbrirCalculadora(window(), Operacion, valor) != mrOk)
        return;
    const std::string texto = TextoNumeroCalculadora(valor);
    setText(QString::fromStdString(texto.empty() ? "0" : texto));
    setModified(true);
    // A bound field goes into edit state as if the result had been typed, or takes it back.
    Cambio();
    selectAll();
}

void TvrnDBEditCalc::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool abre = !isReadOnly() && !NoEditable();
    if (abre &&
        ((e->key() == Qt::Key_Down && mods == Qt::AltModifier) || (e->key() == Qt::Key_F4 && mods == Qt::NoModifier))) {
        AbrirCalculadora('\0');
        e->accept();
        return;
    }
    const QString tecla = e->text();
    const QString actual = text();
    if (abre && tecla.size() == 1 && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const char c = tecla.at(0).toLatin1();
        bool operacion = false;
        if (c == '*' || c == '+' || c == '/') {
            operacion = !actual.isEmpty() && actual != QStringLiteral("-");
        } else if (c == '-') {
            const bool todoSeleccionado = selectedText() == actual;
            operacion =
                actual != QStringLiteral("-") && !todoSeleccionado && (actual.contains('-') || cursorPosition() != 0);
        }
        if (operacion) {
            AbrirCalculadora(c);
            e->accept();
            return;
        }
    }
    TvrnDBEdit::keyPressEvent(e);
}

} // namespace vrn
