#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vrn {
class EIBCError;
}

namespace vrn::agente {

// Where and as whom the agent reaches the Firebird server: always through the server (services
// manager and remote attachments), with the credentials of the request.
struct TConexionFirebird {
    std::string Servidor; // "host/port"
    std::string Usuario;
    std::string Contrasena;
};

// Attaches to the services manager and detaches: the server's verdict on the credentials.
void VerificaCredenciales(const TConexionFirebird& c);

// Backup and restore run by the server (it reads and writes the files). The restore creates a new
// database and never replaces one. Both raise EIBCError with the server's lines on failure. The
// services of the agent run one at a time (see the .cpp for why).
void RespaldoServidor(const TConexionFirebird& c, const std::string& rutaBD, const std::string& archivo,
                      bool soloMetadatos);
void RestauracionServidor(const TConexionFirebird& c, const std::string& archivo, const std::string& rutaBD,
                          bool soloMetadatos);

// Reads a backup to its very end with gbak on this side (a metadata-only restore into `bdPrueba`,
// a scratch database the caller removes); empty when gbak got through, else gbak's lines. Firebird
// 3 must never be handed a backup that ends early: see the .cpp.
std::vector<std::string> LeeRespaldoHastaElFinal(const TConexionFirebird& c, const std::string& respaldo,
                                                 const std::string& bdPrueba);

// A full read-only validation through the services manager; the report lines of the problems it
// found (none for a sound database). Needs to be the database's only attachment.
std::vector<std::string> ValidacionCompleta(const TConexionFirebird& c, const std::string& rutaBD);

// What the checks compare between a restored database and the one it replaces.
struct TEstadoBD {
    int ModoShutdown = 0;                    // 0: on line
    int OtrasConexiones = 0;                 // user attachments besides ours
    std::set<std::string> IndicesActivos;
    std::set<std::string> IndicesInactivos;
    std::map<std::string, std::int64_t> Filas; // per user table, when asked for
};
TEstadoBD LeeEstadoBD(const TConexionFirebird& c, const std::string& rutaBD, bool contarFilas);

// The version of the Firebird client library installed with the server, as a.b.c -> a*10000+b*100+c.
int VersionFirebirdInstalada();

// A failure of the connection to the server rather than of the work: worth one more try.
bool EsErrorDeConexion(const EIBCError& e);

// The Firebird error numbers the agent tells apart.
inline constexpr int kErrorLogin = 335544472;
inline constexpr int kErrorShutdown = 335544528;

} // namespace vrn::agente
