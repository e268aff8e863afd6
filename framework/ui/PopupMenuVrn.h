#pragma once
// The context menus every form gives its controls: the Spanish edit menu for edit fields and a
// one-item help menu for the rest, handed out by AsignarPopupMenus to the controls that publish
// PopupMenuStd. A menu watches the controls it serves, opens on their context-menu request and
// remembers the control it was opened on.
#include "DataSourceVrn.h"

#include <QMenu>
#include <QMetaType>
#include <QPointer>

class QAction;

Q_DECLARE_METATYPE(vrn::TDataSource*)

namespace vrn {

class TvrnEdtImgLst16;

class TvrnEditPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TvrnEditPopupMenu(QWidget* AOwner);

    void OnPopupEvent(QObject* Sender);
    void Deshacer(QObject* Sender);
    void Cortar(QObject* Sender);
    void Copiar(QObject* Sender);
    void Pegar(QObject* Sender);
    void Borrar(QObject* Sender);
    void SelTodo(QObject* Sender);
    void Calc(QObject* Sender);
    void QueEsEsto(QObject* Sender);
    void SelTodoExecute(QObject* Sender);
    QWidget* GetFormaPadre() const;

    // Makes this the menu of `control`; edit fields also get the select-all key from it.
    void Asigna(QWidget* control);
    QObject* EditControl() const { return FEditControl; }
    QAction* actnSelTodo() const { return FactnSelTodo; }
    // The items in menu order, separators included.
    QAction* miDeshacer() const { return FmiDeshacer; }
    QAction* miCortar() const { return FmiCortar; }
    QAction* miCopiar() const { return FmiCopiar; }
    QAction* miPegar() const { return FmiPegar; }
    QAction* miBorrar() const { return FmiBorrar; }
    QAction* miSelTodo() const { return FmiSelTodo; }
    QAction* miCalc() const { return FmiCalc; }
    QAction* miQueEsEsto() const { return FmiQueEsEsto; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* Item(const char* caption, int imagen, int ayuda, void (TvrnEditPopupMenu::*accion)(QObject*));
    // The control an edit action works on, or none.
    QWidget* Destino(QObject* Sender) const;

    TvrnEdtImgLst16* FImageList = nullptr;
    QAction* FmiDeshacer = nullptr;
    QAction* FmiSep1 = nullptr;
    QAction* FmiCortar = nullptr;
    QAction* FmiCopiar = nullptr;
    QAction* FmiPegar = nullptr;
    QAction* FmiSep2 = nullptr;
    QAction* FmiBorrar = nullptr;
    QAction* FmiSelTodo = nullptr;
    QAction* FmiSep3 = nullptr;
    QAction* FmiCalc = nullptr;
    QAction* FmiQueEsEsto = nullptr;
    QPointer<QObject> FEditControl;
    QAction* FactnSelTodo = nullptr;
};

class TvrnQueEsEstoPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TvrnQueEsEstoPopupMenu(QWidget* AOwner);

    void OnPopupEvent(QObject* Sender);
    void QueEsEsto(QObject* Sender);
    QWidget* GetFormaPadre() const;

    void Asigna(QWidget* control);
    QObject* Control() const { return FControl; }
    QAction* miQueEsEsto() const { return FmiQueEsEsto; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TvrnEdtImgLst16* FImageList = nullptr;
    QAction* FmiQueEsEsto = nullptr;
    QPointer<QObject> FControl;
};

// Gives every control of the form that publishes PopupMenuStd set the help menu (with
// PopupMenuCtx set) or the edit menu, making each menu once per form.
void AsignarPopupMenus(QWidget* forma);

// The framework menu a control opens, or none.
QMenu* PopupMenuDe(const QWidget* control);

} // namespace vrn
