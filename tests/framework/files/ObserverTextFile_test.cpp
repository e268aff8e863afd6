/*
 * Checks the log's exact bytes and how it behaves when its destination fails. The usual path is
 * CreaArch, then Update either directly or through a non-owning observer, then Close, after which
 * the file is read back and compared. A failed creation or write is remembered in the log object:
 * later Updates are dropped without an exception, the failure outlives Close, and the next
 * successful CreaArch clears it. An Update before any CreaArch raises instead.
 */
#include "ObserverTextFileVrn.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

TEST(ObserverTextFile, LogFileIsByteExact) {
    ScratchDir dir;
    const std::string path = dir.file("dbtune.log");
    {
        // Declared before the observer that points at it, so the observer is destroyed first and
        // never refers to a dead log.
        TvrnObserverTextFile log;
        log.CreaArch(path);
        // The run manager holds the log without owning it and calls the levelled Update.
        IvrnTextObserverPtr observer = NonOwningObserver(&log);
        // The source text is UTF-8 and the file gets one byte a character in Windows-1252: ñ
        // becomes F1, í becomes ED and € becomes 80.
        observer->Update("Inicio <VRN_B>Compañía<!Vrn_B> 5 €", ilError);
        observer->Update("  Empresa: <vrn_b>ÑANDÚ<!vrn_b>", ilInformacion);
        // The program body writes straight through the plain Update.
        log.Update("Enviando log por correo... VRN_NO_SALTAR_LINEA");
        log.Update("ok");
        log.Update("vrn_no_saltar_linea"); // nothing visible, no line end
        log.Update("Avance 50% Vrn_No_Saltar_Linea");
        log.Update("fin");
        log.Close(false);
    }
    // Line ends are CR LF, and the last line has none. The literals are split because a hex escape
    // takes every hex digit that follows: "\xEDa" would be read as a single escape.
    EXPECT_EQ(ReadAll(path),
              "Inicio Compa\xF1\xED" "a 5 \x80\r\n"
              "  Empresa: \xD1" "AND\xDA\r\n"
              "Enviando log por correo... ok\r\n"
              "Avance 50% fin");
}

TEST(ObserverTextFile, LevelChangesNothingAndProgressWritesNothing) {
    ScratchDir dir;
    TvrnObserverTextFile log;
    log.CreaArch(dir.file("a.log"));
    log.Update("error", ilError);
    log.Update("error", ilNormal);
    log.Update("error");
    log.UpdateProgress(1, 10, 10);
    log.Close();
    EXPECT_EQ(ReadAll(dir.file("a.log")), "error\r\nerror\r\nerror");
}

TEST(ObserverTextFile, CleanTextRemovesMarkersInAnyCaseAndNothingElse) {
    TvrnObserverTextFile log;
    EXPECT_EQ(log.CleanText("  <VRN_B>x<!VRN_B> VRN_no_SALTAR_linea "), "  x  ");
    // A marker counts only when complete: without its closing > the text stays as it is.
    EXPECT_EQ(log.CleanText("<vrn_b <!vrn_b"), "<vrn_b <!vrn_b");
}

TEST(ObserverTextFile, UpdateWhileClosedRaises) {
    TvrnObserverTextFile log;
    EXPECT_THROW(log.Update("x", ilNormal), EVrnError);
    // Writing with no file created is a caller's error, so it isn't recorded as a write failure.
    EXPECT_FALSE(log.FalloEscritura());
}

TEST(ObserverTextFile, AFullDiskStopsTheWritingQuietly) {
    ASSERT_EQ(::access("/dev/full", W_OK), 0) << "no writable /dev/full, the device this test fills";
    ScratchDir dir;
    TvrnObserverTextFile log;
    // /dev/full opens normally and fails each write with ENOSPC, so creation succeeds and the
    // first Update meets the failure.
    log.CreaArch("/dev/full");
    EXPECT_NO_THROW(log.Update("uno", ilNormal));
    // Already true before Close, so a caller can notice the failure while the run goes on.
    EXPECT_TRUE(log.FalloEscritura());
    EXPECT_NE(log.MensajeFalloEscritura().find("/dev/full"), std::string::npos);
    EXPECT_NO_THROW(log.Update("dos VRN_NO_SALTAR_LINEA"));
    log.Close();
    EXPECT_TRUE(log.FalloEscritura()); // still there to report after the run

    // A new file writes again.
    log.CreaArch(dir.file("b.log"));
    EXPECT_FALSE(log.FalloEscritura());
    log.Update("tres");
    log.Close();
    EXPECT_EQ(ReadAll(dir.file("b.log")), "tres");
}

TEST(ObserverTextFile, ALinkPlantedAtTheLogsNameIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    fs::create_directory(dir.file("logs"));
    const std::string destino = dir.file("ajeno.conf");
    WriteAll(destino, "contenido que nadie debe tocar\n");
    const std::string nombre = dir.file("logs/diagnosticar_20260101_1200.log");
    fs::create_symlink(destino, nombre);

    // As the program body does: create, register with the manager, write, close, free.
    {
        TvrnObserverTextFile log;
        // The name is already taken by a link to another file, so creation must fail rather than
        // open the link's target.
        EXPECT_THROW(log.CreaArch(nombre), EVrnError);
        // A log that cannot be created is a remembered failure; the run's lines are dropped.
        EXPECT_TRUE(log.FalloEscritura());
        EXPECT_EQ(log.MensajeFalloEscritura(), "Error al tratar de crear: " + nombre);
        IvrnTextObserverPtr observer = NonOwningObserver(&log);
        EXPECT_NO_THROW(observer->Update("Procesando ALFA", ilNormal));
        EXPECT_NO_THROW(log.Update("Enviando log por correo... VRN_NO_SALTAR_LINEA"));
        EXPECT_NO_THROW(log.Update("No fue posible iniciar el proceso.\r\nOtra línea"));
        log.Close(false);
        EXPECT_TRUE(log.FalloEscritura()); // still there to report after the run

        // The next file is written again.
        log.CreaArch(dir.file("logs/otro.log"));
        EXPECT_FALSE(log.FalloEscritura());
        log.Update("uno");
        log.Close(false);
        EXPECT_EQ(ReadAll(dir.file("logs/otro.log")), "uno");
    }
    EXPECT_EQ(ReadAll(destino), "contenido que nadie debe tocar\n");
    EXPECT_TRUE(fs::is_symlink(nombre));
    // Two entries, the link and otro.log: the failed creation left no extra file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("logs")), {}), 2);
}

TEST(ObserverTextFile, AClosedPipeStopsTheWritingQuietly) {
    // Every program ignores SIGPIPE, so a closed pipe shows as EPIPE.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    TvrnObserverTextFile log;
    log.SetStandardOutput(fds[1]);
    // With an empty name the log writes to the descriptor given just before, here a pipe whose
    // reading end is closed.
    log.CreaArch("");
    EXPECT_NO_THROW(log.Update("línea", ilNormal));
    EXPECT_TRUE(log.FalloEscritura());
    EXPECT_NO_THROW(log.Update("otra", ilNormal));
    log.Close();
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
}
