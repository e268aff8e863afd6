#pragma once
#include <string>
#include <sys/types.h>

namespace vrn {

// The key string and salt string of the password cipher. Every program that reads or writes
// configuration files takes them from here, so all of them agree. The built-in pair is the one the
// product has always used (configuration files written before keep reading); an installation can
// replace it:
//   1. the environment: VRN_CIPHER_KEY and VRN_CIPHER_SALT (an empty variable counts as unset);
//   2. the machine file CipherSettingsFile(), lines "LLAVE=<key>" and "SALT=<salt>" (blank lines
//      and lines starting with "#" are ignored);
//   3. the built-in pair.
// Each of the two values is looked up on its own in that order.
//
// The machine file is trusted only when it is a regular file (not a symbolic link) owned by root
// and not writable by group or others. A file that exists but fails that test, cannot be read,
// holds an unknown line or an invalid value is refused with EVrnError rather than skipped:
// skipping it would quietly write files under a key other than the one the administrator chose.
// A value must be 16 to 256 printable ASCII characters without blanks. No error text names a
// value.
struct TvrnCipherSettings {
    std::string LlaveEncriptado;
    std::string Salt;
};

inline constexpr const char* kVarEntornoLlaveCifrado = "VRN_CIPHER_KEY";
inline constexpr const char* kVarEntornoSaltCifrado = "VRN_CIPHER_SALT";

// CommonAppDataFolder() + "/Varenta/cifrado.conf".
std::string CipherSettingsFile();

// The settings in force: environment, CipherSettingsFile(), built-in pair.
TvrnCipherSettings CipherSettings();

// The same lookup with the machine file and the owner it must have given (tests use their own).
TvrnCipherSettings LoadCipherSettings(const std::string& AMachineFile, uid_t ATrustedOwner = 0);

} // namespace vrn
