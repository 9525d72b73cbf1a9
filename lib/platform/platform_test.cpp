/*
 * Exercises the platform functions against the running Linux system. The folder tests steer the
 * lookups through environment variables and a temporary user-dirs.dirs file, which works because
 * the folder functions read both anew on each call. The remaining tests compare with what the
 * kernel, the file system and the dynamic loader report.
 */
#include "platform/platform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tenurist::platform {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // Has to run before the variable is changed, and copies the text because setenv may invalidate
    // the pointer getenv returned. A variable that was not set is kept as nullopt, which differs
    // from one set to an empty string.
    void remember(const char* name) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Platform, HostNameMatchesTheKernelsName) {
    std::ifstream in("/proc/sys/kernel/hostname");
    std::string expected;
    std::getline(in, expected);
    EXPECT_EQ(local_host_name(), expected);
}

TEST(Platform, FoldersFollowXdgVariablesAndTheIdentifier) {
    ScopedEnv env;
    env.set("HOME", "/home/tester");
    // The trailing slash is deliberate: it must be stripped before the identifier is joined, or
    // the result would hold a double slash.
    env.set("XDG_DATA_HOME", "/xdg/data/");
    env.set("XDG_CACHE_HOME", "/xdg/cache");
    // With no user-dirs.dirs to read there, download_dir() falls back to "Downloads" below HOME.
    env.set("XDG_CONFIG_HOME", "/nonexistent-config");
    EXPECT_EQ(app_data_dir(), "/xdg/data/com.quarvo.vqz");
    EXPECT_EQ(app_cache_dir(), "/xdg/cache/com.quarvo.vqz");
    EXPECT_EQ(app_log_dir(), "/xdg/data/com.quarvo.vqz/logs");
    EXPECT_EQ(download_dir(), "/home/tester/Downloads");

    // Relative XDG values are not allowed to redirect the folders.
    env.set("XDG_CACHE_HOME", "relative/cache");
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(app_cache_dir(), "/home/tester/.cache/com.quarvo.vqz");
    EXPECT_EQ(app_data_dir(), "/home/tester/.local/share/com.quarvo.vqz");
}

TEST(Platform, DownloadFolderComesFromUserDirs) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path config = fs::temp_directory_path() / ("tenurist-userdirs-" + std::to_string(::getpid()));
    fs::create_directories(config);
    {
        // The inner block closes the stream, so the text is on file before download_dir() reads
        // it.
        std::ofstream out(config / "user-dirs.dirs");
        // The comment and the desktop line come first to show that lines not starting with the
        // download key are skipped.
        out << "# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n";
    }
    ScopedEnv env;
    env.set("HOME", "/home/tester");
    env.set("XDG_CONFIG_HOME", config.string());
    EXPECT_EQ(download_dir(), "/home/tester/Herunterladen");
    {
        // Opening the file again truncates it, so only the absolute value is left, which is
        // returned without HOME in front.
        std::ofstream out(config / "user-dirs.dirs");
        out << "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n";
    }
    EXPECT_EQ(download_dir(), "/srv/downloads");
    fs::remove_all(config);
}

TEST(Platform, ExecutableDirHoldsThisTestProgram) {
    const std::string dir = executable_dir();
    ASSERT_FALSE(dir.empty());
    // Tied to the name of the test executable: renaming that target breaks this check.
    EXPECT_TRUE(fs::exists(fs::path(dir) / "tenurist_platform_tests"));
}

TEST(Platform, SharedLibraryLoadsByAbsolutePathAndReportsErrors) {
    Dl_info info{};
    // Asks the loader which file holds gethostname, so no libc path has to be written here.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&::gethostname), &info), 0);
    const std::string libc_path = fs::absolute(info.dli_fname).string();

    std::string error;
    auto lib = SharedLibrary::open(libc_path, error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_NE(lib->symbol("gethostname", error), nullptr);
    error.clear();
    EXPECT_EQ(lib->symbol("no_such_export_here", error), nullptr);
    EXPECT_NE(error.find("no_such_export_here"), std::string::npos) << error;

    error.clear();
    // An absolute path passes the first check, so this error comes from dlopen itself.
    EXPECT_EQ(SharedLibrary::open("/nonexistent/libquarvo.so", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/libquarvo.so"), std::string::npos) << error;

    error.clear();
    // dlopen would find this bare name through its search path; open() must refuse it before
    // getting that far.
    EXPECT_EQ(SharedLibrary::open("libc.so.6", error), nullptr);
    EXPECT_NE(error.find("not an absolute path"), std::string::npos) << error;
}

}  // namespace
}  // namespace tenurist::platform
