#include "interface/native_library.h"

#include "core/command_table.h"
#include "platform/utf8.h"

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
    if (!library_) throw core::CommandFailure(core::failure::kNativeUnavailable, "native library unavailable", load_error_);
    std::string error;
    void* address = library_->symbol(name, error);
    if (!address) throw core::CommandFailure(core::failure::kNativeExportMissing, "native export missing", error);
    return address;
}

std::optional<NativeFailure> NativeLibrary::last_failure() {
    // A library without the export keeps its failures to itself: its answers
    // are taken as they come.
    std::string error;
    void* address = library_ ? library_->symbol("last_error", error) : nullptr;
    if (!address) return std::nullopt;
    std::int32_t code = 0;
    const char* message = reinterpret_cast<const char* (*)(std::int32_t*)>(address)(&code);
    if (code == 0) return std::nullopt;
    return NativeFailure{code, message ? platform::to_valid_utf8(message) : std::string()};
}

std::string_view failure_code_of(std::int32_t native_code) {
    // The codes of quarvo.h: 1 an argument it cannot take, 2 the geometry
    // engine failed, 3 a file, 4 object storage, 5 a missing setting.
    switch (native_code) {
        case 1: return core::failure::kInvalidInput;
        case 2: return core::failure::kGeometryFailed;
        case 3: return core::failure::kFileFailed;
        case 4: return core::failure::kStorageFailed;
        case 5: return core::failure::kNotConfigured;
        default: return core::failure::kNativeFailed;
    }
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
