// The main of the console test programs (see CorridaPruebas.h).
#include "CorridaPruebas.h"

int main(int argc, char** argv) {
    const bool ayuda = vrntest::PideAyuda(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return vrntest::CorreLasPruebas(ayuda);
}
