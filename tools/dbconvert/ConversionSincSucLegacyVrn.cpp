// The guard of the traditional synchroniser, and the factory that chooses a company's guard.
#include "ConversionSincSucLegacyVrn.h"

#include "Base64Vrn.h"
#include "ConversionSincSucVrn.h"
#include "ConvertirDBVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "FmtVersion.h"
#include "HttpsClientVrn.h"
#include "Utf8Funcs.h"
#include "VersionTextoVrn.h"
#include "VrnError.h"
#include "XmlRegistryVrn.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <optional>

namespace vrn {

namespace {

// These are compared with the CLAVE of the 'B' row exactly as read, without trimming. For any
// other value CambioVersionDB and FinConversionesDB do nothing.
const char* const kRolSincronizadora = "1";
const char* const kRolSucursal = "2";

// A structure version the catalogue knows no synchronisation schema for.
constexpr int kSinEsquema = -1;

// Shown both when no usable platform address is configured and when the request times out or
// raises.
const char* const kSinRespuesta = "No fue posible obtener la versión de esquema de la sincronizadora.\r\n"
                                  "No hay conexión a Internet, o el medio de acceso a la plataforma de "
                                  "sincronización está caído.";
// A beginning of a message: RevisaPlataforma appends the platform's raw reply, so the user sees
// what came back.
const char* const kRespuestaIlegible = "No fue posible obtener la versión de esquema de la sincronizadora.\r\n"
                                       "Ocurrió el siguiente error: \r\n";
const char* const kEsquemaIncompatible =
    "No fue posible realizar la conversión de empresa.\r\n"
    "La empresa está configurada como Sucursal para el Sincronizador de Sucursales y\r\n"
    "no es posible convertirla a una versión no compatible con la empresa Sincronizadora.";
const char* const kDescargaEnCurso = "No es posible realizar la conversión de empresa.\r\n"
                                     "La empresa está configurada como Sucursal para el Sincronizador de sucursales\r\n"
                                     "y existe una descarga en curso desde la plataforma pendiente de completarse.";
const char* const kUltimoComandoIlegible =
    "No es posible realizar la conversión de empresa.\r\n"
    "La empresa está configurada como Sucursal para el Sincronizador de sucursales\r\n"
    "y no es posible leer el último comando recibido de la plataforma.";

std::string SincronizacionEnCurso(const std::string& ARol) {
    return "No fue posible realizar la  conversión de empresa.\r\nLa empresa está configurada como " + ARol +
           " para el Sincronizador de sucursales" + "\r\n" +
           "y existe una sincronización en curso pendiente de completarse.";
}

using TParametrosSql = std::vector<std::pair<const char*, TDAValue>>;

// Runs one statement in the guard's own transaction of its database: started when needed and
// committed afterwards, also when the statement fails, so that nothing of the guard stays open
// while the converter's steps change the structure. The statement is freed as well: a prepared
// statement keeps the objects it names in use, and a step that drops one of them would trip over
// it. `ALee` reads the result first.
template <class TLectura>
auto Ejecuta(TvrnDAQuery& AConsulta, TvrnDATransaction& ATransaccion, const std::vector<std::string>& ASql,
             const TParametrosSql& AParametros, TLectura ALee) {
    // A transaction may still be open if an earlier commit failed; it is then reused rather than
    // started twice.
    if (!ATransaccion.InTransaction())
        ATransaccion.StartTransaction();
    try {
        // The same query object serves many statements, so its text is replaced on each call. For
        // that reason ALee must not call Ejecuta on the same query: it would replace the result
        // being read.
        AConsulta.SetSQL(ASql);
        // Parameters are looked up by name in the statement just set, so this has to follow
        // SetSQL, and each name must appear in the text.
        for (const auto& [nombre, valor] : AParametros)
            AConsulta.ParamByName(nombre)->SetAsVariant(valor);
        AConsulta.ExecQuery();
        // The result must be a value of its own, not a reference into the query, because UnPrepare
        // discards the result set before it is returned. It cannot be void either, which is why
        // statements without a result return 0.
        auto valor = ALee(AConsulta);
        AConsulta.UnPrepare();
        ATransaccion.Commit();
        return valor;
    } catch (...) {
        try {
            AConsulta.UnPrepare();
            if (ATransaccion.InTransaction())
                ATransaccion.Commit();
        } catch (...) {
            // The statement's own failure is the one the converter must see.
        }
        // The inner handler has finished by now, so the bare throw passes on the first exception
        // and not one raised by the clean-up.
        throw;
    }
}

// The first row's CLAVE; empty when there is no row.
std::string ClaveDelPrimero(TvrnDAQuery& AConsulta) {
    return AConsulta.IsEmpty() ? std::string() : AConsulta.FieldByName("CLAVE")->AsString();
}

// The first row's OBJ_JSON; nothing when there is no row.
std::optional<std::string> JsonDelPrimero(TvrnDAQuery& AConsulta) {
    // Nothing means no command at all, while a row with empty text is a command that cannot be
    // parsed. HayComandosPendientes answers false for the first and true for the second.
    if (AConsulta.IsEmpty())
        return std::nullopt;
    return AConsulta.FieldByName("OBJ_JSON")->AsString();
}

// Unlike a read-only transaction, this one has to allow writing, since the guard inserts commands
// and runs procedures through it. With nowait a lock held by another connection raises at once
// instead of stalling the conversion.
void PreparaTransaccion(TvrnDATransaction& ATransaccion, TvrnDADatabase& ABase) {
    ATransaccion.SetDefaultDatabase(&ABase);
    ATransaccion.SetTPBMode(tpbDefault);
    ATransaccion.SetTRParams({"read_committed", "rec_version", "nowait"});
}

} // namespace

// -- the platform's address and the date header -------------------------------------------------------

TvrnPlataformaSincronizacion LeePlataformaSincronizacion() {
    TvrnPlataformaSincronizacion r;
    std::string url;
    try {
        TxmlRegistry reg;
        reg.SetAccess(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (reg.OpenKey(kClavePlataformaSincronizacion, false)) {
            url = Trim(reg.ReadString(kValorUrlApiPlataforma));
            r.ArchivoCertificadoCA = Trim(reg.ReadString(kValorCertificadoCAPlataforma));
        }
        reg.CloseKey();
    } catch (const std::exception&) {
        // Settings that cannot be read name no platform.
        return {};
    }
    // The request paths are appended to the base, so a query or a fragment in it would swallow
    // them; and nothing about a branch goes out in clear.
    const std::string esquema = "https://";
    // The size test rejects a bare scheme, and SameText accepts it in any letter case. A rejected
    // address leaves UrlApi empty, which PidePlataforma takes as no platform, although the
    // certificate path may be filled in.
    if (url.size() > esquema.size() && SameText(url.substr(0, esquema.size()), esquema) &&
        url.find_first_of("?#") == std::string::npos) {
        // The request paths begin with a slash, so trailing ones are removed to avoid doubling
        // them. The loop cannot empty the text, because the letters of the scheme stop it.
        while (url.back() == '/')
            url.pop_back();
        if (url.size() > esquema.size())
            r.UrlApi = url;
    }
    return r;
}

// Builds the text from fixed English names, as HTTP dates require, so the regional settings of the
// machine have no influence. The time is printed as given: the offset is written after it and does
// not shift it.
std::string FechaEncabezadoPlataforma(TDateTime AHoraLocal, double ADesfaseDias) {
    static const char* const kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int anio = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0, milisegundo = 0;
    DecodeDateTime(AHoraLocal, anio, mes, dia, hora, minuto, segundo, milisegundo);
    // DayOfWeek counts from 1 for Sunday, hence the subtraction when the name is looked up.
    const int diaSemana = DayOfWeek(AHoraLocal);
    std::string zona = "GMT";
    if (ADesfaseDias != 0) {
        // The offset is a fraction of a day. -0.25 gives -360 minutes, then 360 / 60 * 100 + 0 =
        // 600, printed as "-0600"; five and a half hours give 330 and "+0530". Rounding matters
        // because many such fractions are inexact in binary, and cutting them off could lose a
        // minute.
        const long minutos = std::lround(ADesfaseDias * HoursPerDay * MinsPerHour);
        const unsigned long absoluto = static_cast<unsigned long>(minutos < 0 ? -minutos : minutos);
        char texto[24];
        std::snprintf(texto, sizeof texto, minutos < 0 ? "-%.4lu" : "+%.4lu", absoluto / 60 * 100 + absoluto % 60);
        zona = texto;
    }
    char texto[96];
    // The range tests keep an unexpected day or month from reading outside the tables; the name is
    // then left blank.
    std::snprintf(texto, sizeof texto, "%s, %.2d %s %4d %.2d:%.2d:%.2d %s",
                  diaSemana >= 1 && diaSemana <= 7 ? kDias[diaSemana - 1] : "", dia,
                  mes >= 1 && mes <= 12 ? kMeses[mes - 1] : "", anio, hora, minuto, segundo, zona.c_str());
    return texto;
}

// -- the guard -----------------------------------------------------------------------------------------

TvrnConversionSincSucLegacy::TvrnConversionSincSucLegacy(TvrnConvertirDB& ADBCreator)
    : FibsqlGetDatos(std::make_unique<TvrnDAQuery>()), FTransaction(std::make_unique<TvrnDATransaction>()),
      FibsqlGetDatosMetadatos(std::make_unique<TvrnDAQuery>()),
      FTransactionMetadatos(std::make_unique<TvrnDATransaction>()), FDBCreator(ADBCreator), FVersionApi("1.0.0"),
      FHttpClientPlataforma(std::make_unique<TvrnHttpsClient>()),
      FVivo(std::make_shared<TvrnConversionSincSucLegacy*>(this)) {
    FHttpClientPlataforma->SetTimeout(kTiempoEsperaPlataforma);

    // The company and the metadata are separate databases, so each has its own query and
    // transaction, and a catalogue lookup does not touch the company's transaction.
    PreparaTransaccion(*FTransaction, FDBCreator.TargetDB());
    FibsqlGetDatos->SetDatabase(&FDBCreator.TargetDB());
    FibsqlGetDatos->SetTransaction(FTransaction.get());
    PreparaTransaccion(*FTransactionMetadatos, FDBCreator.MetaDatosDB());
    FibsqlGetDatosMetadatos->SetDatabase(&FDBCreator.MetaDatosDB());
    FibsqlGetDatosMetadatos->SetTransaction(FTransactionMetadatos.get());

    // The converter can outlive the guard and keeps these handlers, so they hold a weak pointer
    // instead of this. Once the guard is gone, lock returns null and the event does nothing,
    // leaving the error arguments as the converter set them. Capturing FVivo itself would keep it
    // alive and lead to calls on a destroyed object.
    const std::weak_ptr<TvrnConversionSincSucLegacy*> vivo = FVivo;
    // The three handlers are assigned, not added, so a second guard built on the same converter
    // replaces the first one's handlers.
    FDBCreator.OnInicioConversionesDB = [vivo](TvrnConvertirDB& s, int deseada, bool& error, std::string& msg) {
        if (const auto guarda = vivo.lock())
            (*guarda)->InicioConversionesDB(s, deseada, error, msg);
    };
    FDBCreator.OnFinConversionesDB = [vivo](TvrnConvertirDB& s, bool& error, std::string& msg) {
        if (const auto guarda = vivo.lock())
            (*guarda)->FinConversionesDB(s, error, msg);
    };
    FDBCreator.OnCambioVersionDB = [vivo](TvrnConvertirDB& s, int& actual, int& deseada, bool& error,
                                          std::string& msg) {
        if (const auto guarda = vivo.lock())
            (*guarda)->CambioVersionDB(s, actual, deseada, error, msg);
    };
}

TvrnConversionSincSucLegacy::~TvrnConversionSincSucLegacy() {
    // Goes first, so that from here on the converter's events no longer reach an object that is
    // being taken apart.
    FVivo.reset();
    // The statements before the transactions they are registered with.
    FibsqlGetDatos.reset();
    FibsqlGetDatosMetadatos.reset();
}

void TvrnConversionSincSucLegacy::SetTiempoEspera(int AMilisegundos) {
    FHttpClientPlataforma->SetTimeout(AMilisegundos);
}

// For any other role ADesc keeps what the caller put in it, so the caller should initialise it.
void TvrnConversionSincSucLegacy::GetDescTipoSincronizacion(std::string& ADesc) {
    if (FTipoBaseDatos == kRolSincronizadora)
        ADesc = "Sincronizadora";
    else if (FTipoBaseDatos == kRolSucursal)
        ADesc = "Sucursal";
}

// Gives the role read by the last InicioConversionesDB; it does not query the company again.
void TvrnConversionSincSucLegacy::GetTipoSincronizacion(std::string& ATipo) { ATipo = FTipoBaseDatos; }

// -- the company's rows -----------------------------------------------------------------------------------

std::string TvrnConversionSincSucLegacy::LeeRol() {
    try {
        return Ejecuta(*FibsqlGetDatos, *FTransaction,
                       {"SELECT *", "FROM DATOS_ADICIONALES", "WHERE NOM_TABLA = 'AGENTE_SINCRONIZACION'",
                        "      AND ELEM_ID = 0", "      AND TIPO_REG = 'B'"},
                       {}, ClaveDelPrimero);
    } catch (const std::exception&) {
        // A company whose role cannot be read is left alone, as one without a role.
        return {};
    }
}

// Unlike LeeRol, this lets a failed read through to the caller, so a company with a known role
// does not go on with missing identifiers. A missing row still gives empty text.
std::string TvrnConversionSincSucLegacy::LeeDatoNodo(const std::string& ATipoReg) {
    return Ejecuta(*FibsqlGetDatos, *FTransaction,
                   {"SELECT *", "FROM DATOS_ADICIONALES", "WHERE NOM_TABLA = 'AGENTE_SINCRONIZACION'",
                    "      AND ELEM_ID = 0", "      AND TIPO_REG = :TIPO_REG"},
                   {{"TIPO_REG", TDAValue::FromText(ATipoReg)}}, ClaveDelPrimero);
}

// RDB$TRIGGER_INACTIVE is 0 for an active trigger, so the column is negated here. The name is
// matched exactly, and the trigger is looked up in the system table on each call, so the answer
// reflects what the procedures have just changed.
bool TvrnConversionSincSucLegacy::TriggersActivos() {
    // A company without the trigger creates no commands by itself: nothing to switch back on.
    return Ejecuta(*FibsqlGetDatos, *FTransaction,
                   {"SELECT RDB$TRIGGER_NAME, RDB$TRIGGER_INACTIVE AS INACTIVO", "FROM RDB$TRIGGERS",
                    "WHERE RDB$TRIGGER_NAME = 'ONCOMMIT_KOPAN_COMANDOS_CREADOR'"},
                   {}, [](TvrnDAQuery& q) { return q.IsEmpty() || q.FieldByName("INACTIVO")->AsInteger() == 0; });
}

void TvrnConversionSincSucLegacy::EjecutaProcedimiento(const char* ANombre) {
    // A procedure name cannot be bound as a parameter, so it becomes part of the statement text.
    // Pass fixed names here, as the calls below do, and not text read from data.
    Ejecuta(*FibsqlGetDatos, *FTransaction, {"EXECUTE PROCEDURE", ANombre}, {}, [](TvrnDAQuery&) { return 0; });
}

// Goes from a structure version to its compatibilities and from there to the version of system
// 'S0'. A structure version without compatibilities survives the inner LEFT JOIN with a null
// VERSION_SIS_ID, but the outer JOIN drops it. The result is then empty, just as for an unknown
// structure version, and both give kSinEsquema.
int TvrnConversionSincSucLegacy::VersionEsquema(int AVersionDB) {
    const std::string texto =
        Ejecuta(*FibsqlGetDatosMetadatos, *FTransactionMetadatos,
                {"SELECT CONV_COMPATIBILIDADES.*, ESQUEMA_VERSIONES.VERSION_SIS",
                 "FROM (SELECT CBD.CONVER_DB_ID, CBD.VERSION_DB, C.VERSION_SIS_ID", "      FROM CONVER_BASE_DATOS CBD ",
                 "      LEFT JOIN COMPATIBILIDADES C ", "      ON CBD.CONVER_DB_ID = C.CONVER_DB_ID ",
                 "      WHERE CBD.VERSION_DB = :VERSION_DB) AS CONV_COMPATIBILIDADES ",
                 "JOIN (SELECT S.SISTEMA_ID, VS.VERSION_SIS_ID, VS.VERSION_SIS ", "      FROM SISTEMAS S",
                 "      LEFT JOIN VERSIONES_SIS VS", "      ON S.SISTEMA_ID = VS.SISTEMA_ID ",
                 "      WHERE S.CLAVE_SIS = 'S0') AS ESQUEMA_VERSIONES",
                 "ON ESQUEMA_VERSIONES.VERSION_SIS_ID = CONV_COMPATIBILIDADES.VERSION_SIS_ID"},
                {{"VERSION_DB", TDAValue::FromInteger(AVersionDB)}}, [](TvrnDAQuery& q) {
                    return q.IsEmpty() ? std::string() : Trim(q.FieldByName("VERSION_SIS")->AsString());
                });
    // A blank version also counts as no schema, so it is not handed to the parser. Callers must
    // test for kSinEsquema before turning the number back into text.
    return texto.empty() ? kSinEsquema : VersionTextoAEntero(texto);
}

// The two roles follow different rules. At a head office any unprocessed command of origin 'T'
// blocks, whatever its schema, and AEsquemaDeseado is not used. At a branch the first waiting
// platform command decides, by comparing its schema version with the wanted one.
bool TvrnConversionSincSucLegacy::HayComandosPendientes(int AEsquemaDeseado) {
    if (FTipoBaseDatos == kRolSincronizadora)
        return Ejecuta(*FibsqlGetDatos, *FTransaction,
                       {"SELECT *", "FROM KOPAN_COMANDOS_AGENTE", "WHERE ORIGEN = 'T'", "      AND PROCESADO = 'N'"},
                       {}, [](TvrnDAQuery& q) { return !q.IsEmpty(); });

    // The ascending order with FIRST 1 picks the unprocessed command with the lowest identifier;
    // later ones are not examined.
    const std::optional<std::string> json =
        Ejecuta(*FibsqlGetDatos, *FTransaction,
                {"SELECT FIRST 1 OBJ_JSON", "FROM KOPAN_COMANDOS_AGENTE", "WHERE ORIGEN = 'P'",
                 "      AND PROCESADO = 'N'", "ORDER BY KOPAN_COMANDO_AGENTE_ID ASCENDING"},
                {}, JsonDelPrimero);
    if (!json)
        return false;
    // A platform command whose schema version cannot be told still waits to be applied, and
    // after the conversion the branch might no longer be able to apply it: it counts as pending.
    const nlohmann::json comando = nlohmann::json::parse(*json, nullptr, false);
    // With exceptions switched off, malformed text yields a discarded value instead of a throw.
    // Valid JSON that is not an object, such as a list, is treated the same way.
    if (comando.is_discarded() || !comando.is_object())
        return true;
    const auto version = comando.find("versionEsquema");
    if (version == comando.end() || !version->is_string())
        return true;
    try {
        // A command older than the wanted schema must be applied before the conversion. With 1.3.0
        // wanted, one written for 1.2.0 blocks, while one for 1.3.0 or later can wait until
        // afterwards.
        return VersionTextoAEntero(version->get<std::string>()) < AEsquemaDeseado;
    } catch (const EVrnError&) {
        return true;
    }
}

// False means the last command exists but cannot be understood, which stops the conversion. True
// with an empty identifier means there is no command yet, or that it carries no identifier; the
// platform is then asked with an empty starting point.
bool TvrnConversionSincSucLegacy::UltimoIdComandoPlataforma(std::string& AIdComando) {
    AIdComando.clear();
    const std::optional<std::string> json =
        Ejecuta(*FibsqlGetDatos, *FTransaction,
                {"SELECT FIRST 1 *", "FROM KOPAN_COMANDOS_AGENTE", "WHERE ORIGEN = 'P'",
                 "ORDER BY KOPAN_COMANDO_AGENTE_ID DESCENDING"},
                {}, JsonDelPrimero);
    if (!json)
        return true;
    // Without the last command's identifier the platform would be asked about downloads from
    // the wrong point, and might report none while one is unfinished.
    const nlohmann::json comando = nlohmann::json::parse(*json, nullptr, false);
    if (comando.is_discarded() || !comando.is_object())
        return false;
    const auto id = comando.find("idComando");
    if (id == comando.end() || id->is_null())
        return true;
    // Text is taken with get because dump would wrap it in quotes; a number such as 15 has none,
    // so dump gives plain 15.
    if (id->is_string())
        AIdComando = id->get<std::string>();
    else if (id->is_number() || id->is_boolean())
        AIdComando = id->dump();
    else
        return false;
    return true;
}

// The row is written with origin 'I', while HayComandosPendientes selects 'T' at a head office and
// 'P' at a branch. The announcement therefore does not count as pending work there as long as it
// keeps that origin.
void TvrnConversionSincSucLegacy::EncolaVersionEsquema(int AVersionEsquema) {
    nlohmann::ordered_json comando;
    comando["tipoComando"] = "vexis.actualiza.subscripcion.version";
    comando["versionEsquema"] = VersionEnteroATexto(AVersionEsquema);
    Ejecuta(*FibsqlGetDatos, *FTransaction,
            {"INSERT INTO KOPAN_COMANDOS_AGENTE", "  (KOPAN_COMANDO_AGENTE_ID,OBJ_JSON,PRIORIDAD,ORIGEN)", "VALUES",
             "  (-1, :OBJ_JSON, :PRIORIDAD, :ORIGEN)"},
            {{"OBJ_JSON", TDAValue::FromText(comando.dump())},
             {"PRIORIDAD", TDAValue::FromInteger(2)},
             {"ORIGEN", TDAValue::FromText("I")}},
            [](TvrnDAQuery&) { return 0; });
}

// -- the platform --------------------------------------------------------------------------------------------

bool TvrnConversionSincSucLegacy::PidePlataforma(const std::string& ARuta,
                                                 const std::vector<std::pair<std::string, std::string>>& AParametros,
                                                 std::string& ARespuesta, std::string& AMsgError) {
    // RevisaPlataforma passes the same string for both requests, so the first reply must not
    // survive a failed second one.
    ARespuesta.clear();
    // The settings are read again for each request, so a changed address or certificate takes
    // effect without building a new guard.
    const TvrnPlataformaSincronizacion plataforma = LeePlataformaSincronizacion();
    if (plataforma.UrlApi.empty()) {
        AMsgError = kSinRespuesta;
        return false;
    }
    TvrnHttpsClient& cliente = *FHttpClientPlataforma;
    // One client serves all requests. Without clearing, the headers and parameters of the previous
    // request would be carried into this one.
    cliente.ClearHeaderParams();
    cliente.ClearUrlParams();
    cliente.SetArchivoCertificadoCA(plataforma.ArchivoCertificadoCA);
    cliente.SetConnectionParams(plataforma.UrlApi + ARuta);
    // Only the values are encoded, so parameter names must be plain. A query already written into
    // ARuta goes out unchanged and has to be encoded by the caller.
    for (const auto& [nombre, valor] : AParametros)
        cliente.AddUrlParam(nombre, CodificaParaUrl(valor));
    cliente.AddResquestHeaderParam("x-version", FVersionApi);
    cliente.AddResquestHeaderParam("x-id-nodo", FIdNodo);
    cliente.AddResquestHeaderParam("x-id-subscripcion", FIdSubscripcion);
    cliente.AddResquestHeaderParam("date", FechaEncabezadoPlataforma(Now()));
    bool fueTimeOut = false;
    std::string textoExcepcion;
    // The status is not the platform's answer: its body is.
    cliente.Get(ARespuesta, fueTimeOut, textoExcepcion);
    // True from this method means that some reply arrived, not that it was a good one. The text of
    // an error page reaches RevisaPlataforma, which rejects it as neither a version nor true or
    // false.
    if (fueTimeOut || !textoExcepcion.empty()) {
        AMsgError = kSinRespuesta;
        return false;
    }
    return true;
}

// Three checks in order: the head office's schema, the last command received, then unfinished
// downloads. The first one that fails sets the message and ends the method, and a reply that is
// not understood counts as a refusal. InicioConversionesDB must have filled in the node and
// subscription identifiers beforehand.
bool TvrnConversionSincSucLegacy::RevisaPlataforma(int AEsquemaDeseado, std::string& AMsgError) {
    std::string respuesta;
    if (!PidePlataforma("/api/conversiones/version?subscriptionId=" + CodificaParaUrl(FIdSubscripcion), {}, respuesta,
                        AMsgError))
        return false;
    int esquemaSincronizadora = 0;
    try {
        esquemaSincronizadora = VersionTextoAEntero(Trim(respuesta));
    } catch (const EVrnError&) {
        AMsgError = kRespuestaIlegible + respuesta;
        return false;
    }
    // Equal schemas pass, so the head office has to be converted before its branches. If 1.3.0 is
    // wanted and the head office is on 1.2.0, the branch is refused.
    if (esquemaSincronizadora < AEsquemaDeseado) {
        AMsgError = kEsquemaIncompatible;
        return false;
    }

    std::string desde;
    if (!UltimoIdComandoPlataforma(desde)) {
        AMsgError = kUltimoComandoIlegible;
        return false;
    }
    if (!PidePlataforma("/api/cmd-logs/unprocessed",
                        {{"from", desde}, {"version", VersionEnteroATexto(AEsquemaDeseado)}}, respuesta, AMsgError))
        return false;
    // Letter case and surrounding blanks are ignored, but an empty or unexpected reply is not read
    // as "no download": it stops the conversion as unreadable.
    const std::string pendiente = Trim(respuesta);
    if (SameText(pendiente, "true")) {
        AMsgError = kDescargaEnCurso;
        return false;
    }
    if (!SameText(pendiente, "false")) {
        AMsgError = kRespuestaIlegible + respuesta;
        return false;
    }
    return true;
}

// -- the converter's events ----------------------------------------------------------------------------------------

void TvrnConversionSincSucLegacy::InicioConversionesDB(TvrnConvertirDB& /*ASender*/, int /*AVersionDeseada*/,
                                                       bool& AError, std::string& AMsgError) {
    // Loads what the other two events rely on, so it has to run first. Without it the role is not
    // set, and both would return without checking anything. The identifiers are read just for a
    // branch, the one role that talks to the platform.
    AError = false;
    AMsgError.clear();
    FTipoBaseDatos = LeeRol();
    if (FTipoBaseDatos == kRolSincronizadora) {
        FTriggersActivos = TriggersActivos();
    } else if (FTipoBaseDatos == kRolSucursal) {
        FIdNodo = LeeDatoNodo("4");
        FIdSubscripcion = LeeDatoNodo("3");
        FTriggersActivos = TriggersActivos();
    }
}

void TvrnConversionSincSucLegacy::CambioVersionDB(TvrnConvertirDB& /*ASender*/, int& AVersionActual,
                                                  int& AVersionDeseada, bool& AError, std::string& AMsgError) {
    AError = false;
    AMsgError.clear();
    FVersionActual = AVersionActual;
    FVersionDeseada = AVersionDeseada;
    // Companies without one of the two roles are converted with no checks at all.
    if (FTipoBaseDatos != kRolSincronizadora && FTipoBaseDatos != kRolSucursal)
        return;
    const int esquemaActual = VersionEsquema(FVersionActual);
    if (esquemaActual == kSinEsquema)
        return;
    const int esquemaDeseado = VersionEsquema(FVersionDeseada);
    // A structure change within one schema does not affect what is exchanged, so pending commands
    // and the platform are not looked at and manual mode is not started.
    if (esquemaDeseado == esquemaActual)
        return;

    // The role is tested first, so a head office is converted without contacting the platform.
    if (FTipoBaseDatos == kRolSucursal && !RevisaPlataforma(esquemaDeseado, AMsgError)) {
        AError = true;
        return;
    }
    if (HayComandosPendientes(esquemaDeseado)) {
        std::string rol;
        GetDescTipoSincronizacion(rol);
        AMsgError = SincronizacionEnCurso(rol);
        AError = true;
        return;
    }
    if (FTipoBaseDatos == kRolSincronizadora) {
        // Runs after all the checks, so a refused conversion leaves the company's command creation
        // as it was. The trigger's state is read again rather than assumed, because
        // FinConversionesDB uses it to decide whether there is something to undo.
        EjecutaProcedimiento("KOPAN_INICIA_CMDC_MANUAL");
        FTriggersActivos = TriggersActivos();
    }
}

void TvrnConversionSincSucLegacy::FinConversionesDB(TvrnConvertirDB& /*ASender*/, bool& AError,
                                                    std::string& AMsgError) {
    AError = false;
    AMsgError.clear();
    // The test is on the trigger, not on whether CambioVersionDB started manual mode. A head
    // office whose trigger was already inactive when the conversion began is therefore finished
    // here too.
    if (FTipoBaseDatos != kRolSincronizadora || FTriggersActivos)
        return;
    // Each procedure is committed by itself, so if the second one fails, the work of the first
    // stays in place.
    EjecutaProcedimiento("KOPAN_FINALIZA_CMDC_MANUAL");
    FTriggersActivos = TriggersActivos();
    EjecutaProcedimiento("KOPAN_FINALIZA_CMDC_MANUALB");
    FTriggersActivos = TriggersActivos();

    std::string versionTexto;
    std::string msgVersion;
    int version = 0;
    int pasoPendiente = 0;
    // Announces the version the database really has now, not the one that was asked for. If it
    // cannot be read, the method returns without reporting an error and nothing is queued.
    if (!FDBCreator.GetTargetVersion(versionTexto, version, pasoPendiente, msgVersion))
        return;
    // A structure version without a schema has no version to announce; "0.0.-1" would be a text
    // that no reader of versions takes.
    const int esquema = VersionEsquema(version);
    if (esquema != kSinEsquema)
        EncolaVersionEsquema(esquema);
}

// -- the factory -------------------------------------------------------------------------------------------------

IVrnConverSincSucPtr CreaConversionSincSuc(const std::string& ATipo, TvrnConvertirDB& AConvertidor) {
    // The legacy guard connects itself to the converter as it is built, and the returned pointer
    // is what keeps it alive: if the caller drops it, the conversion goes on without its checks.
    // Codes are case-sensitive, and an unknown one gives a null pointer that the caller must test.
    if (ATipo == "L")
        return std::make_shared<TvrnConversionSincSucLegacy>(AConvertidor);
    if (ATipo == "N")
        return std::make_shared<TvrnConversionSincSuc>(AConvertidor);
    return nullptr;
}

} // namespace vrn
