#pragma once
#include "ProcesoMttoDBVrn.h"
#include "TextObserverVrn.h"

#include <functional>
#include <memory>
#include <string>

namespace vrn {

class TvrnFuncionesMantenimientoBD;

// dbdiagnose's process. For one database: off line, read-only full validation, optional repair
// and second validation, the list of inactive indices, optional structure check through the
// data-server agent, back on line. Result codes: 1 clean, 2 users connected, 3 failed, problems
// left or the database left off line, 4 repaired, 6 the structure check found a structure problem.
//
// Run parameters read: "NOMBRE_BD", "TIPO_DB", "USER_NAME", "PASSWORD", "CONEXION", "REPARAR"
// and "VERIFICAR_SPS" ("S" switches the last two on).
class TvrnDiagnosticoDB : public TvrnProcesoMttoDB, public IvrnTextObserver {
public:
    TvrnDiagnosticoDB();
    ~TvrnDiagnosticoDB() override;
    TvrnDiagnosticoDB(const TvrnDiagnosticoDB&) = delete;
    TvrnDiagnosticoDB& operator=(const TvrnDiagnosticoDB&) = delete;

    // `DescError` receives the message of the Firebird-generation check when that check fails and
    // is left alone otherwise. An exception from an operation passes to the caller, after the
    // database has been brought back on line.
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) override;

    // As a text observer (no program registers it as one): a plain text becomes the process's own
    // message at indentation 1; the rest does nothing.
    void Update(const std::string& AText) override;
    void Update(const std::string& AText, TvrnInfoLevel ALevel) override;
    void UpdateProgress(int APasoActual, int ATotalPasos, int APorcentajeAvance) override;
    std::string CleanText(const std::string& AText) override;

private:
    // Steps after the database is off line; `AEnLinea` tells whether the structure check already
    // brought it back.
    int Diagnostica(TvrnParametrosCaptura& aConfiguracion, const std::string& ANombre, const std::string& ATipo,
                    std::string& DescError, bool& AEnLinea);
    void ReportaIndicesInactivos(const std::string& ATipo);
    int ValidaEstructura(const std::string& ANombre, const std::string& ATipo, std::string& DescError,
                         bool& AEnLinea, int AResultado);
    // Brings the database back on line unless the structure check did; whether it is on line.
    bool Reconecta(const std::string& ANombre, const std::string& ATipo, bool AEnLinea);

    // The maintenance operations of the database being processed; a new object per database.
    std::unique_ptr<TvrnFuncionesMantenimientoBD> FFuncionesMantenimientoBD;
};

// One line of the inactive-index table from an entry "INDICE=...;TABLA=...;TABLA_RELACION=...;".
std::string LineaIndiceInactivo(const std::string& AEntrada);

} // namespace vrn
