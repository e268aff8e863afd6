/*
 * Exercises a registry-like store kept in an XML file: key paths become nested elements and values
 * become their text. Writes change a document in memory, and closing a key opened for creation,
 * switching the root key or destroying the object brings them to disk, with the previous content
 * kept as a history copy. Many tests therefore write in an inner block and then read the file, or
 * open a second TxmlRegistry on it. Further tests cover damaged, too deep or unreadable files, and
 * how root keys and environment variables choose the file and section.
 */
#include "XmlRegistryVrn.h"

#include "EndlessFiles.h"
#include "EnvGuard.h"
#include "ScratchDir.h"
#include "ShellFoldersVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrn;
using vrntest::EnvGuard;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

bool FileExists(const std::string& p) { return std::filesystem::exists(p); }

// Built from a path fixed at compile time, so the tests do not depend on the folder they are
// started in.
std::string GoldenPath() { return std::string(VRN_TEST_SOURCE_DIR) + "/fixtures/xml/ProgramData.golden.xml"; }

// The writes whose bytes the golden file holds.
void EscribeDatosDelGolden(TxmlRegistry& reg) {
    // A failed ASSERT leaves only this helper, not the calling test; the caller then sees the
    // difference in the bytes.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Varenta\\Conexiones\\Servidor 1", true));
    reg.WriteInteger("Tipo de acceso", 0);
    reg.WriteString("Nombre del servidor", "srv/3051");
    reg.WriteInteger("Protocolo", 0);
    reg.WriteString("Directorio de datos", "/var/lib/varenta/");
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey("\\Software\\Varenta\\Conexiones\\Local", true));
    reg.WriteInteger("Tipo de acceso", 1);
    reg.WriteString("Nombre del servidor", "");
    reg.WriteInteger("Protocolo", 0);
    reg.WriteString("Directorio de datos", "C:\\Datos\\");
    reg.CloseKey();
    // Written without the leading backslash and with a doubled one: both are dropped, so this is
    // the key "\Software\Varenta\2026\Ventas\Forma Principal".
    ASSERT_TRUE(reg.OpenKey("Software\\\\Varenta\\2026\\Ventas\\Forma Principal", true));
    reg.WriteInteger("Left", -12);
    // The largest 32-bit signed integer, to check the upper end of the range.
    reg.WriteInteger("Top", 2147483647);
    reg.WriteBool("Maximizado", true);
    reg.WriteBool("Visible", false);
    reg.WriteFloat("Zoom", 1.25);
    reg.WriteString("Vacío", "");
    // Markup characters, quotes, a CR LF pair, a tab and a control character all have to come back
    // unchanged. The \x01 stands last because a hex escape also takes in the hex digits that
    // follow it.
    reg.WriteString("Especiales", "a<b & c>d \"q\" 'a'\r\nlínea\tfin\x01");
    reg.WriteString("Año ñ", "dos mil");
    reg.WriteString("Nº x/y", "raro");
    reg.WriteString("-guion", "inicio inválido");
    // Text of blanks alone is easily lost, since XML parsers often drop it as layout.
    reg.WriteString("Blancos", "  ");
    reg.CloseKey();
    // This root key has no section of its own. The value lands in the shared "Unknown" section,
    // where another test finds it through HKEY_CLASSES_ROOT.
    reg.SetRootKey(HKEY_USERS);
    ASSERT_TRUE(reg.OpenKey("\\Otra", true));
    reg.WriteString("Valor", "x");
    reg.CloseKey();
}

} // namespace

// The result starts with one backslash and does not end in one; a path without segments becomes an
// empty string. A segment that begins with a digit is wrapped in underscores, so "9a" becomes
// "_9a_" while "b9" stays.
TEST(XmlRegistry, NormalizeKeyPathWrapsDigitsAndDropsEmptySegments) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    } casos[] = {
        {"", ""},
        {"\\", ""},
        {"\\\\\\", ""},
        {"Software", "\\Software"},
        {"\\Software\\Varenta\\2026\\Ventas", "\\Software\\Varenta\\_2026_\\Ventas"},
        {"\\\\LocalMachine\\\\Software\\", "\\LocalMachine\\Software"},
        {"a\\\\\\b", "\\a\\b"},
        {"\\9a\\b9", "\\_9a_\\b9"},
        {"\\Con blanco\\x", "\\Con blanco\\x"}, // blanks are the storage's business
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TxmlRegistry::NormalizeKeyPath(c.entrada), c.esperado) << c.entrada;
}

// Replacement goes by character, not by byte: "º" takes two bytes in UTF-8 but gives one
// underscore, so "Nº x/y" becomes "N__x_y". Different names can share an element, as "a b" and
// "a_b" do. A name already wrapped, such as "_2026_", is not wrapped again.
TEST(XmlRegistry, ElementNameReplacesWhatAnXmlNameCannotHold) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    } casos[] = {
        {"Nombre del servidor", "Nombre_del_servidor"},
        {"2026", "_2026_"},
        {"_2026_", "_2026_"},
        {"Año ñ", "Año_ñ"},
        {"Nº x/y", "N__x_y"},       // º (U+00BA) and "/" are no name characters
        {"-guion", "_guion"},       // "-" may not begin a name
        {"a-b.c", "a-b.c"},
        {"x:y", "x_y"},             // no namespace prefixes
        {"tab\there", "tab_here"},
        {"é", "é"},
        {"\xff", "_"},              // a malformed byte
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TvrnAppXMLFileStorage::ElementName(c.entrada), c.esperado) << c.entrada;
}

// The search for ".xml" starts after the last slash, so a folder called "a.xml.d" keeps its name.
// A file name without ".xml" gets the history suffix appended.
TEST(XmlRegistry, HistoryFileNameReplacesTheFirstXmlOfTheFileNameOnly) {
    EXPECT_EQ(TvrnAppXMLFileStorage::HistoryFileName("/a/ProgramData.xml"), "/a/ProgramData.~001~");
    EXPECT_EQ(TvrnAppXMLFileStorage::HistoryFileName("/a.xml.d/ProgramData.xml"), "/a.xml.d/ProgramData.~001~");
    EXPECT_EQ(TvrnAppXMLFileStorage::HistoryFileName("/a/x.xml.xml"), "/a/x.~001~.xml");
    EXPECT_EQ(TvrnAppXMLFileStorage::HistoryFileName("/a/ajustes"), "/a/ajustes.~001~");
}

// Pins the file format: order, indentation, escaping and number text. A change to any of these
// breaks the comparison and also affects files already stored.
TEST(XmlRegistry, WritesGiveTheGoldenFileByteForByte) {
    ScratchDir dir;
    std::string f = dir.file("ProgramData.xml");
    {
        // The inner block destroys the registry before the file is read, so no write is still
        // pending.
        TxmlRegistry reg(f, "ProgramData");
        EscribeDatosDelGolden(reg);
    }
    std::string golden = ReadAll(GoldenPath());
    // Stops with the path if the golden file could not be read, instead of reporting a difference
    // in content.
    ASSERT_FALSE(golden.empty()) << GoldenPath();
    EXPECT_EQ(ReadAll(f), golden);

    // The same writes on a fresh file give the same bytes again.
    std::string f2 = dir.file("Otra.xml");
    {
        TxmlRegistry reg(f2, "ProgramData");
        EscribeDatosDelGolden(reg);
    }
    EXPECT_EQ(ReadAll(f2), golden);

    // Reading the golden file and writing it back changes nothing.
    std::string f3 = dir.file("Copia.xml");
    WriteAll(f3, golden);
    {
        TxmlRegistry reg(f3, "ProgramData");
        // Parsing and serialising must be exact inverses here, or opening an unchanged file and
        // saving it would alter its bytes.
        EXPECT_EQ(reg.XmlStorage().Serialize(), golden);
        EscribeDatosDelGolden(reg);
    }
    EXPECT_EQ(ReadAll(f3), golden);
}

// Starts from the golden file instead of from fresh writes, so writing and reading cannot hide the
// same mistake from each other.
TEST(XmlRegistry, GoldenFileReadsBackEveryValueExactly) {
    ScratchDir dir;
    std::string f = dir.file("ProgramData.xml");
    WriteAll(f, ReadAll(GoldenPath()));
    TxmlRegistry reg(f, "ProgramData");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Varenta\\2026\\Ventas\\Forma Principal", false));
    EXPECT_EQ(reg.ReadInteger("Left"), -12);
    EXPECT_EQ(reg.ReadInteger("Top"), 2147483647);
    EXPECT_TRUE(reg.ReadBool("Maximizado"));
    EXPECT_FALSE(reg.ReadBool("Visible"));
    // Exact equality is sound because 1.25 has an exact binary representation.
    EXPECT_EQ(reg.ReadFloat("Zoom"), 1.25);
    // An empty value still exists. ReadString alone could not tell it from a missing one, as both
    // give "".
    EXPECT_TRUE(reg.ValueExists("Vacío"));
    EXPECT_EQ(reg.ReadString("Vacío"), "");
    EXPECT_EQ(reg.ReadString("Especiales"), "a<b & c>d \"q\" 'a'\r\nlínea\tfin\x01");
    EXPECT_EQ(reg.ReadString("Año ñ"), "dos mil");
    EXPECT_EQ(reg.ReadString("Nº x/y"), "raro");
    EXPECT_EQ(reg.ReadString("Blancos"), "  ");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Varenta\\Conexiones\\Servidor 1", false));
    EXPECT_EQ(reg.ReadString("Nombre del servidor"), "srv/3051");
    EXPECT_EQ(reg.ReadString("Directorio de datos"), "/var/lib/varenta/");
    reg.SetRootKey(HKEY_CLASSES_ROOT); // any other root: the "Unknown" section
    ASSERT_TRUE(reg.OpenKey("Otra", false));
    EXPECT_EQ(reg.ReadString("Valor"), "x");
}

TEST(XmlRegistry, YearKeyIsTheDigitsBetweenUnderscoresUnderTheSection) {
    ScratchDir dir;
    std::string f = dir.file("ProgramData.xml");
    {
        TxmlRegistry reg(f, "ProgramData");
        reg.OpenKey("\\Software\\Varenta\\2026\\Ventas", true);
        reg.WriteString("Ancho", "800");
        reg.CloseKey();
        // CloseKey saves but does not forget the key: the current path remains, with the section
        // in front and the year wrapped.
        EXPECT_EQ(reg.CurrentPath(), "\\LocalMachine\\Software\\Varenta\\_2026_\\Ventas");
    }
    // The file is parsed here with pugixml directly, so the element layout is checked without help
    // from the registry's own lookup.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(f.c_str()));
    pugi::xml_node v = doc.first_element_by_path("/ProgramData/LocalMachine/Software/Varenta/_2026_/Ventas/Ancho");
    ASSERT_TRUE(v);
    EXPECT_STREQ(v.text().get(), "800");

    TxmlRegistry reg(f, "ProgramData");
    EXPECT_TRUE(reg.OpenKey("\\Software\\Varenta\\2026\\Ventas", false));
    // Opening without the create flag fails for a missing key instead of adding it.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Varenta\\2025\\Ventas", false));
    EXPECT_TRUE(reg.KeyExists("\\LocalMachine\\Software\\Varenta\\2026"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Varenta\\2026")); // a full path, section included
    reg.OpenKey("\\Software\\Varenta", false);
    std::vector<std::string> claves;
    reg.GetKeyNames(claves);
    // The underscores around the digits are taken off again, so callers see the name they used.
    EXPECT_EQ(claves, std::vector<std::string>{"2026"});
    EXPECT_TRUE(reg.HasSubKeys());
    reg.OpenKey("\\Software\\Varenta\\2026\\Ventas", false);
    EXPECT_FALSE(reg.HasSubKeys());
}

TEST(XmlRegistry, ValueNamesComeBackWithBlanksForUnderscores) {
    ScratchDir dir;
    TxmlRegistry reg(dir.file("p.xml"), "ProgramData");
    reg.OpenKey("\\Software\\Varenta\\Conexiones\\Mi Servidor", true);
    reg.WriteString("Nombre del servidor", "srv");
    reg.WriteString("Con_guion", "x");
    reg.CloseKey();
    std::vector<std::string> valores;
    reg.GetValueNames(valores);
    // The key is already closed and can still be listed. "Con_guion" does not return as written:
    // the file cannot tell an underscore from a blank.
    EXPECT_EQ(valores, (std::vector<std::string>{"Nombre del servidor", "Con guion"}));
    EXPECT_TRUE(reg.ValueExists("Nombre del servidor"));
    EXPECT_TRUE(reg.ValueExists("Nombre_del_servidor")); // the same element
    reg.OpenKey("\\Software\\Varenta\\Conexiones", false);
    std::vector<std::string> claves;
    reg.GetKeyNames(claves);
    EXPECT_EQ(claves, std::vector<std::string>{"Mi Servidor"});
    valores.assign(1, "basura");
    // Sub-keys are not reported as values, and the old contents of the vector are replaced.
    reg.GetValueNames(valores); // a key with sub-keys only
    EXPECT_TRUE(valores.empty());
}

TEST(XmlRegistry, MissingValuesReadAsTheirDefaultsAndBadTextRaises) {
    ScratchDir dir;
    TxmlRegistry reg(dir.file("p.xml"), "ProgramData");
    EXPECT_FALSE(reg.Exists());
    EXPECT_FALSE(reg.OpenKey("\\No\\Hay", false));
    // A missing boolean reads as true, unlike the zero and empty defaults of the other types.
    // Callers that want false must check ValueExists first.
    EXPECT_TRUE(reg.ReadBool("Nada"));
    EXPECT_EQ(reg.ReadInteger("Nada"), 0);
    EXPECT_EQ(reg.ReadString("Nada"), "");
    EXPECT_EQ(reg.ReadFloat("Nada"), 0.0);
    EXPECT_FALSE(reg.ValueExists("Nada"));

    reg.OpenKey("\\K", true);
    // An existing but empty value raises, whereas a missing one reads as 0. "2147483648" is one
    // more than a 32-bit signed integer holds.
    for (const char* malo : {"", "abc", "12x", " 1", "2147483648", "1.5"}) {
        reg.WriteString("Entero", malo);
        EXPECT_THROW(reg.ReadInteger("Entero"), EVrnError) << malo;
    }
    reg.WriteString("Entero", "+7");
    EXPECT_EQ(reg.ReadInteger("Entero"), 7);
    reg.WriteString("Entero", "-2147483648");
    // Written as a subtraction because 2147483648 does not fit an int, so the direct literal would
    // have a wider type.
    EXPECT_EQ(reg.ReadInteger("Entero"), -2147483647 - 1);
    reg.WriteString("Logico", "si");
    EXPECT_THROW(reg.ReadBool("Logico"), EVrnError);
    reg.WriteString("Logico", "False");
    EXPECT_FALSE(reg.ReadBool("Logico"));
    reg.WriteFloat("Real", 0.1);
    // The number is stored as short decimal text that still reads back as the same double.
    EXPECT_EQ(reg.ReadString("Real"), "0.1");
    EXPECT_EQ(reg.ReadFloat("Real"), 0.1);
}

// The second argument of OpenKey decides whether writes are kept: with false, the new value is
// visible to reads on this object but is left out of the save. Code that wants to store something
// has to open the key with true.
TEST(XmlRegistry, WriteAfterOpenWithoutCreateStaysInMemory) {
    ScratchDir dir;
    std::string f = dir.file("p.xml");
    {
        TxmlRegistry reg(f, "ProgramData");
        reg.OpenKey("\\K", true);
        reg.WriteString("A", "1");
        reg.CloseKey();
    }
    std::string antes = ReadAll(f);
    {
        TxmlRegistry reg(f, "ProgramData");
        EXPECT_TRUE(reg.OpenKey("\\K", false));
        reg.WriteString("A", "2");
        // The change is seen in memory although the file still holds "1".
        EXPECT_EQ(reg.ReadString("A"), "2");
        reg.CloseKey();
        EXPECT_EQ(ReadAll(f), antes);
    }
    EXPECT_EQ(ReadAll(f), antes); // nor by the destructor
}

TEST(XmlRegistry, DestructorFlushesAPendingWrite) {
    ScratchDir dir;
    std::string f = dir.file("p.xml");
    {
        TxmlRegistry reg(f, "ProgramData");
        reg.OpenKey("\\K", true);
        // CloseKey is left out on purpose; the end of the block has to bring the value to disk.
        reg.WriteString("A", "1");
    }
    TxmlRegistry reg(f, "ProgramData");
    reg.OpenKey("\\K", false);
    EXPECT_EQ(reg.ReadString("A"), "1");
}

TEST(XmlRegistry, ReadAccessNeverWritesTheFile) {
    ScratchDir dir;
    std::string f = dir.file("p.xml");
    {
        TxmlRegistry reg(f, "ProgramData");
        // The access mode outranks the create flag: the write, the close and both deletions below
        // leave no file behind.
        reg.SetAccess(KEY_READ);
        reg.OpenKey("\\K", true);
        reg.WriteString("A", "1");
        reg.CloseKey();
        reg.DeleteValue("A");
        reg.DeleteKey("\\K");
    }
    EXPECT_FALSE(FileExists(f));
}

TEST(XmlRegistry, EveryWriteLeavesThePreviousContentAsHistoryCopy) {
    ScratchDir dir;
    std::string f = dir.file("ProgramData.xml");
    std::string hist = dir.file("ProgramData.~001~");
    TxmlRegistry reg(f, "ProgramData");
    reg.OpenKey("\\K", true);
    reg.WriteString("A", "1");
    reg.CloseKey();
    EXPECT_FALSE(FileExists(hist)); // nothing before the first write
    std::string primera = ReadAll(f);
    reg.OpenKey("\\K", true);
    reg.WriteString("A", "2");
    reg.CloseKey();
    // The history copy holds the state just before the last write, so only one step back is kept.
    EXPECT_EQ(ReadAll(hist), primera);
    std::string segunda = ReadAll(f);
    // A write that changes nothing leaves file and history as they were.
    reg.OpenKey("\\K", true);
    // Storing "2" over "2" must not count as a write. Otherwise the history copy would become
    // equal to the file, and the older state would be lost.
    reg.WriteString("A", "2");
    reg.CloseKey();
    EXPECT_EQ(ReadAll(f), segunda);
    EXPECT_EQ(ReadAll(hist), primera);
    // No temporary file is left behind.
    int archivos = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        ++archivos, (void)e;
    // The settings file and its history copy.
    EXPECT_EQ(archivos, 2);
}

TEST(XmlRegistry, DeleteKeyAndDeleteValueWriteAtOnce) {
    ScratchDir dir;
    std::string f = dir.file("p.xml");
    {
        TxmlRegistry reg(f, "ProgramData");
        reg.OpenKey("\\A\\B", true);
        reg.WriteString("V1", "1");
        reg.WriteString("V2", "2");
        // Going to another key without closing the first keeps its pending values: V2 is still
        // found by the later registries.
        reg.OpenKey("\\A\\C", true);
        reg.WriteString("V3", "3");
        reg.CloseKey();
    }
    {
        TxmlRegistry reg(f, "ProgramData");
        // Opened with false, yet the deletions below reach the file. Unlike writes, they do not
        // depend on the create flag.
        reg.OpenKey("\\A\\B", false);
        EXPECT_TRUE(reg.DeleteValue("V1"));
        // Deleting something that is not there also reports success, here and for the key further
        // down.
        EXPECT_TRUE(reg.DeleteValue("No existe"));
        EXPECT_TRUE(reg.DeleteKey("\\A\\C"));
        EXPECT_TRUE(reg.DeleteKey("\\No\\Existe"));
    }
    TxmlRegistry reg(f, "ProgramData");
    EXPECT_TRUE(reg.OpenKey("\\A\\B", false));
    EXPECT_FALSE(reg.ValueExists("V1"));
    EXPECT_EQ(reg.ReadString("V2"), "2");
    EXPECT_FALSE(reg.OpenKey("\\A\\C", false));
    // Deleting the last value drops the emptied keys: they do not come back as empty values.
    reg.OpenKey("\\A\\B", false);
    // V2 was the only value left. Its removal empties B, and that empties A, so both keys
    // disappear.
    reg.DeleteValue("V2");
    reg.OpenKey("\\A", false);
    std::vector<std::string> valores;
    reg.GetValueNames(valores);
    EXPECT_TRUE(valores.empty());
    EXPECT_FALSE(reg.KeyExists("\\LocalMachine\\A"));
}

TEST(XmlRegistry, KeyNamesAreFoundWithoutRegardToAsciiCase) {
    ScratchDir dir;
    TxmlRegistry reg(dir.file("p.xml"), "ProgramData");
    reg.OpenKey("\\Software\\Varenta", true);
    reg.WriteString("Valor", "1");
    // Keys and values are matched across ASCII case, and the spelling first written stays in the
    // file.
    EXPECT_TRUE(reg.OpenKey("\\SOFTWARE\\varenta", false));
    EXPECT_EQ(reg.ReadString("VALOR"), "1");
    reg.WriteString("valor", "2"); // the same element, its name kept
    // The second write reused the element <Valor>, so no element with the new spelling may appear.
    EXPECT_EQ(reg.XmlStorage().Serialize().find("<valor>"), std::string::npos);
}

TEST(XmlRegistry, DamagedFileIsKeptAsideAndRestoredFromHistory) {
    ScratchDir dir;
    std::string f = dir.file("ProgramData.xml");
    {
        TxmlRegistry reg(f, "ProgramData");
        reg.OpenKey("\\K", true);
        reg.WriteString("A", "bueno");
        reg.CloseKey();
        // A second write is needed to create the history copy, which then holds "bueno" while the
        // file holds "nuevo".
        reg.OpenKey("\\K", true);
        reg.WriteString("A", "nuevo");
        reg.CloseKey();
    }
    std::string hist = ReadAll(dir.file("ProgramData.~001~"));
    // Cut off in the middle of a value, as an interrupted write would leave it.
    std::string danado = "<ProgramData><LocalMachine><K><A>nue";
    WriteAll(f, danado);
    TxmlRegistry reg(f, "ProgramData");
    EXPECT_TRUE(reg.OpenKey("\\K", false));
    // The restored value is the one before last: "nuevo" was only in the damaged file.
    EXPECT_EQ(reg.ReadString("A"), "bueno");
    // The damaged bytes stay available under ".bad", and the history content takes the place of
    // the settings file.
    EXPECT_EQ(ReadAll(f + ".bad"), danado);
    EXPECT_EQ(ReadAll(f), hist);
}

TEST(XmlRegistry, DamagedFileWithoutUsableHistoryReadsEmptyAndIsKeptAside) {
    // Covers a missing history copy and one that is itself malformed; both must end as an empty
    // store.
    for (bool conHistoriaDanada : {false, true}) {
        ScratchDir dir;
        std::string f = dir.file("ProgramData.xml");
        std::string danado = "esto no es XML";
        WriteAll(f, danado);
        if (conHistoriaDanada)
            WriteAll(dir.file("ProgramData.~001~"), "<a><b></a>");
        TxmlRegistry reg(f, "ProgramData");
        EXPECT_FALSE(reg.OpenKey("\\K", false));
        EXPECT_EQ(reg.ReadString("A"), "");
        EXPECT_EQ(ReadAll(f + ".bad"), danado);
        EXPECT_FALSE(FileExists(f)); // nothing written over it until the next flush
        reg.OpenKey("\\K", true);
        reg.WriteString("A", "x");
        reg.CloseKey();
        // The later save creates a new settings file and must not touch the copy that was set
        // aside.
        EXPECT_EQ(ReadAll(f + ".bad"), danado);
        TxmlRegistry otro(f, "ProgramData");
        otro.OpenKey("\\K", false);
        EXPECT_EQ(otro.ReadString("A"), "x");
    }
}

TEST(XmlRegistry, BlankFileIsAnEmptyDocumentNotADamagedOne) {
    ScratchDir dir;
    std::string f = dir.file("ProgramData.xml");
    // A file of zero bytes is no well-formed XML either, but it holds nothing worth keeping aside.
    WriteAll(f, "");
    TxmlRegistry reg(f, "ProgramData");
    EXPECT_FALSE(reg.OpenKey("\\K", false));
    EXPECT_FALSE(FileExists(f + ".bad"));
    // The file is there, although empty; for a missing file Exists is false.
    EXPECT_TRUE(reg.Exists());
}

namespace {

// A document `depth` elements deep (the root element counts as one): ProgramData, LocalMachine,
// then keys K down to a value V holding "x".
std::string NestedDocument(int depth) {
    std::string open, close;
    // The root, LocalMachine and V take three levels, so depth - 3 keys are added.
    // NestedDocument(4) has one K, with V on the fourth level.
    for (int level = 3; level < depth; ++level) {
        open += "<K>";
        close += "</K>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProgramData><LocalMachine>" + open + "<V>x</V>" + close +
           "</LocalMachine></ProgramData>\n";
}

// The key path of the keys K of NestedDocument(depth).
std::string NestedKeyPath(int depth) {
    std::string path;
    // Uses the same bounds as NestedDocument, so the path has as many segments as the document has
    // keys: NestedKeyPath(4) is "\K".
    for (int level = 3; level < depth; ++level)
        path += "\\K";
    return path;
}

} // namespace

TEST(XmlRegistry, ADocumentNestedTooDeepIsDamagedAndKeptAside) {
    // Just past the limit, and as deep as the documents whose save used to exhaust the stack.
    for (int depth : {TvrnAppXMLFileStorage::MaxDepth + 1, 30000}) {
        // With a usable history copy the store falls back to it; without one it starts empty.
        for (bool conHistoria : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + (conHistoria ? " with a sane history copy" : ""));
            ScratchDir dir;
            const std::string f = dir.file("ProgramData.xml");
            const std::string hondo = NestedDocument(depth);
            WriteAll(f, hondo);
            // A document of four levels holds the key "\K", which shows below whether the history
            // copy was used.
            const std::string sano = NestedDocument(4);
            if (conHistoria)
                WriteAll(dir.file("ProgramData.~001~"), sano);

            TxmlRegistry reg(f, "ProgramData");
            // Checked straight after construction, so the file is already examined there.
            // Comparing inside ASSERT_TRUE keeps a failure from printing a document of up to 30000
            // levels.
            ASSERT_TRUE(ReadAll(f + ".bad") == hondo) << "not kept aside as it was";
            // Opens only when the history copy has supplied the one K.
            EXPECT_EQ(reg.OpenKey("\\K", false), conHistoria);
            EXPECT_FALSE(reg.KeyExists("\\LocalMachine" + NestedKeyPath(depth)));
            if (conHistoria)
                EXPECT_EQ(ReadAll(f), sano);
            else
                EXPECT_FALSE(FileExists(f));
            // The store goes on as it does after any other damage.
            reg.OpenKey("\\Otra", true);
            reg.WriteString("A", "1");
            EXPECT_NO_THROW(reg.CloseKey());
            // True in both passes, because deleting a missing key also succeeds. It clears the
            // restored K, so the last check holds either way.
            EXPECT_TRUE(reg.DeleteKey("\\K"));
            TxmlRegistry otro(f, "ProgramData");
            EXPECT_TRUE(otro.OpenKey("\\Otra", false));
            EXPECT_EQ(otro.ReadString("A"), "1");
            EXPECT_FALSE(otro.OpenKey("\\K", false));
        }
    }
}

// The boundary case: V sits exactly on level MaxDepth, so the document must load, save and delete
// like a shallow one.
TEST(XmlRegistry, TheDeepestAcceptedDocumentSavesAndDeletes) {
    const int depth = TvrnAppXMLFileStorage::MaxDepth;
    ScratchDir dir;
    const std::string f = dir.file("ProgramData.xml");
    WriteAll(f, NestedDocument(depth));
    {
        TxmlRegistry reg(f, "ProgramData");
        ASSERT_TRUE(reg.OpenKey(NestedKeyPath(depth), false));
        EXPECT_EQ(reg.ReadString("V"), "x");
        EXPECT_FALSE(FileExists(f + ".bad"));
        // A save writes it back as the store writes every file: one element a line, indented.
        reg.OpenKey(NestedKeyPath(depth), true);
        reg.WriteString("W", "y");
        // One level more would make a file that reads back as damaged: not written.
        reg.OpenKey(NestedKeyPath(depth) + "\\Mas", true);
        reg.WriteString("Z", "z");
        // The key "Mas" would sit on level MaxDepth and its value one below. The write is dropped
        // without an exception, so ValueExists is the way to notice it.
        EXPECT_FALSE(reg.ValueExists("Z"));
        reg.CloseKey();
    }
    // The indent is two blanks for each level below the root: at depth 4 a value would have 2 * 3
    // = 6.
    EXPECT_NE(ReadAll(f).find(std::string(2 * (depth - 1), ' ') + "<W>y</W>\n"), std::string::npos);
    {
        TxmlRegistry reg(f, "ProgramData");
        ASSERT_TRUE(reg.OpenKey(NestedKeyPath(depth), false));
        EXPECT_EQ(reg.ReadString("W"), "y");
        EXPECT_FALSE(FileExists(f + ".bad"));
        EXPECT_TRUE(reg.DeleteKey("\\K"));
    }
    TxmlRegistry reg(f, "ProgramData");
    EXPECT_FALSE(reg.OpenKey("\\K", false));
    // After the deletion, the document in memory and the file must be the same text.
    EXPECT_EQ(reg.XmlStorage().Serialize(), ReadAll(f));
}

// Such a path must not be read to its end, nor taken for a damaged file. Reads find nothing, and a
// save raises EVrnError.
TEST(XmlRegistry, ASettingsFileThatIsNoRegularFileReadsAsMissing) {
    ScratchDir dir;
    for (const std::string& f : vrntest::MakeEndlessFiles(dir.path())) {
        SCOPED_TRACE(f);
        // 0: read as an empty store; 1: something read; 2: a write reported as failed.
        const auto leido = vrntest::ResultWithin(std::chrono::seconds(5), [&] {
            TxmlRegistry reg(f, "ProgramData");
            if (reg.OpenKey("\\K", false) || !reg.ReadString("A").empty())
                return 1;
            reg.OpenKey("\\K", true);
            reg.WriteString("A", "1");
            try {
                // Only the close is inside the try block: an EVrnError from an earlier step is not
                // counted as the expected failed write.
                reg.CloseKey();
            } catch (const EVrnError&) {
                return 2;
            }
            return 0;
        });
        EXPECT_EQ(leido, std::optional<int>(2));
        EXPECT_FALSE(FileExists(f + ".bad"));
    }
}

// The accepted form is one optional sign followed by digits, and nothing else: no blanks, no
// second sign, no hex or exponent. Leading zeros do not mean octal, so "007" is 7.
TEST(XmlRegistry, IntegersArePlainDecimalText) {
    ScratchDir dir;
    TxmlRegistry reg(dir.file("p.xml"), "ProgramData");
    reg.OpenKey("\\K", true);
    struct Case {
        const char* text;
        std::optional<int> value; // nullopt: not an integer, the read raises
    } cases[] = {
        {"0", 0},          {"-5", -5},          {"+5", 5},          {"007", 7},
        {"2147483647", 2147483647},             {"-2147483648", -2147483647 - 1},
        {"+-5", std::nullopt}, {"-+5", std::nullopt}, {"--5", std::nullopt}, {"++5", std::nullopt},
        {"+", std::nullopt},   {"-", std::nullopt},   {" 5", std::nullopt},  {"5 ", std::nullopt},
        {"5\n", std::nullopt}, {"0x1F", std::nullopt}, {"1e3", std::nullopt}, {"2147483648", std::nullopt},
    };
    for (const Case& c : cases) {
        // The angle brackets make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE(std::string("<") + c.text + ">");
        reg.WriteString("Entero", c.text);
        if (c.value)
            EXPECT_EQ(reg.ReadInteger("Entero"), *c.value);
        else
            EXPECT_THROW(reg.ReadInteger("Entero"), EVrnError);
    }
}

TEST(XmlRegistry, ReReadsTheFileWhenItChangedOnDisk) {
    ScratchDir dir;
    std::string f = dir.file("p.xml");
    // Built before the file exists and kept throughout, so the later answers must come from
    // reading the file again.
    TxmlRegistry lector(f, "ProgramData");
    EXPECT_FALSE(lector.OpenKey("\\K", false));
    {
        TxmlRegistry escritor(f, "ProgramData");
        escritor.OpenKey("\\K", true);
        escritor.WriteString("A", "1");
        escritor.CloseKey();
    }
    EXPECT_TRUE(lector.OpenKey("\\K", false));
    EXPECT_EQ(lector.ReadString("A"), "1");
    {
        TxmlRegistry escritor(f, "ProgramData");
        escritor.OpenKey("\\K", true);
        escritor.WriteString("A", "22"); // another size, so also a same-second change is seen
        escritor.CloseKey();
    }
    // The key is not opened again: ReadString itself notices the changed file, and the current key
    // survives the reload.
    EXPECT_EQ(lector.ReadString("A"), "22");
}

TEST(XmlRegistry, RootKeysSelectFileAndSection) {
    ScratchDir dir;
    EnvGuard env;
    // Both variables are set before the registry is built, so the default file names point into
    // the scratch folder.
    env.Set("VRN_COMMON_APPDATA", dir.file("comun").c_str());
    env.Set("VRN_LOCAL_APPDATA", dir.file("local").c_str());
    std::string usuario = CurrentUserName();
    {
        TxmlRegistry reg;
        EXPECT_EQ(reg.CommonAppDataFile(), dir.file("comun") + "/Varenta/ProgramData.xml");
        EXPECT_EQ(reg.LocalAppDataFile(), dir.file("local") + "/Varenta/ProgramData.xml");
        EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
        EXPECT_EQ(reg.Access(), KEY_ALL_ACCESS);
        EXPECT_EQ(reg.XmlStorage().FileName(), reg.CommonAppDataFile());
        reg.OpenKey("\\Software\\Varenta", true);
        reg.WriteString("Donde", "maquina");
        reg.CloseKey();
        // The root key chooses both the file and the section: the local machine uses the common
        // file, the current user a file of their own with the user name in the path.
        reg.SetRootKey(HKEY_CURRENT_USER);
        EXPECT_EQ(reg.CurrentKey(), HKEY_CURRENT_USER);
        EXPECT_EQ(reg.SectionPrefix(), "\\CurrentUser\\" + usuario + "\\");
        EXPECT_EQ(reg.XmlStorage().FileName(), reg.LocalAppDataFile());
        // The key was created in the common file only, so the user's file does not have it.
        EXPECT_FALSE(reg.OpenKey("\\Software\\Varenta", false));
        reg.OpenKey("\\Software\\Varenta", true);
        reg.WriteString("Donde", "usuario");
        reg.CloseKey();
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.OpenKey("\\Software\\Varenta", false);
        EXPECT_EQ(reg.ReadString("Donde"), "maquina");
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir.file("local") + "/Varenta/ProgramData.xml").c_str()));
    pugi::xml_node usr = doc.child("ProgramData").child("CurrentUser").first_child();
    // A user name may hold characters that an XML name cannot, so it is stored in its ElementName
    // form.
    EXPECT_EQ(std::string(usr.name()), TvrnAppXMLFileStorage::ElementName(usuario));
    EXPECT_STREQ(usr.child("Software").child("Varenta").child("Donde").text().get(), "usuario");
    {
        // A constructor with one argument changes the file name only; the folders still come from
        // the environment.
        TxmlRegistry reg("Otro.xml");
        EXPECT_EQ(reg.CommonAppDataFile(), dir.file("comun") + "/Varenta/Otro.xml");
        EXPECT_EQ(reg.LocalAppDataFile(), dir.file("local") + "/Varenta/Otro.xml");
    }
}

TEST(XmlRegistry, SwitchingTheRootKeyKeepsPendingWrites) {
    ScratchDir dir;
    EnvGuard env;
    env.Set("VRN_COMMON_APPDATA", dir.file("comun").c_str());
    env.Set("VRN_LOCAL_APPDATA", dir.file("local").c_str());
    TxmlRegistry reg;
    reg.OpenKey("\\K", true);
    reg.WriteString("A", "maquina");
    // The switch moves on to another file, so the pending value has to be saved first or it would
    // be lost.
    reg.SetRootKey(HKEY_CURRENT_USER); // no CloseKey before the switch
    reg.OpenKey("\\K", true);
    reg.WriteString("A", "usuario");
    reg.CloseKey();
    TxmlRegistry otro;
    ASSERT_TRUE(otro.OpenKey("\\K", false));
    EXPECT_EQ(otro.ReadString("A"), "maquina");
    otro.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(otro.OpenKey("\\K", false));
    EXPECT_EQ(otro.ReadString("A"), "usuario");
}

TEST(XmlRegistry, NewFilesAndFoldersAreNeverGroupOrWorldWritable) {
    ScratchDir dir;
    EnvGuard env;
    env.Set("VRN_COMMON_APPDATA", dir.file("etc/xdg").c_str());
    // With a zero umask the system removes no permission bits, so the modes checked below are
    // those the store itself asks for.
    mode_t viejo = ::umask(0);
    {
        TxmlRegistry reg;
        reg.OpenKey("\\K", true);
        reg.WriteString("A", "1");
        reg.CloseKey();
        // The second write creates the history copy, whose mode is checked too.
        reg.OpenKey("\\K", true);
        reg.WriteString("A", "2");
        reg.CloseKey();
    }
    ::umask(viejo);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("etc/xdg/Varenta/ProgramData.xml").c_str(), &st), 0);
    // The mask 07777 also covers the set-user, set-group and sticky bits, so none of them may be
    // set.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(dir.file("etc/xdg/Varenta/ProgramData.~001~").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(dir.file("etc/xdg/Varenta").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The parent folder did not exist either; each folder created on the way gets the same mode.
    ASSERT_EQ(::stat(dir.file("etc/xdg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(XmlRegistry, AFailedWriteIsReportedByCloseKey) {
    ScratchDir dir;
    // A regular file where the folder should be: no one, not even root, can write there.
    WriteAll(dir.file("archivo"), "x");
    // Held by pointer so that the destruction can happen inside EXPECT_NO_THROW.
    auto reg = std::make_unique<TxmlRegistry>(dir.file("archivo") + "/Varenta/p.xml", "ProgramData");
    reg->OpenKey("\\K", true);
    reg->WriteString("A", "1");
    EXPECT_THROW(reg->CloseKey(), EVrnError);
    // Opened for creation again, with the value still unsaved, so that the destructor has a write
    // to attempt. Code that must know whether its data was stored has to call CloseKey itself.
    reg->OpenKey("\\K", true);
    EXPECT_NO_THROW(reg.reset()); // the destructor swallows it
}

// These static functions work without a registry object and must agree with the free folder
// functions, including the empty result for an unknown number.
TEST(XmlRegistry, FolderFunctionsFollowThePlatformMapping) {
    EnvGuard env;
    env.Set("TMPDIR", "/var/tmp/x/");
    EXPECT_EQ(TxmlRegistry::GetTempFolder(), "/var/tmp/x/");
    env.Set("VRN_COMMON_APPDATA", "/srv/comun");
    EXPECT_EQ(TxmlRegistry::GetCsidlFolder(CSIDL_COMMON_APPDATA), "/srv/comun");
    EXPECT_EQ(TxmlRegistry::GetCsidlFolder(9999), "");
    EXPECT_EQ(TxmlRegistry::GetWindowsUserName(), CurrentUserName());
}
