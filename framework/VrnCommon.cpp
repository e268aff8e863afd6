/*
 * Defines the process-wide globals for session, company and connection data, which start empty,
 * zero or false until other code assigns them.
 */
#include "VrnCommon.h"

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

} // namespace vrn
