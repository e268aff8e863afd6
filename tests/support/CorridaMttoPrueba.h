#pragma once
// Runs a maintenance process over databases through the run manager as the programs do: a log
// file registered first, the companies added, the process started with its parameters; the log
// file comes back decoded from Windows-1252.
#include "IProcesoMttoDB.h"
#include "MttoDBMgrVrn.h"
#include "ObserverTextFileVrn.h"
#include "ParametrosCapturaVrn.h"
#include "ScratchDir.h"
#include "TextCodec.h"
#include "TextObserverVrn.h"

#include <functional>
#include <string>
#include <vector>

namespace vrntest {

// `alRecibir` (when given) sees every message of the process on its way, before the observers
// do; `otros` are observers registered after the log file.
inline std::string CorreProcesoMtto(const vrn::IvrnProcesoMttoDBPtr& proceso, const std::vector<std::string>& bases,
                                    vrn::TvrnParametrosCaptura& parametros, const std::string& archivoLog,
                                    const std::function<void(const std::string&)>& alRecibir = {},
                                    const std::vector<vrn::IvrnTextObserverPtr>& otros = {}) {
    vrn::TvrnMttoDBMgr manager;
    vrn::TvrnObserverTextFile log;
    log.CreaArch(archivoLog);
    manager.RegisterObserver(vrn::NonOwningObserver(&log));
    for (const auto& o : otros)
        manager.RegisterObserver(o);
    manager.SetProcesoMttoDB(proceso);
    if (alRecibir) {
        auto delManager = proceso->GetOnMensajeTextoEvent();
        proceso->SetOnMensajeTextoEvent([alRecibir, delManager](const std::string& t, int n, vrn::TvrnInfoLevel i) {
            alRecibir(t);
            delManager(t, n, i);
        });
    }
    for (const auto& b : bases)
        manager.AgregaEmpresa(b);
    manager.EjecutaProcesoMtto(parametros);
    log.Close(false);
    return vrn::AnsiToUtf8(ReadAll(archivoLog));
}

} // namespace vrntest
