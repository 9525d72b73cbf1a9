// The log plugin's writer: every record goes to standard output and to the
// product's log file, one formatted line each. Thread-safe.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "core/log_format.h"

namespace tenurist::shell {

class LogWriter {
public:
    // Applies the start-up size rule to `file_path` and opens it for appending
    // (creating its folder). Without a writable file the records still reach stdout.
    explicit LogWriter(std::string file_path);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void write(std::string_view target, core::LogLevel level, std::string_view message);
    const std::string& file_path() const { return path_; }

private:
    std::string path_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace tenurist::shell
