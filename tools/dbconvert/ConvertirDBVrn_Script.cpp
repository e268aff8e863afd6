// TvrnConvertirDB, the script language of the conversion catalogue: statements separated by "@FIN"
// lines and the four commands "@CALL", "@RECONNECT", "@LET=" and "@EXE". The class's other parts:
// the process a run drives in ConvertirDBVrn.cpp, the converter engine in
// ConvertirDBVrn_Conversion.cpp.
#include "ConvertirDBVrn.h"

#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "EjecutaProgramaVrn.h"
#include "InterrupcionVrn.h"
#include "ProcesoExternoVrn.h"
#include "Utf8Funcs.h"

#include <algorithm>
#include <exception>

namespace vrn {

std::vector<std::string> SiguienteInstruccion(const std::vector<std::string>& ALineas, std::size_t& APosicion) {
    std::vector<std::string> instruccion;
    while (APosicion < ALineas.size()) {
        const std::string& linea = ALineas[APosicion++];
        if (Trim(linea) == "@FIN")
            break;
        if (!linea.empty())
            instruccion.push_back(linea);
    }
    return instruccion;
}

std::string TvrnConvertirDB::GetCommandLine(const std::vector<std::string>& AStrings,
                                            const std::string& ACommandToFind) {
    for (const std::string& linea : AStrings)
        if (linea.find(ACommandToFind) != std::string::npos)
            return linea;
    return "";
}

namespace {

bool Contiene(const std::vector<std::string>& ALineas, const char* AComando) {
    return std::any_of(ALineas.begin(), ALineas.end(),
                       [&](const std::string& linea) { return linea.find(AComando) != std::string::npos; });
}

} // namespace

bool TvrnConvertirDB::EjecutaScript(const std::string& AScript, std::string& AMsgError, int AProfundidad) {
    if (AProfundidad == 0)
        FScriptsEnCurso.clear();
    try {
        const std::vector<std::string> lineas = SplitTextLines(AScript);
        std::size_t posicion = 0;
        for (;;) {
            const std::vector<std::string> instruccion = SiguienteInstruccion(lineas, posicion);
            // A statement without lines ends the script, also when more follow.
            if (instruccion.empty())
                return true;
            if (Contiene(instruccion, "@CALL")) {
                // The line is expected to be "@CALL name".
                const std::string nombre = Utf8Substr(GetCommandLine(instruccion, "@CALL"), 6);
                if (std::find(FScriptsEnCurso.begin(), FScriptsEnCurso.end(), nombre) != FScriptsEnCurso.end()) {
                    AMsgError = "Error: el Script " + nombre + " se llama a sí mismo a través de @CALL.";
                    return false;
                }
                if (AProfundidad >= kMaxProfundidadCall) {
                    AMsgError = "Error: el Script " + nombre + " rebasa " + std::to_string(kMaxProfundidadCall) +
                                " niveles de @CALL anidados.";
                    return false;
                }
                std::string script;
                if (!LeeScript(-1, nombre, script)) {
                    AMsgError = "Error: No existe Script " + nombre;
                    return false;
                }
                FScriptsEnCurso.push_back(nombre);
                const bool correcto = EjecutaScript(script, AMsgError, AProfundidad + 1);
                FScriptsEnCurso.pop_back();
                if (!correcto)
                    return false;
            } else if (Contiene(instruccion, "@RECONNECT")) {
                ReconectaTarget();
            } else if (Contiene(instruccion, "@LET=")) {
                NotaInfoAdicional(instruccion);
            } else if (Contiene(instruccion, "@EXE")) {
                if (!EjecutaExterno(instruccion, AMsgError))
                    return false;
            } else {
                ++FNumInst;
                FIBSQL->SetSQL(instruccion);
                FIBSQL->ExecQuery();
                FPasoSinConfirmar = true;
            }
        }
    } catch (const EVrnInterrupcion&) {
        // A stop is no failure of the script: the step that runs it says where the run stopped.
        throw;
    } catch (const std::exception& e) {
        AMsgError = e.what();
        return false;
    }
}

void TvrnConvertirDB::NotaInfoAdicional(const std::vector<std::string>& ALineas) {
    const std::string linea = Trim(GetCommandLine(ALineas, "@LET="));
    std::string nota;
    if (Utf8Length(linea) > 5) {
        nota = Utf8Substr(linea, 5);
    } else if (!FInfoAdicional.empty()) {
        EscribeMensaje("[Finalizado]", 1);
    }
    if (nota == FInfoAdicional)
        return;
    FInfoAdicional = nota;
    if (OnInfoAdicional)
        OnInfoAdicional(*this);
    if (!nota.empty())
        EscribeMensaje("[" + nota + "]", 1);
}

// The program is one of the product's, named by its bare file name and taken only from the
// program folder; it gets the target and the user as arguments, as it always has, but the
// password only in its environment (a command line is readable by every local user), and its
// argument slot stays empty so that the programs find their arguments where they expect them.
bool TvrnConvertirDB::EjecutaExterno(const std::vector<std::string>& ALineas, std::string& AMsgError) {
    const std::string programa = Utf8Substr(GetCommandLine(ALineas, "@EXE"), 5);
    // A run asked to stop starts no program it would have to end again.
    RevisaInterrupcion();
    int codigo = kProgramaNoIniciado;
    try {
        std::vector<std::string> palabras = SeparaLineaComandos(programa);
        if (!palabras.empty()) {
            const std::string ejecutable = palabras.front();
            palabras.erase(palabras.begin());
            // The name the target is attached by: the connection's own may mean nothing here
            // ("xnet://" is the local server reached through TCP).
            palabras.push_back(FdbTarget->AttachName());
            palabras.push_back(FUserName);
            palabras.push_back("");
            codigo = EjecutaProgramaEspera(ejecutable, palabras, FCarpetaProgramas,
                                           {"ISC_USER=" + FUserName, "ISC_PASSWORD=" + FUserPsw}, true);
        }
    } catch (const EVrnInterrupcion&) {
        // Ended half-way by the stop: what it committed on its own connection cannot be undone.
        FPasoAplicadoEnParte = true;
        throw;
    } catch (const std::exception&) {
        // A command text that cannot be read as words (a quote left open) names no program.
        codigo = kProgramaNoIniciado;
    }
    if (codigo == 0) {
        ++FNumInst;
        FPasoAplicadoEnParte = true;
        return true;
    }
    AMsgError = "No se puede ejecutar el programa \"" + programa + "\".";
    if (codigo == kProgramaNoIniciado)
        AMsgError += "\r\nEste no está instalado o no existe en el directorio de programas Varenta.";
    return false;
}

} // namespace vrn
