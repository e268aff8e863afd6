/*
 * Appends messages to one growing buffer, which progress calls leave unchanged.
 */
#include "ObserverMemVrn.h"

namespace vrn {

void TvrnObserverMem::Update(const std::string& AText) {
    FBuffer += CleanText(AText);
    // Tests the raw text, since cleaning strips the marker; "Respaldando..." with it, then "ok",
    // gives one line.
    if (!TieneMarcaNoSaltarLinea(AText))
        FBuffer += "\r\n";
}

void TvrnObserverMem::Update(const std::string& AText, TvrnInfoLevel /*ALevel*/) { Update(AText); }

void TvrnObserverMem::UpdateProgress(int /*APasoActual*/, int /*ATotalPasos*/, int /*APorcentajeAvance*/) {}

std::string TvrnObserverMem::CleanText(const std::string& AText) { return QuitaMarcadoresTexto(AText); }

} // namespace vrn
