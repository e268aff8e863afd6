#include "EnterAsTabVrn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace vrn {

TvrnEnterAsTab::TvrnEnterAsTab(QWidget* AOwner) : QObject(AOwner), FForma(AOwner ? AOwner->window() : nullptr) {
    // Keys go to the focused control, not to the form: the application's filter sees them first.
    qApp->installEventFilter(this);
}

TvrnEnterAsTab::~TvrnEnterAsTab() = default;

bool TvrnEnterAsTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !FEnterAsTab || !FForma || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != FForma || w != QApplication::focusWidget())
        return false;
    const int k = static_cast<QKeyEvent*>(event)->key();
    if (k != Qt::Key_Return && k != Qt::Key_Enter)
        return false;
    // A button presses, and a text of several lines takes the line break, as usual.
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        return false;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(FForma, &tab);
    return true;
}

} // namespace vrn
