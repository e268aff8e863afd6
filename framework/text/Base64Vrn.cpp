/*
 * Converts bytes to and from Base64 and percent-encodes text for URLs, keeping no state between
 * calls. Encoding packs three bytes into a 24-bit number and cuts it into four 6-bit alphabet
 * indexes; decoding reverses that with Base64Value. The URL form is the standard encoding with
 * characters replaced afterwards, so the bit handling exists once.
 */
#include "Base64Vrn.h"

#include <utility>

namespace vrn {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Alphabet, so the two must change together. It gives -1 for "=" too, which is
// how misplaced padding gets rejected in DecodeBase64.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string EncodeBase64(std::string_view ABytes) {
    std::string out;
    out.reserve((ABytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Without the unsigned cast, a byte from 0x80 up could be sign-extended and spoil the
    // neighbouring bits of v.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(ABytes[k]); };
    for (; i + 3 <= ABytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(kBase64Alphabet[(v >> 6) & 63]);
        out.push_back(kBase64Alphabet[v & 63]);
    }
    const std::size_t rest = ABytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" gives indexes 19 and 16, hence "TQ==", and "Ma"
        // gives "TWE=".
        const unsigned v = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0u);
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string EncodeBase64Url(std::string_view ABytes, bool AConRelleno) {
    std::string out = EncodeBase64(ABytes);
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    if (!AConRelleno) {
        // "=" occurs only at the tail, so cutting from the first one removes just the padding:
        // "+/8=" ends as "-_8".
        const std::size_t relleno = out.find('=');
        if (relleno != std::string::npos)
            out.erase(relleno);
    }
    return out;
}

bool DecodeBase64(std::string_view AText, std::string& AOut) {
    AOut.clear();
    if (AText.size() % 4 != 0)
        return false;
    // Built apart from AOut, so an invalid character in a late group leaves no partial result.
    // Empty text succeeds with empty output.
    std::string out;
    out.reserve(AText.size() / 4 * 3);
    for (std::size_t i = 0; i < AText.size(); i += 4) {
        const bool last = i + 4 == AText.size();
        int pad = 0;
        if (last && AText[i + 3] == '=')
            pad = AText[i + 2] == '=' ? 2 : 1;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            // Only the trailing pad positions of the last group count as zero; any other "="
            // reaches Base64Value and fails.
            const int d = k >= 4 - pad ? 0 : Base64Value(AText[i + k]);
            if (d < 0)
                return false;
            v = (v << 6) | static_cast<unsigned>(d);
        }
        out.push_back(static_cast<char>((v >> 16) & 0xFF));
        if (pad < 2)
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1)
            out.push_back(static_cast<char>(v & 0xFF));
    }
    AOut = std::move(out);
    return true;
}

// "%" is itself encoded, so a second pass changes the text again: a blank becomes "%20", then
// "%2520".
std::string CodificaParaUrl(std::string_view ATexto) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(ATexto.size());
    for (const char c : ATexto) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            r += c;
        } else {
            r += '%';
            r += kHex[b >> 4];
            r += kHex[b & 0x0F];
        }
    }
    return r;
}

} // namespace vrn
