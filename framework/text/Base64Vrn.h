#pragma once
#include <string>
#include <string_view>

namespace vrn {

// Standard Base64 of bytes: one line, "=" padding.
std::string EncodeBase64(std::string_view ABytes);
// Strict decoding: standard alphabet, length a multiple of 4, "=" only as final padding, no
// blanks or line breaks. False (and AOut empty) for anything else.
bool DecodeBase64(std::string_view AText, std::string& AOut);
// Base64 with the URL-safe alphabet ("-" and "_" for "+" and "/"). Whether the "=" padding stays
// is the receiver's choice: PKCE values must go without it, Gmail's "raw" field takes it.
std::string EncodeBase64Url(std::string_view ABytes, bool AConRelleno);

// Percent-encoding (RFC 3986): every byte but the unreserved characters becomes %XX, so that a
// value put in a URL or a form body can neither end its field nor add one of its own.
std::string CodificaParaUrl(std::string_view ATexto);

} // namespace vrn
