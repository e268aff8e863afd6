#pragma once
// Opens the desktop's calculator. The design's standard calculator belongs to another system;
// here it is the first program found on PATH of a list of names kept in the machine settings
// (key "\\Software\\Varenta\\Escritorio", value "Calculadoras", names separated by ";"), by
// default gnome-calculator, kcalc, galculator and xcalc. Each call starts one: there is no window
// class to find a calculator already open.
#include <string>
#include <vector>

namespace vrn {

inline constexpr const char* kCalculadorasPorOmision = "gnome-calculator;kcalc;galculator;xcalc";

// The names in force: the setting's, else the default list.
std::vector<std::string> ProgramasCalculadora();

// Reports a calculator that is not found, or does not start, with the error dialog (the design's
// texts).
void AbrirCalculadoraWindows();

} // namespace vrn
