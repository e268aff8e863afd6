#pragma once
// What the authorisation dialog (AutorizarFrm.h) does without a window: its texts, the proof of a
// user's password by attaching to the configuration database as that user, and the list of the
// users who may authorise a right.
//
// A password is never compared by this program: the server either accepts the attachment or it
// does not. It travels only in the attachment's parameter lines, never in a statement, a log or an
// exception text, and its bytes are overwritten once the attachment has been tried.
#include <string>
#include <vector>

namespace vrn {

class TvrnDADatabase;
class TvrnDADataset;
class TvrnDATransaction;

// The role every user but "SYSDBA" attaches with.
inline constexpr const char* kRolUsuarioVarenta = "USUARIO_VARENTA";
// The name always listed first, whatever the configuration database says.
inline constexpr const char* kUsuarioSysdba = "SYSDBA";

// "No está autorizado para efectuar la acción "NOMBRE" sobre "OBJETO"."
std::string MensajeNoAutorizado(const std::string& NombreDerecho, const std::string& DescripObjeto);
// The message, a CR, and the question whether another user should authorise.
std::string PreguntaAutorizacion(const std::string& Mensaje);
// What a failed attachment tells the user, by the Firebird error code.
std::string MensajeErrorConexion(int Codigo, const std::string& BaseDatos);

// The providers a proof may use: the server named by the path, or for a plain path the server on
// this machine. Never the client library's own engine, which would open the file as the operating
// system lets this process and check no password at all.
inline constexpr const char* kProveedoresServidor = "Providers=Remote,Loopback";

// The connection's parameter lines for that user (replacing the old ones): user name, password,
// the role unless the user is "SYSDBA", and the providers that go through the server; the
// character set ISO8859_1.
void ParametrosConexionUsuario(TvrnDADatabase& Db, const std::string& Usuario, const std::string& Password);
// Removes the password line of the connection, overwriting its bytes first.
void BorraPasswordConexion(TvrnDADatabase& Db);

// Attaches `Db` (disconnected first) as that user. A Firebird error is shown with MensajeErrorDlg
// owned by `AOwner` and answers False; any other failure goes on to the caller. Whatever happens,
// the password leaves the connection's parameters and `Password` is overwritten and emptied.
bool ConectaComoUsuario(TvrnDADatabase& Db, const void* AOwner, const std::string& Usuario, std::string& Password);

// The three lines of the users query ("LISTA_USUARIOS" with :EMPRESA_ID and :CLAVE_OBJETO_SEG).
std::vector<std::string> SQLListaUsuarios();

// The names the dialog offers: "SYSDBA", then, read on `Db` as the signed-in user (UsuarioActual,
// PasswordActual), the users of the open company (EmpresaIdActual) whom the configuration database
// lists for the right, by name. When the signed-in user cannot attach (the message has been shown)
// "SYSDBA" is the only name. The data set is closed, the transaction rolled back and the connection
// closed afterwards, also when the query fails (the failure then goes on to the caller).
std::vector<std::string> ListaUsuariosAutorizacion(TvrnDADatabase& Db, TvrnDATransaction& Tr, TvrnDADataset& Ds,
                                                   const void* AOwner, const std::string& ClaveDerecho);

} // namespace vrn
