/*
 * Proves a user's password by attaching to a database as that user, and builds the authorisation
 * texts and the list of user names around that proof. ConectaComoUsuario writes the parameter
 * lines, wipes the caller's password, attempts the connection and turns a Firebird error into a
 * dialog and false. ListaUsuariosAutorizacion builds on it with the session globals: it attaches,
 * sets the query parameters, starts the transaction and reads the names, and one closing step ends
 * all of that on every path.
 */
#include "AutorizarReglas.h"
#include "AlSalirVrn.h"

#include "CursorEsperaVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCDataSet.h"
#include "DialogsSp.h"
#include "EjecutaYCierraVrn.h"
#include "FbClientVrn.h"
#include "IB_ErrorCodes.h"
#include "IBCErrorVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"

#include <exception>

namespace vrn {

namespace {

constexpr const char* kPrefijoPassword = "password=";

} // namespace

std::string MensajeNoAutorizado(const std::string& NombreDerecho, const std::string& DescripObjeto) {
    return "No está autorizado para efectuar la acción \"" + NombreDerecho + "\" sobre \"" + DescripObjeto + "\".";
}

std::string PreguntaAutorizacion(const std::string& Mensaje) {
    return Mensaje + "\r¿Desea que lo autorice otro usuario?";
}

std::string MensajeErrorConexion(int Codigo, const std::string& BaseDatos) {
    switch (Codigo) {
    case ibcodes::IoError:
        return "No es posible accesar la carpeta de datos de la conexión.\rLa carpeta está incorrecta, no existe o no "
               "es una carpeta de datos Varenta válida.";
    case ibcodes::Unavailable:
    case ibcodes::NetworkError:
        return "No es posible hacer contacto con el Servidor de la conexión.\rLa computadora está apagada, no es un "
               "recurso compartido, el protocolo de comunicación es inadecuado, el Servidor de datos no está instalado "
               "o los datos de la conexión están incorrectos.";
    case ibcodes::BadOds:
        return "La base de datos de la Configuración del sistema no es\r\ncompatible con el servidor Firebird "
               "5.0.\r\nEs necesario convertirla a la nueva versión vía un respaldo\r\ny una restauración en la "
               "administración del sistema.";
    case ibcodes::Login:
        return "El nombre de usuario o la contraseña no son válidos para el Servidor de la conexión.\rEscriba los "
               "datos correctamente o consulte al Administrador del sistema.";
    // Only this fallback shows the code and the database name, since the cases above already
    // explain the cause in words.
    default:
        return "Error #" + std::to_string(Codigo) + " al intentar la conexión a \r" + BaseDatos +
               "\rConsulte a su distribuidor autorizado Varenta.";
    }
}

void ParametrosConexionUsuario(TvrnDADatabase& Db, const std::string& Usuario, const std::string& Password) {
    // Has to come before clear(), which would release the old password line without overwriting
    // its bytes.
    BorraPasswordConexion(Db);
    std::vector<std::string>& lineas = Db.DBParams();
    lineas.clear();
    // Room for every line first, and the password line built at its final size in its place, so
    // that no reallocation leaves a copy of the password behind in freed memory.
    lineas.reserve(4);
    // For a user other than "SYSDBA" all four reserved places are used, so one more line here
    // needs a larger reserve.
    lineas.push_back("user_name=" + Usuario);
    std::string& password = lineas.emplace_back();
    // The prefix has 9 characters, so an 8-character password reserves room for at least 17 and
    // neither append has to grow the string.
    password.reserve(std::char_traits<char>::length(kPrefijoPassword) + Password.size());
    password.append(kPrefijoPassword).append(Password);
    if (!SameText(Usuario, kUsuarioSysdba))
        lineas.push_back(std::string("sql_role_name=") + kRolUsuarioVarenta);
    lineas.push_back(std::string("config=") + kProveedoresServidor);
    Db.Options().SetCharset("ISO8859_1");
}

void BorraPasswordConexion(TvrnDADatabase& Db) {
    std::vector<std::string>& lineas = Db.DBParams();
    for (auto it = lineas.begin(); it != lineas.end();) {
        if (SplitParamLine(*it).Name == "password") {
            BorraSecreto(*it);
            // erase already gives the following line, so the iterator advances only in the other
            // branch; the scan goes on to the end and removes repeated password lines too.
            it = lineas.erase(it);
        } else {
            ++it;
        }
    }
}

bool ConectaComoUsuario(TvrnDADatabase& Db, const void* AOwner, const std::string& Usuario, std::string& Password) {
    // Puts the password out of reach whatever way the attempt ends.
    const TvrnAlSalir borra([&Db, &Password] {
        BorraPasswordConexion(Db);
        BorraSecreto(Password);
    });
    TvrnEsperaSQL espera;
    Db.Disconnect();
    ParametrosConexionUsuario(Db, Usuario, Password);
    // From here the connection's own parameter line holds what Connect needs, so the caller's copy
    // can go before the attempt.
    BorraSecreto(Password);
    try {
        Db.Connect();
    } catch (const EIBCError& e) {
        // The scope guard clears this only on return, which comes after the dialog; doing it here
        // keeps the password out of memory while the message is shown.
        BorraPasswordConexion(Db);
        espera.Restaura();
        MensajeErrorDlg(AOwner, MensajeErrorConexion(e.ErrorNumber(), Db.DBName()));
        return false;
    }
    return Db.Connected();
}

std::vector<std::string> SQLListaUsuarios() {
    return {"SELECT * FROM ", "LISTA_USUARIOS(:EMPRESA_ID, :CLAVE_OBJETO_SEG, 'A', 'S')", "ORDER BY NOMBRE"};
}

std::vector<std::string> ListaUsuariosAutorizacion(TvrnDADatabase& Db, TvrnDATransaction& Tr, TvrnDADataset& Ds,
                                                   const void* AOwner, const std::string& ClaveDerecho) {
    std::vector<std::string> nombres{kUsuarioSysdba};
    auto cierra = [&] {
        Ds.Close();
        // After a failed attachment no transaction was started, and this same closing step still
        // runs.
        if (Tr.Active())
            Tr.Rollback();
        Db.Disconnect();
    };
    EjecutaYCierra(
        [&] {
            // A copy, because ConectaComoUsuario empties the string it is given and PasswordActual
            // must survive for the next list.
            std::string password = PasswordActual;
            // The signed-in user who cannot attach has been told why; "SYSDBA" may still authorise.
            if (ConectaComoUsuario(Db, AOwner, UsuarioActual, password)) {
                Ds.ParamByName("EMPRESA_ID")->SetAsInteger(EmpresaIdActual);
                Ds.ParamByName("CLAVE_OBJETO_SEG")->SetAsString(ClaveDerecho);
                Tr.StartTransaction();
                Ds.Open();
                for (Ds.First(); !Ds.Eof(); Ds.Next())
                    nombres.push_back(Ds.FieldByName("NOMBRE")->AsString());
            }
        },
        cierra);
    return nombres;
}

} // namespace vrn
