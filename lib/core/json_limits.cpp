/*
 * Scans the raw characters for nesting depth first and gives the text to the parser only when that
 * scan stays within the limit; either refusal returns an empty optional and a reason.
 */
#include "core/json_limits.h"

namespace tenurist::core {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Jumps over the escaped character, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                if (deepest > limit) return deepest;
                break;
            case ']':
            case '}':
                // Stray closers stop at zero, since the unsigned counter would otherwise wrap;
                // "]]]][" therefore gives 1.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parse_untrusted_json(std::string_view text, std::string& error) {
    if (json_nesting_depth(text) > kMaxJsonDepth) {
        error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return std::nullopt;
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        error = "malformed JSON";
        return std::nullopt;
    }
    return value;
}

}  // namespace tenurist::core
