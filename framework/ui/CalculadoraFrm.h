#pragma once
// The calculator window: a keypad of coloured panels over the keypad engine (CalculadoraVrn.h),
// driven with the mouse and the keyboard. A numeric field opens it to work out a value.
#include "CalculadoraVrn.h"

#include <QColor>
#include <QDialog>
#include <QLabel>

#include <functional>
#include <memory>

class QFrame;
class QMenu;
class QAction;

namespace vrn {

class TvrnEdtImgLst16;

// One key of the keypad: a panel that takes its colour from the window and reports a click when
// the mouse button is released over it.
class TPanelCalculadora : public QLabel {
public:
    enum TGrupo { grDigito, grOperador, grPuntoSigno, grEdicion };

    TPanelCalculadora(const QString& caption, TGrupo grupo, QWidget* parent);

    TGrupo Grupo() const { return FGrupo; }
    QColor Color() const;
    void SetColor(const QColor& color);

    std::function<void(TPanelCalculadora*)> OnEntra;
    std::function<void(TPanelCalculadora*)> OnSale;
    std::function<void(TPanelCalculadora*)> OnPresiona;
    std::function<void(TPanelCalculadora*)> OnSuelta; // released over the panel

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TGrupo FGrupo;
};

// The colours of the keys: a light grey for every key at rest; the other states take the style's
// colours in place of the Windows system colours (3D light, active border, active caption,
// highlight), which Qt does not have.
QColor ColorTeclaNormal();
QColor ColorTeclaEncima();                                    // the 3D-light colour
QColor ColorTeclaPresionada(TPanelCalculadora::TGrupo grupo); // active border or active caption
QColor ColorOperacionPendiente();                             // the highlight colour

class TCalculadoraForm : public QDialog {
    Q_OBJECT
public:
    explicit TCalculadoraForm(QWidget* AOwner);
    ~TCalculadoraForm() override;

    TvrnTecladoCalculadora& Teclado() { return FTeclado; }
    // The number is above the limit: false; otherwise it is rounded to twelve digits.
    bool ValidaNumero() { return FTeclado.ValidaNumero(); }

    TPanelCalculadora *Panel0, *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel8, *Panel9;
    TPanelCalculadora *pnlDecimal, *pnlDiv, *pnlMult, *pnlResta, *pnlSuma, *pnlIgual;
    TPanelCalculadora *pnlSigno, *pnlDelete, *pnlCE, *pnlClear;
    QWidget* Panel11;
    QLabel* lblNumero;
    QFrame* Shape1;
    QMenu* ppmnNumero;
    QAction* miCopiar;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    TPanelCalculadora* PanelDeOperador(char operador) const;
    TPanelCalculadora* PanelDeDigito(char digito) const;
    // The key's action; the equals key may close the window.
    void Accion(TPanelCalculadora* panel);
    void AccionIgual();
    // Runs a key that may divide by zero: the error is reported and the keypad keeps its state.
    void Ejecuta(const std::function<void()>& accion);
    void MarcarOperacion();
    void MuestraDisplay();
    void AjustaFuenteDisplay();
    QColor ColorReposo(TPanelCalculadora* panel) const;
    void miCopiarClick();

    TvrnTecladoCalculadora FTeclado;
    std::unique_ptr<TvrnEdtImgLst16> edtImgList16;
    bool FMostrada = false;
    // Enter went down on this window; its key-up alone, left over from an Enter that closed a
    // dialog over the calculator, works nothing out.
    bool FEnterPresionado = false;
    int FPixelesDisplay; // the display's font at the window's scale, before any shrinking
};

// Opens the calculator on `Valor`, with `Operacion` ('*', '+', '-', '/') pending on it when given.
// Returns the modal result: 1 with `Valor` set to the number shown, 2 when closed without
// accepting, 0 when the value is above the calculator's limit (the error dialog says so).
int MostrarCalculadora(QWidget* AOwner, char Operacion, double& Valor);

} // namespace vrn
