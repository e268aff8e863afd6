/*
 * Works out the key and salt strings that the password cipher runs on. The lookup starts from the
 * built-in pair, lays the machine file's values over it and then the environment's, so the last
 * layer that supplies a value wins. Values from the file and the environment pass the same length
 * and character test, and a bad one raises an error instead of falling back to a lower layer.
 * Nothing is cached: each call reads the file and the environment again.
 */
#include "CipherSettingsVrn.h"

#include "AlSalirVrn.h"
#include "ArchivoConfiableVrn.h"
#include "ShellFoldersVrn.h"
#include "Strings.h"
#include "VrnError.h"

#include <cstdlib>

namespace vrn {

namespace {

// The product's own pair: configuration files written anywhere with the built-in settings decrypt
// with these.
constexpr const char* kLlavePorOmision = "Qm#8pL!zW3d@Hs5e";
constexpr const char* kSaltPorOmision = "Tb7nWq2KxsD9mLha";

// The error texts below spell out these two limits, so they have to change together.
constexpr std::size_t kLongitudMinima = 16;
constexpr std::size_t kLongitudMaxima = 256;

bool ValorValido(const std::string& value) {
    if (value.size() < kLongitudMinima || value.size() > kLongitudMaxima)
        return false;
    // The loop variable is unsigned so that bytes from 0x80 up compare as large values and are
    // refused. What passes is plain ASCII, one byte per character, so the sizes above count
    // characters too.
    for (unsigned char c : value)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

// An empty member means that the file did not set that value. The destructor wipes both on every
// way out, a refusal halfway through the file included.
struct TValoresArchivo {
    std::string Llave;
    std::string Salt;
    ~TValoresArchivo() {
        BorraSecreto(Llave);
        BorraSecreto(Salt);
    }
};

constexpr const char* kDescripcionArchivo = "de cifrado";

// Reads the machine file when there is one; false when it does not exist.
bool LeeArchivoMaquina(const std::string& path, uid_t trustedOwner, TValoresArchivo& valores) {
    std::string bytes;
    if (!LeeArchivoConfiable(path, trustedOwner, kDescripcionArchivo, bytes))
        return false;
    // Set up before the lines are visited, because a refusal leaves this function by exception and
    // the raw bytes must be wiped then too.
    const TvrnAlSalir limpia([&bytes] { BorraSecreto(bytes.data(), bytes.size()); });
    RecorreLineasAjustes(bytes, [&](int lineNumber, const std::string& name, const std::string& value) {
        // A line without "=" arrives with an empty name, matches neither and is refused. When a
        // name is repeated, the last line wins.
        std::string* target = name == "LLAVE" ? &valores.Llave : name == "SALT" ? &valores.Salt : nullptr;
        if (target == nullptr)
            RechazaArchivoConfiable(path, kDescripcionArchivo,
                                    "la línea " + std::to_string(lineNumber) + " no es LLAVE= ni SALT=.");
        *target = value;
        // "LLAVE=" with nothing after it fails here on length, so an empty member can safely be
        // read as "not set" later.
        if (!ValorValido(*target))
            RechazaArchivoConfiable(path, kDescripcionArchivo,
                                    "el valor de " + name + " debe tener de 16 a 256 caracteres ASCII visibles.");
    });
    return true;
}

std::string VariableEntorno(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    std::string text(value);
    if (!ValorValido(text))
        throw EVrnError(std::string("No se usa la variable de entorno ") + name +
                        ": debe tener de 16 a 256 caracteres ASCII visibles.");
    return text;
}

} // namespace

std::string CipherSettingsFile() { return CommonAppDataFolder() + "/Varenta/cifrado.conf"; }

TvrnCipherSettings CipherSettings() { return LoadCipherSettings(CipherSettingsFile()); }

TvrnCipherSettings LoadCipherSettings(const std::string& AMachineFile, uid_t ATrustedOwner) {
    TvrnCipherSettings settings{kLlavePorOmision, kSaltPorOmision};
    TValoresArchivo archivo;
    // The file is checked even when the environment overrides both values: a file that is not
    // trustworthy is worth hearing about.
    if (LeeArchivoMaquina(AMachineFile, ATrustedOwner, archivo)) {
        if (!archivo.Llave.empty())
            settings.LlaveEncriptado = archivo.Llave;
        if (!archivo.Salt.empty())
            settings.Salt = archivo.Salt;
    }
    // Both variables are read before either is applied. With a file that sets both values and only
    // VRN_CIPHER_SALT in the environment, the result is the file's key with the environment's
    // salt.
    std::string llave = VariableEntorno(kVarEntornoLlaveCifrado);
    std::string salt = VariableEntorno(kVarEntornoSaltCifrado);
    if (!llave.empty())
        settings.LlaveEncriptado = std::move(llave);
    if (!salt.empty())
        settings.Salt = std::move(salt);
    return settings;
}

} // namespace vrn
