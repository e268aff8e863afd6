/*
 * Checks the conversions between UTF-8 and single-byte text, the decoding of raw bytes with or
 * without a byte-order mark, and the UTF-8 string helpers. Bytes that cannot be converted must
 * turn into a visible substitute: a question mark on the way to a single-byte code page, U+FFFD
 * when decoding marked text. Many results are also converted back, to show that nothing was lost.
 */
#include "TextCodec.h"
#include "Utf8Funcs.h"

#include <gtest/gtest.h>

using namespace vrn;

TEST(TextCodec, EveryAnsiByteRoundTrips) {
    // Windows-1252 leaves a few bytes, such as 0x81, without a character. They too must become one
    // code point and come back unchanged, or stored text would be altered by a round trip.
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string utf8 = AnsiToUtf8(one);
        EXPECT_EQ(Utf8Length(utf8), 1u) << "byte " << b;
        EXPECT_EQ(Utf8ToAnsi(utf8), one) << "byte " << b;
    }
}

TEST(TextCodec, AnsiHighBlockAndLatin1) {
    // Literals such as "\xF1\xED" "a" are split on purpose: a hex escape takes every hex digit
    // that follows, so an adjoining a would become part of it.
    struct Case {
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {"\x80", "€"}, {"\x8A", "Š"}, {"\x93\x94", "“”"}, {"\x96", "–"}, {"\x9F", "Ÿ"},
        {"Compa\xF1\xED" "a", "Compañía"}, {"\xC1\xC9\xCD\xD3\xDA\xD1", "ÁÉÍÓÚÑ"}, {"\xBF", "¿"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
    }
}

TEST(TextCodec, WhatTheCodePageCannotHoldBecomesQuestionMark) {
    EXPECT_EQ(Utf8ToAnsi("a→b"), "a?b");
    EXPECT_EQ(Utf8ToAnsi("日本"), "??");
    EXPECT_EQ(Utf8ToAnsi("x\xFFy"), "x?y"); // malformed UTF-8 byte
    EXPECT_EQ(Utf8ToLatin1("€ñ"), "?\xF1");
    // Latin-1 differs from the ANSI page here: byte 0x80 is the control character U+0080, not the
    // euro sign, and Latin-1 has no euro at all.
    EXPECT_EQ(Latin1ToUtf8("\x80\xF1"), "\xC2\x80ñ");
}

TEST(TextCodec, DecodeTextBytesHonoursByteOrderMarks) {
    EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBF" "año"), "año");
    // The explicit length is needed because UTF-16 text contains zero bytes, where a plain literal
    // would end. The six bytes are the mark plus two units.
    EXPECT_EQ(DecodeTextBytes(std::string("\xFF\xFE" "a\0\xF1\0", 6)), "añ");
    EXPECT_EQ(DecodeTextBytes(std::string("\xFE\xFF\0a\0\xF1", 6)), "añ");
    // A surrogate pair (U+1F600) and an unpaired surrogate.
    EXPECT_EQ(DecodeTextBytes(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");
    // D83D is the first half of a pair with nothing after it, so it becomes a single U+FFFD.
    EXPECT_EQ(DecodeTextBytes(std::string("\xFF\xFE\x3D\xD8", 4)), "\xEF\xBF\xBD");
    // No mark here, so the bytes are read as ANSI: F1 is ñ and 80 is €.
    EXPECT_EQ(DecodeTextBytes("a\xF1o \x80"), "año €");
    EXPECT_EQ(DecodeTextBytes(""), "");
}

// Whatever follows a UTF-8 byte-order mark, the text that comes out is valid UTF-8, as on every
// other path: each malformed sequence becomes U+FFFD and well-formed text passes unchanged.
TEST(TextCodec, MalformedUtf8AfterAByteOrderMarkBecomesReplacementCharacters) {
    const std::string kBom = "\xEF\xBB\xBF";
    const std::string kSust = "\xEF\xBF\xBD";
    struct Caso {
        const char* nombre;
        std::string bytes;
        // In the malformed rows every rejected byte gets its own U+FFFD, not one for the whole
        // sequence: the cut-off E2 82 gives two and F4 90 80 80 gives four.
        std::string texto;
    } casos[] = {
        {"lone continuation", std::string("a\x80") + "b", "a" + kSust + "b"},
        {"overlong slash", "\xC0\xAF", kSust + kSust},
        {"overlong three bytes", "\xE0\x80\xAF", kSust + kSust + kSust},
        {"surrogate", "x\xED\xA0\x80y", "x" + kSust + kSust + kSust + "y"},
        {"truncated at the end", "año\xE2\x82", "año" + kSust + kSust},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kSust + kSust + kSust + kSust},
        {"byte never in UTF-8", std::string("\xFF") + "z", kSust + "z"},
        {"valid text", "año € \xF0\x9F\x98\x80", "año € \xF0\x9F\x98\x80"},
        {"empty", "", ""},
    };
    for (const Caso& c : casos) {
        const std::string texto = DecodeTextBytes(kBom + c.bytes);
        EXPECT_EQ(texto, c.texto) << c.nombre;
        // Decoding and encoding again must change nothing, which confirms that the output is well
        // formed.
        EXPECT_EQ(Utf8Encode(Utf8Decode(texto)), texto) << c.nombre;
    }
}

TEST(Utf8Funcs, CountsAndCutsByCodePoint) {
    EXPECT_EQ(Utf8Length("Compañía"), 8u);
    // Starts count from 0 here, in code points: a is 4, ñ is 5 and í is 6.
    EXPECT_EQ(Utf8Substr("Compañía", 4, 3), "añí");
    EXPECT_EQ(Utf8Substr("Compañía", 6), "ía");
    EXPECT_EQ(Utf8Substr("abc", 5, 2), "");
    EXPECT_EQ(Utf8Encode(Utf8Decode("€ñ\xF0\x9F\x98\x80")), "€ñ\xF0\x9F\x98\x80");
}

TEST(Utf8Funcs, CaseMappingAndComparison) {
    EXPECT_EQ(UpperCase("compañía ñandú ÿ"), "COMPAÑÍA ÑANDÚ Ÿ");
    EXPECT_EQ(LowerCase("ÁÉÍÓÚ ŠŽ"), "áéíóú šž");
    EXPECT_TRUE(SameText("nombre_bd", "NOMBRE_BD"));
    EXPECT_TRUE(SameText("Compañía", "COMPAÑÍA"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_EQ(ReplaceAll("a<VRN_b>b<vrn_B>c", "<vrn_b>", "", true), "abc");
    EXPECT_EQ(ReplaceAll("aXbXc", "X", "--"), "a--b--c");
    // The result is a byte offset, unlike the code point positions of Utf8Substr: ñ takes two
    // bytes, so the N is at 5, not 4.
    EXPECT_EQ(FindNoCase("Año NUEVO", "nuevo"), 5u);
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
}
