// Deployment settings of the library: environment variables first, then
// key=value lines of "quarvo.conf" beside the library. Values are never logged.
#pragma once

#include <optional>
#include <string>

namespace quarvo {

std::optional<std::string> setting(const char* name);

}  // namespace quarvo
