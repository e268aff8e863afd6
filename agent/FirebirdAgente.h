#pragma once
#include <cstdint>
#include <map>
#include <memory>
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

// The states of a database, numbered as MON$SHUTDOWN_MODE numbers them.
enum class TModoBD { EnLinea = 0, Multi = 1, Single = 2, Full = 3 };

// What the header page says of a database, read by the server's statistics service without an
// attachment, so it works in every state, full shut-down included, and takes no slot of a
// single-user shut-down. Any attachment or transaction changes it (the generation counts every
// write of the header page), so two equal readings mean nobody worked on the database in between.
struct TCabeceraBD {
    TModoBD Modo = TModoBD::EnLinea;
    std::string Generacion;
    std::string SiguienteTransaccion;
    std::string SiguienteConexion;
    bool operator==(const TCabeceraBD&) const = default;
};
TCabeceraBD LeeCabecera(const TConexionFirebird& c, const std::string& rutaBD);
// The header lines of the statistics service, as a reading; raises EVrnError when they lack one of
// the values.
TCabeceraBD InterpretaCabecera(const std::string& salida);

// Shuts the database down to a maintenance state refusing new attachments and without waiting for
// the ones there: with any left the server refuses (ibcodes::ShutdownFailed) and the state stays.
void ApagaBD(const TConexionFirebird& c, const std::string& rutaBD, TModoBD modo);
// Brings the database on line, or from a stricter maintenance state to a looser one.
void EnciendeBD(const TConexionFirebird& c, const std::string& rutaBD, TModoBD modo);

// What the checks compare between a restored database and the one it replaces.
struct TEstadoBD {
    int ModoShutdown = 0;                    // 0: on line
    int OtrasConexiones = 0;                 // user attachments besides ours
    std::set<std::string> IndicesActivos;
    std::set<std::string> IndicesInactivos;
    std::map<std::string, std::int64_t> Filas; // per user table, when asked for
};
TEstadoBD LeeEstadoBD(const TConexionFirebird& c, const std::string& rutaBD, bool contarFilas);

// Holds a database that is in full shut-down and nobody else may touch: one attachment that takes
// it to single-user shut-down as it attaches. The server makes that change only from full
// shut-down, so a database someone put on line (or in any other state) is refused with the
// server's error and left as it is; and while the attachment lasts, nobody else can attach nor
// change the database's state. Raises EIBCError when the server refuses.
class TRetencionBD {
public:
    TRetencionBD(const TConexionFirebird& c, const std::string& rutaBD);
    ~TRetencionBD();
    TRetencionBD(const TRetencionBD&) = delete;
    TRetencionBD& operator=(const TRetencionBD&) = delete;
    // Whether anyone attached to the database after `ultimaConexion`, the attachment counter its
    // header held while it was closed: every number the server gave out since is this hold's or
    // belongs to one of the server's own attachments, alive now; any other was someone's who came
    // and went.
    bool HuboOtrasConexionesDesde(long long ultimaConexion);

private:
    struct TDatos;
    std::unique_ptr<TDatos> FDatos;
};

// The version of the Firebird client library installed with the server, as a.b.c -> a*10000+b*100+c.
int VersionFirebirdInstalada();

// A failure of the connection to the server rather than of the work: worth one more try.
bool EsErrorDeConexion(const EIBCError& e);

// The Firebird error numbers the agent tells apart.
inline constexpr int kErrorLogin = 335544472;
inline constexpr int kErrorShutdown = 335544528;

} // namespace vrn::agente
