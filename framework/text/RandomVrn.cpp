/*
 * Fills strings with bytes from OpenSSL's generator, raw or as hexadecimal digits; RandomHex draws
 * its bytes through RandomBytes.
 */
#include "RandomVrn.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <utility>

namespace vrn {

bool RandomBytes(std::size_t ACount, std::string& AOut) {
    AOut.clear();
    std::string bytes(ACount, '\0');
    // RAND_bytes takes an int, so the size is checked before the cast; zero bytes succeed without
    // calling it.
    if (ACount > static_cast<std::size_t>(INT_MAX) ||
        (ACount > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(ACount)) != 1)) {
        // What the generator left queued would otherwise surface in an unrelated later OpenSSL call.
        ERR_clear_error();
        return false;
    }
    AOut = std::move(bytes);
    return true;
}

bool RandomHex(std::size_t ACount, std::string& AOut) {
    static const char kDigits[] = "0123456789abcdef";
    std::string bytes;
    AOut.clear();
    if (!RandomBytes(ACount, bytes))
        return false;
    AOut.reserve(2 * ACount);
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would give a negative index. The high half
        // goes first: 0xAF becomes "af".
        const auto b = static_cast<unsigned char>(c);
        AOut += kDigits[b >> 4];
        AOut += kDigits[b & 0x0F];
    }
    return true;
}

} // namespace vrn
