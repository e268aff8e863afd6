/*
 * Builds the press and release list for one simulated key. One modifier table is read forwards for
 * the presses and backwards for the releases, so Ctrl+Delete gives 17 down, 46 down, 46 up, 17 up.
 */
#include "KeyFuncsSecuencia.h"

namespace vrn {

std::vector<TEventoTecla> SecuenciaSimularTecla(int Tecla, TShiftState Shift, bool Extendida) {
    struct TModificador {
        TShiftStateItem Estado;
        int Tecla;
    };
    static constexpr TModificador kModificadores[] = {{ssCtrl, vkControl}, {ssShift, vkShift}, {ssAlt, vkMenu}};
    std::vector<TEventoTecla> r;
    for (const auto& m : kModificadores)
        if (Shift & m.Estado)
            r.push_back({m.Tecla, true, false});
    r.push_back({Tecla, true, Extendida});
    r.push_back({Tecla, false, Extendida});
    for (int i = 2; i >= 0; --i)
        if (Shift & kModificadores[i].Estado)
            r.push_back({kModificadores[i].Tecla, false, false});
    return r;
}

} // namespace vrn
