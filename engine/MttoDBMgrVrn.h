#pragma once
#include "IProcesoMttoDB.h"
#include "TextGeneratorVrn.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vrn {

// Runs one maintenance process over a list of databases and relays every message, the process's
// and its own, to the registered observers: split into lines, each line indented.
class TvrnMttoDBMgr : public IvrnTextGenerator {
public:
    TvrnMttoDBMgr();
    ~TvrnMttoDBMgr() override;
    TvrnMttoDBMgr(const TvrnMttoDBMgr&) = delete;
    TvrnMttoDBMgr& operator=(const TvrnMttoDBMgr&) = delete;

    const IvrnProcesoMttoDBPtr& ProcesoMttoDB() const { return FProcesoMttoDB; }
    // Keeps the process and makes the manager its listener.
    void SetProcesoMttoDB(IvrnProcesoMttoDBPtr Value);
    int NumEspaciosIndentacion() const { return FNumEspaciosIndentacion; }
    void SetNumEspaciosIndentacion(int Value) { FNumEspaciosIndentacion = Value; }

    void InicializaListaEmpresas();
    void AgregaEmpresa(const std::string& aEmpresaDB);

    // Registering an observer twice makes it receive every line twice. An observer that its owner
    // frees (the log file) is registered through NonOwningObserver.
    void RegisterObserver(IvrnTextObserverPtr ATextObserver) override;
    void RemoveObserver(const IvrnTextObserverPtr& ATextObserver) override;
    void NotifyObservers() override;

    // Runs the process over every database of the list and reports the totals. Returns true once
    // the run over the list took place; raises when no process was set. A stop asked for by a
    // signal ends the list after the database in hand, which the process puts in order first.
    bool EjecutaProcesoMtto(TvrnParametrosCaptura& aConfiguracion);

    // Totals of the last run.
    int TotalDBProcCorrectos() const { return FTotalDBProcCorrectos; }
    int TotalDBProcIncorrectos() const { return FTotalDBProcIncorrectos; }
    int TotalDBProcOcupadas() const { return FTotalDBProcOcupadas; }
    int TotalDBRepCorrectas() const { return FTotalDBRepCorrectas; }
    int TotalDBFallaValidarEstructuraConversion() const { return FTotalDBFallaValidarEstructuraConversion; }
    int TotalDBFallaValidarEstructuraDiagnostico() const { return FTotalDBFallaValidarEstructuraDiagnostico; }

private:
    std::string IndentText(const std::string& text, int level) const;
    void ReceiveMessage(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo);
    void ReportaResumen();
    // A stop asked for by a signal: where the run stopped and what it left out.
    void ReportaInterrupcion(int ASenal, const std::string& ANombre, const std::vector<std::string>& APendientes);

    std::vector<std::string> FListaMensajes;
    std::vector<std::string> FListaDB;
    std::vector<IvrnTextObserverPtr> FObservers;
    IvrnProcesoMttoDBPtr FProcesoMttoDB;
    std::int32_t FTotalDBProcCorrectos = 0;
    std::int32_t FTotalDBProcIncorrectos = 0;
    std::int32_t FTotalDBProcOcupadas = 0;
    std::int32_t FTotalDBRepCorrectas = 0;
    std::uint16_t FTotalDBFallaValidarEstructuraConversion = 0;
    std::uint16_t FTotalDBFallaValidarEstructuraDiagnostico = 0;
    std::string FMensajeObserver;
    TvrnInfoLevel FNivelInfo = ilNormal;
    std::int32_t FNumEspaciosIndentacion = 2;
};

} // namespace vrn
