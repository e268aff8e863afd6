/*
 * Starts a program from a command line and turns the framework's errors into a false result.
 */
#include "Procesos.h"

#include "ProcesoExternoVrn.h"
#include "VrnError.h"

namespace vrn {

int ComandoMostrar(TModoVentana ModoVentana) {
    static constexpr int kComandos[] = {0, 3, 6, 9, 5, 10, 3, 2, 7, 8, 4, 1};
    // The mode is used as an index, so the table must keep the order of the enum: mvMaximizar, 1,
    // gives 3.
    return kComandos[ModoVentana];
}

bool EjecutarPrograma(const std::string& CommandLine, const std::string& CurrentDirectory, TModoVentana,
                      unsigned Opciones) {
    try {
        std::vector<std::string> palabras = SeparaLineaComandos(CommandLine);
        if (palabras.empty() || palabras.front().empty())
            return false;
        TvrnProgramaExterno programa;
        programa.Programa = palabras.front();
        programa.BuscarEnPath = true;
        programa.Argumentos.assign(palabras.begin() + 1, palabras.end());
        programa.DirectorioTrabajo = CurrentDirectory;
        TvrnProcesoExterno proceso = LanzaProceso(programa);
        // Waiting only delays the return; the program's exit code does not affect the result.
        if (Opciones & 1u)
            proceso.Espera();
        else
            proceso.Suelta();
        return true;
    } catch (const EVrnError&) {
        return false;
    }
}

} // namespace vrn
