/*
 * Answers whether the page may run a plugin command, touch a path, write a download, or reach or
 * open an address. Commands are looked up in a fixed table. Paths are first normalised as text and
 * then matched against folder patterns twice, as written and with symbolic links resolved. URLs
 * are reduced to scheme, host and port and compared with the configured origins. Paths dropped on
 * the window and files chosen in save dialogs are added at run time, both under one mutex.
 */
#include "core/grant.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_set>

namespace tenurist::core {
namespace {

using Reach = PathPattern::Reach;

struct PluginCommands {
    std::string_view plugin;
    std::vector<std::string_view> commands;
};

// The views point at string literals, so they stay valid for the whole run. allowed_commands()
// turns each pair into the "plugin:fs|read_file" form that allows() looks up.
const std::vector<PluginCommands>& granted() {
    static const std::vector<PluginCommands> table = {
        {"app", {"identifier", "name", "version", "shell_version"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
                "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
                "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
        {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"log", {"log"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                          "register_action_types", "register_listener", "remove_active", "request_permission",
                          "show"}},
        {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                    "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                    "primary_monitor", "scale_factor", "theme", "title", "internal_toggle_maximize"}},
    };
    return table;
}

// The fs commands whose own scope also names the two folders themselves; every
// other fs command's own scope covers only what lies below them.
constexpr std::string_view kFolderItselfCommands[] = {"open", "write", "write_file"};

// Lexically normalised absolute path: "." and empty segments dropped, ".."
// removes the previous segment and stops at the root. nullopt for relative
// paths and paths holding a NUL byte.
std::optional<std::string> normalize_absolute(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 1;
    // `<=` lets the loop handle the empty part after a trailing slash, which is then dropped:
    // "/a/" and "/a" both give "/a".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // At the root there is nothing left to remove, so "/a/../../b" becomes "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto part : parts) {
        out += '/';
        out += part;
    }
    // No parts remain for "/" or "/a/..", and both mean the root.
    return out.empty() ? std::string("/") : out;
}

// Symbolic links resolved wherever the path exists, so that a link placed in
// a granted folder cannot lead outside it.
std::string resolved(const std::string& normalized) {
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and appends the rest, so a file
    // that is still to be created can be checked too. If cache/link points to Documents,
    // cache/link/new.txt becomes Documents/new.txt.
    const auto canonical = std::filesystem::weakly_canonical(normalized, error);
    if (error) return normalized;
    return normalize_absolute(canonical.string()).value_or(normalized);
}

// Compares text only, so both arguments must already be normalised: no trailing slash, no "..".
bool reaches(const std::string& folder, Reach reach, const std::string& path) {
    if (folder.empty()) return false;
    switch (reach) {
        case Reach::Itself: return path == folder;
        case Reach::DirectEntries: {
            if (path == folder) return false;
            const auto slash = path.rfind('/');
            // For an entry directly below the root, such as "/a", the text before the slash is
            // empty, so the parent is spelled out as "/".
            const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
            return parent == folder;
        }
        case Reach::AllBelow:
            if (path == folder) return false;
            // The root needs its own case because it already ends in the slash that the test below
            // looks for after the folder name.
            if (folder == "/") return true;
            // The character after the folder must be a slash; otherwise "/u/cachex/file" would
            // count as lying below "/u/cache".
            return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                   path[folder.size()] == '/';
    }
    return false;
}

// Both the path as written and the path with links resolved must stay inside.
bool pattern_admits(const PathPattern& pattern, const std::string& normalized) {
    // A folder that is empty or relative cannot be normalised, so a folder left unset admits
    // nothing.
    const auto folder = normalize_absolute(pattern.folder);
    if (!folder) return false;
    // The folder is resolved as well as the path. If the folder itself is reached through a link,
    // a resolved path would never match its unresolved name.
    return reaches(*folder, pattern.reach, normalized) &&
           reaches(resolved(*folder), pattern.reach, resolved(normalized));
}

// What two URLs must share to count as the same origin. The port stays -1 when the URL gives none
// and the scheme has no default below.
struct Origin {
    std::string scheme;
    std::string host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

// Strict parse of "scheme://host[:port][/path...]". URLs with credentials,
// backslashes, blanks or control characters are refused outright: parsers
// disagree about where their host ends.
std::optional<Origin> parse_origin(std::string_view url) {
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '\\') return std::nullopt;
    }
    const auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    Origin origin;
    for (const char c : url.substr(0, sep)) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (!((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '+' || lower == '-' ||
              lower == '.')) {
            return std::nullopt;
        }
        // Stored in lower case, as the host is further down, so the comparison of origins ignores
        // case in both.
        origin.scheme += lower;
    }
    const std::string_view rest = url.substr(sep + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A percent sign is refused too, so the host is compared as written and never needs decoding.
    if (authority.find('@') != std::string_view::npos || authority.find('%') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = authority;
    std::string_view port;
    // A bracketed IPv6 address contains colons of its own, so the port is looked for only after
    // the bracket. "[::1]:80" gives the host "[::1]", brackets included, and the port "80".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) origin.host += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!port.empty()) {
        // At most five digits keep the value below 100000, so stoi cannot overflow or throw; the
        // range check after it refuses 65536 to 99999.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        origin.port = std::stoi(std::string(port));
        if (origin.port > 65535) return std::nullopt;
    }
    if (origin.port < 0) {
        if (origin.scheme == "http") origin.port = 80;
        if (origin.scheme == "https") origin.port = 443;
    }
    return origin;
}

}  // namespace

Grant::Grant(GrantFolders folders, std::vector<std::string> http_origins)
    : folders_(std::move(folders)), http_origins_(std::move(http_origins)) {}

const std::vector<std::string>& Grant::allowed_commands() {
    // Built on the first call and never changed afterwards. The lookup in allows() holds views
    // into these strings, so they must neither move nor be modified.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [plugin, commands] : granted()) {
            for (const auto command : commands) {
                out.push_back("plugin:" + std::string(plugin) + "|" + std::string(command));
            }
        }
        return out;
    }();
    return names;
}

bool Grant::allows(std::string_view plugin_command) const {
    // Made once from the static list, whose strings outlive it. The match is exact, so a different
    // case or a trailing blank is refused.
    static const std::unordered_set<std::string_view> lookup(allowed_commands().begin(), allowed_commands().end());
    return lookup.count(plugin_command) != 0;
}

std::string Grant::refused_text(std::string_view plugin_command) {
    return "Command " + std::string(plugin_command) + " not allowed by ACL";
}

std::vector<PathPattern> Grant::fs_command_scope(std::string_view fs_command) const {
    // An empty scope is how fs_path_allowed recognises a command outside the grant. A granted
    // command gets at least two entries, even if the folders are unset.
    if (!allows("plugin:fs|" + std::string(fs_command))) return {};
    const bool itself = std::find(std::begin(kFolderItselfCommands), std::end(kFolderItselfCommands), fs_command) !=
                        std::end(kFolderItselfCommands);
    std::vector<PathPattern> scope;
    for (const std::string& folder : {folders_.cache, folders_.download}) {
        if (itself) scope.push_back({folder, Reach::Itself});
        scope.push_back({folder, Reach::AllBelow});
    }
    return scope;
}

// Holds for every granted fs command in addition to its own scope. It names the folders
// themselves, so read_file passes for the cache folder although its own scope covers only what
// lies below. DirectEntries admits nothing that AllBelow does not.
std::vector<PathPattern> Grant::fs_global_scope() const {
    std::vector<PathPattern> scope;
    for (const std::string& folder : {folders_.cache, folders_.download}) {
        scope.push_back({folder, Reach::AllBelow});
        scope.push_back({folder, Reach::Itself});
        scope.push_back({folder, Reach::DirectEntries});
    }
    return scope;
}

bool Grant::fs_path_allowed(std::string_view fs_command, std::string_view path) const {
    const auto command_scope = fs_command_scope(fs_command);
    if (command_scope.empty()) return false;  // not a granted fs command
    const auto normalized = normalize_absolute(path);
    if (!normalized) return false;
    // The fixed scopes are tried first and need no lock, since the folders are not changed after
    // construction.
    for (const auto& scope : {command_scope, fs_global_scope()}) {
        for (const auto& pattern : scope) {
            if (pattern_admits(pattern, *normalized)) return true;
        }
    }
    std::lock_guard lock(dropped_mutex_);
    for (const std::string& dropped : dropped_) {
        // A dropped path may be a file or a folder, so both the path itself and everything below
        // it are tried.
        if (pattern_admits({dropped, Reach::Itself}, *normalized) ||
            pattern_admits({dropped, Reach::AllBelow}, *normalized)) {
            return true;
        }
    }
    return false;
}

void Grant::admit_dropped(std::string path) {
    // Stored in normalised form, so "/d/deep/" and "/d/deep" make one entry. A relative path is
    // ignored without notice.
    auto normalized = normalize_absolute(path);
    if (!normalized) return;
    std::lock_guard lock(dropped_mutex_);
    if (std::find(dropped_.begin(), dropped_.end(), *normalized) == dropped_.end()) {
        dropped_.push_back(std::move(*normalized));
    }
}

std::optional<std::string> Grant::download_refusal(std::string_view path) const {
    const std::string shown = "`" + std::string(path) + "`";
    // Has to come before the next check, because front() must not be called on an empty view.
    if (path.empty()) return "the download path is empty";
    if (path.front() != '/') return "the download path " + shown + " is relative; an absolute path is required";
    const auto normalized = normalize_absolute(path);
    // The path is known to start with a slash here, so only a NUL byte can lead to this refusal.
    if (!normalized) return "the download path " + shown + " is not a usable path";
    // Covers the cache and download folders as well as dropped paths. fs_path_allowed takes
    // dropped_mutex_ itself and releases it on return, so it must not be called with that mutex
    // held: std::mutex cannot be locked twice by one thread.
    if (fs_path_allowed("write_file", path)) return std::nullopt;
    for (const std::string& own : {folders_.data, folders_.cache}) {
        // Only what lies below the folders counts, not the folders themselves. The data folder is
        // granted here and in no file-system scope.
        if (!own.empty() && pattern_admits({own, Reach::AllBelow}, *normalized)) return std::nullopt;
    }
    {
        std::lock_guard lock(dropped_mutex_);
        for (const std::string& chosen : save_choices_) {
            // Itself admits the chosen file alone, not its neighbours or anything below that name.
            if (pattern_admits({chosen, Reach::Itself}, *normalized)) return std::nullopt;
        }
    }
    return "the download path " + shown +
           " is outside the program's own folders, the cache and download folders, and was not chosen in a save "
           "dialog";
}

void Grant::admit_save_choice(std::string path) {
    auto normalized = normalize_absolute(path);
    if (!normalized) return;
    std::lock_guard lock(dropped_mutex_);
    // Kept apart from dropped_, so a save choice widens downloads but not the page's file-system
    // scope.
    save_choices_.push_back(std::move(*normalized));
}

bool Grant::http_url_allowed(std::string_view url) const {
    const auto target = parse_origin(url);
    if (!target) return false;
    for (const std::string& allowed : http_origins_) {
        // Both sides go through the same parser, so case and default ports cannot cause a
        // mismatch. An origin that does not parse matches nothing, and the path of the URL plays
        // no part.
        if (const auto origin = parse_origin(allowed); origin && *origin == *target) return true;
    }
    return false;
}

bool Grant::open_url_allowed(std::string_view url) const {
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    for (const std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (url.size() > prefix.size() && url.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

bool Grant::open_path_allowed(std::string_view path) const {
    const auto normalized = normalize_absolute(path);
    // The length is checked first because size() - 4 would wrap round for a shorter path such as
    // "/a", and compare would then throw. The suffix must be lower case.
    if (!normalized || normalized->size() < 4 || normalized->compare(normalized->size() - 4, 4, ".exe") != 0) {
        return false;
    }
    return pattern_admits({folders_.cache, Reach::AllBelow}, *normalized);
}

}  // namespace tenurist::core
