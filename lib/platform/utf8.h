// UTF-8 checks shared by the host's layers.
#pragma once

#include <string>
#include <string_view>

namespace tenurist::platform {

bool is_valid_utf8(std::string_view bytes);
// Replaces every maximal invalid subsequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tenurist::platform
