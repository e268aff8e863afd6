/*
 * Builds the two context menus and ties them to controls. AsignaMenu stores the menu in a property
 * of the control and installs it as the control's event filter. On a context-menu request the
 * filter checks that property, remembers the control and opens the menu, whose actions then work
 * on the remembered control. In the edit menu, Destino picks that control for a chosen item and
 * the focused widget for the select-all key. AsignarPopupMenus does the assigning for a whole
 * form.
 */
#include "PopupMenuVrn.h"

#include "DBEditCalc.h"
#include "HelpVrn.h"
#include "ImgLstVrn.h"
#include "KeyFuncs.h"
#include "VrnError.h"
#include "WindowsCalc.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vrn {

namespace {

const char* const kPropiedadMenu = "PopupMenu";

// The three kinds of edit field, seen through one set of questions.
bool EsCampoEdicion(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QTextEdit*>(o) ||
           qobject_cast<const QPlainTextEdit*>(o);
}

// Only for the two multi-line kinds, which share no text-cursor interface. Callers deal with
// QLineEdit first; any other object would leave a null pointer to be dereferenced.
QTextCursor CursorDe(QObject* o) {
    if (auto* t = qobject_cast<QTextEdit*>(o))
        return t->textCursor();
    return qobject_cast<QPlainTextEdit*>(o)->textCursor();
}

void SetCursor(QObject* o, const QTextCursor& c) {
    if (auto* t = qobject_cast<QTextEdit*>(o))
        t->setTextCursor(c);
    else
        qobject_cast<QPlainTextEdit*>(o)->setTextCursor(c);
}

bool PuedeDeshacer(QObject* o) {
    if (auto* l = qobject_cast<QLineEdit*>(o))
        return l->isUndoAvailable();
    if (auto* t = qobject_cast<QTextEdit*>(o))
        return t->document()->isUndoAvailable();
    return qobject_cast<QPlainTextEdit*>(o)->document()->isUndoAvailable();
}

int LargoSeleccion(QObject* o) {
    if (auto* l = qobject_cast<QLineEdit*>(o))
        return static_cast<int>(l->selectedText().size());
    const QTextCursor c = CursorDe(o);
    // Both ends are equal when nothing is selected, which gives 0; a selection from 3 to 7 gives
    // 4.
    return c.selectionEnd() - c.selectionStart();
}

bool TextoVacio(QObject* o) {
    if (auto* l = qobject_cast<QLineEdit*>(o))
        return l->text().isEmpty();
    if (auto* t = qobject_cast<QTextEdit*>(o))
        return t->document()->isEmpty();
    return qobject_cast<QPlainTextEdit*>(o)->document()->isEmpty();
}

void ColapsaSeleccion(QObject* o) {
    if (auto* l = qobject_cast<QLineEdit*>(o)) {
        // Read before deselect, since without a selection QLineEdit reports -1 as its start.
        const int inicio = l->selectionStart();
        l->deselect();
        l->setCursorPosition(inicio);
        return;
    }
    QTextCursor c = CursorDe(o);
    // setPosition moves the anchor too, which drops the selection. The cursor is a copy, so the
    // field changes only once it is set back.
    c.setPosition(c.selectionStart());
    SetCursor(o, c);
}

bool PropiedadBooleana(const QObject* o, const char* nombre) {
    // Finds declared properties only, inherited ones included. A class without the property counts
    // as false.
    const int i = o->metaObject()->indexOfProperty(nombre);
    return i >= 0 && o->metaObject()->property(i).read(o).toBool();
}

// The first window up the owner chain, the application ending the search.
QWidget* FormaDe(const QObject* menu) {
    // Starts at the parent because a menu is itself a window; menus further up are passed over for
    // the same reason.
    for (QObject* o = menu->parent(); o; o = o->parent()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
            return w;
    }
    return nullptr;
}

void AsignaMenu(QWidget* control, QMenu* menu) {
    // A control answers to one menu, so the filter of the earlier one is taken off.
    if (QMenu* anterior = PopupMenuDe(control); anterior && anterior != menu)
        control->removeEventFilter(anterior);
    control->setProperty(kPropiedadMenu, QVariant::fromValue<QMenu*>(menu));
    // Installing the same filter again moves it, it never doubles it.
    control->installEventFilter(menu);
}

QIcon Icono(TvrnEdtImgLst16* lista, int indice) {
    try {
        return QIcon(lista->Imagen(indice));
    } catch (const EVrnError&) {
        // Without the resource library the items still work, without their images.
        return {};
    }
}

void SeparadorDespues(QMenu* menu, QAction*& separador) { separador = menu->addSeparator(); }

} // namespace

// A control that was never given a menu has no such property, and the empty variant converts to
// nullptr.
QMenu* PopupMenuDe(const QWidget* control) { return control->property(kPropiedadMenu).value<QMenu*>(); }

// ---------------------------------------------------------------------------------------------

TvrnEditPopupMenu::TvrnEditPopupMenu(QWidget* AOwner) : QMenu(AOwner) {
    // Must come before the first Item call, which takes its icons from this list.
    FImageList = new TvrnEdtImgLst16(AOwner);
    // The numbers are the image index, where -1 means no image, and the help context. The order of
    // these calls is the order of the menu.
    FmiDeshacer = Item("&Deshacer", 0, 1107, &TvrnEditPopupMenu::Deshacer);
    SeparadorDespues(this, FmiSep1);
    FmiCortar = Item("Cor&tar", 1, 1108, &TvrnEditPopupMenu::Cortar);
    FmiCopiar = Item("&Copiar", 2, 1109, &TvrnEditPopupMenu::Copiar);
    FmiPegar = Item("&Pegar", 3, 1110, &TvrnEditPopupMenu::Pegar);
    SeparadorDespues(this, FmiSep2);
    FmiBorrar = Item("Borr&ar", 4, 1111, &TvrnEditPopupMenu::Borrar);
    FmiSelTodo = Item("&Seleccionar todo", -1, 1112, &TvrnEditPopupMenu::SelTodo);
    SeparadorDespues(this, FmiSep3);
    FmiCalc = Item("Ca&lculadora", 5, 1380, &TvrnEditPopupMenu::Calc);
    FmiQueEsEsto = Item("¿&Qué es esto?", 6, 1384, &TvrnEditPopupMenu::QueEsEsto);

    // The shortcut is shown for what it is; the menu answers the key itself in the edit fields it
    // serves (eventFilter), so that a form's own Ctrl+S always wins.
    FactnSelTodo = new QAction(AOwner);
    FactnSelTodo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    FactnSelTodo->setShortcutContext(Qt::WidgetShortcut);
    connect(FactnSelTodo, &QAction::triggered, this, [this] { SelTodoExecute(FactnSelTodo); });
    connect(this, &QMenu::aboutToShow, this, [this] { OnPopupEvent(this); });
}

QAction* TvrnEditPopupMenu::Item(const char* caption, int imagen, int ayuda,
                                 void (TvrnEditPopupMenu::*accion)(QObject*)) {
    QAction* a = addAction(QString::fromUtf8(caption));
    if (imagen >= 0)
        a->setIcon(Icono(FImageList, imagen));
    a->setProperty("HelpContext", ayuda);
    // The action passes itself as Sender. Being non-null, it tells Destino that the call came from
    // the menu.
    connect(a, &QAction::triggered, this, [this, a, accion] { (this->*accion)(a); });
    return a;
}

void TvrnEditPopupMenu::Asigna(QWidget* control) { AsignaMenu(control, this); }

bool TvrnEditPopupMenu::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    // A control that has since been given another menu is left to that one.
    if (!control || PopupMenuDe(control) != this)
        return false;
    if (event->type() == QEvent::ContextMenu) {
        // Set before popup, because opening the menu runs OnPopupEvent, which enables the items
        // according to this control.
        FEditControl = control;
        popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress && EsCampoEdicion(control)) {
        auto* k = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly, so Ctrl+Shift+S goes on to the control.
        if (k->key() == Qt::Key_S && k->modifiers() == Qt::ControlModifier) {
            FactnSelTodo->trigger();
            return true;
        }
    }
    return false;
}

void TvrnEditPopupMenu::OnPopupEvent(QObject*) {
    // Null if the control has been destroyed or the menu was opened by other means. The editing
    // items are then disabled, while the calculator and the help stay available.
    QObject* c = FEditControl;
    const bool edicion = c && EsCampoEdicion(c);
    const QMimeData* datos = QApplication::clipboard()->mimeData();
    FmiDeshacer->setEnabled(edicion && PuedeDeshacer(c));
    FmiCortar->setEnabled(edicion && LargoSeleccion(c) > 0);
    FmiCopiar->setEnabled(edicion && LargoSeleccion(c) > 0);
    FmiPegar->setEnabled(edicion && datos && datos->hasText());
    // Needs no selection, as Borrar then removes one character; read-only fields are turned away
    // there.
    FmiBorrar->setEnabled(edicion);
    FmiSelTodo->setEnabled(edicion && !TextoVacio(c));
    FmiCalc->setEnabled(true);
    FmiQueEsEsto->setEnabled(true);
    SimularTecla(vkDown, 0, false);
}

QWidget* TvrnEditPopupMenu::Destino(QObject* Sender) const {
    // A null Sender stands for the keyboard, where the menu may never have been opened and
    // FEditControl may be empty or out of date. A target that is not an edit field gives nullptr,
    // and the action does nothing.
    QObject* d = Sender ? FEditControl.data() : QApplication::focusWidget();
    return d && EsCampoEdicion(d) ? static_cast<QWidget*>(d) : nullptr;
}

void TvrnEditPopupMenu::Deshacer(QObject* Sender) {
    if (QWidget* d = Destino(Sender))
        QMetaObject::invokeMethod(d, "undo");
}

void TvrnEditPopupMenu::Cortar(QObject* Sender) {
    if (QWidget* d = Destino(Sender))
        QMetaObject::invokeMethod(d, "cut");
}

void TvrnEditPopupMenu::Copiar(QObject* Sender) {
    if (QWidget* d = Destino(Sender))
        QMetaObject::invokeMethod(d, "copy");
}

void TvrnEditPopupMenu::Pegar(QObject* Sender) {
    if (QWidget* d = Destino(Sender))
        QMetaObject::invokeMethod(d, "paste");
}

void TvrnEditPopupMenu::SelTodo(QObject* Sender) {
    if (QWidget* d = Destino(Sender))
        QMetaObject::invokeMethod(d, "selectAll");
}

// Passes null whatever it receives, so that the focused field is selected.
void TvrnEditPopupMenu::SelTodoExecute(QObject*) { SelTodo(nullptr); }

void TvrnEditPopupMenu::Borrar(QObject* Sender) {
    // A guarded pointer, since handling a key may destroy the field.
    QPointer<QWidget> d = Destino(Sender);
    if (!d || PropiedadBooleana(d, "readOnly") || PropiedadBooleana(d, "NoEditable"))
        return;
    // Null for a field without this property, which then skips the state check in the loop.
    TDataSource* ds = d->property("DataSource").value<TDataSource*>();
    // Deletes through a key event, so the field's own key handling and event filters run as they
    // would for a typed Delete.
    auto Suprime = [&d] {
        QKeyEvent tecla(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(d, &tecla);
    };
    // Measured before the selection is collapsed, as it sets how many keys are sent.
    const int n = LargoSeleccion(d);
    if (n == 0) {
        Suprime();
        return;
    }
    // Without this the first key would take the whole selection and the others the text after it.
    // With "bcd" selected in "abcdef", the cursor goes before "b" and three keys leave "aef".
    ColapsaSeleccion(d);
    for (int i = 0; i < n && d; ++i) {
        Suprime();
        // A data-aware field that could not start an edit refuses the rest as well.
        if (ds && ds->State() != TEstadoDataSource::Inactivo && ds->State() != TEstadoDataSource::Edicion &&
            ds->State() != TEstadoDataSource::Insercion)
            break;
    }
}

void TvrnEditPopupMenu::Calc(QObject*) {
    // A calculator field opens its own; any other control, or none, gets the system's.
    if (auto* calc = qobject_cast<TvrnDBEditCalc*>(FEditControl.data())) {
        calc->BtnClick(this);
        return;
    }
    AbrirCalculadoraWindows();
}

void TvrnEditPopupMenu::QueEsEsto(QObject*) { MostrarAyuda(GetFormaPadre(), FEditControl); }

QWidget* TvrnEditPopupMenu::GetFormaPadre() const { return FormaDe(this); }

// ---------------------------------------------------------------------------------------------

TvrnQueEsEstoPopupMenu::TvrnQueEsEstoPopupMenu(QWidget* AOwner) : QMenu(AOwner) {
    FImageList = new TvrnEdtImgLst16(AOwner);
    FmiQueEsEsto = addAction(QString::fromUtf8("¿&Qué es esto?"));
    // The same image and help context as the help item of the edit menu.
    FmiQueEsEsto->setIcon(Icono(FImageList, 6));
    FmiQueEsEsto->setProperty("HelpContext", 1384);
    connect(FmiQueEsEsto, &QAction::triggered, this, [this] { QueEsEsto(FmiQueEsEsto); });
    connect(this, &QMenu::aboutToShow, this, [this] { OnPopupEvent(this); });
}

void TvrnQueEsEstoPopupMenu::Asigna(QWidget* control) { AsignaMenu(control, this); }

bool TvrnQueEsEstoPopupMenu::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    // Unlike the edit menu it takes no keys, only the context-menu request.
    if (event->type() == QEvent::ContextMenu && control && PopupMenuDe(control) == this) {
        FControl = control;
        popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return false;
}

void TvrnQueEsEstoPopupMenu::OnPopupEvent(QObject*) { SimularTecla(vkDown, 0, false); }

void TvrnQueEsEstoPopupMenu::QueEsEsto(QObject*) { MostrarAyuda(GetFormaPadre(), FControl); }

QWidget* TvrnQueEsEstoPopupMenu::GetFormaPadre() const { return FormaDe(this); }

// ---------------------------------------------------------------------------------------------

void AsignarPopupMenus(QWidget* forma) {
    // The search finds a menu made by an earlier call, so calling this again after adding controls
    // reuses both menus.
    auto* edicion = forma->findChild<TvrnEditPopupMenu*>();
    if (!edicion)
        edicion = new TvrnEditPopupMenu(forma);
    auto* ayuda = forma->findChild<TvrnQueEsEstoPopupMenu*>();
    if (!ayuda)
        ayuda = new TvrnQueEsEstoPopupMenu(forma);
    for (QWidget* w : forma->findChildren<QWidget*>()) {
        // The property must be declared as a bool, since toBool would also accept numbers and
        // texts.
        const int i = w->metaObject()->indexOfProperty("PopupMenuStd");
        if (i < 0 || w->metaObject()->property(i).metaType().id() != QMetaType::Bool ||
            !w->metaObject()->property(i).read(w).toBool())
            continue;
        // A control that does not declare PopupMenuCtx counts as false and gets the edit menu.
        if (PropiedadBooleana(w, "PopupMenuCtx"))
            ayuda->Asigna(w);
        else
            edicion->Asigna(w);
    }
}

} // namespace vrn
