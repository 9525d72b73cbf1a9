// One page call of a host command, as the shell hands it to the dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tenurist::core {

// Why a call failed, in words the page's code tells failures apart by. The
// host's own failures speak to the developer; those of the native library
// (invalid_input to native_failed) carry the library's message for the user.
namespace failure {
inline constexpr std::string_view kNotFound = "not_found";            // no such command
inline constexpr std::string_view kNotAllowed = "not_allowed";        // outside the grant
inline constexpr std::string_view kInvalidArgs = "invalid_args";      // arguments missing or of the wrong type
inline constexpr std::string_view kRefused = "refused";               // a path or object key outside the scope
inline constexpr std::string_view kNativeUnavailable = "native_unavailable";
inline constexpr std::string_view kNativeExportMissing = "native_export_missing";
inline constexpr std::string_view kInvalidStringArgument = "invalid_string_argument";
inline constexpr std::string_view kInvalidNativeResult = "invalid_native_result";
inline constexpr std::string_view kInvalidInput = "invalid_input";
inline constexpr std::string_view kGeometryFailed = "geometry_failed";
inline constexpr std::string_view kFileFailed = "file_failed";
inline constexpr std::string_view kStorageFailed = "storage_failed";
inline constexpr std::string_view kNotConfigured = "not_configured";
inline constexpr std::string_view kNativeFailed = "native_failed";
inline constexpr std::string_view kPluginFailed = "plugin_failed";  // a shell plugin could not do it
inline constexpr std::string_view kFailed = "failed";               // anything else

// Every code above, in this order.
inline constexpr std::string_view kAll[] = {
    kNotFound,      kNotAllowed,   kInvalidArgs,    kRefused,        kNativeUnavailable, kNativeExportMissing,
    kInvalidStringArgument, kInvalidNativeResult, kInvalidInput, kGeometryFailed, kFileFailed, kStorageFailed,
    kNotConfigured, kNativeFailed, kPluginFailed,   kFailed};
}  // namespace failure

// What a command answers. `ok` true: `json` is the JSON text of the reply value.
// `ok` false: `json` is the error message itself (plain UTF-8, not
// JSON-encoded) and `code` says what kind of failure it is; the shell rejects
// the page's promise with both.
struct Reply {
    bool ok = false;
    std::string json;
    std::string code{};
};

inline Reply failure_reply(std::string_view code, std::string message) {
    return Reply{false, std::move(message), std::string(code)};
}

using Bytes = std::vector<std::uint8_t>;
// The page's argument object as the JSON text it sent, read on the worker
// (texts of several megabytes must not be parsed on the UI thread).
struct JsonText {
    std::string text;
};
using Payload = std::variant<nlohmann::json, Bytes, JsonText>;

struct CommandRequest {
    std::string name;
    Payload payload;
    // Called exactly once, from a worker thread. The shell posts it to the UI thread.
    std::function<void(Reply)> reply;
};

// Takes the request when `name` is one of the 27 host commands and starts its task
// on the worker pool (never runs the body on the calling thread, never blocks);
// returns false, dropping the request unused, otherwise.
bool dispatch_command(CommandRequest&& request);

// "Command {command} not found"
std::string not_found_text(std::string_view command);

}  // namespace tenurist::core
