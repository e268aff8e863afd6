#include "RegisterStyleHookColorsVrn.h"

#include "EditReglas.h"
#include "EditVrn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaProperty>
#include <QWidget>

#include <array>

namespace vrn {

namespace {

// The control classes that get a hook, descendants included: the edit box and the data-aware
// edit and combo box. Lookup combos and date-time pickers have no counterpart here.
constexpr std::array<const char*, 3> kClasesConHook = {"vrn::TvrnEdit", "vrn::TvrnDBEdit", "vrn::TvrnDBComboBox"};

class TvrnFiltroStyleHooks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (!StyleHookDe(w))
                for (const char* clase : kClasesConHook)
                    if (w->inherits(clase)) {
                        new TvrnEditStyleHookColor(w);
                        break;
                    }
        }
        return false;
    }
};

void Registra() {
    static bool registrado = false;
    if (registrado || !QCoreApplication::instance())
        return;
    registrado = true;
    QCoreApplication::instance()->installEventFilter(new TvrnFiltroStyleHooks(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Registra)

void RegisterStyleHookColors() { Registra(); }

TvrnEditStyleHookColor::TvrnEditStyleHookColor(QWidget* AControl) : QObject(AControl), FControl(AControl) {
    setObjectName("vrnStyleHook");
    AControl->installEventFilter(this);
    AplicaColor();
}

void TvrnEditStyleHookColor::AplicaColor() {
    const int indice = FControl->metaObject()->indexOfProperty("NoEditable");
    bool noEditable = false;
    if (indice >= 0)
        noEditable = FControl->metaObject()->property(indice).read(FControl).toBool();
    AplicaColorFondo(FControl, ColorFondoEdit(FControl->isEnabled(), indice >= 0 ? &noEditable : nullptr));
}

bool TvrnEditStyleHookColor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FControl) {
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
        case QEvent::ReadOnlyChange:
        case QEvent::DynamicPropertyChange:
        case QEvent::Show:
            // The control's own handling runs after the filter and may set its colour again:
            // the palette change that follows brings the hook back.
            AplicaColor();
            break;
        default:
            break;
        }
    }
    return false;
}

TvrnEditStyleHookColor* StyleHookDe(const QWidget* control) {
    return control->findChild<TvrnEditStyleHookColor*>("vrnStyleHook", Qt::FindDirectChildrenOnly);
}

} // namespace vrn
