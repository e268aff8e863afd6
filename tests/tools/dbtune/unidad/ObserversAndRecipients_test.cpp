// The console and memory observers of dbtune: markers, open lines, and a console that cannot be
// written; the size above which the log warns of a long run.
#include "ObserverMemVrn.h"
#include "ObserverTerminalVrn.h"
#include "OptimizarDBWindowsVrn.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace vrn;

namespace {

// The stream under test is the one the observer wrote to, so it is flushed and rewound first: C
// requires one of these between writing and reading the same stream, and without the rewind the
// read would start at the end.
std::string LeeTodo(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string texto;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        texto.append(buf, n);
    return texto;
}

// One row of the table: messages sent in order to both observers, then the whole text expected
// from each. The two differ only in line ends, LF on the console and CR LF in memory.
struct Caso {
    std::vector<std::string> mensajes;
    std::string consola;
    std::string memoria;
};

} // namespace

// Markers count in either case, and an empty message still ends a line. In the third row the
// marker holds back the line end, so "  ok" lands on the same line: "  Respaldando...  ok".
TEST(ObservadoresDbtune, MarkersAreRemovedAndTheNoBreakMarkerLeavesTheLineOpen) {
    const std::vector<Caso> casos = {
        {{"Optimización de <vrn_b>ALFA<!vrn_b>:"}, "Optimización de ALFA:\n", "Optimización de ALFA:\r\n"},
        {{"<VRN_B>Ñandú<!Vrn_B> y <vrn_b>más<!VRN_B>"}, "Ñandú y más\n", "Ñandú y más\r\n"},
        {{"  Respaldando...VRN_NO_SALTAR_LINEA", "  ok"}, "  Respaldando...  ok\n", "  Respaldando...  ok\r\n"},
        {{"Enviando log por correo... vrn_no_saltar_linea"}, "Enviando log por correo... ",
         "Enviando log por correo... "},
        {{""}, "\n", "\r\n"},
        {{"a", "", "b"}, "a\n\nb\n", "a\r\n\r\nb\r\n"},
    };
    for (const Caso& c : casos) {
        // Declared before the observers, which are given the raw pointer, so the stream is closed
        // after they are destroyed.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
        ASSERT_TRUE(f);
        auto consola = std::make_shared<TvrnObserverTerminal>(f.get());
        auto memoria = std::make_shared<TvrnObserverMem>();
        // The run manager calls the levelled Update through the interface.
        const IvrnTextObserverPtr observadores[] = {consola, memoria};
        for (const auto& m : c.mensajes)
            for (const auto& o : observadores)
                o->Update(m, ilError);
        EXPECT_EQ(LeeTodo(f.get()), c.consola) << c.mensajes.front();
        EXPECT_EQ(memoria->Buffer(), c.memoria) << c.mensajes.front();
        EXPECT_FALSE(consola->FalloEscritura());
    }
}

TEST(ObservadoresDbtune, ASeveralLineTextLeavesNoCarriageReturnOnTheConsole) {
    // The program body's own texts come whole, their lines joined by CR LF (a lone CR too).
    const std::vector<std::string> mensajes = {
        "No fue posible iniciar el proceso.\r\nAún no se registran empresas en la Administración del Sistema.",
        "El proceso ignoró las siguientes empresas:\r\n  BETA\r\n",
        "Respaldando...\rVRN_NO_SALTAR_LINEA",
        "ok",
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(f);
    auto consola = std::make_shared<TvrnObserverTerminal>(f.get());
    auto memoria = std::make_shared<TvrnObserverMem>();
    for (const auto& m : mensajes) {
        // The console gets the overload without a level here, while the first test covers the one
        // with a level.
        consola->Update(m);
        memoria->Update(m, ilError);
    }
    const std::string salida = LeeTodo(f.get());
    EXPECT_EQ(salida.find('\r'), std::string::npos) << salida;
    // The second message brings its own CR LF and the observer adds a line end, hence the blank
    // line after BETA. The lone CR before the marker becomes LF, so "ok" starts a new line
    // although the marker added none.
    EXPECT_EQ(salida, "No fue posible iniciar el proceso.\nAún no se registran empresas en la Administración del "
                      "Sistema.\nEl proceso ignoró las siguientes empresas:\n  BETA\n\nRespaldando...\nok\n");
    // The memory observer's text (the mail body) keeps its CR LF.
    EXPECT_EQ(memoria->Buffer(), "No fue posible iniciar el proceso.\r\nAún no se registran empresas en la "
                                 "Administración del Sistema.\r\nEl proceso ignoró las siguientes empresas:\r\n  "
                                 "BETA\r\n\r\nRespaldando...\rok\r\n");
    EXPECT_FALSE(consola->FalloEscritura());
}

TEST(ObservadoresDbtune, AConsoleThatCannotBeWrittenStopsWritingAndNeverRaises) {
    // Writing to a pipe with no reader raises SIGPIPE, which would end the test program; ignored,
    // the write fails with an error that the observer can record.
    std::signal(SIGPIPE, SIG_IGN);
    int extremos[2];
    ASSERT_EQ(::pipe(extremos), 0);
    ::close(extremos[0]);
    std::FILE* tuberia = ::fdopen(extremos[1], "w");
    ASSERT_TRUE(tuberia);
    // On Linux each write to this device fails as if the disk were full. Where it cannot be opened
    // the pointer is null and the loop skips it.
    std::FILE* lleno = std::fopen("/dev/full", "w");
    for (std::FILE* salida : {tuberia, lleno}) {
        if (!salida)
            continue;
        TvrnObserverTerminal consola(salida);
        EXPECT_NO_THROW(consola.Update("Optimización de ALFA:", ilInformacion));
        EXPECT_TRUE(consola.FalloEscritura());
        // The second message goes to an observer that has already failed: it must neither throw
        // nor clear the failure mark.
        EXPECT_NO_THROW(consola.Update("  ok"));
        EXPECT_TRUE(consola.FalloEscritura());
        std::fclose(salida);
    }
}

// A list is split at semicolons and a closing one is accepted, but one bad entry spoils the whole
// list. A name may precede the address after a bar; ";" alone holds no address and is refused.
TEST(DestinatariosDbtune, EveryAddressIsCheckedAndOneAtLeastIsThere) {
    const std::vector<std::pair<std::string, bool>> casos = {
        {"admin@empresa.mx", true},
        {"Administración|admin@empresa.mx", true},
        {"admin@empresa.mx; otro@dominio.com.mx;", true},
        {"admin@empresa", false},
        {"admin.empresa.mx", false},
        {"@empresa.mx", false},
        {"a@b@empresa.mx", false},
        {"admin@empresa.mx;sin arroba", false},
        {"nombre con blanco@empresa.mx", false},
        {"admin@.mx", false},
        {";", false},
    };
    for (const auto& [texto, valido] : casos)
        EXPECT_EQ(DestinatariosValidos(texto), valido) << texto;
}

// The limit itself is not large: kTamanoGrande gives false and one byte more gives true.
TEST(TamanoDbtune, OnlyAFileAboveTheLimitIsLarge) {
    vrntest::ScratchDir dir;
    // Sparse files: the size is what counts, not the blocks.
    const std::vector<std::pair<long long, bool>> casos = {
        {TvrnOptimizarDBWindows::kTamanoGrande, false}, {TvrnOptimizarDBWindows::kTamanoGrande + 1, true}, {0, false}};
    for (const auto& [tamano, grande] : casos) {
        const std::string ruta = dir.file("bd_" + std::to_string(tamano) + ".fdb");
        // resize_file needs an existing file, so an empty one is created first.
        std::ofstream(ruta).close();
        std::filesystem::resize_file(ruta, static_cast<std::uintmax_t>(tamano));
        EXPECT_EQ(TvrnOptimizarDBWindows::EsTamanoGrande(ruta), grande) << tamano;
    }
    // A file that does not exist counts as not large, with no exception.
    EXPECT_FALSE(TvrnOptimizarDBWindows::EsTamanoGrande(dir.file("no_existe.fdb")));
}
