#pragma once
// The programs a conversion script runs ("@EXE") are the product's own: they are taken only from
// one folder, by bare file name, and started with an argument vector through the system's one
// program runner (ProcesoExternoVrn.h), never through a shell. A script's command text becomes
// words with SeparaLineaComandos; credentials travel in the environment additions (ISC_USER,
// ISC_PASSWORD), never among the words.
#include <string>
#include <vector>

namespace vrn {

// What EjecutaProgramaEspera gives besides an exit code (0 to 255).
inline constexpr int kProgramaNoIniciado = -1;
// Not waited for and started: the program is still running (the value Windows reports for a
// process that has not ended; no exit code of this system can be it).
inline constexpr int kProgramaActivo = 259;
// A signal ended the program: this plus the signal's number, as a shell reports it (SIGKILL
// gives 137). It shares the range with exit codes 129 to 255.
inline constexpr int kProgramaPorSenal = 128;
// How long a program ended by a stop request gets between SIGTERM and SIGKILL.
inline constexpr int kGraciaProgramaMs = 5000;

// Starts `APrograma`, a bare file name (no "/" and no ".."), found only in `ACarpeta`, where it
// must be a regular executable file, with `AArgumentos` as argv[1] onwards, exactly as given.
// The program runs in `ACarpeta`, with standard input from /dev/null, standard output and error
// those of this process, no other descriptor of this process, and this process's environment plus
// `AVariables` ("NOMBRE=valor", each replacing a variable of that name).
//
// With `AEspera` it waits without time limit and gives the exit code, or kProgramaPorSenal + the
// signal's number. The program then leads a process group of its own, and the wait keeps an eye
// on the run's stop requests (InterrupcionVrn.h): once one comes, the program and whatever it
// started get SIGTERM, and SIGKILL kGraciaProgramaMs later, and EVrnInterrupcion is raised. A
// program may be waiting for the very run that waits for it (a lock of the caller's), so nothing
// else would end that wait. Without `AEspera`, kProgramaActivo once the program has started; the
// program then runs on its own and is reaped in the background. kProgramaNoIniciado when the
// name is not acceptable, the file is missing or not executable, or the start failed. EVrnError
// only when waiting for a started program fails.
// A console program opens no window, so there is no way of showing one to choose.
int EjecutaProgramaEspera(const std::string& APrograma, const std::vector<std::string>& AArgumentos,
                          const std::string& ACarpeta, const std::vector<std::string>& AVariables, bool AEspera);

} // namespace vrn
