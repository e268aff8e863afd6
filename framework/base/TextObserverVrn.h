#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace vrn {

// What kind of message a line is; it travels with every message to the observers.
enum TvrnInfoLevel { ilNormal = 0, ilError = 1, ilInformacion = 2 };

// Layout markers that may appear inside message texts. They are plain text: senders and the run
// manager pass them through, each observer removes them before writing.
inline constexpr std::string_view kMarcaNegritaIni = "<vrn_b>";
inline constexpr std::string_view kMarcaNegritaFin = "<!vrn_b>";
inline constexpr std::string_view kMarcaNoSaltarLinea = "VRN_NO_SALTAR_LINEA";

// The text between the bold markers.
inline std::string EnNegrita(std::string_view AText) {
    return std::string(kMarcaNegritaIni).append(AText).append(kMarcaNegritaFin);
}

// A sink of text messages.
class IvrnTextObserver {
public:
    virtual ~IvrnTextObserver() = default;
    virtual void Update(const std::string& AText) = 0;
    // The run manager calls this one.
    virtual void Update(const std::string& AText, TvrnInfoLevel ALevel) = 0;
    virtual void UpdateProgress(int APasoActual, int ATotalPasos, int APorcentajeAvance) = 0;
    virtual std::string CleanText(const std::string& AText) = 0;
};

using IvrnTextObserverPtr = std::shared_ptr<IvrnTextObserver>;

// An observer whose owner frees it (a component such as the log-file observer): the returned
// reference never deletes it, so whoever holds it must not outlive the owner's object.
IvrnTextObserverPtr NonOwningObserver(IvrnTextObserver* observer);

// The text without the layout markers: every occurrence, ignoring case, first the no-line-break
// marker, then the bold opener, then the bold closer.
std::string QuitaMarcadoresTexto(const std::string& AText);
// Whether the line, as received, asks to be written without a line end (marker in any case).
bool TieneMarcaNoSaltarLinea(const std::string& AText);

} // namespace vrn
