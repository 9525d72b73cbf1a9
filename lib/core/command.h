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

// What a command answers. `ok` true: `json` is the JSON text of the reply value.
// `ok` false: `json` is the error text itself (plain UTF-8, not JSON-encoded);
// the shell rejects the page's promise with it as a string.
struct Reply {
    bool ok = false;
    std::string json;
};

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
