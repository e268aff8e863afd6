#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vrn {

// Strings are UTF-8 inside the program; where the design counts characters these helpers count
// code points. Malformed bytes count as one code point each (U+FFFD when decoded).

// Decodes the code point at byte offset `pos` and advances `pos` past it.
char32_t Utf8Next(std::string_view s, std::size_t& pos);
void Utf8Append(std::string& out, char32_t cp);
std::u32string Utf8Decode(std::string_view s);
std::string Utf8Encode(std::u32string_view s);

std::size_t Utf8Length(std::string_view s);
// Byte offset of the code point with 0-based index `index` (s.size() when past the end).
std::size_t Utf8Offset(std::string_view s, std::size_t index);
// Code-point substring: `count` code points from the 0-based code point `start`.
std::string Utf8Substr(std::string_view s, std::size_t start, std::size_t count = std::string::npos);

// Case mapping for the scripts the product's texts use (ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic); other code points are left as they are.
char32_t UpperCodePoint(char32_t cp);
char32_t LowerCodePoint(char32_t cp);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);

std::string Trim(std::string_view s); // blanks and control characters at both ends
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Every occurrence of `from` replaced by `to` (case-sensitive, or ignoring case when asked).
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase = false);
// Byte offset of `sub` in `s` from byte offset `from`, comparing without regard to case
// (npos when absent).
std::size_t FindNoCase(std::string_view s, std::string_view sub, std::size_t from = 0);

// The text with every control character (below 32, and 127) and every backslash written out as
// "\xNN" and "\\": a name from outside shown this way cannot break or forge a line of a log.
std::string ControlesVisibles(std::string_view s);

// The text with its first character in upper case (the rest as it is).
std::string PrimeraMayuscula(const std::string& text);

// Splits a text into lines the way a string list takes text: at CR LF, lone CR or lone LF; a
// final line break does not start another line.
std::vector<std::string> SplitTextLines(const std::string& text);

} // namespace vrn
