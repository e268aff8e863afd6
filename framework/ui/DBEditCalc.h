#pragma once
// A numeric edit with a small calculator button inside its right edge. The button, Alt+Down, F4,
// or an operator typed after a number open the calculator on the field's value, and the result
// comes back into the field, through the data link as if typed.
#include "DBEditVrn.h"

#include <QToolButton>

#include <functional>
#include <memory>

namespace vrn {

class TvrnDBEditCalc;
class TvrnImgLst16;

enum TwwComboButtonStyle { cbsEllipsis, cbsDownArrow, cbsCustom };

// How the button is drawn: flat (raised only under the mouse) and transparent over the edit.
class TwwEditButtonEffects {
public:
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    std::function<void()> OnChange;

private:
    bool FFlat = false;
    bool FTransparent = false;
};

class TwwEditComboButton : public QToolButton {
    Q_OBJECT
public:
    explicit TwwEditComboButton(QWidget* AOwner);
};

// The container that holds the button inside the edit and tells the edit when the mouse is over it.
class TBtnWinControl : public QWidget {
    Q_OBJECT
public:
    explicit TBtnWinControl(TvrnDBEditCalc* AOwner);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    TvrnDBEditCalc* EditControl;
};

class TvrnDBEditCalc : public TvrnDBEdit {
    Q_OBJECT
public:
    // The calculator as the edit opens it (MostrarCalculadora unless replaced).
    using TAbrirCalculadora = std::function<int(QWidget* AOwner, char Operacion, double& Valor)>;

    explicit TvrnDBEditCalc(QWidget* AOwner = nullptr);
    ~TvrnDBEditCalc() override;

    bool ShowButton() const { return FShowButton; }
    void SetShowButton(bool value);
    TwwComboButtonStyle ButtonStyle() const { return FButtonStyle; }
    void SetButtonStyle(TwwComboButtonStyle value);
    // 0 stands for the default width.
    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int value);
    TwwEditButtonEffects& ButtonEffects() { return *FButtonEffects; }
    bool MouseInButtonControl() const { return FMouseInButtonControl; }

    TwwEditComboButton* Button() const { return FButton; }
    TBtnWinControl* BtnControl() const { return FBtnControl; }
    // The larger of the style's vertical scroll-bar width and 15 pixels.
    int DefaultButtonWidth() const;

    // Opens the calculator with no operation pending.
    void BtnClick(QObject* Sender = nullptr);
    void Invalidate();

    void SetAbrirCalculadora(TAbrirCalculadora abrir) { FAbrirCalculadora = std::move(abrir); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    friend class TBtnWinControl;
    void AbrirCalculadora(char Operacion);
    void PosicionaBoton();
    void SetEditRect();
    void ActualizaGlyph();
    int AnchoMarco() const;

    std::unique_ptr<TvrnImgLst16> FImageList;
    TwwEditComboButton* FButton = nullptr;
    TBtnWinControl* FBtnControl = nullptr;
    TwwComboButtonStyle FButtonStyle = cbsCustom;
    std::unique_ptr<TwwEditButtonEffects> FButtonEffects;
    bool FMouseInButtonControl = false;
    bool FShowButton = true;
    int FButtonWidth = 0;
    TAbrirCalculadora FAbrirCalculadora;
};

} // namespace vrn
