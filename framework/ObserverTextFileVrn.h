#pragma once
#include "CustomTextFileVrn.h"
#include "TextObserverVrn.h"

#include <string>

namespace vrn {

// The log file of every program: a text file that takes the run's message lines. Markers are
// removed before writing; the no-line-break marker makes a line continue with the next message.
//
// Its owner frees it; the run manager holds it through NonOwningObserver.
//
// A log that cannot be written (full disk, closed pipe) must not end the run: the first I/O error
// stops the writing to this file, is remembered (FalloEscritura) and the run carries on. Writing
// while no file is open is a caller's error and still raises.
class TvrnObserverTextFile : public TvrnCustomTextFile, public IvrnTextObserver {
public:
    TvrnObserverTextFile() = default;
    ~TvrnObserverTextFile() override = default;

    void Update(const std::string& AText) override;
    // The level does not show in the log file.
    void Update(const std::string& AText, TvrnInfoLevel ALevel) override;
    void UpdateProgress(int APasoActual, int ATotalPasos, int APorcentajeAvance) override;
    std::string CleanText(const std::string& AText) override;

    // Whether writing to the current (or last) file failed, and why; cleared by the next
    // CreaArch or Open.
    bool FalloEscritura() const;
    std::string MensajeFalloEscritura() const;

private:
    bool FFallo = false;
    unsigned FAperturaFallo = 0;
    std::string FMensajeFallo;
};

} // namespace vrn
