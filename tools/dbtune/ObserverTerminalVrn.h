#pragma once
#include "TextObserverVrn.h"

#include <cstdio>
#include <string>

namespace vrn {

// dbtune's console: every message line on standard output (UTF-8, LF line ends: a CR LF or a lone
// CR inside a message becomes LF), without the layout markers.
// A line with the no-line-break marker stays open and is flushed at once, so that the outcome that
// follows ("ok") completes it on screen.
//
// A console that cannot be written (closed pipe, full disk) must not end an unattended run half-way
// through a database: the first write error stops the writing for good, is remembered and the run
// carries on.
class TvrnObserverTerminal : public IvrnTextObserver {
public:
    // `ASalida` is the stream written to; standard output unless a test hands in another.
    explicit TvrnObserverTerminal(std::FILE* ASalida = stdout);

    void Update(const std::string& AText) override;
    // The level does not show on the console.
    void Update(const std::string& AText, TvrnInfoLevel ALevel) override;
    void UpdateProgress(int APasoActual, int ATotalPasos, int APorcentajeAvance) override;
    std::string CleanText(const std::string& AText) override;

    bool FalloEscritura() const { return FFallo; }
    // The system's reason for the first failed write; empty while none failed.
    const std::string& MensajeFalloEscritura() const { return FMensajeFallo; }

private:
    std::FILE* FSalida;
    bool FFallo = false;
    std::string FMensajeFallo;
};

} // namespace vrn
