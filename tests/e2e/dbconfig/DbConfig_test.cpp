// Runs the built dbconfig program the way an administrator or the demo script does.
#include "ArchivoConfigMttoDB.h"
#include "EncryptVrn.h"
#include "ProcesoExternoVrn.h"
#include "Programas.h"
#include "VrnError.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrn;

namespace {

// What one run of dbconfig left behind. Salida starts at -1, so a run whose process could not be
// executed never matches the 0, 1 or 2 that the tests expect.
struct Resultado {
    int Salida = -1;
    std::string Out;
    std::string Err;
};

// Each test gets its own scratch folder, which is also the program's data folder through
// VRN_COMMON_APPDATA. Every Corre is a new process, so whatever one run must pass to the next
// within a test travels through the files in that folder.
class DbConfigTest : public ::testing::Test {
protected:
    vrntest::ScratchDir dir;
    std::string programa = vrntest::RutaPrograma("dbconfig");

    // Runs dbconfig with `args`; `env` adds (value) or removes (nullopt) variables of this
    // process's environment; `entrada` becomes standard input.
    Resultado Corre(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {},
                    const std::string& entrada = "") {
        // The three VRN_ variables set to nullopt are taken away by default, so values in the
        // developer's own shell cannot change a result. The entries of `env` are applied
        // afterwards and win: a test that passes VRN_DB_PASSWORD replaces the removal with its
        // value.
        std::map<std::string, std::optional<std::string>> cambios = {{"VRN_COMMON_APPDATA", dir.path()},
                                                                     {"VRN_CIPHER_KEY", std::nullopt},
                                                                     {"VRN_CIPHER_SALT", std::nullopt},
                                                                     {"VRN_DB_PASSWORD", std::nullopt}};
        for (const auto& [k, v] : env)
            cambios[k] = v;
        // The streams go through files in the same scratch folder. With the default empty
        // `entrada` the program meets the end of its input at once instead of waiting on the
        // terminal of whoever runs the tests.
        const std::string in = dir.file(".stdin"), out = dir.file(".stdout"), err = dir.file(".stderr");
        vrntest::WriteAll(in, entrada);
        vrn::TvrnProgramaExterno p;
        p.Programa = programa;
        p.Argumentos = args;
        // Every name goes into SinVariables, even one that gets a value, so that an inherited
        // value is dropped before the new one is added. A nullopt entry stops there and the
        // variable stays unset.
        for (const auto& [k, v] : cambios) {
            p.SinVariables.push_back(k);
            if (v)
                p.Variables.push_back(k + "=" + *v);
        }
        p.Entrada = vrn::TvrnFlujoProceso::Archivo(in);
        p.Salida = vrn::TvrnFlujoProceso::Archivo(out);
        p.Error = vrn::TvrnFlujoProceso::Archivo(err);

        Resultado r;
        try {
            r.Salida = vrn::EjecutaProceso(p).Codigo;
        } catch (const vrn::EVrnError& e) {
            // Recorded as a failure without leaving the function: the streams are still read and
            // removed, and the caller receives Salida = -1.
            ADD_FAILURE() << e.what();
        }
        r.Out = vrntest::ReadAll(out);
        r.Err = vrntest::ReadAll(err);
        // Removed before returning because ArchivosDeLaCarpeta lists dot files too; left here,
        // they would break the tests that compare the folder's exact contents.
        for (const auto& f : {in, out, err})
            ::unlink(f.c_str());
        return r;
    }

    // Names directly inside the scratch folder, subfolders included but not entered. They are
    // sorted because directory_iterator gives no fixed order and the tests compare whole vectors.
    std::vector<std::string> ArchivosDeLaCarpeta() {
        std::vector<std::string> nombres;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            nombres.push_back(e.path().filename().string());
        std::sort(nombres.begin(), nombres.end());
        return nombres;
    }
};

// A complete command line for process R. Position 1 is left empty for the path, which ArchivoR
// fills in. The order matters at the end as well: a test changes the value of --desconectar by
// counting back from the last element (23 elements, so size - 3 is index 20). The version is
// written as --option=value and the others as two arguments, so both forms are exercised.
const std::vector<std::string> kArchivoR = {"archivo",
                                            "",
                                            "--proceso",
                                            "R",
                                            "--version=1.0",
                                            "--conexion",
                                            "Servidor central",
                                            "--usuario",
                                            "SYSDBA",
                                            "--tipo-db",
                                            "EM",
                                            "--grupo",
                                            "S",
                                            "--empresas",
                                            "ACME,Compañía",
                                            "--recolectar-basura",
                                            "S",
                                            "--optimizar-indices",
                                            "N",
                                            "--desconectar",
                                            "S",
                                            "--diagnosticar",
                                            "N"};

std::vector<std::string> ArchivoR(const std::string& ruta) {
    std::vector<std::string> args = kArchivoR;
    args[1] = ruta;
    return args;
}

} // namespace

TEST_F(DbConfigTest, WritesAFileThatTheProgramsRead) {
    const std::string ruta = dir.file("reorg.txt");
    const std::string password = "Señal#2024 ñ";
    const Resultado r = Corre(ArchivoR(ruta), {{"VRN_DB_PASSWORD", password}});
    ASSERT_EQ(r.Salida, 0) << r.Err;
    // Success is silent on both streams.
    EXPECT_EQ(r.Out + r.Err, "");

    struct stat st {};
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    // The file carries the password, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Read back with the programs' own reader rather than by comparing text, so the accents, the
    // "#" and the space in the password must survive the whole round trip.
    TvrnArchivoConfigMttoDB config;
    std::string msg;
    ASSERT_TRUE(config.LeerDesdeArchivo(ruta, msg)) << msg;
    EXPECT_EQ(config.Password(), password);
    EXPECT_EQ(config.Conexion(), "Servidor central");
    EXPECT_EQ(config.Empresas(), (std::vector<std::string>{"ACME", "Compañía"}));
    EXPECT_EQ(config.Desconectar(), "S");
    // Nothing else may remain beside the result, such as a temporary file from the writing.
    EXPECT_EQ(ArchivosDeLaCarpeta(), std::vector<std::string>{"reorg.txt"});
}

// Corre removes VRN_DB_PASSWORD, so the password has to come from the input. Only the first line
// counts, without its Windows line end: "masterkey\r\nsegunda línea\n" gives "masterkey".
TEST_F(DbConfigTest, TakesThePasswordFromStandardInput) {
    const std::string ruta = dir.file("opt.txt");
    const Resultado r = Corre({"archivo", ruta, "--proceso", "O", "--version", "1.0", "--conexion", "Local",
                               "--usuario", "SYSDBA", "--tipo-db", "KX", "--grupo", "T"},
                              {}, "masterkey\r\nsegunda línea\n");
    ASSERT_EQ(r.Salida, 0) << r.Err;
    TvrnArchivoConfigMttoDB config;
    std::string msg;
    ASSERT_TRUE(config.LeerDesdeArchivo(ruta, msg)) << msg;
    EXPECT_EQ(config.Password(), "masterkey");

    // With neither the variable nor any input the run ends with 1, not with the 2 of a usage
    // mistake.
    const Resultado vacia = Corre({"archivo", dir.file("otro.txt"), "--proceso", "O", "--version", "1.0", "--conexion",
                                   "Local", "--usuario", "SYSDBA", "--tipo-db", "KX", "--grupo", "T"});
    EXPECT_EQ(vacia.Salida, 1);
    EXPECT_NE(vacia.Err.find("contraseña"), std::string::npos);
}

TEST_F(DbConfigTest, RefusesAPasswordOnTheCommandLineWithoutEchoingIt) {
    for (const std::string opcion : {"--password=NoDebeVerse", "--contraseña=NoDebeVerse"}) {
        std::vector<std::string> args = ArchivoR(dir.file("x.txt"));
        args.push_back(opcion);
        // A valid password is supplied in the environment, so the exit code 2 can only come from
        // the forbidden option and not from a missing password.
        const Resultado r = Corre(args, {{"VRN_DB_PASSWORD", "masterkey"}});
        EXPECT_EQ(r.Salida, 2);
        EXPECT_EQ(r.Err.find("NoDebeVerse"), std::string::npos) << r.Err;
    }
    EXPECT_EQ(ArchivosDeLaCarpeta(), std::vector<std::string>{});
}

TEST_F(DbConfigTest, AFileTheProgramsWouldRefuseIsNotWritten) {
    const std::string ruta = dir.file("reorg.txt");
    // A good file is written first, so that the refusals below can show that an existing file
    // keeps its contents.
    ASSERT_EQ(Corre(ArchivoR(ruta), {{"VRN_DB_PASSWORD", "masterkey"}}).Salida, 0);
    const std::string antes = vrntest::ReadAll(ruta);

    std::vector<std::string> args = ArchivoR(ruta);
    // The lower-case "s" passes as an argument but not as file content, hence exit code 1 instead
    // of 2.
    args[args.size() - 3] = "s"; // --desconectar s
    const Resultado r = Corre(args, {{"VRN_DB_PASSWORD", "otra"}});
    EXPECT_EQ(r.Salida, 1);
    EXPECT_NE(r.Err.find("El atributo DESCONECTAR no está indicado en el archivo."), std::string::npos) << r.Err;
    // The message reaches the terminal without carriage returns.
    EXPECT_EQ(r.Err.find('\r'), std::string::npos);
    EXPECT_EQ(vrntest::ReadAll(ruta), antes);
    EXPECT_EQ(ArchivosDeLaCarpeta(), std::vector<std::string>{"reorg.txt"});

    // A password with "€" is refused as well. The search is for "clave", the readable part of the
    // password, so the message may not use that word for anything else either.
    const Resultado euro = Corre(ArchivoR(ruta), {{"VRN_DB_PASSWORD", "clave€"}});
    EXPECT_EQ(euro.Salida, 1);
    EXPECT_EQ(euro.Err.find("clave"), std::string::npos) << euro.Err;
    EXPECT_EQ(vrntest::ReadAll(ruta), antes);
}

// The cases are, in order: no command, an unknown one, an unknown process, an option that process
// O does not take, an option without its value, a connection neither local nor remote, one that is
// both, and an unknown protocol. Each must end with 2 and point to the help.
TEST_F(DbConfigTest, UsageMistakesEndWithTwo) {
    const std::vector<std::vector<std::string>> casos = {
        {},
        {"otra"},
        {"archivo", dir.file("a.txt"), "--proceso", "Z"},
        {"archivo", dir.file("a.txt"), "--proceso", "O", "--reparar", "S"},
        {"archivo", dir.file("a.txt"), "--proceso"},
        {"conexion", "agregar", "X", "--dir", "/datos/"},
        {"conexion", "agregar", "X", "--local", "--servidor", "srv", "--dir", "/datos/"},
        {"conexion", "agregar", "X", "--servidor", "srv", "--protocolo", "IPX", "--dir", "/datos/"},
    };
    for (const auto& args : casos) {
        const Resultado r = Corre(args, {{"VRN_DB_PASSWORD", "masterkey"}});
        // The first case has no arguments, so args[0] may not be touched there.
        EXPECT_EQ(r.Salida, 2) << (args.empty() ? "" : args[0]) << ": " << r.Err;
        EXPECT_NE(r.Err.find("dbconfig --ayuda"), std::string::npos);
    }
    // Help that was asked for is a success and goes to standard output.
    const Resultado ayuda = Corre({"--ayuda"});
    EXPECT_EQ(ayuda.Salida, 0);
    EXPECT_NE(ayuda.Out.find("VRN_DB_PASSWORD"), std::string::npos);
}

TEST_F(DbConfigTest, AddsListsAndDeletesConnections) {
    EXPECT_EQ(Corre({"conexion", "listar"}).Out, "");
    ASSERT_EQ(Corre({"conexion", "agregar", "Local", "--local", "--dir", "/var/lib/varenta/"}).Salida, 0);
    const Resultado remota =
        Corre({"conexion", "agregar", "Central", "--servidor", "srv/3051", "--protocolo", "spx", "--dir=/datos/"});
    ASSERT_EQ(remota.Salida, 0) << remota.Err;
    // One line per connection in the order added, with five fields separated by tabs; a local one
    // leaves server and protocol empty. The input is normalised: "srv/3051" is listed as
    // "srv:3051" and "spx" as "SPX".
    EXPECT_EQ(Corre({"conexion", "listar"}).Out,
              "Local\tlocal\t\t\t/var/lib/varenta/\nCentral\tremoto\tsrv:3051\tSPX\t/datos/\n");

    // Names are compared without regard to case: "CENTRAL" collides with "Central", and further
    // down "local" deletes "Local".
    const Resultado repetida = Corre({"conexion", "agregar", "CENTRAL", "--local", "--dir", "/otra/"});
    EXPECT_EQ(repetida.Salida, 1);
    EXPECT_NE(repetida.Err.find("ya existe"), std::string::npos);
    // A folder of only blanks counts as given, so this is a refusal with 1 rather than a usage
    // mistake.
    const Resultado sinCarpeta = Corre({"conexion", "agregar", "Nueva", "--local", "--dir", " "});
    EXPECT_EQ(sinCarpeta.Salida, 1);
    EXPECT_NE(sinCarpeta.Err.find("El directorio de datos de la conexión no es válido."), std::string::npos);

    EXPECT_EQ(Corre({"conexion", "borrar", "local"}).Salida, 0);
    EXPECT_EQ(Corre({"conexion", "listar"}).Out, "Central\tremoto\tsrv:3051\tSPX\t/datos/\n");
    const Resultado ausente = Corre({"conexion", "borrar", "Local"});
    EXPECT_EQ(ausente.Salida, 1);
    EXPECT_NE(ausente.Err.find("no existe"), std::string::npos);
}

TEST_F(DbConfigTest, PreparesTheMailSettings) {
    // The authorities of a private mail server: kept as a full path, refused when unreadable.
    const std::string ca = dir.file("ca correo.pem");
    // Just the opening line of a certificate is enough here: the command accepts the file without
    // a complete certificate in it.
    vrntest::WriteAll(ca, "-----BEGIN CERTIFICATE-----\n");
    const std::string ajustes = dir.file("Varenta/ProgramData.xml");
    ASSERT_EQ(Corre({"correo", "certificado-ca", ca}).Salida, 0);
    EXPECT_NE(vrntest::ReadAll(ajustes).find("<CertificadoCA>" + ca + "</CertificadoCA>"), std::string::npos)
        << vrntest::ReadAll(ajustes);
    const Resultado ausente = Corre({"correo", "certificado-ca", dir.file("no-existe.pem")});
    EXPECT_EQ(ausente.Salida, 1);
    EXPECT_NE(ausente.Err.find("no existe o no se puede leer"), std::string::npos);
    EXPECT_NE(vrntest::ReadAll(ajustes).find(ca), std::string::npos) << "a refusal changed the setting";
    // --sistema takes the stored path out again; leaving out both the path and --sistema is a
    // usage mistake.
    ASSERT_EQ(Corre({"correo", "certificado-ca", "--sistema"}).Salida, 0);
    EXPECT_EQ(vrntest::ReadAll(ajustes).find(ca), std::string::npos);
    EXPECT_EQ(Corre({"correo", "certificado-ca"}).Salida, 2);

    // An account password in its stored form, under the accounts' key in force, from the
    // environment or standard input; the password itself is never echoed.
    const std::string llave = "llave-de-prueba-16";
    const std::string password = "Contraseña SMTP";
    const Resultado env =
        Corre({"correo", "cifrar"}, {{"VRN_MAIL_PASSWORD", password}, {"VRN_MAIL_ACCOUNT_KEY", llave}});
    ASSERT_EQ(env.Salida, 0) << env.Err;
    // Must stop the test when it fails, because back() on an empty string is undefined.
    ASSERT_FALSE(env.Out.empty());
    EXPECT_EQ(env.Out.back(), '\n');
    // The final line feed belongs to the output and not to the stored form, so it is cut off
    // before decrypting.
    EXPECT_EQ(DecryptBlowfishText(env.Out.substr(0, env.Out.size() - 1), llave), password);
    EXPECT_EQ(env.Out.find(password), std::string::npos);
    EXPECT_EQ(env.Err.find(password), std::string::npos);
    // VRN_MAIL_PASSWORD is not among the variables Corre removes by default, so it is removed here
    // explicitly; an inherited value could otherwise stand in for the input. Again only the first
    // line is the password.
    const Resultado entrada =
        Corre({"correo", "cifrar"}, {{"VRN_MAIL_PASSWORD", std::nullopt}, {"VRN_MAIL_ACCOUNT_KEY", llave}},
              password + "\r\nsobra\n");
    ASSERT_EQ(entrada.Salida, 0) << entrada.Err;
    EXPECT_EQ(DecryptBlowfishText(entrada.Out.substr(0, entrada.Out.size() - 1), llave), password);
    const Resultado vacia = Corre({"correo", "cifrar"}, {{"VRN_MAIL_PASSWORD", std::nullopt}});
    EXPECT_EQ(vacia.Salida, 1);
    EXPECT_NE(vacia.Err.find("VRN_MAIL_PASSWORD"), std::string::npos);
}
