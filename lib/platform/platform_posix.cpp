// POSIX (Linux) side of the platform layer.
#include "platform/platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/utf8.h"

namespace tenurist::platform {
namespace {

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// XDG base directories must be absolute; relative values are ignored as the
// specification of those variables requires.
std::string xdg_dir(const char* variable, const char* fallback_below_home) {
    std::string value = env_or_empty(variable);
    if (!value.empty() && value.front() == '/') return value;
    return home_dir() + "/" + fallback_below_home;
}

// Reads XDG_DOWNLOAD_DIR from user-dirs.dirs: a line of the form
// XDG_DOWNLOAD_DIR="$HOME/Downloads" (only "$HOME/..." or absolute values).
std::string user_dirs_download() {
    const std::string file = xdg_dir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const auto end = line.find('"', key.size());
        if (end == std::string::npos) return {};
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) value = home_dir() + value.substr(5);
        if (value.empty() || value.front() != '/') return {};
        // A download folder equal to home means "not configured" for these files.
        if (std::filesystem::path(value).lexically_normal() ==
            std::filesystem::path(home_dir()).lexically_normal()) {
            return {};
        }
        return value;
    }
    return {};
}

std::string strip_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string local_host_name() {
    // HOST_NAME_MAX excludes the terminator; some systems truncate silently
    // without one, so the buffer is one byte larger and terminated by hand.
    std::vector<char> buffer(HOST_NAME_MAX + 2, '\0');
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    buffer.back() = '\0';
    return to_valid_utf8(std::string(buffer.data()));
}

std::string home_dir() {
    std::string home = env_or_empty("HOME");
    if (!home.empty() && home.front() == '/') return strip_trailing_slashes(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return strip_trailing_slashes(entry->pw_dir);
    }
    return "/";
}

std::string app_data_dir() {
    return strip_trailing_slashes(xdg_dir("XDG_DATA_HOME", ".local/share")) + "/" + std::string(kAppIdentifier);
}

std::string app_cache_dir() {
    return strip_trailing_slashes(xdg_dir("XDG_CACHE_HOME", ".cache")) + "/" + std::string(kAppIdentifier);
}

std::string app_log_dir() { return app_data_dir() + "/logs"; }

std::string download_dir() {
    std::string configured = user_dirs_download();
    if (!configured.empty()) return strip_trailing_slashes(configured);
    return home_dir() + "/Downloads";
}

std::string executable_dir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().string();
}

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& absolute_path, std::string& error) {
    if (absolute_path.empty() || absolute_path.front() != '/') {
        error = "not an absolute path: " + absolute_path;
        return nullptr;
    }
    // RTLD_LOCAL keeps the library's symbols from resolving anyone else's.
    void* handle = dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = reason ? reason : "cannot load " + absolute_path;
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

void* SharedLibrary::symbol(const std::string& name, std::string& error) const {
    dlerror();  // clears a stale message so the one read below belongs to this lookup
    void* address = dlsym(handle_, name.c_str());
    if (!address) {
        const char* reason = dlerror();
        error = reason ? reason : "symbol " + name + " is null";
    }
    return address;
}

}  // namespace tenurist::platform
