#include "EncryptVrn.h"
#include "Base64Vrn.h"
#include "VrnError.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace vrn;

namespace {

const std::string kKey = "Qm#8pL!zW3d@Hs5e";
const std::string kSalt = "Tb7nWq2KxsD9mLha";

// Made with the openssl command-line tool, independently of this code: AES-256-CBC under
// SHA-256(salt + key) of the pair above, IV 00..0F, of the Latin-1 bytes of "Señorés#2024".
// Configuration files written by earlier installations look like this and must keep reading.
const std::string kFixedCipher = "AAECAwQFBgcICQoLDA0OD/IrELg5pzzcrr7gwCLm4vw=";

// Made with OpenSSL's low-level Blowfish functions (BF_set_key with 10 bytes, BF_cbc_encrypt),
// IV 1122334455667788, PKCS#7 padding, of the Latin-1 bytes of "Contraseña de correo".
const std::string kBlowfishCipher = "ESIzRFVmd4g/+KUitNUBEK4iieUWf9GXKg3VcbLrE+o=";
const std::string kBlowfishKey = "Cl4ve#Corr";

std::string Hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

} // namespace

TEST(EncryptVrn, DecryptsCipherTextMadeElsewhere) {
    std::string error = "left over";
    EXPECT_EQ(DecryptText(kFixedCipher, kKey, kSalt, error), "Señorés#2024");
    EXPECT_EQ(error, "");
}

TEST(EncryptVrn, KeyIsSha256OfSaltThenKeyAndIvIsFresh) {
    const TKeyMaterial a = BuildKeyMaterial(kKey, kSalt);
    const TKeyMaterial b = BuildKeyMaterial(kKey, kSalt);
    // printf 'Tb7nWq2KxsD9mLhaQm#8pL!zW3d@Hs5e' | openssl dgst -sha256
    EXPECT_EQ(Hex(a.Key.data(), a.Key.size()), "4e7895541ad075e1bd32ccc2cc7e394bca2f8e9a71e19465a10db38d06d2940b");
    EXPECT_EQ(a.Key, b.Key);
    EXPECT_NE(a.IV, b.IV);
}

TEST(EncryptVrn, RoundTripsEveryCharacterUpTo255) {
    std::string all;
    for (char32_t c = 0; c <= 0xFF; ++c) {
        if (c < 0x80)
            all.push_back(static_cast<char>(c));
        else {
            all.push_back(static_cast<char>(0xC0 | (c >> 6)));
            all.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // Lengths around the block size decide how much padding is added.
    const std::string cases[] = {"",
                                 "a",
                                 "123456789012345",
                                 "1234567890123456",
                                 "12345678901234567",
                                 "Contraseña Ñandú ¿¡ÿ",
                                 std::string("nul\0dentro", 10),
                                 all};
    for (const std::string& plain : cases) {
        std::string error;
        const std::string cipher = EncryptText(plain, kKey, kSalt, error);
        ASSERT_EQ(error, "") << plain.size();
        EXPECT_EQ(cipher.find_first_of("\r\n "), std::string::npos);
        std::string bytes;
        ASSERT_TRUE(DecodeBase64(cipher, bytes));
        // IV, then whole blocks with at least one byte of padding.
        EXPECT_EQ(bytes.size() % 16, 0u);
        EXPECT_GT(bytes.size(), 16u);
        EXPECT_EQ(DecryptText(cipher, kKey, kSalt, error), plain);
        EXPECT_EQ(error, "");
    }
}

TEST(EncryptVrn, SamePlainTextGivesDifferentCipherTexts) {
    std::string error;
    const std::string a = EncryptText("secreto", kKey, kSalt, error);
    const std::string b = EncryptText("secreto", kKey, kSalt, error);
    EXPECT_NE(a, b);
    EXPECT_EQ(DecryptText(b, kKey, kSalt, error), "secreto");
}

TEST(EncryptVrn, RefusesCharactersWithoutALatin1Byte) {
    // "€" has a Windows-1252 byte but no Latin-1 one; the cipher works on Latin-1 only.
    const std::string cases[] = {"clave€", "密码", "ok\xF0\x9F\x94\x91",
                                 "mal\xFF"
                                 "formado"};
    for (const std::string& plain : cases) {
        std::string error;
        EXPECT_EQ(EncryptText(plain, kKey, kSalt, error), "");
        EXPECT_EQ(error.rfind("Encryption error: ", 0), 0u) << error;
        EXPECT_EQ(error.find(plain), std::string::npos);
    }
}

TEST(EncryptVrn, DecryptionFailuresLeaveNoResultAndNameNoSecret) {
    std::string error;
    std::string fixed;
    ASSERT_TRUE(DecodeBase64(kFixedCipher, fixed));
    std::string tampered = fixed;
    tampered.back() ^= 0x01;

    struct Case {
        const char* what;
        std::string text, key, salt;
    };
    const Case cases[] = {
        {"not Base64", "no es base64!", kKey, kSalt},
        {"blanks inside", "AAECAwQFBgcICQoLDA0OD/IrELg5pzzc rr7gwCLm4vw=", kKey, kSalt},
        {"empty", "", kKey, kSalt},
        {"only the IV", EncodeBase64(fixed.substr(0, 16)), kKey, kSalt},
        {"not whole blocks", EncodeBase64(fixed.substr(0, 31)), kKey, kSalt},
        {"other key", kFixedCipher, "Otra#llave!2024x", kSalt},
        {"other salt", kFixedCipher, kKey, "OtroSaltDistinto"},
        {"tampered", EncodeBase64(tampered), kKey, kSalt},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_EQ(DecryptText(c.text, c.key, c.salt, error), "") << c.what;
        EXPECT_EQ(error.rfind("Decryption error: ", 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(error.find(c.key), std::string::npos) << c.what;
        EXPECT_EQ(error.find(c.salt), std::string::npos) << c.what;
    }
    // A success afterwards clears the previous error.
    EXPECT_EQ(DecryptText(kFixedCipher, kKey, kSalt, error), "Señorés#2024");
    EXPECT_EQ(error, "");
}

TEST(EncryptVrn, BlowfishDecryptsWithTheKeyBytesAsTheyAre) {
    EXPECT_EQ(DecryptBlowfishText(kBlowfishCipher, kBlowfishKey), "Contraseña de correo");
}

TEST(EncryptVrn, BlowfishEncryptsWhatTheDecryptionReads) {
    // The IV of the known answer is its first 8 bytes.
    EXPECT_EQ(EncryptBlowfishTextWithIV("Contraseña de correo", kBlowfishKey, "\x11\x22\x33\x44\x55\x66\x77\x88"),
              kBlowfishCipher);
    for (const std::string texto : {"", "1234567", "12345678", "clave-smtp-prueba"}) {
        const std::string cifrado = EncryptBlowfishText(texto, kBlowfishKey);
        EXPECT_EQ(DecryptBlowfishText(cifrado, kBlowfishKey), texto);
        // A fresh IV each time: the same password never gives the same stored text.
        EXPECT_NE(EncryptBlowfishText(texto, kBlowfishKey), cifrado);
    }
    EXPECT_THROW(EncryptBlowfishText("x", ""), EVrnError);
    EXPECT_THROW(EncryptBlowfishText("\u20ac", kBlowfishKey), EVrnError);
}

TEST(EncryptVrn, BlowfishFailuresRaise) {
    std::string bytes;
    ASSERT_TRUE(DecodeBase64(kBlowfishCipher, bytes));
    const std::pair<std::string, std::string> cases[] = {
        {"###", kBlowfishKey},
        {EncodeBase64(bytes.substr(0, 8)), kBlowfishKey},
        {EncodeBase64(bytes.substr(0, 20)), kBlowfishKey},
        {kBlowfishCipher, "OtraLlave1"},
        {kBlowfishCipher, ""},
    };
    for (const auto& [text, key] : cases) {
        try {
            DecryptBlowfishText(text, key);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const EVrnError& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.find("Contrase"), std::string::npos);
            EXPECT_TRUE(key.empty() || msg.find(key) == std::string::npos) << msg;
        }
    }
}

TEST(EncryptVrnDeathTest, BlowfishWithoutTheLegacyProviderRaisesCleanly) {
    // A fresh process, so the provider has not been loaded before the module folder is moved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vrntest::ScratchDir empty;
    EXPECT_EXIT(
        {
            ::setenv("OPENSSL_MODULES", empty.path().c_str(), 1);
            try {
                DecryptBlowfishText(kBlowfishCipher, kBlowfishKey);
            } catch (const EVrnError& e) {
                std::fprintf(stderr, "%s\n", e.what());
                std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "legacy");
}

TEST(EncryptVrn, StreamsAreReadFromTheirStart) {
    std::string bytes;
    for (int i = 0; i < 100001; ++i) // more than one read, not a multiple of three
        bytes.push_back(static_cast<char>(i * 7));
    std::istringstream stream(bytes);
    stream.seekg(5000);
    EXPECT_EQ(StreamToBase64(stream), EncodeBase64(bytes));

    std::istringstream empty("");
    EXPECT_EQ(StreamToBase64(empty), "");

    std::istringstream small("hola");
    small.get();
    EXPECT_EQ(StreamToBase64(small), "aG9sYQ==");
}

TEST(EncryptVrn, StreamToTextTakesUtf8AndReplacesMalformedBytes) {
    std::istringstream good("añ€");
    good.get();
    EXPECT_EQ(StreamToText(good), "añ€");

    std::istringstream bad("a\xF1"
                           "b");
    EXPECT_EQ(StreamToText(bad), "a\xEF\xBF\xBD"
                                 "b");
}
