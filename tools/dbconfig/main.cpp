// dbconfig: the least tool an administrator needs to prepare a maintenance run on Linux: it writes
// the configuration file a program is started with, adds, deletes and lists the named connections
// of the machine-wide XML settings, and prepares what dbtune needs to mail its log (the trusted
// authorities of a private mail server, an account password in its stored form). No password ever
// travels on the command line: it comes from an environment variable or from standard input.

#include "ArchivoConfigMttoDB.h"
#include "ConexionesVrn.h"
#include "CuentaEnvioCorreoVrn.h"
#include "DialogsSp.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"
#include "VrnError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace vrn;

namespace {

// These three values are the exit status that main returns, as the last line of the usage text
// promises: scripts can tell a mistyped command (2) from an operation that failed (1).
constexpr int kSalidaOk = 0;
constexpr int kSalidaError = 1;
constexpr int kSalidaUso = 2;

constexpr const char* kVarPassword = "VRN_DB_PASSWORD";
constexpr const char* kVarPasswordCorreo = "VRN_MAIL_PASSWORD";

constexpr const char* kUso =
    "Uso:\n"
    "  dbconfig archivo <ruta> --proceso O|C|R|D --version <versión> --conexion <nombre>\n"
    "           --usuario <usuario> --tipo-db EM|KX --grupo T|S|X [--empresas <e1,e2,...>]\n"
    "           [opciones del proceso]\n"
    "      Escribe el archivo de configuración de una corrida (modo 0600 si es nuevo).\n"
    "      Opciones del proceso, cada una S o N:\n"
    "        R: --recolectar-basura --optimizar-indices --desconectar --diagnosticar\n"
    "        D: --reparar [--verificar-sps]\n"
    "        C: --optimizar --validar-estructura\n"
    "      La contraseña del usuario se toma de la variable de entorno VRN_DB_PASSWORD o, si no\n"
    "      está definida, de la primera línea de la entrada estándar (sin eco en una terminal).\n"
    "      Nunca se acepta en la línea de órdenes.\n"
    "  dbconfig conexion agregar <nombre> --local --dir <carpeta de datos>\n"
    "  dbconfig conexion agregar <nombre> --servidor <host[/puerto]> [--protocolo TCP|NETBEUI|SPX]\n"
    "           --dir <carpeta de datos>\n"
    "  dbconfig conexion borrar <nombre>\n"
    "  dbconfig conexion listar\n"
    "      Las conexiones viven en la configuración XML común de la máquina.\n"
    "      \"listar\" escribe una línea por conexión: nombre, acceso, servidor, protocolo y\n"
    "      carpeta de datos, separados por tabuladores.\n"
    "  dbconfig correo certificado-ca <archivo PEM> | --sistema\n"
    "      Las autoridades (CA) en que se confía para el servidor de correo, además de las del\n"
    "      sistema; --sistema vuelve a confiar solo en las del sistema.\n"
    "  dbconfig correo cifrar\n"
    "      Escribe en la salida estándar la contraseña de una cuenta de correo tal como se guarda\n"
    "      en el campo PASSWORD de CUENTAS_CORREO. La contraseña se toma de la variable de entorno\n"
    "      VRN_MAIL_PASSWORD o de la primera línea de la entrada estándar.\n"
    "  dbconfig --ayuda\n"
    "\n"
    "Salida: 0 correcto, 1 la operación falló, 2 la línea de órdenes no es válida.\n";

// A command-line mistake: reported with a hint to the usage text.
struct EUso {
    std::string Mensaje;
};

// Messages from the shared code may hold CR LF; they are turned into LF for the terminal. Standard
// error is used so that standard output holds only results, such as the list or the stored
// password.
void Error(const std::string& mensaje) {
    std::string linea = "dbconfig: " + ReplaceAll(mensaje, "\r\n", "\n") + "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

// "--name value" or "--name=value"; a flag takes no value. Positional words are kept in order.
struct TLineaOrdenes {
    std::vector<std::string> Palabras;
    std::map<std::string, std::string> Opciones;

    bool Tiene(const std::string& nombre) const { return Opciones.count(nombre) > 0; }
    // An absent option and one given empty both yield empty text; Tiene tells them apart.
    std::string Valor(const std::string& nombre) const {
        auto it = Opciones.find(nombre);
        return it == Opciones.end() ? std::string() : it->second;
    }
    // An option written as "--grupo=" is present but empty, and is refused like a missing one.
    std::string Requerida(const std::string& nombre) const {
        auto it = Opciones.find(nombre);
        if (it == Opciones.end() || it->second.empty())
            throw EUso{"falta la opción --" + nombre + "."};
        return it->second;
    }
};

// Splits the words after the order into positional ones and options, and throws EUso at the first
// mistake. "--dir=/d" and "--dir /d" both store "/d" under "dir". A separate value is taken as it
// stands, even if it starts with two dashes.
TLineaOrdenes Analiza(int argc, char** argv, const std::vector<std::string>& conValor,
                      const std::vector<std::string>& banderas) {
    TLineaOrdenes linea;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Only a leading "--" makes an option; a word with a single dash is positional.
        if (arg.rfind("--", 0) != 0) {
            linea.Palabras.push_back(arg);
            continue;
        }
        std::string nombre = arg.substr(2);
        std::string valor;
        // The first equals sign splits name from value, so the value may contain more of them:
        // "--dir=/a=b" gives "/a=b".
        const std::size_t igual = nombre.find('=');
        const bool valorPegado = igual != std::string::npos;
        if (valorPegado) {
            valor = nombre.substr(igual + 1);
            nombre.resize(igual);
        }
        // Refused by name, and without echoing what followed it.
        if (nombre == "password" || nombre == "contrasena" || nombre == "contraseña")
            throw EUso{"la contraseña no se acepta en la línea de órdenes; use la variable " +
                       std::string(kVarPassword) + " o la entrada estándar."};
        const bool esBandera = std::find(banderas.begin(), banderas.end(), nombre) != banderas.end();
        const bool llevaValor = std::find(conValor.begin(), conValor.end(), nombre) != conValor.end();
        if (!esBandera && !llevaValor)
            throw EUso{"opción desconocida --" + nombre + "."};
        // Without this check a repeated option would silently replace the earlier value in the
        // map.
        if (linea.Tiene(nombre))
            throw EUso{"la opción --" + nombre + " aparece más de una vez."};
        if (esBandera) {
            if (valorPegado)
                throw EUso{"la opción --" + nombre + " no lleva valor."};
        } else if (!valorPegado) {
            if (i + 1 >= argc)
                throw EUso{"a la opción --" + nombre + " le falta su valor."};
            // Advancing the index consumes the value, so the loop does not read it again as a
            // positional word.
            valor = argv[++i];
        }
        linea.Opciones[nombre] = valor;
    }
    return linea;
}

// A password: the environment variable when set, else the first line of standard input, typed
// without echo when that is a terminal.
std::string LeePassword(const char* AVariable) {
    // A variable that is defined but empty counts as not set, and the password is then read from
    // standard input.
    if (const char* env = std::getenv(AVariable); env != nullptr && *env != '\0')
        return env;

    // With a pipe or a file there is no echo to turn off, so neither the prompt nor the terminal
    // settings are touched.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios anterior{};
    if (terminal) {
        // The prompt goes to standard error because the output of "correo cifrar" may be
        // redirected to a file and must hold only the result.
        std::fputs("Contraseña: ", stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &anterior) == 0) {
            // A copy is changed so that the earlier settings can be put back after reading. Only
            // the echo bit is cleared; line editing goes on working.
            termios sinEco = anterior;
            sinEco.c_lflag &= static_cast<tcflag_t>(~ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sinEco);
        }
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &anterior);
        // With echo off the Enter key does not move the cursor, so the line is ended here.
        std::fputs("\n", stderr);
    }
    // getline removes only the LF; input with CR LF line ends would otherwise leave a CR as the
    // last character of the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// The steps run from cheapest to most lasting: options, password, temporary file, read-back,
// rename. The target path is touched only by the rename, so a failure before it leaves an existing
// file as it was.
int EscribeArchivo(int argc, char** argv) {
    // The options of all the processes are accepted while parsing, and those foreign to the chosen
    // one are refused afterwards. "--proceso R --reparar S" is thus reported as not belonging to
    // R, rather than as an unknown option.
    const std::vector<std::string> opcionesProceso = {"recolectar-basura", "optimizar-indices", "desconectar",
                                                      "diagnosticar",      "reparar",           "verificar-sps",
                                                      "optimizar",         "validar-estructura"};
    std::vector<std::string> conValor = {"proceso", "version", "conexion", "usuario", "tipo-db", "grupo", "empresas"};
    conValor.insert(conValor.end(), opcionesProceso.begin(), opcionesProceso.end());
    // No flags are passed, so every option of this order needs a value, the S or N ones included.
    const TLineaOrdenes linea = Analiza(argc, argv, conValor, {});
    if (linea.Palabras.size() != 1)
        throw EUso{"indique una sola ruta de archivo."};
    const std::string ruta = linea.Palabras[0];

    const std::string proceso = linea.Requerida("proceso");
    // The process letter is looked up exactly, so a lower-case "r" is refused. O is listed with no
    // options so that it is a known process that accepts none. A new process option must be added
    // both here and to opcionesProceso.
    const std::map<std::string, std::vector<std::string>> propias = {
        {"R", {"recolectar-basura", "optimizar-indices", "desconectar", "diagnosticar"}},
        {"D", {"reparar", "verificar-sps"}},
        {"C", {"optimizar", "validar-estructura"}},
        {"O", {}},
    };
    const auto deProceso = propias.find(proceso);
    if (deProceso == propias.end())
        throw EUso{"el proceso debe ser O, C, R o D."};
    for (const std::string& opcion : opcionesProceso) {
        const auto& suyas = deProceso->second;
        if (linea.Tiene(opcion) && std::find(suyas.begin(), suyas.end(), opcion) == suyas.end())
            throw EUso{"la opción --" + opcion + " no corresponde al proceso " + proceso + "."};
    }

    TvrnArchivoConfigMttoDB config;
    config.SetTipoProceso(proceso);
    config.SetVersionArchivo(linea.Requerida("version"));
    config.SetConexion(linea.Requerida("conexion"));
    config.SetUserName(linea.Requerida("usuario"));
    config.SetTipoDB(linea.Requerida("tipo-db"));
    config.SetTipoGrupo(linea.Requerida("grupo"));
    SplitToList(linea.Valor("empresas"), ",", config.Empresas());
    // Options not given are stored as empty text, and the values are not compared with S or N
    // here. Whatever LeerDesdeArchivo refuses shows up when the temporary file is read back.
    config.SetRecolectarBasura(linea.Valor("recolectar-basura"));
    config.SetOptimizarIndices(linea.Valor("optimizar-indices"));
    config.SetDesconectar(linea.Valor("desconectar"));
    config.SetDiagnosticar(linea.Valor("diagnosticar"));
    config.SetReparar(linea.Valor("reparar"));
    config.SetVerificar(linea.Valor("verificar-sps"));
    config.SetOptimizar(linea.Valor("optimizar"));
    config.SetValidarEstructura(linea.Valor("validar-estructura"));

    // Read after the option checks, so a mistake in the command line is reported before anyone is
    // asked to type a password.
    std::string password = LeePassword(kVarPassword);
    if (password.empty()) {
        Error("no se recibió la contraseña (variable " + std::string(kVarPassword) + " o entrada estándar).");
        return kSalidaError;
    }

    // Written beside the target under a name of our own, read back as the programs will read it,
    // and only then renamed over the target: a file the programs would refuse never replaces a
    // good one. mkstemp creates the name with mode 0600, which the write keeps.
    std::string temporal = ruta + ".dbconfig-XXXXXX";
    // mkstemp replaces the X characters in place, so from here on temporal holds the real name. It
    // lies in the target's folder, which lets rename replace the target in one step within the
    // same file system.
    const int fd = ::mkstemp(temporal.data());
    if (fd < 0) {
        // errno is copied at once because the calls that follow may change it before the message
        // is built.
        const int err = errno;
        BorraSecreto(password);
        Error("no fue posible crear el archivo " + ruta + ": " + std::strerror(err));
        return kSalidaError;
    }
    ::close(fd);

    // Starts as a failure; only a successful rename changes it, so each refusal below merely
    // reports its reason.
    int salida = kSalidaError;
    try {
        // The password is put in this shared variable for the GuardarAArchivo call and erased
        // right after it, before the result is looked at. The catch block erases it too, for the
        // case where the call throws.
        PasswordActual = password;
        std::string msg;
        const bool escrito = config.GuardarAArchivo(temporal, msg);
        BorraSecreto(PasswordActual);
        if (!escrito) {
            Error(msg);
        } else {
            // A second object is used so that the comparison sees what the file really holds, not
            // what config still has in memory. A password that does not survive being written and
            // read therefore stops the rename.
            TvrnArchivoConfigMttoDB leido;
            if (!leido.LeerDesdeArchivo(temporal, msg))
                Error("el archivo no se escribió porque los programas lo rechazarían:\n" + msg);
            else if (leido.Password() != password)
                Error("la contraseña no se pudo guardar tal como se dio.");
            else if (::rename(temporal.c_str(), ruta.c_str()) != 0)
                Error("no fue posible escribir el archivo " + ruta + ": " + std::strerror(errno));
            else
                salida = kSalidaOk;
        }
    } catch (...) {
        // Both copies of the password and the temporary file, which may already hold it, are
        // removed before the exception goes on to main.
        BorraSecreto(PasswordActual);
        BorraSecreto(password);
        ::unlink(temporal.c_str());
        throw;
    }
    BorraSecreto(password);
    // After a successful rename the temporary name no longer exists, so it is deleted only when
    // some step failed.
    if (salida != kSalidaOk)
        ::unlink(temporal.c_str());
    return salida;
}

// Names for the listing only; any value other than the two cases, prTCP included, is shown as TCP.
const char* NombreProtocolo(TProtocolo p) {
    switch (p) {
    case prNetBeui:
        return "NetBEUI";
    case prSPX:
        return "SPX";
    default:
        return "TCP";
    }
}

// Names are compared with SameText, not byte by byte, so adding and deleting follow the same idea
// of an equal name.
bool ExisteConexion(TvrnConexiones& conexiones, const std::string& nombre) {
    std::vector<std::string> nombres;
    conexiones.GetNames(nombres);
    for (const std::string& n : nombres)
        if (SameText(n, nombre))
            return true;
    return false;
}

// Here argv[0] is already the action, since main has skipped the program name and the order. Usage
// mistakes are thrown, while failed operations are reported on the spot and returned as
// kSalidaError.
int Conexion(int argc, char** argv) {
    if (argc < 1)
        throw EUso{"indique agregar, borrar o listar."};
    const std::string accion = argv[0];
    TvrnConexiones conexiones;

    if (accion == "listar") {
        if (argc != 1)
            throw EUso{"listar no lleva más argumentos."};
        std::vector<std::string> nombres;
        conexiones.GetNames(nombres);
        for (const std::string& nombre : nombres) {
            // The getters below describe the current connection, so it must be selected before
            // each row is written.
            conexiones.SetConexionActual(nombre);
            const bool local = conexiones.TipoAcceso() == taLocal;
            // Each row has five fields, whatever the connection. A local one leaves the protocol
            // empty but keeps its tab, so the data folder stays in the fifth column.
            std::cout << nombre << '\t' << (local ? "local" : "remoto") << '\t' << conexiones.ServerName() << '\t'
                      << (local ? "" : NombreProtocolo(conexiones.Protocolo())) << '\t' << conexiones.DirDatos()
                      << '\n';
        }
        // Output may still be buffered; flushing first makes a full disk or a closed pipe show in
        // the stream state, and so in the exit status.
        std::cout.flush();
        return std::cout ? kSalidaOk : kSalidaError;
    }

    if (accion == "borrar") {
        if (argc != 2)
            throw EUso{"indique el nombre de la conexión a borrar."};
        // An unknown name is reported as a failure, and neither Delete nor Save is reached.
        if (!ExisteConexion(conexiones, argv[1])) {
            Error(std::string("la conexión ") + argv[1] + " no existe.");
            return kSalidaError;
        }
        conexiones.Delete(argv[1]);
        conexiones.Save();
        return kSalidaOk;
    }

    if (accion == "agregar") {
        // The action word is skipped, so the only positional word left should be the connection
        // name. "local" is the one flag and takes no value.
        const TLineaOrdenes linea = Analiza(argc - 1, argv + 1, {"servidor", "protocolo", "dir"}, {"local"});
        if (linea.Palabras.size() != 1)
            throw EUso{"indique un solo nombre de conexión."};
        const std::string nombre = linea.Palabras[0];
        const bool local = linea.Tiene("local");
        // Equality catches both mistakes in one test: true and true when both options are given,
        // false and false when neither is.
        if (local == linea.Tiene("servidor"))
            throw EUso{"indique --local o --servidor, uno de los dos."};
        if (local && linea.Tiene("protocolo"))
            throw EUso{"una conexión local no lleva protocolo."};
        // TCP holds when the option is absent. A given value is put in upper case first, so "spx"
        // is accepted as SPX.
        TProtocolo protocolo = prTCP;
        if (linea.Tiene("protocolo")) {
            const std::string p = UpperCase(linea.Valor("protocolo"));
            if (p == "NETBEUI")
                protocolo = prNetBeui;
            else if (p == "SPX")
                protocolo = prSPX;
            else if (p != "TCP")
                throw EUso{"el protocolo debe ser TCP, NETBEUI o SPX."};
        }
        // Adding does not overwrite: an existing connection has to be deleted first, so a repeated
        // command leaves its settings alone.
        if (ExisteConexion(conexiones, nombre)) {
            Error("la conexión " + nombre + " ya existe; bórrela primero para cambiarla.");
            return kSalidaError;
        }
        // A refusal is explained on standard error by the validation's own warning.
        if (!conexiones.Add(nombre, local ? taLocal : taRemoto, linea.Valor("servidor"), protocolo, linea.Valor("dir")))
            return kSalidaError;
        conexiones.Save();
        return kSalidaOk;
    }
    throw EUso{"acción de conexión desconocida: " + accion + "."};
}

int Correo(int argc, char** argv) {
    if (argc < 1)
        throw EUso{"indique certificado-ca o cifrar."};
    const std::string accion = argv[0];

    if (accion == "certificado-ca") {
        // An empty name is refused because empty text is what --sistema stores further down; a
        // script with an unset variable would otherwise drop the configured authorities.
        if (argc != 2 || argv[1][0] == '\0')
            throw EUso{"indique un archivo PEM o --sistema."};
        std::string archivo = argv[1];
        if (archivo != "--sistema") {
            // The programs run from other folders: the setting keeps a full path, to a file
            // they can read.
            char* real = ::realpath(archivo.c_str(), nullptr);
            struct stat st {};
            // The order matters: stat and access need the path that realpath returned, and a null
            // one ends the test first. A folder or a device is refused, as is a file this user
            // cannot read.
            if (real == nullptr || ::stat(real, &st) != 0 || !S_ISREG(st.st_mode) || ::access(real, R_OK) != 0) {
                std::free(real);
                Error("el archivo " + archivo + " no existe o no se puede leer.");
                return kSalidaError;
            }
            // The path is copied into the string before the buffer that realpath allocated is
            // freed.
            archivo = real;
            std::free(real);
        } else {
            // An empty setting means no extra authorities, only those of the system.
            archivo.clear();
        }
        GuardaArchivoCertificadoCACorreo(archivo);
        return kSalidaOk;
    }

    if (accion == "cifrar") {
        if (argc != 1)
            throw EUso{"cifrar no lleva más argumentos."};
        std::string password = LeePassword(kVarPasswordCorreo);
        if (password.empty()) {
            Error("no se recibió la contraseña (variable " + std::string(kVarPasswordCorreo) + " o entrada estándar).");
            return kSalidaError;
        }
        std::string cifrada;
        // The plain password is erased whether the conversion succeeds or throws.
        try {
            cifrada = EncriptaPasswordCuenta(password);
        } catch (...) {
            BorraSecreto(password);
            throw;
        }
        BorraSecreto(password);
        // Only the stored form and a line end go to standard output, so a script can capture it
        // directly.
        std::cout << cifrada << '\n';
        std::cout.flush();
        return std::cout ? kSalidaOk : kSalidaError;
    }
    throw EUso{"acción de correo desconocida: " + accion + "."};
}

} // namespace

// Picks the order from the first word and hands over the rest of the arguments. Errors raised
// below arrive here and become one message and an exit status.
int main(int argc, char** argv) {
    // If the reader of the output closes early, as in a pipe to "head", writing fails and is
    // reported through the exit status instead of the signal ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    SetTituloAplicacion("dbconfig");
    try {
        if (argc < 2)
            throw EUso{"indique archivo, conexion o correo."};
        const std::string orden = argv[1];
        // Help that was asked for goes to standard output with status 0; after a mistake only a
        // short hint is written, to standard error.
        if (orden == "--ayuda" || orden == "--help" || orden == "-h") {
            std::fputs(kUso, stdout);
            return kSalidaOk;
        }
        if (orden == "archivo")
            return EscribeArchivo(argc - 2, argv + 2);
        if (orden == "conexion")
            return Conexion(argc - 2, argv + 2);
        if (orden == "correo")
            return Correo(argc - 2, argv + 2);
        throw EUso{"orden desconocida: " + orden + "."};
    } catch (const EUso& e) {
        // EUso does not derive from std::exception, so it needs its own handler, which also gives
        // it the separate status 2.
        Error(e.Mensaje + " Use dbconfig --ayuda.");
        return kSalidaUso;
    } catch (const std::exception& e) {
        Error(e.what());
        return kSalidaError;
    }
}
