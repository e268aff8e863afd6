#pragma once
// The data-server agent's structure check fails with a text that tells its cause by marks in it;
// the programs that run the check (diagnosis and conversion) classify it the same way and differ
// only in which of two marks they look at first.
#include <string>

namespace vrn {

enum class TvrnClaseErrorEstructura {
    AgenteSinRespuesta, // the agent could not be reached: the report asks to check it
    VersionAgente,      // the agent and the tools do not speak the same version
    General,            // an error of the agent's own ("[[GENERAL]]", removed from the text)
    EntradaSalida,      // an I/O error ("[[EInOutError]]", removed from the text)
    Estructura          // what is left: objects of the database that cannot be rebuilt
};

// Whether a text carrying both the general mark and an agent version counts as general (the
// diagnosis) or as a version mismatch (the conversion).
enum class TvrnOrdenErrorEstructura { GeneralPrimero, VersionPrimero };

struct TvrnErrorEstructura {
    TvrnClaseErrorEstructura Clase = TvrnClaseErrorEstructura::Estructura;
    // The text as shown: the class's mark removed, or for a structure problem every failing
    // script line ("After line N") in bold.
    std::string Texto;
};

TvrnErrorEstructura ClasificaErrorEstructura(const std::string& AErrorTexto, TvrnOrdenErrorEstructura AOrden);

} // namespace vrn
