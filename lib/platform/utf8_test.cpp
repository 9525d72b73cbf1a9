/*
 * Runs each input through the validity check and the repair, and checks that repaired text is
 * itself valid.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace tenurist::platform {
namespace {

struct Utf8Case {
    const char* label;
    std::string input;
    bool valid;
    std::string repaired;
};

TEST(Utf8, ValidityAndRepairFollowTheWellFormedTable) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The number of U+FFFD follows the maximal invalid part. E6 9E is a correct start cut short,
    // so both bytes become one mark; ED does not allow A0 after it, so ED, A0 and 80 are replaced
    // one by one, giving three.
    const Utf8Case cases[] = {
        {"ascii", "host-01", true, "host-01"},
        {"empty", "", true, ""},
        {"chinese", "\xE6\x9E\x97\xE6\x9D\x83", true, "\xE6\x9E\x97\xE6\x9D\x83"},
        {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80" "b", false, "a" + fffd + "b"},
        {"overlong slash", "\xC0\xAF", false, fffd + fffd},
        {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"truncated three-byte", "x\xE6\x9E", false, "x" + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"latin-1 byte", "caf\xE9", false, "caf" + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.label;
        EXPECT_EQ(to_valid_utf8(c.input), c.repaired) << c.label;
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.input))) << c.label;
    }
}

}  // namespace
}  // namespace tenurist::platform
