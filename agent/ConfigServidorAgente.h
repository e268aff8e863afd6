#pragma once
#include <string>
#include <vector>

namespace vrn::agente {

// The agent's settings, read from the same "configAgente.conf" that the tools read on their side
// (name=value lines, UTF-8). Keys:
//   puerto                         port to listen on (8443; 0 takes any free port)
//   direccion                      address to bind (127.0.0.1)
//   certificado, llave             PEM files of the server certificate and its private key
//   carpetas_datos                 the only folders whose files the agent touches, separated by ";"
//   servidor_firebird              host of the Firebird services manager (localhost)
//   espera_respuesta_ms            work that ends within this time is answered without a task, and a
//                                  status request waits this long for its task to end (20000)
//   versiones_cliente_compatibles  client versions accepted, separated by ","; "*" accepts any
//                                  (default: the agent's own version)
struct TConfigServidorAgente {
    std::string Archivo;
    std::string Direccion = "127.0.0.1";
    int Puerto = 8443;
    std::string Certificado;
    std::string Llave;
    std::vector<std::string> CarpetasDatos; // resolved, without a final "/"
    std::string ServidorFirebird = "localhost";
    int EsperaRespuestaMs = 20000;
    bool EnviaVersionesCompatibles = true;
    std::vector<std::string> VersionesCompatibles;
};

// Reads and checks the settings; anything missing, unreadable or malformed raises EVrnError with
// a sentence that names the key and the file.
TConfigServidorAgente LeeConfigServidorAgente(const std::string& archivo, const std::string& versionPropia);

} // namespace vrn::agente
