// The company synchronisation settings against the real server: one settings object answers
// every question for a series of row sets written by another attachment between the questions,
// so each answer also shows that it was read again and not remembered.
#include "BaseDatosEmpresaVrn.h"

#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "ConversionTestEnv.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "IBCErrorVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vrn;

namespace {

using vrntest::FilaPuntosDeVenta;
using vrntest::FilaSincronizacion;
using vrntest::FilaSucursal;

std::string Mapeo(const std::string& ATabla, int AIdKopa, int AIdLocal) {
    return "INSERT INTO KOPAN_MAPEOS (NOM_TABLA, OBJ_KOPAN_ID, OBJ_LOCAL_ID) VALUES ('" + ATabla + "', " +
           std::to_string(AIdKopa) + ", " + std::to_string(AIdLocal) + ")";
}

// Every answer of the settings on one line, in a fixed order.
std::string Respuestas(TVrnBaseDatosEmpresa& e) {
    auto b = [](bool v) { return v ? "1" : "0"; };
    return std::string("tipo=") + e.TipoConfigKopa() + " usa=" + b(e.UsaKopa()) + " matriz=" + b(e.EsMatrizKopa()) +
           " sucursal=" + b(e.EsSucursalDesconectada()) + " tipoSuc=" + e.TipoSucursal() +
           " catCentr=" + b(e.EsCatalogosCentralizados()) + " pvDesc=" + b(e.EsPuntoVentaDesconectado()) +
           " id=" + std::to_string(e.SucursalId()) + " hayCentr=" + b(e.HaySucursalesCentralizadas()) +
           " hayPvOff=" + b(e.HaySucursalesPvOff()) + " legacy=" + b(e.EsKoPALegacy()) +
           " terminada=" + b(e.ConfigInicialTerminada());
}

class BaseDatosEmpresa : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "sincronizacion");
        conn_.SetDBName(db_->Path());
        conn_.DBParams() = {"user_name=" + server_->user, "password=" + server_->password};
        conn_.Options().SetCharset("ISO8859_1");
        conn_.Connect();
    }

    void CargaTablas() { vrntest::CargaSincronizacion(*server_, db_->File(), false); }

    // Transactions of the test's connection still open, apart from the one that asks.
    std::int64_t TransaccionesAbiertas() {
        TvrnDATransaction propia;
        propia.SetDefaultDatabase(&conn_);
        TvrnDAQuery q;
        q.SetDatabase(&conn_);
        q.SetTransaction(&propia);
        q.SelectSQL() = {"SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                         "AND MON$TRANSACTION_ID <> CURRENT_TRANSACTION"};
        q.ExecQuery();
        const std::int64_t n = q.Fields(0)->AsLargeInt();
        q.Close();
        propia.Commit();
        return n;
    }

    std::optional<vrntest::FbTestServer> server_;
    std::optional<vrntest::FbScratchDatabase> db_;
    TvrnDADatabase conn_;
};

} // namespace

TEST_F(BaseDatosEmpresa, EachAnswerComesFromTheCurrentRows) {
    CargaTablas();
    struct Caso {
        const char* nombre;
        std::vector<std::string> filas;
        const char* respuestas;
    };
    const std::vector<Caso> casos = {
        {"sin filas de sincronización",
         {},
         "tipo=N usa=0 matriz=0 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=1"},
        {"filas de otra tabla o de otro elemento no cuentan",
         {"INSERT INTO DATOS_ADICIONALES (NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE) VALUES ('OTRA_TABLA', 'B', 0, '1')",
          "INSERT INTO DATOS_ADICIONALES (NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE) "
          "VALUES ('AGENTE_SINCRONIZACION', 'B', 1, '1')"},
         "tipo=N usa=0 matriz=0 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=1"},
        {"matriz con sincronizador 2.1.0 y avance 100.0",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("V", "2.1.0"), FilaSincronizacion("E", "100.0")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=1"},
        {"matriz con sincronizador 1.9.3 y avance 99.9",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("V", "1.9.3"), FilaSincronizacion("E", "99.9")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=0"},
        // The version is trimmed before its major part is read; the progress is truncated.
        {"matriz con ' 1.0.0 ' entre blancos y avance 100.75",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("V", " 1.0.0 "), FilaSincronizacion("E", "100.75")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=1"},
        // The letters are case-sensitive: a head office reads 'V', not 'v'; a progress that is not
        // a number counts as 0; the branch link means nothing at a head office.
        {"matriz con fila v, avance no numérico y enlace de sucursal",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("v", "2.0.0"), FilaSincronizacion("E", "casi"),
          FilaSincronizacion("9", "77"), Mapeo("SUCURSALES", 77, 5)},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=0"},
        {"matriz con versión de mayor no numérica",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("V", "x.1.0"), FilaSincronizacion("E", "100")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=1"},
        // A branch with a 'v' row is not legacy whatever it holds, even version 1.
        {"sucursal de catálogos centralizados con fila v y enlace mapeado",
         {FilaSincronizacion("B", "2"), FilaSincronizacion("v", "1.0.0"), FilaSincronizacion("J", "C"),
          FilaSincronizacion("E", "100"), FilaSincronizacion("9", "77"), Mapeo("SUCURSALES", 77, 5)},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=C catCentr=1 pvDesc=0 id=5 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=1"},
        // A branch reads 'v' only: its 'V' row does not count. A disconnected point of sale is
        // finished by its 'a' row, whatever its progress.
        {"punto de venta desconectado sin fila v, con a = S",
         {FilaSincronizacion("B", "2"), FilaSincronizacion("V", "2.0.0"), FilaSincronizacion("J", "D"),
          FilaSincronizacion("a", "S"), FilaSincronizacion("E", "0")},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=D catCentr=0 pvDesc=1 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=1"},
        {"punto de venta desconectado con a = N y avance 100",
         {FilaSincronizacion("B", "2"), FilaSincronizacion("v", "2.0.0"), FilaSincronizacion("J", "D"),
          FilaSincronizacion("a", "N"), FilaSincronizacion("E", "100")},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=D catCentr=0 pvDesc=1 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        // Any role other than "1" is a branch; the link is looked up in the map of SUCURSALES only.
        {"sucursal cuyo enlace solo está mapeado en otra tabla",
         {FilaSincronizacion("B", "x"), FilaSincronizacion("v", "3.0.0"), FilaSincronizacion("9", "78"),
          Mapeo("SUCURSALES", 77, 5), Mapeo("CLIENTES", 78, 9), FilaSincronizacion("E", "99.9")},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        {"sucursal sin fila de enlace",
         {FilaSincronizacion("B", "2"), FilaSincronizacion("v", "3.0.0"), Mapeo("SUCURSALES", 77, 5)},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        // Neither count takes a disconnected branch, another kind of element, the head office, an
        // internal branch, or points of sale that synchronise otherwise.
        {"sucursales que no cuentan",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("V", "2.0.0"), FilaSucursal(1, true, "S", false, ""),
          FilaSucursal(2, false, "A", false, ""), FilaSucursal(3, false, "S", true, ""),
          FilaSucursal(4, false, "S", false, "T"), FilaPuntosDeVenta(1, "C"), FilaPuntosDeVenta(2, "d")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        // ID_INTERNO NULL is distinct from 'T'.
        {"una sucursal centralizada y un punto de venta desconectado",
         {FilaSincronizacion("B", "1"), FilaSincronizacion("V", "2.0.0"), FilaSucursal(1, false, "S", false, ""),
          FilaSucursal(2, true, "S", false, ""), FilaPuntosDeVenta(2, "D")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=1 hayPvOff=1 legacy=0 "
         "terminada=0"},
    };

    // One object for every case: the rows change under it.
    TVrnBaseDatosEmpresa empresa(nullptr, conn_);
    EXPECT_EQ(&empresa.Database(), &conn_);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<std::string> sentencias = {"DELETE FROM SUCURSALES_DESCONECTADAS", "DELETE FROM SUCURSALES",
                                               "DELETE FROM KOPAN_MAPEOS", "DELETE FROM DATOS_ADICIONALES"};
        sentencias.insert(sentencias.end(), c.filas.begin(), c.filas.end());
        db_->Execute(sentencias);
        EXPECT_EQ(Respuestas(empresa), c.respuestas);
        // Every read ended its transaction.
        EXPECT_EQ(TransaccionesAbiertas(), 0);
    }
}

// A read that fails reaches the caller with the server's error, and leaves no transaction open on
// the company's connection; a link that is no number is an error too.
TEST_F(BaseDatosEmpresa, AFailedReadReachesTheCallerWithoutLeavingATransaction) {
    TVrnBaseDatosEmpresa empresa(nullptr, conn_);
    EXPECT_THROW(empresa.TipoConfigKopa(), EIBCError);
    EXPECT_THROW(empresa.HaySucursalesPvOff(), EIBCError);
    EXPECT_EQ(TransaccionesAbiertas(), 0);

    CargaTablas();
    EXPECT_EQ(empresa.TipoConfigKopa(), "N");
    db_->Execute({FilaSincronizacion("B", "2"), FilaSincronizacion("9", "siete")});
    EXPECT_THROW(empresa.SucursalId(), EVrnError);
    EXPECT_EQ(TransaccionesAbiertas(), 0);
}
