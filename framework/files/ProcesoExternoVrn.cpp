/*
 * Starts external programs with posix_spawn and collects their output and their end. LanzaProceso
 * turns a description into file actions, attributes, arguments and environment, and returns an
 * object that owns the child's pid and the read ends of its captures. Espera, Termino or
 * EsperaConParo reaps the child once; FPid is then -1 and a further wait raises. Suelta leaves the
 * reaping to a detached thread, and an object destroyed while it still holds a pid kills and reaps
 * the child. Two further functions split a command line into words and find a program in PATH.
 */
#include "ProcesoExternoVrn.h"

#include "DescriptorVrn.h"
#include "VrnError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace vrn {

namespace {

std::string Causa(int numero) { return std::strerror(numero); }

std::string NoSeEjecuto(const TvrnProgramaExterno& p, const std::string& causa) {
    return "No fue posible ejecutar " + p.Programa + (p.BuscarEnPath ? " (se busca en PATH)" : "") + ": " + causa + ".";
}

// posix_spawn's file actions or attributes, destroyed when the start is over.
template <class T, int (*Inicia)(T*), int (*Destruye)(T*)>
class TObjetoSpawn {
public:
    // Keeps the result of the initialisation, since only an initialised object may be used or
    // destroyed. Callers check Error() before they use Get().
    TObjetoSpawn() : FError(Inicia(&FObjeto)) {}
    TObjetoSpawn(const TObjetoSpawn&) = delete;
    TObjetoSpawn& operator=(const TObjetoSpawn&) = delete;
    ~TObjetoSpawn() {
        if (FError == 0)
            Destruye(&FObjeto);
    }
    int Error() const { return FError; }
    T* Get() { return &FObjeto; }

private:
    T FObjeto;
    int FError;
};
using TAcciones =
    TObjetoSpawn<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using TAtributos = TObjetoSpawn<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The text before the first '=', so "PATH=/bin" gives "PATH". An entry without '=' is returned
// whole.
std::string NombreDe(const std::string& variable) { return variable.substr(0, variable.find('=')); }

bool SeQuita(const std::string& nombre, const std::vector<std::string>& sinVariables) {
    for (const std::string& s : sinVariables) {
        // An entry ending in '*' removes by prefix: "LC_*" takes out LC_ALL and LC_TIME, and a
        // lone "*" leaves an empty prefix that matches every name. Other entries must equal the
        // name exactly.
        if (!s.empty() && s.back() == '*' ? nombre.rfind(s.substr(0, s.size() - 1), 0) == 0 : nombre == s)
            return true;
    }
    return false;
}

// Builds the environment in three steps: the base (this process's own or p.Entorno, not both),
// minus SinVariables, plus Variables. Because the additions come last, a name removed by
// SinVariables can still be given a new value through Variables.
std::vector<std::string> EntornoDelHijo(const TvrnProgramaExterno& p) {
    std::vector<std::string> base;
    if (p.HeredaEntorno) {
        for (char** e = environ; *e != nullptr; ++e)
            base.emplace_back(*e);
    } else {
        base = p.Entorno;
    }
    std::vector<std::string> entorno;
    for (std::string& v : base)
        if (!SeQuita(NombreDe(v), p.SinVariables))
            entorno.push_back(std::move(v));
    // Two entries of one name would leave the child's choice to its C library (glibc's getenv
    // takes the first): an addition replaces.
    for (const std::string& v : p.Variables) {
        const std::string nombre = NombreDe(v);
        std::erase_if(entorno, [&](const std::string& e) { return NombreDe(e) == nombre; });
        entorno.push_back(v);
    }
    return entorno;
}

// The pointers lead into the strings' own buffers, so `textos` must outlive the result and stay
// unchanged. The closing null marks the end of the list for the spawn call.
std::vector<char*> Punteros(std::vector<std::string>& textos) {
    std::vector<char*> r;
    r.reserve(textos.size() + 1);
    for (std::string& t : textos)
        r.push_back(t.data());
    r.push_back(nullptr);
    return r;
}

// Repeats the wait when a signal interrupts it. Returns the pid once reaped, 0 if WNOHANG was
// given and the child still runs, or -1 with the cause in errno.
pid_t EsperaPid(pid_t pid, int& estado, int opciones) {
    for (;;) {
        const pid_t r = ::waitpid(pid, &estado, opciones);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

// Reads both captures to their ends at once, so that a child that fills one pipe while this side
// waits on the other cannot block both.
void LeeCapturas(int& fdSalida, int& fdError, std::string& salida, std::string& error, const std::string& programa) {
    char bloque[4096];
    while (fdSalida >= 0 || fdError >= 0) {
        // Rebuilt on each round, because a capture that reached its end is now -1 and must drop
        // out; with one capture left, n is 1.
        pollfd fds[2];
        nfds_t n = 0;
        for (int fd : {fdSalida, fdError})
            if (fd >= 0)
                fds[n++] = pollfd{fd, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw EVrnError("No fue posible leer la salida de " + programa + ": " + Causa(errno) + ".");
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            const bool esSalida = fds[i].fd == fdSalida;
            // Reads on any event, not only POLLIN: a hang-up can arrive with data still in the
            // pipe, and only a read of 0 tells the real end.
            const ssize_t leidos = ::read(fds[i].fd, bloque, sizeof bloque);
            if (leidos > 0) {
                (esSalida ? salida : error).append(bloque, static_cast<std::size_t>(leidos));
            } else if (leidos == 0 || (errno != EINTR && errno != EAGAIN)) {
                int& fd = esSalida ? fdSalida : fdError;
                ::close(fd);
                // The parameters refer to the object's own fields, so the -1 also keeps the
                // destructor from closing the same descriptor number again.
                fd = -1;
            }
        }
    }
}

} // namespace

// Leaves the source with no pid and no descriptors, so its destructor neither kills the child nor
// closes the captures that now belong here.
TvrnProcesoExterno::TvrnProcesoExterno(TvrnProcesoExterno&& otro) noexcept
    : FPrograma(std::move(otro.FPrograma)), FPid(std::exchange(otro.FPid, -1)),
      FGrupoPropio(std::exchange(otro.FGrupoPropio, false)), FSalida(std::exchange(otro.FSalida, -1)),
      FError(std::exchange(otro.FError, -1)) {}

TvrnProcesoExterno& TvrnProcesoExterno::operator=(TvrnProcesoExterno&& otro) noexcept {
    if (this != &otro) {
        // Takes over the previous child, and its destructor kills and reaps it at the end of this
        // block. Assigning over a running process therefore ends that process. Without the
        // self-assignment check, an object assigned to itself would lose its own child here.
        TvrnProcesoExterno anterior(std::move(*this));
        FPrograma = std::move(otro.FPrograma);
        FPid = std::exchange(otro.FPid, -1);
        FGrupoPropio = std::exchange(otro.FGrupoPropio, false);
        FSalida = std::exchange(otro.FSalida, -1);
        FError = std::exchange(otro.FError, -1);
    }
    return *this;
}

TvrnProcesoExterno::~TvrnProcesoExterno() {
    CierraCapturas();
    if (FPid > 0) {
        // The kill must come before the wait, which would otherwise last until the child ended by
        // itself. With its own group, the group's id equals FPid, and the negative number reaches
        // the other members too.
        if (FGrupoPropio)
            ::kill(-FPid, SIGKILL);
        ::kill(FPid, SIGKILL);
        int estado = 0;
        EsperaPid(FPid, estado, 0);
    }
}

void TvrnProcesoExterno::CierraCapturas() {
    for (int* fd : {&FSalida, &FError}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Reaches the program alone, not its group. After the child is reaped FPid is -1 and nothing is
// sent, so a pid the system has reused is not hit.
void TvrnProcesoExterno::Senal(int senal) const {
    if (FPid > 0)
        ::kill(FPid, senal);
}

// Call only with the status of a successful wait. FPid is cleared first because the system may now
// reuse the number. An exit with code 3 sets Codigo to 3; an end by SIGKILL sets Senal to 9 and
// leaves Codigo at its default.
TvrnFinProceso TvrnProcesoExterno::Cierra(int estado) {
    FPid = -1;
    TvrnFinProceso fin;
    if (WIFEXITED(estado)) {
        fin.Codigo = WEXITSTATUS(estado);
    } else if (WIFSIGNALED(estado)) {
        fin.Senal = WTERMSIG(estado);
    }
    return fin;
}

TvrnFinProceso TvrnProcesoExterno::Espera() {
    if (FPid <= 0)
        throw EVrnError("No hay una ejecución de " + FPrograma + " que esperar.");
    std::string salida, error;
    // The captures are read to their ends before the wait: a child blocked on a full pipe would
    // never exit. The end arrives only when every holder of the write end has closed it, including
    // processes the child started.
    LeeCapturas(FSalida, FError, salida, error, FPrograma);
    int estado = 0;
    if (EsperaPid(FPid, estado, 0) != FPid) {
        // Saved before the message is built, as the calls in between may change errno.
        const int causa = errno;
        FPid = -1;
        throw EVrnError("No fue posible esperar el fin de " + FPrograma + ": " + Causa(causa) + ".");
    }
    TvrnFinProceso fin = Cierra(estado);
    fin.Salida = std::move(salida);
    fin.Error = std::move(error);
    return fin;
}

bool TvrnProcesoExterno::Termino(TvrnFinProceso& fin) {
    if (FPid <= 0)
        throw EVrnError("No hay una ejecución de " + FPrograma + " que esperar.");
    int estado = 0;
    const pid_t r = EsperaPid(FPid, estado, WNOHANG);
    // Still running: `fin` is untouched, the pid is kept, and the caller may ask again.
    if (r == 0)
        return false;
    if (r != FPid) {
        const int causa = errno;
        FPid = -1;
        throw EVrnError("No fue posible esperar el fin de " + FPrograma + ": " + Causa(causa) + ".");
    }
    std::string salida, error;
    fin = Cierra(estado);
    LeeCapturas(FSalida, FError, salida, error, FPrograma);
    fin.Salida = std::move(salida);
    fin.Error = std::move(error);
    return true;
}

// Polls every APausa. Until ADetener answers true it only watches for the program's end; then it
// sends SIGTERM to the group and gives it AGracia to go. With a grace of 5000 ms, a program gone
// at 300 and a helper gone at 1200 make it return shortly after 1200; a helper that stays gets
// SIGKILL at about 5000.
TvrnFinProceso TvrnProcesoExterno::EsperaConParo(const std::function<bool()>& ADetener,
                                                 std::chrono::milliseconds AGracia, bool& ADetenido,
                                                 std::chrono::milliseconds APausa) {
    ADetenido = false;
    if (FPid <= 0)
        throw EVrnError("No hay una ejecución de " + FPrograma + " que esperar.");
    // The signals below go to a whole group, which must not be the caller's own. Captures are
    // refused because this loop does not read them, and a full pipe would stall the program.
    if (!FGrupoPropio || FSalida >= 0 || FError >= 0)
        throw EVrnError("Error en TvrnProcesoExterno.EsperaConParo: " + FPrograma +
                        " debe correr en un grupo propio y sin capturas.");
    // The group keeps the program's id as long as anything of it lives (the system hands out no
    // process id still in use as a group's), so it can still be named after the program is reaped.
    const pid_t grupo = FPid;
    auto recoge = [this](int opciones, std::optional<TvrnFinProceso>& fin) {
        int estado = 0;
        const pid_t r = EsperaPid(FPid, estado, opciones);
        if (r == FPid) {
            fin = Cierra(estado);
        } else if (r != 0) {
            const int causa = errno;
            FPid = -1;
            throw EVrnError("No fue posible esperar el fin de " + FPrograma + ": " + Causa(causa) + ".");
        }
    };
    std::optional<TvrnFinProceso> fin;
    std::chrono::steady_clock::time_point limite;
    for (;;) {
        // Must not run again once `fin` is set: Cierra has made FPid -1, and waitpid(-1) would
        // reap any other child of this process.
        if (!fin)
            recoge(WNOHANG, fin);
        // With no stop asked for, the program's own end is enough; members of its group that are
        // still alive are left running.
        if (!ADetenido) {
            if (fin)
                return *fin;
            if (ADetener()) {
                ADetenido = true;
                ::kill(-grupo, SIGTERM);
                limite = std::chrono::steady_clock::now() + AGracia;
            }
        } else if (fin && ::kill(-grupo, 0) != 0 && errno == ESRCH) {
            return *fin; // the whole group went within the grace
        } else if (std::chrono::steady_clock::now() >= limite) {
            ::kill(-grupo, SIGKILL);
            // This wait blocks, but not for long, since SIGKILL cannot be caught. It is skipped
            // when the program was reaped earlier and only other members of the group remained.
            if (!fin)
                recoge(0, fin);
            return *fin;
        }
        std::this_thread::sleep_for(APausa);
    }
}

// Lets the program run on without an owner. The thread exists to reap it, so that it does not stay
// a zombie, and copies the pid because this object may be gone by then. With the captures closed,
// a program that still writes to them gets SIGPIPE or a write error.
void TvrnProcesoExterno::Suelta() {
    if (FPid <= 0)
        return;
    CierraCapturas();
    // The thread first: should it fail, the process is still this object's, and its destructor
    // ends it.
    std::thread([pid = FPid] {
        int estado = 0;
        EsperaPid(pid, estado, 0);
    }).detach();
    FPid = -1;
}

TvrnProcesoExterno LanzaProceso(const TvrnProgramaExterno& p) {
    if (p.Programa.empty())
        throw EVrnError("No se indicó el programa que se debe ejecutar.");
    TAcciones acciones;
    TAtributos atributos;
    if (acciones.Error() != 0 || atributos.Error() != 0)
        throw EVrnError(NoSeEjecuto(p, Causa(acciones.Error() != 0 ? acciones.Error() : atributos.Error())));

    // The pieces of this process that the start uses and closes again; the read ends of the
    // captures stay for the caller.
    TvrnDescriptor abiertos[3], escrituras[2], lecturas[2];
    // The posix_spawn functions return the error number instead of setting errno. `r` carries the
    // first failure, and each later step is skipped until it is raised below.
    int r = 0;
    const TvrnFlujoProceso* flujos[3] = {&p.Entrada, &p.Salida, &p.Error};
    for (int destino = 0; destino < 3 && r == 0; ++destino) {
        const TvrnFlujoProceso& f = *flujos[destino];
        switch (f.Tipo) {
        case TvrnFlujoProceso::TTipo::Heredado:
            break;
        case TvrnFlujoProceso::TTipo::Nulo:
            r = posix_spawn_file_actions_addopen(acciones.Get(), destino, "/dev/null",
                                                 destino == 0 ? O_RDONLY : O_WRONLY, 0);
            break;
        case TvrnFlujoProceso::TTipo::Archivo:
            // Opened here, so that a file that cannot be opened is told apart from a program
            // that cannot be started.
            abiertos[destino].Reset(
                ::open(f.Ruta.c_str(), (destino == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | O_CLOEXEC, 0600));
            if (abiertos[destino].Get() < 0)
                throw EVrnError(NoSeEjecuto(p, "no se pudo abrir " + f.Ruta + ": " + Causa(errno)));
            // The copy made by dup2 is not close-on-exec, so the child keeps the file as its
            // stream while the original descriptor closes at the start of the program.
            r = posix_spawn_file_actions_adddup2(acciones.Get(), abiertos[destino].Get(), destino);
            break;
        case TvrnFlujoProceso::TTipo::Descriptor:
            // The descriptor remains the caller's; nothing here closes it in this process.
            r = posix_spawn_file_actions_adddup2(acciones.Get(), f.Fd, destino);
            break;
        case TvrnFlujoProceso::TTipo::Captura: {
            if (destino == 0)
                throw EVrnError(NoSeEjecuto(p, "la entrada estándar no se captura"));
            int tubo[2];
            // Close-on-exec: a program started meanwhile by another thread must not hold the
            // pipe open, or this side would never see its end.
            if (::pipe2(tubo, O_CLOEXEC) != 0)
                throw EVrnError(NoSeEjecuto(p, Causa(errno)));
            // Captures exist only for destinations 1 and 2, hence the index: standard output uses
            // element 0 and standard error element 1.
            lecturas[destino - 1].Reset(tubo[0]);
            escrituras[destino - 1].Reset(tubo[1]);
            r = posix_spawn_file_actions_adddup2(acciones.Get(), tubo[1], destino);
            break;
        }
        case TvrnFlujoProceso::TTipo::ComoSalida:
            if (destino != 2)
                throw EVrnError(NoSeEjecuto(p, "solo el error estándar puede ir a la salida estándar"));
            // The child performs its actions in the order they were added. Destination 1 was
            // handled before 2, so descriptor 1 already leads to its final place when it is
            // copied.
            r = posix_spawn_file_actions_adddup2(acciones.Get(), 1, 2);
            break;
        }
    }
    // The change of folder and the closing come after the redirections. The descriptors copied
    // above must still be open at that point, and a relative f.Ruta was already opened against
    // this process's folder, not DirectorioTrabajo.
    if (r == 0 && !p.DirectorioTrabajo.empty())
        r = posix_spawn_file_actions_addchdir_np(acciones.Get(), p.DirectorioTrabajo.c_str());
    // Sockets, locks and files of this process that are not close-on-exec (the agent's listening
    // socket among them) are none of the child's business.
    if (r == 0)
        r = posix_spawn_file_actions_addclosefrom_np(acciones.Get(), 3);
    // The child starts with no signal blocked and SIGPIPE at its default: the programs ignore
    // SIGPIPE and block their stop signals for one thread to take, and neither is the child's.
    sigset_t vacio, porOmision;
    sigemptyset(&vacio);
    sigemptyset(&porOmision);
    sigaddset(&porOmision, SIGPIPE);
    if (r == 0)
        r = posix_spawnattr_setsigmask(atributos.Get(), &vacio);
    if (r == 0)
        r = posix_spawnattr_setsigdefault(atributos.Get(), &porOmision);
    short banderas = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (r == 0 && p.GrupoPropio) {
        // Group 0 means a new group whose id is the child's own pid, which is what lets the other
        // methods signal it as -FPid.
        r = posix_spawnattr_setpgroup(atributos.Get(), 0);
        banderas |= POSIX_SPAWN_SETPGROUP;
    }
    // Set once, with all the flags gathered: an attribute without its flag is ignored.
    if (r == 0)
        r = posix_spawnattr_setflags(atributos.Get(), banderas);
    if (r != 0)
        throw EVrnError(NoSeEjecuto(p, Causa(r)));

    std::vector<std::string> argumentos;
    argumentos.reserve(p.Argumentos.size() + 1);
    // By convention the first argument is the program's name, here just as the caller gave it.
    argumentos.push_back(p.Programa);
    argumentos.insert(argumentos.end(), p.Argumentos.begin(), p.Argumentos.end());
    std::vector<std::string> entorno = EntornoDelHijo(p);
    const std::vector<char*> argv = Punteros(argumentos);
    const std::vector<char*> envp = Punteros(entorno);

    pid_t pid = -1;
    r = p.BuscarEnPath
            ? ::posix_spawnp(&pid, p.Programa.c_str(), acciones.Get(), atributos.Get(), argv.data(), envp.data())
            : ::posix_spawn(&pid, p.Programa.c_str(), acciones.Get(), atributos.Get(), argv.data(), envp.data());
    // With glibc this result also covers a failed exec, so a program that does not exist raises
    // here instead of showing up as an exit code.
    if (r != 0)
        throw EVrnError(NoSeEjecuto(p, Causa(r)));

    TvrnProcesoExterno proceso;
    proceso.FPrograma = p.Programa;
    proceso.FPid = pid;
    proceso.FGrupoPropio = p.GrupoPropio;
    // Release hands the read ends to the returned object. This process's write ends close when the
    // function returns; were they kept open, LeeCapturas would wait forever for an end.
    proceso.FSalida = lecturas[0].Release();
    proceso.FError = lecturas[1].Release();
    return proceso;
}

// Should the reading fail, the temporary object still holds the pid, and its destructor ends the
// child.
TvrnFinProceso EjecutaProceso(const TvrnProgramaExterno& programa) { return LanzaProceso(programa).Espera(); }

// Splits at blanks outside double quotes. Quotes only group and may stand inside a word: cp "my
// file" "" a"b c"d gives cp, my file, an empty word and ab cd. Backslashes and single quotes are
// ordinary characters, so a double quote cannot be part of a word.
std::vector<std::string> SeparaLineaComandos(const std::string& linea) {
    std::vector<std::string> palabras;
    std::string palabra;
    bool enPalabra = false; // an empty pair of quotes makes a word too
    bool entreComillas = false;
    for (const char c : linea) {
        if (c == '"') {
            entreComillas = !entreComillas;
            enPalabra = true;
        } else if (!entreComillas && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (enPalabra)
                palabras.push_back(std::move(palabra));
            // A moved-from string has no specified content, so it is emptied before the next word
            // starts.
            palabra.clear();
            enPalabra = false;
        } else {
            palabra += c;
            enPalabra = true;
        }
    }
    if (entreComillas)
        throw EVrnError("La línea de comandos tiene comillas sin cerrar.");
    if (enPalabra)
        palabras.push_back(std::move(palabra));
    return palabras;
}

// Returns the first match in PATH order, or an empty string if there is none. A name with a slash
// is already a path and is not searched for.
std::string BuscaProgramaEnPath(const std::string& ANombre) {
    const char* path = std::getenv("PATH");
    if (!path || ANombre.empty() || ANombre.find('/') != std::string::npos)
        return {};
    const std::string carpetas = path;
    std::size_t inicio = 0;
    // The search ends when inicio passes the length: for "/usr/bin:/bin" (13 characters) it goes
    // 0, 9, 14.
    while (inicio <= carpetas.size()) {
        std::size_t fin = carpetas.find(':', inicio);
        if (fin == std::string::npos)
            fin = carpetas.size();
        const std::string carpeta = carpetas.substr(inicio, fin - inicio);
        inicio = fin + 1;
        // An empty entry traditionally means the current folder; here it is skipped.
        if (carpeta.empty())
            continue;
        const std::string ruta = carpeta + (carpeta.back() == '/' ? "" : "/") + ANombre;
        struct stat st {};
        // The regular-file test is needed because folders commonly carry the execute permission
        // too, and access alone would accept them.
        if (::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(ruta.c_str(), X_OK) == 0)
            return ruta;
    }
    return {};
}

} // namespace vrn
