/*
 * Runs one process over a list of database names, counts each outcome and turns the texts into
 * indented single lines for the observers. Messages from the process come in through the handler
 * that SetProcesoMttoDB installs, and the manager's own texts take the same road: ReceiveMessage
 * splits them and NotifyObservers delivers them. The line in transit and its level travel in two
 * members, FMensajeObserver and FNivelInfo, so both must be set before each notification. The
 * process has to be set and the list filled before EjecutaProcesoMtto; a run resets the counters
 * but leaves the list as it was.
 */
#include "MttoDBMgrVrn.h"

#include "InterrupcionVrn.h"
#include "VrnError.h"

#include <algorithm>
#include <exception>

namespace vrn {

TvrnMttoDBMgr::TvrnMttoDBMgr() = default;

TvrnMttoDBMgr::~TvrnMttoDBMgr() {
    // The process may be held elsewhere too; it must not call back into a manager that is gone.
    if (FProcesoMttoDB)
        FProcesoMttoDB->SetOnMensajeTextoEvent(nullptr);
}

// The handler holds a pointer to this manager, which is why the destructor takes it back. A null
// Value is accepted and leaves the manager without a process, a state that EjecutaProcesoMtto
// refuses by raising.
void TvrnMttoDBMgr::SetProcesoMttoDB(IvrnProcesoMttoDBPtr Value) {
    FProcesoMttoDB = std::move(Value);
    if (FProcesoMttoDB)
        FProcesoMttoDB->SetOnMensajeTextoEvent(
            [this](const std::string& m, int nivel, TvrnInfoLevel info) { ReceiveMessage(m, nivel, info); });
}

void TvrnMttoDBMgr::InicializaListaEmpresas() { FListaDB.clear(); }

void TvrnMttoDBMgr::AgregaEmpresa(const std::string& aEmpresaDB) { FListaDB.push_back(aEmpresaDB); }

void TvrnMttoDBMgr::RegisterObserver(IvrnTextObserverPtr ATextObserver) { FObservers.push_back(std::move(ATextObserver)); }

// Compares the raw pointers and erases the first match alone: an observer registered twice still
// gets each line once after one call. An unknown observer is ignored.
void TvrnMttoDBMgr::RemoveObserver(const IvrnTextObserverPtr& ATextObserver) {
    auto it = std::find_if(FObservers.begin(), FObservers.end(),
                           [&](const IvrnTextObserverPtr& o) { return o.get() == ATextObserver.get(); });
    if (it != FObservers.end())
        FObservers.erase(it);
}

void TvrnMttoDBMgr::NotifyObservers() {
    // The count is fixed first and the entries are reached by index, because an Update that
    // registers another observer may reallocate the vector, which would break an iterator. The
    // newcomer starts with the next line.
    const std::size_t n = FObservers.size();
    for (std::size_t i = 0; i < n; ++i)
        if (FObservers[i])
            FObservers[i]->Update(FMensajeObserver, FNivelInfo);
    // The level does not carry over to the next notification, so whoever wants another level must
    // set it again before each call, as ReceiveMessage does for each line.
    FNivelInfo = ilNormal;
}

std::string TvrnMttoDBMgr::IndentText(const std::string& text, int level) const {
    // Level 2 with the default of 2 spaces puts 4 blanks in front. A negative level or width has
    // to leave here, since its conversion to size_t below would ask for an enormous string.
    if (level <= 0 || FNumEspaciosIndentacion <= 0)
        return text;
    return std::string(static_cast<std::size_t>(level) * FNumEspaciosIndentacion, ' ') + text;
}

// CR is what separates lines and LF is dropped later: "a\r\nb" is cut into "a" and "\nb" and
// delivered as "a" and "b". A text with LF alone is not split, so "a\nb" goes out as "ab". An
// empty message gives no line and no notification.
void TvrnMttoDBMgr::ReceiveMessage(const std::string& aMensaje, int aNivelIdentacion, TvrnInfoLevel aNivelInfo) {
    FListaMensajes.clear();
    if (!aMensaje.empty()) {
        std::size_t start = 0;
        while (true) {
            std::size_t cr = aMensaje.find('\r', start);
            if (cr == std::string::npos) {
                // The rest after the last CR is a line even when nothing is left in it: "a\r"
                // delivers "a" and then an empty line.
                FListaMensajes.push_back(aMensaje.substr(start));
                break;
            }
            FListaMensajes.push_back(aMensaje.substr(start, cr - start));
            start = cr + 1;
        }
    }
    // Work on a copy: an observer may send messages of its own.
    const std::vector<std::string> lineas = FListaMensajes;
    for (std::string linea : lineas) {
        linea.erase(std::remove(linea.begin(), linea.end(), '\n'), linea.end());
        // Text and level are set again for every line, because NotifyObservers resets the level
        // and a message sent by an observer overwrites both.
        FMensajeObserver = IndentText(linea, aNivelIdentacion);
        FNivelInfo = aNivelInfo;
        NotifyObservers();
    }
}

bool TvrnMttoDBMgr::EjecutaProcesoMtto(TvrnParametrosCaptura& aConfiguracion) {
    if (!FProcesoMttoDB)
        throw EVrnError("Error en TvrnMttoDBMgr.EjecutaProcesoMtto: estrategia para proceso de base de datos no asignada.");

    FTotalDBProcCorrectos = 0;
    FTotalDBProcIncorrectos = 0;
    FTotalDBProcOcupadas = 0;
    FTotalDBRepCorrectas = 0;
    FTotalDBFallaValidarEstructuraConversion = 0;
    FTotalDBFallaValidarEstructuraDiagnostico = 0;

    std::string descError;
    const std::size_t n = FListaDB.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string nombre = FListaDB[i];
        // The same bag serves the whole run and the manager changes just this entry, which tells
        // the process which database is next.
        aConfiguracion.SetParamValue("NOMBRE_BD", nombre);
        int resultado;
        // A failure in one database is counted and the loop goes on with the next. The stop has
        // its own handler ahead of the general one, so it is counted as rpFallo without the texts
        // that send the user to the distributor.
        try {
            resultado = FProcesoMttoDB->ProcesaDB(aConfiguracion, descError);
        } catch (const EVrnInterrupcion&) {
            // The process put the database in order on its way out; the stop is said below.
            resultado = rpFallo;
        } catch (const std::exception& e) {
            ReceiveMessage("<vrn_b>Se presentó un problema al procesar " + nombre + "<!vrn_b>", 0, ilError);
            ReceiveMessage(std::string("Es necesario contactar a su distribuidor Varenta y compartirle los siguientes "
                                       "detalles: \r\n") + e.what(),
                           1, ilError);
            resultado = rpFallo;
        }
        // A failed diagnosis adds to two counters, so the totals can exceed the list: one correct,
        // one busy and one failed diagnosis are 3 databases but add up to 4. A result not listed
        // here is counted nowhere.
        switch (resultado) {
        case rpCorrecto: ++FTotalDBProcCorrectos; break;
        case rpOcupada: ++FTotalDBProcOcupadas; break;
        case rpFallo: ++FTotalDBProcIncorrectos; break;
        case rpReparada: ++FTotalDBRepCorrectas; break;
        case rpConvertidaConProblema: ++FTotalDBFallaValidarEstructuraConversion; break;
        case rpFallaValidarEstructuraDiag:
            ++FTotalDBFallaValidarEstructuraDiagnostico;
            ++FTotalDBProcIncorrectos;
            break;
        default: break;
        }
        ReceiveMessage(" ", 0, ilNormal);
        // Asked after the database in hand has been counted. With 3 names and a stop at i = 0, the
        // entries 1 and 2 are reported as pending; at the last one the range is empty and the
        // report leaves that sentence out.
        if (const int senal = SenalInterrupcion()) {
            ReportaInterrupcion(senal, nombre, std::vector<std::string>(FListaDB.begin() + static_cast<long>(i) + 1,
                                                                       FListaDB.end()));
            break;
        }
    }

    // A database converted with a problem afterwards still counts as converted.
    FTotalDBProcCorrectos += FTotalDBFallaValidarEstructuraConversion;
    // Also reached after a stop, so the summary then covers the databases processed up to that
    // point.
    ReportaResumen();
    return true;
}

void TvrnMttoDBMgr::ReportaInterrupcion(int ASenal, const std::string& ANombre,
                                        const std::vector<std::string>& APendientes) {
    std::string texto = "<vrn_b>El proceso se interrumpió por la señal " + NombreSenal(ASenal) +
                        " durante la base de datos " + ANombre + ".<!vrn_b>";
    if (!APendientes.empty()) {
        std::string lista;
        for (const auto& n : APendientes)
            lista += (lista.empty() ? "" : ", ") + n;
        texto += "\r\nNo se procesaron: " + lista + ".";
    }
    ReceiveMessage(texto, 0, ilError);
    ReceiveMessage(" ", 0, ilNormal);
}

// The first line is written even for zero, the others just when their counter is above zero. The
// verb of the process is set into the middle of each sentence, so it must fit both "se ...
// correctamente" and "no se ... por errores".
void TvrnMttoDBMgr::ReportaResumen() {
    const std::string verbo = FProcesoMttoDB->GetDescProcMtto();
    ReceiveMessage(std::to_string(FTotalDBProcCorrectos) + " bases de datos se " + verbo + " correctamente.", 0, ilNormal);
    if (FTotalDBProcOcupadas > 0)
        ReceiveMessage(std::to_string(FTotalDBProcOcupadas) + " bases de datos no se " + verbo + " por estar ocupadas.",
                       0, ilNormal);
    if (FTotalDBProcIncorrectos > 0)
        ReceiveMessage(std::to_string(FTotalDBProcIncorrectos) + " bases de datos no se " + verbo + " por errores.", 0,
                       ilNormal);
    if (FTotalDBRepCorrectas > 0)
        ReceiveMessage(std::to_string(FTotalDBRepCorrectas) + " bases de datos se repararon correctamente.", 0, ilNormal);
    if (FTotalDBFallaValidarEstructuraConversion > 0) {
        // Spacer lines carry blanks or a tab because ReceiveMessage delivers nothing for an empty
        // text.
        ReceiveMessage("  ", 0, ilNormal);
        ReceiveMessage(std::to_string(FTotalDBFallaValidarEstructuraConversion) +
                           " bases de datos presentaron un problema al finalizar la conversión.",
                       0, ilNormal);
    }
    if (FTotalDBFallaValidarEstructuraConversion + FTotalDBFallaValidarEstructuraDiagnostico > 0) {
        // Supplies the beginning of "e detectaron": "S" gives "Se detectaron", the longer text
        // ends in "s" and continues the sentence. When both counters are above zero the short form
        // is used, as a successful conversion cannot be claimed for the diagnosed databases.
        const std::string entrada =
            FTotalDBFallaValidarEstructuraDiagnostico > 0
                ? "S"
                : "Aunque, para estas bases de datos, el proceso de conversión finalizó \r\nexitosamente, s";
        ReceiveMessage("<vrn_b>AVISO IMPORTANTE:<!vrn_b>\r\n\r\n" + entrada +
                           "e detectaron problemas de compatibilidad en algunos objetos \r\n"
                           "de la base de datos (como Stored Procedures, Triggers y Tablas).",
                       1, ilNormal);
        ReceiveMessage("\t", 0, ilNormal);
        ReceiveMessage("A través de la experiencia, hemos detectado que estas situaciones se presentan \r\n"
                       "cuando la base de datos ha sido personalizada o ajustada por herramientas \r\n"
                       "externas, ajenas a los procesos estándar de Varenta. ",
                       1, ilNormal);
        ReceiveMessage("\t", 0, ilNormal);
        ReceiveMessage("Estas bases de datos se encuentran en un ESTADO CRÍTICO. Aunque el \r\n"
                       "sistema Varenta siga operativo, la capacidad para generar respaldos funcionales \r\n"
                       "se ha perdido, lo que representa un riesgo inminente de pérdida total de información \r\n"
                       "ante cualquier contingencia",
                       1, ilNormal);
        ReceiveMessage("\t", 0, ilNormal);
        ReceiveMessage("La corrección de esta situación requiere una acción coordinada. Le solicitamos \r\n"
                       "ponerse en contacto con su distribuidor Varenta para que él pueda gestionar \r\n"
                       "la solución directamente con los desarrolladores de la aplicación externa correspondiente.",
                       1, ilNormal);
    }
}

} // namespace vrn
