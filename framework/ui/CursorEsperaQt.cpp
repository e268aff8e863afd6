#include "CursorEsperaQt.h"

#include <QApplication>

namespace vrn {

// The busy arrow rather than the hourglass: the window still answers while the server works.
void TvrnCursorEsperaQt::MuestraEsperaSQL() { QApplication::setOverrideCursor(Qt::BusyCursor); }

void TvrnCursorEsperaQt::Restaura() { QApplication::restoreOverrideCursor(); }

void InstalaCursorEsperaQt() { SetCursorEspera(std::make_shared<TvrnCursorEsperaQt>()); }

} // namespace vrn
