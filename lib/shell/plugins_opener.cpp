// Opening addresses and files with the system, the shell's link opening, and
// notifications.
#include <regex>

#include <QDesktopServices>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "shell/plugins.h"

namespace tenurist::shell {

bool shell_open_allowed(const std::string& address) {
    // Static, so the expression is compiled on the first call and reused.
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(address, pattern);
}

namespace {

// The second argument is the caller's own text, used only in the error, so the page sees what it
// asked for and not a converted URL.
void open_with_system(const QUrl& url, const std::string& shown) {
    if (!QDesktopServices::openUrl(url)) throw PluginError("the system could not open " + shown);
}

}  // namespace

void add_opener_commands(PluginHost& plugins, ShellServices& services) {
    // Handlers hold a raw pointer, so the context that owns the grant must outlive them.
    const core::Grant* grant = services.context.grant.get();
    plugins.add("opener", "open_url", [grant](const PluginCall& call) {
        const std::string url = string_arg(call, "url");
        if (!grant->open_url_allowed(url)) throw PluginError("Not allowed to open url " + url, core::failure::kRefused);
        // Strict parsing keeps Qt from repairing a malformed address into something other than the
        // text the grant was asked about.
        open_with_system(QUrl(QString::fromStdString(url), QUrl::StrictMode), url);
        call.resolve(nullptr);
    });
    plugins.add("opener", "open_path", [grant](const PluginCall& call) {
        const std::string path = string_arg(call, "path");
        // This check only selects the error: a path outside the grant is reported as refused, any
        // other as unsupported. The command never resolves.
        if (!grant->open_path_allowed(path)) throw PluginError("Not allowed to open path " + path, core::failure::kRefused);
        // What the grant admits here are programs in a folder the page itself can
        // write to; starting one would run whatever the page put there.
        throw PluginError("opening programs is not supported by this shell: " + path);
    });
    plugins.add("opener", "reveal_item_in_dir", [](const PluginCall& call) {
        const std::string path = string_arg(call, "path");
        const QFileInfo info(QString::fromStdString(path));
        // A relative path would depend on the process's working directory, so it is rejected like
        // a missing one.
        if (!info.isAbsolute() || !info.exists()) throw PluginError("no such file or folder: " + path);
        // Portable file managers cannot select an item; showing its folder is the common ground.
        open_with_system(QUrl::fromLocalFile(info.absolutePath()), path);
        call.resolve(nullptr);
    });
}

// Decides by the fixed pattern in shell_open_allowed and does not consult the grant, so the
// services go unused.
void add_shell_open_commands(PluginHost& plugins, ShellServices&) {
    plugins.add("shell", "open", [](const PluginCall& call) {
        const std::string path = string_arg(call, "path");
        if (!shell_open_allowed(path)) throw PluginError("Scope not defined for shell open: " + path, core::failure::kRefused);
        open_with_system(QUrl(QString::fromStdString(path), QUrl::StrictMode), path);
        call.resolve(nullptr);
    });
}

void add_notification_commands(PluginHost& plugins, ShellServices& services) {
    ShellServices* shell = &services;
    // The three permission queries give fixed answers; the user is not asked.
    plugins.add("notification", "is_permission_granted", [](const PluginCall& call) { call.resolve(true); });
    plugins.add("notification", "request_permission", [](const PluginCall& call) { call.resolve("granted"); });
    plugins.add("notification", "permission_state", [](const PluginCall& call) { call.resolve("granted"); });
    plugins.add("notification", "notify", [shell](const PluginCall& call) {
        const Json* options = optional_arg(call, "options");
        // The fields may come wrapped in `options` or directly as the call's arguments.
        const Json& source = options && options->is_object() ? *options : call.args;
        const std::string title = source.is_object() ? source.value("title", std::string()) : std::string();
        const std::string body = source.is_object() && source.contains("body") && source["body"].is_string()
                                     ? source["body"].get<std::string>()
                                     : std::string();
        if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
            // A tray icon exists only while its message shows.
            auto* tray = new QSystemTrayIcon(shell->window ? shell->window->windowIcon() : QIcon());
            // The icon has to be visible before it can show a message.
            tray->show();
            tray->showMessage(QString::fromStdString(title), QString::fromStdString(body));
            // The icon has no parent, so this timer is what frees it. Fifteen seconds outlasts the
            // ten that showMessage asks for by default.
            QTimer::singleShot(15000, tray, [tray] { tray->deleteLater(); });
        } else {
            // Without a usable tray the text goes to the log, as "title: body" or the title alone.
            shell->log.write("notification", core::LogLevel::Info, body.empty() ? title : title + ": " + body);
        }
        call.resolve(nullptr);
    });
}

}  // namespace tenurist::shell
