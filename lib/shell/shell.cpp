#include "shell/shell.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "interface/host_commands.h"
#include "shell/app_context.h"
#include "shell/big_stack_thread.h"
#include "shell/bridge.h"
#include "shell/close_gate.h"
#include "shell/event_hub.h"
#include "shell/log_writer.h"
#include "shell/main_window.h"
#include "shell/plugin_host.h"
#include "shell/plugins.h"
#include "shell/plugins_http.h"
#include "shell/scheme_handler.h"
#include "shell/translations.h"

namespace tenurist::shell {
namespace {

constexpr int kStartupFailure = 101;
// Only a guard against a teardown that hangs: the teardown is what writes the
// page's local storage (the web engine commits it some seconds after each
// write), so cutting a slow one short loses the login or a draft stored just
// before the window closed.
constexpr std::chrono::seconds kTeardownDeadline{30};

QString read_resource(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing resource " + name.toStdString());
    return QString::fromUtf8(file.readAll());
}

void add_script(QWebEnginePage& page, const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page.scripts().insert(script);
}

// SIGTERM and SIGINT close the window like the user would, so the web view
// writes its storage to disk before the process ends.
int g_signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signal_pipe[0], &byte, 1);
}

void close_on_stop_signals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signal_pipe[1], &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Until the window stands, a fatal error of Qt (no display to connect to, no
// platform plugin, a web engine that cannot start) would abort the process;
// it is a failed start-up instead, reported like the others.
QtMessageHandler g_default_messages = nullptr;

void fail_setup_on_fatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (g_default_messages) g_default_messages(type, context, message);
        return;
    }
    std::cerr << "Failed to setup app: " << message.toStdString() << std::endl;
    std::fflush(nullptr);
    std::_Exit(kStartupFailure);
}

struct FatalIsSetupFailure {
    FatalIsSetupFailure() { g_default_messages = qInstallMessageHandler(fail_setup_on_fatal); }
    ~FatalIsSetupFailure() { qInstallMessageHandler(g_default_messages); }
    FatalIsSetupFailure(const FatalIsSetupFailure&) = delete;
    FatalIsSetupFailure& operator=(const FatalIsSetupFailure&) = delete;
};

// Everything that lives from the first turn of the event loop to its end. The
// page is owned by the window and so goes before the profile, as it must.
struct Shell {
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<MainWindow> window;
};

void create_main_window(Shell& shell, AppContext& context, LogWriter& log, Bridge& bridge, EventHub& events,
                        CloseGate& close_gate, ShellServices& services, const std::string& invoke_key) {
    // A named profile keeps local storage, IndexedDB and cookies on disk.
    shell.profile = std::make_unique<QWebEngineProfile>(QString::fromUtf8(kIdentifier.data(), kIdentifier.size()));
    const QString data_dir = QString::fromStdString(context.data_dir);
    shell.profile->setPersistentStoragePath(data_dir + "/webview");
    shell.profile->setCachePath(data_dir + "/webview-cache");
    shell.profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    shell.profile->installUrlSchemeHandler(kScheme, new AssetSchemeHandler(*context.assets, log, shell.profile.get()));

    auto* page = new QWebEnginePage(shell.profile.get());
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("tenurist"), &bridge);
    // A link or script may still take the window to another site; that page
    // must not reach the host through the channel it finds there.
    bridge.set_origin_check([page = QPointer<QWebEnginePage>(page)] {
        if (!page) return false;
        const QUrl url = page->url();
        return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kAppHost);
    });
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    // Qt's own channel client, then our bridge on top of it, in one script so
    // their order is certain; then the plugins' page scripts in plugin order.
    QString init = read_resource(QStringLiteral(":/tenurist/bridge_init.js"));
    init.replace(QStringLiteral("@INVOKE_KEY@"), QString::fromStdString(invoke_key));
    add_script(*page, QStringLiteral("tenurist-bridge"),
               read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") + init);
    add_script(*page, QStringLiteral("tenurist-notification"), read_resource(QStringLiteral(":/tenurist/notification.js")));
    add_script(*page, QStringLiteral("tenurist-opener"), read_resource(QStringLiteral(":/tenurist/opener_links.js")));
    add_script(*page, QStringLiteral("tenurist-shell"), read_resource(QStringLiteral(":/tenurist/shell_links.js")));

    core::Grant* grant = context.grant.get();
    shell.window = std::make_unique<MainWindow>(page, [grant, &events](const QStringList& paths) {
        Json list = Json::array();
        for (const QString& path : paths) {
            grant->admit_dropped(path.toStdString());
            list.push_back(path.toStdString());
        }
        events.emit_event("tenurist://drag-drop", Json{{"paths", list}});
    });
    page->setParent(shell.window.get());
    services.window = shell.window.get();
    close_gate.set_window(shell.window.get());
    shell.window->keep_place_in(data_dir + "/window.json");
    shell.window->set_close_check([&close_gate] { return close_gate.may_close(); });
    close_on_stop_signals(*shell.window);

    shell.window->show();
    page->load(QUrl(QStringLiteral("tenurist://app/")));
}

}  // namespace

int run(int argc, char** argv) {
    // The scheme must be known before the web engine starts with the application.
    register_app_scheme();

    std::optional<AppContext> context;
    std::string failure;
    std::string thread_error;
    const bool started = run_on_thread_with_stack(
        kContextStackBytes,
        [&] {
            try {
                context = build_app_context();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        },
        thread_error);
    if (!started) {
        std::cerr << "unable to create thread with 8MiB stack: " << thread_error << "\n";
        return kStartupFailure;
    }
    if (!context) {
        std::cerr << "the generated application context failed during creation: " << failure << "\n";
        return kStartupFailure;
    }

    auto setup_guard = std::make_unique<FatalIsSetupFailure>();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kProductName.data(), kProductName.size()));
    QApplication::setApplicationVersion(QString::fromUtf8(kVersion.data(), kVersion.size()));
    install_qt_translations(app, QLocale());
    install_web_engine_texts(app);
    QApplication::setWindowIcon(application_icon());

    LogWriter log(context->log_file);
    interface::install_host_commands(context->grant.get());

    EventHub events;
    HttpClient http(*context->grant);
    ShellServices services{*context, log, events, nullptr, &http};
    PluginHost plugins;
    add_notification_commands(plugins, services);
    add_http_commands(plugins, services);
    add_opener_commands(plugins, services);
    add_shell_open_commands(plugins, services);
    add_fs_commands(plugins, services);
    add_dialog_commands(plugins, services);
    add_log_commands(plugins, services);
    events.add_commands(plugins);
    add_info_commands(plugins, services);

    const std::string invoke_key = make_invoke_key();
    Bridge bridge(invoke_key, *context->grant, plugins);
    events.set_bridge(&bridge);
    CloseGate close_gate(events);
    bridge.set_page_change_handler([&events, &close_gate] {
        events.forget_listeners();
        close_gate.page_replaced();
    });

    Shell shell;
    QTimer::singleShot(0, &app, [&] {
        try {
            create_main_window(shell, *context, log, bridge, events, close_gate, services, invoke_key);
            setup_guard.reset();
        } catch (const std::exception& e) {
            std::cerr << "Failed to setup app: " << e.what() << "\n";
            QCoreApplication::exit(kStartupFailure);
        }
    });
    const int code = app.exec();
    // The window is closed. Tearing the web engine down writes its storage and
    // takes well under a second, but on a loaded machine or with a busy page it
    // has taken several; only past a deadline that no sound teardown reaches
    // does the process end without waiting for the rest of it.
    std::thread([code] {
        std::this_thread::sleep_for(kTeardownDeadline);
        std::fflush(nullptr);
        std::_Exit(code);
    }).detach();
    services.window = nullptr;
    shell.window.reset();
    shell.profile.reset();
    return code;
}

}  // namespace tenurist::shell
