/*
 * Feeds message lines into a text file and turns the first I/O error into a remembered state
 * instead of an exception. The failure is tied to the number of the opening it happened in, so a
 * later opening makes it stale without any reset.
 */
#include "ObserverTextFileVrn.h"

namespace vrn {

bool TvrnObserverTextFile::FalloEscritura() const {
    return FFallo && FAperturaFallo == NumApertura();
}

std::string TvrnObserverTextFile::MensajeFalloEscritura() const {
    return FalloEscritura() ? FMensajeFallo : std::string();
}

void TvrnObserverTextFile::Update(const std::string& AText) {
    if (Abierto() && FalloEscritura())
        return;
    const std::string limpio = CleanText(AText);
    try {
        // The marker is looked for in the raw text, because the cleaned one no longer has it.
        if (TieneMarcaNoSaltarLinea(AText))
            Write(limpio);
        else
            WriteLine(limpio);
    } catch (const EInOutError& e) {
        FFallo = true;
        FAperturaFallo = NumApertura();
        FMensajeFallo = e.what();
    }
}

void TvrnObserverTextFile::Update(const std::string& AText, TvrnInfoLevel /*ALevel*/) { Update(AText); }

void TvrnObserverTextFile::UpdateProgress(int /*APasoActual*/, int /*ATotalPasos*/, int /*APorcentajeAvance*/) {}

std::string TvrnObserverTextFile::CleanText(const std::string& AText) { return QuitaMarcadoresTexto(AText); }

} // namespace vrn
