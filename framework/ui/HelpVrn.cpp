/*
 * Holds one process-wide help provider and forwards help requests to it; installing another
 * redirects later requests, and a null one silences them.
 */
#include "HelpVrn.h"

#include <QMetaProperty>
#include <QObject>
#include <QVariant>

namespace vrn {

namespace {
std::shared_ptr<IvrnProveedorAyuda>& Proveedor() {
    static std::shared_ptr<IvrnProveedorAyuda> p;
    return p;
}
} // namespace

void SetProveedorAyuda(std::shared_ptr<IvrnProveedorAyuda> proveedor) { Proveedor() = std::move(proveedor); }

void MostrarAyuda(QWidget* forma, QObject* control) {
    if (!control)
        return;
    // A HelpContext of 0 is still valid and is passed on.
    const QVariant contexto = control->property("HelpContext");
    if (!contexto.isValid() || !Proveedor())
        return;
    Proveedor()->MuestraAyuda(forma, "", contexto.toInt());
}

void MostrarAyudaContexto(QWidget* forma, const std::string& archivo, int contexto) {
    if (Proveedor())
        Proveedor()->MuestraAyuda(forma, archivo, contexto);
}

} // namespace vrn
