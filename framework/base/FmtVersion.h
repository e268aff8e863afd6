#pragma once
#include <string>

namespace vrn {

// A version a.b.c is held as the integer a * 10000 + b * 100 + c; this gives its text "a.b.c".
std::string VersionEnteroATexto(int version);

} // namespace vrn
