// Hashes and Base64 from OpenSSL for object storage and encryption.
#pragma once

#include <string>
#include <string_view>

namespace quarvo {

std::string sha256Hex(std::string_view data);
std::string hex(std::string_view bytes);
std::string base64Encode(std::string_view bytes);
// Standard alphabet; whitespace is skipped. Throws on malformed input.
std::string base64Decode(std::string_view text);

}  // namespace quarvo
