/*
 * Turns the payload of one host command into typed values in the order of its specs, or into a
 * single error text. read_arguments walks the specs and finds each key, read_value checks and
 * converts what it finds, and type_error, describe_found and format_float word a refusal. JSON
 * text is parsed first and then takes the same path as JSON that arrived parsed. No state is kept
 * between calls, and the wording is part of the contract, so an edit to a message changes what
 * callers see.
 */
#include "core/arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/json_limits.h"

namespace tenurist::core {
namespace {

std::string_view wanted_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::String: return "a borrowed string";
        case ArgKind::Boolean: return "a boolean";
        case ArgKind::Number: return "f64";
        case ArgKind::Int32: return "i32";
    }
    // Reached only by a value outside the enum; the switch covers every named kind.
    return "";
}

// Escapes like the debug form of a string in the reader's messages: quotes,
// backslashes and control characters are escaped; other text is kept as is.
std::string quoted_for_message(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, the bytes of non-ASCII text would be negative and count as control
        // characters below 0x20. The cast keeps them at 0x80 or more, so UTF-8 passes through
        // unchanged.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string type_error(const nlohmann::json& found, ArgKind kind) {
    return "invalid type: " + describe_found(found) + ", expected " + std::string(wanted_name(kind));
}

// Reads one present, non-null value; returns the reason on failure.
std::optional<std::string> read_value(const nlohmann::json& value, ArgKind kind, ArgValue& out) {
    // Nothing is converted between kinds: the string "4326" is not a number and 1 is not a
    // boolean. A null gets here only for a required key and is refused as a wrong type. `out` is
    // written only on success.
    switch (kind) {
        case ArgKind::String:
            if (!value.is_string()) return type_error(value, kind);
            out = value.get<std::string>();
            return std::nullopt;
        case ArgKind::Boolean:
            if (!value.is_boolean()) return type_error(value, kind);
            out = value.get<bool>();
            return std::nullopt;
        case ArgKind::Number:
            if (!value.is_number()) return type_error(value, kind);
            // Integers are accepted too, and those a double cannot hold exactly are rounded to a
            // neighbour.
            out = value.get<double>();
            return std::nullopt;
        case ArgKind::Int32: {
            constexpr auto lo = std::numeric_limits<std::int32_t>::min();
            constexpr auto hi = std::numeric_limits<std::int32_t>::max();
            // Must come before the signed branch, because is_number_integer() is also true for
            // unsigned values. Read as int64, 18446744073709551615 would become -1 and pass the
            // range check.
            if (value.is_number_unsigned()) {
                const auto n = value.get<std::uint64_t>();
                if (n > static_cast<std::uint64_t>(hi)) {
                    return "invalid value: integer `" + std::to_string(n) + "`, expected i32";
                }
                out = static_cast<std::int32_t>(n);
                return std::nullopt;
            }
            if (value.is_number_integer()) {
                const auto n = value.get<std::int64_t>();
                if (n < lo || n > hi) return "invalid value: integer `" + std::to_string(n) + "`, expected i32";
                out = static_cast<std::int32_t>(n);
                return std::nullopt;
            }
            // A JSON float such as 8.0 is refused like 8.5: only integers are i32.
            return type_error(value, kind);
        }
    }
    return type_error(value, kind);
}

}  // namespace

// Takes the shortest digits from to_chars and places the decimal point itself. The value must be
// finite, since the text is split at its exponent.
std::string format_float(double value) {
    // Both zeros compare equal to 0, so only the sign bit tells -0.0 from 0.0.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);  // "-d.ddde+XX"
    std::string sign;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        sign = "-";
        pos = 1;
    }
    const auto e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    const int exponent = std::stoi(sci.substr(e + 1));
    const int length = static_cast<int>(digits.size());
    // With digits d and the point before the first one, kk is how far the point moves right, and k
    // is how many zeros must follow the digits. For 123.456 the digits are 123456 and the exponent
    // is 2, so kk = 3 and k = -3, which puts the point after 123.
    const int kk = exponent + 1;  // position of the decimal point
    const int k = kk - length;
    std::string out;
    // Whole numbers of up to 16 digits are written out: 1e15 has kk = 16 and gets 15 zeros and
    // ".0", while 1e16 has kk = 17 and keeps its exponent.
    if (k >= 0 && kk <= 16) {
        out = digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
    } else if (kk > 0 && kk <= 16) {
        out = digits.substr(0, kk) + "." + digits.substr(kk);
    } else if (kk > -5 && kk <= 0) {
        // Small values get up to four zeros after the point: 0.0001 has kk = -3 and three zeros.
        // 1e-6 has kk = -5 and falls through to the exponent form.
        out = "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
    } else if (length == 1) {
        out = digits + "e" + std::to_string(kk - 1);
    } else {
        // std::to_string drops the plus sign and padding of to_chars, so 1.25e+20 ends as 1.25e20.
        out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
    }
    return sign + out;
}

std::string describe_found(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        // Kept apart from the signed case so that values above the int64 maximum print as
        // themselves and not as negative numbers.
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
        case nlohmann::json::value_t::string: return "string " + quoted_for_message(value.get<std::string>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::binary: return "byte array";
        case nlohmann::json::value_t::discarded: return "discarded value";
    }
    return "value";
}

ArgumentsOrError read_arguments(std::string_view command, std::span<const ArgSpec> specs, const Payload& payload) {
    // Text is parsed even for a command without specs, so malformed text fails there too, with a
    // message that names no key. The nested call holds parsed JSON and therefore cannot come back
    // here.
    if (const auto* text = std::get_if<JsonText>(&payload)) {
        std::string error;
        auto parsed = parse_untrusted_json(text->text, error);
        if (!parsed) return ArgumentsOrError{std::nullopt, "invalid JSON arguments for command " + std::string(command) + ": " + error};
        return read_arguments(command, specs, Payload{std::move(*parsed)});
    }
    const auto failure = [&](std::string_view key, const std::string& reason) {
        return ArgumentsOrError{std::nullopt, "invalid args `" + std::string(key) + "` for command `" +
                                                  std::string(command) + "`: " + reason};
    };
    std::vector<ArgValue> values;
    values.reserve(specs.size());
    const auto* json = std::get_if<nlohmann::json>(&payload);
    for (const ArgSpec& spec : specs) {
        // Checked inside the loop so that a command without specs accepts a bytes payload.
        if (!json) {
            return failure(spec.key, "command " + std::string(command) + " expected a value for key " +
                                         std::string(spec.key) + " but the IPC call used a bytes payload");
        }
        const nlohmann::json* value = nullptr;
        // An array, string or other non-object leaves `value` null, so each key counts as absent,
        // just as in an empty object.
        if (json->is_object()) {
            const auto it = json->find(spec.key);
            if (it != json->end()) value = &*it;
        }
        if (!value) {
            if (!spec.optional) {
                return failure(spec.key, "command " + std::string(command) + " missing required key " +
                                             std::string(spec.key));
            }
            // The empty entry keeps position i of the values equal to position i of the specs,
            // which the accessors of Arguments rely on.
            values.emplace_back();
            continue;
        }
        // Null means "not given" only for an optional key.
        if (value->is_null() && spec.optional) {
            values.emplace_back();
            continue;
        }
        ArgValue out;
        if (auto reason = read_value(*value, spec.kind, out)) return failure(spec.key, *reason);
        values.push_back(std::move(out));
    }
    return ArgumentsOrError{Arguments(std::move(values)), {}};
}

}  // namespace tenurist::core
