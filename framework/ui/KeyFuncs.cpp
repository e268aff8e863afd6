/*
 * Turns a simulated keystroke into Qt key events and delivers them from the event loop. The
 * sequence is worked out at the call and carried by value into a zero-delay timer; when that
 * fires, one receiver is chosen and gets the events in order. The modifier state is built up from
 * the events themselves, not read from the keyboard.
 */
#include "KeyFuncs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vrn {

int TeclaQtDeVirtual(int Tecla) {
    if ((Tecla >= '0' && Tecla <= '9') || (Tecla >= 'A' && Tecla <= 'Z'))
        return Tecla; // Qt's codes for digits and letters are their characters
    // The function keys are consecutive in both numberings: 116 gives Qt::Key_F1 + 4, which is F5.
    if (Tecla >= 112 && Tecla <= 135)
        return Qt::Key_F1 + (Tecla - 112);
    switch (Tecla) {
    case 8:
        return Qt::Key_Backspace;
    case 9:
        return Qt::Key_Tab;
    case 13:
        return Qt::Key_Return;
    case vkShift:
        return Qt::Key_Shift;
    case vkControl:
        return Qt::Key_Control;
    case vkMenu:
        return Qt::Key_Alt;
    case 27:
        return Qt::Key_Escape;
    case 32:
        return Qt::Key_Space;
    case 33:
        return Qt::Key_PageUp;
    case 34:
        return Qt::Key_PageDown;
    case 35:
        return Qt::Key_End;
    case 36:
        return Qt::Key_Home;
    case 37:
        return Qt::Key_Left;
    case 38:
        return Qt::Key_Up;
    case 39:
        return Qt::Key_Right;
    case vkDown:
        return Qt::Key_Down;
    case 45:
        return Qt::Key_Insert;
    case vkDelete:
        return Qt::Key_Delete;
    default:
        return Qt::Key_unknown;
    }
}

namespace {

Qt::KeyboardModifier ModificadorDe(int Tecla) {
    switch (Tecla) {
    case vkShift:
        return Qt::ShiftModifier;
    case vkControl:
        return Qt::ControlModifier;
    case vkMenu:
        return Qt::AltModifier;
    default:
        return Qt::NoModifier;
    }
}

QWidget* Receptor() {
    if (QWidget* w = QApplication::activePopupWidget())
        return w;
    if (QWidget* w = QApplication::focusWidget())
        return w;
    return QApplication::activeWindow();
}

void Entrega(const std::vector<TEventoTecla>& eventos) {
    // The receiver is chosen once, so later events do not follow a focus change. The guarded
    // pointer turns null if a handler deletes the widget, and the remaining events are then
    // dropped.
    QPointer<QWidget> receptor = Receptor();
    Qt::KeyboardModifiers modificadores;
    for (const TEventoTecla& e : eventos) {
        if (!receptor)
            return;
        const Qt::KeyboardModifier m = ModificadorDe(e.Tecla);
        // The key itself carries the modifiers held around it.
        if (m != Qt::NoModifier)
            modificadores.setFlag(m, e.Pulsada);
        const int tecla = TeclaQtDeVirtual(e.Tecla);
        QString texto;
        // Text goes only with printable keys: 65 gives "a", or "A" under Shift, and nothing while
        // Control or Alt is held. Keys such as Qt::Key_Escape lie above 0x80 and carry none.
        if (m == Qt::NoModifier && !(modificadores & (Qt::ControlModifier | Qt::AltModifier)) && tecla < 0x80 &&
            QChar(tecla).isPrint())
            texto = (modificadores & Qt::ShiftModifier) ? QChar(tecla) : QChar(tecla).toLower();
        QKeyEvent evento(e.Pulsada ? QEvent::KeyPress : QEvent::KeyRelease, tecla, modificadores, texto);
        QApplication::sendEvent(receptor, &evento);
    }
}

} // namespace

void SimularTecla(int Tecla, TShiftState Shift, bool Extendida) {
    const auto eventos = SecuenciaSimularTecla(Tecla, Shift, Extendida);
    QTimer::singleShot(0, qApp, [eventos] { Entrega(eventos); });
}

} // namespace vrn
