/*
 * Starts each button at 75 by 22 pixels; layouts may resize it.
 */
#include "ButtonVrn.h"

namespace vrn {

TvrnButton::TvrnButton(QWidget* AOwner) : QPushButton(AOwner) { resize(75, 22); }

} // namespace vrn
