// The order of the keystrokes that simulating one key makes.
#include "KeyFuncsSecuencia.h"

#include <gtest/gtest.h>

using namespace vrn;

// Checks the list of press and release events built for one simulated key, which is returned as
// data, so no real input is sent. Modifiers go down as Ctrl, Shift, Alt, then the key is pressed
// and released, and the modifiers come up in reverse. That nesting keeps every modifier held while
// the key acts.
TEST(KeyFuncsSecuencia, ModifiersAroundTheKey) {
    using E = TEventoTecla;
    // Each event holds the key, whether it goes down, and the extended flag. With no modifiers the
    // sequence is just the press and its release.
    EXPECT_EQ(SecuenciaSimularTecla(vkDown, 0, false), (std::vector<E>{{vkDown, true, false}, {vkDown, false, false}}));
    // Ctrl goes down before Shift and comes up after it.
    EXPECT_EQ(SecuenciaSimularTecla('A', ssShift | ssCtrl, false), (std::vector<E>{{vkControl, true, false},
                                                                                   {vkShift, true, false},
                                                                                   {'A', true, false},
                                                                                   {'A', false, false},
                                                                                   {vkShift, false, false},
                                                                                   {vkControl, false, false}}));
    // The extended flag marks only the key itself.
    EXPECT_EQ(SecuenciaSimularTecla(vkDelete, ssAlt | ssShift | ssCtrl, true),
              (std::vector<E>{{vkControl, true, false},
                              {vkShift, true, false},
                              {vkMenu, true, false},
                              {vkDelete, true, true},
                              {vkDelete, false, true},
                              {vkMenu, false, false},
                              {vkShift, false, false},
                              {vkControl, false, false}}));
}
