/*
 * Turns decimal text into integers and floating-point numbers, and integers back into text. The
 * integer conversions all go through ParseInteger with the limits of their type, the
 * floating-point ones through TryStrToFloat. On bad or out-of-range text the Try forms return
 * false and leave the caller's variable as it was, the Def forms return the given default, and the
 * plain forms throw EVrnError quoting the text.
 */
#include "ConvertFuncsVrn.h"

#include <charconv>
#include <limits>

#include "VrnError.h"

namespace vrn {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Parses into [min, max] without ever overflowing: the magnitude is accumulated unsigned and
// compared with the limit of its sign.
bool ParseInteger(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value,
                  bool leadingSpaces = true) {
    std::size_t i = 0;
    while (leadingSpaces && i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text, blanks alone or a lone sign stop here, so the loop below has at least one
    // character to judge.
    if (i == text.size()) return false;
    // Negating min directly would overflow for the lowest int64, so 1 is added before the negation
    // and again after it, once the value is unsigned. For int the limit is 2147483648 with a minus
    // sign and 2147483647 without.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1
                                         : static_cast<std::uint64_t>(max);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests magnitude * 10 + digit against limit before computing it. With limit 2147483647
        // and magnitude 214748364, a digit 7 passes, while 8 lowers the quotient to 214748363 and
        // is refused. The subtraction needs a limit of at least 9, which the int and int64 ranges
        // give.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // A magnitude of 2^63 does not fit in int64, but one less does; negating that and
        // subtracting 1 reaches the minimum without overflow.
        value = magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    } else {
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

} // namespace

bool TryStrToInt(const std::string& text, int& value) {
    std::int64_t v = 0;
    if (!ParseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v))
        return false;
    value = static_cast<int>(v);
    return true;
}

// Unlike TryStrToInt, refuses leading blanks: " 5" fails here, though "+5" and "-5" are still
// accepted. Neither function takes trailing blanks.
bool TryDecimalToInt(const std::string& text, int& value) {
    std::int64_t v = 0;
    if (!ParseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v, false))
        return false;
    value = static_cast<int>(v);
    return true;
}

bool TryStrToInt64(const std::string& text, std::int64_t& value) {
    return ParseInteger(text, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max(), value);
}

int StrToIntDef(const std::string& text, int defaultValue) {
    int v = 0;
    return TryStrToInt(text, v) ? v : defaultValue;
}

std::int64_t StrToInt64Def(const std::string& text, std::int64_t defaultValue) {
    std::int64_t v = 0;
    return TryStrToInt64(text, v) ? v : defaultValue;
}

int StrToInt(const std::string& text) {
    int v = 0;
    if (!TryStrToInt(text, v)) throw EVrnError("'" + text + "' no es un valor entero válido");
    return v;
}

std::int64_t StrToInt64(const std::string& text) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v)) throw EVrnError("'" + text + "' no es un valor entero válido");
    return v;
}

// Accepts blanks on both sides, a sign, digits with fs.DecimalSeparator, and an exponent. With a
// comma as separator, " +1,5E+3 " is rewritten as "1.5e3" and gives 1500. Thousands separators,
// "INF" and "NAN" fail, because only digits are copied as the number's body.
bool TryStrToFloat(const std::string& text, long double& value, const TFormatSettings& fs) {
    // The text is checked here and rewritten in the one notation from_chars reads, which does
    // not depend on any locale.
    std::string canonical;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        // A plus sign is dropped because from_chars does not accept one in front of a number.
        if (text[i] == '-') canonical += '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < n && IsDigit(text[i])) {
        canonical += text[i++];
        ++digits;
    }
    if (i < n && text[i] == fs.DecimalSeparator) {
        ++i;
        canonical += '.';
        while (i < n && IsDigit(text[i])) {
            canonical += text[i++];
            ++digits;
        }
    }
    // Digits on both sides of the separator are counted together, so "5." and ".5" pass but a
    // separator alone does not.
    if (digits == 0) return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        canonical += 'e';
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            if (text[i] == '-') canonical += '-';
            ++i;
        }
        std::size_t expDigits = 0;
        while (i < n && IsDigit(text[i])) {
            canonical += text[i++];
            ++expDigits;
        }
        // An exponent mark needs digits after it, otherwise "1E" would be left to from_chars,
        // which can stop before the "e".
        if (expDigits == 0) return false;
    }
    while (i < n && text[i] == ' ') ++i;
    if (i != n) return false;

    long double v = 0;
    const char* first = canonical.data();
    const char* last = first + canonical.size();
    const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // A well-formed number can still fail here when its exponent puts it outside the range of long
    // double. Parsing into v first keeps value unchanged in that case.
    if (ec != std::errc() || end != last) return false;
    value = v;
    return true;
}

long double StrToFloat(const std::string& text, const TFormatSettings& fs) {
    long double v = 0;
    if (!TryStrToFloat(text, v, fs))
        throw EVrnError("'" + text + "' no es un valor de punto flotante válido");
    return v;
}

long double StrToFloatDef(const std::string& text, long double defaultValue,
                          const TFormatSettings& fs) {
    long double v = 0;
    return TryStrToFloat(text, v, fs) ? v : defaultValue;
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

} // namespace vrn
