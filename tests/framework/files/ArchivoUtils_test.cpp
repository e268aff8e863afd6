/*
 * Runs the file utilities against real files, links, locks and zip archives, and checks what is
 * left on disk as well as what the calls return. Static operations are called on TvrnArchivoUtils
 * directly, while those that need an instance go through Local() or the factory. A refusal shows
 * as a false or numeric result, and TvrnParametrosError tells a real failure from a quiet one that
 * leaves no message. Several tests change state shared by the whole process: environment
 * variables, the working folder, the launcher, the folder selector and EsHostWeb. Each of these
 * has to be put back before the next test runs.
 */
#include "AlSalirVrn.h"
#include "ArchivoUtilsFactoryVrn.h"
#include "ArchivoUtilsCybeleVrn.h"
#include "ArchivoUtilsLocalVrn.h"
#include "ArchivoUtilsVrn.h"
#include "TextCodec.h"
#include "VrnCommon.h"
#include "XmlRegistryVrn.h"

#include "ArchivoUtilsPruebas.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vrn;
using vrntest::EnvGuard;
using vrntest::LeerZip;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

namespace fs = std::filesystem;

// Shorthand for the desktop instance, seen through the base type so that the tests use the same
// interface the factory hands out. It returns a reference to the shared object, so nothing is
// copied or owned here.
const TvrnArchivoUtils& Local() { return TvrnArchivoUtilsLocal::Instancia(); }

// Makes missing parents too, unlike CrearCarpeta, which is under test and must not be used to
// prepare its own fixtures. A failure throws and ends the test at once.
void CrearCarpetas(const std::string& ruta) { fs::create_directories(ruta); }

// Accepts the plain 36-character form, without braces: groups of 8, 4, 4, 4 and 12 digits, with
// upper-case hexadecimal letters. A lower-case letter makes it fail, so it also pins the case of
// the generated names.
bool EsGuid(const std::string& s) {
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Hyphen positions follow from the group lengths: 8, then 8+1+4 = 13, then 18 and 23. A
        // hyphen anywhere else fails as a bad digit.
        bool guion = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because isdigit is undefined for a negative char, which a byte above
        // 0x7F would be where char is signed.
        if (guion ? s[i] != '-' : !(std::isdigit(static_cast<unsigned char>(s[i])) ||
                                    (s[i] >= 'A' && s[i] <= 'F')))
            return false;
    }
    return true;
}

} // namespace

// ------------------------------------------------------------------ files and folders

TEST(ArchivoUtils, ExistenceFollowsLinks) {
    ScratchDir d;
    WriteAll(d.file("a.txt"), "x");
    CrearCarpetas(d.file("dir"));
    fs::create_symlink(d.file("a.txt"), d.file("enlace-archivo"));
    fs::create_symlink(d.file("dir"), d.file("enlace-carpeta"));
    // A dangling link: the name exists in the folder but leads nowhere, so both questions must be
    // answered with false.
    fs::create_symlink(d.file("no-existe"), d.file("colgante"));

    // Expected answers for one path. The two flags are never both true, and both are false for a
    // dangling link, an unused name and the empty path.
    struct Caso { std::string ruta; bool archivo; bool carpeta; };
    const Caso casos[] = {
        {d.file("a.txt"), true, false},          {d.file("dir"), false, true},
        {d.file("enlace-archivo"), true, false}, {d.file("enlace-carpeta"), false, true},
        {d.file("colgante"), false, false},      {d.file("nada"), false, false},
        {"", false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ruta);
        EXPECT_EQ(TvrnArchivoUtils::ExisteArchivo(c.ruta), c.archivo);
        EXPECT_EQ(TvrnArchivoUtils::ExisteCarpeta(c.ruta), c.carpeta);
    }
}

TEST(ArchivoUtils, CrearCarpetaCreatesOneLevelOnly) {
    ScratchDir d;
    TvrnParametrosError err;
    // An empty path is refused quietly: false comes back but err stays clear, so a caller cannot
    // count on a message for each false.
    EXPECT_FALSE(TvrnArchivoUtils::CrearCarpeta("", &err));
    EXPECT_FALSE(err.OcurrioError());

    EXPECT_TRUE(TvrnArchivoUtils::CrearCarpeta(d.file("nueva"), &err));
    EXPECT_TRUE(fs::is_directory(d.file("nueva")));
    EXPECT_TRUE(TvrnArchivoUtils::CrearCarpeta(d.file("nueva"), &err)); // already there
    EXPECT_FALSE(err.OcurrioError());

    // Parents are not made.
    EXPECT_FALSE(TvrnArchivoUtils::CrearCarpeta(d.file("x/y"), &err));
    // The missing parent must not appear as a side effect of the failed call, which a recursive
    // creation would cause.
    EXPECT_FALSE(fs::exists(d.file("x")));
    EXPECT_TRUE(err.OcurrioError());
    EXPECT_EQ(err.MensajeError(), "No fue posible crear la carpeta.");
}

TEST(ArchivoUtils, EliminarArchivo) {
    ScratchDir d;
    WriteAll(d.file("a.txt"), "x");
    WriteAll(d.file("destino.txt"), "se queda");
    fs::create_symlink(d.file("destino.txt"), d.file("enlace"));

    // The result tells whether the name is gone, not whether something was deleted: a missing file
    // counts as success, while the empty path is refused.
    EXPECT_FALSE(TvrnArchivoUtils::EliminarArchivo(""));
    EXPECT_TRUE(TvrnArchivoUtils::EliminarArchivo(d.file("no-existe")));
    EXPECT_TRUE(TvrnArchivoUtils::EliminarArchivo(d.file("a.txt")));
    EXPECT_FALSE(fs::exists(d.file("a.txt")));
    // A link goes, its target stays.
    EXPECT_TRUE(TvrnArchivoUtils::EliminarArchivo(d.file("enlace")));
    // symlink_status examines the link itself. A plain exists would follow it and answer for the
    // target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d.file("enlace"))));
    EXPECT_EQ(ReadAll(d.file("destino.txt")), "se queda");
}

TEST(ArchivoUtils, EliminarCarpetaDeletesTheTreeWithoutFollowingLinks) {
    ScratchDir d;
    // Stands outside the tree to be deleted and is reached from it through links. Its two files
    // show whether the deletion stayed inside.
    const std::string fuera = d.file("fuera");
    CrearCarpetas(fuera + "/sub");
    WriteAll(fuera + "/valioso.txt", "no tocar");
    WriteAll(fuera + "/sub/tambien.txt", "no tocar");

    const std::string arbol = d.file("arbol");
    CrearCarpetas(arbol + "/a/b/c");
    WriteAll(arbol + "/uno.txt", "1");
    WriteAll(arbol + "/a/b/c/dos.txt", "2");
    // Three links at different depths: to a folder, to a file and to nothing. A walk that followed
    // the first would empty the outside folder, and one that needed a valid target would stop at
    // the last.
    fs::create_symlink(fuera, arbol + "/a/enlace-carpeta");
    fs::create_symlink(fuera + "/valioso.txt", arbol + "/a/b/enlace-archivo");
    fs::create_symlink(d.file("nada"), arbol + "/colgante");

    TvrnParametrosError err;
    EXPECT_TRUE(TvrnArchivoUtils::EliminarCarpeta(arbol, &err)) << err.TextoExcepcion();
    // The root of the tree must be gone as well, not just emptied, and checking without following
    // links also rules out a link left under that name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(arbol)));
    EXPECT_EQ(ReadAll(fuera + "/valioso.txt"), "no tocar");
    EXPECT_EQ(ReadAll(fuera + "/sub/tambien.txt"), "no tocar");

    // The folder named is itself a link: only the link goes.
    fs::create_symlink(fuera, d.file("enlace-raiz"));
    EXPECT_TRUE(TvrnArchivoUtils::EliminarCarpeta(d.file("enlace-raiz"), &err));
    EXPECT_FALSE(fs::exists(fs::symlink_status(d.file("enlace-raiz"))));
    EXPECT_EQ(ReadAll(fuera + "/valioso.txt"), "no tocar");

    // The same contract as for files: the empty path is refused, and a folder that is already
    // missing counts as deleted.
    EXPECT_FALSE(TvrnArchivoUtils::EliminarCarpeta(""));
    EXPECT_TRUE(TvrnArchivoUtils::EliminarCarpeta(d.file("no-existe")));
}

TEST(ArchivoUtils, EliminarCarpetaRefusesRootHomeAndTheCurrentFolder) {
    ScratchDir d;
    const std::string casa = d.file("usuarios/ana");
    // The home folder has content, so a deletion that got past the refusal would show as a lost
    // file.
    CrearCarpetas(casa + "/docs");
    WriteAll(casa + "/docs/tesis.txt", "importante");
    EnvGuard env;
    env.Set("HOME", casa);
    // The same folder with a final slash, so the comparison with the home folder has to cope with
    // both spellings.
    env.Set("USERPROFILE", casa + "/");

    const std::string cwd = fs::current_path().string();
    // Covers the root, the working folder and its parents, the home folder, and the folders that
    // contain it. Some are disguised: "/." is the root, and casa + "/docs/.." resolves to casa.
    // The calls are made on the real root and working folder, so take care when changing the
    // refusal.
    const std::string rehusadas[] = {"/", "/.", "//", ".", "./", "..", "../..", casa, casa + "/",
                                     casa + "/docs/..", d.file("usuarios"), d.path()};
    for (const std::string& ruta : rehusadas) {
        SCOPED_TRACE(ruta);
        TvrnParametrosError err;
        EXPECT_FALSE(TvrnArchivoUtils::EliminarCarpeta(ruta, &err));
        // Unlike the empty path, these refusals must carry a message, since the caller did name a
        // folder and needs to know why it is still there.
        EXPECT_TRUE(err.OcurrioError());
        EXPECT_EQ(err.MensajeError(), "No fue posible eliminar la carpeta.");
    }
    EXPECT_EQ(ReadAll(casa + "/docs/tesis.txt"), "importante");
    EXPECT_TRUE(fs::exists(cwd));
    // Inside the home folder is fine.
    EXPECT_TRUE(TvrnArchivoUtils::EliminarCarpeta(casa + "/docs"));
    EXPECT_FALSE(fs::exists(casa + "/docs"));
}

TEST(ArchivoUtils, ArchivoEnUsoSeesTheLocks) {
    ScratchDir d;
    const std::string ruta = d.file("datos.fdb");
    WriteAll(ruta, "x");
    // A path that is missing or is a folder reports false, so false means "no lock seen" and does
    // not prove that the file exists.
    EXPECT_FALSE(TvrnArchivoUtils::ArchivoEnUso(d.file("no-existe")));
    EXPECT_FALSE(TvrnArchivoUtils::ArchivoEnUso(ruta));
    EXPECT_FALSE(TvrnArchivoUtils::ArchivoEnUso(d.path())); // a folder is not a file

    {   // A whole-file lock held elsewhere.
        // A flock lock belongs to the open file description, so a second open conflicts with it
        // even inside one process. That is why the test needs no child process.
        int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A shared lock is the weaker kind, and it must already count as in use: a reader
        // elsewhere is enough.
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        EXPECT_TRUE(TvrnArchivoUtils::ArchivoEnUso(ruta));
        ::close(fd);
    }
    {   // A record lock held elsewhere, and the test leaves it in place.
        int fd = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The braces zero the structure, which open-file-description locks require for l_pid. A
        // start and length of zero from SEEK_SET cover the whole file, however long it grows.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
        EXPECT_TRUE(TvrnArchivoUtils::ArchivoEnUso(ruta));
        // Asks through another descriptor whether the lock survived the probe. Traditional fcntl
        // locks are dropped when the process closes any descriptor of the file, but this kind is
        // not.
        struct flock sigue {};
        sigue.l_type = F_WRLCK;
        sigue.l_whence = SEEK_SET;
        int otro = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::fcntl(otro, F_OFD_GETLK, &sigue), 0);
        // F_OFD_GETLK reports the conflicting lock in the structure and would put F_UNLCK in
        // l_type if the range were free. Finding F_WRLCK therefore shows that the lock is still
        // held.
        EXPECT_EQ(sigue.l_type, F_WRLCK);
        ::close(otro);
        ::close(fd);
    }
    // Closing the descriptors released both locks, so the answer goes back to false and nothing is
    // remembered between calls.
    EXPECT_FALSE(TvrnArchivoUtils::ArchivoEnUso(ruta));
}

TEST(ArchivoUtils, GenerarNombreArchivo) {
    struct Caso { const char* extension; const char* final; };
    // The dot is added when missing and not doubled when present; an empty extension adds nothing
    // at all. Inner dots are kept, so "tar.gz" ends as ".tar.gz".
    const Caso casos[] = {{"pdf", ".pdf"}, {".pdf", ".pdf"}, {"", ""}, {"tar.gz", ".tar.gz"}};
    std::set<std::string> vistos;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.extension);
        std::string nombre = TvrnArchivoUtils::GenerarNombreArchivo(c.extension);
        // The GUID takes 36 characters and the rest is the extension: "pdf" gives 36 + 4 = 40. The
        // test stops here on a mismatch because the positions below depend on this length.
        ASSERT_EQ(nombre.size(), 36 + std::string(c.final).size());
        EXPECT_TRUE(EsGuid(nombre.substr(0, 36))) << nombre;
        EXPECT_EQ(nombre.substr(36), c.final);
        // Position 14 is the first digit of the third group, which holds the GUID version; 4 is
        // the random kind.
        EXPECT_EQ(nombre[14], '4'); // a random GUID
        // insert returns false in second for a value already present, so a repeated GUID fails
        // here.
        EXPECT_TRUE(vistos.insert(nombre.substr(0, 36)).second);
    }
}

TEST(ArchivoUtils, KnownFolders) {
    ScratchDir d;
    EnvGuard env;
    env.Set("TMPDIR", d.path());
    // The variable is set without a final slash and the result has one, so callers can append a
    // file name directly.
    EXPECT_EQ(TvrnArchivoUtils::GetCarpetaTempWindows(), d.path() + "/");
    EXPECT_EQ(TvrnArchivoUtils::GetCarpetaWindows(), "");
    EXPECT_EQ(TvrnArchivoUtils::GetCarpetaDocPublicosWindows().back(), '/');
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    // The folder carries the current year in local time. tm_year counts from 1900, so a value of
    // 126 gives "/opt/Varenta/2026/".
    EXPECT_EQ(TvrnArchivoUtils::GetCarpetaInstalacion(),
              "/opt/Varenta/" + std::to_string(tm.tm_year + 1900) + "/");
}

// ------------------------------------------------------------------ text files

TEST(ArchivoUtils, GuardarArchivoTextoByEncoding) {
    ScratchDir d;
    // Mixes characters that take one byte in ANSI but two or three in UTF-8, and has no final line
    // end, so the one added on reading becomes visible.
    const std::string texto = "Año € «1»\r\nÚltima línea";
    struct Caso { TvrnEncoding encoding; std::string bytes; };
    // encNinguno writes the UTF-8 bytes as they are, encUTF8 puts the mark before them, and
    // encANSI converts each character to one Windows-1252 byte, such as 0x80 for the euro sign.
    // The ANSI literal is split after \xAB because a hexadecimal escape takes every digit that
    // follows, and the 1 would be swallowed.
    const Caso casos[] = {
        {encNinguno, texto},
        {encUTF8, "\xEF\xBB\xBF" + texto},
        {encANSI, "A\xF1o \x80 \xAB" "1\xBB\r\n\xDAltima l\xEDnea"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.encoding);
        const std::string ruta = d.file("t" + std::to_string(c.encoding) + ".txt");
        // The old content is longer than the new, so a write that did not replace the whole file
        // would leave a tail and fail the byte comparison.
        WriteAll(ruta, "contenido anterior mucho más largo que el nuevo ...............");
        TvrnParametrosError err;
        ASSERT_TRUE(Local().GuardarArchivoTexto(texto, ruta, c.encoding, &err)) << err.TextoExcepcion();
        EXPECT_EQ(ReadAll(ruta), c.bytes);
        // Read back it is the same text, with the line ends the reader adds; without a mark the
        // reader takes the bytes as ANSI, so UTF-8 without one does not come back whole.
        std::string leido;
        ASSERT_TRUE(TvrnArchivoUtils::GetContenidoArchivoTexto(ruta, leido));
        if (c.encoding != encNinguno) {
            EXPECT_EQ(leido, texto + "\r\n");
        }
    }
    // The record form takes Contenido, Ruta and Encodig.
    TArchivoConfig cfg;
    cfg.Contenido = "é";
    cfg.Ruta = d.file("registro.txt");
    cfg.Encodig = encANSI;
    // The error object is optional: a null pointer is accepted, and the result alone tells the
    // outcome.
    EXPECT_TRUE(Local().GuardarArchivoTexto(cfg, nullptr));
    EXPECT_EQ(ReadAll(cfg.Ruta), "\xE9");
}

TEST(ArchivoUtils, GuardarArchivoTextoInUtf16WithItsMark) {
    ScratchDir d;
    // Accents, the euro sign (beyond Latin-1), a character beyond U+FFFF (a surrogate pair) and
    // CR LF between lines, with a final CR LF so the reader's line ends give the text back whole.
    const std::string texto = "Año € «1»\r\nÚltima línea 𝄞\r\n";
    // The expected mark and first six bytes of the file, compared separately so that a failure
    // tells a wrong mark from wrong text.
    struct Caso { TvrnEncoding encoding; std::string marca; std::string inicio; };
    // The explicit length of 6 is needed because the literals contain zero bytes, where the
    // conversion from a plain C string would stop. They are also split before the A, which is a
    // hexadecimal digit and would join the escape before it.
    const Caso casos[] = {
        // "A" "ñ": the mark, then each code unit in the file's byte order.
        {encUTF16LE, "\xFF\xFE", std::string("\xFF\xFE" "A\x00\xF1\x00", 6)},
        {encUTF16BE, "\xFE\xFF", std::string("\xFE\xFF\x00" "A\x00\xF1", 6)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.encoding);
        const std::string ruta = d.file("u" + std::to_string(c.encoding) + ".txt");
        WriteAll(ruta, "contenido anterior");
        TvrnParametrosError err;
        ASSERT_TRUE(Local().GuardarArchivoTexto(texto, ruta, c.encoding, &err)) << err.TextoExcepcion();
        const std::string bytes = ReadAll(ruta);
        // Guards the comparisons below: a shorter file ends the test here with a clear message.
        ASSERT_GE(bytes.size(), 6u);
        EXPECT_EQ(bytes.substr(0, 2), c.marca);
        EXPECT_EQ(bytes.substr(0, 6), c.inicio);
        // 27 characters, the clef two code units: 28 units of two bytes, and the mark.
        EXPECT_EQ(bytes.size(), 2u + 2u * 28u);
        std::string leido;
        ASSERT_TRUE(TvrnArchivoUtils::GetContenidoArchivoTexto(ruta, leido));
        // The text already ends in CR LF, so the reader adds nothing and even the surrogate pair
        // must come back unchanged.
        EXPECT_EQ(leido, texto);
        // The text file reads it the same way.
        EXPECT_EQ(DecodeTextBytes(bytes), texto);
    }
    // The record form and the copy take the new encodings too.
    TArchivoConfig cfg;
    cfg.Contenido = "é\r\n";
    cfg.Ruta = d.file("registro16.txt");
    cfg.Encodig = encUTF16BE;
    EXPECT_TRUE(Local().GuardarArchivoTexto(cfg, nullptr));
    // Eight bytes: the mark, then é, CR and LF at two bytes each, high byte first. The length is
    // given because of the zero bytes.
    EXPECT_EQ(ReadAll(cfg.Ruta), std::string("\xFE\xFF\x00\xE9\x00\r\x00\n", 8));
    // The copy takes the source encoding from its mark and writes the one requested, so the same
    // three characters come out with their bytes swapped.
    EXPECT_TRUE(Local().CopiarContenidoArchivoTexto(cfg.Ruta, d.file("copia16.txt"), encUTF16LE));
    EXPECT_EQ(ReadAll(d.file("copia16.txt")), std::string("\xFF\xFE\xE9\x00\r\x00\n\x00", 8));
}

TEST(ArchivoUtils, AGuardarArchivoTextoThatFailsLeavesTheTargetUntouched) {
    ScratchDir d;
    // The target is a folder with content: the write cannot replace it.
    CrearCarpetas(d.file("ocupado/dentro"));
    TvrnParametrosError err;
    // A folder that is not empty cannot be replaced by a file, which makes the write fail after
    // valid arguments have been accepted.
    EXPECT_FALSE(Local().GuardarArchivoTexto("x", d.file("ocupado"), encANSI, &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible guardar el documento de texto.");
    EXPECT_FALSE(err.TextoExcepcion().empty());
    EXPECT_TRUE(fs::is_directory(d.file("ocupado/dentro")));
    // No temporary file is left beside it.
    int n = 0;
    // Counts what is directly in the scratch folder. The occupied folder is the one entry
    // expected, so a leftover temporary file would raise the count to 2.
    for (const auto& e : fs::directory_iterator(d.path())) {
        (void)e;
        ++n;
    }
    EXPECT_EQ(n, 1);

    // Without this the earlier failure would still be in err, and the check two lines below would
    // pass whatever the next call did.
    err.Clear();
    EXPECT_FALSE(Local().GuardarArchivoTexto("x", d.file("no/hay/carpeta.txt"), encNinguno, &err));
    EXPECT_TRUE(err.OcurrioError());
    EXPECT_FALSE(Local().GuardarArchivoTexto("x", "", encNinguno, &err));
}

TEST(ArchivoUtils, GetContenidoArchivoTextoByPath) {
    ScratchDir d;
    struct Caso { std::string bytes; std::string contenido; };
    // CR LF, LF and CR each end a line, and each line comes back ended by CR LF. "uno\ndos\n\n"
    // holds three lines, the last one empty, hence the double ending. An empty file has no lines
    // and stays empty. The UTF-16 bytes need their length, 10, because of the zeros.
    const Caso casos[] = {
        {"", ""},
        {"uno\r\ndos", "uno\r\ndos\r\n"},
        {"uno\r\ndos\r\n", "uno\r\ndos\r\n"},
        {"uno\ndos\n\n", "uno\r\ndos\r\n\r\n"},
        {"uno\rdos", "uno\r\ndos\r\n"},
        {"\xF1o\x80", "ño€\r\n"},                               // ANSI
        {"\xEF\xBB\xBF\xC3\xB1o\xE2\x82\xAC", "ño€\r\n"},       // UTF-8 with its mark
        {std::string("\xFF\xFE\xF1\x00o\x00\r\x00\n\x00", 10), "ño\r\n"}, // UTF-16 LE
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.contenido);
        WriteAll(d.file("t.txt"), c.bytes);
        // Old text in the output shows that it is replaced and not appended to, even when the file
        // is empty.
        std::string contenido = "previo";
        ASSERT_TRUE(TvrnArchivoUtils::GetContenidoArchivoTexto(d.file("t.txt"), contenido));
        EXPECT_EQ(contenido, c.contenido);
    }
    std::string contenido = "previo";
    EXPECT_FALSE(TvrnArchivoUtils::GetContenidoArchivoTexto(d.file("no-existe"), contenido));
    // A failed read clears the output, so a caller that ignores the result finds no text from an
    // earlier file.
    EXPECT_EQ(contenido, "");
    contenido = "previo";
    // A folder can be opened for reading on Linux even though it holds no text, so it needs its
    // own check besides the missing file.
    EXPECT_FALSE(TvrnArchivoUtils::GetContenidoArchivoTexto(d.path(), contenido));
    EXPECT_EQ(contenido, "");
}

// The log file's read-back: the stream still open for writing is read from its start, its
// lines joined with CR LF and no line end after the last one.
TEST(ArchivoUtils, GetContenidoArchivoTextoByStream) {
    ScratchDir d;
    const std::string ruta = d.file("bitacora.log");
    // Open for output, with the text below possibly still in the buffer. The read-back has to get
    // that text into the file first, or the content would come back cut short.
    std::fstream flujo(ruta, std::ios::out | std::ios::binary | std::ios::trunc);
    flujo << "Inicio \x80\r\n" << "l\xEDnea 2\r\n" << "\r\n" << "fin\r\n"; // not flushed yet
    std::string contenido;
    TvrnParametrosError err;
    ASSERT_TRUE(TvrnArchivoUtils::GetContenidoArchivoTexto(flujo, ruta, contenido, &err));
    // Four lines, the third one empty, joined by three line ends. The overload that takes just a
    // path would add another after "fin".
    EXPECT_EQ(contenido, "Inicio €\r\nlínea 2\r\n\r\nfin");
    // The log goes on being written after the read-back, so the stream must still be open when the
    // call returns.
    EXPECT_TRUE(flujo.is_open());

    // Saved back as the log ends: ANSI, no mark, no final line end.
    ASSERT_TRUE(TvrnArchivoUtilsFactory::CreateArchivoUtils().GuardarArchivoTexto(contenido, ruta,
                                                                                 encANSI, nullptr));
    EXPECT_EQ(ReadAll(ruta), "Inicio \x80\r\nl\xEDnea 2\r\n\r\nfin");

    // Never opened, and the path names no file either, so there is nothing to read from and the
    // call must fail with its message.
    std::fstream cerrado;
    EXPECT_FALSE(TvrnArchivoUtils::GetContenidoArchivoTexto(cerrado, d.file("no-existe"), contenido, &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible obtener el contenido del archivo.");
}

TEST(ArchivoUtils, CopiarContenidoArchivoTexto) {
    ScratchDir d;
    // The literal is split after the mark because c, a and f are hexadecimal digits and would be
    // taken into the \xBF escape.
    WriteAll(d.file("origen.txt"), "\xEF\xBB\xBF" "café\nté");
    EXPECT_TRUE(Local().CopiarContenidoArchivoTexto(d.file("origen.txt"), d.file("copia.txt"), encANSI));
    // The copy goes through the reader, so it is not byte for byte: the mark is gone, é is one
    // byte, the LF became CR LF, and the last line gained an ending.
    EXPECT_EQ(ReadAll(d.file("copia.txt")), "caf\xE9\r\nt\xE9\r\n");

    EXPECT_FALSE(Local().CopiarContenidoArchivoTexto(d.file("no-existe"), d.file("otra.txt"), encANSI));
    // The source is read before the target is created, so a missing source leaves no empty file
    // behind.
    EXPECT_FALSE(fs::exists(d.file("otra.txt")));
}

// ------------------------------------------------------------------ zip archives

TEST(ArchivoUtils, ComprimirArchivoAZip) {
    ScratchDir d;
    // A long run of one letter gives deflate something to shrink and is large enough to show a
    // truncated entry.
    const std::string datos(20000, 'a');
    CrearCarpetas(d.file("origen"));
    WriteAll(d.file("origen/reporte ñ.txt"), datos);
    TvrnParametrosError err;
    // Upper-case extension accepted; the entry is the bare name, deflated.
    ASSERT_TRUE(TvrnArchivoUtils::ComprimirArchivoAZip(d.file("origen/reporte ñ.txt"),
                                                       d.file("salida.ZIP"), &err))
        << err.TextoExcepcion();
    // Read back with libzip's consistency checks on, so a damaged archive gives nullopt and stops
    // the test on the next line.
    auto zip = LeerZip(d.file("salida.ZIP"));
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->size(), 1u);
    // Asserted first because at() throws for a missing name. It also shows that the folder was
    // dropped and that the accent in the name survived.
    ASSERT_EQ(zip->count("reporte ñ.txt"), 1u);
    EXPECT_EQ(zip->at("reporte ñ.txt").contenido, datos);
    EXPECT_EQ(zip->at("reporte ñ.txt").metodo, ZIP_CM_DEFLATE);

    // An existing archive of that name is replaced, not added to, and keeps its mode; so is a
    // file of that name that is no archive at all.
    WriteAll(d.file("otro.txt"), "otro");
    ::chmod(d.file("salida.ZIP").c_str(), 0640);
    WriteAll(d.file("basura.zip"), "no es un zip");
    // The same replacement is tried over a valid archive and over plain text. One entry at the end
    // means the old reporte ñ.txt is gone.
    for (const std::string& destino : {d.file("salida.ZIP"), d.file("basura.zip")}) {
        SCOPED_TRACE(destino);
        ASSERT_TRUE(TvrnArchivoUtils::ComprimirArchivoAZip(d.file("otro.txt"), destino, &err))
            << err.TextoExcepcion();
        zip = LeerZip(destino);
        ASSERT_TRUE(zip);
        ASSERT_EQ(zip->size(), 1u);
        EXPECT_EQ(zip->at("otro.txt").contenido, "otro");
    }
    // The mask keeps the permission bits for owner, group and others. What remains must be 0640,
    // the mode set before the archive was replaced.
    EXPECT_EQ(fs::status(d.file("salida.ZIP")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ArchivoUtils, CompressingRefusesArgumentsWithoutAMessage) {
    ScratchDir d;
    WriteAll(d.file("a.txt"), "a");
    CrearCarpetas(d.file("carpeta"));
    const std::vector<std::string> lista{d.file("a.txt")};
    const std::vector<std::string> vacia;
    struct Caso { const char* que; bool resultado; };
    TvrnParametrosError err;
    // The calls run here, while the array is being filled, and share one err; the loop below just
    // reports the results. "zzip" ends in the right letters but has no dot, so it is not taken as
    // a zip extension.
    const Caso casos[] = {
        {"archivo vacío", TvrnArchivoUtils::ComprimirArchivoAZip("", d.file("z.zip"), &err)},
        {"zip vacío", TvrnArchivoUtils::ComprimirArchivoAZip(d.file("a.txt"), "", &err)},
        {"7z", TvrnArchivoUtils::ComprimirArchivoAZip(d.file("a.txt"), d.file("z.7z"), &err)},
        {"zip sin punto", TvrnArchivoUtils::ComprimirArchivoAZip(d.file("a.txt"), d.file("zzip"), &err)},
        {"lista vacía", TvrnArchivoUtils::ComprimirArchivosAZip(vacia, d.file("z.zip"), &err)},
        {"lista a 7z", TvrnArchivoUtils::ComprimirArchivosAZip(lista, d.file("z.7z"), &err)},
        {"carpeta vacía", TvrnArchivoUtils::ComprimirCarpetaAZip("", d.file("z.zip"), &err)},
        {"carpeta a 7z", TvrnArchivoUtils::ComprimirCarpetaAZip(d.file("carpeta"), d.file("z.7z"), &err)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        EXPECT_FALSE(c.resultado);
    }
    // Checked once after all the calls, so none of these refusals may leave a message behind. That
    // separates them from the failures where the arguments are valid but there is nothing to pack.
    EXPECT_FALSE(err.OcurrioError());
    EXPECT_FALSE(fs::exists(d.file("z.zip")));
    EXPECT_FALSE(fs::exists(d.file("z.7z")));
}

// Nothing to add must not cost the user an archive that was already there.
TEST(ArchivoUtils, CompressingNoFilesKeepsTheExistingZip) {
    ScratchDir d;
    WriteAll(d.file("viejo.txt"), "viejo");
    ASSERT_TRUE(TvrnArchivoUtils::ComprimirArchivoAZip(d.file("viejo.txt"), d.file("r.zip")));
    // The whole archive as bytes. Comparing this later also catches a rewrite with the same
    // entries, which comparing entries would miss.
    const std::string antes = ReadAll(d.file("r.zip"));
    CrearCarpetas(d.file("solo-subcarpetas/sub"));
    // The file sits one level down, so a folder that looks full still has nothing to offer:
    // subfolders are not entered.
    WriteAll(d.file("solo-subcarpetas/sub/dentro.txt"), "no entra");

    // An operation with the error it must report. An empty detalle means that the text is not
    // compared, not that it has to be empty.
    struct Caso { const char* que; std::string mensaje; std::string detalle; std::function<bool(TvrnParametrosError*)> op; };
    // A single missing file is named in the detail, while a list or folder with nothing usable
    // gets a general text. A missing folder fails earlier, under another message.
    const Caso casos[] = {
        {"archivo que falta", "No fue posible generar el archivo Zip.",
         "No existe el archivo especificado: \r\n" + d.file("falta.txt"),
         [&](TvrnParametrosError* e) { return TvrnArchivoUtils::ComprimirArchivoAZip(d.file("falta.txt"), d.file("r.zip"), e); }},
        {"lista de faltantes", "No fue posible generar el archivo Zip.",
         "No se encontraron archivos para agregar en el Zip.",
         [&](TvrnParametrosError* e) { return TvrnArchivoUtils::ComprimirArchivosAZip({d.file("f1"), d.file("f2")}, d.file("r.zip"), e); }},
        {"carpeta con solo subcarpetas", "No fue posible generar el archivo Zip.",
         "No se encontraron archivos para agregar en el Zip.",
         [&](TvrnParametrosError* e) { return TvrnArchivoUtils::ComprimirCarpetaAZip(d.file("solo-subcarpetas"), d.file("r.zip"), e); }},
        {"carpeta que falta", "No fue posible comprimir la carpeta.", "",
         [&](TvrnParametrosError* e) { return TvrnArchivoUtils::ComprimirCarpetaAZip(d.file("no-hay"), d.file("r.zip"), e); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        TvrnParametrosError err;
        // A leftover code that has to be replaced: the failure must end with -1, not 7.
        err.SetCodigoError(7); // cleared before it is filled
        EXPECT_FALSE(c.op(&err));
        EXPECT_TRUE(err.OcurrioError());
        EXPECT_EQ(err.MensajeError(), c.mensaje);
        if (!c.detalle.empty()) {
            EXPECT_EQ(err.TextoExcepcion(), c.detalle);
        }
        EXPECT_EQ(err.CodigoError(), -1);
        EXPECT_EQ(ReadAll(d.file("r.zip")), antes);
    }
    // And where there was none, none is left behind.
    EXPECT_FALSE(TvrnArchivoUtils::ComprimirCarpetaAZip(d.file("solo-subcarpetas"), d.file("nuevo.zip")));
    EXPECT_FALSE(fs::exists(d.file("nuevo.zip")));
}

TEST(ArchivoUtils, ComprimirArchivosAZipSkipsMissingAndRepeatedFiles) {
    ScratchDir d;
    CrearCarpetas(d.file("a"));
    CrearCarpetas(d.file("b"));
    WriteAll(d.file("a/uno.txt"), "1");
    WriteAll(d.file("b/dos.txt"), "2");
    // Four paths for two files: one is missing, and the last is the first again in another
    // spelling. Repeats have to be recognised by the file they lead to, since comparing the text
    // of the paths would miss this one.
    const std::vector<std::string> lista{d.file("a/uno.txt"), d.file("falta.txt"), d.file("b/dos.txt"),
                                         d.file("a/../a/uno.txt")};
    TvrnParametrosError err;
    ASSERT_TRUE(TvrnArchivoUtils::ComprimirArchivosAZip(lista, d.file("r.zip"), &err)) << err.TextoExcepcion();
    auto zip = LeerZip(d.file("r.zip"));
    ASSERT_TRUE(zip);
    // Skipping is not an error: the call succeeds with two entries, so a caller that needs every
    // file must check the list itself.
    ASSERT_EQ(zip->size(), 2u);
    EXPECT_EQ(zip->at("uno.txt").contenido, "1");
    EXPECT_EQ(zip->at("dos.txt").contenido, "2");

    // Two different files under one name would make an ambiguous archive: refused, and the
    // archive already there stays.
    const std::string antes = ReadAll(d.file("r.zip"));
    WriteAll(d.file("b/uno.txt"), "otro uno");
    EXPECT_FALSE(TvrnArchivoUtils::ComprimirArchivosAZip({d.file("a/uno.txt"), d.file("b/uno.txt")},
                                                         d.file("r.zip"), &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible comprimir los archivos.");
    EXPECT_EQ(ReadAll(d.file("r.zip")), antes);

    // The record form takes ListaArchivos and Ruta.
    TArchivoConfig cfg;
    cfg.Ruta = d.file("cfg.zip");
    // The record has a target but no list yet, which is refused like an empty list.
    EXPECT_FALSE(Local().ComprimirArchivosAZip(cfg, nullptr));
    // The record points at the list and does not hold a copy, so the list must stay alive and
    // unchanged until the call has returned.
    cfg.ListaArchivos = &lista;
    EXPECT_TRUE(Local().ComprimirArchivosAZip(cfg, nullptr));
    EXPECT_TRUE(LeerZip(cfg.Ruta));
}

TEST(ArchivoUtils, ComprimirCarpetaAZipTakesOnlyDirectFiles) {
    ScratchDir d;
    const std::string c = d.file("carpeta");
    CrearCarpetas(c + "/sub");
    WriteAll(c + "/uno.txt", "1");
    // Starts with a zero byte, so the length is explicit, and an entry handled as a C string would
    // come back empty.
    WriteAll(c + "/dos.bin", std::string("\0\x01\x02", 3));
    WriteAll(c + "/sub/profundo.txt", "no");
    WriteAll(d.file("secreto.txt"), "fuera");
    // A link to a file outside the folder. It looks like a direct file, but packing it would bring
    // in content from elsewhere.
    fs::create_symlink(d.file("secreto.txt"), c + "/enlace.txt");
    // The zip inside the folder itself, made before: it is not packed into itself.
    ASSERT_TRUE(TvrnArchivoUtils::ComprimirArchivoAZip(c + "/uno.txt", c + "/todo.zip"));

    TArchivoConfig cfg;
    cfg.RutaOrigen = c;
    cfg.Ruta = c + "/todo.zip";
    TvrnParametrosError err;
    ASSERT_TRUE(Local().ComprimirCarpetaAZip(cfg, &err)) << err.TextoExcepcion();
    auto zip = LeerZip(c + "/todo.zip");
    ASSERT_TRUE(zip);
    std::set<std::string> nombres;
    for (const auto& [nombre, e] : *zip)
        nombres.insert(nombre);
    EXPECT_EQ(nombres, (std::set<std::string>{"dos.bin", "uno.txt"}));
    EXPECT_EQ(zip->at("dos.bin").contenido, std::string("\0\x01\x02", 3));
}

TEST(ArchivoUtils, ACompressionThatFailsLeavesTheZipAsItWas) {
    ScratchDir d;
    WriteAll(d.file("a.txt"), "a");
    TvrnParametrosError err;
    // The zip's folder is missing.
    EXPECT_FALSE(TvrnArchivoUtils::ComprimirArchivoAZip(d.file("a.txt"), d.file("no/hay/r.zip"), &err));
    // This message differs from the one for a missing source file: here the source is fine and
    // writing the archive is what fails.
    EXPECT_EQ(err.MensajeError(), "No fue posible comprimir el archivo.");
    EXPECT_FALSE(err.TextoExcepcion().empty());

    // The target's name is taken by a folder: libzip cannot rename over it, nothing changes.
    CrearCarpetas(d.file("r.zip/dentro"));
    EXPECT_FALSE(TvrnArchivoUtils::ComprimirArchivoAZip(d.file("a.txt"), d.file("r.zip"), &err));
    EXPECT_TRUE(fs::is_directory(d.file("r.zip/dentro")));
    int n = 0;
    for (const auto& e : fs::directory_iterator(d.path())) {
        (void)e;
        ++n;
    }
    EXPECT_EQ(n, 2); // a.txt and the folder: no temporary file left
}

// ------------------------------------------------------------------ settings store

class ArchivoUtilsRegistro : public ::testing::Test {
protected:
    // Sends both settings locations to the scratch folder, so the user's own settings are neither
    // read nor changed. The two folders are not created here, which lets a test check whether a
    // save made them.
    void SetUp() override {
        env.Set("VRN_COMMON_APPDATA", d.file("comun"));
        env.Set("VRN_LOCAL_APPDATA", d.file("local"));
    }
    // Declared before env, so it is built first and destroyed last: the folder is there for as
    // long as the guard over the variables that point into it.
    ScratchDir d;
    EnvGuard env;
};

TEST_F(ArchivoUtilsRegistro, RememberedFolderAndPath) {
    TArchivoConfig cfg;
    cfg.RegHKEY = HKEY_CURRENT_USER;
    cfg.RegPath = "\\Software\\Varenta\\2026\\Exportar";
    cfg.RegClave = "Ultima carpeta";
    cfg.RegValor = "/srv/datos/exportación";
    TvrnParametrosError err;
    ASSERT_TRUE(Local().GuardarCarpeta(cfg, &err)) << err.TextoExcepcion();
    // HKEY_CURRENT_USER goes to the local file and leaves the common one uncreated, so one user's
    // choice is not shared with the others.
    EXPECT_TRUE(fs::exists(d.file("local/Varenta/ProgramData.xml")));
    EXPECT_FALSE(fs::exists(d.file("comun/Varenta/ProgramData.xml")));

    std::string valor;
    ASSERT_TRUE(Local().GetCarpeta(cfg, valor, &err));
    // The same stored value is read in two ways: GetCarpeta ends it with a slash, ready for a file
    // name, while GetRutaArchivo returns it as it was saved.
    EXPECT_EQ(valor, "/srv/datos/exportación/");
    ASSERT_TRUE(Local().GetRutaArchivo(cfg, valor, &err));
    EXPECT_EQ(valor, "/srv/datos/exportación");

    // Another section, another key, another value: nothing.
    TArchivoConfig otra = cfg;
    // The path and key are the same but the root differs, and that alone must hide the value. The
    // output still holds the earlier result, so finding it empty shows that it was cleared.
    otra.RegHKEY = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(Local().GetCarpeta(otra, valor, &err));
    EXPECT_EQ(valor, "");
    otra = cfg;
    otra.RegClave = "Otra";
    EXPECT_FALSE(TvrnArchivoUtils::ObtenerRegistryWindows(otra, valor, &err));
    // A value that was never saved is a normal answer: false without a message. Callers can treat
    // it as "no folder remembered yet".
    EXPECT_FALSE(err.OcurrioError());
}

TEST_F(ArchivoUtilsRegistro, EmptyFieldsNeitherReadNorWrite) {
    TArchivoConfig base;
    base.RegHKEY = HKEY_CURRENT_USER;
    base.RegPath = "\\Software\\Varenta";
    base.RegClave = "Clave";
    base.RegValor = "valor";
    // Pointers to members let one loop blank a different field each time while the others stay
    // valid, so each refusal can be traced to that field.
    for (std::string TArchivoConfig::*campo :
         {&TArchivoConfig::RegPath, &TArchivoConfig::RegClave, &TArchivoConfig::RegValor}) {
        TArchivoConfig cfg = base;
        cfg.*campo = "";
        EXPECT_FALSE(TvrnArchivoUtils::GuardarRegistryWindows(cfg));
    }
    // Checked before the first valid save: a refused write must not even create the settings
    // folder.
    EXPECT_FALSE(fs::exists(d.file("local")));
    // With a complete record stored, the failures below can come just from the blank field and not
    // from a missing value.
    ASSERT_TRUE(TvrnArchivoUtils::GuardarRegistryWindows(base));
    // RegValor is left out because it is what a read returns, not part of where to look.
    for (std::string TArchivoConfig::*campo : {&TArchivoConfig::RegPath, &TArchivoConfig::RegClave}) {
        TArchivoConfig cfg = base;
        cfg.*campo = "";
        std::string valor = "previo";
        EXPECT_FALSE(TvrnArchivoUtils::ObtenerRegistryWindows(cfg, valor));
        EXPECT_EQ(valor, "");
    }
}

TEST_F(ArchivoUtilsRegistro, AWriteThatDoesNotReachTheFileIsAFailure) {
    // The settings folder would have to live below a plain file.
    WriteAll(d.file("archivo"), "x");
    // A folder cannot be made under a plain file, whoever runs the test. Taking permissions away
    // instead would not stop a test run as root.
    env.Set("VRN_LOCAL_APPDATA", d.file("archivo/local"));
    TArchivoConfig cfg;
    cfg.RegHKEY = HKEY_CURRENT_USER;
    cfg.RegPath = "\\Software\\Varenta";
    cfg.RegClave = "Clave";
    cfg.RegValor = "valor";
    TvrnParametrosError err;
    // The value may be accepted in memory and still not reach the disk. The result has to reflect
    // the write, or the setting would be lost without notice.
    EXPECT_FALSE(Local().GuardarCarpeta(cfg, &err));
    EXPECT_TRUE(err.OcurrioError());
    EXPECT_EQ(err.MensajeError(), "No fue posible guardar la configuración.");
}

// ------------------------------------------------------------------ desktop implementation

class ArchivoUtilsAbrir : public ::testing::Test {
protected:
    // One recorded launch: the full argument list, program name first, and the working folder
    // requested for it.
    struct Llamada {
        std::vector<std::string> argv;
        std::string carpeta;
    };
    void SetUp() override {
        // Replaces the process launcher so that no program is started. The function captures this
        // and reads resultado at call time, so a test can choose the outcome after SetUp has run.
        TvrnArchivoUtilsLocal::SetLanzador([this](const std::vector<std::string>& argv, const std::string& carpeta) {
            llamadas.push_back({argv, carpeta});
            return resultado;
        });
    }
    // The launcher is static and outlives the fixture. Left in place, it would point at a
    // destroyed object when a later test opens a file.
    void TearDown() override { TvrnArchivoUtilsLocal::SetLanzador(nullptr); }
    std::vector<Llamada> llamadas;
    // What the fake launcher returns: 0 for started, or an errno value such as ENOENT for the
    // reason it could not start.
    int resultado = 0;
    ScratchDir d;
};

TEST_F(ArchivoUtilsAbrir, OpensWithXdgOpenAndASingleArgument) {
    WriteAll(d.file("reporte.pdf"), "%PDF");
    TArchivoConfig cfg;
    cfg.Ruta = d.file("reporte.pdf");
    cfg.Operacion = "Open";
    // Text a shell would act on. The argument list checked below shows that Parametros is not
    // passed to the opener at all.
    cfg.Parametros = "; rm -rf ~ #";
    cfg.DirectorioTrabajo = d.path();
    TvrnParametrosError err;
    // Results follow the ShellExecute convention, where a value above 32 means success and smaller
    // ones are errors. "Open" with a capital shows that case does not matter in the operation.
    EXPECT_GT(Local().AbrirArchivo(cfg, &err), 32);
    ASSERT_EQ(llamadas.size(), 1u);
    EXPECT_EQ(llamadas[0].argv, (std::vector<std::string>{"xdg-open", d.file("reporte.pdf")}));
    EXPECT_EQ(llamadas[0].carpeta, d.path());
    EXPECT_FALSE(err.OcurrioError());
}

TEST_F(ArchivoUtilsAbrir, ShellResults) {
    // Puts the working folder back however the test ends, including a failed ASSERT. It runs when
    // the body is left, before the fixture deletes the scratch folder that the next line moves
    // into.
    const TvrnAlSalir vuelve([antes = fs::current_path()] { fs::current_path(antes); });
    fs::current_path(d.path());
    WriteAll(d.file("-n"), "x");
    WriteAll(d.file("a.txt"), "x");
    WriteAll(d.file("hoja:1.txt"), "x");
    // An empty argv means that the launcher must not be called at all; otherwise it is the exact
    // argument list expected.
    struct Caso { std::string ruta; std::string operacion; int resultado; std::vector<std::string> argv; };
    // An empty path or operation gives -1, an operation other than open gives 31, and a missing
    // file gives 2. "-n" gets "./" in front so that xdg-open does not take it for an option.
    // "hoja:1.txt" has a colon but exists on disk, and it goes through unchanged. Addresses with a
    // scheme pass without being looked up as files.
    const Caso casos[] = {
        {"", "open", -1, {}},
        {d.file("a.txt"), "", -1, {}},
        {d.file("a.txt"), "print", 31, {}},
        {d.file("no-existe.pdf"), "open", 2, {}},
        {"-n", "open", TvrnArchivoUtilsLocal::ResultadoAbrirOk, {"xdg-open", "./-n"}},
        {"hoja:1.txt", "open", TvrnArchivoUtilsLocal::ResultadoAbrirOk, {"xdg-open", "hoja:1.txt"}},
        {"mailto:ana@example.com", "open", TvrnArchivoUtilsLocal::ResultadoAbrirOk,
         {"xdg-open", "mailto:ana@example.com"}},
        {"https://example.com/a?b=c&d", "open", TvrnArchivoUtilsLocal::ResultadoAbrirOk,
         {"xdg-open", "https://example.com/a?b=c&d"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ruta + " " + c.operacion);
        // Removes the launches of earlier cases, so that the count of one below refers to this
        // case alone.
        llamadas.clear();
        TArchivoConfig cfg;
        cfg.Ruta = c.ruta;
        cfg.Operacion = c.operacion;
        EXPECT_EQ(Local().AbrirArchivo(cfg, nullptr), c.resultado);
        if (c.argv.empty()) {
            EXPECT_TRUE(llamadas.empty());
        } else {
            ASSERT_EQ(llamadas.size(), 1u);
            EXPECT_EQ(llamadas[0].argv, c.argv);
        }
    }
}

TEST_F(ArchivoUtilsAbrir, LauncherFailures) {
    WriteAll(d.file("a.txt"), "x");
    TArchivoConfig cfg;
    cfg.Ruta = d.file("a.txt");
    cfg.Operacion = "open";
    resultado = ENOENT; // no opener installed: returned as the shell's "no association"
    TvrnParametrosError err;
    EXPECT_EQ(Local().AbrirArchivo(cfg, &err), 31);
    EXPECT_FALSE(err.OcurrioError());

    // Takes the place of the fixture's launcher until TearDown. The return type is spelled out
    // because a body that just throws would be deduced as void, which does not fit the launcher's
    // signature.
    TvrnArchivoUtilsLocal::SetLanzador([](const std::vector<std::string>&, const std::string&) -> int {
        throw std::runtime_error("sin recursos");
    });
    // The exception must not reach the caller: it becomes -1, with a fixed message and the
    // exception's own text as the detail.
    EXPECT_EQ(Local().AbrirArchivo(cfg, &err), -1);
    EXPECT_EQ(err.MensajeError(), "No fue posible ejecutar la operación.");
    EXPECT_EQ(err.TextoExcepcion(), "sin recursos");
}

// The real launcher: a stand-in "xdg-open" first on PATH records what it was given.
TEST(ArchivoUtilsLocal, TheRealLauncherWithoutAShell) {
    ScratchDir d;
    const std::string salida = d.file("argumentos");
    // The script writes the working folder and then one argument per line to a temporary name, and
    // renames it at the end. The result therefore appears complete, and the wait below cannot read
    // half of it. mv is called by its full path because PATH is about to be narrowed to the
    // scratch folder.
    WriteAll(d.file("xdg-open"), "#!/bin/sh\npwd > '" + salida + ".tmp'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                     salida + ".tmp'; done\n/bin/mv '" + salida + ".tmp' '" + salida + "'\n");
    ::chmod(d.file("xdg-open").c_str(), 0755);
    CrearCarpetas(d.file("trabajo"));
    // A shell would split this name at the spaces and run the part in parentheses. It has to
    // arrive as a single argument, with each character in place.
    const std::string archivo = d.file("a $(touch hecho) b.txt");
    WriteAll(archivo, "x");
    EnvGuard env;
    env.Set("PATH", d.path());

    TArchivoConfig cfg;
    cfg.Ruta = archivo;
    cfg.Operacion = "open";
    cfg.DirectorioTrabajo = d.file("trabajo");
    EXPECT_EQ(Local().AbrirArchivo(cfg, nullptr), TvrnArchivoUtilsLocal::ResultadoAbrirOk);
    // The opener runs on its own; the bound only ends a test whose opener never writes.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // AbrirArchivo returns without waiting for the opener to finish, so the file is polled for
    // every 10 milliseconds. If it never appears, the comparison below fails.
    while (!fs::exists(salida) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Two lines: the working folder asked for and the one argument. An extra argument or a split
    // name would add lines.
    EXPECT_EQ(ReadAll(salida), d.file("trabajo") + "\n" + archivo + "\n");
    EXPECT_FALSE(fs::exists(d.file("trabajo/hecho")));
    EXPECT_FALSE(fs::exists(d.file("hecho")));

    env.Set("PATH", d.file("trabajo")); // no opener there
    // The same 31 as with the fake launcher, so a program that cannot be started is noticed before
    // the call returns, although the opener runs on its own.
    EXPECT_EQ(Local().AbrirArchivo(cfg, nullptr), 31);
}

TEST(ArchivoUtilsLocal, SeleccionarCarpetaNeedsADialog) {
    TArchivoConfig cfg;
    cfg.Titulo = "Carpeta de respaldo";
    cfg.Ruta = "   ";
    std::string carpeta = "previa";
    TvrnParametrosError err;
    // No selector has been set, so the call fails with a message and leaves the caller's folder as
    // it was.
    EXPECT_FALSE(Local().SeleccionarCarpeta(cfg, carpeta, &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible seleccionar la carpeta.");
    EXPECT_EQ(carpeta, "previa");

    // inicio starts as "x" so that finding it empty later proves that the selector was really
    // given an empty start.
    std::string titulo, inicio = "x";
    // The selector captures local variables by reference and is stored statically, so it must be
    // removed before this test ends. The checks in between use EXPECT, which does not leave the
    // function early.
    TvrnArchivoUtilsLocal::SetSelectorCarpeta([&](const std::string& t, const std::string& i, std::string& c) {
        titulo = t;
        inicio = i;
        c = "/srv/respaldos";
        return true;
    });
    EXPECT_TRUE(Local().SeleccionarCarpeta(cfg, carpeta, nullptr));
    EXPECT_EQ(carpeta, "/srv/respaldos");
    EXPECT_EQ(titulo, "Carpeta de respaldo");
    EXPECT_EQ(inicio, ""); // a blank start is none
    TvrnArchivoUtilsLocal::SetSelectorCarpeta(nullptr);
}

TEST(ArchivoUtilsLocal, TheUsersFolders) {
    ScratchDir d;
    EnvGuard env;
    env.Set("TMPDIR", d.file("tmp"));
    env.Set("USERPROFILE", d.file("perfil"));
    TArchivoConfig cfg;
    std::string carpeta;
    // False here means that the folder does not exist yet. The path is filled in all the same, so
    // the caller can create it.
    EXPECT_FALSE(Local().GetCarpetaTemp(cfg, carpeta, nullptr));
    EXPECT_EQ(carpeta, d.file("tmp") + "/");
    EXPECT_FALSE(Local().GetCarpetaUserProfile(cfg, carpeta, nullptr));
    // The profile folder comes without a final slash while the temporary one has it, so a file
    // name cannot be appended to both in the same way.
    EXPECT_EQ(carpeta, d.file("perfil"));
    CrearCarpetas(d.file("tmp"));
    CrearCarpetas(d.file("perfil"));
    EXPECT_TRUE(Local().GetCarpetaTemp(cfg, carpeta, nullptr));
    EXPECT_TRUE(Local().GetCarpetaUserProfile(cfg, carpeta, nullptr));
}

// The report library is not in this build: saving a report says so and touches nothing.
TEST(ArchivoUtilsLocal, ReportsNotAvailable) {
    ScratchDir d;
    EnvGuard env;
    // Sends the temporary reports to the scratch folder, where the path built for them can be
    // checked.
    env.Set("TMPDIR", d.path());
    WriteAll(d.file("r.pdf"), "anterior");
    TvrnReporte reporte;
    reporte.NombreArchivoTexto = "ventas.txt";
    TvrnParametrosError err;
    EXPECT_FALSE(Local().GuardarArchivoPDF(reporte, d.file("r.pdf"), &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible guardar el documento PDF.");
    EXPECT_FALSE(err.TextoExcepcion().empty());
    // The earlier document must survive a save that cannot be done, so the target may not be
    // opened or truncated first.
    EXPECT_EQ(ReadAll(d.file("r.pdf")), "anterior");
    EXPECT_FALSE(Local().GuardarArchivo(reporte, d.file("r.pdf"), &err));
    EXPECT_EQ(err.MensajeError(), "No fue posible guardar el documento.");

    std::string ruta;
    EXPECT_FALSE(Local().GuardarArchivoPDFTemporal(reporte, ruta, &err));
    // The name is chosen before the save is tried, so ruta is filled even on failure: the
    // temporary folder, a slash, 36 characters of GUID and the extension. The result, not the
    // path, tells whether there is a file.
    EXPECT_EQ(ruta.substr(0, d.path().size() + 1), d.path() + "/");
    EXPECT_TRUE(EsGuid(ruta.substr(d.path().size() + 1, 36)));
    EXPECT_EQ(ruta.substr(ruta.size() - 4), ".pdf");
    EXPECT_FALSE(Local().GuardarArchivoTemporal(reporte, ruta, &err));
    EXPECT_TRUE(err.OcurrioError());
}

TEST(ArchivoUtilsLocal, WithoutASettingsTree) {
    std::string valor = "previo";
    // These overloads take the settings tree itself, and null is a valid argument that gives
    // false. Unlike the record form, which clears the output when nothing is found, they leave
    // valor as it was.
    EXPECT_FALSE(Local().GetCarpeta(nullptr, "Clave", valor, nullptr));
    EXPECT_FALSE(Local().GetRutaArchivo(nullptr, "Clave", valor, "a.txt", nullptr));
    EXPECT_FALSE(Local().GuardarCarpeta(nullptr, "Clave", "valor", nullptr));
    EXPECT_EQ(valor, "previo");
}

// ------------------------------------------------------------------ factory

TEST(ArchivoUtilsFactory, ChoosesByTypeAndWebHost) {
    const TvrnArchivoUtils* local = &TvrnArchivoUtilsLocal::Instancia();
    const TvrnArchivoUtils* web = &TvrnArchivoUtilsCybele::Instancia();
    // EsHostWeb is global and is changed for each case. The checks are EXPECT, not ASSERT, so the
    // function reaches its last line and puts the value back even after a failure.
    const bool antes = EsHostWeb;
    struct Caso { int tipo; bool hostWeb; const TvrnArchivoUtils* esperado; };
    // Type 1 is the desktop and type 2 the web, whatever the host flag says. The other values
    // tried, -1, 0 and 7, follow the flag: -1 gives the desktop with it off and the web with it
    // on.
    const Caso casos[] = {
        {1, false, local}, {1, true, local}, {2, false, web}, {2, true, web},
        {-1, false, local}, {-1, true, web}, {0, true, web},  {7, false, local},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.tipo) + (c.hostWeb ? " host web" : ""));
        EsHostWeb = c.hostWeb;
        // Addresses are compared, so the factory must hand out the shared instances and not build
        // new ones.
        EXPECT_EQ(&TvrnArchivoUtilsFactory::CreateArchivoUtils(c.tipo), c.esperado);
    }
    EsHostWeb = false;
    EXPECT_EQ(&TvrnArchivoUtilsFactory::CreateArchivoUtils(), local);
    EsHostWeb = antes;
}
