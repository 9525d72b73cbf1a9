/*
 * Writes each log record as one line to standard output and, when it could be opened, to the log
 * file.
 */
#include "shell/log_writer.h"

#include <chrono>
#include <filesystem>
#include <iostream>

namespace tenurist::shell {

LogWriter::LogWriter(std::string file_path) : path_(std::move(file_path)) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    // Must come before the file is opened, because the size rule works on the path.
    core::drop_log_file_if_large(path_);
    file_ = std::fopen(path_.c_str(), "ab");
}

LogWriter::~LogWriter() {
    if (file_) std::fclose(file_);
}

void LogWriter::write(std::string_view target, core::LogLevel level, std::string_view message) {
    std::string line = core::format_log_line(std::chrono::system_clock::now(), target, level, message);
    line += '\n';
    // Formatting is done by now; the lock covers both outputs, so lines stay whole and keep the
    // same order in each.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (file_) {
        std::fwrite(line.data(), 1, line.size(), file_);
        // Flushed per record so that a crash keeps everything logged up to it.
        std::fflush(file_);
    }
}

}  // namespace tenurist::shell
