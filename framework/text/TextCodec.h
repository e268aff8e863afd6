#pragma once
#include <string>
#include <string_view>

namespace vrn {

// Windows-1252 ("ANSI") <-> UTF-8. Every one of the 256 bytes decodes to one code point and that
// code point encodes back to the same byte (the five bytes that the code page leaves unassigned
// map to the C1 controls of the same value). What the code page cannot hold becomes "?".
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
// The byte a code point has in Windows-1252, or -1 when it has none.
int AnsiByteOf(char32_t cp);

// ISO 8859-1 (the database connections' character set) <-> UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);
std::string Utf8ToLatin1(std::string_view utf8);

// UTF-16 (without its byte-order mark) -> UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
// UTF-8 -> UTF-16 bytes (without a byte-order mark); characters beyond U+FFFF become surrogate
// pairs, malformed UTF-8 becomes U+FFFD.
std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian);

// Text for the console (standard output or error, UTF-8): LF line ends, the Linux convention.
// Every CR LF, and every lone CR, becomes LF. Files keep their CR LF; only the console gets this.
std::string ConsoleLineEnds(std::string_view text);

// The text of a file's bytes: a UTF-8 or UTF-16 byte-order mark decides the encoding (and is
// dropped); without one the bytes are Windows-1252. The result is always valid UTF-8: malformed
// sequences after a UTF-8 mark, like unpaired UTF-16 surrogates, become U+FFFD.
std::string DecodeTextBytes(std::string_view bytes);

} // namespace vrn
