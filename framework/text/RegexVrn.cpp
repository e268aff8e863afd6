/*
 * Wraps PCRE2 to test, search and replace in UTF-8 text. The constructor compiles the pattern into
 * a TImpl, which owns the code and runs every match. FindAll and ReplaceAll share the ForEach
 * loop, while IsMatch and Search make a single attempt. Match results travel as byte offsets in a
 * match data block: pair 0 is the whole match and pair g is group g.
 */
#include "RegexVrn.h"

#include "VrnError.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 8-bit library, which
// reads the text as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>

namespace vrn {

namespace {

std::string Pcre2Message(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    // A negative length means PCRE2 gave no complete message for the code, so the number itself is
    // shown.
    if (length < 0)
        return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

struct TMatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using TMatchData = std::unique_ptr<pcre2_match_data, TMatchDataDeleter>;

// Where the search goes on after an empty match at `at`: past the character there. The bytes of
// a malformed sequence are passed one at a time; continuation bytes never start a character.
std::size_t NextCharacter(std::string_view text, std::size_t at) {
    // With "é" (two bytes) at offset 0, next goes from 1 to 2, so the search never resumes inside
    // a character.
    std::size_t next = at + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
        ++next;
    return next;
}

// A piece of a replacement template: literal text, or the group it names (0 for the whole match).
struct TPiece {
    std::string Literal;
    // -1 marks a literal piece, since 0 already stands for the whole match.
    int Group = -1;
};

} // namespace

struct TvrnRegex::TImpl {
    pcre2_code* Code = nullptr;
    std::string Pattern;
    std::uint32_t GroupCount = 0;

    // Code is still null when compilation failed and the constructor threw; pcre2_code_free
    // accepts null.
    ~TImpl() { pcre2_code_free(Code); }

    // Each call gets its own block, sized for the pattern's groups. Matching writes only there and
    // leaves the compiled code alone, which is what lets threads share one TvrnRegex.
    TMatchData NewMatchData() const {
        TMatchData data(pcre2_match_data_create_from_pattern(Code, nullptr));
        if (!data)
            throw EVrnError("Error en TvrnRegex, no hay memoria para buscar el patrón \"" + Pattern + "\".");
        return data;
    }

    // One match attempt from `from`; false when there is none. The offsets land in `data`.
    bool Match(std::string_view text, std::size_t from, std::uint32_t options, pcre2_match_data* data) const {
        const int rc =
            pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, options, data, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH)
            return false;
        // Any other negative code is a failure, such as a match limit reached. It is raised so
        // that it cannot pass for "no match".
        if (rc < 0)
            throw EVrnError("Error en TvrnRegex, no fue posible buscar el patrón \"" + Pattern +
                            "\": " + Pcre2Message(rc) + ".");
        return true;
    }

    TvrnRegexMatch ToMatch(std::string_view text, pcre2_match_data* data) const {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        TvrnRegexMatch m;
        m.Offset = ov[0];
        m.Text = std::string(text.substr(ov[0], ov[1] - ov[0]));
        m.Groups.reserve(GroupCount);
        // A group that took no part still adds an empty string, so group g stays at Groups[g - 1].
        // The unset check must come first, because PCRE2_UNSET is no usable offset.
        for (std::uint32_t g = 1; g <= GroupCount; ++g) {
            if (ov[2 * g] == PCRE2_UNSET)
                m.Groups.emplace_back();
            else
                m.Groups.emplace_back(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
        }
        return m;
    }

    // Calls `onMatch(data)` for every match, left to right.
    template <typename OnMatch>
    void ForEach(std::string_view text, OnMatch onMatch) const {
        // The one block is reused for every match, so onMatch must take what it needs before it
        // returns. "a*" on "baa" gives an empty match at 0, then "aa" from 1 to 3, then an empty
        // match at 3, where the loop ends. The condition allows from == text.size() so that this
        // last one is found.
        TMatchData data = NewMatchData();
        std::size_t from = 0;
        while (from <= text.size() && Match(text, from, 0, data.get())) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
            const std::size_t start = ov[0];
            const std::size_t end = ov[1];
            onMatch(data.get());
            if (end > start)
                from = end;
            else if (end < text.size())
                from = NextCharacter(text, end);
            else
                break;
        }
    }
};

TvrnRegex::TvrnRegex(std::string_view APattern, TvrnRegexOptions AOptions) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Pattern = std::string(APattern);
    // Without PCRE2_MATCH_INVALID_UTF a malformed subject would come back as an error, and Match
    // would throw. PCRE2_UCP is not set, which keeps \d, \w and \s to ASCII.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (AOptions.IgnoreCase)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    FImpl->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(), options, &error,
                                &offset, nullptr);
    if (!FImpl->Code)
        throw EVrnError("Error en TvrnRegex, el patrón \"" + FImpl->Pattern +
                        "\" no es una expresión regular válida (posición " + std::to_string(offset) +
                        "): " + Pcre2Message(error) + ".");
    pcre2_pattern_info(FImpl->Code, PCRE2_INFO_CAPTURECOUNT, &FImpl->GroupCount);
}

// Defined here because destroying or moving FImpl needs the complete TImpl, which the header only
// declares. A moved-from object holds no TImpl, so it must be assigned again before any matching.
TvrnRegex::~TvrnRegex() = default;
TvrnRegex::TvrnRegex(TvrnRegex&&) noexcept = default;
TvrnRegex& TvrnRegex::operator=(TvrnRegex&&) noexcept = default;

bool TvrnRegex::IsMatch(std::string_view AText) const {
    TMatchData data = FImpl->NewMatchData();
    // Anchoring the end inside the match makes PCRE2 try other alternatives: "a|ab" accepts "ab",
    // although a plain search would stop at "a".
    if (!FImpl->Match(AText, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get()))
        return false;
    // Bad bytes at the start are stepped over even by an anchored match; the whole text means
    // them too.
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    return ov[0] == 0 && ov[1] == AText.size();
}

std::optional<TvrnRegexMatch> TvrnRegex::Search(std::string_view AText, std::size_t AFrom) const {
    if (AFrom > AText.size())
        return std::nullopt;
    TMatchData data = FImpl->NewMatchData();
    // The whole text is passed with a start offset rather than a cut copy, so lookbehind and \b
    // still see what precedes AFrom, and Offset counts from the start of AText.
    if (!FImpl->Match(AText, AFrom, 0, data.get()))
        return std::nullopt;
    return FImpl->ToMatch(AText, data.get());
}

std::vector<TvrnRegexMatch> TvrnRegex::FindAll(std::string_view AText) const {
    std::vector<TvrnRegexMatch> matches;
    FImpl->ForEach(AText, [&](pcre2_match_data* data) { matches.push_back(FImpl->ToMatch(AText, data)); });
    return matches;
}

// Parses the template into pieces, then builds the output from the text between matches and the
// pieces filled in for each match. A text without matches comes back unchanged.
std::string TvrnRegex::ReplaceAll(std::string_view AText, std::string_view ATemplate) const {
    // The template is read once, before any match, so a bad one fails even on a text without matches.
    std::vector<TPiece> pieces(1);
    for (std::size_t i = 0; i < ATemplate.size(); ++i) {
        const char c = ATemplate[i];
        const char next = i + 1 < ATemplate.size() ? ATemplate[i + 1] : '\0';
        // A "$" followed by anything else, or ending the template, is plain text.
        if (c != '$' || !(next == '&' || next == '$' || (next >= '0' && next <= '9'))) {
            pieces.back().Literal += c;
            continue;
        }
        ++i;
        if (next == '$') {
            pieces.back().Literal += '$';
            continue;
        }
        // Only one digit is read, so "$10" is group 1 followed by "0".
        const int group = next == '&' ? 0 : next - '0';
        if (static_cast<std::uint32_t>(group) > FImpl->GroupCount)
            throw EVrnError("Error en TvrnRegex.ReplaceAll, la plantilla nombra el grupo " + std::to_string(group) +
                            " y el patrón \"" + FImpl->Pattern + "\" tiene " + std::to_string(FImpl->GroupCount) + ".");
        pieces.push_back(TPiece{{}, group});
        // A fresh literal follows each group, so pieces.back() is always a literal to append to.
        // "$1-$2" becomes "", group 1, "-", group 2, "".
        pieces.emplace_back();
    }

    std::string out;
    std::size_t copied = 0;
    FImpl->ForEach(AText, [&](pcre2_match_data* data) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        out.append(AText.substr(copied, ov[0] - copied));
        for (const TPiece& piece : pieces) {
            if (piece.Group < 0) {
                out += piece.Literal;
            } else if (ov[2 * piece.Group] != PCRE2_UNSET) {
                const std::size_t start = ov[2 * piece.Group];
                out.append(AText.substr(start, ov[2 * piece.Group + 1] - start));
            }
        }
        // copied marks the end of the last match; the next round, or the final append, resumes
        // copying there.
        copied = ov[1];
    });
    out.append(AText.substr(copied));
    return out;
}

} // namespace vrn
