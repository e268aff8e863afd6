/*
 * Answers questions about a company's synchronisation role by running one of four fixed statements
 * and comparing the short text or count that comes back. Each statement goes through Lee, which
 * opens the shared transaction, lets a lambda take the value from the open query and commits.
 * DatoAdicional and Cuenta wrap Lee for the two common shapes, and the public predicates build on
 * them. Because the four queries share one transaction, one read must end before the next starts.
 * An answer made of several reads, such as SucursalId, is therefore not one snapshot of the
 * database.
 */
#include "BaseDatosEmpresaVrn.h"

#include "ConvertFuncsVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "Utf8Funcs.h"

#include <cmath>

namespace vrn {

namespace {

const char* const kTablaSincronizacion = "AGENTE_SINCRONIZACION";

} // namespace

TVrnBaseDatosEmpresa::TVrnBaseDatosEmpresa(void*, TvrnDADatabase& ADatabase)
    : FDatabase(ADatabase), FTransaction(std::make_unique<TvrnDATransaction>()),
      FibsqlDatosAdicionales(std::make_unique<TvrnDAQuery>()), FibsqlMapeosKopa(std::make_unique<TvrnDAQuery>()),
      FibsqlHaySucursalesCentralizadas(std::make_unique<TvrnDAQuery>()),
      FibsqlHaySucursalesPvOff(std::make_unique<TvrnDAQuery>()) {
    FTransaction->SetDefaultDatabase(&FDatabase);
    FTransaction->SetTPBMode(tpbDefault);
    // With rec_version a row under change by someone else is read in its last committed version,
    // and nowait makes a lock conflict fail at once instead of hanging.
    FTransaction->SetTRParams({"read_committed", "rec_version", "nowait", "read"});

    FibsqlDatosAdicionales->SetSQL({"SELECT *", "FROM DATOS_ADICIONALES", "WHERE NOM_TABLA = :NOM_TABLA",
                                    "AND TIPO_REG = :TIPO_REG", "AND ELEM_ID = :ELEM_ID"});
    FibsqlMapeosKopa->SetSQL({"SELECT OBJ_LOCAL_ID", "FROM KOPAN_MAPEOS", "WHERE NOM_TABLA = :NOM_TABLA",
                              "AND OBJ_KOPAN_ID = :OBJ_KOPAN_ID"});
    // IS DISTINCT FROM keeps rows whose ID_INTERNO is null; a plain <> would give null for them
    // and drop them from the count.
    FibsqlHaySucursalesCentralizadas->SetSQL({"SELECT COUNT(*) AS NUM_SUC_CENTR", "FROM SUCURSALES",
                                              "WHERE NOT ES_DESCONECTADA AND ", "TIPO_ELEMENTO = 'S' AND ",
                                              "NOT ES_MATRIZ", "AND ID_INTERNO IS DISTINCT FROM 'T'"});
    // A branch counts once per matching row of the second table, so the number can exceed the
    // branches; the caller just tests it against zero.
    FibsqlHaySucursalesPvOff->SetSQL({"SELECT COUNT(*) AS NUM_SUC_PV_OFF", "FROM SUCURSALES A",
                                      "JOIN SUCURSALES_DESCONECTADAS B", "ON A.SUCURSAL_ID = B.SUCURSAL_ID",
                                      "WHERE TIPO_SINCRONIZACION = 'D'"});
    for (TvrnDAQuery* consulta : {FibsqlDatosAdicionales.get(), FibsqlMapeosKopa.get(),
                                  FibsqlHaySucursalesCentralizadas.get(), FibsqlHaySucursalesPvOff.get()}) {
        consulta->SetDatabase(&FDatabase);
        consulta->SetTransaction(FTransaction.get());
    }
}

TVrnBaseDatosEmpresa::~TVrnBaseDatosEmpresa() = default;

template <class TLectura>
auto TVrnBaseDatosEmpresa::Lee(TvrnDAQuery& AConsulta, bool AReinicia, TLectura ALee) {
    if (AReinicia && FTransaction->Active())
        FTransaction->Commit();
    if (!FTransaction->Active())
        FTransaction->StartTransaction();
    try {
        AConsulta.ExecQuery();
        // The value has to be taken before Close, while the row can still be read.
        auto valor = ALee(AConsulta);
        AConsulta.Close();
        FTransaction->Commit();
        return valor;
    } catch (...) {
        // The read's own failure is the one the caller must see.
        try {
            AConsulta.Close();
            // The failure may have come from the commit itself, so the state is checked again
            // before a second attempt.
            if (FTransaction->Active())
                FTransaction->Commit();
        } catch (...) {
        }
        throw;
    }
}

std::optional<std::string> TVrnBaseDatosEmpresa::DatoAdicional(char ATipoReg, bool AReinicia) {
    TvrnDAQuery& q = *FibsqlDatosAdicionales;
    q.ParamByName("NOM_TABLA")->SetAsString(kTablaSincronizacion);
    q.ParamByName("TIPO_REG")->SetAsString(std::string(1, ATipoReg));
    q.ParamByName("ELEM_ID")->SetAsInteger(0);
    return Lee(q, AReinicia, [](TvrnDAQuery& c) -> std::optional<std::string> {
        // No row and a row with an empty CLAVE stay distinct: TipoConfigKopa gives "N" for the
        // first and "S" for the second.
        if (c.IsEmpty())
            return std::nullopt;
        return c.FieldByName("CLAVE")->AsString();
    });
}

long long TVrnBaseDatosEmpresa::Cuenta(TvrnDAQuery& AConsulta, const char* ACampo) {
    return Lee(AConsulta, true,
               [ACampo](TvrnDAQuery& c) -> long long { return c.IsEmpty() ? 0 : c.FieldByName(ACampo)->AsLargeInt(); });
}

std::string TVrnBaseDatosEmpresa::TipoConfigKopa() {
    const std::optional<std::string> rol = DatoAdicional('B');
    if (!rol)
        return "N";
    return *rol == "1" ? "C" : "S";
}

bool TVrnBaseDatosEmpresa::UsaKopa() { return TipoConfigKopa() != "N"; }

bool TVrnBaseDatosEmpresa::EsMatrizKopa() { return TipoConfigKopa() == "C"; }

bool TVrnBaseDatosEmpresa::EsSucursalDesconectada() { return TipoConfigKopa() == "S"; }

std::string TVrnBaseDatosEmpresa::TipoSucursal() { return DatoAdicional('J').value_or("N"); }

bool TVrnBaseDatosEmpresa::EsCatalogosCentralizados() { return TipoSucursal() == "C"; }

bool TVrnBaseDatosEmpresa::EsPuntoVentaDesconectado() { return TipoSucursal() == "D"; }

int TVrnBaseDatosEmpresa::SucursalId() {
    if (!EsSucursalDesconectada())
        return -1;
    const std::optional<std::string> enlace = DatoAdicional('9');
    if (!enlace)
        return -1;
    // Blanks around the number are tolerated, so " 15 " looks up 15.
    const int idKopa = StrToInt(Trim(*enlace));
    TvrnDAQuery& q = *FibsqlMapeosKopa;
    q.ParamByName("NOM_TABLA")->SetAsString("SUCURSALES");
    q.ParamByName("OBJ_KOPAN_ID")->SetAsInteger(idKopa);
    return Lee(q, true, [](TvrnDAQuery& c) -> int {
        if (c.IsEmpty() || c.FieldByName("OBJ_LOCAL_ID")->IsNull())
            return -1;
        return c.FieldByName("OBJ_LOCAL_ID")->AsInteger();
    });
}

bool TVrnBaseDatosEmpresa::HaySucursalesCentralizadas() {
    return Cuenta(*FibsqlHaySucursalesCentralizadas, "NUM_SUC_CENTR") > 0;
}

bool TVrnBaseDatosEmpresa::HaySucursalesPvOff() { return Cuenta(*FibsqlHaySucursalesPvOff, "NUM_SUC_PV_OFF") > 0; }

bool TVrnBaseDatosEmpresa::EsKoPALegacy() {
    const char agente = TipoConfigKopa() == "S" ? 'v' : 'V';
    const std::string version = Trim(DatoAdicional(agente).value_or(""));
    if (TipoConfigKopa() == "C") {
        // A major version that is not a number is no version 1: such a head office is treated
        // as being on the current synchroniser, whose guard asks for the preparation.
        int mayor = 0;
        // "1.4" is cut to "1" and is legacy, "10.2" gives 10 and is not; without a point, find
        // returns npos and the whole text is taken.
        return version.empty() || (TryStrToInt(version.substr(0, version.find('.')), mayor) && mayor == 1);
    }
    // At a branch the number does not matter: "1.0" already means not legacy.
    return version.empty();
}

long double TVrnBaseDatosEmpresa::Progreso() {
    // The progress is written with a point, whatever the process's decimal separator.
    TFormatSettings conPunto = FormatSettings();
    conPunto.DecimalSeparator = '.';
    long double progreso = 0;
    // A missing row becomes empty text, which fails to parse and so counts as 0.
    if (!TryStrToFloat(DatoAdicional('E', false).value_or(""), progreso, conPunto))
        return 0;
    // 99.97 becomes 99, so nearly finished is not finished; 100.4 becomes 100, which
    // ConfigInicialTerminada can compare exactly.
    return std::trunc(progreso);
}

bool TVrnBaseDatosEmpresa::ConfigInicialTerminada() {
    const std::string tipo = TipoConfigKopa();
    if (tipo == "N")
        return true;
    if (tipo == "S" && TipoSucursal() == "D")
        return DatoAdicional('a', false).value_or("") == "S";
    return Progreso() == 100;
}

} // namespace vrn
