/*
 * Checks that a saved window state survives the trip through text, that malformed text is refused,
 * and that an opening is fitted to the current screens.
 */
#include "core/window_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tenurist::core {
namespace {

TEST(WindowState, ReadsBackWhatItWroteAndNothingElse) {
    // The negative x matters: a window on a monitor left of the main one has such a place, and it
    // must survive the round trip.
    const WindowState state{-1900, 40, 1400, 900, true};
    EXPECT_EQ(parse_window_state(window_state_text(state)), state);
    // Each text breaks one rule: no complete object, a missing or wrongly typed field, a fraction,
    // a size that is zero or negative, or an x too large for a 32-bit int.
    for (const char* text : {"", "{", "[]", "null", R"({"x":1,"y":2,"width":1200,"height":800})",
                             R"({"x":1,"y":2,"width":1200,"height":800,"maximized":"no"})",
                             R"({"x":1.5,"y":2,"width":1200,"height":800,"maximized":false})",
                             R"({"x":1,"y":2,"width":0,"height":800,"maximized":false})",
                             R"({"x":1,"y":2,"width":1200,"height":-8,"maximized":false})",
                             R"({"x":99999999999,"y":2,"width":1200,"height":800,"maximized":false})"}) {
        EXPECT_FALSE(parse_window_state(text)) << text;
    }
}

TEST(WindowState, OpensWhereItWasWhileThatIsOnAScreen) {
    const std::vector<ScreenRect> one = {{0, 0, 1920, 1040}};
    const std::vector<ScreenRect> two = {{0, 0, 1920, 1040}, {-1280, 0, 1280, 984}};
    const auto at = [](int x, int y) { return std::optional<std::pair<int, int>>(std::pair{x, y}); };
    struct Case {
        const char* name;
        WindowState saved;
        std::vector<ScreenRect> screens;
        std::optional<WindowOpening> expected;
    };
    // The sliver and grip rows bracket the width that must stay visible: at x 1850 only 1920 -
    // 1850 = 70 pixels remain and the place is dropped, at 1820 there are 100 and it is kept. Size
    // is settled apart from place, so a dropped place still keeps its width and height.
    const std::vector<Case> cases = {
        {"as it was", {100, 60, 1300, 850, false}, one, WindowOpening{1300, 850, false, at(100, 60)}},
        {"maximized", {100, 60, 1300, 850, true}, one, WindowOpening{1300, 850, true, at(100, 60)}},
        {"on the second screen", {-1200, 30, 1100, 700, false}, two, WindowOpening{1100, 700, false, at(-1200, 30)}},
        {"that screen gone: the system places it", {-1200, 30, 1100, 700, false}, one,
         WindowOpening{1100, 700, false, std::nullopt}},
        {"only a sliver on screen", {1850, 60, 1300, 850, false}, one, WindowOpening{1300, 850, false, std::nullopt}},
        {"its top above the screen", {100, -60, 1300, 850, false}, one, WindowOpening{1300, 850, false, std::nullopt}},
        {"a grip's width on screen", {1820, 60, 1300, 850, false}, one, WindowOpening{1300, 850, false, at(1820, 60)}},
        {"smaller than allowed", {100, 60, 400, 300, false}, one, WindowOpening{1000, 650, false, at(100, 60)}},
        {"larger than any screen", {0, 0, 5000, 3000, false}, one, WindowOpening{1920, 1040, false, at(0, 0)}},
        {"no screen", {100, 60, 1300, 850, false}, {}, std::nullopt},
    };
    // The minimum of 1000 by 650 passed here is what raises the 400 by 300 row.
    for (const Case& c : cases) EXPECT_EQ(opening_for(c.saved, c.screens, 1000, 650), c.expected) << c.name;
}

}  // namespace
}  // namespace tenurist::core
