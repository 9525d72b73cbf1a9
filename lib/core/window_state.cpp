/*
 * Turns a window's saved geometry into JSON text and back, and works out from it how to open the
 * window on the given screens. Parsing rejects the whole state on one bad field, while opening_for
 * adjusts: it clamps the size and leaves out a position the user could not reach.
 */
#include "core/window_state.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"

namespace tenurist::core {
namespace {

// Of the window's top edge this much must lie on a screen for the user to
// take hold of it and drag it back.
constexpr int kGripWidth = 100;
constexpr int kGripHeight = 40;
// Limits parsed values to 1048576 either way, so that sums such as y + kGripHeight stay far from
// overflowing an int.
constexpr int kLargestCoordinate = 1 << 20;

// Needs 100 pixels of width and the full 40-pixel strip on this one screen. On a 1920x1080 screen
// at 0,0 a window 800 wide passes at x 1820 (1920 - 1820 = 100) and fails at 1821, or at y -1.
bool overlaps_enough(const ScreenRect& screen, int x, int y, int width) {
    const int left = std::max(screen.x, x);
    const int right = std::min(screen.x + screen.width, x + width);
    const int top = std::max(screen.y, y);
    const int bottom = std::min(screen.y + screen.height, y + kGripHeight);
    return right - left >= kGripWidth && bottom - top >= kGripHeight;
}

}  // namespace

std::string window_state_text(const WindowState& state) {
    return nlohmann::json{{"x", state.x},
                          {"y", state.y},
                          {"width", state.width},
                          {"height", state.height},
                          {"maximized", state.maximized}}
        .dump();
}

std::optional<WindowState> parse_window_state(std::string_view text) {
    std::string error;
    const auto json = parse_untrusted_json(text, error);
    if (!json || !json->is_object()) return std::nullopt;
    WindowState state;
    for (const auto& [key, field] : {std::pair{"x", &state.x}, {"y", &state.y}, {"width", &state.width},
                                     {"height", &state.height}}) {
        const auto found = json->find(key);
        if (found == json->end() || !found->is_number_integer()) return std::nullopt;
        const auto value = found->get<long long>();
        if (value < -kLargestCoordinate || value > kLargestCoordinate) return std::nullopt;
        *field = static_cast<int>(value);
    }
    const auto maximized = json->find("maximized");
    if (maximized == json->end() || !maximized->is_boolean()) return std::nullopt;
    state.maximized = maximized->get<bool>();
    // Negative x and y are accepted, as a screen may lie left of or above the origin; only the
    // size must be positive.
    if (state.width <= 0 || state.height <= 0) return std::nullopt;
    return state;
}

std::optional<WindowOpening> opening_for(const WindowState& saved, const std::vector<ScreenRect>& screens,
                                         int min_width, int min_height) {
    // The two maxima may come from different screens: 1920x1080 beside 1080x1920 allows up to
    // 1920x1920.
    int widest = 0, tallest = 0;
    for (const ScreenRect& screen : screens) {
        widest = std::max(widest, screen.width);
        tallest = std::max(tallest, screen.height);
    }
    if (widest <= 0 || tallest <= 0) return std::nullopt;
    WindowOpening opening;
    // std::clamp needs an upper bound not below the lower one, so the minimum wins on a small
    // screen: minimum 800 with widest 640 gives 800.
    opening.width = std::clamp(saved.width, min_width, std::max(min_width, widest));
    opening.height = std::clamp(saved.height, min_height, std::max(min_height, tallest));
    opening.maximized = saved.maximized;
    // Tests the clamped width, since the saved one may be wider than the window that opens.
    const bool reachable = std::any_of(screens.begin(), screens.end(), [&](const ScreenRect& screen) {
        return overlaps_enough(screen, saved.x, saved.y, opening.width);
    });
    if (reachable) opening.place = std::pair{saved.x, saved.y};
    return opening;
}

}  // namespace tenurist::core
