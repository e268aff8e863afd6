/*
 * Exercises the regex wrapper by running one pattern through whole-text matching, searching,
 * finding all and replacing, and requiring the answers to agree. The texts mix ASCII, accented
 * letters and broken UTF-8, since matching goes by character while offsets go by byte. Further
 * tests cover group contents, searching from an offset, and the exception raised for a bad pattern
 * or replacement template.
 */
#include "RegexVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vrn;

namespace {

std::vector<std::string> Texts(const std::vector<TvrnRegexMatch>& matches) {
    std::vector<std::string> r;
    for (const auto& m : matches)
        r.push_back(m.Text);
    return r;
}

} // namespace

TEST(RegexVrn, SearchesFindsAllAndReplaces) {
    struct Case {
        const char* name;
        const char* pattern;
        bool ignoreCase;
        std::string text;
        bool whole; // the whole text matches
        std::vector<std::string> matches;
        // In a template $& and $0 stand for the whole match, $1 and $2 for groups and $$ for one
        // dollar sign, while an unknown form such as $x stays as written. So "$$$& $x" applied to
        // the match 5 gives "$5 $x".
        const char* replacement;
        std::string replaced;
    } cases[] = {
        {"one match", R"(After line \d+)", false, "After line 12", true, {"After line 12"}, "<b>$&</b>",
         "<b>After line 12</b>"},
        {"no match", R"(After line \d+)", false, "After line x", false, {}, "<b>$&</b>", "After line x"},
        {"every match, a % left alone", R"(After line \d+)", false,
         "Statement failed 100% %s\r\nAfter line 12 in x.sql\r\nAfter line 140 in x.sql", false,
         {"After line 12", "After line 140"}, "<b>$&</b>",
         "Statement failed 100% %s\r\n<b>After line 12</b> in x.sql\r\n<b>After line 140</b> in x.sql"},
        {"matches side by side", R"(After line \d+)", false, "After line 7After line 8", false,
         {"After line 7", "After line 8"}, "[$0]", "[After line 7][After line 8]"},
        {"groups", R"((\w+)@(\w+))", false, "ana@alfa, luis@beta", false, {"ana@alfa", "luis@beta"}, "$2/$1",
         "alfa/ana, beta/luis"},
        {"dollars", R"(\d+)", false, "cuesta 5", false, {"5"}, "$$$& $x", "cuesta $5 $x"},
        {"a dot takes a whole accented letter", "ñ.", false, "Año: añejo", false, {"ño", "ñe"}, "[$&]",
         "A[ño]: a[ñe]jo"},
        {"counts characters, not bytes", "^.{8}$", false, "Compañía", true, {"Compañía"}, "<$&>", "<Compañía>"},
        {"case matters", "ÁRBOL", false, "El árbol y el ÁRBOL", false, {"ÁRBOL"}, "<$&>", "El árbol y el <ÁRBOL>"},
        {"case ignored, accents too", "ÁRBOL", true, "El árbol y el Árbol", false, {"árbol", "Árbol"}, "<$&>",
         "El <árbol> y el <Árbol>"},
        {"\\d is ASCII only", R"(\d+)", false, "\u0663 7", false, {"7"}, "#", "\u0663 #"},
        {"bad UTF-8 in the text matches nothing but the rest is searched", R"(After line \d+)", false,
         "\xFF" "After line 1", false, {"After line 1"}, "<b>$&</b>", "\xFF<b>After line 1</b>"},
        {"no match crosses a bad byte", ".+", false, "ab\xFF" "cd", false, {"ab", "cd"}, "[$&]", "[ab]\xFF[cd]"},
        {"empty matches step over a bad byte", "x*", false, "a\xFF", false, {"", "", ""}, "-", "-a-\xFF-"},
        {"empty matches step a whole character", "x*", false, "añ", false, {"", "", ""}, "-", "-a-ñ-"},
        {"empty text", "x*", false, "", true, {""}, "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TvrnRegex regex(c.pattern, {.IgnoreCase = c.ignoreCase});
        EXPECT_EQ(regex.IsMatch(c.text), c.whole);
        const auto first = regex.Search(c.text);
        // ASSERT stops the test on a mismatch, which also keeps front() below from being called on
        // an empty list.
        ASSERT_EQ(first.has_value(), !c.matches.empty());
        if (first) {
            EXPECT_EQ(first->Text, c.matches.front());
        }
        EXPECT_EQ(Texts(regex.FindAll(c.text)), c.matches);
        // Text between matches has to come through byte for byte, bad bytes included. For "x*" on
        // "a\xFF" there are empty matches at offsets 0, 1 and 2, hence "-a-\xFF-".
        EXPECT_EQ(regex.ReplaceAll(c.text, c.replacement), c.replaced);
    }
}

TEST(RegexVrn, MatchesTellWhereTheyAreAndWhatTheirGroupsTook) {
    const TvrnRegex regex(R"((\d+)(?:-(\d+))?)");
    const auto all = regex.FindAll("ñ 12-34 y 5");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Offset, 3u); // "ñ" is two bytes
    EXPECT_EQ(all[0].Groups, (std::vector<std::string>{"12", "34"}));
    // Bytes again: "ñ " takes 0 to 2, "12-34" takes 3 to 7, " y " takes 8 to 10, so the 5 is at
    // 11.
    EXPECT_EQ(all[1].Offset, 11u);
    // The list keeps an empty entry for an optional group that was skipped, so group numbers stay
    // usable as fixed positions.
    EXPECT_EQ(all[1].Groups, (std::vector<std::string>{"5", ""})); // the second group took no part

    // The start is a byte offset too. Byte 4 lies inside "12", and the search simply begins there,
    // so the match loses its first digit.
    const auto later = regex.Search("ñ 12-34 y 5", 4);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->Text, "2-34");
    // A start beyond the end of the text is answered with no match, not with an exception.
    EXPECT_FALSE(regex.Search("12", 3).has_value());
    EXPECT_EQ(regex.ReplaceAll("1-2 y 3", "<$2|$1>"), "<2|1> y <|3>");
}

TEST(RegexVrn, MistakesInPatternOrTemplateAreProgrammingErrors) {
    for (const char* bad : {"(", "After line \\d+)", "[a-", "\\", "x{2,1}", "(?<n>a)(?<n>b)"}) {
        SCOPED_TRACE(bad);
        try {
            TvrnRegex regex(bad);
            // Reached only if the constructor accepted the pattern. ADD_FAILURE is not fatal, so
            // the remaining patterns are still tried.
            ADD_FAILURE() << "compiled";
        } catch (const EVrnError& e) {
            const std::string message = e.what();
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // message must also quote the pattern, so that the faulty one can be found.
            EXPECT_EQ(message.rfind("Error en TvrnRegex", 0), 0u) << message;
            EXPECT_NE(message.find(std::string("\"") + bad + "\""), std::string::npos) << message;
        }
    }
    // A group the pattern lacks fails even where nothing matches.
    const TvrnRegex regex(R"((a)(b))");
    EXPECT_THROW(regex.ReplaceAll("xyz", "$3"), EVrnError);
    // Both groups exist here, so the template is accepted and "ab" is swapped to "ba" in place.
    EXPECT_EQ(regex.ReplaceAll("xaby", "$2$1"), "xbay");
}
