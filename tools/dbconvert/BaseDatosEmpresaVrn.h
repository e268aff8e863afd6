#pragma once
// How one company database takes part in the branch synchronisation (KOPA): not at all, as head
// office or as branch, which kind of branch, whether it is on the traditional synchroniser, and a
// few facts about its branches. Every answer is read from the database when asked, in a read-only
// read-committed transaction of its own that is committed before the answer is given: nothing is
// cached, and nothing stays open on the company's connection between two questions.
//
// The answers come from the synchronisation rows of DATOS_ADICIONALES (NOM_TABLA
// 'AGENTE_SINCRONIZACION', ELEM_ID 0, the kind of row in the one-letter TIPO_REG, its value in
// CLAVE), from KOPAN_MAPEOS and from the branch tables SUCURSALES and SUCURSALES_DESCONECTADAS.
// A read that fails (a table missing, a lost connection) raises the data layer's exception after
// the transaction has been ended.
#include <memory>
#include <optional>
#include <string>

namespace vrn {

class TvrnDADatabase;
class TvrnDAQuery;
class TvrnDATransaction;

class TVrnBaseDatosEmpresa {
public:
    // The connection stays the caller's and must be open whenever a question is asked; the owner
    // is not used.
    TVrnBaseDatosEmpresa(void* AOwner, TvrnDADatabase& ADatabase);
    ~TVrnBaseDatosEmpresa();
    TVrnBaseDatosEmpresa(const TVrnBaseDatosEmpresa&) = delete;
    TVrnBaseDatosEmpresa& operator=(const TVrnBaseDatosEmpresa&) = delete;

    TvrnDADatabase& Database() const { return FDatabase; }

    // "N" without a role row ('B'); "C" (head office) when its CLAVE is "1"; "S" (branch) for any
    // other CLAVE.
    std::string TipoConfigKopa();
    bool UsaKopa();                // TipoConfigKopa is not "N"
    bool EsMatrizKopa();           // ... is "C"
    bool EsSucursalDesconectada(); // ... is "S"
    // The branch kind, the CLAVE of the 'J' row; "N" without one.
    std::string TipoSucursal();
    bool EsCatalogosCentralizados(); // TipoSucursal is "C"
    bool EsPuntoVentaDesconectado(); // ... is "D"
    // For a branch, the local identifier (KOPAN_MAPEOS.OBJ_LOCAL_ID of table 'SUCURSALES') that
    // the platform identifier in the '9' row maps to; -1 when the company is not a branch, or the
    // row or the mapping is missing. A '9' row that is not an integer raises EVrnError.
    int SucursalId();
    // Active branches with catalogues of their own: connected, of element kind 'S', not the head
    // office, and not internal ('T').
    bool HaySucursalesCentralizadas();
    // Branches whose points of sale synchronise disconnected ('D').
    bool HaySucursalesPvOff();

    // Whether the company is on the traditional synchroniser: the version in its agent row ('v' at
    // a branch, 'V' otherwise), trimmed, is empty, or, at a head office, has major version 1. A
    // company without synchronisation rows is therefore legacy.
    bool EsKoPALegacy();
    // Whether the initial synchronisation set-up is finished: without synchronisation, yes; at a
    // head office, and at a branch that is not a disconnected point of sale, the progress in the
    // 'E' row, truncated, is 100; at a disconnected point of sale the 'a' row holds "S".
    bool ConfigInicialTerminada();

private:
    // The CLAVE of the synchronisation row of that kind, nothing when there is none. With
    // `AReinicia` an open transaction is committed and a new one started; without it one is
    // started only when none is open.
    std::optional<std::string> DatoAdicional(char ATipoReg, bool AReinicia = true);
    long long Cuenta(TvrnDAQuery& AConsulta, const char* ACampo);
    // The progress of the set-up ('E'), truncated; 0 when missing or not a number.
    long double Progreso();
    // Runs the query in the reading transaction and hands it, open, to `ALee`; the transaction is
    // committed afterwards, also when the read fails.
    template <class TLectura>
    auto Lee(TvrnDAQuery& AConsulta, bool AReinicia, TLectura ALee);

    TvrnDADatabase& FDatabase;
    std::unique_ptr<TvrnDATransaction> FTransaction;
    // Declared after the transaction, so that they go before it.
    std::unique_ptr<TvrnDAQuery> FibsqlDatosAdicionales;
    std::unique_ptr<TvrnDAQuery> FibsqlMapeosKopa;
    std::unique_ptr<TvrnDAQuery> FibsqlHaySucursalesCentralizadas;
    std::unique_ptr<TvrnDAQuery> FibsqlHaySucursalesPvOff;
};

} // namespace vrn
