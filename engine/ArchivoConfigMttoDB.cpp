/*
 * Carries the settings of a database maintenance run between the named parameters of a text file
 * and the fields of one object, checking them on the way in. The constructor fetches the cipher
 * key and salt first, because reading and saving both need them for PASSWORD. Reading takes the
 * parameters in a fixed order, stops at the first one that fails, and decrypts the password last.
 * Saving rebuilds the parameter list from the fields, encrypts PasswordActual and touches the file
 * only as its final step. TIPO_PROCESO decides which group of options is read or written, so the
 * two methods must keep the same parameter names and branches.
 */
#include "ArchivoConfigMttoDB.h"

#include "CipherSettingsVrn.h"
#include "ConvertFuncsVrn.h"
#include "EncryptVrn.h"
#include "Strings.h"
#include "VrnCommon.h"

#include <initializer_list>
#include <sys/stat.h>

namespace vrn {

namespace {

constexpr const char* kNoSePudoLeer = "No fue posible leer el archivo de configuración.\r\n";

// Returns false so that a check can set the message and leave in one statement. Only the reading
// side uses it; GuardarAArchivo sets its own messages without this prefix.
bool Fallo(std::string& AMsgError, const std::string& motivo) {
    AMsgError = kNoSePudoLeer + motivo;
    return false;
}

// Covers a value outside the accepted set as well as an empty one: TIPO_PROCESO=Z is also reported
// as not indicated.
bool FaltaAtributo(std::string& AMsgError, const std::string& clave) {
    return Fallo(AMsgError, "El atributo " + clave + " no está indicado en el archivo.");
}

// The comparison is exact: "s", "S " and an empty string all fail.
bool EsSiNo(const std::string& valor) { return valor == "S" || valor == "N"; }

// Each comparison is std::string against a C string, so it compares the characters and not the
// pointers.
bool EsUnoDe(const std::string& valor, std::initializer_list<const char*> opciones) {
    for (const char* opcion : opciones)
        if (valor == opcion)
            return true;
    return false;
}

// stat follows symbolic links, so a link to a regular file counts. A directory, a missing path or
// one that cannot be examined gives false.
bool ArchivoExiste(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

TvrnArchivoConfigMttoDB::TvrnArchivoConfigMttoDB() {
    // The pair is copied once, so later changes to the environment or the machine file do not
    // reach an object that already exists.
    const TvrnCipherSettings settings = CipherSettings();
    FLlaveEncriptado = settings.LlaveEncriptado;
    FSalt = settings.Salt;
}

TvrnArchivoConfigMttoDB::~TvrnArchivoConfigMttoDB() {
    BorraSecreto(FPassword);
    BorraSecreto(FLlaveEncriptado);
    BorraSecreto(FSalt);
}

bool TvrnArchivoConfigMttoDB::LeerDesdeArchivo(const std::string& AFileName, std::string& AMsgError) {
    AMsgError.clear();
    if (!ArchivoExiste(AFileName))
        return Fallo(AMsgError, "Verifique que el archivo exista en el directorio especificado.");
    FListaParametros.LoadFromFile(AFileName);
    const auto valor = [this](const char* clave) { return FListaParametros.GetParamValue(clave); };

    // The number is parsed only to prove that the text is numeric. The field keeps the text
    // itself, and that is what GuardarAArchivo writes back.
    FVersionArchivo = valor("VERSION_ARCHIVO");
    long double version = 0;
    if (!TryStrToFloat(FVersionArchivo, version))
        return FaltaAtributo(AMsgError, "VERSION_ARCHIVO");

    FConexion = valor("CONEXION");
    if (FConexion.empty())
        return FaltaAtributo(AMsgError, "CONEXION");

    FTipoProceso = valor("TIPO_PROCESO");
    // "O" is accepted but has no branch of its own below, so such a file needs no option
    // parameters.
    if (!EsUnoDe(FTipoProceso, {"D", "R", "C", "O"}))
        return FaltaAtributo(AMsgError, "TIPO_PROCESO");

    FTipoDB = valor("TIPO_DB");
    if (!EsUnoDe(FTipoDB, {"EM", "KX"}))
        return FaltaAtributo(AMsgError, "TIPO_DB");

    FUserName = valor("USER_NAME");
    if (FUserName.empty())
        return FaltaAtributo(AMsgError, "USER_NAME");

    FGrupoEmpresas = valor("GRUPO_EMPRESAS");
    if (!EsUnoDe(FGrupoEmpresas, {"S", "X", "T"}))
        return FaltaAtributo(AMsgError, "GRUPO_EMPRESAS");

    // The list is rebuilt, not appended to: a second read must not pass the check below on the
    // strength of companies left over from an earlier file.
    std::vector<std::string> empresas;
    SplitToList(valor("EMPRESAS_SELECCIONADAS"), ",", empresas);
    FEmpresasSeleccionadas = std::move(empresas);
    // An empty list stops only an EM file whose group is S or X. With group T, or with type KX,
    // the same empty list passes.
    if (FTipoDB == "EM" && (FGrupoEmpresas == "S" || FGrupoEmpresas == "X") && FEmpresasSeleccionadas.empty())
        return Fallo(AMsgError, "El archivo no incluye la lista de empresas a procesar.");

    // Only the options of the current process are read. Fields of the other processes keep
    // whatever they held before, so look at TipoProceso before relying on an option.
    if (FTipoProceso == "R") {
        FRecolectarBasura = valor("RECOLECTAR_BASURA");
        FOptimizarIndices = valor("OPTIMIZAR_INDICES");
        FDesconectar = valor("DESCONECTAR");
        FDiagnosticar = valor("DIAGNOSTICAR");
        if (!EsSiNo(FRecolectarBasura))
            return FaltaAtributo(AMsgError, "RECOLECTAR_BASURA");
        if (!EsSiNo(FOptimizarIndices))
            return FaltaAtributo(AMsgError, "OPTIMIZAR_INDICES");
        if (!EsSiNo(FDesconectar))
            return FaltaAtributo(AMsgError, "DESCONECTAR");
        if (!EsSiNo(FDiagnosticar))
            return FaltaAtributo(AMsgError, "DIAGNOSTICAR");
    } else if (FTipoProceso == "D") {
        FReparar = valor("REPARAR");
        if (!EsSiNo(FReparar))
            return FaltaAtributo(AMsgError, "REPARAR");
        // Unlike the other options, this one never fails the read: anything but S or N, an empty
        // value included, becomes N.
        FVerificar = valor("VERIFICAR_SPS");
        if (!EsSiNo(FVerificar))
            FVerificar = "N";
    } else if (FTipoProceso == "C") {
        FOptimizar = valor("OPTIMIZAR");
        if (!EsSiNo(FOptimizar))
            return FaltaAtributo(AMsgError, "OPTIMIZAR");
        FValidarEstructura = valor("VALIDAR_ESTRUCTURA");
        if (!EsSiNo(FValidarEstructura))
            return FaltaAtributo(AMsgError, "VALIDAR_ESTRUCTURA");
    }

    const std::string cifrado = valor("PASSWORD");
    if (cifrado.empty())
        return FaltaAtributo(AMsgError, "PASSWORD");

    // Only the fixed text is shown: the cipher's own reason says nothing a user can act on.
    std::string errorCifrado;
    // Wiped before the assignment, which could otherwise release the old plain text without
    // clearing it. If decryption then fails, the field ends up empty rather than holding the
    // earlier password.
    BorraSecreto(FPassword);
    FPassword = DecryptText(cifrado, FLlaveEncriptado, FSalt, errorCifrado);
    // DecryptText returns an empty string on failure, so this test catches every error. A password
    // that decrypts to nothing is refused the same way.
    if (FPassword.empty())
        return Fallo(AMsgError, "Verifique que el archivo no esté dañado y vuelva a intentar leerlo.");
    return true;
}

bool TvrnArchivoConfigMttoDB::GuardarAArchivo(const std::string& AFileName, std::string& AMsgError) {
    FListaParametros.Clear(true);
    FListaParametros.SetParamValue("VERSION_ARCHIVO", FVersionArchivo);
    FListaParametros.SetParamValue("TIPO_PROCESO", FTipoProceso);
    FListaParametros.SetParamValue("TIPO_DB", FTipoDB);
    FListaParametros.SetParamValue("GRUPO_EMPRESAS", FGrupoEmpresas);

    // Group T stands on its own: the list is written empty even if FEmpresasSeleccionadas has
    // entries, and no selection is demanded.
    const bool todas = FGrupoEmpresas == "T";
    if (!todas && FEmpresasSeleccionadas.empty()) {
        AMsgError = "Debe de seleccionar al menos una empresa.";
        return false;
    }
    std::string empresas;
    if (!todas) {
        // The separator goes before every entry but the first, so "A01" and "B02" give "A01,B02"
        // with no trailing comma. LeerDesdeArchivo splits on the same comma, so an entry must not
        // contain one.
        for (std::size_t i = 0; i < FEmpresasSeleccionadas.size(); ++i) {
            if (i > 0)
                empresas += ",";
            empresas += FEmpresasSeleccionadas[i];
        }
    }
    FListaParametros.SetParamValue("EMPRESAS_SELECCIONADAS", empresas);

    if (FTipoProceso == "R") {
        FListaParametros.SetParamValue("RECOLECTAR_BASURA", FRecolectarBasura);
        FListaParametros.SetParamValue("OPTIMIZAR_INDICES", FOptimizarIndices);
        FListaParametros.SetParamValue("DESCONECTAR", FDesconectar);
        FListaParametros.SetParamValue("DIAGNOSTICAR", FDiagnosticar);
    } else if (FTipoProceso == "D") {
        FListaParametros.SetParamValue("REPARAR", FReparar);
        FListaParametros.SetParamValue("VERIFICAR_SPS", FVerificar);
    } else if (FTipoProceso == "C") {
        FListaParametros.SetParamValue("OPTIMIZAR", FOptimizar);
        FListaParametros.SetParamValue("VALIDAR_ESTRUCTURA", FValidarEstructura);
    }

    FListaParametros.SetParamValue("CONEXION", FConexion);
    FListaParametros.SetParamValue("USER_NAME", FUserName);

    // The password to store is the signed-in user's, not whatever this object last read.
    std::string errorCifrado;
    std::string cifrado = EncryptText(PasswordActual, FLlaveEncriptado, FSalt, errorCifrado);
    // The error text is tested, not the result. Leaving here keeps both FPassword and the file on
    // disk as they were.
    if (!errorCifrado.empty()) {
        AMsgError = errorCifrado;
        return false;
    }
    // The field may hold a password decrypted by an earlier read, so it is wiped before the cipher
    // text takes its place.
    BorraSecreto(FPassword);
    FPassword = std::move(cifrado);
    FListaParametros.SetParamValue("PASSWORD", FPassword);
    // The file carries a secret, encrypted or not: only its owner may read a new one.
    return FListaParametros.SaveToFile(AFileName, AMsgError, 0600);
}

} // namespace vrn
