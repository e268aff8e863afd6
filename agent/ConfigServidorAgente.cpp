/*
 * Turns the agent's settings text into a filled settings struct, or throws EVrnError at the first
 * value it rejects. The file is read whole once, and each key is then looked up in that text.
 * Optional keys left empty keep the struct's defaults, while the certificate, the key file and at
 * least one data folder are required. Small helpers split lists, parse bounded integers and test
 * that a file can be read; they share no state.
 */
#include "ConfigServidorAgente.h"

#include "FileIoVrn.h"
#include "FirebirdRemoteStrategyVrn.h"
#include "VrnError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace vrn::agente {

namespace {

// Trims spaces and tabs around each piece and drops blank ones, so with ';' the text " /a ;; /b"
// gives "/a" and "/b".
std::vector<std::string> Divide(const std::string& texto, char separador) {
    std::vector<std::string> r;
    std::string parte;
    std::istringstream in(texto);
    while (std::getline(in, parte, separador)) {
        const auto b = parte.find_first_not_of(" \t");
        if (b == std::string::npos)
            continue;
        r.push_back(parte.substr(b, parte.find_last_not_of(" \t") - b + 1));
    }
    return r;
}

int Entero(const std::string& texto, const std::string& clave, const std::string& archivo, int minimo, int maximo) {
    char* fin = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(texto.c_str(), &fin, 10);
    // Empty text needs its own test: strtol leaves fin on the terminator and returns 0, which
    // would pass as port 0. Trailing characters fail, so "8443x" is refused.
    if (texto.empty() || *fin != '\0' || errno != 0 || v < minimo || v > maximo)
        throw EVrnError("El valor de \"" + clave + "\" en " + archivo + " debe ser un número entre " +
                        std::to_string(minimo) + " y " + std::to_string(maximo) + ".");
    return static_cast<int>(v);
}

void ArchivoLegible(const std::string& ruta, const std::string& clave, const std::string& archivo) {
    if (ruta.empty())
        throw EVrnError("Falta \"" + clave + "\" en " + archivo + ".");
    if (::access(ruta.c_str(), R_OK) != 0)
        throw EVrnError("No se puede leer el archivo " + ruta + " de \"" + clave + "\" (" + archivo + ").");
}

} // namespace

TConfigServidorAgente LeeConfigServidorAgente(const std::string& archivo, const std::string& versionPropia) {
    // Not a regular file (a FIFO would keep the agent from ever starting) is not a settings file.
    std::string texto;
    try {
        texto = ReadFileBytes(archivo);
    } catch (const std::exception&) {
        throw EVrnError("No se puede leer el archivo de configuración " + archivo + ".");
    }
    // The byte order mark is three bytes that would otherwise stand in front of the first line's
    // key.
    if (texto.rfind("\xEF\xBB\xBF", 0) == 0)
        texto.erase(0, 3);
    auto valor = [&](const char* clave) { return ValorConfigAgente(texto, clave); };

    TConfigServidorAgente c;
    c.Archivo = archivo;
    if (!valor("puerto").empty())
        c.Puerto = Entero(valor("puerto"), "puerto", archivo, 0, 65535);
    if (!valor("direccion").empty())
        c.Direccion = valor("direccion");
    c.Certificado = valor("certificado");
    c.Llave = valor("llave");
    ArchivoLegible(c.Certificado, "certificado", archivo);
    ArchivoLegible(c.Llave, "llave", archivo);

    for (const auto& carpeta : Divide(valor("carpetas_datos"), ';')) {
        char resuelta[PATH_MAX];
        struct stat st {};
        // The order matters: realpath must fill resuelta before stat reads it. Links and ".." are
        // resolved here, so the stored path is the real folder.
        if (carpeta.empty() || carpeta[0] != '/' || !::realpath(carpeta.c_str(), resuelta) ||
            ::stat(resuelta, &st) != 0 || !S_ISDIR(st.st_mode))
            throw EVrnError("La carpeta de datos " + carpeta + " de " + archivo +
                            " no existe o no es una ruta absoluta.");
        std::string r = resuelta;
        // Tested on the resolved path, so "/tmp/.." or a link to the root is refused as well.
        if (r == "/")
            throw EVrnError("La raíz del sistema de archivos no puede ser una carpeta de datos (" + archivo + ").");
        c.CarpetasDatos.push_back(r);
    }
    if (c.CarpetasDatos.empty())
        throw EVrnError("Falta \"carpetas_datos\" en " + archivo + ": el agente solo trabaja dentro de ellas.");

    if (!valor("servidor_firebird").empty())
        c.ServidorFirebird = valor("servidor_firebird");
    if (!valor("espera_respuesta_ms").empty())
        c.EsperaRespuestaMs = Entero(valor("espera_respuesta_ms"), "espera_respuesta_ms", archivo, 0, 3600000);

    const std::string versiones = valor("versiones_cliente_compatibles");
    // Only a lone "*" turns the list off; inside a longer list such as "1.0,*" it is kept as an
    // ordinary entry.
    if (versiones == "*")
        c.EnviaVersionesCompatibles = false;
    else if (versiones.empty())
        c.VersionesCompatibles = {versionPropia};
    else
        c.VersionesCompatibles = Divide(versiones, ',');
    return c;
}

} // namespace vrn::agente
