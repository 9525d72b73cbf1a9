// The shell's plugin commands: a table from "plugin:{plugin}|{command}" to its
// handler. Handlers run on the UI thread and answer through their Responder,
// at once or later (dialogs, HTTP); the Responder settles the page's call once.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace tenurist::shell {

using Json = nlohmann::json;
using Responder = std::function<void(core::Reply)>;

// JSON text of a reply value. File names, file contents and HTTP headers may
// hold bytes that are not UTF-8; they are replaced rather than failing the call
// (or, in a handler that answers from the event loop, ending the program).
inline std::string reply_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct PluginCall {
    std::string command;  // bare command name, "read_file"
    Json args;            // the page's argument object (null for a bytes payload)
    Responder respond;

    void resolve(const Json& value) const { respond(core::Reply{true, reply_json(value), {}}); }
    void reject(std::string text, std::string_view code = core::failure::kPluginFailed) const {
        respond(core::failure_reply(code, std::move(text)));
    }
};

// A refusal whose text the page should see as is, with its failure code.
// Handlers may throw it (or any std::exception) instead of calling reject.
class PluginError : public std::runtime_error {
public:
    explicit PluginError(const std::string& text, std::string_view code = core::failure::kPluginFailed)
        : std::runtime_error(text), code_(code) {}
    std::string_view code() const { return code_; }

private:
    std::string_view code_;
};

using PluginHandler = std::function<void(const PluginCall&)>;

class PluginHost {
public:
    // `plugin` "fs", `command` "read_file".
    void add(std::string_view plugin, std::string_view command, PluginHandler handler);
    // Runs the handler of `full_name`; an exception thrown by it rejects the call.
    // Granted commands without a handler reject with "{command} is not supported by this shell".
    void call(const std::string& full_name, Json args, Responder respond) const;

private:
    std::map<std::string, PluginHandler, std::less<>> handlers_;
};

// Argument readers that refuse a missing or mistyped key with the same wording
// as the host commands: "invalid args `{key}` for command `{command}`: ...".
const Json& required_arg(const PluginCall& call, std::string_view key);
std::string string_arg(const PluginCall& call, std::string_view key);
const Json* optional_arg(const PluginCall& call, std::string_view key);  // nullptr when absent or null
std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);  // throws PluginError on malformed input

}  // namespace tenurist::shell
