// The log plugin's line format and its start-up size rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tenurist::core {

enum class LogLevel { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC.
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target,
                            LogLevel level, std::string_view message);

inline constexpr std::uintmax_t kLogFileMaxBytes = 40000;
// At start: deletes the file when it is larger than kLogFileMaxBytes; returns true when deleted.
bool drop_log_file_if_large(const std::string& path);

}  // namespace tenurist::core
