#include "CustomTextFileVrn.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

constexpr const char* kCerrado = "Se intentó leer en archivo de texto cerrado";

template <typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// Both ends of a pipe, closed at the end of the test.
struct Pipe {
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
        fd[0] = -1;
    }
    void CloseWrite() {
        if (fd[1] >= 0)
            ::close(fd[1]);
        fd[1] = -1;
    }
    std::string ReadEverything() {
        CloseWrite();
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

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
    auto WL = [](std::string s) -> Step { return [s](TvrnCustomTextFile& f) { f.WriteLine(s); }; };
    auto W = [](std::string s) -> Step { return [s](TvrnCustomTextFile& f) { f.Write(s); }; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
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
        EXPECT_EQ(ReadAll(path), c.bytes) << c.name;
    }
}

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
    f.SetEsImportado(true);
    f.CreaArch(dir.file("imp.txt"));
    f.WriteLine("año");
    f.Close(false);
    EXPECT_EQ(ReadAll(dir.file("imp.txt")), "a\xF1o\r\n");

    f.SetEsImportado(false);
    f.CreaArch(dir.file("borrar.txt"));
    f.WriteLine("x");
    f.Close(true);
    EXPECT_FALSE(std::filesystem::exists(dir.file("borrar.txt")));
    // Only the imported file is left: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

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

TEST(CustomTextFile, ALinkPlantedAtANewFilesNameIsRefusedAndItsTargetStaysUntouched) {
    namespace fs = std::filesystem;
    ScratchDir dir;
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
        EXPECT_EQ(MessageOf([&] { f.CreaArch(dir.file(nombre)); }), "Error al tratar de crear: " + dir.file(nombre));
        EXPECT_FALSE(f.Abierto());
        EXPECT_EQ(MessageOf([&] { f.WriteLine("a"); }), kCerrado);
        f.Close();
    }
    EXPECT_EQ(ReadAll(destino), "contenido ajeno\n");
    EXPECT_EQ(fs::status(destino).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(dir.file("real/nuevo.txt")));
    EXPECT_TRUE(fs::is_symlink(dir.file("enlace.txt")));
    EXPECT_TRUE(fs::is_symlink(dir.file("colgante.txt")));
}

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

TEST(CustomTextFile, WritingWhileClosedOrUncreatableRaises) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    EXPECT_EQ(MessageOf([&] { f.Write("x"); }), kCerrado);
    EXPECT_EQ(MessageOf([&] { f.WriteLine("x"); }), kCerrado);
    EXPECT_EQ(MessageOf([&] { f.GetLine(); }), kCerrado);
    EXPECT_EQ(MessageOf([&] { f.ReadChar(); }), kCerrado);
    EXPECT_EQ(f.GetText(), "");
    f.Close(); // nothing open: nothing happens

    const std::string missing = dir.file("no/existe.txt");
    EXPECT_EQ(MessageOf([&] { f.CreaArch(missing); }), "Error al tratar de crear: " + missing);
    EXPECT_FALSE(f.Abierto());

    f.CreaArch(dir.file("a.txt"));
    f.Close();
    EXPECT_EQ(MessageOf([&] { f.WriteLine("tarde"); }), kCerrado);
}

TEST(CustomTextFile, WorkbooksAreRefusedAndNothingIsWritten) {
    ScratchDir dir;
    WriteAll(dir.file("datos.xlsx"), "PK...");
    TvrnCustomTextFile f;
    for (const char* name : {"reporte.xls", "reporte.xlsx", "datos.xlsx"}) {
        std::string path = dir.file(name);
        EXPECT_THROW(f.CreaArch(path), EVrnError) << name;
        EXPECT_FALSE(f.Abierto());
        EXPECT_THROW(f.Open(path), EVrnError) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("reporte.xls")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("reporte.xlsx")));
    EXPECT_EQ(ReadAll(dir.file("datos.xlsx")), "PK...");
    EXPECT_TRUE(MessageOf([&] { f.CreaArch(dir.file("r.xls")); }).starts_with("Error al tratar de crear: "));

    // The extension decides exactly, with its case: these are plain text files.
    f.CreaArch(dir.file("R.XLS"));
    f.WriteLine("texto");
    f.Close();
    EXPECT_EQ(ReadAll(dir.file("R.XLS")), "texto");
}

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
    EXPECT_NE(::fcntl(out.fd[1], F_GETFD), -1); // the process's descriptor stays open
    EXPECT_EQ(out.ReadEverything(), "Compañía 5 €\nsin salto y fin\n");
}

TEST(CustomTextFile, StandardOutputGetsNoCarriageReturn) {
    Pipe out;
    TvrnCustomTextFile f;
    f.SetStandardOutput(out.fd[1]);
    f.CreaArch("");
    // A several-line text (lines joined by CR LF, a lone CR too), a CR LF split between two
    // writes, and plain lines.
    f.WriteLine("No fue posible iniciar el proceso.\r\nIndique una opción:\r\n-Recolectar basura\rfin");
    f.Write("parte\r");
    f.Write("\notra");
    f.WriteLine("");
    f.WriteLine("");
    f.Close();
    const std::string salida = out.ReadEverything();
    EXPECT_EQ(salida.find('\r'), std::string::npos) << salida;
    EXPECT_EQ(salida, "No fue posible iniciar el proceso.\nIndique una opción:\n-Recolectar basura\nfin\n"
                      "parte\notra\n\n");
}

TEST(CustomTextFile, AFileKeepsItsCarriageReturns) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    f.CreaArch(dir.file("log.txt"));
    f.WriteLine("uno\r\ndos");
    f.WriteLine("tres");
    f.Close();
    EXPECT_EQ(ReadAll(dir.file("log.txt")), "uno\r\ndos\r\ntres");
}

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
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TvrnCustomTextFile f;
    f.CreaArch("/dev/full");
    try {
        f.WriteLine("x");
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOSPC);
    }
    f.Close(); // returns: a device is never read back nor replaced
    EXPECT_FALSE(f.Abierto());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// ---------------------------------------------------------------------------------------------
// Reading.

TEST(CustomTextFile, AnsiAndUtf8WithOrWithoutByteOrderMarkReadAlike) {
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
        WriteAll(dir.file("in.txt"), c.bytes + "\r\nsegunda");
        TvrnCustomTextFile f;
        f.Open(dir.file("in.txt"));
        EXPECT_EQ(ReadLines(f), (std::vector<std::string>{expected, "segunda"})) << c.name;
    }
}

TEST(CustomTextFile, EveryRepairedCharacterSurvivesAUtf8FileReadLineByLine) {
    const std::string all = "á é í ó ú Á É Ó Ú ñ Ñ ü Ü ¿ ¡ « » € £ ¥ ª • … ™ © ® Ç ß ¢ ¾ ¼ ½ º ý Ý Í";
    ScratchDir dir;
    WriteAll(dir.file("u.txt"), all);
    TvrnCustomTextFile f;
    f.Open(dir.file("u.txt"));
    EXPECT_EQ(f.GetLine(), all);
}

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
    for (const auto& c : cases)
        EXPECT_EQ(ReparaCaracteres(c.in), c.out) << c.in;
}

TEST(CustomTextFile, LineEndsAndTheEndOfTheInput) {
    struct Case {
        const char* name;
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
        EXPECT_FALSE(f.EndOfFile());
        EXPECT_EQ(ReadLines(f), c.lines) << c.name;
        EXPECT_EQ(f.NumLineaActual(), static_cast<int>(c.lines.size())) << c.name;
        EXPECT_TRUE(f.EndOfFile());
        EXPECT_EQ(f.GetLine(), "");
    }
}

TEST(CustomTextFile, ReadingPastTheEndRaisesWhenAsked) {
    ScratchDir dir;
    WriteAll(dir.file("a.txt"), "uno\r\n");
    TvrnCustomTextFile f;
    f.Open(dir.file("a.txt"), true);
    EXPECT_EQ(f.GetLine(), "uno");
    EXPECT_EQ(MessageOf([&] { f.GetLine(); }), "Se intentó leer más allá del fin de archivo");
    EXPECT_TRUE(f.EndOfFile());
    EXPECT_THROW(f.GetRegistro(), EVrnError);
    EXPECT_THROW(f.WriteLine("x"), EInOutError); // open for reading, not writing
}

TEST(CustomTextFile, OpenFailuresAndClosingAReadFileLeavesItUntouched) {
    ScratchDir dir;
    TvrnCustomTextFile f;
    EXPECT_EQ(MessageOf([&] { f.Open(dir.file("falta.txt")); }), "No es posible encontrar el archivo.");
    EXPECT_EQ(MessageOf([&] { f.Open(dir.path()); }), "No es posible encontrar el archivo.");
    EXPECT_FALSE(f.Abierto());

    const std::string bytes = "\xEF\xBB\xBF" "año\nsegunda\r\n";
    WriteAll(dir.file("in.txt"), bytes);
    f.Open(dir.file("in.txt"));
    EXPECT_EQ(f.GetLine(), "año");
    EXPECT_EQ(f.GetText(), "ï»¿aÃ±o\r\nsegunda"); // the bytes, as the code page reads them
    EXPECT_EQ(f.GetLine(), "segunda");
    f.Close();
    EXPECT_EQ(f.NumLineaActual(), 0);
    EXPECT_EQ(ReadAll(dir.file("in.txt")), bytes);

    f.Open(dir.file("in.txt"));
    f.Close(true);
    EXPECT_FALSE(std::filesystem::exists(dir.file("in.txt")));
}

TEST(CustomTextFile, ReadCharGivesEveryCharacterThenNull) {
    ScratchDir dir;
    WriteAll(dir.file("c.txt"), "a\xF1\r\n\x80");
    TvrnCustomTextFile f;
    f.Open(dir.file("c.txt"));
    std::u32string seen;
    while (!f.EndOfFile())
        seen += f.ReadChar();
    EXPECT_EQ(seen, U"añ\r\n€");
    EXPECT_EQ(f.ReadChar(), U'\0');
}

TEST(CustomTextFile, StandardInputTakesUtf8AndFallsBackToAnsi) {
    Pipe in;
    const std::string bytes = "Compañía €\r\nA\xF1o\n";
    ASSERT_EQ(::write(in.fd[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    in.CloseWrite();
    TvrnCustomTextFile f;
    f.SetStandardInput(in.fd[0]);
    f.Open("");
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
    bool operator==(const Split&) const = default;
};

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
    f.Open(dir.file("r.txt"));
    EXPECT_TRUE(f.GetRegistro()) << line;
    Split s{f.ClaveReg(), f.Tokens()};
    f.Close();
    return s;
}

} // namespace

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
        f.SetDelimitador(c.delim);
        f.SetCalificadorTexto(c.qual);
        EXPECT_EQ(SplitLine(f, c.line), c.out) << "[" << c.delim << "][" << c.qual << "] " << c.line;
    }
}

TEST(CustomTextFile, RecordKeyMap) {
    TvrnCustomTextFile f;
    f.SetMapearClavesReg(true);
    f.MapaClavesReg() = {"H=ENCABEZADO", "D=DETALLE", "ñ=EÑE"};
    EXPECT_EQ(SplitLine(f, "Hx,y"), (Split{"ENCABEZADO", {"x", "y"}}));
    EXPECT_EQ(SplitLine(f, "d1"), (Split{"DETALLE", {"1"}})); // names compare without case
    EXPECT_EQ(SplitLine(f, "ñ"), (Split{"EÑE", {}}));
    EXPECT_EQ(SplitLine(f, "|K|a"), (Split{"K", {"a"}})); // a key between bars needs no map
    EXPECT_EQ(MessageOf([&] { SplitLine(f, "Xq"); }),
              "Error en CustomTextFile: marca de registro no indicada en mapa: X");
}

TEST(CustomTextFile, FixedZoneRecords) {
    TvrnCustomTextFile f;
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
    EXPECT_EQ(SplitLine(f, "ñoé12"), (Split{"1", {"ñoé"}}));
    EXPECT_EQ(SplitLine(f, "|2|abcd"), (Split{"2", {"a", "bc"}}));
    EXPECT_EQ(MessageOf([&] { SplitLine(f, "|9|abc"); }),
              "Error en CustomTextFile: tipo de registro no indicado: 9");

    f.AddToken("2", 2, true); // starts the type's zones over
    EXPECT_EQ(SplitLine(f, "|2|abcd"), (Split{"2", {"ab"}}));

    f.SetMapearClavesReg(true);
    f.MapaClavesReg() = {"A=2"};
    EXPECT_EQ(SplitLine(f, "Axyz"), (Split{"2", {"xy"}}));
    EXPECT_THROW(f.AddToken("3", -1, true), EVrnError);
}

TEST(CustomTextFile, GetRegistroSkipsEmptyLinesAndCountsRecords) {
    struct Completing : TvrnCustomTextFile {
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
    EXPECT_EQ(f.NumLineaActual(), 2);
    EXPECT_EQ(f.NumRegistroActual(), 1);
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
        int index;
        std::string out;
    } cases[] = {
        {"reporte", 1, "reporte.txt"},       {"reporte", 3, "reporte.xls"},
        {"reporte", 4, "reporte.xlsx"},      {"reporte.txt", 3, "reporte.txt"},
        {"reporte.xls", 1, "reporte.xls"},   {"reporte.csv", 4, "reporte.csv.txt"},
        {"reporte.TXT", 1, "reporte.TXT.txt"}, {"dir.v2/reporte", 3, "dir.v2/reporte.xls"},
    };
    for (auto c : cases) {
        TvrnCustomTextFile::AsignaExtension(c.name, c.index);
        EXPECT_EQ(c.name, c.out);
    }
}
