#include "FormasDataObjectQt.h"

namespace vrn {

void MuestraYRestaura(QWidget* ventana) {
    if (ventana->isMinimized())
        ventana->showNormal();
    else
        ventana->show();
    ventana->raise();
    ventana->activateWindow();
}

TvrnFormaCaptura::TvrnFormaCaptura(QWidget* AOwner) : QWidget(AOwner, Qt::Window) {}
void TvrnFormaCaptura::MuestraVentana() { MuestraYRestaura(this); }

TvrnFormaImpresion::TvrnFormaImpresion(QWidget* AOwner) : QDialog(AOwner) {}
void TvrnFormaImpresion::MuestraVentana() { MuestraYRestaura(this); }

// Qt keeps a window's size when it moves to a screen of another resolution, as this form wants.
TvrnFormaProceso::TvrnFormaProceso(QWidget* AOwner) : QDialog(AOwner) {}
void TvrnFormaProceso::MuestraVentana() { MuestraYRestaura(this); }

TvrnFormaLocalizar::TvrnFormaLocalizar(QWidget* AOwner) : QDialog(AOwner) {}
void TvrnFormaLocalizar::MuestraVentana() { MuestraYRestaura(this); }

} // namespace vrn
