/*
 * Converts text between UTF-8 and the single-byte and UTF-16 encodings, and settles line ends for
 * the console. Each converter walks its input once and builds a new string: decoders hand code
 * points to Utf8Append, encoders take them from Utf8Next, whose steps of at least one byte make
 * their loops end. A character that a single-byte set cannot hold turns into "?", while broken
 * UTF-16 turns into U+FFFD. DecodeTextBytes sits on top of these and picks the decoder from the
 * leading bytes.
 */
#include "TextCodec.h"

#include "Utf8Funcs.h"

#include <array>

namespace vrn {

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char32_t, 32> kHighBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t AnsiCodePoint(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F)
        return kHighBlock[b - 0x80];
    return b;
}

} // namespace

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte. The rest are searched in
// kHighBlock, where index plus 0x80 is the byte: U+20AC at index 0 gives 0x80, U+0178 at index 31
// gives 0x9F.
int AnsiByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (std::size_t i = 0; i < kHighBlock.size(); ++i)
        if (kHighBlock[i] == cp)
            return static_cast<int>(0x80 + i);
    return -1;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 8);
    for (unsigned char b : ansi)
        Utf8Append(out, AnsiCodePoint(b));
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // A malformed byte is read as U+FFFD, which has no byte in the code page, so it comes out
        // as one "?".
        int b = AnsiByteOf(Utf8Next(utf8, pos));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size() + latin1.size() / 8);
    for (unsigned char b : latin1)
        Utf8Append(out, b);
    return out;
}

std::string Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = Utf8Next(utf8, pos);
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // Reads bytes i and i + 1, so i + 1 must be checked against the size before each call.
    auto unit = [&](std::size_t i) -> char32_t {
        unsigned char a = static_cast<unsigned char>(bytes[i]);
        unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
    };
    std::size_t i = 0;
    // An odd byte left at the end is dropped, since it cannot form a unit.
    while (i + 1 < bytes.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                char32_t lo = unit(i);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    i += 2;
                    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    Utf8Append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    continue;
                }
            }
            // Only the high half has been consumed, so the unit after it is read again on its own
            // and is not lost.
            u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        Utf8Append(out, u);
    }
    return out;
}

std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto unit = [&](char32_t u) {
        const char alto = static_cast<char>((u >> 8) & 0xFF);
        const char bajo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? alto : bajo);
        out.push_back(bigEndian ? bajo : alto);
    };
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = Utf8Next(utf8, pos);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: its upper bits, 0x3D, give D83D and its low ten bits,
            // 0x200, give DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string ConsoleLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

std::string DecodeTextBytes(std::string_view bytes) {
    // A mark does not make what follows it UTF-8: each malformed sequence becomes U+FFFD, as
    // every other path gives valid UTF-8.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return Utf8Encode(Utf8Decode(bytes.substr(3)));
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
        return Utf16ToUtf8(bytes.substr(2), false);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
        return Utf16ToUtf8(bytes.substr(2), true);
    return AnsiToUtf8(bytes);
}

} // namespace vrn
