#pragma once
#include <array>
#include <istream>
#include <string>
#include <string_view>

namespace vrn {

// The password cipher of the configuration files and the few cipher helpers other modules share.
//
// Cipher text of a password: Base64 (standard alphabet, "=" padding, one line) of a 16-byte
// initialisation vector followed by AES-256-CBC cipher text with PKCS#7 padding. The AES key is
// SHA-256 of the salt's bytes followed by the key string's bytes.
//
// Text and bytes: every character of a text becomes the one byte of its code (Latin-1), and every
// byte becomes the character of that code. A character above U+00FF has no byte; such a text is
// refused rather than stored as some other character.
//
// No error text of this module holds a key, a salt or a plain text.

// The secret a cipher works with. The key is wiped when the object goes.
struct TKeyMaterial {
    std::array<unsigned char, 32> Key{};
    std::array<unsigned char, 16> IV{};

    TKeyMaterial() = default;
    TKeyMaterial(const TKeyMaterial&) = default;
    TKeyMaterial& operator=(const TKeyMaterial&) = default;
    ~TKeyMaterial();
};

// Key = SHA-256(salt bytes + key bytes) and a fresh random IV. Raises EVrnError when the key or
// salt holds a character above U+00FF or the random generator fails.
TKeyMaterial BuildKeyMaterial(const std::string& AKey, const std::string& ASalt);

// Neither raises. Both empty AError and the result first; on failure the result stays empty and
// AError is "Encryption error: " / "Decryption error: " followed by the reason.
std::string EncryptText(const std::string& AText, const std::string& AKey, const std::string& ASalt,
                        std::string& AError);
std::string DecryptText(const std::string& AText, const std::string& AKey, const std::string& ASalt,
                        std::string& AError);

// Base64 of 8 bytes of IV followed by Blowfish-CBC cipher text (PKCS#7), under the key string's
// bytes taken as they are (no derivation). Blowfish lives in OpenSSL's legacy provider, which is
// loaded into a library context of this module only; when it cannot be loaded, or the text does
// not decrypt, EVrnError is raised.
std::string DecryptBlowfishText(const std::string& AText, const std::string& AKey);
// The inverse, in that same form, with a fresh random IV: how a stored password is written.
// Raises EVrnError when the provider cannot be loaded, the key is empty or holds a character
// above U+00FF, or the text does.
std::string EncryptBlowfishText(const std::string& AText, const std::string& AKey);
// The same with a given 8-byte IV: only for checking the cipher against known answers.
std::string EncryptBlowfishTextWithIV(const std::string& AText, const std::string& AKey, const std::string& AIV);

// The streams are read from their start whatever their position, to their end (where they are
// left). A stream that cannot be rewound or read raises EVrnError.
// The whole stream as standard Base64 text, one line with "=" padding.
std::string StreamToBase64(std::istream& AStream);
// The whole stream's bytes taken as UTF-8; malformed sequences become U+FFFD, so the result is
// always valid UTF-8.
std::string StreamToText(std::istream& AStream);

} // namespace vrn
