#pragma once
// The keystrokes that simulating one key makes, in order, without the windowing system: the
// modifiers go down Ctrl, Shift, Alt and come up in the reverse order around the key itself.
#include <vector>

namespace vrn {

enum TShiftStateItem { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = unsigned;

// Windows virtual-key codes, the codes the callers name keys by.
inline constexpr int vkShift = 16;
inline constexpr int vkControl = 17;
inline constexpr int vkMenu = 18;
inline constexpr int vkDown = 40;
inline constexpr int vkDelete = 46;

struct TEventoTecla {
    int Tecla = 0;
    bool Pulsada = true; // false: released
    bool Extendida = false;
    bool operator==(const TEventoTecla&) const = default;
};

std::vector<TEventoTecla> SecuenciaSimularTecla(int Tecla, TShiftState Shift, bool Extendida);

} // namespace vrn
