#pragma once
// dbreorg's process: for one database it optionally takes it off line, sweeps it, rebuilds its
// indices one by one through the database's procedure RECONSTRUIR_INDICE (reporting each index's
// selectivity), optionally validates it, and brings it back on line. The commit triggers are off
// while the indices are rebuilt and are switched back on whatever happens.
#include "ProcesoMttoDBVrn.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class TvrnDADatabase;
class TvrnDAStoredProc;
class TvrnDATransaction;
class TvrnFuncionesMantenimientoBD;

class TvrnReorganizarDB : public TvrnProcesoMttoDB {
public:
    TvrnReorganizarDB();
    ~TvrnReorganizarDB() override;
    TvrnReorganizarDB(const TvrnReorganizarDB&) = delete;
    TvrnReorganizarDB& operator=(const TvrnReorganizarDB&) = delete;

    // Reorganises the database named by "NOMBRE_BD" with the options of the bag; returns 1 when
    // every chosen step succeeded, 2 when users kept it from going off line, 3 when a step failed.
    // DescError is not written.
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string& DescError) override;

private:
    struct TOpciones {
        bool RecolectarBasura = false;
        bool OptimizarIndices = false;
        bool Desconectar = false;
        bool Diagnosticar = false;
    };

    // Steps of ProcesaDB. Each failing step reports itself and sets the result to 3.
    bool Desconecta(int& AResultado);
    void RecolectaBasura(int& AResultado);
    void OptimizaIndices(int& AResultado, std::vector<std::string>& ATriggers);
    bool VersionSoportaOptimizacion();
    void InactivaTriggers(int& AResultado, std::vector<std::string>& ATriggers);
    bool LeeTriggersOnCommitActivos(std::vector<std::string>& ATriggers, std::string& AMsgError);
    void ReconstruyeIndices(const std::vector<std::string>& AIndices, int& AResultado);
    void Diagnostica(int& AResultado);
    // Runs on every path: index work undone, triggers back on, database back on line. Gives the
    // first exception raised on the way, after every part has run.
    std::exception_ptr Epilogo(int& AResultado, std::vector<std::string>& ATriggers, bool ADesconectada);
    void ReactivaTriggers(int& AResultado, const std::vector<std::string>& ATriggers);
    void Conecta(int& AResultado);
    void ReportaFalla(const std::string& ATitulo, const std::string& ADetalle, int ANivel);

    // The process's own connection for the rebuild.
    bool ConectaDBIndices(std::string& AMsgError);
    void IniciaTrnIndices();
    void CreaOptimizarIndice();
    bool OptimizaIndice(const std::string& ANombreIndice, double& ASelectividad, std::string& AMsgError);
    void ConfirmaTrnIndices();
    void CancelaTrnIndices();
    void DesconectaDBIndices();

    std::unique_ptr<TvrnFuncionesMantenimientoBD> FFuncionesMantenimientoBD;
    std::unique_ptr<TvrnDADatabase> FDtbsDatabase;
    std::string FNombreConexion;
    std::string FUserName;
    std::string FPassword;
    std::string FTipoDB;
    std::string FNombreDB;
    std::unique_ptr<TvrnDATransaction> FtrnIndices;
    std::unique_ptr<TvrnDAStoredProc> FOptimizarIndice;

    TOpciones FOpciones;
};

} // namespace vrn
