/*
 * Exercises a bag of ordered NAME=value lines, in memory and through files. A name's precedence is
 * one more line in the same list, so it counts, travels with the text and survives deletion of the
 * name. Lookups, replacement and the choice of a default value work on those lines, and objects
 * can hang from them under their own ownership rules. The file tests cover encodings, modes, links
 * and refused paths, and the last test covers a separate error record.
 */
#include "ParametrosCapturaVrn.h"
#include "ParametrosErrorVrn.h"
#include "EndlessFiles.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

// Stands in a stored line for one line break. The escape \x1E ends at the v because that is no hex
// digit; a letter from a to f there would be taken into the number.
const std::string kMarca = "\x1Evrn\x1F";

// Counts its living instances in the caller's variable, so a test sees when the bag frees an
// object.
struct Contado : TObject {
    explicit Contado(int& vivos) : vivos(vivos) { ++vivos; }
    ~Contado() override { --vivos; }
    int& vivos;
};

} // namespace

TEST(ParametrosCaptura, LineBreaksInValuesStayOnOneLine) {
    TvrnParametrosCaptura p;
    p.SetParamValue("NOTA", "a\r\nb\rc\nd");
    ASSERT_EQ(p.Count(), 1);
    // CR LF is one break, not two: the three breaks give three marks. Reading turns each mark into
    // CR LF, so the original kind of break is lost.
    EXPECT_EQ(p.Line(0), "NOTA=a" + kMarca + "b" + kMarca + "c" + kMarca + "d");
    EXPECT_EQ(p.GetParamValue("NOTA"), "a\r\nb\r\nc\r\nd");
    // The value may hold "=": the name ends at the first one.
    p.SetParamValue("CADENA", "x=1;y=2");
    EXPECT_EQ(p.GetParamValue("CADENA"), "x=1;y=2");
    EXPECT_EQ(p.GetParamName(1), "CADENA");
}

TEST(ParametrosCaptura, ReplacingKeepsPositionAndEmptyValueKeepsLine) {
    TvrnParametrosCaptura p;
    p.SetParamValue("A", "1");
    p.SetParamValue("B", "2");
    p.SetParamValue("a", "3"); // names are case-blind by default: replaces A in place
    p.SetParamValue("B", "");
    // The empty value leaves "B=" in the list, which is why B still exists afterwards.
    EXPECT_EQ(p.GetParamsText(), "A=3\r\nB=\r\n");
    EXPECT_TRUE(p.ParamExists("b"));
    EXPECT_EQ(p.GetParamValue("nombre_inexistente"), "");

    p.SetCaseSensitive(true);
    // The switch applies to lines already stored: "a" no longer finds "A", so the next set appends
    // a third line instead of replacing the first.
    EXPECT_FALSE(p.ParamExists("a"));
    p.SetParamValue("a", "4");
    EXPECT_EQ(p.Count(), 3);
    EXPECT_EQ(p.GetParamValue("A"), "3");
}

TEST(ParametrosCaptura, Precedence) {
    TvrnParametrosCaptura p;
    p.SetParamValue("X", "1", "P");
    EXPECT_EQ(p.GetParamsText(), "X=1\r\n@Pre:X=P\r\n");
    // The precedence line counts as an entry of its own.
    EXPECT_EQ(p.Count(), 2);
    EXPECT_EQ(p.GetParamPrecedencia("X"), "P");
    // The name of the precedence line, or the index of the value's line, leads to the same answer.
    EXPECT_EQ(p.GetParamPrecedencia("@Pre:X"), "P");
    EXPECT_EQ(p.GetParamPrecedencia(0), "P");
    p.SetParamValue("Y", "2");
    // Y has no precedence line, so the default answers. It is looked up on reading, and changing
    // it changes the result for Y.
    EXPECT_EQ(p.GetParamPrecedencia("Y"), "U");
    p.SetPrecedenciaDefault("P");
    EXPECT_EQ(p.GetParamPrecedencia("Y"), "P");

    try {
        // Unlike names, precedence letters depend on case: "U" is accepted elsewhere, "u" is not.
        p.SetParamPrecedencia("Y", "u");
        FAIL() << "lower-case precedence accepted";
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en TvrnParametrosCaptura.SetParamPrecedencia, la precedencia es incorrecta.");
    }
    try {
        p.SetParamPrecedencia("Z", "P");
        FAIL() << "precedence for a missing name accepted";
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en TvrnParametrosCaptura.SetParamPrecedencia, el parámetro Z no existe.");
    }
}

TEST(ParametrosCaptura, CalcParamDefault) {
    TvrnParametrosCaptura p;
    // The stored value @null, in whatever case, gives an empty default even with precedence P.
    // Otherwise P prefers the stored value and U the last typed one, and each falls back to the
    // other when its choice is empty: PRE_U gives "tecleado" for "tecleado" but "guardado" for "".
    p.SetParamValue("NULO", "@nUlL", "P");
    p.SetParamValue("PRE_P", "guardado", "P");
    p.SetParamValue("PRE_P_VACIO", "", "P");
    p.SetParamValue("PRE_U", "guardado", "U");
    p.SetParamValue("SIN_PRE", "guardado");
    struct Case {
        const char* name;
        const char* ultimo;
        const char* expected;
    } cases[] = {
        {"NULO", "tecleado", ""},
        {"PRE_P", "tecleado", "guardado"},
        {"PRE_P_VACIO", "tecleado", "tecleado"},
        {"PRE_U", "tecleado", "tecleado"},
        {"PRE_U", "", "guardado"},
        {"SIN_PRE", "tecleado", "tecleado"},
        {"AUSENTE", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.CalcParamDefault(c.name, c.ultimo), c.expected) << c.name << " / " << c.ultimo;
}

TEST(ParametrosCaptura, IndexErrorsAndDelete) {
    TvrnParametrosCaptura p;
    p.SetParamValue("A", "1", "P");
    // A and its precedence line make Count() 2, so the valid indexes are 0 and 1, and both -1 and
    // 2 must raise.
    for (int bad : {-1, p.Count()}) {
        try {
            p.GetParamName(bad);
            FAIL() << bad;
        } catch (const EVrnError& e) {
            EXPECT_STREQ(e.what(), "Error en TvrnParametrosCaptura. Indice fuera de rango.");
        }
    }
    p.DeleteParam("a");
    EXPECT_FALSE(p.ParamExists("A"));
    EXPECT_EQ(p.GetParamsText(), "@Pre:A=P\r\n"); // the precedence line stays
    // Deleting a missing name does nothing and raises nothing.
    p.DeleteParam("no-existe");
    EXPECT_EQ(p.Count(), 1);
}

TEST(ParametrosCaptura, AttachedObjectsAreFreedOnlyByClearTrueAndDestruction) {
    // Declared outside the block because the objects' destructors write to it while the bag is
    // being destroyed.
    int vivos = 0;
    {
        TvrnParametrosCaptura p;
        auto* a = new Contado(vivos);
        p.SetParamObject("OBJ", a);
        // Attaching an object to a new name creates its line with an empty value.
        EXPECT_EQ(p.GetParamsText(), "OBJ=\r\n");
        EXPECT_EQ(p.GetParamObject("obj"), a);
        EXPECT_EQ(p.GetParamObject(0), a);
        EXPECT_EQ(p.GetParamObject("otro"), nullptr);

        auto* b = new Contado(vivos);
        p.SetParamObject("OBJ", b); // a is not freed: it goes back to the caller
        EXPECT_EQ(vivos, 2);
        delete a;

        // Drops the lines but leaves b alive, so it can be attached again; the count is 1 because
        // a was deleted above.
        p.Clear(false);
        EXPECT_EQ(vivos, 1);
        p.SetParamObject("OBJ", b);
        p.Clear(true);
        EXPECT_EQ(vivos, 0);

        p.SetParamObject("OTRO", new Contado(vivos));
        EXPECT_EQ(vivos, 1);
    }
    EXPECT_EQ(vivos, 0);
}

TEST(ParametrosCaptura, ParamsTextSplitsAtEveryLineBreakKind) {
    TvrnParametrosCaptura p;
    p.SetParamsText("A=1\r\nB=2\rC=3\nD=4\r\n\r\nsin igual");
    // A to D, the empty line between the two CR LF pairs, and the last line, which needs no
    // closing break.
    ASSERT_EQ(p.Count(), 6);
    EXPECT_EQ(p.GetParamValue("D"), "4");
    EXPECT_EQ(p.Line(4), "");
    EXPECT_EQ(p.GetParamName(5), ""); // a line without "=" has no name
    p.SetParamsText("");
    // Empty text gives no lines, not one empty line.
    EXPECT_EQ(p.Count(), 0);
}

TEST(ParametrosCaptura, SaveAndLoadFiles) {
    ScratchDir dir;
    const std::string f = dir.file("conf.txt");

    TvrnParametrosCaptura vacia;
    std::string msg = "intacto";
    // Earlier content in the file shows that a refused save does not truncate it.
    WriteAll(f, "previo");
    EXPECT_FALSE(vacia.SaveToFile(f, msg));
    EXPECT_EQ(msg, "No fue posible guardar el archivo, debido a que la lista de parámetros se encuentra vacía");
    EXPECT_EQ(ReadAll(f), "previo");

    TvrnParametrosCaptura p;
    p.SetParamValue("EMPRESA", "Compañía €");
    p.SetParamValue("NOTA", "a\nb", "P");
    msg = "intacto";
    ASSERT_TRUE(p.SaveToFile(f, msg));
    // Success leaves the message as the caller had it, so the return value has to be tested, not
    // the text.
    EXPECT_EQ(msg, "intacto");
    // Files are written in Windows-1252, where the euro sign is 0x80. The literal is split after
    // \xED because the next letter, a, is a hex digit and would join the escape.
    EXPECT_EQ(ReadAll(f), "EMPRESA=Compa\xF1\xED" "a \x80\r\nNOTA=a" + kMarca + "b\r\n@Pre:NOTA=P\r\n");

    TvrnParametrosCaptura q;
    // Loading replaces the content: this entry must be gone afterwards.
    q.SetParamValue("VIEJO", "x");
    ASSERT_TRUE(q.LoadFromFile(f));
    EXPECT_EQ(q.GetParamsText(), p.GetParamsText());
    EXPECT_EQ(q.GetParamValue("NOTA"), "a\r\nb");

    // Byte-order marks decide the encoding when present.
    WriteAll(f, "\xEF\xBB\xBF" "A=año\r\n");
    q.LoadFromFile(f);
    EXPECT_EQ(q.GetParamValue("A"), "año");
    // UTF-16 little-endian: two bytes of mark and three characters of two bytes make 8. The length
    // is given because the text holds zero bytes and would otherwise stop after the A.
    WriteAll(f, std::string("\xFF\xFE" "A\0=\0\xF1\0", 8));
    q.LoadFromFile(f);
    EXPECT_EQ(q.GetParamValue("A"), "ñ");

    EXPECT_THROW(q.LoadFromFile(dir.file("no-existe.txt")), EVrnError);
    EXPECT_EQ(q.GetParamValue("A"), "ñ"); // a failed load leaves the bag as it was
}

TEST(ParametrosCaptura, SaveKeepsTheModeOfAnExistingFileAndGivesNewOnesTheAskedMode) {
    ScratchDir dir;
    TvrnParametrosCaptura p;
    p.SetParamValue("A", "1");
    std::string msg;
    const std::string nuevo = dir.file("nuevo.conf");
    ASSERT_TRUE(p.SaveToFile(nuevo, msg, 0600));
    struct stat st {};
    ASSERT_EQ(::stat(nuevo.c_str(), &st), 0);
    // The mode argument applies here because the file is new; below, the existing file keeps 0640
    // although 0600 is asked again.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::chmod(nuevo.c_str(), 0640);
    ASSERT_TRUE(p.SaveToFile(nuevo, msg, 0600));
    ASSERT_EQ(::stat(nuevo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A missing folder raises, while an empty bag just returns false.
    EXPECT_THROW(p.SaveToFile(dir.file("falta/carpeta.conf"), msg), EVrnError);
}

TEST(ParametrosCaptura, SaveThroughALinkWritesItsTargetAndTheLinkStays) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    fs::create_directory(dir.file("real"));
    fs::create_directory(dir.file("enlaces"));
    const std::string destino = dir.file("real/config.cfg");
    WriteAll(destino, "VIEJO=1\r\n");
    ASSERT_EQ(::chmod(destino.c_str(), 0640), 0);
    // A relative link to the target, and a second link to the first: the chain is followed.
    fs::create_symlink("../real/config.cfg", dir.file("enlaces/config.cfg"));
    fs::create_symlink(dir.file("enlaces/config.cfg"), dir.file("otro.cfg"));

    TvrnParametrosCaptura p;
    p.SetParamValue("EMPRESA", "Compañía");
    std::string msg;
    for (const std::string& enlace : {dir.file("enlaces/config.cfg"), dir.file("otro.cfg")}) {
        SCOPED_TRACE(enlace);
        ASSERT_TRUE(p.SaveToFile(enlace, msg, 0600));
        EXPECT_TRUE(fs::is_symlink(enlace));
        EXPECT_TRUE(fs::is_symlink(dir.file("enlaces/config.cfg")));
        EXPECT_EQ(fs::read_symlink(dir.file("enlaces/config.cfg")), "../real/config.cfg");
        EXPECT_EQ(ReadAll(destino), "EMPRESA=Compa\xF1\xED" "a\r\n");
        struct stat st {};
        // lstat does not follow links, so a link put in the target's place would show here.
        ASSERT_EQ(::lstat(destino.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The temporary file went beside the target and is gone; nothing is left beside the links.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("real")), {}), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("enlaces")), {}), 1);
        // Puts the old content back, so the second pass cannot succeed on what the first one
        // wrote.
        WriteAll(destino, "VIEJO=1\r\n");
    }

    // A dangling link: the file it names is created, with the asked mode, and the link stays.
    fs::create_symlink("nuevo.cfg", dir.file("real/colgante.cfg"));
    ASSERT_TRUE(p.SaveToFile(dir.file("real/colgante.cfg"), msg, 0600));
    EXPECT_TRUE(fs::is_symlink(dir.file("real/colgante.cfg")));
    // The relative name in the link is resolved from the link's own folder, so the new file
    // appears in real.
    EXPECT_EQ(ReadAll(dir.file("real/nuevo.cfg")), "EMPRESA=Compa\xF1\xED" "a\r\n");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("real/nuevo.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A loop of links is an error; neither link is replaced.
    fs::create_symlink(dir.file("b.cfg"), dir.file("a.cfg"));
    fs::create_symlink(dir.file("a.cfg"), dir.file("b.cfg"));
    EXPECT_THROW(p.SaveToFile(dir.file("a.cfg"), msg), EVrnError);
    EXPECT_TRUE(fs::is_symlink(dir.file("a.cfg")));
    EXPECT_TRUE(fs::is_symlink(dir.file("b.cfg")));
}

TEST(ParametrosCaptura, ABagFileThatIsNoRegularFileIsRefusedAtOnce) {
    ScratchDir dir;
    for (const std::string& f : vrntest::MakeEndlessFiles(dir.path())) {
        SCOPED_TRACE(f);
        // 0: refused like a file that cannot be read, the bag as it was.
        const auto leido = vrntest::ResultWithin(std::chrono::seconds(5), [&] {
            TvrnParametrosCaptura p;
            p.SetParamValue("A", "1");
            try {
                p.LoadFromFile(f);
            } catch (const EVrnError&) {
                // 2 means that the load raised but changed the bag; 1, below, that it did not
                // raise.
                return p.GetParamsText() == "A=1\r\n" ? 0 : 2;
            }
            return 1;
        });
        // The optional must hold 0; an empty one compares unequal and fails too.
        EXPECT_EQ(leido, std::optional<int>(0));
    }
}

TEST(ParametrosError, ClearGivesTheStartingValues) {
    TvrnParametrosError e;
    EXPECT_FALSE(e.OcurrioError());
    EXPECT_EQ(e.CodigoError(), -1);
    // Moves the four fields off their starting values, so one that Clear left alone would show.
    e.SetOcurrioError(true);
    e.SetCodigoError(5);
    e.SetMensajeError("m");
    e.SetTextoExcepcion("t");
    e.Clear();
    EXPECT_FALSE(e.OcurrioError());
    EXPECT_EQ(e.MensajeError(), "");
    EXPECT_EQ(e.TextoExcepcion(), "");
    EXPECT_EQ(e.CodigoError(), -1);
}
