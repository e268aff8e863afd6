#pragma once
// Starts a program given as one command line. The line is split into an argument vector by the
// framework's process module (blanks separate words, double quotes group them) and never passes
// through a shell; the program is looked up on PATH unless it is written as a path.
#include <string>

namespace vrn {

// How the program's first window should show. The ordinals are the product's; Linux has no way to
// hand a show command to another program, so the value is accepted and has no effect.
enum TModoVentana {
    mvOcultar,
    mvMaximizar,
    mvMinimizar,
    mvRestaurar,
    mvMostrar,
    mvMostrarDefault,
    mvMostrarMaximizada,
    mvMostrarMinimizada,
    mvMostrarMinNoActiva,
    mvMostrarNoActiva,
    mvMostrarNormalNoActiva,
    mvMostrarNormal
};

// The show command of each mode (the Windows value), for whoever needs to pass it on.
int ComandoMostrar(TModoVentana ModoVentana);

// Bit 0 of Opciones: wait for the program's end, without limit. True when the program started.
bool EjecutarPrograma(const std::string& CommandLine, const std::string& CurrentDirectory, TModoVentana ModoVentana,
                      unsigned Opciones);

} // namespace vrn
