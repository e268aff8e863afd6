// The program runner against small system programs. The shell appears here only as a program under
// test that prints what it got; the runner itself never starts one.
#include "ProcesoExternoVrn.h"
#include "VrnError.h"

#include "EnvGuard.h"
#include "ProgramaHijo.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

TvrnProgramaExterno Programa(const std::string& ruta, std::vector<std::string> argumentos) {
    TvrnProgramaExterno p;
    p.Programa = ruta;
    p.Argumentos = std::move(argumentos);
    p.Salida = TvrnFlujoProceso::Captura();
    p.Error = TvrnFlujoProceso::Captura();
    return p;
}

TvrnProgramaExterno Shell(const std::string& guion) { return Programa("/bin/sh", {"-c", guion}); }

// Whether the process is gone for good: not running and not a zombie waiting to be reaped. The
// bound only ends a test whose process stays; a busy machine may be slow to let it go.
bool Desaparece(pid_t pid) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limite) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(ProcesoExterno, WhatTheProgramReceivesAndHowItEnds) {
    ScratchDir d;
    WriteAll(d.file("entrada"), "hola\nmundo\n");
    vrntest::EnvGuard env;
    env.Set("VRN_PRUEBA_QUITA", "1");
    env.Set("VRN_PRUEBA_QUEDA", "2");
    env.Set("VRN_PRUEBA_CAMBIA", "viejo");

    struct Caso {
        std::string nombre;
        TvrnProgramaExterno programa;
        int codigo;
        int senal;
        std::string salida;
        std::string error;
    };
    std::vector<Caso> casos;
    casos.push_back({"argumentos con blancos, comillas y sustituciones llegan tal cual",
                     Programa("/usr/bin/printf", {"[%s]\\n", "a b", "'c'", "\"d\"", "$(touch x) `id`", "", "*", "\\n"}),
                     0, 0, "[a b]\n['c']\n[\"d\"]\n[$(touch x) `id`]\n[]\n[*]\n[\\n]\n", ""});
    {
        TvrnProgramaExterno p = Programa("/usr/bin/env", {});
        p.HeredaEntorno = false;
        p.Entorno = {"A=1", "B=con espacio"};
        casos.push_back({"entorno dado", p, 0, 0, "A=1\nB=con espacio\n", ""});
    }
    {
        TvrnProgramaExterno p = Programa("/usr/bin/env", {});
        p.HeredaEntorno = false;
        p.Entorno = {"A=1", "B=2", "BB=3", "ISC_USER=u", "ISC_PASSWORD=p", "ISCX=4"};
        p.SinVariables = {"B", "ISC_*"};
        p.Variables = {"C=5", "A=nuevo"};
        casos.push_back(
            {"nombres y prefijos fuera, agregadas al final reemplazando", p, 0, 0, "BB=3\nISCX=4\nC=5\nA=nuevo\n", ""});
    }
    {
        TvrnProgramaExterno p = Shell(
            "echo \"${VRN_PRUEBA_QUITA-no}|${VRN_PRUEBA_QUEDA-no}|${VRN_PRUEBA_CAMBIA-no}|${VRN_PRUEBA_NUEVA-no}\"");
        p.SinVariables = {"VRN_PRUEBA_QUITA"};
        p.Variables = {"VRN_PRUEBA_CAMBIA=nuevo", "VRN_PRUEBA_NUEVA=3"};
        casos.push_back({"entorno heredado, filtrado y con agregadas", p, 0, 0, "no|2|nuevo|3\n", ""});
    }
    casos.push_back({"salida y error por separado, código de salida", Shell("echo uno; echo dos >&2; exit 3"), 3, 0,
                     "uno\n", "dos\n"});
    {
        TvrnProgramaExterno p = Shell("echo uno; echo dos >&2");
        p.Error = TvrnFlujoProceso::ComoSalida();
        casos.push_back({"error junto con la salida", p, 0, 0, "uno\ndos\n", ""});
    }
    // More than a pipe holds, on both streams: neither side may wait for the other.
    casos.push_back({"salidas grandes",
                     Shell("head -c 200000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2"), 0, 0,
                     std::string(200000, 'a'), std::string(300000, 'b')});
    casos.push_back(
        {"muerte por una señal", Shell("echo antes; kill -TERM $$; echo despues"), -1, SIGTERM, "antes\n", ""});
    {
        TvrnProgramaExterno p = Programa("/bin/readlink", {"/proc/self/fd/0"});
        p.Entrada = TvrnFlujoProceso::Nulo();
        casos.push_back({"entrada de /dev/null", p, 0, 0, "/dev/null\n", ""});
    }
    {
        TvrnProgramaExterno p = Programa("/bin/cat", {});
        p.Entrada = TvrnFlujoProceso::Archivo(d.file("entrada"));
        casos.push_back({"entrada de un archivo", p, 0, 0, "hola\nmundo\n", ""});
    }
    {
        TvrnProgramaExterno p = Programa("/bin/pwd", {});
        p.DirectorioTrabajo = d.path();
        casos.push_back({"carpeta de trabajo", p, 0, 0, std::filesystem::canonical(d.path()).string() + "\n", ""});
    }
    {
        TvrnProgramaExterno p = Programa("printf", {"en PATH"});
        p.BuscarEnPath = true;
        casos.push_back({"un nombre se busca en PATH cuando se pide", p, 0, 0, "en PATH", ""});
    }

    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const TvrnFinProceso fin = EjecutaProceso(c.programa);
        EXPECT_EQ(fin.Codigo, c.codigo);
        EXPECT_EQ(fin.Senal, c.senal);
        EXPECT_EQ(fin.PorSenal(), c.senal != 0);
        EXPECT_EQ(fin.Salida, c.salida);
        EXPECT_EQ(fin.Error, c.error);
    }
}

TEST(ProcesoExterno, OutputToAFileAndToADescriptor) {
    ScratchDir d;
    WriteAll(d.file("salida"), "contenido anterior que se pierde");
    TvrnProgramaExterno p = Shell("echo a la salida; echo al error >&2");
    p.Salida = TvrnFlujoProceso::Archivo(d.file("salida"));
    p.Error = TvrnFlujoProceso::Archivo(d.file("error"));
    EXPECT_EQ(EjecutaProceso(p).Codigo, 0);
    EXPECT_EQ(ReadAll(d.file("salida")), "a la salida\n");
    EXPECT_EQ(ReadAll(d.file("error")), "al error\n");
    struct stat st {};
    ASSERT_EQ(::stat(d.file("error").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    p.Salida = TvrnFlujoProceso::Descriptor(tubo[1]);
    p.Error = TvrnFlujoProceso::Nulo();
    EXPECT_EQ(EjecutaProceso(p).Codigo, 0);
    ::close(tubo[1]);
    char texto[64] = {};
    EXPECT_EQ(::read(tubo[0], texto, sizeof texto - 1), 12);
    EXPECT_STREQ(texto, "a la salida\n");
    ::close(tubo[0]);
}

// A descriptor of this process that is not close-on-exec, a socket of the agent for instance,
// never reaches the child: it has its three standard streams and whatever it opens itself.
TEST(ProcesoExterno, TheChildInheritsNoDescriptors) {
    const int abierto = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(abierto, 0);
    const int alto = ::fcntl(abierto, F_DUPFD, 200);
    ASSERT_GE(alto, 200);
    TvrnProgramaExterno p = Programa("/bin/ls", {"/proc/self/fd"});
    const TvrnFinProceso fin = EjecutaProceso(p);
    ::close(abierto);
    ::close(alto);
    ASSERT_EQ(fin.Codigo, 0) << fin.Error;
    std::istringstream lineas(fin.Salida);
    std::vector<std::string> fds;
    for (std::string l; std::getline(lineas, l);)
        fds.push_back(l);
    // ls's own listing of the folder is the fourth.
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

// The programs ignore SIGPIPE and block their stop signals for one thread; their children start
// with neither.
TEST(ProcesoExterno, TheChildStartsWithTheDefaultSignals) {
    sigset_t bloqueo, antes;
    sigemptyset(&bloqueo);
    sigaddset(&bloqueo, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &bloqueo, &antes), 0);
    auto* pipeAntes = std::signal(SIGPIPE, SIG_IGN);
    const TvrnFinProceso fin = EjecutaProceso(Programa("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}));
    std::signal(SIGPIPE, pipeAntes);
    ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);

    ASSERT_EQ(fin.Codigo, 0) << fin.Error;
    unsigned long long bloqueadas = ~0ull, ignoradas = ~0ull;
    std::istringstream lineas(fin.Salida);
    for (std::string l; std::getline(lineas, l);) {
        const unsigned long long mascara = std::stoull(l.substr(l.find(':') + 1), nullptr, 16);
        (l.rfind("SigBlk:", 0) == 0 ? bloqueadas : ignoradas) = mascara;
    }
    EXPECT_EQ(bloqueadas, 0u);
    EXPECT_EQ(ignoradas & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ProcesoExterno, WhatCannotBeRunGivesASentenceNamingTheProgram) {
    ScratchDir d;
    struct Caso {
        TvrnProgramaExterno programa;
        std::string mensaje;
    };
    std::vector<Caso> casos;
    {
        TvrnProgramaExterno p = Programa("/no/existe", {"--clave=secreta"});
        p.Variables = {"ISC_PASSWORD=secreta"};
        casos.push_back({p, "No fue posible ejecutar /no/existe: " + std::string(std::strerror(ENOENT)) + "."});
    }
    {
        TvrnProgramaExterno p = Programa("vrn-programa-que-no-existe", {});
        p.BuscarEnPath = true;
        casos.push_back({p, "No fue posible ejecutar vrn-programa-que-no-existe (se busca en PATH): " +
                                std::string(std::strerror(ENOENT)) + "."});
    }
    // Without the PATH search a bare name is a file of the working folder.
    casos.push_back(
        {Programa("printf", {"x"}), "No fue posible ejecutar printf: " + std::string(std::strerror(ENOENT)) + "."});
    WriteAll(d.file("sin-permiso"), "#!/bin/sh\n");
    ::chmod(d.file("sin-permiso").c_str(), 0644);
    casos.push_back({Programa(d.file("sin-permiso"), {}),
                     "No fue posible ejecutar " + d.file("sin-permiso") + ": " + std::strerror(EACCES) + "."});
    {
        TvrnProgramaExterno p = Programa("/bin/true", {});
        p.Salida = TvrnFlujoProceso::Archivo(d.file("no/hay/carpeta"));
        casos.push_back({p, "No fue posible ejecutar /bin/true: no se pudo abrir " + d.file("no/hay/carpeta") + ": " +
                                std::strerror(ENOENT) + "."});
    }
    {
        TvrnProgramaExterno p = Programa("/bin/true", {});
        p.DirectorioTrabajo = d.file("no-hay");
        casos.push_back({p, "No fue posible ejecutar /bin/true: " + std::string(std::strerror(ENOENT)) + "."});
    }
    {
        TvrnProgramaExterno p = Programa("/bin/true", {});
        p.Entrada = TvrnFlujoProceso::Captura();
        casos.push_back({p, "No fue posible ejecutar /bin/true: la entrada estándar no se captura."});
    }
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.programa.Programa);
        try {
            EjecutaProceso(c.programa);
            ADD_FAILURE() << "started";
        } catch (const EVrnError& e) {
            EXPECT_EQ(std::string(e.what()), c.mensaje);
        }
    }
}

TEST(ProcesoExterno, AProgramLeftRunning) {
    // Signalled, then waited for.
    TvrnProcesoExterno largo = LanzaProceso(Programa("/bin/sleep", {"30"}));
    ASSERT_TRUE(largo.Activo());
    TvrnFinProceso fin;
    EXPECT_FALSE(largo.Termino(fin));
    largo.Senal(SIGTERM);
    fin = largo.Espera();
    EXPECT_EQ(fin.Senal, SIGTERM);
    EXPECT_EQ(fin.Codigo, -1);
    EXPECT_FALSE(largo.Activo());
    EXPECT_THROW(largo.Espera(), EVrnError);

    // Watched without blocking until it ends.
    TvrnProcesoExterno corto = LanzaProceso(Shell("echo listo; exit 4"));
    bool termino = false;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(termino = corto.Termino(fin)) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(termino);
    EXPECT_EQ(fin.Codigo, 4);
    EXPECT_EQ(fin.Salida, "listo\n");

    // Left behind: ended and reaped with its object.
    pid_t pid = -1;
    {
        TvrnProcesoExterno olvidado = LanzaProceso(Programa("/bin/sleep", {"30"}));
        pid = olvidado.Pid();
        TvrnProcesoExterno movido = std::move(olvidado);
        EXPECT_FALSE(olvidado.Activo());
        EXPECT_EQ(movido.Pid(), pid);
    }
    EXPECT_TRUE(Desaparece(pid));

    // Let go: it runs on, until the test lets it end, and is reaped in the background, no zombie left.
    ScratchDir d;
    TvrnProgramaExterno p = Shell("while [ ! -e fin ]; do sleep 0.05; done");
    p.DirectorioTrabajo = d.path();
    TvrnProcesoExterno suelto = LanzaProceso(p);
    pid = suelto.Pid();
    suelto.Suelta();
    EXPECT_FALSE(suelto.Activo());
    EXPECT_EQ(::kill(pid, 0), 0) << "still running";
    WriteAll(d.file("fin"), "");
    EXPECT_TRUE(Desaparece(pid));
}

// A program in a process group of its own, stopped on request: the group gets SIGTERM and, once
// the grace is over, whatever of it is left gets SIGKILL, also when the program itself has already
// gone. Nothing it started is left running. Without a request the wait is a plain one.
TEST(ProcesoExterno, AStoppedGroupEndsWhole) {
    struct Caso {
        const char* nombre;
        std::string guion;
        int senal; // how the program itself ended
    };
    const std::vector<Caso> casos = {
        {"todo el grupo termina con SIGTERM", "sleep 300 & echo $! > hijo; wait", SIGTERM},
        {"el grupo no atiende SIGTERM", "trap '' TERM; sleep 300 & echo $! > hijo; wait", SIGKILL},
        {"el programa termina y su hijo no atiende SIGTERM", "(trap '' TERM; exec sleep 300) & echo $! > hijo; wait",
         SIGTERM},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ScratchDir d;
        TvrnProgramaExterno p = Shell(c.guion);
        p.GrupoPropio = true;
        p.DirectorioTrabajo = d.path();
        p.Salida = TvrnFlujoProceso::Nulo();
        p.Error = TvrnFlujoProceso::Nulo();
        TvrnProcesoExterno proceso = LanzaProceso(p);
        ASSERT_TRUE(proceso.Activo());
        const pid_t programa = proceso.Pid();
        // Stopped once the program's child has started.
        bool detenido = false;
        const TvrnFinProceso fin = proceso.EsperaConParo(
            [&] { return ReadAll(d.file("hijo")).find('\n') != std::string::npos; }, std::chrono::milliseconds(300),
            detenido);
        EXPECT_TRUE(detenido);
        EXPECT_EQ(fin.Senal, c.senal);
        EXPECT_FALSE(proceso.Activo());
        const pid_t hijo = static_cast<pid_t>(std::stol(ReadAll(d.file("hijo"))));
        EXPECT_TRUE(vrntest::EsperaFinProceso(hijo)) << "the program's child is still running";
        EXPECT_TRUE(Desaparece(programa));
    }

    bool detenido = true;
    TvrnProgramaExterno p = Shell("exit 3");
    p.GrupoPropio = true;
    p.Salida = TvrnFlujoProceso::Nulo();
    p.Error = TvrnFlujoProceso::Nulo();
    const TvrnFinProceso fin =
        LanzaProceso(p).EsperaConParo([] { return false; }, std::chrono::milliseconds(300), detenido);
    EXPECT_FALSE(detenido);
    EXPECT_EQ(fin.Codigo, 3);
}

namespace {
void Interrumpe(int) {}
} // namespace

// A signal handler installed without SA_RESTART interrupts every read and wait of the runner:
// reading a capture, and waiting for a program whose output goes elsewhere.
TEST(ProcesoExterno, SignalsDoNotCutTheWaitShort) {
    struct sigaction accion {
    }, antes{};
    accion.sa_handler = Interrumpe;
    sigemptyset(&accion.sa_mask);
    ASSERT_EQ(::sigaction(SIGALRM, &accion, &antes), 0);
    itimerval cada{{0, 1000}, {0, 1000}}, ninguno{};
    ::setitimer(ITIMER_REAL, &cada, nullptr);
    TvrnProgramaExterno p = Shell("sleep 0.1; echo uno; sleep 0.1; echo dos; exit 5");
    const TvrnFinProceso capturado = EjecutaProceso(p);
    p.Salida = TvrnFlujoProceso::Nulo();
    p.Error = TvrnFlujoProceso::Nulo();
    const TvrnFinProceso sinCaptura = EjecutaProceso(p);
    ::setitimer(ITIMER_REAL, &ninguno, nullptr);
    ::sigaction(SIGALRM, &antes, nullptr);
    EXPECT_EQ(capturado.Codigo, 5);
    EXPECT_EQ(capturado.Salida, "uno\ndos\n");
    EXPECT_EQ(sinCaptura.Codigo, 5);
}

// A command text as the words of an argument vector: blanks separate, double quotes group and go.
TEST(ProcesoExterno, SeparaLineaComandosSplitsIntoWords) {
    struct Caso {
        std::string linea;
        std::vector<std::string> palabras;
    };
    const std::vector<Caso> casos = {
        {"prog -a \"x y\" z", {"prog", "-a", "x y", "z"}},
        {"", {}},
        {" \t ", {}},
        {"  prog   uno\tdos  ", {"prog", "uno", "dos"}},
        {"prog uno\r", {"prog", "uno"}},
        {"prog \"  dos  blancos \"", {"prog", "  dos  blancos "}},
        {"prog \"\" fin", {"prog", "", "fin"}},
        {"\"\"", {""}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"a\"\"b\"", {"ab"}},
        {"'x y' a\\b c:\\dir\\ \"d\\\" e", {"'x", "y'", "a\\b", "c:\\dir\\", "d\\", "e"}},
        {"$(id) `id` ; | & *", {"$(id)", "`id`", ";", "|", "&", "*"}},
        {"añó \"ñ ü\"", {"añó", "ñ ü"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linea);
        EXPECT_EQ(SeparaLineaComandos(c.linea), c.palabras);
    }
    // A quote left open: no guess at where the word ends, and the text is not repeated.
    for (const std::string linea : {"prog \"x y", "\"", "prog a\"b"}) {
        SCOPED_TRACE(linea);
        try {
            SeparaLineaComandos(linea);
            ADD_FAILURE() << "no error";
        } catch (const EVrnError& e) {
            EXPECT_EQ(std::string(e.what()), "La línea de comandos tiene comillas sin cerrar.");
        }
    }
}
