#pragma once
// The desktop's screens of a data object: the capture window (one element, not modal, reused by
// every screen that opens the kind) and the print, process and find dialogs. An application
// derives its screens from these; the data object reaches them through their bases
// (FormasDataObjectVrn.h), which hold what these forms do not: the operations and their state.
//
// Owners are the untyped owners of the logic layers (a QObject here, see WidgetDeDueno).
#include "DataObjectVrn.h"
#include "DialogsSpQt.h"
#include "FormasDataObjectVrn.h"

#include <QDialog>
#include <QWidget>

#include <memory>

namespace vrn {

class TvrnFormaCaptura : public QWidget, public TvrnFormaCapturaBase {
    Q_OBJECT
public:
    // A top-level window: the application owns the kind's capture form.
    explicit TvrnFormaCaptura(QWidget* AOwner = nullptr);

    void MuestraVentana() override;
    bool VentanaVisible() const override { return isVisible(); }
    void CierraVentana() override { close(); }
};

class TvrnFormaImpresion : public QDialog, public TvrnFormaImpresionBase {
    Q_OBJECT
public:
    explicit TvrnFormaImpresion(QWidget* AOwner = nullptr);

    void MuestraVentana() override;
    bool VentanaVisible() const override { return isVisible(); }
    void CierraVentana() override { close(); }
};

class TvrnFormaProceso : public QDialog, public TvrnFormaProcesoBase {
    Q_OBJECT
public:
    explicit TvrnFormaProceso(QWidget* AOwner = nullptr);

    void MuestraVentana() override;
    bool VentanaVisible() const override { return isVisible(); }
    void CierraVentana() override { close(); }
};

class TvrnFormaLocalizar : public QDialog, public TvrnFormaLocalizarBase {
    Q_OBJECT
public:
    explicit TvrnFormaLocalizar(QWidget* AOwner = nullptr);

    void MuestraVentana() override;
    bool VentanaVisible() const override { return isVisible(); }
    void CierraVentana() override { close(); }
};

// Shows a window, a minimised one restored to normal, and brings it forward.
void MuestraYRestaura(QWidget* ventana);

// The factories a data object takes, for the screen classes of the application.
template <class TForma>
TClaseFormaCaptura ClaseFormaCaptura() {
    return [](const void* AOwner) -> TvrnFormaCapturaBase* { return new TForma(WidgetDeDueno(AOwner)); };
}
template <class TForma>
TClaseFormaImpresion ClaseFormaImpresion() {
    return [](const void* AOwner) { return std::make_unique<TForma>(WidgetDeDueno(AOwner)); };
}
template <class TForma>
TClaseFormaProceso ClaseFormaProceso() {
    return [](const void* AOwner) { return std::make_unique<TForma>(WidgetDeDueno(AOwner)); };
}
template <class TForma>
TClaseFormaLocalizar ClaseFormaLocalizar() {
    return [](const void* AOwner) { return std::make_unique<TForma>(WidgetDeDueno(AOwner)); };
}
template <class TForma>
TClaseFormaPropiedades ClaseFormaPropiedades() {
    return [](const void* AOwner) { return std::make_unique<TForma>(WidgetDeDueno(AOwner)); };
}

} // namespace vrn
