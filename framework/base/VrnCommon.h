#pragma once
#include <string>

namespace vrn {

// Process-wide values shared by the framework. The four programs set the path separator, the
// services server name and the system year; the signed-in-user values belong to the desktop
// applications and stay empty here.
extern char SeparadorRuta;            // '/' or '\\' for server paths; 0 until set
extern std::string ServidorServicios; // services server name; empty means this machine
extern int AnioSistema;               // system year, keys stored window settings
extern int VersionSistema;            // system version number (never set by the programs)
extern std::string NombreSistema;
extern std::string NombreEmpresa;
extern std::string TextoConexionApiFirebird;
extern bool EsHostWeb;
extern std::string UsuarioActual;
extern std::string PasswordActual;
extern int EmpresaIdActual;
extern int TipoEventoActual;
extern std::string BaseDatosActual;

// Sets SeparadorRuta from a connection text (a DataBasePath), ignoring case:
// with "inet://" or "xnet://" in it, both prefixes are removed and the separator is "/" when the
// rest holds "//" or begins with "/"; otherwise it is "/" when the text holds ":/" or begins
// with "/"; "\" in every other case. A data folder that begins with "/" always means "/", also
// behind "xnet://" and with no prefix at all.
void SetPathSeparator(const std::string& ConnectionText);

} // namespace vrn
