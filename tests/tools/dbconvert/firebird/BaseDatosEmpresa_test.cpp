// The company synchronisation settings against the real server: one settings object answers
// every question for a series of row sets written by another attachment between the questions,
// so each answer also shows that it was read again and not remembered.
#include "BaseDatosEmpresaVrn.h"

#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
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

// A synchronisation row of the company (element 0).
std::string Fila(const std::string& ATipoReg, const std::string& AClave) {
    return "INSERT INTO DATOS_ADICIONALES (NOM_TABLA, TIPO_REG, ELEM_ID, CLAVE) VALUES ('AGENTE_SINCRONIZACION', '" +
           ATipoReg + "', 0, '" + AClave + "')";
}

std::string Mapeo(const std::string& ATabla, int AIdKopa, int AIdLocal) {
    return "INSERT INTO KOPAN_MAPEOS (NOM_TABLA, OBJ_KOPAN_ID, OBJ_LOCAL_ID) VALUES ('" + ATabla + "', " +
           std::to_string(AIdKopa) + ", " + std::to_string(AIdLocal) + ")";
}

// A branch row: disconnected, element kind, head office, internal mark (NULL when empty).
std::string Sucursal(int AId, bool ADesconectada, const std::string& ATipo, bool AMatriz, const std::string& AInterno) {
    return "INSERT INTO SUCURSALES (SUCURSAL_ID, ES_DESCONECTADA, TIPO_ELEMENTO, ES_MATRIZ, ID_INTERNO) VALUES (" +
           std::to_string(AId) + ", " + (ADesconectada ? "TRUE" : "FALSE") + ", '" + ATipo + "', " +
           (AMatriz ? "TRUE" : "FALSE") + ", " + (AInterno.empty() ? "NULL" : "'" + AInterno + "'") + ")";
}

std::string PuntosDeVenta(int AId, const std::string& ATipo) {
    return "INSERT INTO SUCURSALES_DESCONECTADAS (SUCURSAL_ID, TIPO_SINCRONIZACION) VALUES (" + std::to_string(AId) +
           ", '" + ATipo + "')";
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

    void CargaTablas() {
        vrntest::FbAttachment att = vrntest::FbAttachment::Attach(*server_, db_->File());
        vrntest::LoadSqlScript(att, "sincronizacion.sql");
        att.Detach();
    }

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

TEST_F(BaseDatosEmpresa, CadaRespuestaSaleDeLasFilasDelMomento) {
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
         {Fila("B", "1"), Fila("V", "2.1.0"), Fila("E", "100.0")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=1"},
        {"matriz con sincronizador 1.9.3 y avance 99.9",
         {Fila("B", "1"), Fila("V", "1.9.3"), Fila("E", "99.9")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=0"},
        // The version is trimmed before its major part is read; the progress is truncated.
        {"matriz con ' 1.0.0 ' entre blancos y avance 100.75",
         {Fila("B", "1"), Fila("V", " 1.0.0 "), Fila("E", "100.75")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=1"},
        // The letters are case-sensitive: a head office reads 'V', not 'v'; a progress that is not
        // a number counts as 0; the branch link means nothing at a head office.
        {"matriz con fila v, avance no numérico y enlace de sucursal",
         {Fila("B", "1"), Fila("v", "2.0.0"), Fila("E", "casi"), Fila("9", "77"), Mapeo("SUCURSALES", 77, 5)},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=0"},
        {"matriz con versión de mayor no numérica",
         {Fila("B", "1"), Fila("V", "x.1.0"), Fila("E", "100")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=1"},
        // A branch with a 'v' row is not legacy whatever it holds, even version 1.
        {"sucursal de catálogos centralizados con fila v y enlace mapeado",
         {Fila("B", "2"), Fila("v", "1.0.0"), Fila("J", "C"), Fila("E", "100"), Fila("9", "77"),
          Mapeo("SUCURSALES", 77, 5)},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=C catCentr=1 pvDesc=0 id=5 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=1"},
        // A branch reads 'v' only: its 'V' row does not count. A disconnected point of sale is
        // finished by its 'a' row, whatever its progress.
        {"punto de venta desconectado sin fila v, con a = S",
         {Fila("B", "2"), Fila("V", "2.0.0"), Fila("J", "D"), Fila("a", "S"), Fila("E", "0")},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=D catCentr=0 pvDesc=1 id=-1 hayCentr=0 hayPvOff=0 legacy=1 "
         "terminada=1"},
        {"punto de venta desconectado con a = N y avance 100",
         {Fila("B", "2"), Fila("v", "2.0.0"), Fila("J", "D"), Fila("a", "N"), Fila("E", "100")},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=D catCentr=0 pvDesc=1 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        // Any role other than "1" is a branch; the link is looked up in the map of SUCURSALES only.
        {"sucursal cuyo enlace solo está mapeado en otra tabla",
         {Fila("B", "x"), Fila("v", "3.0.0"), Fila("9", "78"), Mapeo("SUCURSALES", 77, 5), Mapeo("CLIENTES", 78, 9),
          Fila("E", "99.9")},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        {"sucursal sin fila de enlace",
         {Fila("B", "2"), Fila("v", "3.0.0"), Mapeo("SUCURSALES", 77, 5)},
         "tipo=S usa=1 matriz=0 sucursal=1 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        // Neither count takes a disconnected branch, another kind of element, the head office, an
        // internal branch, or points of sale that synchronise otherwise.
        {"sucursales que no cuentan",
         {Fila("B", "1"), Fila("V", "2.0.0"), Sucursal(1, true, "S", false, ""), Sucursal(2, false, "A", false, ""),
          Sucursal(3, false, "S", true, ""), Sucursal(4, false, "S", false, "T"), PuntosDeVenta(1, "C"),
          PuntosDeVenta(2, "d")},
         "tipo=C usa=1 matriz=1 sucursal=0 tipoSuc=N catCentr=0 pvDesc=0 id=-1 hayCentr=0 hayPvOff=0 legacy=0 "
         "terminada=0"},
        // ID_INTERNO NULL is distinct from 'T'.
        {"una sucursal centralizada y un punto de venta desconectado",
         {Fila("B", "1"), Fila("V", "2.0.0"), Sucursal(1, false, "S", false, ""), Sucursal(2, true, "S", false, ""),
          PuntosDeVenta(2, "D")},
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
TEST_F(BaseDatosEmpresa, UnaLecturaFallidaLlegaAlQueLlamaSinDejarTransaccion) {
    TVrnBaseDatosEmpresa empresa(nullptr, conn_);
    EXPECT_THROW(empresa.TipoConfigKopa(), EIBCError);
    EXPECT_THROW(empresa.HaySucursalesPvOff(), EIBCError);
    EXPECT_EQ(TransaccionesAbiertas(), 0);

    CargaTablas();
    EXPECT_EQ(empresa.TipoConfigKopa(), "N");
    db_->Execute({Fila("B", "2"), Fila("9", "siete")});
    EXPECT_THROW(empresa.SucursalId(), EVrnError);
    EXPECT_EQ(TransaccionesAbiertas(), 0);
}
