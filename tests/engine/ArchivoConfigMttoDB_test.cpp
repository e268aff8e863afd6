/*
 * Writes configuration files into a scratch folder, reads them back through
 * TvrnArchivoConfigMttoDB and checks the resulting fields and exact messages, then does the same
 * with files that the class writes itself. Test input travels as an ordered list of key and value
 * pairs: Base builds a valid one, Con alters it, Escribe encodes it and Lee runs the reader on it.
 * The tests share two kinds of process-wide state, the environment variables for the cipher pair
 * and PasswordActual, from which a save takes the password. The fixture sets the first before each
 * test and puts the second back afterwards.
 */
#include "ArchivoConfigMttoDB.h"
#include "CipherSettingsVrn.h"
#include "EncryptVrn.h"
#include "TextCodec.h"
#include "VrnCommon.h"

#include "EndlessFiles.h"
#include "EnvGuard.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace vrn;
using vrntest::EnvGuard;

namespace {

// Opens the messages expected from a refused read. It carries its own line break, so the reason is
// appended directly. Refused writes give their text without it.
const std::string kPrimeraLinea = "No fue posible leer el archivo de configuración.\r\n";
const std::string kDanado = "Verifique que el archivo no esté dañado y vuelva a intentar leerlo.";
// This key and the salt below must match the pair the reader falls back on without environment
// settings. If they drift apart, Base's PASSWORD no longer decrypts and the tests that expect a
// successful read fail.
const std::string kLlaveOmision = "Qm#8pL!zW3d@Hs5e";
const std::string kSaltOmision = "Tb7nWq2KxsD9mLha";

// The salt stays the same whichever key is passed, so a foreign cipher differs by its key alone. A
// failed encryption is recorded without stopping the test, and the result is still returned.
std::string Cifra(const std::string& plain, const std::string& key = kLlaveOmision) {
    std::string error;
    std::string cipher = EncryptText(plain, key, kSaltOmision, error);
    EXPECT_EQ(error, "");
    return cipher;
}

// Whether the built-in key can tell that `cipher` was made under another one. The padding of CBC is
// all there is to tell by, and about one text in 256 made under a foreign key (its random IV
// decides) still ends in a padding that checks under ours: such a text reads as some other
// password, which no reader can refuse. The tests of the refusal take a text that shows.
bool OtraLlaveSeNota(const std::string& cipher) {
    // An empty result is the sign of refusal and the error text is ignored. A cipher made from an
    // empty text would therefore count as foreign too.
    std::string error;
    return DecryptText(cipher, kLlaveOmision, kSaltOmision, error).empty();
}

std::string CifraConOtraLlave(const std::string& plain) {
    std::string cipher;
    // The assignment inside the call stores each attempt as it is tested. With about one miss in
    // 256, a second attempt is rarely needed; the limit of 100 just keeps the loop finite, and if
    // it ran out the last attempt would be returned.
    for (int i = 0; i < 100; ++i)
        if (OtraLlaveSeNota(cipher = Cifra(plain, "Otra#Llave#2024!")))
            break;
    return cipher;
}

using Lineas = std::vector<std::pair<std::string, std::string>>;

// A configuration file as the product writes it: Windows-1252, CR LF after every line.
Lineas Base(const std::string& proceso) {
    // The order follows the one the product writes: five common keys, those of the process, then
    // three closing keys. Process "O" has none of its own, so it gives 8 lines, while "R" gives 12
    // and "D" and "C" give 10.
    Lineas l = {{"VERSION_ARCHIVO", "1.0"}, {"TIPO_PROCESO", proceso}, {"TIPO_DB", "EM"},
                {"GRUPO_EMPRESAS", "S"},    {"EMPRESAS_SELECCIONADAS", "ACME,Año"}};
    if (proceso == "R")
        l.insert(l.end(), {{"RECOLECTAR_BASURA", "S"}, {"OPTIMIZAR_INDICES", "N"}, {"DESCONECTAR", "S"},
                           {"DIAGNOSTICAR", "N"}});
    if (proceso == "D")
        l.insert(l.end(), {{"REPARAR", "S"}, {"VERIFICAR_SPS", "S"}});
    if (proceso == "C")
        l.insert(l.end(), {{"OPTIMIZAR", "S"}, {"VALIDAR_ESTRUCTURA", "N"}});
    l.insert(l.end(), {{"CONEXION", "Servidor"}, {"USER_NAME", "SYSDBA"}, {"PASSWORD", Cifra("masterkey")}});
    return l;
}

// Base(proceso) with each change applied: a value replaces the key's value, nullopt drops the key.
Lineas Con(const std::string& proceso, const std::vector<std::pair<std::string, std::optional<std::string>>>& cambios) {
    Lineas l = Base(proceso);
    for (const auto& [clave, valor] : cambios) {
        auto it = std::find_if(l.begin(), l.end(), [&](const auto& p) { return p.first == clave; });
        // A key that Base did not write goes to the end, as OPTIMIZAR does for process "D",
        // landing after PASSWORD. For such a key nullopt would add an empty value instead of
        // leaving it out.
        if (it == l.end())
            l.emplace_back(clave, valor.value_or(""));
        else if (valor)
            it->second = *valor;
        else
            l.erase(it);
    }
    return l;
}

// The text is joined as UTF-8 and converted once at the end, so the ñ of "Año" takes one byte in
// the file instead of two.
void Escribe(const std::string& path, const Lineas& lineas) {
    std::string text;
    for (const auto& [k, v] : lineas)
        text += k + "=" + v + "\r\n";
    vrntest::WriteAll(path, Utf8ToAnsi(text));
}

// Text after the last CR LF is not returned; it leaves `from` short of the file size and fails the
// check below. The lines stay in the file's encoding, so expected text with accents must pass
// through Utf8ToAnsi first.
std::vector<std::string> LineasDelArchivo(const std::string& path) {
    const std::string bytes = vrntest::ReadAll(path);
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(bytes.substr(from, at - from));
    EXPECT_EQ(from, bytes.size()) << "every line ends with CR LF";
    return out;
}

// Cuts at the first '=', so the padding signs at the end of a Base64 value do no harm. A line
// without '=' comes back whole.
std::string Nombre(const std::string& linea) { return linea.substr(0, linea.find('=')); }

// Member order matters: `dir` is declared first because `common` and `path` are built from it, and
// it is destroyed last, after the guards.
class ArchivoConfigTest : public ::testing::Test {
protected:
    vrntest::ScratchDir dir;
    // No machine file and no environment: the built-in cipher pair.
    EnvGuard common{"VRN_COMMON_APPDATA", dir.path()};
    // Were this or the salt variable set in the shell that runs the tests, the reader would take
    // it and Cifra's passwords would no longer decrypt.
    EnvGuard noKey{kVarEntornoLlaveCifrado, std::nullopt};
    EnvGuard noSalt{kVarEntornoSaltCifrado, std::nullopt};
    std::string path = dir.file("config.txt");
    // Taken before the test body runs, since several tests overwrite the global and a later test
    // would otherwise start with their password.
    std::string savedPassword = PasswordActual;

    ~ArchivoConfigTest() override { PasswordActual = savedPassword; }

    // Each call uses a new object, so no field survives from an earlier file. The message starts
    // with a marker text, so a refusal that failed to set it would show up in the caller's exact
    // comparison.
    std::string Lee(const Lineas& lineas, bool expected) {
        Escribe(path, lineas);
        TvrnArchivoConfigMttoDB config;
        std::string msg = "left over";
        EXPECT_EQ(config.LeerDesdeArchivo(path, msg), expected) << msg;
        return msg;
    }
};

} // namespace

// Each row spoils a file that would otherwise be accepted and expects the complete message. Rows
// with several faults also fix the order of the checks: with CONEXION missing and TIPO_DB wrong,
// CONEXION is the one named.
TEST_F(ArchivoConfigTest, EveryRefusalGivesItsText) {
    struct Case {
        const char* what;
        std::string proceso;
        // Both forms of absence are used: nullopt leaves the line out, "" writes the key with
        // nothing after '='. For CONEXION and the company list they must lead to the same refusal.
        std::vector<std::pair<std::string, std::optional<std::string>>> cambios;
        std::string texto;
    };
    // A missing attribute and one with an unacceptable value share this wording, so the message
    // does not tell which of the two happened.
    const std::string sinAtributo = " no está indicado en el archivo.";
    // In "only sweep given" the "N" of RECOLECTAR_BASURA is valid, so the first of the three
    // missing keys is named. In "password only an IV" the 24 Base64 characters, two of them
    // padding, hold 16 bytes and leave nothing to decrypt. An encrypted empty password is refused
    // like a damaged one.
    const Case cases[] = {
        {"no version", "O", {{"VERSION_ARCHIVO", std::nullopt}}, "El atributo VERSION_ARCHIVO" + sinAtributo},
        {"version not a number", "O", {{"VERSION_ARCHIVO", "uno"}}, "El atributo VERSION_ARCHIVO" + sinAtributo},
        {"version with comma", "O", {{"VERSION_ARCHIVO", "1,5"}}, "El atributo VERSION_ARCHIVO" + sinAtributo},
        {"empty connection", "O", {{"CONEXION", ""}}, "El atributo CONEXION" + sinAtributo},
        {"first failing check wins", "O", {{"CONEXION", std::nullopt}, {"TIPO_DB", "XX"}},
         "El atributo CONEXION" + sinAtributo},
        {"process in lower case", "O", {{"TIPO_PROCESO", "o"}}, "El atributo TIPO_PROCESO" + sinAtributo},
        {"unknown process", "O", {{"TIPO_PROCESO", "Z"}}, "El atributo TIPO_PROCESO" + sinAtributo},
        {"db type in lower case", "O", {{"TIPO_DB", "em"}}, "El atributo TIPO_DB" + sinAtributo},
        {"metadata db type", "O", {{"TIPO_DB", "QZ"}}, "El atributo TIPO_DB" + sinAtributo},
        {"no user", "O", {{"USER_NAME", std::nullopt}}, "El atributo USER_NAME" + sinAtributo},
        {"group with a blank", "O", {{"GRUPO_EMPRESAS", " T"}}, "El atributo GRUPO_EMPRESAS" + sinAtributo},
        {"EM, selected, no companies", "O", {{"EMPRESAS_SELECCIONADAS", std::nullopt}},
         "El archivo no incluye la lista de empresas a procesar."},
        {"EM, all but selected, no companies", "O", {{"GRUPO_EMPRESAS", "X"}, {"EMPRESAS_SELECCIONADAS", ""}},
         "El archivo no incluye la lista de empresas a procesar."},
        {"reorganise, sweep missing", "R", {{"RECOLECTAR_BASURA", std::nullopt}},
         "El atributo RECOLECTAR_BASURA" + sinAtributo},
        {"reorganise, only sweep given", "R",
         {{"RECOLECTAR_BASURA", "N"}, {"OPTIMIZAR_INDICES", std::nullopt}, {"DESCONECTAR", std::nullopt},
          {"DIAGNOSTICAR", std::nullopt}},
         "El atributo OPTIMIZAR_INDICES" + sinAtributo},
        {"reorganise, lower-case s", "R", {{"DESCONECTAR", "s"}}, "El atributo DESCONECTAR" + sinAtributo},
        {"reorganise, empty diagnose", "R", {{"DIAGNOSTICAR", ""}}, "El atributo DIAGNOSTICAR" + sinAtributo},
        {"diagnose, no repair", "D", {{"REPARAR", std::nullopt}}, "El atributo REPARAR" + sinAtributo},
        {"convert, no optimise", "C", {{"OPTIMIZAR", std::nullopt}}, "El atributo OPTIMIZAR" + sinAtributo},
        {"convert, structure SI", "C", {{"VALIDAR_ESTRUCTURA", "SI"}},
         "El atributo VALIDAR_ESTRUCTURA" + sinAtributo},
        {"no password", "O", {{"PASSWORD", std::nullopt}}, "El atributo PASSWORD" + sinAtributo},
        {"password not Base64", "O", {{"PASSWORD", "masterkey"}}, kDanado},
        {"password under another key", "O", {{"PASSWORD", CifraConOtraLlave("masterkey")}}, kDanado},
        {"password only an IV", "O", {{"PASSWORD", "AAECAwQFBgcICQoLDA0ODw=="}}, kDanado},
        {"empty password encrypted", "O", {{"PASSWORD", Cifra("")}}, kDanado},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure; as the comparison does not stop the loop, one run
        // reports all the failing rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Lee(Con(c.proceso, c.cambios), false), kPrimeraLinea + c.texto);
    }
}

// A folder must get the same answer as a name that does not exist. Finding something at the path
// is not enough, since POSIX systems let a directory be opened for reading.
TEST_F(ArchivoConfigTest, MissingFileOrFolderIsStepOne) {
    TvrnArchivoConfigMttoDB config;
    std::string msg;
    const std::string texto = kPrimeraLinea + "Verifique que el archivo exista en el directorio especificado.";
    EXPECT_FALSE(config.LeerDesdeArchivo(dir.file("no-existe.txt"), msg));
    EXPECT_EQ(msg, texto);
    EXPECT_FALSE(config.LeerDesdeArchivo(dir.path(), msg));
    EXPECT_EQ(msg, texto);
}

TEST_F(ArchivoConfigTest, AFileThatIsNoRegularFileIsRefusedLikeAMissingOne) {
    for (const std::string& f : vrntest::MakeEndlessFiles(dir.path())) {
        SCOPED_TRACE(f);
        // 0: refused with the missing file's message.
        const auto leido = vrntest::ResultWithin(std::chrono::seconds(5), [&] {
            // The lambda gives 1 if the file was accepted and 2 if it was refused with another
            // text, so a failure shows which of the two happened.
            TvrnArchivoConfigMttoDB config;
            std::string msg;
            if (config.LeerDesdeArchivo(f, msg))
                return 1;
            return msg == kPrimeraLinea + "Verifique que el archivo exista en el directorio especificado." ? 0 : 2;
        });
        // Reading such a file to its end might never finish, hence the time limit. An empty
        // optional differs from 0 and fails as well.
        EXPECT_EQ(leido, std::optional<int>(0));
    }
}

TEST_F(ArchivoConfigTest, AcceptsWhatTheReaderAllows) {
    // Unlike REPARAR, VERIFICAR_SPS may be missing and then reads as "N". The stray OPTIMIZAR
    // belongs to process "C" and must be neither refused nor stored.
    Escribe(path, Con("D", {{"VERIFICAR_SPS", std::nullopt},
                            {"VERSION_ARCHIVO", "1.10"},
                            {"EMPRESAS_SELECCIONADAS", "A,,B,"},
                            {"OPTIMIZAR", "cualquier cosa"}}));
    TvrnArchivoConfigMttoDB config;
    std::string msg = "x";
    ASSERT_TRUE(config.LeerDesdeArchivo(path, msg));
    EXPECT_EQ(msg, "");
    // The version has to be a number but is kept as text; going through a number would turn "1.10"
    // into "1.1".
    EXPECT_EQ(config.VersionArchivo(), "1.10");
    EXPECT_EQ(config.TipoProceso(), "D");
    EXPECT_EQ(config.Reparar(), "S");
    EXPECT_EQ(config.Verificar(), "N");
    EXPECT_EQ(config.Optimizar(), ""); // another process's key
    // Every comma separates, so "A,,B," gives four entries, with the empty ones in the middle and
    // at the end kept.
    EXPECT_EQ(config.Empresas(), (std::vector<std::string>{"A", "", "B", ""}));
    EXPECT_EQ(config.Conexion(), "Servidor");
    EXPECT_EQ(config.UserName(), "SYSDBA");
    EXPECT_EQ(config.Password(), "masterkey");

    // An unknown VERIFICAR_SPS counts as "N" too.
    Escribe(path, Con("D", {{"VERIFICAR_SPS", "si"}}));
    ASSERT_TRUE(config.LeerDesdeArchivo(path, msg));
    EXPECT_EQ(config.Verificar(), "N");
}

TEST_F(ArchivoConfigTest, ConfigurationDatabaseNeedsNoCompanies) {
    // Base sets GRUPO_EMPRESAS to "S", with which an "EM" file lacking companies is refused.
    // Changing TIPO_DB to "KX" lifts that demand.
    Lee(Con("O", {{"TIPO_DB", "KX"}, {"EMPRESAS_SELECCIONADAS", std::nullopt}}), true);
}

TEST_F(ArchivoConfigTest, NamesIgnoreCaseAndTheFirstLineWins) {
    Lineas l = Base("O");
    // Both additions go ahead of Base's own lines, so each name occurs twice in different case.
    // CONEXION must come from the earlier line, "Primera", and not from the later "Servidor".
    l.insert(l.begin(), {"conexion", "Primera"});
    l.insert(l.begin(), {"Tipo_Proceso", "O"});
    Escribe(path, l);
    TvrnArchivoConfigMttoDB config;
    std::string msg;
    ASSERT_TRUE(config.LeerDesdeArchivo(path, msg)) << msg;
    EXPECT_EQ(config.Conexion(), "Primera");
    EXPECT_EQ(config.Empresas(), (std::vector<std::string>{"ACME", "Año"}));
}

// Shows the reading order. TIPO_DB is stored before it is checked, so the rejected "em" stays in
// the object, while USER_NAME comes later and is still empty. After a false return the object may
// thus be half filled.
TEST_F(ArchivoConfigTest, FieldsReadBeforeARefusalKeepTheirValues) {
    Escribe(path, Con("C", {{"TIPO_DB", "em"}}));
    TvrnArchivoConfigMttoDB config;
    std::string msg;
    EXPECT_FALSE(config.LeerDesdeArchivo(path, msg));
    EXPECT_EQ(config.Conexion(), "Servidor");
    EXPECT_EQ(config.TipoProceso(), "C");
    EXPECT_EQ(config.TipoDB(), "em");
    EXPECT_EQ(config.UserName(), "");
}

// One object reads three files. The companies of the first must not satisfy the check on the
// second, which has none, and the third file's list must replace the earlier one, not extend it.
TEST_F(ArchivoConfigTest, ASecondReadDoesNotKeepTheFirstFilesCompanies) {
    TvrnArchivoConfigMttoDB config;
    std::string msg;
    Escribe(path, Base("O"));
    ASSERT_TRUE(config.LeerDesdeArchivo(path, msg));
    Escribe(path, Con("O", {{"EMPRESAS_SELECCIONADAS", std::nullopt}}));
    EXPECT_FALSE(config.LeerDesdeArchivo(path, msg));
    EXPECT_EQ(msg, kPrimeraLinea + "El archivo no incluye la lista de empresas a procesar.");
    Escribe(path, Con("O", {{"EMPRESAS_SELECCIONADAS", "Otra"}}));
    ASSERT_TRUE(config.LeerDesdeArchivo(path, msg));
    EXPECT_EQ(config.Empresas(), (std::vector<std::string>{"Otra"}));
}

TEST_F(ArchivoConfigTest, WrittenFilesHoldTheirKeysInOrderAndReadBack) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"R", {"RECOLECTAR_BASURA", "OPTIMIZAR_INDICES", "DESCONECTAR", "DIAGNOSTICAR"}},
        {"D", {"REPARAR", "VERIFICAR_SPS"}},
        {"C", {"OPTIMIZAR", "VALIDAR_ESTRUCTURA"}},
        {"O", {}},
    };
    // A save encrypts this global, so the test never sets a password on the object. The accented
    // letters must survive encryption, the file and decryption unchanged.
    PasswordActual = "Contraseña Ñandú ¿¡ÿ";
    for (const auto& [proceso, propias] : cases) {
        SCOPED_TRACE(proceso);
        const std::string file = dir.file("escrito-" + proceso + ".txt");
        {
            TvrnArchivoConfigMttoDB config;
            config.SetVersionArchivo("2.5");
            config.SetTipoProceso(proceso);
            config.SetTipoDB("EM");
            config.SetTipoGrupo("X");
            config.Empresas() = {"ACME", "Compañía"};
            config.SetConexion("Servidor central");
            config.SetUserName("SYSDBA");
            // All eight options are set whatever the process, so the comparison of names below
            // proves that a file leaves out those of other processes. The list of member pointers
            // compiles because these setters share one signature.
            for (auto set : {&TvrnArchivoConfigMttoDB::SetRecolectarBasura, &TvrnArchivoConfigMttoDB::SetOptimizarIndices,
                             &TvrnArchivoConfigMttoDB::SetDesconectar, &TvrnArchivoConfigMttoDB::SetDiagnosticar,
                             &TvrnArchivoConfigMttoDB::SetReparar, &TvrnArchivoConfigMttoDB::SetVerificar,
                             &TvrnArchivoConfigMttoDB::SetOptimizar, &TvrnArchivoConfigMttoDB::SetValidarEstructura})
                (config.*set)("S");
            // This path is set in the object but must not reach the file; the search for "gbak"
            // below checks that.
            config.SetRutaGBak("/usr/bin/gbak");
            std::string msg;
            ASSERT_TRUE(config.GuardarAArchivo(file, msg)) << msg;
            // The object now holds the cipher text, not the password.
            EXPECT_NE(config.Password(), PasswordActual);
            EXPECT_FALSE(config.Password().empty());
        }
        std::vector<std::string> expected = {"VERSION_ARCHIVO", "TIPO_PROCESO", "TIPO_DB", "GRUPO_EMPRESAS",
                                             "EMPRESAS_SELECCIONADAS"};
        expected.insert(expected.end(), propias.begin(), propias.end());
        expected.insert(expected.end(), {"CONEXION", "USER_NAME", "PASSWORD"});
        const std::vector<std::string> lineas = LineasDelArchivo(file);
        std::vector<std::string> nombres;
        for (const auto& l : lineas)
            nombres.push_back(Nombre(l));
        EXPECT_EQ(nombres, expected);
        // Index 4 is the company list in every case, because the keys of the process come after
        // it.
        EXPECT_EQ(lineas[4], Utf8ToAnsi("EMPRESAS_SELECCIONADAS=ACME,Compañía"));
        EXPECT_EQ(vrntest::ReadAll(file).find("gbak"), std::string::npos);

        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file type bits. What remains must be read and write for the owner and
        // nothing for others, as the file holds a password, though encrypted.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // A new object is needed here: the one that wrote the file held these values already, so
        // it could not show that they came from disk.
        TvrnArchivoConfigMttoDB leido;
        std::string msg;
        ASSERT_TRUE(leido.LeerDesdeArchivo(file, msg)) << msg;
        EXPECT_EQ(leido.Password(), "Contraseña Ñandú ¿¡ÿ");
        EXPECT_EQ(leido.Empresas(), (std::vector<std::string>{"ACME", "Compañía"}));
        EXPECT_EQ(leido.VersionArchivo(), "2.5");
    }
}

TEST_F(ArchivoConfigTest, TwoWritesOfOnePasswordDiffer) {
    PasswordActual = "masterkey";
    TvrnArchivoConfigMttoDB config;
    config.SetVersionArchivo("1.0");
    config.SetTipoProceso("O");
    config.SetTipoDB("KX");
    config.SetTipoGrupo("T");
    config.Empresas() = {"Ignorada"};
    config.SetConexion("Local");
    config.SetUserName("SYSDBA");
    std::string msg;
    ASSERT_TRUE(config.GuardarAArchivo(dir.file("a.txt"), msg)) << msg;
    ASSERT_TRUE(config.GuardarAArchivo(dir.file("b.txt"), msg)) << msg;
    const auto a = LineasDelArchivo(dir.file("a.txt"));
    const auto b = LineasDelArchivo(dir.file("b.txt"));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a[4], "EMPRESAS_SELECCIONADAS="); // group "T" stores no companies
    // PASSWORD is the last key written, so back() picks it. The random IV makes the two cipher
    // texts differ although the password is the same.
    EXPECT_NE(a.back(), b.back());
    EXPECT_EQ(vrntest::ReadAll(dir.file("a.txt")).find("masterkey"), std::string::npos);
}

TEST_F(ArchivoConfigTest, WriteRefusals) {
    PasswordActual = "masterkey";
    TvrnArchivoConfigMttoDB config;
    config.SetVersionArchivo("1.0");
    config.SetTipoProceso("O");
    config.SetTipoDB("EM");
    config.SetTipoGrupo("S");
    config.SetConexion("Local");
    config.SetUserName("SYSDBA");
    std::string msg;
    EXPECT_FALSE(config.GuardarAArchivo(path, msg));
    EXPECT_EQ(msg, "Debe de seleccionar al menos una empresa.");

    // A password that the cipher cannot hold is not written at all, nor shown.
    config.SetTipoGrupo("T");
    // The euro sign lies beyond ÿ, the last character of Latin-1, which the round trip test above
    // saves without trouble. The save must fail instead of storing an altered password.
    PasswordActual = "clave€2024";
    msg.clear();
    EXPECT_FALSE(config.GuardarAArchivo(path, msg));
    // rfind with position 0 tests whether the message starts with this text; what follows is left
    // open, except that it must not contain the start of the password.
    EXPECT_EQ(msg.rfind("Encryption error: ", 0), 0u) << msg;
    EXPECT_EQ(msg.find("clave"), std::string::npos);
    struct stat st {};
    // Both refused saves used this path, so a failing stat shows that neither left a file behind,
    // not even an empty one.
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST_F(ArchivoConfigTest, AFileWrittenUnderAnotherKeyIsDamaged) {
    PasswordActual = "masterkey";
    {
        // Replaces the fixture's unset variable until the block ends, so saving and the first read
        // use this key and the read after the block uses the built-in one.
        EnvGuard key(kVarEntornoLlaveCifrado, "LlavePropia#2024!");
        TvrnArchivoConfigMttoDB config;
        config.SetVersionArchivo("1.0");
        config.SetTipoProceso("O");
        config.SetTipoDB("KX");
        config.SetTipoGrupo("T");
        config.SetConexion("Local");
        config.SetUserName("SYSDBA");
        std::string msg;
        // Written until its password is one the built-in key can tell as foreign (OtraLlaveSeNota).
        std::string cifrado;
        // The empty test lets the first round run before there is a cipher to examine.
        // OtraLlaveSeNota passes the built-in key explicitly, so the variable set above does not
        // affect it.
        for (int i = 0; i < 100 && (cifrado.empty() || !OtraLlaveSeNota(cifrado)); ++i) {
            ASSERT_TRUE(config.GuardarAArchivo(path, msg)) << msg;
            for (const std::string& linea : LineasDelArchivo(path))
                if (Nombre(linea) == "PASSWORD")
                    cifrado = linea.substr(linea.find('=') + 1);
        }
        // Stops here if 100 saves gave no usable cipher; otherwise the refusal expected below
        // could fail by chance.
        ASSERT_TRUE(OtraLlaveSeNota(cifrado)) << cifrado;
        TvrnArchivoConfigMttoDB mismaLlave;
        ASSERT_TRUE(mismaLlave.LeerDesdeArchivo(path, msg)) << msg;
        // Shows that the file is sound under its own key, so the refusal that follows comes from
        // the change of key alone.
        EXPECT_EQ(mismaLlave.Password(), "masterkey");
    }
    TvrnArchivoConfigMttoDB otraLlave;
    std::string msg;
    EXPECT_FALSE(otraLlave.LeerDesdeArchivo(path, msg));
    EXPECT_EQ(msg, kPrimeraLinea + kDanado);
    // After the refusal the field must be empty, holding neither the cipher text nor a wrongly
    // decrypted password.
    EXPECT_EQ(otraLlave.Password(), "");
}
