/*
 * Checks the bracket scan by itself, then the parser that relies on it, then the same two refusals
 * as they surface through read_arguments.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/arguments.h"
#include "core/command_table.h"
#include "core/json_limits.h"

namespace tenurist::core {
namespace {

std::string nested(std::size_t levels, const std::string& inner = "1") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonLimits, DepthCountsBracketsOutsideStringsOnly) {
    const struct {
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"1", 0},
        {"{}", 1},
        {R"({"a":[{"b":[]}],"c":{}})", 4},
        {R"(["[[[[", "\"[[", {"k]]]": "{{"}])", 2},
        {nested(5), 5},
        {"]]]][", 1},
    };
    // In the third text the depth rises through {, [, { and [ to 4. In the fourth only the outer [
    // and the object count, giving 2, as the other brackets are inside strings.
    for (const auto& c : cases) EXPECT_EQ(json_nesting_depth(c.text), c.depth) << c.text;
    // Counting stops right past the limit, whatever the real depth.
    EXPECT_EQ(json_nesting_depth(nested(100000), 10), 11u);
}

TEST(JsonLimits, DeepOrMalformedTextIsRefusedBeforeAnyValueExists) {
    std::string error;
    // 128 levels still pass because the check is strictly greater; 129 is the first depth refused.
    EXPECT_TRUE(parse_untrusted_json(nested(kMaxJsonDepth), error));
    const struct {
        std::string text;
        std::string error;
    } refused[] = {
        {nested(kMaxJsonDepth + 1), "nested deeper than 128 levels"},
        {R"({"payload":)" + nested(100000) + "}", "nested deeper than 128 levels"},
        {std::string(100000, '{'), "nested deeper than 128 levels"},
        {"{not json", "malformed JSON"},
        {"", "malformed JSON"},
    };
    // The 100000 open braces are malformed as well, but the depth scan runs first and decides the
    // reason; the empty text has depth 0 and fails only in the parser.
    for (const auto& r : refused) {
        error.clear();
        EXPECT_FALSE(parse_untrusted_json(r.text, error)) << r.text.substr(0, 20);
        EXPECT_EQ(error, r.error);
    }
}

TEST(JsonLimits, HostCommandArgumentsSentAsTextAreReadWithTheBound) {
    const CommandSpec* spec = find_command("is_valid");
    // ASSERT leaves the test here, before spec would be dereferenced.
    ASSERT_NE(spec, nullptr);
    const auto ok = read_arguments("is_valid", spec->args, Payload{JsonText{R"({"szGeometry":"g"})"}});
    ASSERT_TRUE(ok.arguments);
    EXPECT_EQ(ok.arguments->text(0), "g");
    const auto deep = read_arguments("is_valid", spec->args, Payload{JsonText{R"({"szGeometry":)" + nested(100000) + "}"}});
    EXPECT_FALSE(deep.arguments);
    EXPECT_EQ(deep.error, "invalid JSON arguments for command is_valid: nested deeper than 128 levels");
    const auto bad = read_arguments("is_valid", spec->args, Payload{JsonText{"{"}});
    EXPECT_EQ(bad.error, "invalid JSON arguments for command is_valid: malformed JSON");
}

}  // namespace
}  // namespace tenurist::core
