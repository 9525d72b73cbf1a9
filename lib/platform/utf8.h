// The one UTF-8 check of the program and of our native library, which builds
// this file into itself: strict, after the Unicode standard's table of
// well-formed byte sequences (no overlong forms, no surrogates, nothing beyond
// U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tenurist::platform {

// Length (1 to 4) of the well-formed sequence that starts at `at`, or 0 when
// the bytes there form none.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);
bool is_valid_utf8(std::string_view bytes);
// Replaces every maximal invalid subsequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tenurist::platform
