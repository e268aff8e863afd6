/*
 * Guards a company whose branches synchronise through KOPA: it decides whether a database
 * conversion may start, and records and announces its end. The constructor binds three converter
 * events. The start event reads the company's role and its preparation row, refuses unless that
 * preparation is finished for exactly the wanted version, and then starts manual command mode; the
 * end event marks the preparation as converted, queues agent commands and ends manual mode. The
 * end event relies on the role, progress and version that the start event left in the fields.
 * Reads, deletes and commands run one by one in the guard's own transaction, while row writes go
 * through the converter's target transaction.
 */
#include "ConversionSincSucVrn.h"

#include "ConvertFuncsVrn.h"
#include "ConvertirDBVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "DAIBCStoredProc.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <vector>

namespace vrn {

namespace {

using Json = nlohmann::ordered_json;

// A value of the NOM_TABLA column in DATOS_ADICIONALES, not a table that is queried. The delete
// and the schema version query spell the same text out in their SQL, so a change here must be made
// there too.
const char* const kTablaSincronizacion = "AGENTE_SINCRONIZACION";
// Sent as "versionEsquema" in the commands when the company has no schema version row.
const char* const kSinVersionEsquema = "NA";

const char* const kNoFuePosible = "No fue posible realizar la conversión de empresa.\r\n";
// Completes the sentence "El proceso para ... no ha finalizado.", hence the lower-case start.
const char* const kProcesoGradual = "actualización gradual de sucursales con KOPA";
const char* const kProcesoPreparacion = "preparar empresa con KOPA para conversión";

// Progress values of the preparation rows.
const char* const kCompatible = "COMPATIBLE";
// The progress a head office needs in its own row and in the row of every active branch before it
// may convert.
const char* const kConvirtiendo = "CONVIRTIENDO";
// The progress a branch needs before it may convert, unless it is COMPATIBLE.
const char* const kFinalizando = "FINALIZANDO";
const char* const kConvertido = "CONVERTIDO";
const char* const kCancelado = "CANCELADO";
const char* const kEnProceso = "EN_PROCESO";
// The only progress of a "b" row that lets the conversion start.
const char* const kCompleto = "COMPLETO";

// Before these versions run, the head office starts the manual command mode again.
constexpr int kVersionReiniciaModoManual1 = 1177;
constexpr int kVersionReiniciaModoManual2 = 1178;

// The text up to the first "-" and the text between the first and the second one.
void SeparaVersion(const std::string& AClave, std::string& AVersion, std::string& AAnio) {
    // "1180-2026" gives "1180" and "2026"; "1180-2026-2" gives the same two, as the third part is
    // dropped. Without a dash, find returns npos, so substr takes the whole text as the version
    // and the year is cleared.
    const std::size_t guion = AClave.find('-');
    AVersion = AClave.substr(0, guion);
    if (guion == std::string::npos) {
        AAnio.clear();
        return;
    }
    const std::size_t siguiente = AClave.find('-', guion + 1);
    AAnio = AClave.substr(guion + 1, siguiente == std::string::npos ? std::string::npos : siguiente - guion - 1);
}

// The ordered JSON type keeps the insertion order, so "notifica.conversion" becomes
// {"tipoComando":"notifica.conversion"}.
std::string Comando(const std::string& ATipo) {
    Json comando;
    comando["tipoComando"] = ATipo;
    return comando.dump();
}

// The schema version travels as a JSON string, not a number, which is what lets "NA" stand in its
// place.
std::string Comando(const std::string& ATipo, const std::string& AVersionEsquema) {
    Json comando;
    comando["tipoComando"] = ATipo;
    comando["versionEsquema"] = AVersionEsquema;
    return comando.dump();
}

} // namespace

// -- the own transaction ---------------------------------------------------------------------------------

template <class TLectura>
auto TvrnConversionSincSuc::Ejecuta(TvrnDAQuery& AConsulta, TLectura ALee, bool ADeshaceSiFalla) {
    // A transaction that is already open is used as it stands, but it is still ended below: no
    // caller can spread one transaction over several statements.
    if (!FTransaction->InTransaction())
        FTransaction->StartTransaction();
    try {
        AConsulta.ExecQuery();
        // The reader must return a value that no longer depends on the query, because the query is
        // closed and unprepared before the value reaches the caller.
        auto valor = ALee(AConsulta);
        AConsulta.Close();
        AConsulta.UnPrepare();
        FTransaction->Commit();
        return valor;
    } catch (...) {
        // The statement's own failure is the one the caller must see.
        try {
            AConsulta.Close();
            AConsulta.UnPrepare();
            if (FTransaction->InTransaction()) {
                // With false, whatever the transaction did before the failure is committed; only a
                // caller that passes true has it undone.
                if (ADeshaceSiFalla)
                    FTransaction->Rollback();
                else
                    FTransaction->Commit();
            }
        } catch (...) {
            // A failure of the clean-up itself is swallowed here, so that the throw below still
            // passes on the statement's original exception.
            FTransaction->Reset();
        }
        throw;
    }
}

void TvrnConversionSincSuc::Ejecuta(TvrnDAQuery& AConsulta, bool ADeshaceSiFalla) {
    // The template stores the reader's result in a variable, so a statement without a result still
    // needs a reader that returns something.
    const auto nadaQueLeer = [](TvrnDAQuery&) { return true; };
    Ejecuta(AConsulta, nadaQueLeer, ADeshaceSiFalla);
}

TvrnConversionSincSuc::TvrnConversionSincSuc(TvrnConvertirDB& ADBCreator)
    : FTransaction(std::make_unique<TvrnDATransaction>()), FDBCreator(ADBCreator),
      FibsqlObtenerDatoAdicional(std::make_unique<TvrnDAQuery>()), FibsqlEsPvOffline(std::make_unique<TvrnDAQuery>()),
      FspAgregarDatoAdicional(std::make_unique<TvrnDAStoredProc>()),
      FibsqlDatosAdicionales(std::make_unique<TvrnDAQuery>()),
      FibsqlEliminarDatoAdicional(std::make_unique<TvrnDAQuery>()), FibsqlGetDatos(std::make_unique<TvrnDAQuery>()),
      FibsqlComandos(std::make_unique<TvrnDAQuery>()),
      FibsqlGetSucursalesConverGradual(std::make_unique<TvrnDAQuery>()) {
    TvrnDADatabase& target = FDBCreator.TargetDB();
    FTransaction->SetDefaultDatabase(&target);
    FTransaction->SetTPBMode(tpbDefault);
    // Read committed lets each statement see what the converter's transaction has committed
    // meanwhile. With nowait, a row locked by another transaction fails at once instead of
    // blocking the conversion.
    FTransaction->SetTRParams({"read_committed", "rec_version", "nowait"});

    FibsqlObtenerDatoAdicional->SetSQL({std::string("SELECT * FROM DATOS_ADICIONALES WHERE NOM_TABLA = ") + "'" +
                                        kTablaSincronizacion + "' " + "AND TIPO_REG = :TIPO_REG"});
    FibsqlEsPvOffline->SetSQL({"SELECT *", "FROM DATOS_ADICIONALES", "WHERE NOM_TABLA = :V_NOM_TABLA",
                               "      AND ELEM_ID = :V_ELEM_ID", "      AND TIPO_REG = :V_TIPO_REG",
                               "      AND CLAVE = :V_CLAVE"});
    FibsqlEliminarDatoAdicional->SetSQL(
        {"DELETE FROM DATOS_ADICIONALES", "WHERE NOM_TABLA = 'AGENTE_SINCRONIZACION'", "AND TIPO_REG = :TIPO_REG"});
    FibsqlComandos->SetSQL({"INSERT INTO KOPAN_COMANDOS_AGENTE",
                            "  (KOPAN_COMANDO_AGENTE_ID,OBJ_JSON,PRIORIDAD,ORIGEN)", "VALUES",
                            "  (-1, :OBJ_JSON, :PRIORIDAD, :ORIGEN)"});
    // The left join keeps active branches that have no "Y" row and returns them with a null DATOS,
    // which is how the head office check notices them.
    FibsqlGetSucursalesConverGradual->SetSQL(
        {"SELECT A.SUCURSAL_ID, A.NOMBRE, C.DATOS", "FROM SUCURSALES A",
         "JOIN SUCURSALES_DESCONECTADAS B ON (A.SUCURSAL_ID = B.SUCURSAL_ID AND B.SINCRONIZACION_ACTIVA)",
         std::string("LEFT JOIN DATOS_ADICIONALES C ON (A.SUCURSAL_ID = C.ELEM_ID AND C.TIPO_REG = ") + "'Y'" + ")"});
    for (TvrnDAQuery* consulta :
         {FibsqlObtenerDatoAdicional.get(), FibsqlEsPvOffline.get(), FibsqlEliminarDatoAdicional.get(),
          FibsqlGetDatos.get(), FibsqlComandos.get(), FibsqlGetSucursalesConverGradual.get()}) {
        consulta->SetDatabase(&target);
        consulta->SetTransaction(FTransaction.get());
    }

    // The row writes belong to the converter's target transaction.
    FspAgregarDatoAdicional->SetDatabase(&target);
    // Writing a row therefore commits or rolls back the converter's own transaction; see
    // AgregarDatoAdicional.
    FspAgregarDatoAdicional->SetTransaction(&FDBCreator.TrnsTarget());
    FspAgregarDatoAdicional->SetStoredProcName("ACT_DATOS_ADICIONALES");
    // Kept from the design: no statement of the guard uses it.
    FibsqlDatosAdicionales->SetDatabase(&target);
    FibsqlDatosAdicionales->SetTransaction(&FDBCreator.TrnsTarget());

    // The handlers capture a plain this and replace what was bound before, so the converter may
    // raise these events only while this guard is alive.
    FDBCreator.OnInicioConversionesDB = [this](TvrnConvertirDB& ASender, int AVersionDeseada, bool& AError,
                                               std::string& AMsgError) {
        InicioConversionesDB(ASender, AVersionDeseada, AError, AMsgError);
    };
    FDBCreator.OnFinConversionesDB = [this](TvrnConvertirDB& ASender, bool& AError, std::string& AMsgError) {
        FinConversionesDB(ASender, AError, AMsgError);
    };
    FDBCreator.OnCambioVersionDB = [this](TvrnConvertirDB& ASender, int& AVersionActual, int& AVersionDeseada,
                                          bool& AError, std::string& AMsgError) {
        CambioVersionDB(ASender, AVersionActual, AVersionDeseada, AError, AMsgError);
    };
}

TvrnConversionSincSuc::~TvrnConversionSincSuc() {
    // Every statement ends its transaction; this only guards against a failure in between.
    try {
        if (FTransaction->InTransaction())
            FTransaction->Commit();
    } catch (...) {
        FTransaction->Reset();
    }
}

// -- the interface ---------------------------------------------------------------------------------------

void TvrnConversionSincSuc::GetDescTipoSincronizacion(std::string& ADesc) {
    if (EsMatriz())
        ADesc = "Matriz";
    else if (EsSucursal())
        ADesc = "Sucursal";
}

// Gives the key of the "B" row as the start event last read it, or an empty text when that row was
// missing.
void TvrnConversionSincSuc::GetTipoSincronizacion(std::string& ATipo) { ATipo = FTipoBaseDatos; }

void TvrnConversionSincSuc::InicioConversionesDB(TvrnConvertirDB&, int AVersionDeseada, bool& AError,
                                                 std::string& AMsgError) {
    // Refusal is the default: an early return or an exception leaves the error set, and only the
    // two places below that clear it let the conversion go on.
    AError = true;
    AMsgError.clear();

    const std::optional<TDatoAdicional> rol = ObtenerDatoAdicional("B");
    // A missing row gives an empty role, which is neither head office nor branch, so the
    // conversion goes on without a preparation check or a written row.
    FTipoBaseDatos = rol ? rol->Clave : std::string();
    if (!EsMatriz() && !EsSucursal()) {
        AError = false;
        return;
    }

    FEsPvOffline = EsPvOffline();
    if (EsMatriz() || FEsPvOffline) {
        // This is the state before manual mode starts. EjecutaModoManual reads it again after each
        // procedure, and the end event goes by that later value.
        FTriggersActivos = TriggersActivos();
        AgregarDatoAdicional("z", "", "S");
    }

    // The preparation: the gradual update first, then the preparation of the company.
    const std::optional<TDatoAdicional> gradual = ObtenerDatoAdicional("x");
    std::optional<TDatoAdicional> preparacion;
    // A gradual update that is converted or cancelled is over and gives way to the "b" row. With
    // "x" at CONVERTIDO and "b" at COMPLETO, "b" is chosen; with "x" at COMPATIBLE, "b" is not
    // even read.
    if (gradual && gradual->Datos != kConvertido && gradual->Datos != kCancelado) {
        FTipoPreparacion = "x";
        FProceso = kProcesoGradual;
        preparacion = gradual;
    } else {
        const std::optional<TDatoAdicional> empresa = ObtenerDatoAdicional("b");
        // A row still EN_PROCESO counts as no preparation at all, so the user is told to run one
        // of the tools. Other values, such as a cancelled one, are chosen here and then stopped by
        // the COMPLETO test below.
        if (empresa && empresa->Datos != kEnProceso && empresa->Datos != kConvertido) {
            FTipoPreparacion = "b";
            FProceso = kProcesoPreparacion;
            preparacion = empresa;
        }
    }
    if (!preparacion) {
        AMsgError = std::string(kNoFuePosible) + "Para convertir la empresa, ejecute la herramienta " + "\"" +
                    "Actualización gradual de sucursales\r\n con KOPA" + "\"" + " o " + "\"" +
                    "Preparar empresa con KOPA para conversión" + "\"" + ".";
        return;
    }
    FProgreso = preparacion->Datos;
    if (!preparacion->Clave.empty())
        SeparaVersion(preparacion->Clave, FVersion, FAnioVersion);

    const bool terminada = FTipoPreparacion == "x" ? ActualizacionGradualTerminada() : FProgreso == kCompleto;
    if (!terminada) {
        AMsgError = std::string(kNoFuePosible) + "El proceso para " + FProceso + " no ha finalizado.";
        if (FTipoPreparacion == "x") {
            if (EsMatriz())
                AMsgError += std::string("\r\n") +
                             "Puede revisar el estatus de las sucursales mediante el monitor de actualización.";
            else
                AMsgError += std::string("\r\n") + "Vaya a la matriz y realice su proceso de conversión.";
        }
        return;
    }

    // A version that is not a number is a conversion error: it ends the database's conversion.
    if (StrToInt(FVersion) != AVersionDeseada) {
        // The match must be exact, in both directions. With the key "1180-2026" and a wanted
        // version of 1181, the conversion is refused and the message ends in "2026 (1180)".
        std::string rolNombre;
        GetDescTipoSincronizacion(rolNombre);
        AMsgError = std::string(kNoFuePosible) + "La empresa está configurada como " + rolNombre +
                    " para el Sincronizador" + "\r\n" +
                    "de Sucursales y no es posible convertirla a la última versión disponible de " + FAnioVersion +
                    " (" + FVersion + ").";
        return;
    }
    // Manual mode starts only after all the checks, so a refused conversion does not change how
    // commands are generated.
    if (EsMatriz() || FEsPvOffline)
        IniciaModoManual();
    AError = false;
}

void TvrnConversionSincSuc::FinConversionesDB(TvrnConvertirDB& ASender, bool& AError, std::string& AMsgError) {
    AError = true;
    AMsgError.clear();

    if (EsMatriz() || EsSucursal()) {
        if (FTipoPreparacion == "x") {
            // The progress is the one read at the start. A compatible company just loses its row,
            // and no command is queued for it.
            if (FProgreso == kCompatible) {
                EliminarDatoAdicional("x");
            } else {
                // The key is rebuilt as "1180-2026", without any third part it had. The start
                // event passes over a CONVERTIDO row, so the next conversion needs a new
                // preparation.
                AgregarDatoAdicional("x", kConvertido, FVersion + "-" + FAnioVersion);
                if (EsMatriz()) {
                    // The delete has no branch filter, so it removes the progress rows of all
                    // branches at once.
                    EliminarDatoAdicional("Y");
                    // The schema version is read at this point, after the conversion, so the
                    // command carries the value the converted database holds.
                    AgregaComando(Comando("finaliza.conversion", VersionEsquema()), 1, "A");
                    FDBCreator.EscribeMensaje("Actualización gradual de sucursales.", 2);
                    FDBCreator.EscribeMensaje("La matriz finalizó correctamente su conversión.", 2);
                    FDBCreator.EscribeMensaje("Proceda a realizar la conversión de base de datos de las sucursales.",
                                              2);
                } else {
                    AgregaComando(Comando("notifica.conversion"), 1, "A");
                }
            }
        } else if (FTipoPreparacion == "b") {
            AgregarDatoAdicional("b", kConvertido, FVersion + "-" + FAnioVersion);
        }
    }

    // Inactive triggers mean that manual mode is still on. The condition is tested once, so both
    // closing procedures run even if the first one already turns the triggers on.
    if ((EsMatriz() || FEsPvOffline) && !FTriggersActivos) {
        AgregarDatoAdicional("z", "", "");
        EjecutaModoManual("KOPAN_FINALIZA_CMDC_MANUAL");
        EjecutaModoManual("KOPAN_FINALIZA_CMDC_MANUALB");
        if (EsMatriz()) {
            std::string versionStr;
            int version = 0;
            int pasoPendiente = 0;
            // Only success matters here; the version values are not used. On failure the method
            // returns with the error still set and the subscription command is not queued.
            if (!ASender.GetTargetVersion(versionStr, version, pasoPendiente, AMsgError))
                return;
            AgregaComando(Comando("vexis.actualiza.subscripcion.version", VersionEsquema()), 2, "I");
        }
    }
    AError = false;
}

void TvrnConversionSincSuc::CambioVersionDB(TvrnConvertirDB&, int&, int& AVersionDeseada, bool& AError,
                                            std::string& AMsgError) {
    AMsgError.clear();
    AError = false;
    // The wanted version is the one about to run: 1177 and 1178 restart manual mode, 1179 does
    // nothing. A failure in the restart leaves as an exception, not through AError.
    if (EsMatriz() &&
        (AVersionDeseada == kVersionReiniciaModoManual1 || AVersionDeseada == kVersionReiniciaModoManual2))
        IniciaModoManual();
}

// -- the checks ------------------------------------------------------------------------------------------

bool TvrnConversionSincSuc::ActualizacionGradualTerminada() {
    if (FProgreso == kCompatible)
        return true;
    if (EsMatriz()) {
        if (FProgreso != kConvirtiendo)
            return false;
        // Every active branch must be converting too; one without its row is not.
        return Ejecuta(*FibsqlGetSucursalesConverGradual, [](TvrnDAQuery& c) {
            // The first branch that is not converting decides. For CONVIRTIENDO, CONVIRTIENDO and
            // null the result is false; with no active branches the loop does not run and the
            // result is true.
            for (c.First(); !c.Eof(); c.Next())
                if (c.FieldByName("DATOS")->IsNull() || c.FieldByName("DATOS")->AsString() != kConvirtiendo)
                    return false;
            return true;
        });
    }
    if (EsSucursal())
        return FProgreso == kFinalizando;
    return true;
}

bool TvrnConversionSincSuc::EsPvOffline() {
    TvrnDAQuery& q = *FibsqlEsPvOffline;
    q.ParamByName("V_NOM_TABLA")->SetAsString(kTablaSincronizacion);
    q.ParamByName("V_ELEM_ID")->SetAsInteger(0);
    q.ParamByName("V_TIPO_REG")->SetAsString("J");
    q.ParamByName("V_CLAVE")->SetAsString("D");
    // Only the existence of the row counts; its contents are not read.
    return Ejecuta(q, [](TvrnDAQuery& c) { return !c.IsEmpty(); });
}

bool TvrnConversionSincSuc::TriggersActivos() {
    // This query object is shared with EjecutaModoManual and VersionEsquema. Each sets its own SQL
    // first, and Ejecuta closes and unprepares it before the next use.
    TvrnDAQuery& q = *FibsqlGetDatos;
    q.SetSQL({"SELECT RDB$TRIGGER_NAME, RDB$TRIGGER_INACTIVE AS INACTIVO", "FROM RDB$TRIGGERS",
              "WHERE RDB$TRIGGER_NAME = 'ONCOMMIT_KOPAN_COMANDOS_CREADOR'"});
    return Ejecuta(q, [](TvrnDAQuery& c) {
        // Firebird marks an inactive trigger with 1, and an active one with 0 or null. A missing
        // trigger also counts as active, so the end event then has no manual mode to finish.
        if (c.IsEmpty() || c.FieldByName("INACTIVO")->IsNull())
            return true;
        return c.FieldByName("INACTIVO")->AsInteger() == 0;
    });
}

void TvrnConversionSincSuc::EjecutaModoManual(const std::string& AProcedimiento) {
    TvrnDAQuery& q = *FibsqlGetDatos;
    // A procedure name cannot be a query parameter, so it becomes part of the SQL text; pass only
    // fixed names, as the callers here do.
    q.SetSQL({"EXECUTE PROCEDURE", AProcedimiento});
    Ejecuta(q);
    // The procedure may have switched the trigger, so its state is read back from the database
    // instead of being assumed.
    FTriggersActivos = TriggersActivos();
}

void TvrnConversionSincSuc::IniciaModoManual() { EjecutaModoManual("KOPAN_INICIA_CMDC_MANUAL"); }

std::string TvrnConversionSincSuc::VersionEsquema() {
    TvrnDAQuery& q = *FibsqlGetDatos;
    q.SetSQL({"SELECT CLAVE", "FROM DATOS_ADICIONALES", "WHERE NOM_TABLA = 'AGENTE_SINCRONIZACION' ",
              "      AND ELEM_ID = 0", "      AND TIPO_REG = 'V' "});
    return Ejecuta(q, [](TvrnDAQuery& c) {
        return c.IsEmpty() ? std::string(kSinVersionEsquema) : c.FieldByName("CLAVE")->AsString();
    });
}

// -- rows and commands -----------------------------------------------------------------------------------

std::optional<TvrnConversionSincSuc::TDatoAdicional>
TvrnConversionSincSuc::ObtenerDatoAdicional(const std::string& ATipoReg) {
    TvrnDAQuery& q = *FibsqlObtenerDatoAdicional;
    try {
        q.ParamByName("TIPO_REG")->SetAsString(ATipoReg);
        // When the read fails, Ejecuta has already ended the transaction before the handler below
        // runs, so the next statement starts a fresh one.
        return Ejecuta(q, [](TvrnDAQuery& c) -> std::optional<TDatoAdicional> {
            if (c.IsEmpty())
                return std::nullopt;
            c.First();
            // Only the first row is used, and the query sets no order, so the result is well
            // defined only with one row per type. Both texts are copied out before the query
            // closes.
            return TDatoAdicional{c.FieldByName("CLAVE")->AsString(), c.FieldByName("DATOS")->AsString()};
        });
    } catch (const std::exception&) {
        // A row that cannot be read (a company without the table) counts as missing.
        return std::nullopt;
    }
}

void TvrnConversionSincSuc::AgregarDatoAdicional(const std::string& ATipoReg, const std::string& ADatos,
                                                 const std::string& AClave) {
    // The commit below also commits anything the converter had pending in this transaction, and a
    // failure rolls that back too. Call this only where both are acceptable.
    TvrnDATransaction& transaccion = FDBCreator.TrnsTarget();
    TvrnDAStoredProc& sp = *FspAgregarDatoAdicional;
    if (!transaccion.InTransaction())
        transaccion.StartTransaction();
    try {
        sp.ParamByName("V_NOM_TABLA")->SetAsString(kTablaSincronizacion);
        sp.ParamByName("V_TIPO_REG")->SetAsString(ATipoReg);
        // Element 0 stands for the company itself; the rows of branches carry their branch id in
        // that column.
        sp.ParamByName("V_ELEM_ID_ANT")->SetAsInteger(0);
        sp.ParamByName("V_ELEM_ID_NVO")->SetAsInteger(0);
        sp.ParamByName("V_DATOS")->SetAsString(ADatos);
        sp.ParamByName("V_CLAVE")->SetAsString(AClave);
        sp.ExecProc();
        sp.UnPrepare();
        transaccion.Commit();
    } catch (...) {
        // Nothing half-written stays in the converter's transaction.
        try {
            sp.UnPrepare();
            if (transaccion.InTransaction())
                transaccion.Rollback();
        } catch (...) {
            transaccion.Reset();
        }
        throw;
    }
}

void TvrnConversionSincSuc::EliminarDatoAdicional(const std::string& ATipoReg) {
    TvrnDAQuery& q = *FibsqlEliminarDatoAdicional;
    q.ParamByName("TIPO_REG")->SetAsString(ATipoReg);
    // Passing true undoes a failed delete instead of committing. The delete uses the guard's own
    // transaction, so a lock still held by the converter's would make it fail at once;
    // AgregarDatoAdicional avoids that by committing each write.
    Ejecuta(q, true);
}

void TvrnConversionSincSuc::AgregaComando(const std::string& AObjJson, int APrioridad, const std::string& AOrigen) {
    TvrnDAQuery& q = *FibsqlComandos;
    // As a parameter, the JSON needs no escaping of its quotes. Each command is committed on its
    // own, so a later failure in the end event does not take back those already queued.
    q.ParamByName("OBJ_JSON")->SetAsString(AObjJson);
    q.ParamByName("PRIORIDAD")->SetAsInteger(APrioridad);
    q.ParamByName("ORIGEN")->SetAsString(AOrigen);
    Ejecuta(q);
}

} // namespace vrn
