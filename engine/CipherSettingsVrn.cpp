#include "CipherSettingsVrn.h"

#include "ParametrosCapturaVrn.h"
#include "ShellFoldersVrn.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

namespace {

// The product's own pair: configuration files written anywhere with the built-in settings decrypt
// with these.
constexpr const char* kLlavePorOmision = "Qm#8pL!zW3d@Hs5e";
constexpr const char* kSaltPorOmision = "Tb7nWq2KxsD9mLha";

constexpr std::size_t kLongitudMinima = 16;
constexpr std::size_t kLongitudMaxima = 256;
constexpr off_t kTamanoMaximoArchivo = 64 * 1024;

bool ValorValido(const std::string& value) {
    if (value.size() < kLongitudMinima || value.size() > kLongitudMaxima)
        return false;
    for (unsigned char c : value)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

struct TValoresArchivo {
    std::string Llave;
    std::string Salt;
    ~TValoresArchivo() {
        OPENSSL_cleanse(Llave.data(), Llave.size());
        OPENSSL_cleanse(Salt.data(), Salt.size());
    }
};

class TDescriptor {
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

[[noreturn]] void Rechaza(const std::string& path, const std::string& reason) {
    throw EVrnError("No se usa el archivo de cifrado " + path + ": " + reason);
}

// Reads the machine file when there is one; false when it does not exist.
bool LeeArchivoMaquina(const std::string& path, uid_t trustedOwner, TValoresArchivo& valores) {
    TDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        if (errno == ELOOP)
            Rechaza(path, "es un enlace simbólico.");
        Rechaza(path, "no se puede abrir.");
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        Rechaza(path, "no es un archivo regular.");
    if (st.st_uid != trustedOwner)
        Rechaza(path, "debe pertenecer a root.");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        Rechaza(path, "el grupo u otros usuarios pueden modificarlo.");
    if (st.st_size > kTamanoMaximoArchivo)
        Rechaza(path, "es demasiado grande.");

    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Rechaza(path, "no se puede leer.");
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);

    int lineNumber = 0;
    for (std::string& line : SplitTextLines(bytes)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t eq = line.find('=');
        const std::string name = eq == std::string::npos ? std::string() : line.substr(0, eq);
        std::string* target = name == "LLAVE" ? &valores.Llave : name == "SALT" ? &valores.Salt : nullptr;
        if (target == nullptr)
            Rechaza(path, "la línea " + std::to_string(lineNumber) + " no es LLAVE= ni SALT=.");
        *target = line.substr(eq + 1);
        OPENSSL_cleanse(line.data(), line.size());
        if (!ValorValido(*target))
            Rechaza(path, "el valor de " + name + " debe tener de 16 a 256 caracteres ASCII visibles.");
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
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
    std::string llave = VariableEntorno(kVarEntornoLlaveCifrado);
    std::string salt = VariableEntorno(kVarEntornoSaltCifrado);
    if (!llave.empty())
        settings.LlaveEncriptado = std::move(llave);
    if (!salt.empty())
        settings.Salt = std::move(salt);
    return settings;
}

} // namespace vrn
