/*
 * Holds process-wide values and derives the server path separator from a connection text. The
 * values are plain globals without a lock, so set them before other threads read them.
 */
#include "VrnCommon.h"

#include "Utf8Funcs.h"

namespace vrn {

char SeparadorRuta = 0;
std::string ServidorServicios;
int AnioSistema = 0;
int VersionSistema = 0;
std::string NombreSistema;
std::string NombreEmpresa;
std::string TextoConexionApiFirebird;
bool EsHostWeb = false;
std::string UsuarioActual;
std::string PasswordActual;
int EmpresaIdActual = 0;
int TipoEventoActual = 0;
std::string BaseDatosActual;

void SetPathSeparator(const std::string& ConnectionText) {
    std::string resto;
    bool barra;
    if (FindNoCase(ConnectionText, "inet://") != std::string::npos ||
        FindNoCase(ConnectionText, "xnet://") != std::string::npos) {
        resto = ReplaceAll(ConnectionText, "xnet://", "", true);
        resto = ReplaceAll(resto, "inet://", "", true);
        barra = resto.find("//") != std::string::npos;
    } else {
        resto = ConnectionText;
        barra = resto.find(":/") != std::string::npos;
    }
    if (!resto.empty() && resto[0] == '/')
        barra = true;
    SeparadorRuta = barra ? '/' : '\\';
}

} // namespace vrn
