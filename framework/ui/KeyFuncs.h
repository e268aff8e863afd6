#pragma once
// Simulates a keystroke: the key events (modifiers around the key, see KeyFuncsSecuencia.h) go to
// whatever receives keys once the events queued before them have run: the open pop-up menu, else
// the focused control, else the active window. Like a key the user types, it arrives later, so a
// menu that is about to open receives it.
#include "KeyFuncsSecuencia.h"

namespace vrn {

void SimularTecla(int Tecla, TShiftState Shift, bool Extendida);

// The Qt key of a Windows virtual-key code; Qt::Key_unknown for a code without one.
int TeclaQtDeVirtual(int Tecla);

} // namespace vrn
