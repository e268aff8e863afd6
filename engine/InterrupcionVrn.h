#pragma once
// The stop requests of an unattended run: SIGINT (Ctrl+C), SIGTERM (service managers) and SIGHUP
// (a closed terminal). They never end a program half-way through a database: they are blocked in
// every thread and taken by one thread of their own, which only records the first of them. The
// run looks at the record at safe points (between steps, between databases, between polls of the
// agent), puts the database in hand in order as after any failure, says where it stopped and ends
// with 128 + the signal's number. Further signals change nothing: the clean-up is not cut short.
//
// Blocking the signals also keeps the Firebird client library's own handlers from running: on
// SIGINT and SIGTERM they drop every connection, the ones the clean-up needs included.
#include "VrnError.h"

#include <string>

namespace vrn {

// Raised at a safe point once a stop was asked for.
class EVrnInterrupcion : public EVrnError {
public:
    explicit EVrnInterrupcion(int senal);
    int Senal() const { return FSenal; }

private:
    int FSenal;
};

// Blocks the three signals and starts the thread that takes them. Call it first in main, before
// any other thread exists (threads inherit the mask of the one that creates them). Once only.
void InstalaManejoInterrupcion();

// The signal that asked the run to stop; 0 while none did.
int SenalInterrupcion();
inline bool Interrumpido() { return SenalInterrupcion() != 0; }
// Raises EVrnInterrupcion when a stop was asked for.
void RevisaInterrupcion();
// "SIGINT", "SIGTERM", "SIGHUP" (or "señal N").
std::string NombreSenal(int senal);
// The exit code of an interrupted run: 128 + the signal's number.
inline int CodigoSalidaInterrupcion(int senal) { return 128 + senal; }

// As if the signal had arrived, for tests of the safe points (0 forgets it again).
void SimulaInterrupcion(int senal);

} // namespace vrn
