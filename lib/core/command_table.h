// The fixed table of the 27 host commands: names, argument lists in reading
// order, and the body each one runs. The bodies live in the `interface` library,
// which installs them at start-up; the table itself knows no body, so this
// library does not depend on it.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/arguments.h"
#include "core/command.h"

namespace tenurist::core {

// A body answers with a success Reply or throws. Bodies run on pool threads and
// may run concurrently with each other; one body may serve several commands.
using CommandBody = Reply (*)(std::string_view command, const Arguments&);

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
};

inline constexpr std::size_t kHostCommandCount = 27;
inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 34;

// All 27 commands in table order.
std::span<const CommandSpec> host_commands();
// Exact, case-sensitive match; nullptr for any other name.
const CommandSpec* find_command(std::string_view name);

// Installs the body of one command; false when `name` is not a host command.
bool set_command_body(std::string_view name, CommandBody body);
CommandBody command_body(const CommandSpec& spec);

// A failure inside a body that the page should hear about, with its code
// (core/command.h). The reply reads "{what} for command `{command}`: {detail}",
// or only the detail when there is no `what` (a message of the native library,
// written for the user).
class CommandFailure : public std::runtime_error {
public:
    CommandFailure(std::string_view code, std::string what, std::string detail)
        : std::runtime_error(what + ": " + detail), code_(code), what_(std::move(what)), detail_(std::move(detail)) {}
    std::string_view code() const { return code_; }
    const std::string& kind() const { return what_; }
    const std::string& detail() const { return detail_; }
    std::string message(std::string_view command) const {
        return what_.empty() ? detail_ : what_ + " for command `" + std::string(command) + "`: " + detail_;
    }

private:
    std::string_view code_;
    std::string what_;
    std::string detail_;
};

// Runs one request to its single reply on the calling thread: reads the
// arguments, runs the body, turns every failure into an error reply.
void run_command(const CommandSpec& spec, CommandRequest& request);

inline Reply success_reply(const nlohmann::json& value) { return Reply{true, value.dump(), {}}; }

}  // namespace tenurist::core
