/*
 * Pins the exact text of log lines for fixed UTC moments, and tries the size rule on real files in
 * a temporary directory, at 40000 and 40001 bytes to catch either side of the boundary.
 */
#include "core/log_format.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tenurist::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(LogFormat, LineHasUtcStampTargetAndLevel) {
    // 2025-04-24T03:04:05.678Z
    const auto when = sys_days{year{2025} / April / 24} + hours{3} + minutes{4} + seconds{5} + milliseconds{678};
    // The 678 milliseconds are cut off, not rounded, so the stamp ends in 05 and not 06.
    const std::pair<LogLevel, const char*> cases[] = {
        {LogLevel::Trace, "[2025-04-24][03:04:05][webview][TRACE] hello"},
        {LogLevel::Debug, "[2025-04-24][03:04:05][webview][DEBUG] hello"},
        {LogLevel::Info, "[2025-04-24][03:04:05][webview][INFO] hello"},
        {LogLevel::Warn, "[2025-04-24][03:04:05][webview][WARN] hello"},
        {LogLevel::Error, "[2025-04-24][03:04:05][webview][ERROR] hello"},
    };
    for (const auto& [level, line] : cases) EXPECT_EQ(format_log_line(when, "webview", level, "hello"), line);

    // The last second of a year must not spill into 2000, and a target with slashes and a colon
    // passes through unchanged.
    const auto new_year = sys_days{year{1999} / December / 31} + hours{23} + minutes{59} + seconds{59};
    EXPECT_EQ(format_log_line(new_year, "src/lib/map/Map.svelte:12", LogLevel::Info, "多边形 ok"),
              "[1999-12-31][23:59:59][src/lib/map/Map.svelte:12][INFO] 多边形 ok");
}

TEST(LogFormat, StartRuleDeletesOnlyFilesAbove40000Bytes) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("tenurist-log-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto make = [&](const char* name, std::size_t size) {
        const fs::path path = dir / name;
        // The temporary stream closes at the end of this statement, so the full size is in the
        // file before its path is returned.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path.string();
    };
    const std::string at_limit = make("at-limit.log", 40000);
    const std::string above = make("above.log", 40001);
    const std::string small = make("small.log", 10);
    EXPECT_FALSE(drop_log_file_if_large(at_limit));
    EXPECT_TRUE(fs::exists(at_limit));
    EXPECT_TRUE(drop_log_file_if_large(above));
    EXPECT_FALSE(fs::exists(above));
    EXPECT_FALSE(drop_log_file_if_large(small));
    EXPECT_EQ(fs::file_size(small), 10u);
    // file_size reports an error for an absent file, which gives false rather than an exception.
    EXPECT_FALSE(drop_log_file_if_large((dir / "absent.log").string()));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tenurist::core
