// The shell's plugin set. Each add_* function puts one plugin's commands into
// the table; the shell calls them in its registration order.
#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/app_context.h"
#include "shell/event_hub.h"
#include "shell/log_writer.h"
#include "shell/plugin_host.h"

namespace tenurist::shell {

class HttpClient;

// What plugins may use. Lives as long as the shell; `window` is set once the
// window exists.
struct ShellServices {
    AppContext& context;
    LogWriter& log;
    EventHub& events;
    QPointer<QWidget> window;
    HttpClient* http = nullptr;
};

void add_notification_commands(PluginHost& plugins, ShellServices& services);
void add_http_commands(PluginHost& plugins, ShellServices& services);
void add_opener_commands(PluginHost& plugins, ShellServices& services);
void add_shell_open_commands(PluginHost& plugins, ShellServices& services);
void add_fs_commands(PluginHost& plugins, ShellServices& services);
void add_dialog_commands(PluginHost& plugins, ShellServices& services);
void add_log_commands(PluginHost& plugins, ShellServices& services);
// Application information, paths, resources, and the window and web-view queries.
void add_info_commands(PluginHost& plugins, ShellServices& services);

// The shell's default open pattern for plugin:shell|open.
bool shell_open_allowed(const std::string& address);

}  // namespace tenurist::shell
