#include "ErrorEstructuraVrn.h"

#include "RegexVrn.h"
#include "TextObserverVrn.h"
#include "Utf8Funcs.h"

namespace vrn {

namespace {

// The agent's answer when it cannot be reached carries the system error number of a failed
// connection.
const char* const kAgenteSinRespuesta = "(12029)";
const char* const kEtiquetaGeneral = "[[GENERAL]]";
const char* const kEtiquetaEntradaSalida = "[[EInOutError]]";
// The agent refuses the tools' version: "La versión (a.b.c) del Agente Servidor de Datos ...".
const char* const kPatronVersionAgente = R"(La versión \((\d{0,2}\.\d{0,2}\.\d{0,2})\))";
// The script line where a structure object failed to rebuild.
const char* const kPatronLineaScript = R"(After line \d+)";

bool Contiene(const std::string& texto, const char* parte) { return texto.find(parte) != std::string::npos; }

} // namespace

TvrnErrorEstructura ClasificaErrorEstructura(const std::string& AErrorTexto, TvrnOrdenErrorEstructura AOrden) {
    static const TvrnRegex versionAgente(kPatronVersionAgente);
    static const TvrnRegex lineaScript(kPatronLineaScript);

    TvrnErrorEstructura r;
    r.Texto = AErrorTexto;
    const bool general = Contiene(AErrorTexto, kEtiquetaGeneral);
    const bool version = versionAgente.Search(AErrorTexto).has_value();
    if (Contiene(AErrorTexto, kAgenteSinRespuesta)) {
        r.Clase = TvrnClaseErrorEstructura::AgenteSinRespuesta;
    } else if (general && (AOrden == TvrnOrdenErrorEstructura::GeneralPrimero || !version)) {
        r.Clase = TvrnClaseErrorEstructura::General;
        r.Texto = ReplaceAll(AErrorTexto, kEtiquetaGeneral, "");
    } else if (version) {
        r.Clase = TvrnClaseErrorEstructura::VersionAgente;
    } else if (Contiene(AErrorTexto, kEtiquetaEntradaSalida)) {
        r.Clase = TvrnClaseErrorEstructura::EntradaSalida;
        r.Texto = ReplaceAll(AErrorTexto, kEtiquetaEntradaSalida, "");
    } else {
        r.Clase = TvrnClaseErrorEstructura::Estructura;
        r.Texto = lineaScript.ReplaceAll(AErrorTexto, EnNegrita("$&"));
    }
    return r;
}

} // namespace vrn
