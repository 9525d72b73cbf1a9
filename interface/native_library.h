// The one handle of our native library, loaded by the first command that needs
// it and kept until the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tenurist::interface {

// Why the library's last call on this thread failed: its code and its message
// for the user.
struct NativeFailure {
    std::int32_t code;
    std::string message;
};

class NativeLibrary {
public:
    // `absolute_path` is opened on first use, never earlier.
    explicit NativeLibrary(std::string absolute_path);

    // Loads the library on the first call (concurrent first callers wait for
    // that one load; a failed load stays failed, with no second attempt), then
    // looks `name` up anew. Throws core::CommandFailure on either failure.
    void* export_address(const std::string& name);

    template <typename Function>
    Function* lookup(const std::string& name) {
        return reinterpret_cast<Function*>(export_address(name));
    }

    // Asks the library's `last_error` why its last call on this thread failed
    // (on the thread that made the call, right after it); nullopt when it did
    // not, or when the library cannot tell.
    std::optional<NativeFailure> last_failure();

    int load_attempts() const { return load_attempts_.load(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::once_flag once_;
    std::unique_ptr<platform::SharedLibrary> library_;
    std::string load_error_;
    std::atomic<int> load_attempts_{0};
};

// The host's failure code for a code of the library.
std::string_view failure_code_of(std::int32_t native_code);

// The library beside the executable, "libquarvo.so" ("quarvo.dll" on Windows),
// always by absolute path so that no search order picks another file.
std::string native_library_path();

// Makes native_library_path() name `absolute_path` instead. For tests, which
// call it before the first command; the program itself never does.
void use_native_library_at(std::string absolute_path);

// The process-wide handle at native_library_path(), created on first use.
NativeLibrary& process_native_library();

}  // namespace tenurist::interface
