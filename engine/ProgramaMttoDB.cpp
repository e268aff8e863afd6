/*
 * Takes a maintenance program from its command-line arguments to its exit code.
 * EjecutaProgramaMtto picks the program's row in kProgramas and hands it to a TCuerpo, whose
 * Ejecuta checks the arguments, prepares the log, reads the configuration, fills the manager's
 * list, runs it and closes down in Termina. The preparation steps say what went wrong and return
 * false, which skips the run but not the closing. The optimization program can go on without a
 * log, while the others stop if theirs cannot be opened. The code is 1 once a run took place and 0
 * when it did not, unless a signal arrived, which decides the code itself.
 */
#include "ProgramaMttoDB.h"

#include "ArchivoConfigMttoDB.h"
#include "ConexionesVrn.h"
#include "DateTimeFuncsVrn.h"
#include "DateTimeVrn.h"
#include "DialogsSp.h"
#include "FuncionesMantenimientoDB.h"
#include "InterrupcionVrn.h"
#include "MttoDBMgrVrn.h"
#include "ObserverTextFileVrn.h"
#include "ParametrosCapturaVrn.h"
#include "Strings.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"
#include "VersionesSis.h"
#include "VrnCommon.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace vrn {

namespace {

// DatosPrograma uses the enum value as index, so the rows must stay in the order of TvrnPrograma.
// The two numbers are the accepted argument counts and must agree with the usage text: dbtune
// takes the configuration file and up to three optional arguments, hence 1 and 4. Process type and
// version are compared for equality with those of the configuration file.
const TvrnDatosPrograma kProgramas[] = {
    {pgOptimizar, "dbtune", 1, 4,
     "uso: dbtune.exe <archivo de configuracion> [<ruta para archivo log>] [<destinatarios de correo>] [<alias>]",
     "O", "1.1", "optimizar_", "yyyymmdd_hhnnss"},
    {pgConvertir, "dbconvert", 1, 2, "uso: dbconvert.exe <archivo de configuracion> [<ruta para archivo log>]", "C",
     "1.1", "convertir_", "yyyymmdd_hhnn"},
    {pgReorganizar, "dbreorg", 1, 2, "uso: dbreorg.exe <archivo de configuracion> [<ruta para archivo log>]", "R",
     "1.0", "reorganizar_", "yyyymmdd_hhnn"},
    {pgDiagnosticar, "dbdiagnose", 1, 2, "uso: dbdiagnose.exe <archivo de configuracion> [<ruta para archivo log>]",
     "D", "1.0", "diagnosticar_", "yyyymmdd_hhnn"},
};

const char* const kErrorLectura = "No fue posible leer el archivo de configuración.\r\n";

// Lines written straight to standard output (UTF-8, LF line ends), outside any observer. A text
// of several lines (an exception's message lines are joined by CR LF) leaves no CR there.
void Consola(const std::string& texto) {
    std::string linea = ConsoleLineEnds(texto) + "\n";
    // Written by length, so a percent sign in the text has no special meaning, and flushed at once
    // so that the line keeps its place among later output.
    std::fwrite(linea.data(), 1, linea.size(), stdout);
    std::fflush(stdout);
}

// A folder of that name, or a path that stat cannot examine, counts as no file.
bool ExisteArchivo(const std::string& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ExisteCarpeta(const std::string& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/logs" and "/logs/" both give "/logs/". The callers rule out an empty folder first, since that
// would come out as "/", the root.
std::string ConSeparadorFinal(const std::string& carpeta) {
    return (!carpeta.empty() && carpeta.back() == '/') ? carpeta : carpeta + "/";
}

// The entry of the list that names `nombre` in any letter case; nullptr when none does.
const std::string* BuscaEmpresa(const std::vector<std::string>& lista, const std::string& nombre) {
    // The result points into the list, so it is good only while the list stays unchanged.
    for (const auto& n : lista)
        if (SameText(n, nombre))
            return &n;
    return nullptr;
}

bool Contiene(const std::vector<std::string>& lista, const std::string& nombre) {
    return BuscaEmpresa(lista, nombre) != nullptr;
}

// One program run: the objects of the body and the outputs of its own texts.
class TCuerpo {
public:
    // Row, arguments and environment are kept as references and must outlive this object.
    TCuerpo(const TvrnDatosPrograma& datos, const std::vector<std::string>& args, TvrnEntornoPrograma& entorno)
        : D(datos), Args(args), E(entorno) {}

    int Ejecuta();

private:
    bool EsOptimizacion() const { return D.Programa == pgOptimizar; }
    // A missing argument reads as an empty one, so the steps treat both alike.
    std::string Argumento(std::size_t i) const { return i < Args.size() ? Args[i] : std::string(); }
    std::string NombreLog(const std::string& carpeta, const std::string& alias) const;
    // The body's own texts: whole, through Update(text), not split or indented by the manager.
    void SalidaError(const std::string& texto);
    bool PreparaLogOptimizacion();
    bool PreparaLog();
    bool LeeConfiguracion();
    bool ArmaListaBasesDatos();
    bool RevisaOpcionesReorganizacion();
    void PasoCorreo();
    void Termina();

    const TvrnDatosPrograma& D;
    const std::vector<std::string>& Args;
    TvrnEntornoPrograma& E;

    std::unique_ptr<TvrnFuncionesMantenimientoBD> Operaciones;
    std::unique_ptr<TvrnParametrosCaptura> Parametros;
    IvrnProcesoMttoDBPtr Proceso;
    std::vector<std::string> Empresas;
    std::unique_ptr<TvrnArchivoConfigMttoDB> Config;
    std::unique_ptr<TvrnMttoDBMgr> Manager;
    std::unique_ptr<TvrnObserverTextFile> Log;
    IvrnTextObserverPtr Consola_;
    IvrnTextObserverPtr Memoria;
    bool LogAbierto = false;
    std::string ArchivoLog; // empty: the log goes to standard output
    std::string Ignoradas;
    int Agregadas = 0;
};

// For the optimization program, folder "/logs" and alias "norte" give "/logs/optimizar_norte_"
// followed by the time stamp and ".log". Without an alias its underscore goes too.
std::string TCuerpo::NombreLog(const std::string& carpeta, const std::string& alias) const {
    std::string nombre = ConSeparadorFinal(carpeta) + D.PrefijoLog;
    if (!alias.empty())
        nombre += alias + "_";
    return nombre + FormatoFechaHora(D.FormatoFechaLog, Now()) + ".log";
}

// Writes directly to the outputs, so it works even when the manager has no observers. Outside the
// optimization program the log is the only destination, and before it is open nothing is written,
// which is why the earliest failures use Consola.
void TCuerpo::SalidaError(const std::string& texto) {
    if (Log && LogAbierto)
        Log->Update(texto);
    if (EsOptimizacion()) {
        if (Consola_)
            Consola_->Update(texto);
        if (Memoria)
            Memoria->Update(texto);
    }
}

// A wrong folder, a wrong address or a log that cannot be created each produce a notice and never
// end the program: the result is true in every case.
bool TCuerpo::PreparaLogOptimizacion() {
    std::string carpeta = Argumento(1);
    if (carpeta.empty() || !ExisteCarpeta(carpeta)) {
        Consola("La ruta para archivar logs está incorrecta, se continuará sin registrar el log.");
        carpeta.clear();
    }
    if (!carpeta.empty()) {
        // Observers are served in this order: log, console, memory. Without a usable folder none
        // is registered and the manager's lines reach nobody, though SalidaError still reaches
        // console and memory.
        Manager->RegisterObserver(NonOwningObserver(Log.get()));
        if (Consola_)
            Manager->RegisterObserver(Consola_);
        if (Memoria)
            Manager->RegisterObserver(Memoria);
    }
    std::string destinatarios = Argumento(2);
    if (!destinatarios.empty() && E.ValidaDestinatarios && !E.ValidaDestinatarios(destinatarios)) {
        std::vector<std::string> piezas;
        SplitToList(destinatarios, ";", piezas);
        int noVacias = 0;
        // Counts the pieces that are not blank to choose between the singular and the plural
        // notice: "uno; ;" has one and gets the singular, "uno;dos" has two and gets the plural.
        // Either way the whole list is given up, not just the wrong piece.
        for (const auto& p : piezas)
            if (!Trim(p).empty())
                ++noVacias;
        if (noVacias < 2) {
            Consola("La dirección de correo electrónico está incorrecta, no se enviará el correo.");
        } else {
            Consola("");
            Consola("Una de las direcciones de correo electrónico está incorrecta, no se enviará el correo.");
        }
        destinatarios.clear();
    }
    Parametros->SetParamValue("DESTINATARIOS", destinatarios);
    Parametros->SetParamValue("ALIAS", Argumento(3));
    if (!carpeta.empty()) {
        Parametros->SetParamValue("LOG_PATH", ConSeparadorFinal(carpeta));
        try {
            ArchivoLog = NombreLog(carpeta, Argumento(3));
            Log->CreaArch(ArchivoLog);
            LogAbierto = true;
        } catch (const std::exception& e) {
            // The log cannot be written: the run goes on with the console and memory copies.
            Consola(e.what());
        }
    }
    Manager->SetProcesoMttoDB(Proceso);
    return true;
}

// The log is required here, so a failure to create it ends the program before the configuration is
// read. Without a folder argument the file name stays empty, which sends the log to standard
// output. A wrong folder is not checked beforehand; it shows when CreaArch raises.
bool TCuerpo::PreparaLog() {
    const std::string carpeta = Argumento(1);
    try {
        ArchivoLog = carpeta.empty() ? std::string() : NombreLog(carpeta, "");
        Log->CreaArch(ArchivoLog);
        LogAbierto = true;
    } catch (const std::exception& e) {
        Consola(e.what());
        return false;
    }
    Manager->RegisterObserver(NonOwningObserver(Log.get()));
    Manager->SetProcesoMttoDB(Proceso);
    return true;
}

// File, process type and version are checked in that order, and nothing is stored until all three
// pass. A file of type "C" given to dbtune, which expects "O", is refused even if it reads well.
bool TCuerpo::LeeConfiguracion() {
    std::string msg;
    if (!Config->LeerDesdeArchivo(Argumento(0), msg)) {
        SalidaError(msg);
        return false;
    }
    if (Config->TipoProceso() != D.TipoProceso) {
        SalidaError(std::string(kErrorLectura) + "El archivo de configuración es para otro proceso.");
        return false;
    }
    if (Config->VersionArchivo() != D.VersionArchivo) {
        SalidaError(std::string(kErrorLectura) +
                    "La versión del archivo de configuración no es compatible con la versión actual del programa.");
        return false;
    }
    // The credentials go to two places: the bag feeds the objects that the process makes for each
    // database, while Operaciones needs them here to connect and list the companies.
    Parametros->SetParamValue("USER_NAME", Config->UserName());
    Parametros->SetParamValue("PASSWORD", Config->Password());
    Parametros->SetParamValue("CONEXION", Config->Conexion());
    Parametros->SetParamValue("TIPO_DB", Config->TipoDB());
    Operaciones->SetNombreConexion(Config->Conexion());
    Operaciones->SetPassword(Config->Password());
    Operaciones->SetUserName(Config->UserName());
    if (D.Programa == pgConvertir) {
        Parametros->SetParamValue("OPTIMIZAR", Config->Optimizar());
        Parametros->SetParamValue("VALIDAR_ESTRUCTURA", Config->ValidarEstructura());
    }

    if (!Operaciones->InicializaConexion(Config->Conexion(), msg)) {
        SalidaError(msg);
        return false;
    }
    // The connection is dereferenced only after InicializaConexion succeeded. ServidorServicios is
    // not a member: it keeps its value after this object is gone, and it is set before any
    // database is processed.
    TvrnConexiones& conexion = *Operaciones->Conexion();
    ServidorServicios = ServidorServiciosDe(conexion.TipoAcceso() == taLocal, conexion.ServerName());
    return true;
}

// Fills the manager's list and keeps Agregadas in step with it. For type "KX" the list is the
// single entry "Config" and the companies are not read at all.
bool TCuerpo::ArmaListaBasesDatos() {
    if (Config->TipoDB() == "KX") {
        Manager->AgregaEmpresa("Config");
        ++Agregadas;
        return true;
    }
    std::string msg;
    const bool leida = Operaciones->GetAllEmpresas(Empresas, msg);
    // dbreorg judges the reading by its error text.
    if (D.Programa == pgReorganizar ? !msg.empty() : !leida) {
        SalidaError(msg);
        return false;
    }

    // A refused name is reported and skipped while the rest go on. Agregadas counts accepted
    // names, so if all are refused it stays 0 and Ejecuta starts no run.
    auto agrega = [&](const std::string& nombre) {
        if (NombreEmpresaEsSeguro(nombre)) {
            Manager->AgregaEmpresa(nombre);
            ++Agregadas;
        } else
            SalidaError("La empresa \"" + ControlesVisibles(nombre) +
                        "\" tiene un nombre corto que no puede usarse como nombre de archivo; no se procesará.");
    };
    // "S" takes the selected companies, "T" all registered ones and "X" all but the selected. With
    // NORTE, SUR and ESTE registered and "sur" selected, "S" gives SUR, "T" gives the three and
    // "X" gives NORTE and ESTE. Another value adds nothing and still returns true, and the empty
    // list then keeps the run from starting.
    const std::string grupo = Config->TipoGrupo();
    const std::vector<std::string>& seleccionadas = Config->Empresas();
    if (grupo == "S") {
        for (const auto& nombre : seleccionadas) {
            // The selection is compared without regard to case, but the database file is named
            // after the company as the configuration database holds it.
            if (const std::string* registrada = BuscaEmpresa(Empresas, nombre)) {
                agrega(*registrada);
            } else {
                // Selected companies that are no longer registered are gathered one to a line, and
                // Ejecuta reports them together in one text.
                if (!Ignoradas.empty())
                    Ignoradas += "\r\n";
                Ignoradas += "  " + ControlesVisibles(nombre);
            }
        }
    } else if (grupo == "T" || grupo == "X") {
        if (Empresas.empty()) {
            SalidaError("No fue posible iniciar el proceso.\r\nAún no se registran empresas en la Administración del "
                        "Sistema.");
            return false;
        }
        bool alguna = false;
        for (const auto& nombre : Empresas) {
            if (grupo == "X" && Contiene(seleccionadas, nombre))
                continue;
            // Set before the name is checked: a list whose remaining names are all refused has its
            // own messages and must not be reported as if every company had been excluded.
            alguna = true;
            agrega(nombre);
        }
        if (!alguna) {
            SalidaError("No es posible iniciar el proceso.\r\nSe seleccionaron todas las empresas en la lista.");
            return false;
        }
    }
    return true;
}

// Garbage collection or index work must be "S"; a diagnosis alone is not enough to start. Any
// value other than "S" counts as not chosen.
bool TCuerpo::RevisaOpcionesReorganizacion() {
    if (Config->RecolectarBasura() != "S" && Config->OptimizarIndices() != "S") {
        SalidaError("No es posible iniciar el proceso.\r\nIndique por lo menos alguna de las siguientes "
                    "opciones:\r\n-Recolectar basura\r\n-Optimizar índices");
        return false;
    }
    // Index work and validation need the database off line.
    std::string desconectar = Config->Desconectar();
    // This overrides the configuration: "N" for disconnecting together with "S" for indexes is
    // stored as "S". The configured value stands when garbage collection is the only task.
    if (Config->OptimizarIndices() == "S" || Config->Diagnosticar() == "S")
        desconectar = "S";
    Parametros->SetParamValue("RECOLECTAR_BASURA", Config->RecolectarBasura());
    Parametros->SetParamValue("OPTIMIZAR_INDICES", Config->OptimizarIndices());
    Parametros->SetParamValue("DESCONECTAR", desconectar);
    Parametros->SetParamValue("DIAGNOSTICAR", Config->Diagnosticar());
    return true;
}

// Both hooks must be set for a mail to go out. The texts go straight to log and console, past the
// manager and without the memory copy, and a sending that returns false just leaves out the "ok".
void TCuerpo::PasoCorreo() {
    if (!E.TieneDestinatarios || !E.TieneDestinatarios())
        return;
    const std::string aviso = "Enviando log por correo... VRN_NO_SALTAR_LINEA";
    if (LogAbierto)
        Log->Update(aviso);
    if (Consola_)
        Consola_->Update(aviso);
    if (E.EnviaLogPorCorreo && E.EnviaLogPorCorreo()) {
        if (LogAbierto)
            Log->Update("ok");
        if (Consola_)
            Consola_->Update("ok");
    }
}

// Called from early exits as well as at the end, so it must cope with members that were never set
// or opened.
void TCuerpo::Termina() {
    Config.reset();
    // Output that could not be written is not a reason to stop a run, but it must not pass
    // unsaid either: at the end it goes to standard error, and into the log while that works.
    std::vector<std::string> fallas;
    const std::string consola = E.FalloConsola ? E.FalloConsola() : std::string();
    if (!consola.empty()) {
        fallas.push_back("No fue posible escribir en la consola: " + consola + ".");
        if (Log && LogAbierto && !Log->FalloEscritura())
            Log->Update(fallas.back());
    }
    // The log is closed before it is asked about failures, so that an error in the last write is
    // included, and a console failure is noted in it before that, while it still accepts text.
    if (Log)
        Log->Close(false);
    if (Log && Log->FalloEscritura())
        fallas.push_back("No fue posible escribir el log " +
                         (ArchivoLog.empty() ? std::string("en la salida estándar") : ArchivoLog) + ": " +
                         Log->MensajeFalloEscritura() + ". Lo que registra puede estar incompleto.");
    for (const std::string& f : fallas) {
        const std::string linea = ConsoleLineEnds(f) + "\n";
        std::fwrite(linea.data(), 1, linea.size(), stderr);
    }
    Parametros.reset();
    // The manager goes before the log because it holds an observer that does not own the log, and
    // the log must not disappear under it. Its destructor also takes its handler back from the
    // process.
    Manager.reset();
    Proceso.reset();
    Consola_.reset();
    Memoria.reset();
    Log.reset();
    Empresas.clear();
    Operaciones.reset();
}

int TCuerpo::Ejecuta() {
    int codigo = 0;
    bool enCorrida = false;
    Operaciones = std::make_unique<TvrnFuncionesMantenimientoBD>();
    if (E.PreparaOperaciones)
        E.PreparaOperaciones(*Operaciones);
    Parametros = std::make_unique<TvrnParametrosCaptura>();
    // Without a factory the process is null; the manager then raises when the run starts, and that
    // is reported below like other failures.
    Proceso = E.CreaProceso ? E.CreaProceso() : nullptr;
    Manager = std::make_unique<TvrnMttoDBMgr>();
    Log = std::make_unique<TvrnObserverTextFile>();
    if (EsOptimizacion()) {
        if (E.CreaObservadorConsola)
            Consola_ = E.CreaObservadorConsola();
        if (E.CreaObservadorMemoria)
            Memoria = E.CreaObservadorMemoria();
    } else {
        CargaVersionesSis();
    }

    const int n = static_cast<int>(Args.size());
    // A wrong number of arguments prints the usage and returns 0, the same code as the other
    // refusals before a run.
    if (n < D.MinArgumentos || n > D.MaxArgumentos) {
        Consola("Parametros incorrectos.");
        Consola("");
        Consola(D.LineaUso);
        Termina();
        return 0;
    }
    if (EsOptimizacion()) {
        CargaVersionesSis();
        // Only the optimization program checks the file this early, on the console. The others
        // leave it to LeeConfiguracion, whose message goes to the log.
        if (!ExisteArchivo(Argumento(0))) {
            Consola("La ruta al archivo de configuración está incorrecta.");
            Termina();
            return 0;
        }
    }

    try {
        // The reader refuses an untrustworthy cipher setting by raising; that is reported like
        // any other failure before the run.
        Config = std::make_unique<TvrnArchivoConfigMttoDB>();
    } catch (const std::exception& e) {
        Consola(e.what());
        Termina();
        return 0;
    }

    const bool listo = EsOptimizacion() ? PreparaLogOptimizacion() : PreparaLog();
    if (listo) {
        // From here on an exception is reported through SalidaError, since the log has been
        // prepared, and closing still follows.
        try {
            bool seguir = LeeConfiguracion() && ArmaListaBasesDatos();
            if (seguir && D.Programa == pgDiagnosticar) {
                Parametros->SetParamValue("REPARAR", Config->Reparar());
                Parametros->SetParamValue("VERIFICAR_SPS", Config->Verificar());
            }
            if (seguir && D.Programa == pgReorganizar)
                seguir = RevisaOpcionesReorganizacion();
            if (seguir) {
                if (!Ignoradas.empty())
                    SalidaError("El proceso ignoró las siguientes empresas debido a que ya no existen en\r\nla "
                                "Administración del Sistema.\r\n" +
                                Ignoradas + "\r\n");
                // A signal that came during the preparation keeps the run from starting at all.
                if (Agregadas > 0 && !Interrumpido()) {
                    Manager->EjecutaProcesoMtto(*Parametros);
                    // An interrupted run stops short of the mail too.
                    if (EsOptimizacion() && !Interrumpido())
                        PasoCorreo();
                    // Says that the run took place, not that it went well: databases that failed
                    // are in the manager's totals and do not change the code. An exception from
                    // the run or the mail skips this and leaves 0.
                    codigo = 1;
                    enCorrida = true;
                }
            }
        } catch (const std::exception& e) {
            SalidaError(e.what());
        }
    }
    // Read once, so that the message and the exit code speak of the same signal. A stop during the
    // run was already reported by the manager, hence the test of enCorrida.
    const int senal = SenalInterrupcion();
    if (senal && !enCorrida)
        SalidaError("El proceso se interrumpió por la señal " + NombreSenal(senal) + " antes de procesar las bases de "
                    "datos.");
    Termina();
    // The signal takes precedence over codigo: a run stopped after its second database returns the
    // signal's code, not 1.
    return senal ? CodigoSalidaInterrupcion(senal) : codigo;
}

} // namespace

const TvrnDatosPrograma& DatosPrograma(TvrnPrograma APrograma) { return kProgramas[APrograma]; }

// Refuses what could lead a file name out of its folder or break a line of the log: separators,
// colon, control characters and two dots in a row. "ventas.2" passes, "a..b" does not.
bool NombreEmpresaEsSeguro(const std::string& ANombre) {
    if (ANombre.empty() || ANombre == "." || ANombre.find("..") != std::string::npos)
        return false;
    // The bytes are read as unsigned because those of a UTF-8 letter are above 0x7F: "ñ" is 0xC3
    // 0xB1, which as signed char would be negative, fall below 0x20 and be refused.
    for (unsigned char c : ANombre)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// A local connection needs no server name and gives an empty text. Otherwise "equipo:3050" becomes
// "equipo/3050", and a name without a colon stays as it is.
std::string ServidorServiciosDe(bool AEsLocal, const std::string& AServerName) {
    if (AEsLocal)
        return {};
    return ReplaceAll(AServerName, ":", "/");
}

// Besides running the program this changes settings of the whole process, such as the handling of
// SIGPIPE and the application title, so two runs at once in one process would share them.
int EjecutaProgramaMtto(TvrnPrograma APrograma, const std::vector<std::string>& AArgumentos,
                        TvrnEntornoPrograma& AEntorno) {
    // A closed pipe or socket must never end a run half-way.
    std::signal(SIGPIPE, SIG_IGN);
    ConfiguraFormatosIniciales();
    const TvrnDatosPrograma& datos = DatosPrograma(APrograma);
    SetTituloAplicacion(datos.Nombre);
    TCuerpo cuerpo(datos, AArgumentos, AEntorno);
    return cuerpo.Ejecuta();
}

} // namespace vrn
