// The main window's place and size, kept between runs in a small file of the
// program's data folder. A saved place is used only while it still fits the
// screens the system reports: a monitor unplugged since must not leave the
// window out of reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tenurist::core {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window's inner area in screen coordinates, as it was when not
// maximized, and whether it was maximized.
struct WindowState {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

std::string window_state_text(const WindowState& state);
// nullopt for anything that is not a state this program wrote.
std::optional<WindowState> parse_window_state(std::string_view text);

// How the window opens: at the saved size kept within the minimum and the
// largest screen, and at the saved place only when a grip-sized piece of the
// window's top stays on one of these screens (their available areas);
// otherwise the system places it.
struct WindowOpening {
    int width = 0;
    int height = 0;
    bool maximized = false;
    std::optional<std::pair<int, int>> place;  // the inner area's top left
    bool operator==(const WindowOpening&) const = default;
};

// nullopt when there is no screen to fit to.
std::optional<WindowOpening> opening_for(const WindowState& saved, const std::vector<ScreenRect>& screens,
                                         int min_width, int min_height);

}  // namespace tenurist::core
