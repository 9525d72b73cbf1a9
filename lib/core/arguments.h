// Reading the named arguments of a host command from the page's payload, with
// the error texts the page's code matches on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace tenurist::core {

enum class ArgKind { String, Boolean, Number, Int32 };

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    bool optional = false;
};

// No value (absent or null optional), or the typed value.
using ArgValue = std::variant<std::monostate, std::string, bool, double, std::int32_t>;

// The values of one call, in the order of the command's argument list.
class Arguments {
public:
    Arguments() = default;
    explicit Arguments(std::vector<ArgValue> values) : values_(std::move(values)) {}

    std::size_t size() const { return values_.size(); }
    const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
    bool flag(std::size_t i) const { return std::get<bool>(values_.at(i)); }
    double number(std::size_t i) const { return std::get<double>(values_.at(i)); }
    std::int32_t int32(std::size_t i) const { return std::get<std::int32_t>(values_.at(i)); }
    bool has(std::size_t i) const { return !std::holds_alternative<std::monostate>(values_.at(i)); }

    bool flag_or(std::size_t i, bool fallback) const { return has(i) ? flag(i) : fallback; }
    double number_or(std::size_t i, double fallback) const { return has(i) ? number(i) : fallback; }
    std::int32_t int32_or(std::size_t i, std::int32_t fallback) const { return has(i) ? int32(i) : fallback; }

private:
    std::vector<ArgValue> values_;
};

struct ArgumentsOrError {
    std::optional<Arguments> arguments;  // set on success
    std::string error;                   // the full error text otherwise
};

// Reads every key in order and stops at the first one that fails.
ArgumentsOrError read_arguments(std::string_view command, std::span<const ArgSpec> specs, const Payload& payload);

// How the JSON reader names an unexpected value: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_found(const nlohmann::json& value);

// Shortest text that reads back as the same double, laid out as the reader's
// messages print floating-point numbers ("8.0", "1.5", "1e20").
std::string format_float(double value);

}  // namespace tenurist::core
