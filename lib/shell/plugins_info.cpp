// Logging, application information, paths, resources, and the read-only window
// and web-view queries.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGlobal>

#include "platform/platform.h"
#include "shell/plugins.h"
#include "shell/plugins_http.h"

namespace tenurist::shell {
namespace {

namespace fs = std::filesystem;

// Works on the text alone, so nothing is looked up on disk and symbolic links stay as written. For
// example, "a/./b/../c/" becomes "a/c", and an empty path becomes ".".
std::string lexically_clean(const fs::path& path) {
    std::string text = path.lexically_normal().generic_string();
    // Normalizing keeps a trailing slash, which would make the same folder come out in two
    // spellings. The size check leaves the root "/" whole.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? "." : text;
}

// Maps the page's directory names to platform paths. A name outside this list throws instead of
// falling back to some default folder.
std::string directory_for(const std::string& name) {
    if (name == "appCache") return platform::app_cache_dir();
    if (name == "appData") return platform::app_data_dir();
    if (name == "appLog") return platform::app_log_dir();
    if (name == "download") return platform::download_dir();
    if (name == "home") return platform::home_dir();
    if (name == "temp") return QDir::tempPath().toStdString();
    throw PluginError("unknown directory: " + name);
}

// Passes the numbers on as given; callers that want device pixels multiply by the pixel ratio
// first.
Json size_of(const QSize& size) { return {{"width", size.width()}, {"height", size.height()}}; }
Json position_of(const QPoint& point) { return {{"x", point.x()}, {"y", point.y()}}; }

// Qt reports geometry in logical pixels, so size and position are multiplied by the screen's
// ratio: 1280 by 720 at a scale of 1.5 is answered as 1920 by 1080. A null screen becomes JSON
// null, which monitor_from_point relies on for a point outside the screens.
Json monitor(const QScreen* screen) {
    if (!screen) return nullptr;
    const qreal scale = screen->devicePixelRatio();
    const QRect geometry = screen->geometry();
    return {{"name", screen->name().toStdString()},
            {"size", {{"width", qRound(geometry.width() * scale)}, {"height", qRound(geometry.height() * scale)}}},
            {"position", {{"x", qRound(geometry.x() * scale)}, {"y", qRound(geometry.y() * scale)}}},
            {"scaleFactor", scale}};
}

// Anything but an integer is turned into 0, which lies below the valid range of 1 to 5, so one
// check rejects both wrong types and wrong numbers. The cast to the enum depends on that check
// coming first.
core::LogLevel level_of(const Json& value) {
    const int level = value.is_number_integer() ? value.get<int>() : 0;
    if (level < 1 || level > 5) throw PluginError("invalid log level " + value.dump());
    return static_cast<core::LogLevel>(level);
}

}  // namespace

// The handler keeps a pointer to the log, so the log must outlive the registered command.
void add_log_commands(PluginHost& plugins, ShellServices& services) {
    LogWriter* log = &services.log;
    plugins.add("log", "log", [log](const PluginCall& call) {
        const core::LogLevel level = level_of(required_arg(call, "level"));
        const std::string message = string_arg(call, "message");
        const Json* location = optional_arg(call, "location");
        // A missing or non-string location is not an error; the record is filed under "webview".
        const std::string target = location && location->is_string() ? location->get<std::string>() : "webview";
        log->write(target, level, message);
        call.resolve(nullptr);
    });
}

// Handlers capture the address of the services, not the window itself, because run() registers
// them while the window pointer is still null and sets it later. The services must therefore
// outlive the plugin host's use of these handlers.
void add_info_commands(PluginHost& plugins, ShellServices& services) {
    ShellServices* shell = &services;

    plugins.add("app", "name", [](const PluginCall& call) { call.resolve(std::string(kProductName)); });
    plugins.add("app", "version", [](const PluginCall& call) { call.resolve(std::string(kVersion)); });
    plugins.add("app", "identifier", [](const PluginCall& call) { call.resolve(std::string(kIdentifier)); });
    plugins.add("app", "shell_version", [](const PluginCall& call) { call.resolve(std::string(qVersion())); });

    plugins.add("path", "resolve_directory", [](const PluginCall& call) {
        call.resolve(directory_for(string_arg(call, "directory")));
    });
    plugins.add("path", "join", [](const PluginCall& call) {
        const Json& parts = required_arg(call, "paths");
        if (!parts.is_array()) throw PluginError("invalid args `paths` for command `join`: expected a sequence", core::failure::kInvalidArgs);
        fs::path joined;
        for (const Json& part : parts) {
            if (!part.is_string()) throw PluginError("invalid args `paths` for command `join`: expected strings", core::failure::kInvalidArgs);
            // Appending an absolute part discards what was joined before it: on a POSIX system "a"
            // and "/b" give "/b". An empty array leaves the path empty, which is answered as ".".
            joined /= part.get<std::string>();
        }
        call.resolve(lexically_clean(joined));
    });
    plugins.add("path", "normalize", [](const PluginCall& call) { call.resolve(lexically_clean(string_arg(call, "path"))); });
    plugins.add("path", "dirname", [](const PluginCall& call) {
        const fs::path path(string_arg(call, "path"));
        // Rejects the empty path and a bare root such as "/", which have nothing to go up from.
        if (!path.has_relative_path()) throw PluginError("path has no parent");
        // Cleaning comes before parent_path because the parent of "a/b/" would otherwise be "a/b"
        // instead of "a". The second cleaning turns the empty parent of a single name into ".".
        call.resolve(lexically_clean(fs::path(lexically_clean(path)).parent_path()));
    });
    plugins.add("path", "basename", [](const PluginCall& call) {
        const Json* ext = optional_arg(call, "ext");
        std::string name = fs::path(lexically_clean(string_arg(call, "path"))).filename().string();
        if (ext && ext->is_string()) {
            const std::string suffix = ext->get<std::string>();
            // The suffix is cut only from a longer name: "notes.txt" with ".txt" gives "notes",
            // while a file called just ".txt" keeps its name instead of becoming empty.
            if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
        }
        call.resolve(name);
    });
    plugins.add("path", "extname", [](const PluginCall& call) {
        // Only the last extension counts, so "a.tar.gz" gives "gz". A leading dot alone starts no
        // extension, so ".profile" throws, while "name." has the extension "." and resolves to an
        // empty string.
        const std::string ext = fs::path(string_arg(call, "path")).extension().string();
        if (ext.empty()) throw PluginError("path has no extension");
        call.resolve(ext.substr(1));
    });
    plugins.add("path", "is_absolute", [](const PluginCall& call) { call.resolve(fs::path(string_arg(call, "path")).is_absolute()); });
    // Starts from the process's working directory, which an absolute part replaces. Unlike join,
    // this skips array elements that are not strings, and an empty array resolves to the working
    // directory. The single `path` argument is read only when `paths` is not an array.
    plugins.add("path", "resolve", [](const PluginCall& call) {
        fs::path resolved = fs::current_path();
        if (const Json* paths = optional_arg(call, "paths"); paths && paths->is_array()) {
            for (const Json& part : *paths) {
                if (part.is_string()) resolved /= part.get<std::string>();
            }
        } else {
            resolved /= string_arg(call, "path");
        }
        call.resolve(lexically_clean(resolved));
    });

    plugins.add("resources", "close", [shell](const PluginCall& call) {
        const Json& rid = required_arg(call, "rid");
        if (!rid.is_number_integer()) throw PluginError("invalid args `rid` for command `close`: expected an integer", core::failure::kInvalidArgs);
        // The id is handed to the HTTP client, the one holder of resources asked here. Without a
        // client the call still resolves.
        if (shell->http) shell->http->close(rid.get<int>());
        call.resolve(nullptr);
    });

    // Window and web-view queries; the window is "main", the web view fills it.
    const auto window_query = [&plugins, shell](const char* command, auto answer) {
        // The answer is captured by copy because the handler runs long after window_query has
        // returned. The window is fetched anew on each call, so queries made before it is created
        // or after run() clears the pointer throw instead of touching a dead widget.
        plugins.add("window", command, [shell, answer](const PluginCall& call) {
            QWidget* window = shell->window.data();
            if (!window) throw PluginError("window not found");
            call.resolve(answer(*window));
        });
    };
    window_query("title", [](QWidget& w) { return Json(w.windowTitle().toStdString()); });
    window_query("inner_size", [](QWidget& w) { return size_of(w.size() * w.devicePixelRatio()); });
    // The outer queries use the frame geometry, which includes the window manager's border and
    // title bar; the inner ones cover the widget's own area.
    window_query("outer_size", [](QWidget& w) { return size_of(w.frameGeometry().size() * w.devicePixelRatio()); });
    window_query("inner_position", [](QWidget& w) { return position_of(w.mapToGlobal(QPoint(0, 0)) * w.devicePixelRatio()); });
    window_query("outer_position", [](QWidget& w) { return position_of(w.frameGeometry().topLeft() * w.devicePixelRatio()); });
    window_query("scale_factor", [](QWidget& w) { return Json(w.devicePixelRatioF()); });
    window_query("is_maximized", [](QWidget& w) { return Json(w.isMaximized()); });
    window_query("is_minimized", [](QWidget& w) { return Json(w.isMinimized()); });
    window_query("is_fullscreen", [](QWidget& w) { return Json(w.isFullScreen()); });
    window_query("is_focused", [](QWidget& w) { return Json(w.isActiveWindow()); });
    window_query("is_visible", [](QWidget& w) { return Json(w.isVisible()); });
    window_query("is_enabled", [](QWidget& w) { return Json(w.isEnabled()); });
    window_query("is_decorated", [](QWidget& w) { return Json(!(w.windowFlags() & Qt::FramelessWindowHint)); });
    window_query("is_always_on_top", [](QWidget& w) { return Json(bool(w.windowFlags() & Qt::WindowStaysOnTopHint)); });
    // A fixed-size widget has equal minimum and maximum sizes, so a difference between them means
    // there is room to resize.
    window_query("is_resizable", [](QWidget& w) { return Json(w.minimumSize() != w.maximumSize()); });
    // These three answers and the theme are constants and do not look at the window.
    window_query("is_maximizable", [](QWidget&) { return Json(true); });
    window_query("is_minimizable", [](QWidget&) { return Json(true); });
    window_query("is_closable", [](QWidget&) { return Json(true); });
    window_query("theme", [](QWidget&) { return Json("light"); });
    window_query("current_monitor", [](QWidget& w) { return monitor(w.screen()); });
    window_query("primary_monitor", [](QWidget&) { return monitor(QGuiApplication::primaryScreen()); });
    window_query("available_monitors", [](QWidget&) {
        Json all = Json::array();
        for (const QScreen* screen : QGuiApplication::screens()) all.push_back(monitor(screen));
        return all;
    });
    window_query("cursor_position", [](QWidget& w) { return position_of(QCursor::pos() * w.devicePixelRatio()); });
    window_query("get_all_windows", [](QWidget&) { return Json::array({"main"}); });
    // Unlike its neighbours this one changes the window. It goes through the same helper for the
    // window check, and its empty Json is sent as null.
    window_query("internal_toggle_maximize", [](QWidget& w) {
        if (w.isMaximized()) w.showNormal();
        else w.showMaximized();
        return Json();
    });
    plugins.add("window", "monitor_from_point", [](const PluginCall& call) {
        const Json* x = optional_arg(call, "x");
        const Json* y = optional_arg(call, "y");
        if (!x || !y || !x->is_number() || !y->is_number()) throw PluginError("invalid args for command `monitor_from_point`", core::failure::kInvalidArgs);
        const auto coordinate = [](const Json& v) {
            const double d = v.get<double>();
            // Converting a double outside the range of int is undefined, so the value is clamped
            // before the cast: 3000000000 becomes 2147483647. Clamping cannot repair a NaN, hence
            // the separate finite check.
            return std::isfinite(d) ? static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
        };
        call.resolve(monitor(QGuiApplication::screenAt(QPoint(coordinate(*x), coordinate(*y)))));
    });

    plugins.add("webview", "get_all_webviews", [](const PluginCall& call) {
        call.resolve(Json::array({{{"windowLabel", "main"}, {"label", "main"}}}));
    });
    plugins.add("webview", "webview_size", [shell](const PluginCall& call) {
        if (!shell->window) throw PluginError("webview not found");
        // Uses the window's size, which holds only as long as the web view fills the window.
        call.resolve(size_of(shell->window->size() * shell->window->devicePixelRatio()));
    });
    plugins.add("webview", "webview_position", [](const PluginCall& call) { call.resolve(position_of(QPoint(0, 0))); });
}

}  // namespace tenurist::shell
