#include "interface/native_library.h"

#include "core/command_table.h"

namespace tenurist::interface {

NativeLibrary::NativeLibrary(std::string absolute_path) : path_(std::move(absolute_path)) {}

void* NativeLibrary::export_address(const std::string& name) {
    // The callable must not throw: an exception would leave the flag unset and
    // let the next caller try again, and a failed load has to stay failed.
    std::call_once(once_, [this] {
        ++load_attempts_;
        std::string error;
        library_ = platform::SharedLibrary::open(path_, error);
        if (!library_) load_error_ = error.empty() ? "cannot load " + path_ : error;
    });
    if (!library_) throw core::CommandFailure("native library unavailable", load_error_);
    std::string error;
    void* address = library_->symbol(name, error);
    if (!address) throw core::CommandFailure("native export missing", error);
    return address;
}

namespace {

std::string& chosen_path() {
    static std::string path;
    return path;
}

}  // namespace

void use_native_library_at(std::string absolute_path) { chosen_path() = std::move(absolute_path); }

std::string native_library_path() {
    if (!chosen_path().empty()) return chosen_path();
#ifdef _WIN32
    return platform::executable_dir() + "/quarvo.dll";
#else
    return platform::executable_dir() + "/libquarvo.so";
#endif
}

NativeLibrary& process_native_library() {
    static NativeLibrary library(native_library_path());
    return library;
}

}  // namespace tenurist::interface
