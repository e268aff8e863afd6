/*
 * Exercises TvrnCustomTextFile, which writes and reads text files, standard streams and .xls or
 * .xlsx workbooks through one interface, by comparing bytes, lines, records and error messages
 * with fixed expectations. A session begins with CreaArch or Open, goes on with writes or reads
 * and ends with Close; one object may be used for several sessions, and its settings carry over
 * between them. Small helpers turn an exception into its text, stand a pipe in for the standard
 * streams, and collect lines until the end shows. Workbook tests build a sample export, then read
 * it back twice: through the class itself and through Python libraries that share no code with it.
 * Files live in a ScratchDir declared before the object under test, so that the object is
 * destroyed first.
 */
#include "AlSalirVrn.h"
#include "CustomTextFileVrn.h"
#include "DateTimeVrn.h"
#include "LibroXlsPrueba.h"
#include "ProcesoExternoVrn.h"
#include "ProgramaAsociadoVrn.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

// The text raised by writing as well as by reading while nothing is open, although it speaks of
// reading. It is compared byte for byte, accents included, so this source has to stay in UTF-8.
constexpr const char* kCerrado = "Se intentó leer en archivo de texto cerrado";

// Runs f and gives back the text of what it throws, so that a test can compare a message in one
// EXPECT_EQ. Something thrown that does not derive from std::exception passes through and fails
// the test by itself.
template <typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // A readable marker in place of an empty string, so a failed comparison tells that nothing was
    // thrown. The test of the altered compound file directory compares with this same text; change
    // both together.
    return "(no exception)";
}

// Both ends of a pipe, closed at the end of the test.
struct Pipe {
    // Index 0 is the end to read from and index 1 the end to write to. The value -1 means closed,
    // or never opened, and makes the two closing methods harmless to repeat.
    int fd[2] = {-1, -1};
    Pipe() {
        if (::pipe(fd) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (fd[0] >= 0)
            ::close(fd[0]);
        // Forgetting the number matters: the system may give it to another file at once, and a
        // second close, from the destructor for instance, would then close that file.
        fd[0] = -1;
    }
    void CloseWrite() {
        if (fd[1] >= 0)
            ::close(fd[1]);
        fd[1] = -1;
    }
    // Gives back what was written to the pipe. Nothing reads while a test writes, as both happen
    // on one thread, so the text has to fit in the pipe's own buffer or the write would wait
    // forever.
    std::string ReadEverything() {
        // This must come before the loop: read reports the end of the input only when no write end
        // is left open, and this process holds one itself.
        CloseWrite();
        std::string out;
        char buf[4096];
        ssize_t n;
        // Zero, the end of the input, and -1, an error, both end the loop, so a failed read shows
        // up as a text that is too short. The count n is used because the buffer carries no
        // terminating null.
        while ((n = ::read(fd[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

// Gathers the lines from the current position to the end. The end is tested after GetLine and not
// before it, because it becomes known only when a read finds nothing: for "a\r\n" the first call
// gives "a" with EndOfFile still false, the second finds nothing, and its empty result is dropped
// instead of being taken for a line.
std::vector<std::string> ReadLines(TvrnCustomTextFile& f) {
    std::vector<std::string> lines;
    while (true) {
        std::string line = f.GetLine();
        if (f.EndOfFile())
            break;
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing: how a log ends on disk.

TEST(CustomTextFile, LogEndsAsAnsiWithCrLfBetweenLinesAndNoFinalBreak) {
    using Step = std::function<void(TvrnCustomTextFile&)>;
    // The steps run later, in the loop below, so each one holds its own copy of the text; a
    // reference to the parameter would be dead by then.
    auto WL = [](std::string s) -> Step { return [s](TvrnCustomTextFile& f) { f.WriteLine(s); }; };
    auto W = [](std::string s) -> Step { return [s](TvrnCustomTextFile& f) { f.Write(s); }; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Accented letters take one byte on disk, as in Windows-1252: ñ is F1, í is ED and € is
        // 80. Some literals are cut in two, as in "\xED" "a", because a hex escape takes in all
        // the hex digits that follow and would swallow the letter a.
        std::string bytes;
    } cases[] = {
        {"two lines", {WL("Compañía"), WL("Total: 5 €")}, "Compa\xF1\xED" "a\r\nTotal: 5 \x80"},
        {"last call Write", {WL("uno"), W("dos")}, "uno\r\ndos"},
        {"Write only", {W("Avance... "), W("ok")}, "Avance... ok"},
        {"empty last line keeps one break", {WL("a"), WL("")}, "a\r\n"},
        {"nothing written", {}, ""},
        {"lone LF inside a message", {WL("uno\ndos")}, "uno\r\ndos"},
        {"outside the code page", {WL("a→b ÍÑ")}, "a?b \xCD\xD1"},
        {"leading blanks kept", {WL("    sangría")}, "    sangr\xED" "a"},
    };
    // The file holds a break after the last WriteLine until Close takes one off. Two calls that
    // write "a" and then an empty line put down a, CR LF, CR LF, and one CR LF is left. After a
    // last Write there is no break to take, which is why "uno\r\ndos" comes out the same in both
    // ways.
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string path = dir.file("log.txt");
        {
            TvrnCustomTextFile f;
            f.CreaArch(path);
            EXPECT_TRUE(f.Abierto());
            for (const auto& step : c.steps)
                step(f);
            f.Close();
            EXPECT_FALSE(f.Abierto());
        }
        // Read after the object is gone, so that what is compared is the final state, whatever the
        // destructor may still do to a file that was already closed.
        EXPECT_EQ(ReadAll(path), c.bytes) << c.name;
    }
}

// Leaves out Close on purpose. The missing CR LF at the end shows that the destructor does the
// same finishing work and does not merely release the file.
TEST(CustomTextFile, DestructionEndsAnOpenLogLikeClose) {
    ScratchDir dir;
    {
        TvrnCustomTextFile f;
        f.CreaArch(dir.file("a.log"));
        f.WriteLine("línea");
    }
    EXPECT_EQ(ReadAll(dir.file("a.log")), "l\xED" "nea");
}

TEST(CustomTextFile, ImportedFileStaysAsWrittenAndEliminarDeletes) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    // The flag turns off the finishing step of Close: the last CR LF stays, so the file ends in
    // "o\r\n" where a log would end in "o". The argument of Close tells whether the file is
    // deleted after closing.
    f.SetEsImportado(true);
    f.CreaArch(dir.file("imp.txt"));
    f.WriteLine("año");
    f.Close(false);
    EXPECT_EQ(ReadAll(dir.file("imp.txt")), "a\xF1o\r\n");

    // The setting outlives Close, so it has to be taken back before the same object writes an
    // ordinary file.
    f.SetEsImportado(false);
    f.CreaArch(dir.file("borrar.txt"));
    f.WriteLine("x");
    f.Close(true);
    EXPECT_FALSE(std::filesystem::exists(dir.file("borrar.txt")));
    // Only the imported file is left: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The name has 250 + 4 = 254 characters, one short of the 255 that Linux file systems usually
// allow, so the name itself can be created but hardly anything can be added to it. Close does not
// raise here: losing the finishing step is better than losing the log, which remains complete with
// its last CR LF.
TEST(CustomTextFile, ReSaveThatFailsLeavesTheFileAsWritten) {
    ScratchDir dir;
    // A name so long that no temporary name can be made beside it: the final save must fail.
    const std::string path = dir.file(std::string(250, 'x') + ".txt");
    TvrnCustomTextFile f;
    f.CreaArch(path);
    f.WriteLine("primera");
    f.WriteLine("última");
    f.Close();
    EXPECT_EQ(ReadAll(path), "primera\r\n\xFAltima\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Covers three kinds of name that lead to a file elsewhere. The hard link looks like any regular
// file and is told apart by its having another name; an ordinary existing file is replaced
// instead, as the test of CreaArch on an existing file shows.
TEST(CustomTextFile, ALinkPlantedAtANewFilesNameIsRefusedAndItsTargetStaysUntouched) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    // The targets sit in a subdirectory, apart from the links, so that the checks on the target
    // and on the names beside it do not mix.
    fs::create_directory(dir.file("real"));
    const std::string destino = dir.file("real/ajeno.txt");
    WriteAll(destino, "contenido ajeno\n");
    ::chmod(destino.c_str(), 0640);
    // A link to a file, a dangling link (it would create its target) and a hard link.
    fs::create_symlink(destino, dir.file("enlace.txt"));
    fs::create_symlink(dir.file("real/nuevo.txt"), dir.file("colgante.txt"));
    fs::create_hard_link(destino, dir.file("duro.txt"));
    for (const char* nombre : {"enlace.txt", "colgante.txt", "duro.txt"}) {
        SCOPED_TRACE(nombre);
        TvrnCustomTextFile f;
        // The refusal has the same message as any other failure to create, and it leaves the
        // object closed: the following write raises the closed-file text and Close has nothing to
        // do.
        EXPECT_EQ(MessageOf([&] { f.CreaArch(dir.file(nombre)); }), "Error al tratar de crear: " + dir.file(nombre));
        EXPECT_FALSE(f.Abierto());
        EXPECT_EQ(MessageOf([&] { f.WriteLine("a"); }), kCerrado);
        f.Close();
    }
    EXPECT_EQ(ReadAll(destino), "contenido ajeno\n");
    // Mode 0640 was set above, which means read and write for the owner and read for the group.
    // Comparing it shows that the refused attempt changed neither the content nor the permissions.
    EXPECT_EQ(fs::status(destino).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Opening a dangling link with leave to create would make its target, so the absence of this
    // file shows that the link was not followed.
    EXPECT_FALSE(fs::exists(dir.file("real/nuevo.txt")));
    EXPECT_TRUE(fs::is_symlink(dir.file("enlace.txt")));
    EXPECT_TRUE(fs::is_symlink(dir.file("colgante.txt")));
}

// The name is checked when the file is created, but the finishing step in Close works later, and
// by then the name may stand for something else. Neither the second write nor Close raises; the
// link stays a link and its target keeps its bytes.
TEST(CustomTextFile, ALinkPutInPlaceOfTheFileWhileItIsWrittenIsNotSavedThrough) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    const std::string destino = dir.file("ajeno.txt");
    WriteAll(destino, "contenido ajeno");
    const std::string log = dir.file("log.txt");
    TvrnCustomTextFile f;
    f.CreaArch(log);
    f.WriteLine("a");
    // Someone swaps the log for a link while it is open: the final save does not follow it.
    fs::remove(log);
    fs::create_symlink(destino, log);
    f.WriteLine("b");
    f.Close();
    EXPECT_EQ(ReadAll(destino), "contenido ajeno");
    EXPECT_TRUE(fs::is_symlink(log));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2); // no temporary file left
}

// The old content of b.txt is longer than the new one, so a file that was overwritten without
// being cut would show a remainder. The second CreaArch also has to finish a.txt as Close does: it
// is read back as "primero", without a last break.
TEST(CustomTextFile, CreaArchReplacesAnExistingFileAndClosesThePreviousOne) {
    ScratchDir dir;
    WriteAll(dir.file("b.txt"), "contenido viejo que es más largo\r\n");
    TvrnCustomTextFile f;
    f.CreaArch(dir.file("a.txt"));
    f.WriteLine("primero");
    f.CreaArch(dir.file("b.txt"));
    f.WriteLine("nuevo");
    f.Close();
    EXPECT_EQ(ReadAll(dir.file("a.txt")), "primero");
    EXPECT_EQ(ReadAll(dir.file("b.txt")), "nuevo");
}

// Draws the line between calls that raise on a closed object, which are the writes and reads, and
// calls that do not: GetText gives an empty text and Close does nothing.
TEST(CustomTextFile, WritingWhileClosedOrUncreatableRaises) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    EXPECT_EQ(MessageOf([&] { f.Write("x"); }), kCerrado);
    EXPECT_EQ(MessageOf([&] { f.WriteLine("x"); }), kCerrado);
    EXPECT_EQ(MessageOf([&] { f.GetLine(); }), kCerrado);
    EXPECT_EQ(MessageOf([&] { f.ReadChar(); }), kCerrado);
    EXPECT_EQ(f.GetText(), "");
    f.Close(); // nothing open: nothing happens

    // The directory "no" does not exist. CreaArch raises instead of making it, and the object
    // remains closed.
    const std::string missing = dir.file("no/existe.txt");
    EXPECT_EQ(MessageOf([&] { f.CreaArch(missing); }), "Error al tratar de crear: " + missing);
    EXPECT_FALSE(f.Abierto());

    f.CreaArch(dir.file("a.txt"));
    f.Close();
    // Close brings the object back to the state of a new one, so a late write raises the same
    // message as one before any CreaArch.
    EXPECT_EQ(MessageOf([&] { f.WriteLine("tarde"); }), kCerrado);
}

// The extension is compared by exact case and only at the end of the name: "r.Xlsx" and
// "r.xlsx.txt" become plain text files. Callers that take names from users get text under such a
// name, not a workbook.
TEST(CustomTextFile, OnlyTheExactWorkbookExtensionsMakeAWorkbook) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    for (const char* name : {"R.XLS", "r.XLSX", "r.Xlsx", "r.xlsx.txt", "r.xlsm"}) {
        f.CreaArch(dir.file(name));
        EXPECT_FALSE(f.EsExcel()) << name;
        f.WriteLine("texto");
        f.Close();
        EXPECT_EQ(ReadAll(dir.file(name)), "texto") << name;
    }
    f.CreaArch(dir.file("r.xlsx"));
    EXPECT_TRUE(f.EsExcel());
    // A workbook has no text to give back, even while it is open, so this is an empty result and
    // not an error.
    EXPECT_EQ(f.GetText(), "");
}

// The same calls that make an ANSI file with CR LF here send UTF-8 with a bare LF, and the last
// break stays, since what went out cannot be taken back. The Write and the WriteLine after it join
// on one line: "sin salto" and " y fin".
TEST(CustomTextFile, StandardOutputIsUtf8AndLeftOpen) {
    ScratchDir dir;
    Pipe out;
    TvrnCustomTextFile f;
    f.SetStandardOutput(out.fd[1]);
    f.CreaArch("");
    f.WriteLine("Compañía 5 €");
    f.Write("sin salto");
    EXPECT_EQ(f.GetText(), ""); // the console cannot be read back
    f.WriteLine(" y fin");
    f.Close();
    // F_GETFD only asks about the descriptor and fails with -1 if it is closed, so this check
    // neither reads nor changes the pipe.
    EXPECT_NE(::fcntl(out.fd[1], F_GETFD), -1); // the process's descriptor stays open
    EXPECT_EQ(out.ReadEverything(), "Compañía 5 €\nsin salto y fin\n");
}

// A terminal would take a CR as a return to the start of the line. CR LF and a lone CR both come
// out as one LF: "basura\rfin" becomes "basura\nfin".
TEST(CustomTextFile, StandardOutputGetsNoCarriageReturn) {
    Pipe out;
    TvrnCustomTextFile f;
    f.SetStandardOutput(out.fd[1]);
    f.CreaArch("");
    // A several-line text (lines joined by CR LF, a lone CR too), a CR LF split between two
    // writes, and plain lines.
    f.WriteLine("No fue posible iniciar el proceso.\r\nIndique una opción:\r\n-Recolectar basura\rfin");
    // The CR ends one call and its LF begins the next. The object has to remember the CR between
    // calls, or the pair would give two line ends; the result is "parte\notra".
    f.Write("parte\r");
    f.Write("\notra");
    f.WriteLine("");
    f.WriteLine("");
    f.Close();
    const std::string salida = out.ReadEverything();
    EXPECT_EQ(salida.find('\r'), std::string::npos) << salida;
    // After "otra" two WriteLine calls add one LF each, so the output ends in two of them. The
    // state kept for a split CR LF must not swallow either.
    EXPECT_EQ(salida, "No fue posible iniciar el proceso.\nIndique una opción:\n-Recolectar basura\nfin\n"
                      "parte\notra\n\n");
}

// In a file a CR LF inside the message stays as it is and is not turned into CR CR LF, while a
// lone LF gains its CR, as the table of log cases above shows.
TEST(CustomTextFile, AFileKeepsItsCarriageReturns) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    f.CreaArch(dir.file("log.txt"));
    f.WriteLine("uno\r\ndos");
    f.WriteLine("tres");
    f.Close();
    EXPECT_EQ(ReadAll(dir.file("log.txt")), "uno\r\ndos\r\ntres");
}

// The text comes back as UTF-8 although the file holds ñ as the single byte F1, and without the
// last break. From then on the object refuses to write, and the Close that follows must not cut
// the file a second time.
TEST(CustomTextFile, GetTextReadsTheLogBackAndEndsTheWriting) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    f.CreaArch(dir.file("a.txt"));
    f.WriteLine("uno ñ");
    f.WriteLine("dos");
    EXPECT_EQ(f.GetText(), "uno ñ\r\ndos");
    EXPECT_THROW(f.WriteLine("tres"), EInOutError);
    f.Close();
    EXPECT_EQ(ReadAll(dir.file("a.txt")), "uno \xF1\r\ndos");
}

TEST(CustomTextFile, FullDiskRaisesTheIoErrorAndCloseDoesNotReadTheDevice) {
    // On Linux /dev/full accepts being opened and answers a write with ENOSPC, which gives a full
    // disk without filling one. A system without it stops the test here with a clear reason.
    ASSERT_EQ(::access("/dev/full", W_OK), 0) << "no writable /dev/full, the device this test fills";
    TvrnCustomTextFile f;
    f.CreaArch("/dev/full");
    try {
        f.WriteLine("x");
        // The error has to come from WriteLine itself. If the text were held back until Close, the
        // caller would go on writing without knowing that nothing was stored.
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOSPC);
    }
    f.Close(); // returns: a device is never read back nor replaced
    EXPECT_FALSE(f.Abierto());
    // Close finishes an ordinary log by putting another file at its name; done to a device, that
    // would leave a regular file here, and this check would fail.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// ---------------------------------------------------------------------------------------------
// Reading.

TEST(CustomTextFile, AnsiAndUtf8WithOrWithoutByteOrderMarkReadAlike) {
    // Holds accented letters in both cases, the euro sign and opening marks, which the code page
    // stores in one byte and UTF-8 in two or three. A wrong guess about the encoding therefore
    // shows in the first line.
    const std::string expected = "Íñigo pagó 5 € ¿sí? Ú";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"ANSI", "\xCD\xF1igo pag\xF3 5 \x80 \xBFs\xED? \xDA"},
        {"UTF-8", expected},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + expected},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        // The second line has no break after it and must still be delivered. It also shows that a
        // byte order mark is dropped from the first line without shifting what follows.
        WriteAll(dir.file("in.txt"), c.bytes + "\r\nsegunda");
        TvrnCustomTextFile f;
        f.Open(dir.file("in.txt"));
        EXPECT_EQ(ReadLines(f), (std::vector<std::string>{expected, "segunda"})) << c.name;
    }
}

// The repair looks for sequences of characters that stand for one damaged letter. Correct UTF-8
// must pass unchanged through the reading of a line, or good letters would be mended into wrong
// ones.
TEST(CustomTextFile, EveryRepairedCharacterSurvivesAUtf8FileReadLineByLine) {
    const std::string all = "á é í ó ú Á É Ó Ú ñ Ñ ü Ü ¿ ¡ « » € £ ¥ ª • … ™ © ® Ç ß ¢ ¾ ¼ ½ º ý Ý Í";
    ScratchDir dir;
    WriteAll(dir.file("u.txt"), all);
    TvrnCustomTextFile f;
    f.Open(dir.file("u.txt"));
    EXPECT_EQ(f.GetLine(), all);
}

// The damaged forms come from UTF-8 bytes read as the code page: é is C3 A9, which reads as Ã and
// ©. The catch-all turns a lone Ã into Í, so the listed pairs have to win over it; in the other
// order "Ã©" would end as "Í©" instead of "é".
TEST(CustomTextFile, RepairRules) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Ã©", "é"},
        {"â‚¬ 10", "€ 10"},
        {"Ã\xC2\x81" "frica", "África"},     // second byte undefined in the code page: U+0081
        {"Ã\xC2\x8D" "ndice", "Índice"},     // Í is restored whole, no stray control is left
        {"Ã\xC2\x9D", "Ý"},
        {"ï»¿Clave", "Clave"},
        {"aï»¿b", "ab"},                     // wherever it stands
        {"MARÃA", "MARÍA"},                  // the catch-all rule
        {"Ã¨", "Í¨"},                        // not in the list: only the catch-all applies
        {"Ã‰XITO", "ÉXITO"},
        {"ya bien: año", "ya bien: año"},
        {"", ""},
    };
    // The input is added to the failure text because several results look alike on screen, above
    // all those that hold invisible control characters.
    for (const auto& c : cases)
        EXPECT_EQ(ReparaCaracteres(c.in), c.out) << c.in;
}

TEST(CustomTextFile, LineEndsAndTheEndOfTheInput) {
    struct Case {
        const char* name;
        // In the case that splits CR LF between reads, 65535 letters and the CR make 65536 bytes,
        // so the LF is the first byte of the next block if blocks have that size. With another
        // block size the case would still pass but would no longer test the split.
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"final break", "a\r\n", {"a"}},
        {"empty lines", "\r\nx\r\n\r\n", {"", "x", ""}},
        {"empty file", "", {}},
        // CR as the last byte of one read and LF as the first of the next: one line end.
        {"CR LF across reads", std::string(65535, 'a') + "\r\nb", {std::string(65535, 'a'), "b"}},
        {"long line", std::string(200000, 'z') + "\nfin", {std::string(200000, 'z'), "fin"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteAll(dir.file("l.txt"), c.bytes);
        TvrnCustomTextFile f;
        f.Open(dir.file("l.txt"));
        // False even for the empty file: the end is found by reading, not by looking at the size
        // on Open. ReadLines relies on this order.
        EXPECT_FALSE(f.EndOfFile());
        EXPECT_EQ(ReadLines(f), c.lines) << c.name;
        // Counts the lines delivered. The last GetLine, the one that finds the end, does not
        // count, so "a\r\n" gives 1 and the empty file 0.
        EXPECT_EQ(f.NumLineaActual(), static_cast<int>(c.lines.size())) << c.name;
        EXPECT_TRUE(f.EndOfFile());
        // By default reading on past the end is no error and goes on giving an empty line, so a
        // caller has to ask EndOfFile to tell it from a real empty line.
        EXPECT_EQ(f.GetLine(), "");
    }
}

TEST(CustomTextFile, ReadingPastTheEndRaisesWhenAsked) {
    ScratchDir dir;
    WriteAll(dir.file("a.txt"), "uno\r\n");
    TvrnCustomTextFile f;
    // The second argument makes a read past the end raise. It changes nothing for the lines that
    // exist: "uno" is delivered as usual, and the next call raises instead of giving an empty
    // text.
    f.Open(dir.file("a.txt"), true);
    EXPECT_EQ(f.GetLine(), "uno");
    EXPECT_EQ(MessageOf([&] { f.GetLine(); }), "Se intentó leer más allá del fin de archivo");
    EXPECT_TRUE(f.EndOfFile());
    // GetRegistro reads through the same lines, so with this setting it raises at the end too,
    // where it would otherwise return false.
    EXPECT_THROW(f.GetRegistro(), EVrnError);
    EXPECT_THROW(f.WriteLine("x"), EInOutError); // open for reading, not writing
}

TEST(CustomTextFile, OpenFailuresAndClosingAReadFileLeavesItUntouched) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    EXPECT_EQ(MessageOf([&] { f.Open(dir.file("falta.txt")); }), "No es posible encontrar el archivo.");
    // A directory gets the same answer as a missing name, so that callers have one message for
    // "there is no file here".
    EXPECT_EQ(MessageOf([&] { f.Open(dir.path()); }), "No es posible encontrar el archivo.");
    EXPECT_FALSE(f.Abierto());

    const std::string bytes = "\xEF\xBB\xBF" "año\nsegunda\r\n";
    WriteAll(dir.file("in.txt"), bytes);
    f.Open(dir.file("in.txt"));
    EXPECT_EQ(f.GetLine(), "año");
    // GetText takes the whole file afresh, with no detection of UTF-8: ñ, bytes C3 B1, reads as
    // Ã±, and the mark EF BB BF as three characters. The LF comes out as CR LF and the last break
    // is gone. The place of the line reading does not move, as the next GetLine shows.
    EXPECT_EQ(f.GetText(), "ï»¿aÃ±o\r\nsegunda"); // the bytes, as the code page reads them
    EXPECT_EQ(f.GetLine(), "segunda");
    f.Close();
    EXPECT_EQ(f.NumLineaActual(), 0);
    // Close takes the last break off a file that was written, and must not do so to one that was
    // read: here the final CR LF is still in place.
    EXPECT_EQ(ReadAll(dir.file("in.txt")), bytes);

    f.Open(dir.file("in.txt"));
    // The argument that deletes works for a file opened for reading too.
    f.Close(true);
    EXPECT_FALSE(std::filesystem::exists(dir.file("in.txt")));
}

// Characters come one by one, with CR and LF as two of them and no joining of line ends. F1 and 80
// arrive as the code points of ñ and €, not as bytes.
TEST(CustomTextFile, ReadCharGivesEveryCharacterThenNull) {
    ScratchDir dir;
    WriteAll(dir.file("c.txt"), "a\xF1\r\n\x80");
    TvrnCustomTextFile f;
    f.Open(dir.file("c.txt"));
    std::u32string seen;
    // This loop tests the end before reading, unlike ReadLines. It works because ReadChar makes
    // the end known with the last character; if it took one more call, a null would be added to
    // the text and the comparison would fail.
    while (!f.EndOfFile())
        seen += f.ReadChar();
    EXPECT_EQ(seen, U"añ\r\n€");
    EXPECT_EQ(f.ReadChar(), U'\0');
}

// The first line is valid UTF-8 and the second is not, since F1 followed by o is no UTF-8
// sequence. Both come out right, so the encoding is decided line by line and not once for the
// whole input.
TEST(CustomTextFile, StandardInputTakesUtf8AndFallsBackToAnsi) {
    Pipe in;
    const std::string bytes = "Compañía €\r\nA\xF1o\n";
    ASSERT_EQ(::write(in.fd[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Without this the reading would wait for more input after the second line, as the pipe would
    // still have a writer.
    in.CloseWrite();
    TvrnCustomTextFile f;
    f.SetStandardInput(in.fd[0]);
    f.Open("");
    // Standard input cannot be read twice. GetText gives nothing and, what matters more, takes
    // nothing away: both lines are still there for ReadLines.
    EXPECT_EQ(f.GetText(), "");
    EXPECT_EQ(ReadLines(f), (std::vector<std::string>{"Compañía €", "Año"}));
    f.Close();
    EXPECT_NE(::fcntl(in.fd[0], F_GETFD), -1);
}

// ---------------------------------------------------------------------------------------------
// Records.

namespace {

struct Split {
    std::string clave;
    std::vector<std::string> tokens;
    // Compares the key and then the fields in order, which lets a whole record be checked with one
    // EXPECT_EQ.
    bool operator==(const Split&) const = default;
};

// GoogleTest finds this operator through the namespace of Split and prints with it. The angle
// brackets round each field make an empty field or a trailing blank visible in a failure.
std::ostream& operator<<(std::ostream& os, const Split& s) {
    os << "[" << s.clave << "]";
    for (const auto& t : s.tokens)
        os << " <" << t << ">";
    return os;
}

// Splits one line the way GetRegistro does, reading it from a real file.
Split SplitLine(TvrnCustomTextFile& f, const std::string& line) {
    ScratchDir dir;
    WriteAll(dir.file("r.txt"), line);
    // When GetRegistro raises, as several tests provoke, Close below is not reached and the object
    // stays open on a file that is then deleted. The next call comes through here again, so Open
    // has to accept an object that is still open.
    f.Open(dir.file("r.txt"));
    EXPECT_TRUE(f.GetRegistro()) << line;
    Split s{f.ClaveReg(), f.Tokens()};
    f.Close();
    return s;
}

} // namespace

// A line without a key between bars gets the key "1". With "|" as the delimiter the key is taken
// first: "|K|a|b|" gives the key K, the fields a and b, and an empty one for the last bar.
// Qualifiers are removed and protect the delimiter, so a,"b,c",d has three fields.
TEST(CustomTextFile, DelimitedRecords) {
    struct Case {
        std::string delim, qual, line;
        Split out;
    } cases[] = {
        {",", "\"", "a,\"b,c\",d", {"1", {"a", "b,c", "d"}}},
        {",", "\"", "|EMP|x,\"y\"", {"EMP", {"x", "y"}}},
        {",", "\"", "||a,b", {"1", {"||a", "b"}}},         // no key between the bars
        {",", "\"", "|a", {"1", {"|a"}}},
        {",", "\"", "a,,b", {"1", {"a", "", "b"}}},
        {",", "\"", "\"a\"", {"1", {"a"}}},
        {",", "\"", "\"", {"1", {""}}},
        {",", "\"", "ñ,é", {"1", {"ñ", "é"}}},
        {";", "'", "'x;y';z", {"1", {"x;y", "z"}}},
        // A trailing delimiter gives an empty last field only without a qualifier and with a
        // delimiter other than tab or blank.
        {",", "\"", "a,b,", {"1", {"a", "b"}}},
        {",", "", "a,b,", {"1", {"a", "b", ""}}},
        {",", "", ",", {"1", {"", ""}}},
        {"\t", "", "a\tb\t", {"1", {"a", "b"}}},
        {" ", "", "a b ", {"1", {"a", "b"}}},
        {"|", "", "|K|a|b|", {"K", {"a", "b", ""}}},
        {"|", "", "|K|", {"K", {}}},
        // Only a single character can delimit or qualify.
        {",;", "\"", "a,b;c", {"1", {"a,b;c"}}},
        {",", "", "\"a,b\"", {"1", {"\"a", "b\""}}},
    };
    TvrnCustomTextFile f;
    for (const auto& c : cases) {
        // Both settings are given before SplitLine opens the file, so they have to survive Open.
        // Opening a workbook differs: it sets the delimiter itself.
        f.SetDelimitador(c.delim);
        f.SetCalificadorTexto(c.qual);
        EXPECT_EQ(SplitLine(f, c.line), c.out) << "[" << c.delim << "][" << c.qual << "] " << c.line;
    }
}

TEST(CustomTextFile, RecordKeyMap) {
    TvrnCustomTextFile f;
    f.SetMapearClavesReg(true);
    // An entry reads mark=key. The mark is the first character of the line, not its first byte, as
    // the two-byte ñ shows, and it is removed before the split: "Hx,y" leaves "x,y".
    f.MapaClavesReg() = {"H=ENCABEZADO", "D=DETALLE", "ñ=EÑE"};
    EXPECT_EQ(SplitLine(f, "Hx,y"), (Split{"ENCABEZADO", {"x", "y"}}));
    EXPECT_EQ(SplitLine(f, "d1"), (Split{"DETALLE", {"1"}})); // names compare without case
    EXPECT_EQ(SplitLine(f, "ñ"), (Split{"EÑE", {}}));
    EXPECT_EQ(SplitLine(f, "|K|a"), (Split{"K", {"a"}})); // a key between bars needs no map
    // With the map in use, a line that has neither a key between bars nor a known mark is an error
    // and not a record of the default type. The message names the mark alone, X, and not the rest
    // of the line.
    EXPECT_EQ(MessageOf([&] { SplitLine(f, "Xq"); }),
              "Error en CustomTextFile: marca de registro no indicada en mapa: X");
}

TEST(CustomTextFile, FixedZoneRecords) {
    TvrnCustomTextFile f;
    // With this delimiter the fields are cut by width. AddToken takes the record type, the width
    // and whether the type's list starts over, so type "1" gets zones of 3, 4 and 2 characters and
    // type "2" zones of 1 and 2.
    f.SetDelimitador("Z");
    f.AddToken("1", 3, true);
    f.AddToken("1", 4, false);
    f.AddToken("1", 2, false);
    f.AddToken("2", 1, true);
    f.AddToken("2", 2, false);
    // Zones count characters; trailing blanks and controls go; a zone the line does not hold
    // whole is left out.
    EXPECT_EQ(SplitLine(f, "ñoé12  xyz"), (Split{"1", {"ñoé", "12", "xy"}}));
    EXPECT_EQ(SplitLine(f, "ab\t1234x"), (Split{"1", {"ab", "1234"}}));
    // After the first zone two characters are left, too few for the zone of 4. The cutting stops
    // there, although the third zone, 2 wide, would fit them; otherwise the value would turn up
    // under the wrong field.
    EXPECT_EQ(SplitLine(f, "ñoé12"), (Split{"1", {"ñoé"}}));
    EXPECT_EQ(SplitLine(f, "|2|abcd"), (Split{"2", {"a", "bc"}}));
    EXPECT_EQ(MessageOf([&] { SplitLine(f, "|9|abc"); }),
              "Error en CustomTextFile: tipo de registro no indicado: 9");

    f.AddToken("2", 2, true); // starts the type's zones over
    EXPECT_EQ(SplitLine(f, "|2|abcd"), (Split{"2", {"ab"}}));

    f.SetMapearClavesReg(true);
    f.MapaClavesReg() = {"A=2"};
    // The mark A is taken off and stands for type "2", whose only zone is now 2 wide, so "xyz"
    // gives "xy". The map and the zones work together, with the map applied first.
    EXPECT_EQ(SplitLine(f, "Axyz"), (Split{"2", {"xy"}}));
    EXPECT_THROW(f.AddToken("3", -1, true), EVrnError);
}

TEST(CustomTextFile, GetRegistroSkipsEmptyLinesAndCountsRecords) {
    struct Completing : TvrnCustomTextFile {
        // Receives the text of the line before it is split and may change it, which is how one
        // more field appears in each record. The empty lines get no such field: if they came
        // through here first they would turn into records.
        void CompletarCampos(std::string& TxtLine) override { TxtLine += ",fin"; }
    };
    ScratchDir dir;
    WriteAll(dir.file("r.txt"), "\r\nH,1\r\n\r\n\r\nD,ñ,\"x,y\"\r\n   \r\n\r\n");
    Completing f;
    f.Open(dir.file("r.txt"));
    EXPECT_FALSE(f.HuboLineaEnBlanco());

    ASSERT_TRUE(f.GetRegistro());
    EXPECT_EQ(f.Tokens(), (std::vector<std::string>{"H", "1", "fin"}));
    EXPECT_TRUE(f.HuboLineaEnBlanco());
    // Skipped lines count in NumLineaActual and not in NumRegistroActual, so an error can name the
    // place in the file while the records keep their own count.
    EXPECT_EQ(f.NumLineaActual(), 2);
    EXPECT_EQ(f.NumRegistroActual(), 1);
    // GetRegistro raises this mark when it skips an empty line; a caller that wants to know about
    // the next gap has to lower it, as here.
    f.SetHuboLineaEnBlanco(false);

    ASSERT_TRUE(f.GetRegistro());
    EXPECT_EQ(f.Tokens(), (std::vector<std::string>{"D", "ñ", "x,y", "fin"}));
    EXPECT_EQ(f.NumLineaActual(), 5);
    EXPECT_EQ(f.NumRegistroActual(), 2);

    ASSERT_TRUE(f.GetRegistro()); // blanks are a record
    EXPECT_EQ(f.Tokens(), (std::vector<std::string>{"   ", "fin"}));

    EXPECT_FALSE(f.GetRegistro());
    EXPECT_TRUE(f.Tokens().empty());
    EXPECT_EQ(f.ClaveReg(), "");
    EXPECT_EQ(f.NumRegistroActual(), 3);
    EXPECT_TRUE(f.EndOfFile());
}

TEST(CustomTextFile, AsignaExtension) {
    struct Case {
        std::string name;
        // The index is used only for a file name without a dot: 1 gives .txt, 3 .xls, 4 .xlsx and
        // 2 .txt. An exact .txt, .xls or .xlsx is kept whatever the index says. After any other
        // ending .txt is added, so "reporte.XLSX" with 4 becomes "reporte.XLSX.txt". A dot in a
        // directory's name does not count.
        int index;
        std::string out;
    } cases[] = {
        {"reporte", 1, "reporte.txt"},           {"reporte", 3, "reporte.xls"},
        {"reporte", 4, "reporte.xlsx"},          {"reporte.txt", 3, "reporte.txt"},
        {"reporte.xls", 1, "reporte.xls"},       {"reporte.csv", 4, "reporte.csv.txt"},
        {"reporte.TXT", 1, "reporte.TXT.txt"},   {"dir.v2/reporte", 3, "dir.v2/reporte.xls"},
        {"reporte.XLSX", 4, "reporte.XLSX.txt"}, {"reporte.xlsx", 3, "reporte.xlsx"},
        {"reporte", 2, "reporte.txt"},           {"reporte.", 4, "reporte..txt"},
    };
    // A copy and not a reference, because AsignaExtension changes the name in place.
    for (auto c : cases) {
        TvrnCustomTextFile::AsignaExtension(c.name, c.index);
        EXPECT_EQ(c.name, c.out);
    }
}

// ---------------------------------------------------------------------------------------------
// Workbooks.

namespace {

// One row of the workbook being exported, as "column:value/format/T(itle)/R(fill)" per cell.
std::string DescribeRow(const TvrnLibroExcel& libro, std::size_t row) {
    // Indexed by the value of TvrnFormatoNumero, so the entries have to follow the order of that
    // enumeration and grow with it; a format past the last entry would read outside the array.
    static const char* const kFormats[] = {"", "#", "#.0", "#.00", "date", "time"};
    std::string out;
    for (const auto& c : libro.Renglon(row)) {
        // A cell stores its style as one number. Here it is unpacked into number format, title and
        // fill, which the row text then shows as separate marks.
        const TvrnEstiloCelda e = TvrnEstiloCelda::DeIndice(c.Estilo);
        out += (out.empty() ? "" : " ") + std::to_string(c.Columna) + ":";
        if (c.Tipo == TvrnTipoCelda::Texto)
            out += "'" + libro.TextoDe(c) + "'";
        else if (c.Tipo == TvrnTipoCelda::Numero)
            out += TextoNumeroPlano(c.Numero);
        else
            out += "_";
        if (e.Formato != TvrnFormatoNumero::General)
            out += std::string("/") + kFormats[static_cast<int>(e.Formato)];
        if (e.Titulo)
            out += "/T";
        if (e.Relleno)
            out += "/R";
    }
    return out;
}

// The export every reading test starts from: a title row over eight columns with record keys,
// one row of every type, an indented row whose key has a decimal and whose unknown type letter
// drops a value, and a row with empty values.
void ExportSample(const std::string& path) {
    TvrnCustomTextFile f;
    f.CreaArch(path);
    // From here on the first value of each row is its key and not a field. In the title row the
    // "1" becomes CLAVE_REGISTRO_1.
    f.SetTieneClavesRegistro(true);
    f.SetNumRenFijos(1);
    // One more than the eight titles, so the fill has to reach a ninth cell that holds no value.
    // The independent readers report it as a blank cell in column 8.
    f.SetNumColMaxTitulos(9);
    f.SetValoresCampos({"1", "Nombre", "Cantidad", "Importe", "Fecha", "Hora", "Notas", "Saldo"});
    f.SetTiposDatos({"I", "S", "S", "S", "S", "S", "S", "S"});
    f.WriteLine("");
    // Titles are on in a new object, which is why the first row needed no call. Without this one
    // the data rows would be written as titles too.
    f.SetEscribeTitulos(false);
    f.SetTiposDatos({"I", "S", "I", "D", "F", "T", "M", "C"});
    f.SetValoresCampos({"1", "Compañía «Á»", "-1234", "1234567.891", "05/03/2024", "07:08:09", "nota", "-0.5"});
    f.WriteLine("");
    // Level 2 moves the row one column to the right: column 0 stays free, the key 1.1 goes to
    // column 1 and the fields start at column 2.
    f.SetNivelClaveRegistro(2);
    f.SetTiposDatos({"I", "S", "x", "I"});
    // The letter x is no known type, so "ignorado" is dropped and leaves no gap: "5" moves to
    // column 3, right after "Detalle".
    f.SetValoresCampos({"1.1", "Detalle", "ignorado", "5"});
    f.WriteLine("");
    f.SetNivelClaveRegistro(0);
    f.SetTiposDatos({"I", "S", "I", "S"});
    f.SetValoresCampos({"2", "", "", "x"});
    f.WriteLine("");
    // Past 2100, which is no leap year, and the last second of a day.
    f.SetTiposDatos({"I", "F", "T"});
    f.SetValoresCampos({"3", "01/03/2100", "23:59:59"});
    f.WriteLine("");
    f.Close();
}

// What the sample gives when key 1 is asked for 7 fields and 1.1 for 3. Texts are quoted; numbers,
// dates and times are not. Row 1.1 has two fields and is filled up with an empty one. Keys 2 and 3
// have no count, so their rows give the cells they hold. The indent of 1.1 leaves no trace,
// because the line starts at its key.
const std::vector<std::string> kSampleLines = {
    "|1|\"Compañía «Á»\"|-1234|1234567.891|05/03/2024|07:08:09|\"nota\"|-0.5",
    "|1.1|\"Detalle\"|5|\"\"",
    "|2|\"\"|\"\"|\"x\"",
    "|3|01/03/2100|23:59:59",
};

// Python with Debian's readers (the python3 first on PATH may not see them).
std::string RunPython(const char* script, const std::vector<std::string>& args) {
    TvrnProgramaExterno p;
    p.Programa = "/usr/bin/python3";
    p.Argumentos = {"-c", script};
    p.Argumentos.insert(p.Argumentos.end(), args.begin(), args.end());
    // The script gets no input of its own, so it can never wait on the terminal of whoever runs
    // the tests. Its two outputs are captured apart, so that warnings do not mix with the data.
    p.Entrada = TvrnFlujoProceso::Nulo();
    p.Salida = TvrnFlujoProceso::Captura();
    p.Error = TvrnFlujoProceso::Captura();
    const TvrnFinProceso fin = EjecutaProceso(p);
    // EXPECT and not ASSERT: GoogleTest allows ASSERT only in functions that return nothing. A
    // failed script is reported with its error text, and the caller goes on with whatever was
    // printed.
    EXPECT_EQ(fin.Codigo, 0) << fin.Error;
    return fin.Salida;
}

// What an independent reader sees in a workbook: xlrd (with its formatting) for .xls, openpyxl
// and the package's XML for .xlsx. Cells with a value or a fill, one a line: row, column, kind
// (s text, n number, d date, t time, b blank), value, number format, bold, font colour, fill.
constexpr const char* kIndependentReader = R"PY(
import sys, zipfile, re, datetime
path = sys.argv[1]
out = []
def num(v):
    v = float(v)
    return str(int(v)) if v == int(v) else repr(v)
def cell(r, c, kind, value, fmt, bold, font, fill):
    out.append("cell %d %d %s %s\t%s\t%d\t%s\t%s" % (r, c, kind, value, fmt, bold, font, fill))
if path.endswith('.xlsx'):
    import openpyxl
    from openpyxl.utils.cell import coordinate_to_tuple, column_index_from_string
    ws = openpyxl.load_workbook(path).worksheets[0]
    out.append("frozen %d" % (coordinate_to_tuple(ws.freeze_panes)[0] - 1 if ws.freeze_panes else 0))
    for row in ws.iter_rows():
        for c in row:
            fill = c.fill.fgColor.rgb[-6:] if c.fill.fill_type == 'solid' else '-'
            if c.value is None and fill == '-':
                continue
            v = c.value
            if v is None: kind, value = 'b', ''
            elif isinstance(v, str): kind, value = 's', v
            elif isinstance(v, datetime.datetime): kind, value = 'd', v.strftime('%Y-%m-%d')
            elif isinstance(v, datetime.time): kind, value = 't', v.strftime('%H:%M:%S')
            else: kind, value = 'n', num(v)
            color = c.font.color.rgb[-6:] if c.font.color is not None and isinstance(c.font.color.rgb, str) else '-'
            cell(c.row - 1, c.column - 1, kind, value, c.number_format, bool(c.font.b), color, fill)
    for k, d in ws.column_dimensions.items():
        if d.width:
            out.append("width %d %.2f" % (column_index_from_string(k) - 1, d.width))
    z = zipfile.ZipFile(path)
    for m in re.finditer(r'<pane ([^>]*)/>', z.read('xl/worksheets/sheet1.xml').decode()):
        out.append("xmlpane " + m.group(1))
    for m in re.finditer(r'<patternFill patternType="solid"><fgColor rgb="([0-9A-F]+)"', z.read('xl/styles.xml').decode()):
        out.append("xmlfill " + m.group(1))
else:
    import xlrd
    b = xlrd.open_workbook(path, formatting_info=True)
    s = b.sheet_by_index(0)
    out.append("frozen %d" % (s.horz_split_pos if s.panes_are_frozen else 0))
    def rgb(i):
        c = b.colour_map.get(i)
        return '%02X%02X%02X' % c if c else '-'
    for r in range(s.nrows):
        for c in range(s.ncols):
            x = s.cell(r, c)
            xf = b.xf_list[x.xf_index]
            fill = rgb(xf.background.pattern_colour_index) if xf.background.fill_pattern == 1 else '-'
            if x.ctype in (0, 6) and fill == '-':
                continue
            fmt = b.format_map[xf.format_key].format_str
            if x.ctype in (0, 6): kind, value = 'b', ''
            elif x.ctype == 1: kind, value = 's', x.value
            elif x.ctype == 3:
                t = xlrd.xldate_as_tuple(x.value, b.datemode)
                if 'h' in fmt: kind, value = 't', '%02d:%02d:%02d' % t[3:6]
                else: kind, value = 'd', '%04d-%02d-%02d' % t[0:3]
            else: kind, value = 'n', num(x.value)
            f = b.font_list[xf.font_index]
            cell(r, c, kind, value, fmt, bool(f.bold), rgb(f.colour_index), fill)
    for c, ci in sorted(s.colinfo_map.items()):
        out.append("width %d %.2f" % (c, ci.width / 256))
sys.stdout.buffer.write(("\n".join(out) + "\n").encode('utf-8'))
)PY";

// Every text cell of the first sheet as row, column and the hex of its UTF-8, to compare texts
// of any content. openpyxl leaves the package's escapes for characters XML cannot carry
// (_x000D_ for CR) in inline strings; they are undone here as the format defines them.
constexpr const char* kIndependentTexts = R"PY(
import sys, re
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    ws = openpyxl.load_workbook(path).worksheets[0]
    unescape = lambda v: re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), v)
    cells = [(c.row - 1, c.column - 1, unescape(c.value)) for row in ws.iter_rows() for c in row if isinstance(c.value, str)]
else:
    import xlrd
    s = xlrd.open_workbook(path).sheet_by_index(0)
    cells = [(r, c, s.cell_value(r, c)) for r in range(s.nrows) for c in range(s.ncols) if s.cell_type(r, c) == 1]
for r, c, v in cells:
    print(r, c, v.encode('utf-8').hex())
)PY";

// Picks one kind of line out of a reader's mixed output. The prefix stays in the result and has to
// include its blank, so that "width " cannot match a longer word.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(prefix))
            out.push_back(line);
    return out;
}

// The positioning comes right after Open, before any line is read, because it moves nothing once
// reading has begun. The counts in fields have the form key=number. With position false the title
// row is read as a first line.
std::vector<std::string> WorkbookLines(const std::string& path, const std::vector<std::string>& fields,
                                       bool position = true) {
    TvrnCustomTextFile f;
    f.Open(path);
    if (position)
        f.PosicionarseEnInicioDeDatos();
    f.SetCamposClaveRegistro(fields);
    std::vector<std::string> lines = ReadLines(f);
    f.Close();
    EXPECT_FALSE(f.Abierto());
    return lines;
}

std::string Hex(const std::string& s) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    // The type matters: where char is signed, a byte above 7F would be negative and so would the
    // index into the digits. The two bytes of ñ, C3 and B1, give "c3b1", in the lower case that
    // Python's hex() prints.
    for (unsigned char c : s) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

} // namespace

TEST(CustomTextFile, WorkbookRowModel) {
    struct Case {
        const char* name;
        bool keys, title;
        // Level n puts the key in column n - 1, and levels 0 and 1 both mean column 0. The fill is
        // a number of columns counted from column 0, indent included: with level 2 and fill 3 it
        // covers the free column, the key and one field. It can be narrower than the titles, and
        // then the rest are bold without fill.
        int level, fill;
        std::vector<std::string> values, types;
        // Read as column:value and then the marks. A date is a day number, 45356 for 05/03/2024,
        // and a time a part of a day, 0.25 for 06:00:00. An empty value keeps its column and
        // format, as in 1:_/date, while an unknown type letter takes the value out and moves the
        // rest left.
        std::string row;
    } cases[] = {
        {"title with keys, fill past the values",
         true,
         true,
         0,
         4,
         {"7", "A", "B"},
         {"I", "S", "S"},
         "0:'CLAVE_REGISTRO_7'/T/R 1:'A'/T/R 2:'B'/T/R 3:_/T/R"},
        {"fill narrower than the title", false, true, 0, 1, {"A", "B"}, {"S", "S"}, "0:'A'/T/R 1:'B'/T"},
        {"indented title: the fill covers the indent",
         true,
         true,
         2,
         3,
         {"1", "A"},
         {"I", "S"},
         "0:_/T/R 1:'CLAVE_REGISTRO_1'/T/R 2:'A'/T/R"},
        {"every type",
         false,
         false,
         0,
         0,
         {"t", "m", "-1234", "2.5", "3", "05/03/2024", "06:00:00"},
         {"S", "M", "I", "D", "C", "F", "T"},
         "0:'t' 1:'m' 2:-1234/# 3:2.5/#.00 4:3/#.00 5:45356/date 6:0.25/time"},
        {"letters not in the list shift the rest left",
         false,
         false,
         0,
         0,
         {"a", "b", "c", "d", "5"},
         {"S", "X", "s", "", "I"},
         "0:'a' 1:5/#"},
        {"values without a type letter are dropped", false, false, 0, 0, {"a", "b"}, {"S"}, "0:'a'"},
        {"integer key", true, false, 0, 0, {"12", "x"}, {"I", "S"}, "0:12/# 1:'x'"},
        {"decimal key at level 3", true, false, 3, 0, {"1.5", "x"}, {"I", "S"}, "2:1.5/#.0 3:'x'"},
        {"level 1 does not indent", true, false, 1, 0, {"1"}, {"I"}, "0:1/#"},
        {"empty values keep their column and format",
         false,
         false,
         0,
         0,
         {"", "", "", "z"},
         {"I", "F", "S", "S"},
         "0:_/# 1:_/date 2:_ 3:'z'"},
        {"a date before 1900 stays as its text", false, false, 0, 0, {"31/12/1899"}, {"F"}, "0:'31/12/1899'"},
    };
    ScratchDir dir;
    {
        // A fill wider than the sheet covers the whole row and no more.
        TvrnCustomTextFile f;
        f.CreaArch(dir.file("ancho.xls"));
        // Over a thousand million columns, against the 256 that an .xls sheet has. The fill must
        // be limited to the sheet before the cells are made, or the memory would run out.
        f.SetNumColMaxTitulos(1 << 30);
        f.SetValoresCampos({"A"});
        f.SetTiposDatos({"S"});
        f.WriteLine("");
        EXPECT_EQ(f.FileExcel()->Renglon(0).size(), 256u);
    }
    for (const auto& c : cases) {
        TvrnCustomTextFile f;
        f.CreaArch(dir.file("m.xlsx"));
        EXPECT_TRUE(f.EscribeTitulos()) << c.name;
        f.SetEscribeTitulos(c.title);
        f.SetTieneClavesRegistro(c.keys);
        f.SetNivelClaveRegistro(c.level);
        f.SetNumColMaxTitulos(c.fill);
        f.SetNumRenFijos(2);
        f.SetValoresCampos(c.values);
        f.SetTiposDatos(c.types);
        // The argument does not reach the row: its cells come from SetValoresCampos and
        // SetTiposDatos alone. Hence the empty texts that the other workbook tests pass.
        f.WriteLine("ignored");
        ASSERT_NE(f.FileExcel(), nullptr);
        ASSERT_EQ(f.FileExcel()->NumRenglones(), 1u) << c.name;
        EXPECT_EQ(DescribeRow(*f.FileExcel(), 0), c.row) << c.name;
        // Only a title row freezes the rows at the top.
        EXPECT_EQ(f.FileExcel()->RenglonesFijos(), c.title ? 2 : 0) << c.name;
    }
}

TEST(CustomTextFile, AWorkbookValueItsTypeCannotTakeRaisesAndAddsNoRow) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    f.CreaArch(dir.file("m.xls"));
    // One object serves the whole table, so each error has to leave it open and usable for the
    // next row.
    f.SetEscribeTitulos(false);
    struct Case {
        bool keys;
        // In the first case "a" is converted before "doce" fails, which shows that a row is added
        // whole or not at all. The other cases are forms that look nearly right: a thousands
        // separator, the 31st of February and hour 25. A key has to be a number, so "A1" is
        // refused with its own message.
        std::vector<std::string> values, types;
        const char* message;
    } cases[] = {
        {false,
         {"a", "doce"},
         {"S", "I"},
         "Error en CustomTextFile: el valor \"doce\" no es válido como tipo de dato I"},
        {false, {"1,234.5"}, {"D"}, "Error en CustomTextFile: el valor \"1,234.5\" no es válido como tipo de dato D"},
        {false,
         {"31/02/2024"},
         {"F"},
         "Error en CustomTextFile: el valor \"31/02/2024\" no es válido como tipo de dato F"},
        {false, {"25:00:00"}, {"T"}, "Error en CustomTextFile: el valor \"25:00:00\" no es válido como tipo de dato T"},
        {true, {"A1", "x"}, {"I", "S"}, "Error en CustomTextFile: el valor \"A1\" no es válido como clave de registro"},
    };
    for (const auto& c : cases) {
        f.SetTieneClavesRegistro(c.keys);
        f.SetValoresCampos(c.values);
        f.SetTiposDatos(c.types);
        EXPECT_EQ(MessageOf([&] { f.WriteLine(""); }), c.message);
    }
    EXPECT_EQ(f.FileExcel()->NumRenglones(), 0u);
    // A workbook has no text stream.
    EXPECT_THROW(f.Write("texto"), EInOutError);
    // As no row was taken, this Close has nothing to save and makes no file.
    f.Close();
    EXPECT_FALSE(std::filesystem::exists(dir.file("m.xls")));
}

// A workbook is built in memory and reaches the disk in Close. With no rows Close saves nothing
// and, unlike with a text file, leaves the object open; a caller that tests Abierto afterwards has
// to expect that.
TEST(CustomTextFile, AWorkbookWithoutRowsWritesNoFileAndStaysOpen) {
    ScratchDir dir;
    const std::string path = dir.file("vacio.xlsx");
    {
        TvrnCustomTextFile f;
        f.CreaArch(path);
        f.Close();
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(f.Abierto());
        // Still open: rows written now are saved by the next Close.
        f.SetValoresCampos({"tarde"});
        f.SetTiposDatos({"S"});
        f.WriteLine("");
        f.Close();
        EXPECT_FALSE(f.Abierto());
        EXPECT_EQ(WorkbookLines(path, {}, false), (std::vector<std::string>{"\"tarde\""}));
    }
    {
        TvrnCustomTextFile f;
        // Here the destructor meets the open and empty workbook. It writes nothing either and must
        // not raise.
        f.CreaArch(dir.file("nunca.xls"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("nunca.xls")));
    EXPECT_EQ(MessageOf([] {
                  TvrnCustomTextFile f;
                  f.WriteLine("");
              }),
              kCerrado);
}

// Each file is read back as exactly one line, so rows of the workbook before would show at once.
// The last step also changes from .xlsx to .xls on the same object.
TEST(CustomTextFile, EachCreaArchBeginsAFreshWorkbook) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    auto write = [&](const std::string& value) {
        f.SetEscribeTitulos(false);
        f.SetValoresCampos({value});
        f.SetTiposDatos({"S"});
        f.WriteLine("");
    };
    f.CreaArch(dir.file("a.xlsx"));
    write("primero");
    f.Close();
    f.CreaArch(dir.file("b.xlsx"));
    write("segundo");
    // CreaArch saves a workbook still open before it begins the next one.
    f.CreaArch(dir.file("c.xls"));
    write("tercero");
    f.Close();
    EXPECT_EQ(WorkbookLines(dir.file("a.xlsx"), {}, false), (std::vector<std::string>{"\"primero\""}));
    EXPECT_EQ(WorkbookLines(dir.file("b.xlsx"), {}, false), (std::vector<std::string>{"\"segundo\""}));
    EXPECT_EQ(WorkbookLines(dir.file("c.xls"), {}, false), (std::vector<std::string>{"\"tercero\""}));
}

TEST(CustomTextFile, WrittenWorkbooksReadBackByIndependentReaders) {
    // Rows and columns count from 0. After the value come the number format, bold as 0 or 1, the
    // colour of the letters and that of the fill, parted by tabs. The empty cells of row 3 are
    // missing because the reader leaves out cells with neither value nor fill, while 0 8 is there
    // for its fill alone.
    const std::vector<std::string> cells = {
        "cell 0 0 s CLAVE_REGISTRO_1\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 1 s Nombre\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 2 s Cantidad\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 3 s Importe\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 4 s Fecha\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 5 s Hora\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 6 s Notas\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 7 s Saldo\tGeneral\t1\tFFFFFF\t00008B",
        "cell 0 8 b \tGeneral\t1\tFFFFFF\t00008B",
        "cell 1 0 n 1\t#,##0;[Red]-#,##0\t0\t000000\t-",
        "cell 1 1 s Compañía «Á»\tGeneral\t0\t000000\t-",
        "cell 1 2 n -1234\t#,##0;[Red]-#,##0\t0\t000000\t-",
        "cell 1 3 n 1234567.891\t#,##0.00;[Red]-#,##0.00\t0\t000000\t-",
        "cell 1 4 d 2024-03-05\tdd/mm/yyyy\t0\t000000\t-",
        "cell 1 5 t 07:08:09\thh:mm:ss\t0\t000000\t-",
        "cell 1 6 s nota\tGeneral\t0\t000000\t-",
        "cell 1 7 n -0.5\t#,##0.00;[Red]-#,##0.00\t0\t000000\t-",
        "cell 2 1 n 1.1\t#,##0.0;[Red]-#,##0.0\t0\t000000\t-",
        "cell 2 2 s Detalle\tGeneral\t0\t000000\t-",
        "cell 2 3 n 5\t#,##0;[Red]-#,##0\t0\t000000\t-",
        "cell 3 0 n 2\t#,##0;[Red]-#,##0\t0\t000000\t-",
        "cell 3 3 s x\tGeneral\t0\t000000\t-",
        "cell 4 0 n 3\t#,##0;[Red]-#,##0\t0\t000000\t-",
        "cell 4 1 d 2100-03-01\tdd/mm/yyyy\t0\t000000\t-",
        "cell 4 2 t 23:59:59\thh:mm:ss\t0\t000000\t-",
    };
    ScratchDir dir;
    // One list of expected cells serves both formats, so a difference between the two writers
    // shows as a failure in one of them.
    for (const char* name : {"muestra.xls", "muestra.xlsx"}) {
        const std::string path = dir.file(name);
        ExportSample(path);
        const std::string seen = RunPython(kIndependentReader, {path});
        EXPECT_EQ(LinesStartingWith(seen, "cell "), cells) << name;
        EXPECT_EQ(LinesStartingWith(seen, "frozen "), std::vector<std::string>{"frozen 1"}) << name;
        // The widths fit the widest value of each column: the bold title, the date, the amount.
        std::map<int, double> widths;
        for (const auto& line : LinesStartingWith(seen, "width ")) {
            // The six characters of "width " are skipped, and the column and the width in
            // characters are left.
            std::istringstream in(line.substr(6));
            int column;
            double width;
            in >> column >> width;
            widths[column] = width;
        }
        // Columns 0 to 7 hold values. The ninth has only its fill and gets no width of its own.
        ASSERT_EQ(widths.size(), 8u) << name << "\n" << seen;
        // The title has 16 characters and counts as 18 for being bold; 2 more are the margin. The
        // tolerance of 1 leaves room for the different units in which the two formats store a
        // width.
        EXPECT_NEAR(widths[0], 18 + 2, 1) << name; // CLAVE_REGISTRO_1, in bold
        EXPECT_NEAR(widths[3], 12 + 2, 1) << name; // 1,234,567.89
        EXPECT_NEAR(widths[4], 10 + 2, 1) << name; // dd/mm/yyyy
        EXPECT_LT(widths[7], widths[3]) << name;
    }
    // The package itself, as another program finds it.
    const std::string xml = RunPython(kIndependentReader, {dir.file("muestra.xlsx")});
    EXPECT_EQ(
        LinesStartingWith(xml, "xmlpane "),
        std::vector<std::string>{"xmlpane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\""});
    // A single solid fill is expected in the package, in the blue of the title row with its
    // leading FF for opaque, however many cells use it.
    EXPECT_EQ(LinesStartingWith(xml, "xmlfill "), std::vector<std::string>{"xmlfill FF00008B"});
}

TEST(CustomTextFile, ReadingWrittenWorkbooksGivesDelimitedLines) {
    ScratchDir dir;
    for (const char* name : {"muestra.xls", "muestra.xlsx"}) {
        const std::string path = dir.file(name);
        ExportSample(path);
        EXPECT_EQ(WorkbookLines(path, {"1=7", "1.1=3"}), kSampleLines) << name;

        TvrnCustomTextFile f;
        f.Open(path);
        EXPECT_TRUE(f.EsExcel());
        EXPECT_EQ(f.Delimitador(), "|");
        f.PosicionarseEnInicioDeDatos();
        EXPECT_TRUE(f.TieneClavesRegistro());
        // Asks for four fields where the row holds seven, so the time, the note and the balance
        // are left out. Key 1.1 is not in the list and its record gives the two fields it has.
        f.SetCamposClaveRegistro({"1=4"});
        ASSERT_TRUE(f.GetRegistro());
        EXPECT_EQ(f.ClaveReg(), "1");
        EXPECT_EQ(f.Tokens(), (std::vector<std::string>{"Compañía «Á»", "-1234", "1234567.891", "05/03/2024"}));
        EXPECT_EQ(f.NumLineaActual(), 1);
        // Past the first row: positioning again changes nothing.
        f.PosicionarseEnInicioDeDatos();
        ASSERT_TRUE(f.GetRegistro());
        EXPECT_EQ(f.ClaveReg(), "1.1");
        EXPECT_EQ(f.Tokens(), (std::vector<std::string>{"Detalle", "5"}));
        // The rows with keys 2 and 3, which make four records in all. The call after them returns
        // false instead of raising.
        ASSERT_TRUE(f.GetRegistro());
        ASSERT_TRUE(f.GetRegistro());
        EXPECT_FALSE(f.GetRegistro());
        EXPECT_TRUE(f.EndOfFile());
        EXPECT_EQ(f.NumRegistroActual(), 4);
        // A workbook is read by rows, so there is no stream to take a character from.
        EXPECT_THROW(f.ReadChar(), EInOutError);
        f.Close();
        EXPECT_FALSE(f.Abierto());
    }

    // Rows without keys: the title row is skipped and the key "1" gives the number of fields.
    for (const char* name : {"simple.xls", "simple.xlsx"}) {
        const std::string path = dir.file(name);
        {
            TvrnCustomTextFile f;
            f.CreaArch(path);
            f.SetValoresCampos({"Nombre", "Cantidad"});
            f.SetTiposDatos({"S", "S"});
            f.WriteLine("");
            f.SetEscribeTitulos(false);
            f.SetTiposDatos({"S", "I"});
            for (const char* nombre : {"Ana", "Luis"}) {
                f.SetValoresCampos({nombre, "3"});
                f.WriteLine("");
            }
            f.Close();
        }
        EXPECT_EQ(WorkbookLines(path, {"1=3"}), (std::vector<std::string>{"\"Ana\"|3|\"\"", "\"Luis\"|3|\"\""}))
            << name;
        // Without a count for the key the line ends with the last cell of the row, so the third,
        // empty field of the check above disappears.
        EXPECT_EQ(WorkbookLines(path, {}), (std::vector<std::string>{"\"Ana\"|3", "\"Luis\"|3"})) << name;
        // Without positioning, the title row is the first line.
        EXPECT_EQ(WorkbookLines(path, {}, false).front(), "\"Nombre\"|\"Cantidad\"") << name;
    }
}

TEST(CustomTextFile, LongAndManyTextsSurviveBothFormats) {
    // Texts that outgrow one record of the .xls string table, in both of its encodings, and
    // enough of them to fill several records.
    std::vector<std::string> texts = {std::string(16000, 'a') + "fin", std::string(9000, 'b'),
                                      "Ωmega " + std::string(7000, 'c') + " ñandú €", "línea uno\r\nlínea dos"};
    // Alternates a letter that fits in one byte with a Cyrillic one that does not. The string
    // table of an .xls file stores a text in one or two bytes a character, so both forms alternate
    // across the limits of its records.
    for (int i = 0; i < 3000; ++i)
        texts.push_back("texto " + std::to_string(i) + (i % 2 ? " ñ" : " Ж"));
    auto exportTexts = [](const std::string& path, const std::vector<std::string>& values) {
        TvrnCustomTextFile f;
        f.CreaArch(path);
        f.SetEscribeTitulos(false);
        f.SetTiposDatos({"S", "M"});
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The second column holds the same texts in reverse order. Each text is thus used by
            // two cells, and a mistake in the numbers that point into a shared table cannot stay
            // hidden behind rows that happen to be in order.
            f.SetValoresCampos({values[i], values[values.size() - 1 - i]});
            f.WriteLine("");
        }
        f.Close();
    };
    ScratchDir dir;
    for (const char* name : {"largos.xls", "largos.xlsx"}) {
        const std::string path = dir.file(name);
        exportTexts(path, texts);
        std::string expected;
        for (std::size_t i = 0; i < texts.size(); ++i)
            expected += std::to_string(i) + " 0 " + Hex(texts[i]) + "\n" + std::to_string(i) + " 1 " +
                        Hex(texts[texts.size() - 1 - i]) + "\n";
        // EXPECT_TRUE with == and not EXPECT_EQ, which would print both texts, thousands of lines
        // of hex, on a failure. The loop below names the lines that differ for the same reason.
        EXPECT_TRUE(RunPython(kIndependentTexts, {path}) == expected) << name;
        const std::vector<std::string> lines = WorkbookLines(path, {}, false);
        ASSERT_EQ(lines.size(), texts.size()) << name;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (lines[i] != "\"" + texts[i] + "\"|\"" + texts[texts.size() - 1 - i] + "\"")
                ADD_FAILURE() << name << ": line " << i << " differs";
    }

    // Up to the format's 32,767 characters a cell: .xlsx reads them back; the library that reads
    // .xls takes a string from two records at most, so such a file is refused whole rather than
    // read wrongly (other programs read it).
    const std::vector<std::string> longest = {std::string(32767, 'x'), "Ж" + std::string(32766, 'y')};
    exportTexts(dir.file("maximo.xlsx"), longest);
    EXPECT_EQ(WorkbookLines(dir.file("maximo.xlsx"), {}, false),
              (std::vector<std::string>{"\"" + longest[0] + "\"|\"" + longest[1] + "\"",
                                        "\"" + longest[1] + "\"|\"" + longest[0] + "\""}));
    exportTexts(dir.file("maximo.xls"), longest);
    EXPECT_TRUE(RunPython(kIndependentTexts, {dir.file("maximo.xls")}) ==
                "0 0 " + Hex(longest[0]) + "\n0 1 " + Hex(longest[1]) + "\n1 0 " + Hex(longest[1]) + "\n1 1 " +
                    Hex(longest[0]) + "\n");
    TvrnCustomTextFile f;
    // The same file was just read whole by the Python reader, so this error speaks of the reading
    // library's limit and not of a bad file. The message gives the cause for that reason.
    EXPECT_EQ(MessageOf([&] { f.Open(dir.file("maximo.xls")); }),
              "No es posible leer el libro \"" + dir.file("maximo.xls") +
                  "\": tiene textos más largos de los que se pueden leer");
}

TEST(CustomTextFile, SavingAWorkbookReplacesItsNameOnlyWithAWholeFile) {
    ScratchDir dir;
    auto exportOne = [](TvrnCustomTextFile& f, const std::string& path) {
        f.CreaArch(path);
        f.SetValoresCampos({"nuevo"});
        f.SetTiposDatos({"S"});
        f.WriteLine("");
    };
    // An existing file is replaced; a link at the name is replaced too, never written through.
    WriteAll(dir.file("viejo.xlsx"), "contenido anterior");
    WriteAll(dir.file("ajeno.txt"), "ajeno");
    ASSERT_EQ(::symlink(dir.file("ajeno.txt").c_str(), dir.file("enlace.xls").c_str()), 0);
    // Replacing the name, and not writing into what it leads to, is what lets ajeno.txt keep its
    // content. Text files behave otherwise: there CreaArch refuses a link.
    for (const char* name : {"viejo.xlsx", "enlace.xls"}) {
        TvrnCustomTextFile f;
        exportOne(f, dir.file(name));
        f.Close();
        EXPECT_EQ(WorkbookLines(dir.file(name), {}, false), std::vector<std::string>{"\"nuevo\""}) << name;
    }
    EXPECT_EQ(ReadAll(dir.file("ajeno.txt")), "ajeno");
    struct stat st {};
    // lstat looks at the name itself. A stat would follow a link and report a regular file in
    // either case.
    ASSERT_EQ(::lstat(dir.file("enlace.xls").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A name that cannot take the file: Close raises, keeps the rows and leaves nothing behind.
    std::filesystem::create_directory(dir.file("carpeta.xlsx"));
    TvrnCustomTextFile f;
    exportOne(f, dir.file("carpeta.xlsx"));
    EXPECT_TRUE(
        MessageOf([&] { f.Close(); }).starts_with("Error al tratar de crear: " + dir.file("carpeta.xlsx") + " ("));
    // The object stays open with its row, so a caller could clear the obstacle and call Close
    // again. At the end of the test the destructor meets this same state and has to finish without
    // letting an exception out.
    EXPECT_TRUE(f.Abierto());
    EXPECT_EQ(f.FileExcel()->NumRenglones(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("carpeta.xlsx")));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    // The order in which a directory gives its entries is not defined, so the names are sorted
    // before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ajeno.txt", "carpeta.xlsx", "enlace.xls", "viejo.xlsx"}));
}

TEST(CustomTextFile, ASavedWorkbookIsHandedToTheDesktopAfterwardsAndNothingElseIs) {
    ScratchDir dir;
    // Records what would be opened, and starts nothing.
    std::vector<std::string> abiertos;
    bool acepta = true;
    // The function keeps references to abiertos and acepta. Since restaura is declared after them
    // it is destroyed before them, so the opener can be taken away while both still exist, even if
    // the test ends early.
    SetAbreConProgramaAsociado([&](const std::string& ARuta) {
        abiertos.push_back(ARuta);
        return acepta;
    });
    const TvrnAlSalir restaura([] { SetAbreConProgramaAsociado(nullptr); });
    auto exportOne = [](TvrnCustomTextFile& f, const std::string& path) {
        f.CreaArch(path);
        f.SetValoresCampos({"fila"});
        f.SetTiposDatos({"S"});
        f.WriteLine("");
    };

    // Saved: handed over once, under the name it was saved to, once the file is complete.
    for (const char* name : {"libro.xls", "libro.xlsx"}) {
        abiertos.clear();
        TvrnCustomTextFile f;
        exportOne(f, dir.file(name));
        // Writing rows must not open anything; the path is handed over by Close, when the file is
        // whole and can be read by another program.
        EXPECT_TRUE(abiertos.empty()) << name;
        f.Close();
        EXPECT_EQ(abiertos, std::vector<std::string>{dir.file(name)}) << name;
        EXPECT_EQ(WorkbookLines(dir.file(name), {}, false), std::vector<std::string>{"\"fila\""}) << name;
        // The workbook is already closed, so a second Close neither saves nor opens it again.
        f.Close();
        EXPECT_EQ(abiertos.size(), 1u) << name;
    }
    // A desktop that cannot open it does not undo the save.
    abiertos.clear();
    acepta = false;
    {
        TvrnCustomTextFile f;
        exportOne(f, dir.file("rechazado.xlsx"));
        // The opener answers false here. That answer must not become an error, because the file is
        // already on disk and the object is closed.
        EXPECT_NO_THROW(f.Close());
        EXPECT_FALSE(f.Abierto());
    }
    EXPECT_EQ(abiertos, std::vector<std::string>{dir.file("rechazado.xlsx")});
    EXPECT_TRUE(std::filesystem::exists(dir.file("rechazado.xlsx")));

    // Nothing saved, nothing opened: a workbook without rows, one whose save failed, a text file,
    // a workbook read.
    abiertos.clear();
    acepta = true;
    {
        TvrnCustomTextFile f;
        f.CreaArch(dir.file("vacio.xlsx"));
        f.Close();
        EXPECT_TRUE(f.Abierto());
    }
    std::filesystem::create_directory(dir.file("carpeta.xls"));
    {
        TvrnCustomTextFile f;
        exportOne(f, dir.file("carpeta.xls"));
        // The save comes before the opening, so a save that raises never reaches the opener. The
        // destructor that follows runs with the same unsaved row, and it must not hand over the
        // path either.
        EXPECT_THROW(f.Close(), EVrnError);
    }
    {
        TvrnCustomTextFile f;
        f.CreaArch(dir.file("texto.txt"));
        f.WriteLine("linea");
        f.Close();
    }
    {
        TvrnCustomTextFile f;
        f.Open(dir.file("libro.xlsx"));
        f.Close();
    }
    EXPECT_TRUE(abiertos.empty());

    // Without a desktop (the console programs install no opener) the workbook is saved alone.
    SetAbreConProgramaAsociado(nullptr);
    TvrnCustomTextFile f;
    exportOne(f, dir.file("consola.xlsx"));
    f.Close();
    EXPECT_TRUE(std::filesystem::exists(dir.file("consola.xlsx")));
    EXPECT_TRUE(abiertos.empty());
}

TEST(CustomTextFile, ReadsWorkbooksOtherProgramsWrote) {
    // openpyxl's own file: shared strings, a date, a time, a boolean, gaps; and a package written
    // by hand with a namespace prefix, rows out of order and without cell references, rich and
    // inline text with the package's escapes, a built-in date format and the 1904 date system.
    constexpr const char* kWriter = R"PY(
import sys, zipfile, datetime
path, kind = sys.argv[1], sys.argv[2]
if kind == 'openpyxl':
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Nombre", "Alta", "Hora", "Monto", "Activo"])
    ws.append(["Ana", datetime.date(2024, 3, 5), datetime.time(7, 8, 9), 1234.5, True])
    ws.append([None, None, "solo C"])
    ws["B4"] = 42
    wb.save(path)
else:
    ns = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    parts = {
        '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="libro/principal.xml"/></Relationships>',
        'libro/principal.xml': '<x:workbook ' + ns + '><x:workbookPr date1904="1"/><x:sheets><x:sheet name="Uno" sheetId="1" r:id="h1"/></x:sheets></x:workbook>',
        'libro/_rels/principal.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="h1" Type="' + rel + 'worksheet" Target="hojas/uno.xml"/><Relationship Id="t" Type="' + rel + 'sharedStrings" Target="/libro/textos.xml"/><Relationship Id="e" Type="' + rel + 'styles" Target="estilos.xml"/></Relationships>',
        'libro/textos.xml': '<x:sst ' + ns + '><x:si><x:r><x:t>ri</x:t></x:r><x:r><x:t xml:space="preserve">co </x:t></x:r><x:rPh><x:t>X</x:t></x:rPh></x:si></x:sst>',
        'libro/estilos.xml': '<x:styleSheet ' + ns + '><x:cellXfs><x:xf numFmtId="0"/><x:xf numFmtId="14"/></x:cellXfs></x:styleSheet>',
        'libro/hojas/uno.xml': '<x:worksheet ' + ns + '><x:sheetData><x:row r="2"><x:c t="inlineStr"><x:is><x:t>dos_x000D_</x:t></x:is></x:c><x:c s="1"><x:v>0</x:v></x:c><x:c t="b"><x:v>1</x:v></x:c></x:row><x:row r="1"><x:c r="B1" t="s"><x:v>0</x:v></x:c></x:row><!-- <x:row r="9"><x:c><x:v>9</x:v></x:c></x:row> --></x:sheetData></x:worksheet>',
    }
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)
)PY";
    ScratchDir dir;
    RunPython(kWriter, {dir.file("openpyxl.xlsx"), "openpyxl"});
    // The gaps become empty fields, so that values keep their column: "solo C" is third of five
    // and 42 second. True reads as 1, and the date and the time take the same forms that the class
    // writes.
    EXPECT_EQ(WorkbookLines(dir.file("openpyxl.xlsx"), {"1=5"}),
              (std::vector<std::string>{"\"Ana\"|05/03/2024|07:08:09|1234.5|1", "\"\"|\"\"|\"solo C\"|\"\"|\"\"",
                                        "\"\"|42|\"\"|\"\"|\"\""}));
    RunPython(kWriter, {dir.file("a_mano.xlsx"), "a mano"});
    // Row 2 stands first in the XML and still comes out second. B1 leaves an empty field before
    // it, its text joins the runs "ri" and "co " and leaves out the phonetic X. The escape _x000D_
    // becomes a CR, day 0 is 01/01/1904 in that date system, and the row inside an XML comment is
    // ignored.
    EXPECT_EQ(WorkbookLines(dir.file("a_mano.xlsx"), {}, false),
              (std::vector<std::string>{"\"\"|\"rico \"", "\"dos\r\"|01/01/1904|1"}));
}

TEST(CustomTextFile, DamagedOrHostileWorkbooksFailThroughTheOpenError) {
    ScratchDir dir;
    ExportSample(dir.file("bueno.xls"));
    ExportSample(dir.file("bueno.xlsx"));
    // Gathers the files that must be refused; the loop at the end opens them all and expects the
    // same form of error. A new kind of damage needs only to be added here.
    std::vector<std::string> bad;
    for (const char* name : {"bueno.xls", "bueno.xlsx"}) {
        const std::string whole = ReadAll(dir.file(name));
        // Takes off the five letters of "bueno" and leaves the extension, so that each cut file is
        // opened by the reader of its own format.
        const std::string ext = std::string(name).substr(5);
        for (std::size_t size :
             {std::size_t{0}, std::size_t{8}, std::size_t{512}, whole.size() / 2, whole.size() - 1}) {
            // The cuts go from nothing at all to one byte short. The 512 bytes are the header of
            // an .xls compound file and nothing more, and the last cut shows that even a nearly
            // whole file is not read in part.
            const std::string path = dir.file("corto" + std::to_string(size) + ext);
            WriteAll(path, whole.substr(0, size));
            bad.push_back(path);
        }
    }
    // The other format under the name, and plain text.
    std::filesystem::copy_file(dir.file("bueno.xlsx"), dir.file("otro.xls"));
    std::filesystem::copy_file(dir.file("bueno.xls"), dir.file("otro.xlsx"));
    WriteAll(dir.file("texto.xlsx"), "Nombre,Cantidad\r\n");
    bad.insert(bad.end(), {dir.file("otro.xls"), dir.file("otro.xlsx"), dir.file("texto.xlsx")});

    // Packages with a shared string bigger than the reading allows (unpacked from a few hundred
    // kilobytes), a document type with nested entities, a row number past the sheet's end and a
    // cell that refers to a string that is not there; and one that reads whole although its date
    // cells hold dates that cannot be (impossible, with something after them, or past 31/12/9999
    // once rounded to the second).
    constexpr const char* kHostile = R"PY(
import sys, zipfile
path, kind = sys.argv[1], sys.argv[2]
main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
sst = '<sst ' + main + '><si><t>uno</t></si></sst>'
sheet = '<worksheet ' + main + '><sheetData><row r="1"><c t="s"><v>0</v></c></row></sheetData></worksheet>'
if kind == 'bomba':
    sst = '<sst ' + main + '><si><t>' + 'A' * (70 << 20) + '</t></si></sst>'
elif kind == 'entidades':
    sst = '<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><sst ' + main + '><si><t>&b;</t></si></sst>'
elif kind == 'renglon':
    sheet = sheet.replace('r="1"', 'r="99999999"')
elif kind == 'indice':
    sheet = sheet.replace('<v>0</v>', '<v>7</v>')
elif kind == 'fechas':
    dates = ['2024-13-45T99:99:99', '2024-02-05T10:30:00junk', '2024-02-30', '2024-02-05T10:30:00.75Z', '2024-02-29']
    cells = ''.join('<c t="d"><v>' + d + '</v></c>' for d in dates)
    cells += '<c s="1"><v>2958465.99999999</v></c><c s="1"><v>2958465.5</v></c>'
    sheet = sheet.replace('<c t="s">', cells + '<c t="s">')
parts = {
    '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': '<workbook ' + main + '><sheets><sheet name="H" sheetId="1" r:id="r1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="r2" Type="' + rel + 'sharedStrings" Target="sharedStrings.xml"/><Relationship Id="r3" Type="' + rel + 'styles" Target="styles.xml"/></Relationships>',
    'xl/worksheets/sheet1.xml': sheet,
    'xl/sharedStrings.xml': sst,
    'xl/styles.xml': '<styleSheet ' + main + '><cellXfs><xf numFmtId="0"/><xf numFmtId="22"/></cellXfs></styleSheet>',
}
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
)PY";
    for (const char* kind : {"bomba", "entidades", "renglon", "indice"}) {
        bad.push_back(dir.file(std::string(kind) + ".xlsx"));
        RunPython(kHostile, {bad.back(), kind});
    }
    // The script makes its plain package for a kind it does not know. That this one opens shows
    // that the others fail for the one thing changed in them, and not for a fault in the common
    // parts.
    RunPython(kHostile, {dir.file("sano.xlsx"), "sano"});
    EXPECT_EQ(WorkbookLines(dir.file("sano.xlsx"), {}, false), std::vector<std::string>{"\"uno\""});
    RunPython(kHostile, {dir.file("fechas.xlsx"), "fechas"});
    // Dates that cannot be stay as their text. A fraction of a second and the Z are dropped, and
    // half a day after 2958465 is 12:00 on 31/12/9999. The value 2958465.99999999 lies under a
    // millisecond from the next day and would round into the year 10000, so it shows as its
    // number.
    EXPECT_EQ(WorkbookLines(dir.file("fechas.xlsx"), {}, false),
              std::vector<std::string>{"2024-13-45T99:99:99|2024-02-05T10:30:00junk|2024-02-30|05/02/2024 10:30:00|"
                                       "29/02/2024|2958465.99999999|31/12/9999 12:00:00|\"uno\""});

    // .xls records cut short, or saying they hold more than they do: a formula without its last
    // fields or with a formula longer than the record, a formula's text longer than its STRING
    // record with no CONTINUE after it, a Boolean or error cell without its last byte.
    {
        using namespace vrntest;
        auto formula = [] { return FormulaBiff(0, 0, kXfGeneralPrueba, ResultadoEspecial(0)); };
        std::string cceLargo = formula();
        // The 4 bytes are the header of the record, its number and size, and the field starts 20
        // bytes into the body. Its low byte becomes 40 hex, which announces 64 bytes of formula.
        cceLargo[4 + 20] = '\x40'; // the length of the formula, past the record's end
        // The cuts with substr(4, n) drop the header and keep n bytes of the body, and
        // RegistroBiff then gives them a header that agrees with the shorter size. In the text
        // with an odd size, 5 characters of two bytes are announced and 3 bytes follow; its length
        // is given by hand because the literal holds nulls.
        const std::string cortos[][2] = {
            {"formula_corta.xls", RegistroBiff(0x0006, formula().substr(4, 20))},
            {"formula_cce.xls", cceLargo},
            {"cadena_corta.xls", formula() + CadenaBiff("ab").replace(4, 1, "\x32")},
            {"cadena_impar.xls", formula() + RegistroBiff(0x0207, std::string("\x05\x00\x01\x61\0b", 6))},
            {"boolerr_corto.xls", RegistroBiff(0x0205, BoolErrBiff(0, 0, 1, false).substr(4, 7))},
        };
        // A good number cell follows each short record, so a reader that ran past the record's end
        // would find bytes there and could take them for part of it.
        for (const auto& [name, records] : cortos) {
            WriteAll(dir.file(name), CompuestoXlsPrueba(FlujoXlsPrueba(records + NumeroBiff(1, 0, 7), 2, 1)));
            bad.push_back(dir.file(name));
        }
    }

    // A FIFO never gets a writer: opening it must not wait for one.
    for (const char* name : {"fifo.xls", "fifo.xlsx"}) {
        // Opening a FIFO to read normally waits for a writer. If that happened here the test would
        // hang in the loop below instead of failing.
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
        bad.push_back(dir.file(name));
    }

    // A compound file whose directory gives the workbook stream's name a length far past its
    // field: the .xls reading library would read on past it.
    {
        std::string bytes = ReadAll(dir.file("bueno.xls"));
        // The name as the compound file stores it, two bytes a letter: 8 letters give 16 bytes.
        // The length is given explicitly because the literal would otherwise end at its first
        // null.
        const std::string name("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
        const std::size_t entry = bytes.find(name);
        ASSERT_NE(entry, std::string::npos);
        // In a directory entry the name takes up 64 bytes and its length the next two. Both bytes
        // at FF announce 65535 bytes of name.
        bytes[entry + 64] = '\xFF';
        bytes[entry + 65] = '\xFF';
        WriteAll(dir.file("directorio.xls"), bytes);
        TvrnCustomTextFile f;
        const std::string message = MessageOf([&] { f.Open(dir.file("directorio.xls")); });
        // Two outcomes are right: the workbook opens, as the rest of it is whole, or it is refused
        // with the usual message. Another exception, or a crash, is not.
        EXPECT_TRUE(message == "(no exception)" || message.starts_with("No es posible leer el libro")) << message;
    }
    // A date cell past the year 9999: the library would count it out day by day, for seconds; it
    // shows as its number.
    {
        std::string bytes = ReadAll(dir.file("bueno.xls"));
        // The day number 45356 is 05/03/2024, the date in the sample. It is searched for by its
        // eight bytes in memory, which match those in the file on a little-endian machine. Its
        // replacement has the same size, so nothing else in the file moves.
        double serial = 45356, lejos = 2e9;
        const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&serial), sizeof serial));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, sizeof lejos, reinterpret_cast<const char*>(&lejos), sizeof lejos);
        WriteAll(dir.file("lejos.xls"), bytes);
        EXPECT_EQ(WorkbookLines(dir.file("lejos.xls"), {"1=7", "1.1=3"}).front(),
                  "|1|\"Compañía «Á»\"|-1234|1234567.891|2000000000|07:08:09|\"nota\"|-0.5");
    }

    // The text after the colon tells the cause and depends on the damage, so only the part before
    // it is compared. A refused file must also leave the object closed.
    for (const auto& path : bad) {
        TvrnCustomTextFile f;
        const std::string message = MessageOf([&] { f.Open(path); });
        EXPECT_TRUE(message.starts_with("No es posible leer el libro \"" + path + "\": ")) << message;
        EXPECT_FALSE(f.Abierto()) << path;
    }
    TvrnCustomTextFile f;
    // A name with nothing behind it is reported as a missing file and not as a workbook that
    // cannot be read, so the two causes can be told apart.
    EXPECT_EQ(MessageOf([&] { f.Open(dir.file("no_existe.xlsx")); }), "No es posible encontrar el archivo.");
}
