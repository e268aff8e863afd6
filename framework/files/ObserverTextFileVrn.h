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
// stops the writing to this file, is remembered (FalloEscritura) and the run carries on. A log
// that cannot be created (no such folder, no permission, a symbolic link planted at its name,
// which is refused and never followed) is a failure of the same kind: CreaArch still raises, so
// the caller can say why, and the failure is remembered; the messages that follow are dropped
// quietly, so a run that goes on without its log file is never stopped by it. Writing while no
// file is open otherwise (before any CreaArch, after Close) is a caller's error and still raises.
class TvrnObserverTextFile : public TvrnCustomTextFile, public IvrnTextObserver {
public:
    TvrnObserverTextFile() = default;
    ~TvrnObserverTextFile() override = default;

    // The text file's CreaArch; a failure is remembered (FalloEscritura) and raised again.
    void CreaArch(const std::string& FileName) override;

    void Update(const std::string& AText) override;
    // The level does not show in the log file.
    void Update(const std::string& AText, TvrnInfoLevel ALevel) override;
    void UpdateProgress(int APasoActual, int ATotalPasos, int APorcentajeAvance) override;
    std::string CleanText(const std::string& AText) override;

    // Whether creating or writing the current (or last) file failed, and why; cleared by the
    // next CreaArch or Open.
    bool FalloEscritura() const;
    std::string MensajeFalloEscritura() const;

private:
    bool FFallo = false;
    bool FFalloAlCrear = false; // the failure was the file's creation: no file is open
    unsigned FAperturaFallo = 0;
    std::string FMensajeFallo;
};

} // namespace vrn
