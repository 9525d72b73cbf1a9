/*
 * Builds one log line from a time point, a target, a level and a message, and separately removes
 * an oversized log file. The line is returned without a line end and is not written here.
 */
#include "core/log_format.h"

#include <cstdio>
#include <filesystem>

namespace tenurist::core {
namespace {

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "TRACE";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Error: return "ERROR";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "INFO";
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target, LogLevel level,
                            std::string_view message) {
    using namespace std::chrono;
    // floor rounds towards earlier times, so one second before 1970 becomes 1969-12-31 23:59:59
    // rather than a negative time of day.
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(when - day)};
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02u-%02u][%02d:%02d:%02d]", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string line = stamp;
    line += '[';
    line += target;
    line += "][";
    line += level_name(level);
    line += "] ";
    line += message;
    return line;
}

bool drop_log_file_if_large(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing file sets error and counts as not deleted; exactly 40000 bytes is kept.
    if (error || size <= kLogFileMaxBytes) return false;
    return std::filesystem::remove(path, error);
}

}  // namespace tenurist::core
