#pragma once
// Starting other programs: always an argument vector, never a shell, so that no argument can make
// the child run anything else. The only place in the system that starts a program.
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vrn {

// Where one standard stream of the child comes from or goes to.
struct TvrnFlujoProceso {
    enum class TTipo {
        Heredado,   // the same descriptor as this process
        Nulo,       // /dev/null
        Archivo,    // a file: read for the input; created or emptied (mode 0600) for an output
        Descriptor, // a descriptor of the caller, which stays the caller's to close
        Captura,    // output or error only: through a pipe into TvrnFinProceso
        ComoSalida  // error only: wherever standard output goes
    };
    TTipo Tipo = TTipo::Heredado;
    std::string Ruta;
    int Fd = -1;

    static TvrnFlujoProceso Heredado() { return {}; }
    static TvrnFlujoProceso Nulo() { return {TTipo::Nulo, {}, -1}; }
    static TvrnFlujoProceso Archivo(const std::string& ruta) { return {TTipo::Archivo, ruta, -1}; }
    static TvrnFlujoProceso Descriptor(int fd) { return {TTipo::Descriptor, {}, fd}; }
    static TvrnFlujoProceso Captura() { return {TTipo::Captura, {}, -1}; }
    static TvrnFlujoProceso ComoSalida() { return {TTipo::ComoSalida, {}, -1}; }
};

// The full path of a program name on this process's PATH (regular, executable files only; an
// empty entry of PATH is skipped, so the working folder is never searched); empty when none, and
// for a name with a "/".
std::string BuscaProgramaEnPath(const std::string& ANombre);

// What to start and how. The child gets no descriptor of this process beyond its three standard
// streams.
struct TvrnProgramaExterno {
    // A path, used as it is (a bare name is taken from the working folder, as execv does), or,
    // with BuscarEnPath, a name looked up on this process's PATH. argv[0] is Programa itself.
    std::string Programa;
    bool BuscarEnPath = false;
    // argv[1] onwards, each reaching the program exactly as written.
    std::vector<std::string> Argumentos;

    // The environment is this process's own, or Entorno ("NOMBRE=valor") when not inherited;
    // SinVariables leaves names out of it ("ISC_*": every name that starts with "ISC_"), and
    // Variables ("NOMBRE=valor") are added last, each replacing a variable of the same name.
    // Secrets for the child travel here, never among the arguments.
    bool HeredaEntorno = true;
    std::vector<std::string> Entorno;
    std::vector<std::string> SinVariables;
    std::vector<std::string> Variables;

    // The child's working folder; empty: this process's.
    std::string DirectorioTrabajo;

    // The child leads a process group of its own (its id is the program's), so that it can be
    // ended together with whatever it starts (EsperaConParo). It then no longer gets the signals
    // that a terminal sends to this process's group: this process decides for it.
    bool GrupoPropio = false;

    TvrnFlujoProceso Entrada;
    TvrnFlujoProceso Salida;
    TvrnFlujoProceso Error;
};

// How a program ended.
struct TvrnFinProceso {
    int Codigo = -1;    // its exit code; -1 when a signal ended it
    int Senal = 0;      // the signal that ended it; 0 when it exited
    std::string Salida; // standard output as captured (with standard error, when that goes there)
    std::string Error;  // standard error as captured

    bool PorSenal() const { return Senal != 0; }
};

// A program started and not yet waited for. Destroying one that still runs kills it (SIGKILL; its
// whole group when it has one of its own) and reaps it, so that no child outlives the code that
// started it unless Suelta said so.
class TvrnProcesoExterno {
public:
    TvrnProcesoExterno() = default;
    TvrnProcesoExterno(TvrnProcesoExterno&& otro) noexcept;
    TvrnProcesoExterno& operator=(TvrnProcesoExterno&& otro) noexcept;
    TvrnProcesoExterno(const TvrnProcesoExterno&) = delete;
    TvrnProcesoExterno& operator=(const TvrnProcesoExterno&) = delete;
    ~TvrnProcesoExterno();

    // True from the start until the end has been collected (Espera, Termino) or Suelta.
    bool Activo() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }
    // Sends the signal; nothing when the process is no longer this object's.
    void Senal(int senal) const;
    // Reads what is captured until the child and any program it left behind close it, then
    // waits for the end. Signals that interrupt the waits are waited through.
    TvrnFinProceso Espera();
    // Without blocking while the program runs: true, and the end in `fin`, when it has ended (what
    // was captured is then read to its end, as Espera does).
    bool Termino(TvrnFinProceso& fin);
    // Waits for the end of a program started with GrupoPropio whose output is not captured, asking
    // `ADetener` every `APausa` meanwhile. Once it says so, the program's group gets SIGTERM and,
    // when anything of the group is still there after `AGracia`, SIGKILL (also when the program
    // itself has ended by then: nothing it started is left to work on after it). `ADetenido` tells
    // whether the program was ended that way. EVrnError for a program without a group of its own,
    // with captures, or whose wait fails.
    TvrnFinProceso EsperaConParo(const std::function<bool()>& ADetener, std::chrono::milliseconds AGracia,
                                 bool& ADetenido, std::chrono::milliseconds APausa = std::chrono::milliseconds(50));
    // Lets the program run on its own; it is reaped in the background when it ends.
    void Suelta();

private:
    friend TvrnProcesoExterno LanzaProceso(const TvrnProgramaExterno& programa);
    TvrnFinProceso Cierra(int estado);
    void CierraCapturas();

    std::string FPrograma;
    pid_t FPid = -1;
    bool FGrupoPropio = false;
    int FSalida = -1; // read ends of the captures
    int FError = -1;
};

// Starts the program. EVrnError, naming the program, when it cannot be started; the message never
// holds the environment or the arguments.
TvrnProcesoExterno LanzaProceso(const TvrnProgramaExterno& programa);
// Starts the program and waits for its end.
TvrnFinProceso EjecutaProceso(const TvrnProgramaExterno& programa);

// The words of a command text, for a program given as one line (a conversion script's "@EXE"):
// blanks (space, tab, CR, LF) separate words; double quotes group, so a quoted part may hold
// blanks, and the quotes themselves are dropped (a"b c"d is the one word `ab cd`; "" alone is an
// empty word). There is no escape: a word cannot hold a double quote. A quote left open raises
// EVrnError, whose message does not repeat the text, rather than guess where the word ends.
std::vector<std::string> SeparaLineaComandos(const std::string& linea);

} // namespace vrn
