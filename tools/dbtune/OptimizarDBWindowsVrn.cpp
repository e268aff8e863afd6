#include "OptimizarDBWindowsVrn.h"

#include "ArchivoUtilsVrn.h"
#include "ConexionesVrn.h"
#include "ConvertFuncsVrn.h"
#include "CorreoVrn.h"
#include "CuentaEnvioCorreoVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "DateTimeFuncsVrn.h"
#include "DateTimeVrn.h"
#include "ExcepcionesConverBD.h"
#include "FuncionesMantenimientoDB.h"
#include "IBCErrorVrn.h"
#include "ListaDestinatariosEmailVrn.h"
#include "MensajeCorreoVrn.h"
#include "IB_ErrorCodes.h"
#include "InterrupcionVrn.h"
#include "ParametrosCapturaVrn.h"
#include "ProgramaMttoDB.h"
#include "RegexVrn.h"
#include "Utf8Funcs.h"
#include "VrnCommon.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <utility>

namespace vrn {

namespace {

const char* const kSufijoTemporal = "_ANT_TEMP_VRN";
const char* const kSufijoSospechosa = "_RESTAURADA_CON_ERRORES_";
const char* const kSufijoBloqueo = ".dbtune.lock";
const char* const kMarcaEstructura = "%s";
const char* const kNotaEstructura =
    "NOTA: Es necesario contactar a su distribuidor Varenta y compartirle los siguientes detalles:\r\n";
const char* const kAvisoAgente = "Revise que el Agente Servidor de Datos se encuentre en ejecución en el equipo donde "
                                 "están las bases de datos.\r\n";

// The text of several lines that an exception carries: two blanks per level before each entry,
// every entry ended by CR LF.
class TListaNiveles {
public:
    void Agrega(const std::string& texto, int nivel) { FTexto += std::string(2 * nivel, ' ') + texto + "\r\n"; }
    const std::string& Texto() const { return FTexto; }

private:
    std::string FTexto;
};

// Every "After line <digits>" of the agent's text between the bold markers: the script line where
// the structure could not be rebuilt.
std::string ResaltaLineasScript(const std::string& texto) {
    static const TvrnRegex lineaScript(R"(After line \d+)");
    return lineaScript.ReplaceAll(texto, "<vrn_b>$&<!vrn_b>");
}

bool Existe(const std::string& ruta) {
    struct stat st {};
    return ::lstat(ruta.c_str(), &st) == 0;
}

// The size of the file; -1 when it cannot be read.
long long TamanoArchivo(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

std::string ErrorSistema(int error) { return std::strerror(error); }

// Gives `origen` the name `destino` only when nothing has that name: a file is never replaced.
bool RenombraSinSobrescribir(const std::string& origen, const std::string& destino, std::string& error) {
    if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        error = ErrorSistema(errno);
        return false;
    }
    // A file system without that kind of rename: a second name, then the first one goes.
    if (::link(origen.c_str(), destino.c_str()) != 0) {
        error = ErrorSistema(errno);
        return false;
    }
    if (::unlink(origen.c_str()) != 0) {
        error = ErrorSistema(errno);
        ::unlink(destino.c_str());
        return false;
    }
    return true;
}

// The shut-down mode of the database (0 on line), read through the server; -1 with the message
// when it cannot be read. A fully shut-down database refuses every attachment, so that refusal
// counts as shut down.
int ModoShutdown(TvrnFuncionesMantenimientoBD& operaciones, const std::string& tipo, std::string& msg) {
    const std::string ruta = operaciones.GetConexion(tipo, msg, true);
    if (ruta.empty())
        return -1;
    TvrnDADatabase db;
    db.SetLibraryName("fbclient.dll");
    db.SetUseLoginPrompt(false);
    db.DBParams().push_back("user_name=" + operaciones.UserName());
    db.DBParams().push_back("password=" + operaciones.Password());
    db.Options().SetCharset("ISO8859_1");
    db.SetDBName(ruta);
    try {
        db.Connect();
    } catch (const EIBCError& e) {
        if (GetIBErrorCode(e) == ibcodes::DatabaseShutdown)
            return 3;
        msg = e.what();
        return -1;
    }
    int modo = -1;
    try {
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(&db);
        db.SetDefaultTransaction(&tr);
        tr.StartTransaction();
        {
            TvrnDAQuery q;
            q.SetDatabase(&db);
            q.SetTransaction(&tr);
            q.SetSQL({"SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"});
            q.ExecQuery();
            if (q.Active() && !q.Eof())
                modo = q.FieldByName("MON$SHUTDOWN_MODE")->AsInteger();
            q.Close();
        }
        tr.Commit();
    } catch (const std::exception& e) {
        msg = e.what();
    }
    try {
        db.Disconnect();
    } catch (...) {
        // the mode is read; a connection that cannot close cleanly is dropped with the object
    }
    return modo;
}

// The text of an agent call that did not end with the agent's own answer: the task it started may
// still be running on the server.
bool ComunicacionIncierta(const std::string& texto) {
    return texto.find("Se ha perdido la comunicación") != std::string::npos ||
           texto.find("(12029)") != std::string::npos;
}

std::string MarcaTiempoActual() { return FormatoFechaHora("yyyymmdd_hhnnss", Now()); }

} // namespace

// A lock per database: held from the start to the end of its processing; a second run on the
// same database finds it taken. The kernel releases it when the process ends, however it ends, so
// a run that was killed never blocks the next one. The file itself stays: removing it could let
// two runs hold locks on different files of the same name.
//
// The file also records that this program took the database off line, until it is back on line:
// a run that was killed half-way leaves that mark, and the next run knows the shut-down is its own
// to undo rather than an administrator's decision.
class TvrnBloqueoOptimizacion {
public:
    TvrnBloqueoOptimizacion(const std::string& ruta, const std::string& nombre) {
        FFd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd < 0)
            throw EVrnError("No fue posible crear el archivo de bloqueo " + ruta + ": " + ErrorSistema(errno) +
                            ".\r\nEl programa debe ejecutarse en el equipo donde están las bases de datos.");
        if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(FFd);
            FFd = -1;
            if (error == EWOULDBLOCK)
                throw EVrnError("Otra ejecución del programa está optimizando la base de datos " + nombre +
                                " (archivo de bloqueo " + ruta + "); no se procesará.");
            throw EVrnError("No fue posible bloquear el archivo " + ruta + ": " + ErrorSistema(error) + ".");
        }
    }
    ~TvrnBloqueoOptimizacion() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TvrnBloqueoOptimizacion(const TvrnBloqueoOptimizacion&) = delete;
    TvrnBloqueoOptimizacion& operator=(const TvrnBloqueoOptimizacion&) = delete;

    bool FueraDeLineaPorNosotros() const {
        char c = 0;
        return ::pread(FFd, &c, 1, 0) == 1 && c == kMarca;
    }
    // Written before the shut-down is asked for, so that no moment exists where the database is
    // off line by us without the mark.
    void MarcaFueraDeLinea() {
        if (::pwrite(FFd, &kMarca, 1, 0) != 1 || ::fsync(FFd) != 0)
            throw EVrnError("No fue posible escribir en el archivo de bloqueo: " + ErrorSistema(errno) + ".");
    }
    void QuitaMarca() {
        if (::ftruncate(FFd, 0) == 0)
            ::fsync(FFd);
    }

private:
    static constexpr char kMarca = 'F';
    int FFd = -1;
};

bool DestinatariosValidos(const std::string& ADestinatarios) {
    TvrnListaDestinatariosEmail lista;
    std::string motivo;
    return lista.LoadFromString(ADestinatarios, motivo);
}

TvrnOptimizarDBWindows::TvrnOptimizarDBWindows()
    : FFuncionesMantenimientoBD(std::make_unique<TvrnFuncionesMantenimientoBD>()), FMarcaTiempo(MarcaTiempoActual) {
    FDescProcMtto = "optimizaron";
}

TvrnOptimizarDBWindows::~TvrnOptimizarDBWindows() = default;

bool TvrnOptimizarDBWindows::EsTamanoGrande(const std::string& ruta) { return TamanoArchivo(ruta) > kTamanoGrande; }

void TvrnOptimizarDBWindows::SetMarcaTiempo(std::function<std::string()> AMarcaTiempo) {
    FMarcaTiempo = AMarcaTiempo ? std::move(AMarcaTiempo) : MarcaTiempoActual;
}

namespace {

const char* const kAsuntoLog = "Resultado de optimización de base de datos";

std::string LineasSQL(const std::vector<std::string>& lineas) {
    std::string texto;
    for (const std::string& l : lineas)
        texto += l + "\r\n";
    return texto;
}

const std::vector<std::string> kSelectCuentaAvisos = {
    "SELECT",
    "A.DIR_CORREO, A.PASSWORD, A.REFRESH_TOKEN, B.PROVEEDOR_AUTENTICACION,",
    "B.SERVIDOR, B.PUERTO",
    "FROM",
    "CUENTAS_CORREO A",
    "LEFT JOIN",
    "SERVIDORES_CORREO B",
    "ON A.SERVIDOR_CORREO_ID = B.SERVIDOR_CORREO_ID"};
const std::vector<std::string> kCondicionCuentaAvisos = {"WHERE A.TIPO = 'A' ", "AND A.EMPRESA_ID IS NULL"};
const std::vector<std::string> kCondicionCuentaEmpresa = {"WHERE A.TIPO = 'E' "};

// The connection, transaction and data set of the account lookup, closed and freed on every path.
struct TConsultaCuenta {
    TvrnDADatabase Database;
    TvrnDATransaction Transaction;
    TvrnDAQuery Query;
    ~TConsultaCuenta() {
        try {
            Query.Close();
            if (Transaction.Active())
                Transaction.Commit();
        } catch (...) {
            // closing the connection below ends whatever the commit could not
        }
        try {
            if (Database.Connected())
                Database.Disconnect();
        } catch (...) {
            // a connection that cannot close cleanly is dropped
        }
    }
};

} // namespace

bool TvrnOptimizarDBWindows::SendLogEmail(const std::string& ABody) {
    std::string msgError;
    const std::string ruta = FFuncionesMantenimientoBD->GetConexion("KX", msgError, true);
    if (ruta.empty())
        throw EVrnError(msgError);

    TConsultaCuenta c;
    c.Database.SetUseLoginPrompt(false);
    c.Database.DBParams() = {"user_name=" + FDBUser, "password=" + FDBPass};
    c.Database.Options().SetRole("USUARIO_VARENTA");
    c.Database.Options().SetCharset("ISO8859_1");
    c.Database.SetDBName(ruta);
    c.Transaction.SetDefaultDatabase(&c.Database);
    c.Query.SetDatabase(&c.Database);
    c.Query.SetTransaction(&c.Transaction);
    c.Database.Connect();

    auto consulta = [&c](const std::vector<std::string>& condicion) {
        c.Query.Close();
        c.Query.SetSQL({LineasSQL(kSelectCuentaAvisos) + " " + LineasSQL(condicion)});
        if (!c.Transaction.Active())
            c.Transaction.StartTransaction();
        c.Query.ExecQuery();
        return c.Query.Active() && !c.Query.Eof();
    };
    if (!consulta(kCondicionCuentaAvisos) && !consulta(kCondicionCuentaEmpresa)) {
        Mensaje("*** No se encontraron cuentas de correo de avisos en la base de datos de Varenta. No se enviará el "
                "correo.",
                1, ilNormal);
        return false;
    }
    TvrnCuentaEnvioCorreo cuenta;
    cuenta.UserName = c.Query.FieldByName("DIR_CORREO")->AsString();
    const std::string passwordGuardado = c.Query.FieldByName("PASSWORD")->AsString();
    cuenta.RefreshToken = c.Query.FieldByName("REFRESH_TOKEN")->AsString();
    const std::string proveedor = c.Query.FieldByName("PROVEEDOR_AUTENTICACION")->AsString();
    const std::string servidor = c.Query.FieldByName("SERVIDOR")->AsString();
    const std::string puerto = c.Query.FieldByName("PUERTO")->AsString();

    if (proveedor == "N") {
        try {
            cuenta.PassWord = DesencriptaPasswordCuenta(passwordGuardado);
        } catch (const std::exception&) {
            cuenta.PassWord.clear();
        }
        if (cuenta.PassWord.empty()) {
            Mensaje("*** No fue posible desencriptar la contraseña de la cuenta de correo. No se enviará el correo.", 1,
                    ilNormal);
            return false;
        }
    }
    const std::string asunto = FAlias.empty() ? std::string(kAsuntoLog) : std::string(kAsuntoLog) + " - " + FAlias;
    if (proveedor == "G" || proveedor == "M") {
        cuenta.ClaveProveedor = proveedor;
    } else {
        cuenta.ClaveProveedor = "N";
        cuenta.Host = servidor;
        // An account without its server row has no port either; the facade then explains the
        // missing server.
        cuenta.Port = puerto.empty() ? 0 : StrToInt(puerto);
    }
    return EnviaCorreoLog(cuenta, asunto, ABody);
}

bool TvrnOptimizarDBWindows::EnviaCorreoLog(const IVrnConfigServidorCorreo& ACuenta, const std::string& AAsunto,
                                            const std::string& ABody) {
    try {
        TvrnCorreo correo;
        correo.SetArchivoCertificadoCA(ArchivoCertificadoCACorreo());
        correo.ConfigFromInterface(ACuenta);
        TvrnMensajeCorreo mensaje;
        mensaje.NuevoMensaje(true);
        mensaje.SetSubject(AAsunto);
        mensaje.SetBody(SplitTextLines(ABody));
        // The recipients as the program checked them: trimmed, with their names, empty pieces
        // left out.
        TvrnListaDestinatariosEmail lista;
        std::string motivo;
        lista.LoadFromString(FDestinatarios, motivo);
        for (auto it = lista.CreateIterator(); it->HasNext();) {
            const TvrnDestinatarioEmail* d = it->Next();
            mensaje.AgregaDestinatario(d->Nombre(), d->Email());
        }
        std::string descError;
        std::string textoExcepcion;
        if (correo.EnviarEmail(mensaje, descError, textoExcepcion))
            return true;
        Mensaje(" ", 0, ilNormal);
        Mensaje("*** Ocurrió un error el enviar el correo: " + descError, 0, ilNormal);
    } catch (const std::exception& e) {
        Mensaje(" ", 0, ilNormal);
        Mensaje(std::string("*** Ocurrió un error al enviar el correo: ") + e.what(), 0, ilNormal);
    }
    return false;
}

void TvrnOptimizarDBWindows::Mensaje(const std::string& ATexto, int ANivel, TvrnInfoLevel AInfo) {
    EnviaMensajeTexto(ATexto, ANivel, AInfo);
}

int TvrnOptimizarDBWindows::ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& /*DescError*/) {
    int resultado = rpFallo;
    FDesconexionExitosa = false;
    FFueraDeLinea = false;
    FTareaIncierta = false;
    FRestauradaSospechosa = false;
    // The previous database's object goes before the new one takes its connection.
    FFuncionesMantenimientoBD.reset();
    FFuncionesMantenimientoBD = NuevasOperaciones(aConfiguracion);

    FTipoDB = aConfiguracion.GetParamValue("TIPO_DB");
    FDBUser = aConfiguracion.GetParamValue("USER_NAME");
    FDBPass = aConfiguracion.GetParamValue("PASSWORD");
    FRutaGbak = aConfiguracion.GetParamValue("RUTA_GBAK");
    FEmpresa = aConfiguracion.GetParamValue("NOMBRE_BD");
    FEsConfig = FEmpresa == "Config";

    TvrnConexiones conexiones;
    conexiones.Load();
    conexiones.SetConexionActual(aConfiguracion.GetParamValue("CONEXION"));
    FRutaConex = conexiones.DirDatos();
    FLogPath = aConfiguracion.GetParamValue("LOG_PATH");
    FDestinatarios = aConfiguracion.GetParamValue("DESTINATARIOS");
    FAlias = aConfiguracion.GetParamValue("ALIAS");

    auto reporta = [this](const std::string& segunda) {
        Mensaje(" ", 0, ilNormal);
        Mensaje(segunda, 1, ilError);
    };
    try {
        SecuenciaPasos();
        resultado = rpCorrecto;
    } catch (const TvrnExceptionBDUsuariosConectados& e) {
        reporta(e.what());
        resultado = rpOcupada;
    } catch (const TvrnExceptionEstructuraBD& e) {
        std::string texto = e.what();
        const std::size_t lineaDos = texto.find("\r\n");
        const std::size_t marca = texto.find(kMarcaEstructura, lineaDos == std::string::npos ? 0 : lineaDos);
        if (marca != std::string::npos)
            texto.replace(marca, std::strlen(kMarcaEstructura), kNotaEstructura);
        reporta(texto);
    } catch (const TvrnExceptionBDShutdown& e) {
        reporta(e.what());
    } catch (const TvrnExceptionRecuperarSysdbaPass& e) {
        reporta(e.what());
    } catch (const TvrnExceptionGbak& e) {
        reporta(e.what());
    } catch (const TvrnExceptionOperacionesArchivo& e) {
        reporta(e.what());
    } catch (const TvrnExceptionBDDiagnosticar& e) {
        reporta(e.what());
    } catch (const TvrnExceptionGbakRutaIncorrecta& e) {
        reporta(e.what());
    } catch (const EVrnInterrupcion& e) {
        // A stop asked for by a signal, wherever it found the run: no failure of the database.
        reporta(std::string("*** ") + e.what());
    } catch (const std::exception& e) {
        reporta(
            std::string("*** No fue posible terminar el proceso de optimización. Ocurrió el siguiente error: \r\n") +
            e.what());
    } catch (...) {
        Limpieza();
        LiberaBloqueo();
        throw;
    }
    Limpieza();
    LiberaBloqueo();
    return resultado;
}

void TvrnOptimizarDBWindows::SecuenciaPasos() {
    const std::string& nombre = FEmpresa;
    IniciaEmpresa();
    const char separador = SeparadorRuta ? SeparadorRuta : '/';
    PreparaRutas(separador);
    RevisaServidorPrincipal();
    RevisaFueraDeLineaPrevio();

    // Between steps a stop asked for by a signal ends the sequence; the clean-up then puts the
    // database back in order as after any failure.
    RevisaInterrupcion();
    FueraDeLinea(true);

    RevisaInterrupcion();
    Diagnostico("Diagnosticando base de datos " + nombre + "...",
                "*** Se presentó un error al diagnosticar la base de datos " + nombre + ".");

    RevisaInterrupcion();
    ValidaEstructura();

    if (EsTamanoGrande(FRutaBDActual))
        Mensaje("La optimización de esta empresa puede tardar más tiempo de lo normal debido a su tamaño.", 0,
                ilNormal);

    ApartaSobrante();
    TvrnArchivoUtils::AsegurarCarpetaComoSuPadre(TvrnArchivoUtils::CarpetaDeRuta(FRutaRespaldo, separador));

    RevisaInterrupcion();
    Respalda();

    Mensaje("Moviendo la base de datos " + nombre + " original al archivo " + FRutaArchivarBDActual + "..." +
            "VRN_NO_SALTAR_LINEA");
    FNombreBDShutdown = nombre + kSufijoTemporal;
    Mensaje("ok");

    RevisaInterrupcion();
    Restaura();

    DiagnosticaRestaurada();
    EnLinea();

    Mensaje("El proceso de optimización terminó correctamente.");
}

void TvrnOptimizarDBWindows::IniciaEmpresa() {
    const std::string& nombre = FEmpresa;
    Mensaje("Optimización de " + nombre + ":", 0, ilInformacion);
    FNombreBDShutdown = nombre;
    // The name becomes part of file names: a name that could reach another folder is refused
    // before any path exists.
    if (!FEsConfig && !NombreEmpresaEsSeguro(nombre))
        throw EVrnError("El nombre de la empresa \"" + ControlesVisibles(nombre) +
                        "\" no puede usarse como nombre de archivo; no se procesará.");
}

void TvrnOptimizarDBWindows::PreparaRutas(char ASeparador) {
    const std::string& nombre = FEmpresa;
    const std::string sep(1, ASeparador);
    const std::string carpeta = FEsConfig ? FRutaConex + "System" + sep : FRutaConex;
    FRutaBDActual = carpeta + nombre + ".fdb";
    FRutaRestaurar = FRutaBDActual;
    FRutaArchivarBDActual = carpeta + nombre + kSufijoTemporal + ".fdb";
    FRutaRespaldo =
        FRutaConex + "Respaldos" + sep + (FEsConfig ? "System" + sep : std::string()) + nombre + "_MANTENIMIENTO.fbk";

    FBloqueo = std::make_unique<TvrnBloqueoOptimizacion>(carpeta + nombre + kSufijoBloqueo, nombre);
}

void TvrnOptimizarDBWindows::RevisaServidorPrincipal() {
    std::string msg;
    if (!FFuncionesMantenimientoBD->CorrespondeConexionConFirebirdPrincipal(msg))
        throw EVrnError(msg);
}

void TvrnOptimizarDBWindows::RevisaFueraDeLineaPrevio() {
    const std::string& nombre = FEmpresa;
    // Someone shut this database down before the run: bringing it back on line afterwards would
    // undo their decision, leaving it off line would leave a half-known state. It is left alone.
    std::string msg;
    const int modo = ModoShutdown(*FFuncionesMantenimientoBD, FTipoDB, msg);
    if (modo < 0)
        throw EVrnError("No fue posible revisar si la base de datos " + nombre + " está en línea:\r\n" + msg);
    if (modo > 0 && FBloqueo->FueraDeLineaPorNosotros()) {
        // A run of this program that did not finish left it off line: it is this run's to finish.
        // The agent may have left it in a stricter shut-down than the one the steps work in.
        FFueraDeLinea = true;
        Mensaje("La base de datos " + nombre +
                " quedó fuera de línea por una optimización anterior que no terminó; "
                "se procesará de nuevo.");
        msg.clear();
        if (!FFuncionesMantenimientoBD->SetMantenimientoDB(FTipoDB, msg))
            throw TvrnExceptionBDShutdown("*** Se presentó un error al poner fuera de línea " + nombre + ".\r\n" + msg);
    } else if (modo > 0)
        throw EVrnError("La base de datos " + nombre +
                        " ya estaba fuera de línea al iniciar su optimización; no se procesará. Póngala en línea y "
                        "vuelva a ejecutar el proceso.");
}

void TvrnOptimizarDBWindows::ValidaEstructura() {
    const std::string& nombre = FEmpresa;
    Mensaje("Validando estructura de la base de datos " + nombre +
            (FEsConfig ? std::string() : std::string(" [esto puede tardar unos minutos]")) + "..." +
            "VRN_NO_SALTAR_LINEA");
    EnLinea();
    std::string msg;
    if (!FFuncionesMantenimientoBD->ValidarEstructuraDB(FTipoDB, msg)) {
        const std::string aviso = msg.find("(12029)") != std::string::npos ? kAvisoAgente : "";
        throw TvrnExceptionEstructuraBD(ResaltaLineasScript("*** Ocurrió un error al validar la estructura de la base "
                                                            "de datos " +
                                                            nombre + "." + "\r\n" + aviso + kMarcaEstructura + msg));
    }
    FueraDeLinea(false);
    Mensaje("ok");
}

void TvrnOptimizarDBWindows::Respalda() {
    const std::string& nombre = FEmpresa;
    Mensaje("Respaldando la base de datos " + nombre + "..." + "VRN_NO_SALTAR_LINEA");
    std::string msg;
    // A stop while the agent works leaves its task running on the server.
    FTareaIncierta = true;
    if (!FFuncionesMantenimientoBD->RespaldarConGbak(FTipoDB, FRutaRespaldo, FRutaArchivarBDActual, true, msg)) {
        FTareaIncierta = ComunicacionIncierta(msg) || Interrumpido();
        throw TvrnExceptionGbak("*** Ocurrió un error al respaldar la base de datos " + nombre + "." + "\r\n" + msg);
    }
    FTareaIncierta = false;
    Mensaje("ok");
}

void TvrnOptimizarDBWindows::Restaura() {
    const std::string& nombre = FEmpresa;
    Mensaje("Restaurando respaldo de base de datos " + nombre + "..." + "VRN_NO_SALTAR_LINEA");
    std::string msg;
    FTareaIncierta = true;
    if (!FFuncionesMantenimientoBD->RestaurarConGbak(FTipoDB, FRutaRespaldo, FRutaArchivarBDActual, true, msg, false)) {
        FTareaIncierta = ComunicacionIncierta(msg) || Interrumpido();
        throw TvrnExceptionGbak("*** Ocurrió un error al restaurar la base de datos " + nombre + "." + "\r\n" + msg);
    }
    FTareaIncierta = false;
    // The agent put the restored copy at the database's path, still shut down: nobody works in it
    // before its diagnosis passes. The previous database keeps its second name, shut down too.
    Mensaje("ok");
}

void TvrnOptimizarDBWindows::DiagnosticaRestaurada() {
    const std::string& nombre = FEmpresa;
    bool corrio = false;
    try {
        RevisaInterrupcion();
        Diagnostico("Diagnosticando base de datos " + nombre + " recién restaurada...",
                    "*** Se presentó un error al diagnosticar la base de datos" + nombre + " recién restaurada.",
                    &corrio);
    } catch (const TvrnExceptionBDDiagnosticar&) {
        // Put right in the clean-up, after the failure itself is reported. A diagnosis that could
        // not start (someone attached to the copy first, say) says nothing against the copy, which
        // the agent validated before the swap: it stays, with whatever that someone wrote in it.
        // One that ran into damage it could not get past did say something.
        const int error = FFuncionesMantenimientoBD->UltimoErrorValidacion();
        if (corrio) {
            FRestauradaSospechosa = true;
        } else if (error != 0 && error != ibcodes::DatabaseShutdown && error != ibcodes::LockTimeout &&
                   error != ibcodes::BadDpbContent) {
            FRestauradaSospechosa = true;
            FValidacionInterrumpida = true;
        } else {
            FRestauradaSinDiagnostico = true;
        }
        throw;
    } catch (...) {
        FRestauradaSinDiagnostico = true;
        throw;
    }
}

void TvrnOptimizarDBWindows::FueraDeLinea(bool AConMensajes) {
    const std::string& nombre = FEmpresa;
    if (AConMensajes)
        Mensaje("Poniendo fuera de línea la base de datos " + nombre + "..." + "VRN_NO_SALTAR_LINEA");
    std::string msg;
    bool usuariosConectados = false;
    FBloqueo->MarcaFueraDeLinea();
    FDesconexionExitosa = FFuncionesMantenimientoBD->SetShutDownDB(FTipoDB, msg, usuariosConectados);
    if (!FDesconexionExitosa) {
        TListaNiveles lista;
        lista.Agrega("Se presentó un error al poner fuera de línea " + nombre + ".", 1);
        lista.Agrega(msg, 2);
        if (usuariosConectados) {
            std::vector<std::string> usuarios;
            std::string msgUsuarios;
            if (FFuncionesMantenimientoBD->ObtenerUsuariosConectados(FTipoDB, usuarios, msgUsuarios)) {
                std::string nombres;
                for (std::size_t i = 0; i < usuarios.size(); ++i)
                    nombres += (i ? ", " : "") + usuarios[i];
                lista.Agrega("Se detectaron los siguientes usuarios conectados:", 2);
                lista.Agrega(nombres, 3);
                throw TvrnExceptionBDUsuariosConectados(lista.Texto());
            }
            lista.Agrega(msgUsuarios, 2);
        }
        throw TvrnExceptionBDShutdown(lista.Texto());
    }
    FFueraDeLinea = true;
    if (AConMensajes)
        Mensaje("ok");
}

void TvrnOptimizarDBWindows::EnLinea() {
    std::string msg;
    if (!FFuncionesMantenimientoBD->DeleteShutDownDB(FTipoDB, msg)) {
        TListaNiveles lista;
        lista.Agrega("*** Se presentó un error al poner en línea la base de datos respaldada.", 1);
        lista.Agrega(msg, 2);
        throw TvrnExceptionBDShutdown(lista.Texto());
    }
    FFueraDeLinea = false;
}

void TvrnOptimizarDBWindows::Diagnostico(const std::string& AProgreso, const std::string& AEncabezado, bool* ACorrio) {
    Mensaje(AProgreso + "VRN_NO_SALTAR_LINEA");
    std::vector<std::string> informe;
    const bool corrio = FFuncionesMantenimientoBD->DiagnosticarDB(FTipoDB, informe);
    if (ACorrio)
        *ACorrio = corrio;
    if (!corrio || (!informe.empty() && !informe.front().empty())) {
        TListaNiveles lista;
        lista.Agrega(AEncabezado, 1);
        for (const auto& linea : informe)
            if (!linea.empty())
                lista.Agrega(linea, 2);
        throw TvrnExceptionBDDiagnosticar(lista.Texto());
    }
    Mensaje("ok");
}

void TvrnOptimizarDBWindows::ApartaSobrante() {
    if (!Existe(FRutaArchivarBDActual))
        return;
    // The leftover may be the only good copy of an earlier run: it keeps a name of its own.
    const std::string base = FRutaArchivarBDActual.substr(0, FRutaArchivarBDActual.size() - 4) + "_" + FMarcaTiempo();
    std::string destino = base + ".fdb";
    for (int n = 2; Existe(destino); ++n)
        destino = base + "_" + std::to_string(n) + ".fdb";
    std::string error;
    if (!RenombraSinSobrescribir(FRutaArchivarBDActual, destino, error))
        throw TvrnExceptionOperacionesArchivo("*** No fue posible conservar el archivo " + FRutaArchivarBDActual +
                                              " de una optimización anterior como " + destino + ": " + error +
                                              ".\r\nNo se continuará para no sobrescribirlo.");
    Mensaje("Se encontró el archivo " + FRutaArchivarBDActual + " de una optimización anterior; se conservó como " +
            destino + ".");
}

void TvrnOptimizarDBWindows::DevuelveAnterior(const std::string& AMotivo) {
    const std::string& nombre = FEmpresa;
    // Nobody may be working on the copy while it leaves the path: someone who attached to it since
    // the diagnosis (the shut-down admits one) would lose their work with it. The full shut-down
    // admits nobody, and is refused while anybody is attached.
    std::string msg;
    bool usuarios = false;
    // A validation that broke off on damage can leave the server holding the attachment it made
    // for it, for good (Firebird 3 does after a page it takes for encrypted). That one is the
    // tools' own: it is ended. Whoever else is in such a copy keeps what they committed in it, in
    // the file set aside.
    const bool cerrada =
        FFuncionesMantenimientoBD->SetShutDownDBCompleto(FTipoDB, msg, usuarios) ||
        (FValidacionInterrumpida && FFuncionesMantenimientoBD->SetShutDownDBCompleto(FTipoDB, msg, usuarios, true));
    if (!cerrada) {
        Mensaje("*** No fue posible retirar la base de datos restaurada de " + nombre + " (" + AMotivo + "): " + msg, 1,
                ilError);
        Mensaje("La base de datos restaurada sigue en " + FRutaBDActual + " y la anterior está en " +
                    FRutaArchivarBDActual + ".",
                1, ilError);
        return;
    }
    const std::string sospechosa = TvrnArchivoUtils::CarpetaDeRuta(FRutaBDActual, SeparadorRuta ? SeparadorRuta : '/') +
                                   nombre + kSufijoSospechosa + FMarcaTiempo() + ".fdb";
    // The suspect copy gets its second name first, so the path is never empty.
    if (::link(FRutaBDActual.c_str(), sospechosa.c_str()) != 0) {
        const std::string error = ErrorSistema(errno);
        FFueraDeLinea = true;
        Mensaje("*** No fue posible conservar la base de datos restaurada de " + nombre + " como " + sospechosa + ": " +
                    error,
                1, ilError);
        Mensaje("La base de datos restaurada sigue en " + FRutaBDActual + " y la anterior está en " +
                    FRutaArchivarBDActual + ".",
                1, ilError);
        return;
    }
    if (::rename(FRutaArchivarBDActual.c_str(), FRutaBDActual.c_str()) != 0) {
        const std::string error = ErrorSistema(errno);
        ::unlink(sospechosa.c_str());
        FFueraDeLinea = true;
        Mensaje("*** No fue posible devolver la base de datos anterior de " + nombre + " a " + FRutaBDActual + ": " +
                    error,
                1, ilError);
        Mensaje("La base de datos restaurada sigue en " + FRutaBDActual + " y la anterior está en " +
                    FRutaArchivarBDActual + ".",
                1, ilError);
        return;
    }
    // The previous database is back at its path, still shut down from the start of the run.
    FFueraDeLinea = true;
    FNombreBDShutdown = nombre;
    Mensaje("La base de datos restaurada de " + nombre + " no se usará (" + AMotivo +
                "): la base de datos anterior volvió a " + FRutaBDActual + " y la copia restaurada se conservó como " +
                sospechosa + ".",
            1, ilError);
}

void TvrnOptimizarDBWindows::LiberaBloqueo() {
    if (FBloqueo && !FFueraDeLinea)
        FBloqueo->QuitaMarca();
    FBloqueo.reset();
}

bool TvrnOptimizarDBWindows::PonEnLineaCuandoHayaTurno(std::string& AMsgError) {
    // In the single-user shut-down of the agent's backup the one attachment the server admits
    // blocks every change of state while it lasts: the backup of an agent that died goes on to its
    // end, or someone took the place. Both leave in time.
    // The agent's swap holds the database the same way for a moment. What counts is the state the
    // server reports afterwards, not the answer to the request: the log must say what is true.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaTurnoMs);
    for (;;) {
        AMsgError.clear();
        if (FFuncionesMantenimientoBD->DeleteShutDownDB(FTipoDB, AMsgError)) {
            std::string msgModo;
            const int modo = ModoShutdown(*FFuncionesMantenimientoBD, FTipoDB, msgModo);
            if (modo <= 0)
                return true;
            AMsgError = "el servidor la mantiene fuera de línea.";
        } else if (AMsgError.rfind("Error #" + std::to_string(ibcodes::DatabaseShutdown) + " ", 0) != 0) {
            // The runner names the server's error number in its text: "Error #<number> al accesar...".
            return false;
        }
        if (std::chrono::steady_clock::now() >= limite)
            return false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void TvrnOptimizarDBWindows::Limpieza() {
    const std::string& nombre = FEmpresa;
    // Nothing here may end the run: a message that cannot be delivered must not keep the database
    // off line.
    try {
        if (FRestauradaSospechosa)
            DevuelveAnterior("la copia restaurada no pasó el diagnóstico");
        else if (FRestauradaSinDiagnostico)
            Mensaje("La base de datos restaurada de " + nombre + " se conserva en " + FRutaBDActual +
                        " sin que se completara su diagnóstico (el Agente Servidor de Datos la validó antes de ponerla "
                        "en su lugar, y alguien pudo haber trabajado en ella). La base de datos anterior está en " +
                        FRutaArchivarBDActual + ".",
                    1, ilError);
    } catch (...) {
    }
    const bool estabaFuera = FFueraDeLinea;
    std::string msg;
    if (estabaFuera && PonEnLineaCuandoHayaTurno(msg))
        FFueraDeLinea = false;
    try {
        // The agent replaces a database only while it is still shut down as its backup left it:
        // once back on line, the database is safe from a task that outlived the connection.
        // The agent swaps its copy in only while it holds the database in the full shut-down it
        // was handed, so a database seen on line here is never replaced afterwards; whether the
        // swap came first shows in the second name, which the run cleared at its start.
        if (FTareaIncierta && Existe(FRutaArchivarBDActual))
            Mensaje("La comunicación con el Agente Servidor de Datos se interrumpió, pero el agente llegó a poner la "
                    "base de datos restaurada en " +
                        FRutaBDActual + ", sin el diagnóstico de este proceso; la anterior está en " +
                        FRutaArchivarBDActual + ".",
                    1, ilError);
        else if (FTareaIncierta)
            Mensaje("La comunicación con el Agente Servidor de Datos se interrumpió y su tarea puede seguir en curso; "
                    "no se movió ningún archivo. La base de datos está en " +
                        FRutaBDActual +
                        (!FFueraDeLinea
                             ? std::string(" y volvió a estar en línea, por lo que el agente ya no la reemplazará.")
                             : "; si el agente llega a terminar la restauración, la anterior quedará en " +
                                   FRutaArchivarBDActual + "."),
                    1, ilError);
        if (estabaFuera && !FFueraDeLinea)
            Mensaje("La base de datos " + nombre + " se puso nuevamente en línea.", 1, ilNormal);
        else if (estabaFuera)
            Mensaje("*** No fue posible poner nuevamente en línea la base de datos " + nombre + ": " + msg, 1, ilError);
    } catch (...) {
    }
}

} // namespace vrn
