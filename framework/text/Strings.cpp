#include "Strings.h"

#include "FormatSettingsVrn.h"
#include "NumFuncs.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string.h> // explicit_bzero

namespace vrn {

// ---------------------------------------------------------------------------------------------
// Message buffer

namespace {

constexpr std::size_t kMsgBufferLimit = 255;

std::mutex& MsgBufferMutex() {
    static std::mutex m;
    return m;
}

// Held in Windows-1252, one byte per character, so the 255-character limit is a byte limit.
std::string& MsgBuffer() {
    static std::string buffer;
    return buffer;
}

} // namespace

void AppendMsgBuffer(const std::string& text) {
    std::lock_guard<std::mutex> lock(MsgBufferMutex());
    std::string& buffer = MsgBuffer();
    buffer += Utf8ToAnsi(text);
    if (buffer.size() > kMsgBufferLimit)
        buffer.resize(kMsgBufferLimit);
}

std::string CorteMsgBuffer(const std::string& text) {
    std::string ansi = Utf8ToAnsi(text);
    if (ansi.size() > kMsgBufferLimit)
        ansi.resize(kMsgBufferLimit);
    return AnsiToUtf8(ansi);
}

std::string TakeMsgBuffer() {
    std::lock_guard<std::mutex> lock(MsgBufferMutex());
    std::string text = AnsiToUtf8(MsgBuffer());
    MsgBuffer().clear();
    return text;
}

// ---------------------------------------------------------------------------------------------
// Searching, cutting and padding

namespace {

// Code-point index of a byte offset (the offset always lies on a character boundary here).
int CharIndexOf(const std::string& s, std::size_t byteOffset) {
    return static_cast<int>(Utf8Length(std::string_view(s).substr(0, byteOffset)));
}

std::string Repeat(char32_t cp, std::size_t count) {
    std::string one;
    Utf8Append(one, cp);
    std::string out;
    out.reserve(one.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += one;
    return out;
}

} // namespace

int PosFrom(const std::string& sub, const std::string& text, int start) {
    if (sub.empty())
        return 0;
    // A start before the first character searches the whole text.
    const std::size_t from = Utf8Offset(text, start > 1 ? static_cast<std::size_t>(start - 1) : 0);
    if (from >= text.size())
        return 0;
    const std::size_t found = text.find(sub, from);
    if (found == std::string::npos)
        return 0;
    return CharIndexOf(text, found) + 1;
}

std::string RightChars(const std::string& text, int count) {
    if (count <= 0 || text.empty())
        return {};
    const std::size_t length = Utf8Length(text);
    if (length <= static_cast<std::size_t>(count))
        return text;
    return Utf8Substr(text, length - static_cast<std::size_t>(count));
}

std::string PadChars(const std::string& text, char32_t fill, std::int16_t count) {
    const std::size_t length = Utf8Length(text);
    if (count >= 0) {
        const auto wanted = static_cast<std::size_t>(count);
        if (length >= wanted)
            return Utf8Substr(text, 0, wanted);
        return text + Repeat(fill, wanted - length);
    }
    const auto wanted = static_cast<std::size_t>(-static_cast<int>(count));
    if (length >= wanted)
        return Utf8Substr(text, length - wanted);
    return Repeat(fill, wanted - length) + text;
}

bool AllDigits(const std::string& text) {
    // First code point of every run of ten decimal digits (general category Nd) in Unicode 14.
    static constexpr std::array<char32_t, 66> kDigitZeros = {
        0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
        0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
        0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
        0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
        0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60,
        0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Utf8Next(text, pos);
        if (cp == 0xFFFD && pos - start == 1)
            return false; // a malformed byte is no digit
        auto it = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), cp);
        if (it == kDigitZeros.begin() || cp - *(it - 1) > 9)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tokens and lists

std::string NextToken(const std::string& text, const std::string& separator, int& position) {
    if (position <= 0)
        return {};
    const std::size_t length = Utf8Length(text);
    if (static_cast<std::size_t>(position) > length) {
        position = -1;
        return {};
    }
    const std::string rest = Utf8Substr(text, static_cast<std::size_t>(position - 1));
    if (separator.empty()) {
        position = -1;
        return rest;
    }
    // A word separator such as "and" only counts between blanks, so it never splits "Andrea".
    const std::string sep = Utf8Length(separator) == 1 ? separator : " " + separator + " ";
    // Upper-casing maps code point to code point, so character indices carry over.
    const std::string upperRest = UpperCase(rest);
    const std::size_t found = upperRest.find(UpperCase(sep));
    if (found == std::string::npos) {
        position = -1;
        return rest;
    }
    const int k = CharIndexOf(upperRest, found); // 0-based here
    position += static_cast<int>(Utf8Length(sep)) + k;
    return Utf8Substr(rest, 0, static_cast<std::size_t>(k));
}

void SplitToList(const std::string& text, const std::string& separator, std::vector<std::string>& list) {
    list.clear();
    if (text.empty())
        return;
    if (separator.empty()) {
        list.push_back(text);
        return;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t found = text.find(separator, from);
        if (found == std::string::npos) {
            // After a final separator this is the one empty item the list ends with.
            list.push_back(text.substr(from));
            return;
        }
        list.push_back(text.substr(from, found - from));
        from = found + separator.size();
    }
}

// ---------------------------------------------------------------------------------------------
// Number texts
//
// Every number is turned into its exact decimal expansion and rounded as decimal digits, so no
// result depends on how a C library rounds a half. The exact value is first rounded to 18
// significant digits, the precision extended values are shown with: that absorbs the binary
// representation error (0.125 as 0.12499999999999999999...) before any rounding that the caller
// asks for, which then rounds halves away from zero.

namespace {

constexpr int kMaxPrecision = 18;

// value = 0.d1d2d3... x 10^exponent; no digits means zero.
struct TDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
    bool IsZero() const { return digits.empty(); }
};

// A non-negative integer in base 10^9, least significant limb first.
class TBigDecimal {
public:
    explicit TBigDecimal(std::uint64_t value) {
        do {
            FLimbs.push_back(static_cast<std::uint32_t>(value % kBase));
            value /= kBase;
        } while (value != 0);
    }
    void Multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto& limb : FLimbs) {
            const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(product % kBase);
            carry = product / kBase;
        }
        while (carry != 0) {
            FLimbs.push_back(static_cast<std::uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    // Multiplies by base^count, in chunks that keep every product inside 64 bits.
    void MultiplyPower(std::uint32_t base, std::uint32_t chunkFactor, int chunkExponent, int count) {
        for (; count >= chunkExponent; count -= chunkExponent)
            Multiply(chunkFactor);
        std::uint32_t rest = 1;
        for (; count > 0; --count)
            rest *= base;
        if (rest != 1)
            Multiply(rest);
    }
    std::string ToString() const {
        std::string out = std::to_string(FLimbs.back());
        for (auto it = FLimbs.rbegin() + 1; it != FLimbs.rend(); ++it) {
            std::string limb = std::to_string(*it);
            out.append(9 - limb.size(), '0');
            out += limb;
        }
        return out;
    }

private:
    static constexpr std::uint64_t kBase = 1000000000;
    std::vector<std::uint32_t> FLimbs;
};

void StripTrailingZeros(TDecimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

// Keeps `count` significant digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int count) {
    if (d.IsZero() || count >= static_cast<int>(d.digits.size()))
        return;
    if (count < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(count)] >= '5';
    d.digits.resize(static_cast<std::size_t>(count));
    if (up) {
        int i = count - 1;
        for (; i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9'; --i)
            d.digits[static_cast<std::size_t>(i)] = '0';
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    StripTrailingZeros(d);
}

// The exact value of a finite long double, rounded to 18 significant digits.
TDecimal ToDecimal(long double value) {
    TDecimal d;
    d.negative = std::signbit(value);
    const long double magnitude = std::fabs(value);
    if (magnitude == 0)
        return d;
    int binaryExponent = 0;
    const long double fraction = std::frexp(magnitude, &binaryExponent); // in [0.5, 1)
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    binaryExponent -= 64;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++binaryExponent;
    }
    TBigDecimal big(mantissa);
    int decimalShift = 0;
    if (binaryExponent >= 0) {
        big.MultiplyPower(2, 1u << 30, 30, binaryExponent);
    } else {
        // m / 2^k = m * 5^k / 10^k
        big.MultiplyPower(5, 1220703125u, 13, -binaryExponent);
        decimalShift = binaryExponent;
    }
    d.digits = big.ToString();
    d.exponent = static_cast<int>(d.digits.size()) + decimalShift;
    StripTrailingZeros(d);
    RoundDigits(d, kMaxPrecision);
    return d;
}

std::string NonFiniteText(long double value) {
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// The integer digits of a decimal (at least "0"), with the thousands separator when asked.
std::string IntegerPart(const TDecimal& d, bool thousands) {
    if (d.IsZero() || d.exponent <= 0)
        return "0";
    std::string digits = d.digits.substr(0, static_cast<std::size_t>(d.exponent));
    digits.append(static_cast<std::size_t>(d.exponent) - digits.size(), '0');
    const char separator = FormatSettings().ThousandSeparator;
    if (!thousands || separator == '\0')
        return digits;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

// The digit at a position relative to the decimal point (0 = first decimal).
char DecimalDigit(const TDecimal& d, int decimalIndex) {
    const int index = d.exponent + decimalIndex;
    if (index < 0 || index >= static_cast<int>(d.digits.size()))
        return '0';
    return d.digits[static_cast<std::size_t>(index)];
}

std::string Signed(const TDecimal& d, std::string text) { return d.negative && !d.IsZero() ? "-" + text : text; }

// Scientific form of the general format: "1.2345E20", "1E-6".
std::string ScientificText(const TDecimal& d) {
    std::string text(1, d.digits[0]);
    if (d.digits.size() > 1) {
        text += FormatSettings().DecimalSeparator;
        text += d.digits.substr(1);
    }
    text += "E" + std::to_string(d.exponent - 1);
    return Signed(d, text);
}

// Fixed notation: at most `precision` significant digits and exactly `decimals` decimals; a
// value with more integer digits than the precision comes out in scientific form.
std::string FixedText(long double value, int precision, int decimals, bool thousands) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // No width at all means no limit but the extended precision.
    precision = precision <= 0 ? kMaxPrecision : std::min(precision, kMaxPrecision);
    decimals = std::clamp(decimals, 0, kMaxPrecision);
    TDecimal d = ToDecimal(value);
    RoundDigits(d, std::min(precision, d.exponent + decimals));
    if (!d.IsZero() && d.exponent > precision)
        return ScientificText(d);
    std::string text = IntegerPart(d, thousands);
    if (decimals > 0) {
        text += FormatSettings().DecimalSeparator;
        for (int i = 0; i < decimals; ++i)
            text += DecimalDigit(d, i);
    }
    return Signed(d, text);
}

// General format: the shortest text with up to 18 significant digits; scientific only for
// magnitudes of 10^18 and above or below 0.00001.
std::string GeneralText(long double value) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    const TDecimal d = ToDecimal(value);
    if (d.IsZero())
        return "0";
    if (d.exponent > kMaxPrecision || d.exponent < -4)
        return ScientificText(d);
    std::string text = IntegerPart(d, false);
    const int decimals = static_cast<int>(d.digits.size()) - d.exponent;
    if (decimals > 0) {
        text += FormatSettings().DecimalSeparator;
        for (int i = 0; i < decimals; ++i)
            text += DecimalDigit(d, i);
    }
    return Signed(d, text);
}

// The value rounded half away from zero to an integer, zero-padded to `minDigits` digits.
std::string ZeroPaddedInteger(long double value, int minDigits) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    TDecimal d = ToDecimal(value);
    RoundDigits(d, d.exponent);
    std::string digits = IntegerPart(d, false);
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    return Signed(d, digits);
}

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

} // namespace

std::string FloatToPaddedStr(long double value, int width) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    const bool negative = value < 0;
    std::string text = GeneralText(std::fabs(value));
    const int wanted = negative ? width - 1 : width;
    if (static_cast<int>(text.size()) < wanted)
        text.insert(0, static_cast<std::size_t>(wanted) - text.size(), '0');
    return negative ? "-" + text : text;
}

std::string FormatNum(long double value, bool grouped, int width, int decimals, int minDecimals,
                      const std::string& formatLetters) {
    constexpr long double kZeroTolerance = 0.000001L;
    value = RoundToMultiple(value, Power10(-decimals));

    // Letters given all in lower case ask for the plain form.
    if (LowerCase(formatLetters) == formatLetters)
        grouped = false;
    const std::string letters = UpperCase(formatLetters);
    const bool zeroJustified = Contains(letters, "J");
    const bool blankWhenZero = Contains(letters, "C");
    const bool fixedOnly = Contains(letters, "F");
    const bool isZero = std::isfinite(value) && CompareNum(value, 0, kZeroTolerance) == 0;

    if (grouped) {
        if (CompareNum(value, MaxNumForDigits(width - decimals, decimals), kZeroTolerance) > 0)
            return "Error";
        const std::string fixed = FixedText(value, width, decimals, false);
        if (Contains(fixed, "E") || Contains(fixed, "e") || Contains(fixed, "NAN") || Contains(fixed, "INF"))
            return "Error";
        if (zeroJustified)
            return ZeroPaddedInteger(value, std::min(width, kMaxPrecision));
        const std::size_t point = fixed.find(FormatSettings().DecimalSeparator);
        int shown = point == std::string::npos ? 0 : static_cast<int>(fixed.size() - point - 1);
        shown = std::min(std::max(shown, minDecimals), decimals);
        if (blankWhenZero && isZero)
            return {};
        return FixedText(value, width, shown, !fixedOnly);
    }

    std::string text = FixedText(value, decimals == 0 ? kMaxPrecision : width, decimals, false);
    if (Contains(text, "NAN") || Contains(text, "INF"))
        return {};
    if (Contains(text, "E") || Contains(text, "e"))
        return text;
    if (!text.empty() && text.back() == FormatSettings().DecimalSeparator)
        text.pop_back();
    if (blankWhenZero && isZero)
        return {};
    return text;
}

void BorraSecreto(void* datos, std::size_t tamano) {
    if (tamano != 0)
        ::explicit_bzero(datos, tamano);
}

void BorraSecreto(std::string& texto) {
    BorraSecreto(texto.data(), texto.size());
    texto.clear();
}

std::string UneTextos(const std::vector<std::string>& partes, const std::string& separador, bool sinVacias) {
    std::string texto;
    bool primera = true;
    for (const auto& parte : partes) {
        if (sinVacias && parte.empty())
            continue;
        if (!primera)
            texto += separador;
        texto += parte;
        primera = false;
    }
    return texto;
}

} // namespace vrn
