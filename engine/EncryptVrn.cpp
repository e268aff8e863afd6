/*
 * Turns text into Base64 cipher text and back, with AES-256-CBC or Blowfish-CBC, and reads whole
 * streams as Base64 or text. Encryption reduces the text to one byte per character, puts the
 * initialization vector in front of the encrypted blocks and encodes the lot; decryption undoes
 * those steps in reverse. The AES pair takes its key from BuildKeyMaterial and reports failures
 * through AError, while the Blowfish functions use the key's bytes directly and throw. The
 * Blowfish cipher is loaded on first use and then shared by the whole process behind a mutex.
 */
#include "EncryptVrn.h"

#include "Base64Vrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

namespace vrn {

namespace {

// Each block size is also the length of the vector stored before the cipher text, and the spare
// room given to output buffers.
constexpr std::size_t kAesBlock = 16;
constexpr std::size_t kBlowfishBlock = 8;

// Plain texts and keys pass through these buffers; they are wiped before the memory goes back.
class TSecretBytes {
public:
    TSecretBytes() = default;
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    ~TSecretBytes() { Wipe(); }

    std::string& Bytes() { return FBytes; }
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(FBytes.data()); }
    // Growing to the full capacity first brings bytes past the current size within reach of the
    // wipe. A buffer cut from 32 bytes to 7 after decryption would otherwise keep the rest
    // untouched. Resizing to the capacity does not reallocate.
    void Wipe() {
        FBytes.resize(FBytes.capacity());
        BorraSecreto(FBytes.data(), FBytes.size());
        FBytes.clear();
    }

private:
    std::string FBytes;
};

struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

TCipherCtx NewCipherCtx() {
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw EVrnError("no hay memoria para el cifrado.");
    return ctx;
}

// OpenSSL keeps a per-thread error queue; a failure we report in our own words must not leave
// entries behind for an unrelated caller to find.
[[noreturn]] void Fail(const std::string& reason) {
    ERR_clear_error();
    throw EVrnError(reason);
}

// One byte per character, the rule every stored password has followed; false for a character above U+00FF
// (or malformed UTF-8, which decodes to U+FFFD).
bool TextToBytes(std::string_view text, std::string& out) {
    out.clear();
    // A character takes at least one byte of UTF-8, so the result never outgrows this reservation.
    // A reallocation would leave an unwiped copy of the secret behind.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Utf8Next moves pos forward. "ñ" (U+00F1) comes in as two bytes and goes out as the
        // single byte 0xF1, while "€" (U+20AC) ends the conversion with out partly filled.
        const char32_t cp = Utf8Next(text, pos);
        if (cp > 0xFF)
            return false;
        out.push_back(static_cast<char>(cp));
    }
    return true;
}

std::string BytesToText(std::string_view bytes) {
    std::string out;
    // A value from 0 to 255 needs at most two bytes in UTF-8, so the text grows without
    // reallocating.
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
        Utf8Append(out, b);
    return out;
}

// Holds a library context with the legacy provider, for Blowfish only: the rest of the process
// keeps OpenSSL's default context and never sees the legacy algorithms. It lives as long as the
// process: freeing it from a static destructor could run after OpenSSL's own exit clean-up.
struct TLegacyKit {
    OSSL_LIB_CTX* Ctx = nullptr;
    OSSL_PROVIDER* Legacy = nullptr;
    EVP_CIPHER* BlowfishCbc = nullptr;

    // Frees in reverse order of creation, since the cipher and the provider belong to the context.
    // It copes with a partly built kit, and the reset lets a later attempt start from nulls.
    void Release() {
        EVP_CIPHER_free(BlowfishCbc);
        if (Legacy)
            OSSL_PROVIDER_unload(Legacy);
        OSSL_LIB_CTX_free(Ctx);
        *this = {};
    }
};

const EVP_CIPHER* BlowfishCbc() {
    static std::mutex mutex;
    static TLegacyKit kit;
    // Held during loading as well, so threads that arrive together build one kit and not several.
    // A failed load is not remembered: the next call tries again.
    std::lock_guard<std::mutex> lock(mutex);
    if (kit.BlowfishCbc)
        return kit.BlowfishCbc;
    kit.Ctx = OSSL_LIB_CTX_new();
    if (kit.Ctx)
        kit.Legacy = OSSL_PROVIDER_load(kit.Ctx, "legacy");
    if (kit.Legacy)
        kit.BlowfishCbc = EVP_CIPHER_fetch(kit.Ctx, "BF-CBC", nullptr);
    if (!kit.BlowfishCbc) {
        kit.Release();
        Fail("No fue posible cargar el proveedor \"legacy\" de OpenSSL, que el descifrado Blowfish "
             "necesita.");
    }
    return kit.BlowfishCbc;
}

// Rewinds a stream to its start and hands its bytes to `sink` in pieces of `chunk` bytes (the
// last one shorter).
template <typename Sink>
void ReadWholeStream(std::istream& stream, std::size_t chunk, Sink sink) {
    // A stream already read to its end may still carry the fail flag, and seekg does nothing while
    // it is set.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    if (!stream)
        throw EVrnError("No fue posible leer el flujo desde su inicio.");
    std::string buffer(chunk, '\0');
    for (;;) {
        std::size_t filled = 0;
        // One read may deliver less than was asked, so the loop insists until the piece is full or
        // the stream stops. With pieces of 49152 bytes, a stream of 100000 gives 49152, 49152 and
        // 1696.
        while (filled < chunk && stream) {
            stream.read(buffer.data() + filled, static_cast<std::streamsize>(chunk - filled));
            filled += static_cast<std::size_t>(stream.gcount());
        }
        // Running out of data sets only eof and fail, which is the normal end; bad means a real
        // read error.
        if (stream.bad())
            throw EVrnError("No fue posible leer el flujo.");
        // An empty stream, or one whose length is an exact multiple of chunk, ends on a pass with
        // nothing filled, and sink is not called for it. The view points into buffer, so sink must
        // use the bytes before it returns.
        if (filled > 0)
            sink(std::string_view(buffer.data(), filled));
        if (filled < chunk)
            break;
    }
    // Reaching the end sets eof and fail; the stream is left usable, positioned at its end.
    stream.clear();
}

} // namespace

TKeyMaterial::~TKeyMaterial() { BorraSecreto(Key.data(), Key.size()); }

TKeyMaterial BuildKeyMaterial(const std::string& AKey, const std::string& ASalt) {
    TSecretBytes keyBytes;
    TSecretBytes saltBytes;
    if (!TextToBytes(AKey, keyBytes.Bytes()) || !TextToBytes(ASalt, saltBytes.Bytes()))
        throw EVrnError("la llave o el salt del cifrado contienen caracteres fuera del rango 0 a 255.");

    TKeyMaterial material;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int length = 0;
    // The key is SHA-256 over the salt's bytes followed by the key's. Swapping the two updates
    // would give another key and leave existing cipher texts unreadable.
    if (!md || EVP_DigestInit_ex2(md.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(md.get(), saltBytes.Data(), saltBytes.Bytes().size()) != 1 ||
        EVP_DigestUpdate(md.get(), keyBytes.Data(), keyBytes.Bytes().size()) != 1 ||
        EVP_DigestFinal_ex(md.get(), material.Key.data(), &length) != 1 || length != material.Key.size())
        Fail("no fue posible calcular la llave del cifrado.");
    // A fresh vector each time makes the same text encrypt differently on every call. DecryptText
    // takes only Key from here, because its vector comes with the cipher text.
    if (RAND_bytes(material.IV.data(), static_cast<int>(material.IV.size())) != 1)
        Fail("el generador de números aleatorios no respondió.");
    return material;
}

// Does not let standard exceptions out: a failure gives an empty string and a reason in AError.
// Success is never empty, since even an empty text yields a vector and one padding block.
std::string EncryptText(const std::string& AText, const std::string& AKey, const std::string& ASalt,
                        std::string& AError) {
    AError.clear();
    try {
        TSecretBytes plain;
        if (!TextToBytes(AText, plain.Bytes()))
            throw EVrnError("el texto contiene caracteres que no se pueden cifrar (solo se admiten los "
                            "códigos 0 a 255).");
        const TKeyMaterial material = BuildKeyMaterial(AKey, ASalt);

        std::string data(material.IV.begin(), material.IV.end());
        // Padding adds 1 to 16 bytes, so one extra block is enough room. For a text of 7 bytes the
        // buffer is 16 + 7 + 16 = 39; the update writes 0, the final step 16, and the cut below
        // leaves 32.
        data.resize(kAesBlock + plain.Bytes().size() + kAesBlock);
        // Taken after the resize, which may move the storage.
        auto* out = reinterpret_cast<unsigned char*>(data.data()) + kAesBlock;
        int written = 0;
        int last = 0;
        TCipherCtx ctx = NewCipherCtx();
        if (EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_cbc(), material.Key.data(), material.IV.data(), nullptr) != 1 ||
            EVP_EncryptUpdate(ctx.get(), out, &written, plain.Data(), static_cast<int>(plain.Bytes().size())) != 1 ||
            EVP_EncryptFinal_ex(ctx.get(), out + written, &last) != 1)
            Fail("el cifrado AES no se pudo completar.");
        data.resize(kAesBlock + static_cast<std::size_t>(written + last));
        return EncodeBase64(data);
    } catch (const std::exception& e) {
        AError = std::string("Encryption error: ") + e.what();
        return {};
    }
}

// An empty result can be a failure or an encrypted empty text; AError tells them apart.
std::string DecryptText(const std::string& AText, const std::string& AKey, const std::string& ASalt,
                        std::string& AError) {
    AError.clear();
    try {
        std::string data;
        if (!DecodeBase64(AText, data))
            throw EVrnError("el texto cifrado no es Base64 válido.");
        // The smallest valid input is the vector plus one block, 32 bytes, because padding is
        // always present. 40 bytes would pass the first test and fail the second.
        if (data.size() < 2 * kAesBlock || data.size() % kAesBlock != 0)
            throw EVrnError("el texto cifrado está incompleto.");
        const TKeyMaterial material = BuildKeyMaterial(AKey, ASalt);

        const auto* in = reinterpret_cast<const unsigned char*>(data.data());
        const int inLength = static_cast<int>(data.size() - kAesBlock);
        TSecretBytes plain;
        // The update may need up to one block more than its input, hence the extra 16 bytes.
        plain.Bytes().resize(static_cast<std::size_t>(inLength) + kAesBlock);
        int written = 0;
        int last = 0;
        TCipherCtx ctx = NewCipherCtx();
        // The vector is the first block of the data itself, and decryption starts right after it.
        if (EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_cbc(), material.Key.data(), in, nullptr) != 1 ||
            EVP_DecryptUpdate(ctx.get(), plain.Data(), &written, in + kAesBlock, inLength) != 1)
            Fail("el descifrado AES no se pudo completar.");
        // A wrong key or a damaged text shows here: the padding does not check.
        if (EVP_DecryptFinal_ex(ctx.get(), plain.Data() + written, &last) != 1)
            Fail("el texto cifrado está dañado o se cifró con otra llave.");
        // Drops the padding and the spare room. An input of 32 bytes that hides 7 has written 0
        // and last 7, because the update holds the final block back until its padding can be
        // checked.
        plain.Bytes().resize(static_cast<std::size_t>(written + last));
        return BytesToText(plain.Bytes());
    } catch (const std::exception& e) {
        AError = std::string("Decryption error: ") + e.what();
        return {};
    }
}

// Throws on every failure, unlike DecryptText, so callers need to be ready for EVrnError.
std::string DecryptBlowfishText(const std::string& AText, const std::string& AKey) {
    std::string data;
    if (!DecodeBase64(AText, data))
        throw EVrnError("El texto cifrado con Blowfish no es Base64 válido.");
    // The same shape as the AES format with blocks of 8: at least 16 bytes, in multiples of 8.
    if (data.size() < 2 * kBlowfishBlock || data.size() % kBlowfishBlock != 0)
        throw EVrnError("El texto cifrado con Blowfish está incompleto.");
    TSecretBytes key;
    if (!TextToBytes(AKey, key.Bytes()) || key.Bytes().empty())
        throw EVrnError("La llave del cifrado Blowfish no es válida.");

    const EVP_CIPHER* cipher = BlowfishCbc();
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    const int inLength = static_cast<int>(data.size() - kBlowfishBlock);
    TSecretBytes plain;
    plain.Bytes().resize(static_cast<std::size_t>(inLength) + kBlowfishBlock);
    int written = 0;
    int last = 0;
    TCipherCtx ctx = NewCipherCtx();
    // Blowfish takes keys of any length; the length is set before the key itself.
    if (EVP_DecryptInit_ex2(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.Bytes().size())) != 1 ||
        EVP_DecryptInit_ex2(ctx.get(), nullptr, key.Data(), in, nullptr) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.Data(), &written, in + kBlowfishBlock, inLength) != 1)
        Fail("No fue posible descifrar el texto con Blowfish.");
    if (EVP_DecryptFinal_ex(ctx.get(), plain.Data() + written, &last) != 1)
        Fail("El texto cifrado con Blowfish está dañado o se cifró con otra llave.");
    plain.Bytes().resize(static_cast<std::size_t>(written + last));
    return BytesToText(plain.Bytes());
}

// The same text, key and vector always give the same result, as nothing random enters here. The
// vector is raw bytes, not text, and goes unencrypted to the front of the output, where
// DecryptBlowfishText looks for it.
std::string EncryptBlowfishTextWithIV(const std::string& AText, const std::string& AKey, const std::string& AIV) {
    if (AIV.size() != kBlowfishBlock)
        throw EVrnError("El vector inicial del cifrado Blowfish debe tener 8 bytes.");
    TSecretBytes key;
    if (!TextToBytes(AKey, key.Bytes()) || key.Bytes().empty())
        throw EVrnError("La llave del cifrado Blowfish no es válida.");
    TSecretBytes plain;
    if (!TextToBytes(AText, plain.Bytes()))
        throw EVrnError("El texto a cifrar con Blowfish tiene caracteres que no caben en un byte.");

    const EVP_CIPHER* cipher = BlowfishCbc();
    const auto* iv = reinterpret_cast<const unsigned char*>(AIV.data());
    std::string out(AIV);
    // Room for the vector, the text and up to 8 bytes of padding. A text of 5 bytes reserves 21
    // and ends as 16: the vector and one block.
    out.resize(kBlowfishBlock + plain.Bytes().size() + kBlowfishBlock);
    auto* dest = reinterpret_cast<unsigned char*>(out.data()) + kBlowfishBlock;
    int written = 0;
    int last = 0;
    TCipherCtx ctx = NewCipherCtx();
    // Three steps, as in decryption: choose the cipher, set the key length, then give key and
    // vector. The null cipher in the last call keeps the one already chosen.
    if (EVP_EncryptInit_ex2(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.Bytes().size())) != 1 ||
        EVP_EncryptInit_ex2(ctx.get(), nullptr, key.Data(), iv, nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), dest, &written, plain.Data(), static_cast<int>(plain.Bytes().size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), dest + written, &last) != 1)
        Fail("No fue posible cifrar el texto con Blowfish.");
    out.resize(kBlowfishBlock + static_cast<std::size_t>(written + last));
    return EncodeBase64(out);
}

// Draws a new random vector for each call, so encrypting one text twice gives two different
// results that both decrypt with the same key.
std::string EncryptBlowfishText(const std::string& AText, const std::string& AKey) {
    std::string iv(kBlowfishBlock, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1)
        Fail("No fue posible generar el vector inicial del cifrado Blowfish.");
    return EncryptBlowfishTextWithIV(AText, AKey, iv);
}

std::string StreamToBase64(std::istream& AStream) {
    std::string out;
    // Whole groups of three bytes encode without padding, so the pieces simply join.
    ReadWholeStream(AStream, 3 * 16384, [&](std::string_view piece) { out += EncodeBase64(piece); });
    return out;
}

std::string StreamToText(std::istream& AStream) {
    std::string bytes;
    // Pieces are joined before decoding, because a character of several bytes may straddle the
    // boundary between two of them.
    ReadWholeStream(AStream, 65536, [&](std::string_view piece) { bytes.append(piece); });
    return Utf8Encode(Utf8Decode(bytes));
}

} // namespace vrn
