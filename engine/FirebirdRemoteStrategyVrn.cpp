/*
 * Carries out Firebird backups, restores and structure checks by asking an agent over HTTPS with
 * JSON bodies. The constructor reads the agent's port and certificate file from the configuration
 * and splits the server address, so that CreaClienteAgente can build clients from those fields. A
 * task goes through EnviaTarea, which checks version compatibility, posts the body and, when the
 * answer has a task_id, polls in EsperaTarea until the agent reports an end. Refusals and lost
 * contact surface as EVrnError, while a stop request leaves through RevisaInterrupcion.
 */
#include "FirebirdRemoteStrategyVrn.h"

#include "Base64Vrn.h"
#include "FileIoVrn.h"
#include "FmtVersion.h"
#include "HttpsClientVrn.h"
#include "InterrupcionVrn.h"
#include "IniFileVrn.h"
#include "ShellFoldersVrn.h"
#include "VersionesSis.h"
#include "VrnError.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

namespace vrn {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kErrorComunicacion =
    "No fue posible establecer una correcta comunicación con el Agente Servidor de Datos.\r\n"
    "Revise que la versión del Agente Servidor de Datos sea la correcta para esta versión de Administración "
    "del sistema.";
constexpr const char* kErrorComunicacionPerdida =
    "Se ha perdido la comunicación con el servidor de datos Firebird.\r\n";
constexpr const char* kErrorRespuestaInvalida = "La respuesta del Agente Servidor de Datos no es válida.";

// One text for the whole process: each strategy constructor writes it and VerificaVersionAgente
// compares against it, so it is empty until the first strategy exists.
std::string& VersionCliente() {
    static std::string version;
    return version;
}

std::string Recorta(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    // For "  ab " the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are
    // copied.
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool MismoTexto(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // The cast to unsigned char is needed: tolower is undefined for the negative values that a
    // plain char can hold for bytes above 127.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Diagonales(std::string ruta) {
    for (char& c : ruta)
        if (c == '\\')
            c = '/';
    return ruta;
}

Json ObjetoJson(const std::string& texto) {
    // With exceptions switched off, a parse failure gives a discarded value; that case and valid
    // JSON that is no object, such as [1], end in the same EVrnError.
    Json j = Json::parse(texto, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw EVrnError(kErrorRespuestaInvalida);
    return j;
}

std::string TextoMiembro(const Json& j, const char* nombre) {
    auto it = j.find(nombre);
    // A missing member and one of another type both read as empty, so callers cannot tell them
    // apart.
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A request cut short by a stop request passes the stop on: what came back is no answer of the
// agent's, and reporting it as one would blame the agent or the database for the stop.
void RevisaParo(const TvrnHttpsClient& aCliente) {
    if (aCliente.Interrumpida())
        RevisaInterrupcion();
}

// The text of a failed answer. The agent explains a refusal in "detail"; without that, and
// without a transport error, the user would otherwise get an empty message.
[[noreturn]] void LanzaErrorDeEstado(int status, const std::string& respuesta, const std::string& textoExcepcion) {
    // The order decides the message: 404 wins over everything, then the transport's text, then the
    // agent's "detail", and last the bare status number.
    if (status == 404)
        throw EVrnError(kErrorComunicacion);
    if (!textoExcepcion.empty())
        throw EVrnError(textoExcepcion);
    Json j = Json::parse(respuesta, nullptr, false);
    if (!j.is_discarded() && j.is_object() && !TextoMiembro(j, "detail").empty())
        throw EVrnError(TextoMiembro(j, "detail"));
    throw EVrnError("El Agente Servidor de Datos respondió con el estado " + std::to_string(status) + ".");
}

// Lone LFs become CR LF; a CR LF already there stays as it is.
std::string SaltosWindows(const std::string& s) {
    std::string r;
    r.reserve(s.size() + 16);
    for (size_t i = 0; i < s.size(); ++i) {
        // Looks back in s, not in r, so only a CR of the input counts: "a\nb\r\nc" becomes
        // "a\r\nb\r\nc".
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            r += '\r';
        r += s[i];
    }
    return r;
}

} // namespace

std::string RutaConfigAgente() { return CommonAppDataFolder() + "/Varenta/configAgente.conf"; }

std::string ValorConfigAgente(const std::string& texto, const std::string& clave) {
    std::istringstream in(texto);
    std::string linea;
    while (std::getline(in, linea)) {
        // Splits at the first "=", so a value may hold more of them, and the first line with the
        // key wins. "Puerto = 9443\r" asked for as "puerto" gives "9443", since Recorta also drops
        // the CR that getline leaves.
        const auto eq = linea.find('=');
        if (eq != std::string::npos && MismoTexto(Recorta(linea.substr(0, eq)), clave))
            return Recorta(linea.substr(eq + 1));
    }
    return {};
}

TvrnConfigAgenteCliente LeeConfigAgente(const std::string& archivo) {
    TvrnConfigAgenteCliente r;
    r.Puerto = TvrnFirebirdStrategyRemote::kPuertoAgenteDefault;
    // A missing, unreadable or not regular file (a FIFO would block the read) leaves the defaults.
    std::string texto;
    try {
        texto = ReadFileBytes(archivo);
    } catch (const std::exception&) {
        return r;
    }
    // A UTF-8 byte order mark would stick to the first name, and a "puerto" on that line would not
    // be found.
    if (texto.rfind("\xEF\xBB\xBF", 0) == 0)
        texto.erase(0, 3);
    r.Existe = true;
    // A file without the key would give an address without a port; the default serves better.
    const std::string puerto = ValorConfigAgente(texto, "puerto");
    if (!puerto.empty())
        r.Puerto = puerto;
    r.ArchivoCertificadoCA = ValorConfigAgente(texto, "certificado_ca");
    return r;
}

const std::string& VersionClienteAgente() { return VersionCliente(); }

TvrnFirebirdStrategyRemote::TvrnFirebirdStrategyRemote(const std::string& aUser, const std::string& aPassword,
                                                       const std::string& aServer,
                                                       const std::string& aPathInstallFirebird) {
    int version = 0;
    std::string sufijo;
    LeeVersionModulo(kModuloAgenteServidorDatos, version, sufijo, TvrnIniTexto(TablaVersionesSis()));
    VersionCliente() = VersionEnteroATexto(version);

    FUser = aUser;
    FPassword = aPassword;
    FPathInstallFirebird = aPathInstallFirebird;
    // Has to run before FServer is put together below, which ends in FPuertoAgenteSD.
    LeePuertoAgente();

    // The port in aServer is Firebird's, not the agent's: "srv:3051" gives FServer "srv:8443" with
    // the default agent port and FPuertoFirebird "3051", while "srv" alone keeps 3050.
    const auto p1 = aServer.find(':');
    FServer = aServer.substr(0, p1) + ":" + FPuertoAgenteSD;
    FPuertoFirebird = kPuertoFirebirdDefault;
    if (p1 != std::string::npos) {
        const auto p2 = aServer.find(':', p1 + 1);
        // A second colon ends the port: in "srv:3051:x" p1 is 3 and p2 is 8, so the 4 characters
        // from index 4 are taken.
        FPuertoFirebird = aServer.substr(p1 + 1, p2 == std::string::npos ? std::string::npos : p2 - p1 - 1);
    }
}

TvrnFirebirdStrategyRemote::~TvrnFirebirdStrategyRemote() = default;

void TvrnFirebirdStrategyRemote::LeePuertoAgente() {
    const TvrnConfigAgenteCliente config = LeeConfigAgente(RutaConfigAgente());
    FPuertoAgenteSD = config.Puerto;
    FArchivoCertificadoCA = config.ArchivoCertificadoCA;
}

void TvrnFirebirdStrategyRemote::Espera(int ms) {
    if (FEsperas.Espera)
        FEsperas.Espera(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::unique_ptr<TvrnHttpsClient> TvrnFirebirdStrategyRemote::CreaClienteAgente(const std::string& aPath) {
    // Each call gives a fresh client with the current FEsperas time-out, so SetEsperas affects the
    // clients created after it.
    auto cliente = std::make_unique<TvrnHttpsClient>();
    cliente->SetTimeout(FEsperas.TimeoutMs);
    cliente->AddResquestHeaderParam("Content-Type", "application/json");
    cliente->SetContentType("application/json");
    cliente->SetConnectionParams("https://" + FServer + aPath);
    // The agent is trusted like any server: chain and host name, with its own certificate or CA
    // named in the agent configuration when no public authority signs it.
    cliente->SetArchivoCertificadoCA(FArchivoCertificadoCA);
    return cliente;
}

void TvrnFirebirdStrategyRemote::VerificaVersionAgente() {
    auto cliente = CreaClienteAgente("/version");
    std::string respuesta, textoExcepcion;
    bool fueTimeOut = false;
    const int status = cliente->Get(respuesta, fueTimeOut, textoExcepcion);
    RevisaParo(*cliente);
    if (status != 200)
        LanzaErrorDeEstado(status, respuesta, textoExcepcion);

    const Json j = ObjetoJson(respuesta);
    auto compatibles = j.find("versiones_cliente_compatibles");
    // An agent that sends no list of compatible versions is accepted; an empty list matches
    // nothing and is refused.
    if (compatibles == j.end() || !compatibles->is_array())
        return;
    const std::string versionServidor = TextoMiembro(j, "version_servidor");
    // Versions are compared as whole texts, so "5.1.2" does not match "5.1.02"; entries that are
    // not strings are skipped.
    for (const auto& v : *compatibles)
        if (v.is_string() && v.get<std::string>() == VersionCliente())
            return;
    throw EVrnError("La versión (" + versionServidor +
                    ") del Agente Servidor de Datos no es compatible con esta versión de Administración de Sistema (" +
                    VersionCliente() + ").");
}

void TvrnFirebirdStrategyRemote::EnviaTarea(const std::string& aPath, const std::string& aCuerpo) {
    // Checked before every task, so that an incompatible agent is refused before it receives work
    // to do.
    VerificaVersionAgente();
    auto cliente = CreaClienteAgente(aPath);
    std::string respuesta, textoExcepcion;
    bool fueTimeOut = false;
    const int status = cliente->Post(aCuerpo, respuesta, fueTimeOut, textoExcepcion);
    RevisaParo(*cliente);
    // The agent got the task and fell silent (it died, or the line dropped): the task may be running
    // still, and the caller must not act as if it had failed cleanly.
    if (status == 0 && cliente->PeticionEnviada())
        throw EVrnError(kErrorComunicacionPerdida + textoExcepcion);
    if (status != 200)
        LanzaErrorDeEstado(status, respuesta, textoExcepcion);
    const Json j = ObjetoJson(respuesta);
    auto task = j.find("task_id");
    // A 200 without a task_id counts as finished: there is nothing to poll.
    if (task == j.end() || !task->is_string())
        return;
    // The client that posted the task also does the polling, and "sistema" is taken from this
    // first answer because the polls do not read it.
    EsperaTarea(*cliente, task->get<std::string>(), TextoMiembro(j, "sistema"));
}

void TvrnFirebirdStrategyRemote::EjecutaTarea(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                                              const std::string& aRutaRenombradoFdb, const std::string& aPath,
                                              bool aRenombrar, bool aProbar, bool aConValidar, bool aSinDatos) {
    // Builds the body that backups and restores share. Flags travel as the texts "True" and
    // "False", and the three optional ones are left out when false.
    Json cuerpo = Json::object();
    cuerpo["ruta_bd"] = Diagonales(aRutaBD);
    cuerpo["ruta_respaldo"] = Diagonales(aRutaRespaldo);
    cuerpo["nombre_respaldo_fdb"] = Diagonales(aRutaRenombradoFdb);
    cuerpo["puerto"] = FPuertoFirebird;
    cuerpo["install_path"] = Diagonales(FPathInstallFirebird);
    cuerpo["renombrar"] = aRenombrar ? "True" : "False";
    if (aProbar)
        cuerpo["probar_restauracion"] = "True";
    if (aConValidar)
        cuerpo["restaurar_con_validar"] = "True";
    if (aSinDatos)
        cuerpo["sin_datos"] = "True";
    cuerpo["usuario"] = FUser;
    cuerpo["contrasena"] = FPassword;
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw
    // from dump.
    EnviaTarea(aPath, cuerpo.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void TvrnFirebirdStrategyRemote::EsperaTarea(TvrnHttpsClient& aCliente, const std::string& aTaskId,
                                             const std::string& aSistema) {
    int fallos = 0;
    for (;;) {
        // A run asked to stop does not wait for the task: the agent finishes it on its own and
        // replaces nothing the tools have put back on line meanwhile.
        RevisaInterrupcion();
        aCliente.SetConnectionParams("https://" + FServer + "/status?task_id=" + aTaskId);
        std::string respuesta, textoExcepcion;
        bool fueTimeOut = false;
        const int status = aCliente.Get(respuesta, fueTimeOut, textoExcepcion);
        RevisaParo(aCliente);
        if (status != 200) {
            // A failed poll is repeated without the pause of Espera, and a 200 resets the count.
            // With the default limit of 5, the sixth failure in a row throws.
            if (++fallos > FEsperas.FallosSondeoPermitidos)
                throw EVrnError(kErrorComunicacionPerdida + textoExcepcion);
            continue;
        }
        fallos = 0;
        const Json j = ObjetoJson(respuesta);
        auto estatus = j.find("estatus");
        if (estatus == j.end() || !estatus->is_string()) {
            // Not said how it goes: poll again, but at the pace of a running task.
            Espera(FEsperas.PausaSondeoMs);
            continue;
        }
        const std::string valor = estatus->get<std::string>();
        if (valor == "running") {
            Espera(FEsperas.PausaSondeoMs);
            continue;
        }
        if (valor == "OK")
            return;
        // An "estatus" text other than "running" and "OK" ends the task as failed, with
        // "msg_error" as the message.
        std::string texto = TextoMiembro(j, "msg_error");
        if (aSistema == "Linux")
            texto = SaltosWindows(texto);
        throw EVrnError(texto);
    }
}

// Writes its own body rather than going through EjecutaTarea, since a check has no backup path,
// rename name or flags to send.
void TvrnFirebirdStrategyRemote::ValidarEstructura(const std::string& aRutaBD) {
    Json cuerpo = Json::object();
    cuerpo["ruta_bd"] = Diagonales(aRutaBD);
    cuerpo["usuario"] = FUser;
    cuerpo["contrasena"] = FPassword;
    cuerpo["puerto"] = FPuertoFirebird;
    cuerpo["install_path"] = Diagonales(FPathInstallFirebird);
    EnviaTarea("/validar-estructura", cuerpo.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void TvrnFirebirdStrategyRemote::Respaldar(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                                           const std::string& aRutaRenombradoFdb, bool aRenombrar) {
    EjecutaTarea(aRutaBD, aRutaRespaldo, aRutaRenombradoFdb, "/respaldar-bd", aRenombrar, false, false, false);
}

void TvrnFirebirdStrategyRemote::Restaurar(const std::string& aRutaBD, const std::string& aRutaRespaldo,
                                           const std::string& aRutaRenombradoFdb, bool aRenombrar, bool) {
    // The system always passes aSinDatos False, and the protocol sends it only for a test restore.
    EjecutaTarea(aRutaBD, aRutaRespaldo, aRutaRenombradoFdb, "/restaurar-bd", aRenombrar, false, false, false);
}

void TvrnFirebirdStrategyRemote::RestaurarConValidacion(const std::string& aRutaBD, const std::string& aRutaRespaldo) {
    // Renaming is fixed to true with an empty rename name, and "restaurar_con_validar" sets this
    // request apart from Restaurar's on the same path.
    EjecutaTarea(aRutaBD, aRutaRespaldo, "", "/restaurar-bd", true, false, true, false);
}

void TvrnFirebirdStrategyRemote::ProbarRestauracion(const std::string& aRutaRespaldo) {
    // Sends an empty database path: the backup is only tried out, without data, and
    // "probar_restauracion" marks the request as a trial.
    EjecutaTarea("", aRutaRespaldo, "", "/restaurar-bd", false, true, false, true);
}

std::string TvrnFirebirdStrategyRemote::GbakVersion(const std::string&) { throw EVrnError("Método no implementado."); }

std::string TvrnFirebirdStrategyRemote::GetRutaInstalacionFirebirdActual() {
    throw EVrnError("Método no implementado.");
}

int TvrnFirebirdStrategyRemote::GetFirebirdVersion() {
    VerificaVersionAgente();
    // The install path goes inside the query string, so it has to be encoded first.
    auto cliente = CreaClienteAgente("/version_firebird?path=" + CodificaParaUrl(FPathInstallFirebird));
    std::string respuesta, textoExcepcion;
    bool fueTimeOut = false;
    const int status = cliente->Get(respuesta, fueTimeOut, textoExcepcion);
    RevisaParo(*cliente);
    if (status == 200) {
        const std::string texto = TextoMiembro(ObjetoJson(respuesta), "version_firebird");
        size_t usados = 0;
        int version = 0;
        try {
            // usados tells how much stoi consumed: "5" gives 1 of 1 and passes, "5.0" gives 1 of 3
            // and is refused. The check for an empty text is needed because there 0 of 0 would
            // match.
            version = std::stoi(texto, &usados);
        } catch (const std::exception&) {
            usados = 0;
        }
        if (texto.empty() || usados != texto.size())
            throw EVrnError("El Agente Servidor de Datos no informó la versión de Firebird.");
        return version;
    }
    if (status == 404)
        throw EVrnError(kErrorComunicacion);
    Json j = Json::parse(respuesta, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw EVrnError(textoExcepcion);
    throw EVrnError(TextoMiembro(j, "detail"));
}

bool TvrnFirebirdStrategyRemote::EsFirebirdLocal() { return false; }

bool TvrnFirebirdStrategyRemote::ServicioEnEjecucion() {
    auto cliente = CreaClienteAgente("/");
    std::string respuesta, textoExcepcion;
    bool fueTimeOut = false;
    // Only a 200 counts as running. The agent's version is not checked here, and the error text is
    // dropped.
    return cliente->Get(respuesta, fueTimeOut, textoExcepcion) == 200;
}

} // namespace vrn
