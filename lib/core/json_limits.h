// Reading JSON that comes from outside the host (the page, plugin arguments).
// The JSON library parses without recursion, but its copies, comparisons and
// serialisation recurse once per nesting level, so a deep enough text would
// overflow the stack of whichever thread touches the value later. Such text is
// refused when it is read, before any value exists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tenurist::core {

// Far above anything the page sends (a GeoJSON text travels as one string).
inline constexpr std::size_t kMaxJsonDepth = 128;

// The deepest nesting of arrays and objects in `text`, counting no further
// than `limit` + 1. Brackets inside strings do not count.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Parses `text` when it is well-formed and nested at most kMaxJsonDepth
// levels; otherwise gives nullopt and puts the reason in `error`.
std::optional<nlohmann::json> parse_untrusted_json(std::string_view text, std::string& error);

}  // namespace tenurist::core
