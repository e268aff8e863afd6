#pragma once
// The desktop's way of opening a file with the program associated with its kind: the desktop
// environment's own handler, through Qt. Installed as the process's opener when the GUI
// application object starts, in every program that links this library; the console programs
// never link it.

namespace vrn {

// Installs it by hand (a program whose application object already exists); repeated calls are
// harmless. Without a GUI application object it installs nothing.
void InstalaProgramaAsociadoQt();

} // namespace vrn
