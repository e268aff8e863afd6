#pragma once
// Opens a control's help topic through the application's help provider. The product's help
// files are Windows help; nothing shows help until an application installs a provider.
#include <memory>
#include <string>

class QObject;
class QWidget;

namespace vrn {

class IvrnProveedorAyuda {
public:
    virtual ~IvrnProveedorAyuda() = default;
    // The help topic at that context number, for that form; `archivo` names a help file of the
    // caller's, empty for the application's own.
    virtual void MuestraAyuda(QWidget* forma, const std::string& archivo, int contexto) = 0;
};

void SetProveedorAyuda(std::shared_ptr<IvrnProveedorAyuda> proveedor);

// The one way to help: through the provider, nothing without one. Message dialogs call it for
// their Help button.
void MostrarAyudaContexto(QWidget* forma, const std::string& archivo, int contexto);

// Nothing without a control, or when the control publishes no HelpContext.
void MostrarAyuda(QWidget* forma, QObject* control);

} // namespace vrn
