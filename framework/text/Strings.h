#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrn {

// Text helpers. Positions and counts are in characters (code points), 1-based where a position
// is asked for, as the rest of the framework uses them.

// A process-wide buffer of at most 255 characters of the ANSI code page.
void AppendMsgBuffer(const std::string& text);
std::string TakeMsgBuffer();
// The text as the buffer would give it back alone: in the ANSI code page's characters, at most 255
// of them; for values that must fit where the buffer's texts go, without touching the buffer.
std::string CorteMsgBuffer(const std::string& text);

int PosFrom(const std::string& sub, const std::string& text, int start);
std::string RightChars(const std::string& text, int count);
std::string PadChars(const std::string& text, char32_t fill, std::int16_t count);
std::string FloatToPaddedStr(long double value, int width);
bool AllDigits(const std::string& text);
std::string NextToken(const std::string& text, const std::string& separator, int& position);
void SplitToList(const std::string& text, const std::string& separator, std::vector<std::string>& list);
// Overwrites a secret's bytes (in a way the compiler may not drop as a dead store) and empties it.
void BorraSecreto(std::string& texto);
// Overwrites `tamano` bytes of a secret in place, the same way; the buffer keeps its size.
void BorraSecreto(void* datos, std::size_t tamano);
std::string FormatNum(long double value, bool grouped, int width, int decimals, int minDecimals,
                      const std::string& formatLetters);
// The parts one after the other with `separador` between each two; `sinVacias` leaves empty parts
// out.
std::string UneTextos(const std::vector<std::string>& partes, const std::string& separador, bool sinVacias = false);

} // namespace vrn
