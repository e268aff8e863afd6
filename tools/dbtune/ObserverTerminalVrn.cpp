#include "ObserverTerminalVrn.h"

#include "TextCodec.h"

#include <cerrno>
#include <cstring>

namespace vrn {

TvrnObserverTerminal::TvrnObserverTerminal(std::FILE* ASalida) : FSalida(ASalida) {}

void TvrnObserverTerminal::Update(const std::string& AText) {
    if (FFallo || !FSalida)
        return;
    // The console has LF line ends: a several-line text (lines joined by CR LF, as the program
    // body writes its own messages) must not leave a CR on screen or in a captured output.
    std::string linea = ConsoleLineEnds(CleanText(AText));
    if (!TieneMarcaNoSaltarLinea(AText))
        linea += '\n';
    const bool escrito = std::fwrite(linea.data(), 1, linea.size(), FSalida) == linea.size();
    // Flushing every line keeps the console in step with the lines the program body writes
    // straight to standard output, and surfaces a closed pipe at the line that hit it.
    if (!escrito || std::fflush(FSalida) != 0 || std::ferror(FSalida)) {
        FFallo = true;
        FMensajeFallo = std::strerror(errno);
        std::clearerr(FSalida);
    }
}

void TvrnObserverTerminal::Update(const std::string& AText, TvrnInfoLevel /*ALevel*/) { Update(AText); }

void TvrnObserverTerminal::UpdateProgress(int /*APasoActual*/, int /*ATotalPasos*/, int /*APorcentajeAvance*/) {}

std::string TvrnObserverTerminal::CleanText(const std::string& AText) { return QuitaMarcadoresTexto(AText); }

} // namespace vrn
