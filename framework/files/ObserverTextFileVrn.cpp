/*
 * Feeds message lines to the text file and turns a write error into a remembered failure instead
 * of an exception. CreaArch and Update store the failure with the current opening number, and
 * FalloEscritura compares that number with NumApertura, so a later opening retires the failure
 * without resetting any flag.
 */
#include "ObserverTextFileVrn.h"

namespace vrn {

bool TvrnObserverTextFile::FalloEscritura() const {
    return FFallo && FAperturaFallo == NumApertura();
}

std::string TvrnObserverTextFile::MensajeFalloEscritura() const {
    return FalloEscritura() ? FMensajeFallo : std::string();
}

void TvrnObserverTextFile::CreaArch(const std::string& FileName) {
    try {
        TvrnCustomTextFile::CreaArch(FileName);
    } catch (const std::exception& e) {
        FFallo = true;
        FFalloAlCrear = true;
        FAperturaFallo = NumApertura();
        FMensajeFallo = e.what();
        throw;
    }
}

void TvrnObserverTextFile::Update(const std::string& AText) {
    // After a write error, messages are dropped while the file is open; after a failed creation no
    // file is open, so FFalloAlCrear is what keeps dropping them.
    if (FalloEscritura() && (Abierto() || FFalloAlCrear))
        return;
    const std::string limpio = CleanText(AText);
    try {
        if (TieneMarcaNoSaltarLinea(AText))
            Write(limpio);
        else
            WriteLine(limpio);
    } catch (const EInOutError& e) {
        FFallo = true;
        FFalloAlCrear = false;
        FAperturaFallo = NumApertura();
        FMensajeFallo = e.what();
    }
}

void TvrnObserverTextFile::Update(const std::string& AText, TvrnInfoLevel /*ALevel*/) { Update(AText); }

void TvrnObserverTextFile::UpdateProgress(int /*APasoActual*/, int /*ATotalPasos*/, int /*APorcentajeAvance*/) {}

std::string TvrnObserverTextFile::CleanText(const std::string& AText) { return QuitaMarcadoresTexto(AText); }

} // namespace vrn
