#pragma once
#include <cstddef>
#include <string>

namespace vrn {

// Bytes from the system's cryptographic generator, for names and identifiers that nobody may
// foresee. Both give false (and AOut empty) when the generator does not answer; each caller says
// what it could not make.

// ACount random bytes.
bool RandomBytes(std::size_t ACount, std::string& AOut);
// ACount random bytes as lower-case hexadecimal text: 2 * ACount characters.
bool RandomHex(std::size_t ACount, std::string& AOut);

} // namespace vrn
