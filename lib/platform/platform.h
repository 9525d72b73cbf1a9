// What the host needs from the operating system, behind one interface. Each
// operating system has its own source file beside this one (platform_posix.cpp,
// platform_windows.cpp); exactly one of them is compiled.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tenurist::platform {

// Names the per-user application folders.
inline constexpr std::string_view kAppIdentifier = "com.quarvo.vqz";

// The machine's host name as UTF-8 (anything undecodable becomes U+FFFD); "" when
// the system cannot tell it.
std::string local_host_name();

// Per-user folders named after the identifier. None of them is created here.
std::string app_data_dir();   // e.g. $XDG_DATA_HOME/com.quarvo.vqz
std::string app_cache_dir();  // e.g. $XDG_CACHE_HOME/com.quarvo.vqz
std::string app_log_dir();    // app_data_dir() + "/logs"
std::string download_dir();   // the user's download folder
std::string home_dir();
// The folder holding the running executable; "" when it cannot be found.
std::string executable_dir();

// A shared library opened by absolute path. The library is never unloaded: its
// code may still be running on worker threads when the handle goes away.
class SharedLibrary {
public:
    // nullptr on failure, with the system's reason in `error`. Relative paths are
    // refused so that no search path decides which file is loaded.
    static std::unique_ptr<SharedLibrary> open(const std::string& absolute_path, std::string& error);

    // The address of an exported symbol; nullptr with the reason in `error`.
    void* symbol(const std::string& name, std::string& error) const;

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace tenurist::platform
