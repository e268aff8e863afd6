#pragma once
#include "TextObserverVrn.h"

#include <string>

namespace vrn {

// A copy of dbtune's run in memory, the body of the log mail: every message line without the
// layout markers, each ended by CR LF unless it carries the no-line-break marker.
class TvrnObserverMem : public IvrnTextObserver {
public:
    TvrnObserverMem() = default;

    void Update(const std::string& AText) override;
    // The level does not show in the copy.
    void Update(const std::string& AText, TvrnInfoLevel ALevel) override;
    void UpdateProgress(int APasoActual, int ATotalPasos, int APorcentajeAvance) override;
    std::string CleanText(const std::string& AText) override;

    const std::string& Buffer() const { return FBuffer; }
    void SetBuffer(const std::string& Value) { FBuffer = Value; }

private:
    std::string FBuffer;
};

} // namespace vrn
