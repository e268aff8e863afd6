#pragma once
#include <memory>
#include <string>

namespace vrn {

// The product's Firebird support library: two questions about the server behind a connection
// text (a database path as the connection settings give it, "host:path", "host/port:path",
// "inet://host/path"), asked with a user name and password.
class IvrnApiFirebirdFuncs {
public:
    virtual ~IvrnApiFirebirdFuncs() = default;
    // The server's major version (5 for Firebird 5); -1 when the server cannot be asked.
    virtual int GetVersionFirebird(const std::string& Conexion, const std::string& Usuario,
                                   const std::string& Password) = 0;
    // 1 when the server hands the newer data types to clients as their Firebird 3 counterparts
    // (its DataTypeCompatibility setting is the Firebird 3 level); any other value otherwise.
    virtual int ExisteDataTypeCompatibilityConFirebird3(const std::string& Conexion, const std::string& Usuario,
                                                        const std::string& Password) = 0;
};

// The support library over the client library: each call attaches to the database of the
// connection text for itself (character set ISO8859_1) and detaches again.
// - The version is the server's own, from the attachment's version information.
// - The data-type compatibility comes from the RDB$CONFIG row "DataTypeCompatibility" (value
//   "3.0") on servers that have that table (Firebird 4 on). An older server has nothing newer
//   than Firebird 3's types to hand out, so it answers 1.
// Nothing raises: a server that cannot be reached, or refuses the query, gives -1 for the version
// and 0 for the compatibility. Neither the password nor the parameter lines are ever shown.
class TvrnApiFirebirdFuncsNativo : public IvrnApiFirebirdFuncs {
public:
    int GetVersionFirebird(const std::string& Conexion, const std::string& Usuario,
                           const std::string& Password) override;
    int ExisteDataTypeCompatibilityConFirebird3(const std::string& Conexion, const std::string& Usuario,
                                                const std::string& Password) override;
};

// Answers about the server of the signed-in user's connection (the common module's
// TextoConexionApiFirebird, UsuarioActual and PasswordActual). The version is asked once per
// connection text and remembered for the process; the compatibility is asked at every call.
class TvrnApiFirebird {
public:
    TvrnApiFirebird() = delete;

    // The server of the current login's connection is Firebird 5 or later. While the connection
    // text is empty the library is never asked and the answer is False.
    static bool ConexionActualCorrespondeFirebirdCincoOPosterior();
    // True for a server older than Firebird 5, and for Firebird 5 or later when its configuration
    // sets the Firebird 3 data-type compatibility.
    static bool ConfiguracionValidaDataTypeCompatibilityFirebird();

    // The library the class methods ask: the native one unless replaced. Replacing it (null
    // restores the native one) also forgets the remembered connection text and version.
    static void SetApiFirebirdFuncs(std::shared_ptr<IvrnApiFirebirdFuncs> Funcs);
};

} // namespace vrn
