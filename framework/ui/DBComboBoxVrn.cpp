#include "DBComboBoxVrn.h"

#include "DialogsSp.h"
#include "EditVrn.h"
#include "RegisterStyleHookColorsVrn.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace vrn {

TvrnDBComboBox::TvrnDBComboBox(QWidget* AOwner) : QComboBox(AOwner) {
    // Pick only: the box shows the chosen item's text and takes no typing of its own.
    setEditable(false);
    RegisterStyleHookColors();
    AplicaColorFondo(this, cfeWindow);
    FDataLink.OnDataChange = [this] { MuestraCampo(); };
    FDataLink.OnActiveChange = [this] { MuestraCampo(); };
    FDataLink.OnUpdateData = [this] { EscribeCampo(); };
    // Every choice the user makes (keys, wheel, the list) arrives here once the box has changed.
    connect(this, &QComboBox::activated, this, [this](int indice) { Elige(indice); });
    view()->installEventFilter(this);
}

TvrnDBComboBox::~TvrnDBComboBox() = default;

void TvrnDBComboBox::SetDataSource(TDataSource* value) {
    FDataLink.SetDataSource(value);
    MuestraCampo();
}

void TvrnDBComboBox::SetEtiqueta(QLabel* value) {
    FEtiqueta = value;
    if (FEtiqueta)
        FEtiqueta->setEnabled(isEnabled());
}

void TvrnDBComboBox::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    AplicaColorFondo(this, Value ? cfeBtnFace : cfeWindow);
}

void TvrnDBComboBox::MuestraCampo() {
    if (!DataSource())
        return;
    TField* f = Field();
    const int indice = f && !f->IsNull() ? findText(QString::fromStdString(f->AsString()), Qt::MatchExactly) : -1;
    setCurrentIndex(indice);
}

void TvrnDBComboBox::EscribeCampo() {
    TField* f = Field();
    if (!f)
        return;
    if (currentIndex() < 0)
        f->Clear();
    else
        f->SetText(currentText().toStdString());
}

void TvrnDBComboBox::Elige(int indice) {
    if (indice != currentIndex())
        setCurrentIndex(indice);
    if (!DataSource())
        return;
    // Called from key, wheel and list handling: nothing may leave it. A choice the data set
    // refuses is taken back and the user is told why.
    try {
        if (!FDataLink.EditaDesdeControl()) {
            MuestraCampo();
            return;
        }
        // The field takes the choice at once: a pick-only list has nothing half-typed to keep.
        FDataLink.Modified();
        FDataLink.UpdateRecord();
    } catch (const std::exception& e) {
        MuestraCampo();
        MensajeErrorDlg(static_cast<const QObject*>(this), e.what());
    }
}

void TvrnDBComboBox::DropDown() {
    if (SoloLectura())
        return;
    QComboBox::showPopup();
    FItmIdxAct = currentIndex();
}

void TvrnDBComboBox::showPopup() { DropDown(); }

void TvrnDBComboBox::paste() {
    if (SoloLectura())
        return;
    const int indice = findText(QApplication::clipboard()->text(), Qt::MatchFixedString);
    // A text that names no item changes nothing: choosing the box's own item again would write
    // it, and a field holding a value the list does not offer (no item) would be cleared.
    if (indice >= 0)
        Elige(indice);
}

void TvrnDBComboBox::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    if (SoloLectura()) {
        // Enter and Esc still reach the form (its default and cancel buttons).
        if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter) {
            e->ignore();
            return;
        }
        e->accept();
        return;
    }
    if (e == QKeySequence::Paste) {
        paste();
        return;
    }
    const bool sinModificador = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (sinModificador && FUseHomeEndKeys && count() > 0 &&
        (k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Home || k == Qt::Key_End)) {
        Elige(k == Qt::Key_PageUp || k == Qt::Key_Home ? 0 : count() - 1);
        return;
    }
    if (sinModificador && k == Qt::Key_F4) {
        DropDown();
        return;
    }
    QComboBox::keyPressEvent(e);
}

bool TvrnDBComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        const bool sinModificador = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (sinModificador && e->key() == Qt::Key_F4) {
            const int resaltado = view()->currentIndex().row();
            hidePopup();
            if (!SoloLectura() && resaltado >= 0)
                Elige(resaltado);
            return true;
        }
        if (sinModificador && count() > 0 && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
            // The box follows the highlight as it moves, as the user sees the choice change.
            const int actual = view()->currentIndex().row();
            const int nuevo = std::clamp(actual + (e->key() == Qt::Key_Down ? 1 : -1), 0, count() - 1);
            view()->setCurrentIndex(model()->index(nuevo, modelColumn(), rootModelIndex()));
            if (!SoloLectura() && nuevo != currentIndex())
                Elige(nuevo);
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TvrnDBComboBox::wheelEvent(QWheelEvent* e) {
    if (SoloLectura()) {
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

void TvrnDBComboBox::contextMenuEvent(QContextMenuEvent* e) {
    // While the list is open the request belongs to the list.
    if (view()->isVisible()) {
        e->accept();
        return;
    }
    QComboBox::contextMenuEvent(e);
}

void TvrnDBComboBox::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) {
        AplicaColorFondo(this, isEnabled() && !FNoEditable ? cfeWindow : cfeBtnFace);
        if (FEtiqueta)
            FEtiqueta->setEnabled(isEnabled());
    }
    QComboBox::changeEvent(e);
}

void TvrnDBComboBox::resizeEvent(QResizeEvent* e) {
    QComboBox::resizeEvent(e);
    view()->setMinimumWidth(std::max(0, width() - 2));
}

} // namespace vrn
