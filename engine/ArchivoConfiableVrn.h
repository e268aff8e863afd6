#pragma once
#include <functional>
#include <string>
#include <sys/types.h>

namespace vrn {

// Machine settings files that only the administrator may write (the cipher's pair, the OAuth2 and
// mail-API endpoints). What they say changes where secrets go, so such a file counts only when it
// is a regular file (not a symbolic link) owned by ATrustedOwner (root outside the tests) and not
// writable by group or others. A file that exists but fails that test, or cannot be read, is
// refused with EVrnError rather than skipped: skipping it would quietly run with settings other
// than the ones the administrator chose.
//
// Every refusal reads "No se usa el archivo " + ADescripcion + " " + ARuta + ": " + reason, and
// no refusal quotes the file's contents.

// False when there is no such file; true with its bytes in AContenido otherwise.
bool LeeArchivoConfiable(const std::string& ARuta, uid_t ATrustedOwner, const std::string& ADescripcion,
                         std::string& AContenido);

// The same test without reading: false when there is no such file. For files that are not
// settings, such as a CA bundle the settings name, whose size is no concern of ours.
bool CompruebaArchivoConfiable(const std::string& ARuta, uid_t ATrustedOwner, const std::string& ADescripcion);

// Raises the refusal in the form above, for what the caller finds wrong inside the file.
[[noreturn]] void RechazaArchivoConfiable(const std::string& ARuta, const std::string& ADescripcion,
                                          const std::string& AMotivo);

// The NAME=value lines of such a file, numbered from 1: blank lines and lines starting with "#"
// are skipped. A line without "=" comes with an empty name and value. The value is everything
// after the first "=", blanks included. The copies handed to AVisita are wiped afterwards, since
// values may be secrets.
void RecorreLineasAjustes(
    const std::string& AContenido,
    const std::function<void(int ANumeroLinea, const std::string& ANombre, const std::string& AValor)>& AVisita);

} // namespace vrn
