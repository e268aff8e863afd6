#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn {

struct TvrnRegexOptions {
    // Letters match in either case, accented ones included ("Á" matches "á").
    bool IgnoreCase = false;
};

// One match in a subject. Offsets and lengths are in bytes of the UTF-8 subject.
struct TvrnRegexMatch {
    std::size_t Offset = 0;
    std::string Text;                // the whole match
    std::vector<std::string> Groups; // groups 1.. of the pattern; a group that took no part is empty
};

// A regular expression (PCRE2 syntax), compiled once and used from any thread.
//
// Pattern and subject are UTF-8: "." takes a whole character, never half of one. A subject that is
// not valid UTF-8 is still searched; its bad bytes simply match nothing. \d, \w and \s keep to
// ASCII, so "\d" is exactly the digits 0 to 9.
//
// A pattern that does not compile is a mistake in the program: the constructor raises EVrnError
// naming the pattern and what is wrong with it.
class TvrnRegex {
public:
    explicit TvrnRegex(std::string_view APattern, TvrnRegexOptions AOptions = {});
    ~TvrnRegex();
    TvrnRegex(TvrnRegex&&) noexcept;
    TvrnRegex& operator=(TvrnRegex&&) noexcept;
    TvrnRegex(const TvrnRegex&) = delete;
    TvrnRegex& operator=(const TvrnRegex&) = delete;

    // True when the whole text matches.
    bool IsMatch(std::string_view AText) const;
    // The first match starting at byte AFrom or after it; from the middle of a character the search
    // starts at the next whole one.
    std::optional<TvrnRegexMatch> Search(std::string_view AText, std::size_t AFrom = 0) const;
    // Every match, left to right, none overlapping. After an empty match the search goes on one
    // character further, so a pattern that can match nothing never loops.
    std::vector<TvrnRegexMatch> FindAll(std::string_view AText) const;
    // The text with every match replaced by ATemplate, in which "$&" (or "$0") stands for the whole
    // match, "$1" to "$9" for its groups and "$$" for a "$"; any other character is copied as it
    // is. A template naming a group the pattern lacks raises EVrnError.
    std::string ReplaceAll(std::string_view AText, std::string_view ATemplate) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace vrn
