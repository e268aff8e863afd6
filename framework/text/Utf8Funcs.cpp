/*
 * Reads, writes, searches and changes UTF-8 text by code point. Utf8Next and Utf8Append are the
 * base: the counting, case, search and replace functions step through text with the first, and
 * whatever rebuilds text from code points writes with the second. Offsets passed between the
 * functions are byte offsets, expected to lie on code point boundaries. Malformed input does not
 * stop any of them, because Utf8Next reports it as U+FFFD and moves on by one byte. Trimming, line
 * splitting and control escaping work on bytes, which is enough because the bytes they look for
 * are ASCII.
 */
#include "Utf8Funcs.h"

namespace vrn {

// Needs pos below s.size(), as the first byte is read without a check. Each failure moves pos by a
// single byte, whatever length the lead byte announced, so a valid character right after a broken
// sequence is still found.
char32_t Utf8Next(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to
    // 0, which is below 0x80 and is rejected.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text gives one U+FFFD per remaining byte: E2 82 alone
    // gives two.
    if (pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char b = byte(pos + k);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 and then to
        // 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

void Utf8Append(std::string& out, char32_t cp) {
    // Surrogates and values past the Unicode range have no UTF-8 form, so the output stays valid
    // whatever the caller passes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u32string Utf8Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size())
        out.push_back(Utf8Next(s, pos));
    return out;
}

std::string Utf8Encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s)
        Utf8Append(out, cp);
    return out;
}

std::size_t Utf8Length(std::string_view s) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        Utf8Next(s, pos);
        ++n;
    }
    return n;
}

// Walks from the start of the text on every call, so the cost grows with index; a loop over all
// characters is cheaper with Utf8Next.
std::size_t Utf8Offset(std::string_view s, std::size_t index) {
    std::size_t pos = 0;
    while (index > 0 && pos < s.size()) {
        Utf8Next(s, pos);
        --index;
    }
    return pos;
}

std::string Utf8Substr(std::string_view s, std::size_t start, std::size_t count) {
    std::size_t begin = Utf8Offset(s, start);
    if (count == std::string::npos)
        return std::string(s.substr(begin));
    // The end is counted from begin, not from the start of the text, and stops at the last byte
    // when fewer than count code points remain.
    std::size_t end = begin + Utf8Offset(s.substr(begin), count);
    return std::string(s.substr(begin, end - begin));
}

// Maps one code point to one code point, so a letter whose capital is two letters, such as U+00DF,
// stays as it is. The single cases have to be tested before the range rule that would otherwise
// catch them.
char32_t UpperCodePoint(char32_t cp) {
    if (cp >= 'a' && cp <= 'z')
        return cp - 32;
    if (cp < 0x80)
        return cp;
    if (cp == 0xB5)
        return 0x39C;
    if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7))
        return cp - 32;
    if (cp == 0xFF)
        return 0x178;
    if (cp >= 0x100 && cp <= 0x17F) {
        // Latin Extended-A pairs alternate; the dotless i and a few others break the pattern.
        if (cp == 0x131)
            return 'I';
        if (cp == 0x17F)
            return 'S';
        // In these two runs the capitals are the odd values, so 0x13A goes to 0x139; in the rest
        // of the block they are the even ones, so 0x101 goes to 0x100.
        if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
            return (cp % 2 == 0) ? cp - 1 : cp;
        if (cp == 0x138 || cp == 0x149)
            return cp;
        return (cp % 2 == 1) ? cp - 1 : cp;
    }
    if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2)
        return cp - 32;
    // Final sigma shares its capital with the ordinary one; subtracting 32 would give 0x3A2, which
    // is not a letter.
    if (cp == 0x3C2)
        return 0x3A3;
    if (cp >= 0x430 && cp <= 0x44F)
        return cp - 32;
    if (cp >= 0x450 && cp <= 0x45F)
        return cp - 80;
    return cp;
}

char32_t LowerCodePoint(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    if (cp < 0x80)
        return cp;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
        return cp + 32;
    // Has to come before the block below, where the rule for even values would turn 0x178 into
    // 0x179.
    if (cp == 0x178)
        return 0xFF;
    if (cp >= 0x100 && cp <= 0x17F) {
        if (cp == 0x130)
            return 'i';
        if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
            return (cp % 2 == 1) ? cp + 1 : cp;
        if (cp == 0x138 || cp == 0x149 || cp == 0x131 || cp == 0x17F)
            return cp;
        return (cp % 2 == 0) ? cp + 1 : cp;
    }
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2)
        return cp + 32;
    if (cp >= 0x410 && cp <= 0x42F)
        return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 80;
    return cp;
}

namespace {

// Maps every code point; malformed bytes are kept as they were rather than turned into U+FFFD.
std::string MapCodePoints(std::string_view s, char32_t (*map)(char32_t)) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        char32_t cp = Utf8Next(s, pos);
        // A genuine U+FFFD in the text takes three bytes, so an advance of one byte marks a
        // malformed byte, which is copied untouched.
        if (cp == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(s[start]) >= 0x80)
            out.push_back(s[start]);
        else
            Utf8Append(out, map(cp));
    }
    return out;
}

} // namespace

std::string UpperCase(std::string_view s) { return MapCodePoints(s, UpperCodePoint); }

std::string LowerCase(std::string_view s) { return MapCodePoints(s, LowerCodePoint); }

// Compares capitals, so different small letters with the same capital are equal: U+00B5 and U+03BC
// both become U+039C. Both texts must end together; a mere prefix is not a match.
bool SameText(std::string_view a, std::string_view b) {
    std::size_t pa = 0, pb = 0;
    while (pa < a.size() && pb < b.size()) {
        if (UpperCodePoint(Utf8Next(a, pa)) != UpperCodePoint(Utf8Next(b, pb)))
            return false;
    }
    return pa == a.size() && pb == b.size();
}

namespace {
// The cast matters: where char is signed, the bytes of a multibyte character would be negative and
// would be trimmed as blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
} // namespace

std::string TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsTrimmed(s[b]))
        ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsTrimmed(s[e - 1]))
        --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// The offset from must lie on a code point boundary. An empty sub is found at from itself, unless
// that is past the end.
std::size_t FindNoCase(std::string_view s, std::string_view sub, std::size_t from) {
    if (sub.empty())
        return from <= s.size() ? from : std::string::npos;
    // Compare code point by code point from every code-point boundary.
    std::size_t pos = from;
    while (pos < s.size()) {
        std::size_t ps = pos, pu = 0;
        bool match = true;
        while (pu < sub.size()) {
            // Each side advances by its own byte length, since characters equal without regard to
            // case may differ in size.
            if (ps >= s.size() || UpperCodePoint(Utf8Next(s, ps)) != UpperCodePoint(Utf8Next(sub, pu))) {
                match = false;
                break;
            }
        }
        if (match)
            return pos;
        Utf8Next(s, pos);
    }
    return std::string::npos;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase) {
    // An empty search text matches everywhere without advancing, so the loop below would not end.
    if (from.empty())
        return std::string(s);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = ignoreCase ? FindNoCase(s, from, pos) : s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // The match may span a different number of bytes when cases differ in length; advance by
        // the matched code points.
        std::size_t end = hit;
        // Searching for "i" also hits U+0131, whose capital is "I": one byte is sought but two
        // must be skipped, or half a character would stay in the result.
        if (ignoreCase) {
            std::size_t pu = 0;
            while (pu < from.size()) {
                Utf8Next(from, pu);
                Utf8Next(s, end);
            }
        } else {
            end = hit + from.size();
        }
        pos = end;
    }
    out.append(s.substr(pos));
    return out;
}

std::string ControlesVisibles(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is doubled so that a literal "\x0A" in the text can be told from an
        // escaped line feed. Bytes from 0x80 up pass unchanged, which keeps multibyte characters
        // whole.
        if (c == '\\') {
            r += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            r += "\\x";
            r += kHex[c >> 4];
            r += kHex[c & 0x0F];
        } else {
            r += ch;
        }
    }
    return r;
}

// "a\r\n\nb\n" gives "a", an empty line and "b"; an empty text gives no lines.
std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n')
            ++i;
        lines.emplace_back(text, start, i - start);
        // Testing CR and then LF takes CR LF as one break, while LF CR counts as two.
        if (i < text.size() && text[i] == '\r')
            ++i;
        if (i < text.size() && text[i] == '\n')
            ++i;
    }
    return lines;
}

std::string PrimeraMayuscula(const std::string& text) {
    if (text.empty())
        return text;
    const std::string primera = Utf8Substr(text, 0, 1);
    // The rest is cut by the byte size of the original first character, as its capital may have
    // another size.
    return UpperCase(primera) + text.substr(primera.size());
}

} // namespace vrn
