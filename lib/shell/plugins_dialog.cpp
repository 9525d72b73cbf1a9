// Native dialogs. Each opens after the current event has been handled, so the
// dialog's own event loop never runs inside the web channel's delivery.
#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "shell/plugins.h"

namespace tenurist::shell {
namespace {

// A missing key and a value of any type but string both read as an empty string. Callers take that
// as "not given": run_message_box falls back to standard buttons, and an empty title or start
// folder leaves the choice to Qt.
QString text_option(const Json& options, const char* key) {
    const auto found = options.find(key);
    return found != options.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// Counts only a JSON boolean. 1 or "true" reads as false, so a mistyped option leaves the feature
// off instead of failing the call.
bool bool_option(const Json& options, const char* key) {
    const auto found = options.find(key);
    return found != options.end() && found->is_boolean() && found->get<bool>();
}

// [{name, extensions: ["shp", "dbf"]}] -> "name (*.shp *.dbf);;..."
QString name_filters(const Json& options) {
    QStringList filters;
    const auto found = options.find("filters");
    if (found == options.end() || !found->is_array()) return {};
    for (const Json& filter : *found) {
        if (!filter.is_object()) continue;
        QStringList patterns;
        if (const auto ext = filter.find("extensions"); ext != filter.end() && ext->is_array()) {
            for (const Json& e : *ext) {
                // "shp" becomes "*.shp", but "*" stays bare: as "*.*" it could hide files whose
                // names have no dot.
                if (e.is_string()) patterns << (e.get<std::string>() == "*" ? QStringLiteral("*") : "*." + QString::fromStdString(e.get<std::string>()));
            }
        }
        // Both values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a filter name that itself holds "%2" would swallow the patterns.
        filters << QStringLiteral("%1 (%2)").arg(text_option(filter, "name"), patterns.join(' '));
    }
    return filters.join(QStringLiteral(";;"));
}

// Returns a copy, never a pointer into the call, because the dialogs read their options from a
// timer after the handler has returned. Absent, null or non-object options become an empty object,
// so each lookup finds nothing and the defaults apply.
Json options_of(const PluginCall& call) {
    const Json* options = optional_arg(call, "options");
    return options && options->is_object() ? *options : Json::object();
}

// The match is exact, so "Warning" with a capital, like an absent kind, gives the information
// icon.
QMessageBox::Icon icon_for(const Json& args) {
    const QString kind = text_option(args, "kind");
    if (kind == "warning") return QMessageBox::Warning;
    if (kind == "error") return QMessageBox::Critical;
    return QMessageBox::Information;
}

// ask/confirm/message: the arguments are the top-level object. Without labels
// of the page's own, the buttons are Qt's standard ones, which speak the
// user's language.
bool run_message_box(QWidget* parent, const Json& args, QMessageBox::StandardButton ok_default,
                     QMessageBox::StandardButton cancel_default) {
    // Starts with NoButton so that the box holds just the buttons added below, whether standard or
    // labelled by the page.
    QMessageBox box(icon_for(args), text_option(args, "title"), text_option(args, "message"), QMessageBox::NoButton, parent);
    const QString ok_label = text_option(args, "okLabel");
    QAbstractButton* ok = ok_label.isEmpty() ? static_cast<QAbstractButton*>(box.addButton(ok_default))
                                             : box.addButton(ok_label, QMessageBox::AcceptRole);
    // NoButton here means a box with a single button, as "message" uses it; cancelLabel is then
    // not read.
    if (cancel_default != QMessageBox::NoButton) {
        const QString cancel_label = text_option(args, "cancelLabel");
        if (cancel_label.isEmpty()) box.addButton(cancel_default);
        else box.addButton(cancel_label, QMessageBox::RejectRole);
    }
    box.exec();
    // Compares the button itself, not the result of exec(), which has no standard value for a
    // button with the page's own label. Cancelling or closing a two-button box therefore gives
    // false.
    return box.clickedButton() == ok;
}

}  // namespace

void add_dialog_commands(PluginHost& plugins, ShellServices& services) {
    // The handlers outlive this function, so they keep a pointer to the services, which must live
    // as long as the table. The window is looked up when a dialog opens; if it is not set or
    // already destroyed, the dialog simply has no parent.
    ShellServices* shell = &services;
    plugins.add("dialog", "open", [shell](const PluginCall& call) {
        const Json options = options_of(call);
        // Options and responder are captured by value: `call` is a reference that need not exist
        // any more when the timer fires.
        QTimer::singleShot(0, [shell, options, respond = call.respond] {
            QWidget* parent = shell->window.data();
            const QString title = text_option(options, "title");
            const QString start = text_option(options, "defaultPath");
            QStringList chosen;
            // "directory" wins over "multiple": one folder is picked and the name filters are not
            // used. "multiple" still shapes the answer below.
            if (bool_option(options, "directory")) {
                const QString dir = QFileDialog::getExistingDirectory(parent, title, start);
                if (!dir.isEmpty()) chosen << dir;
            } else if (bool_option(options, "multiple")) {
                chosen = QFileDialog::getOpenFileNames(parent, title, start, name_filters(options));
            } else {
                const QString file = QFileDialog::getOpenFileName(parent, title, start, name_filters(options));
                if (!file.isEmpty()) chosen << file;
            }
            // What the user picked becomes reachable for the file-system commands.
            for (const QString& path : chosen) shell->context.grant->admit_dropped(path.toStdString());
            Json reply;
            // Cancelling answers null, also with "multiple". Otherwise "multiple" gives an array
            // even for one pick, ["/data/a.shp"], and without it the answer is the plain string
            // "/data/a.shp".
            if (chosen.isEmpty()) {
                reply = nullptr;
            } else if (bool_option(options, "multiple")) {
                reply = Json::array();
                for (const QString& path : chosen) reply.push_back(path.toStdString());
            } else {
                reply = chosen.front().toStdString();
            }
            respond({true, reply.dump()});
        });
    });
    plugins.add("dialog", "save", [shell](const PluginCall& call) {
        const Json options = options_of(call);
        QTimer::singleShot(0, [shell, options, respond = call.respond] {
            const QString file = QFileDialog::getSaveFileName(shell->window.data(), text_option(options, "title"),
                                                              text_option(options, "defaultPath"), name_filters(options));
            // The user named this file for the page to write: a download may go there.
            if (!file.isEmpty()) shell->context.grant->admit_save_choice(file.toStdString());
            // An empty name means the user cancelled. Going through Json puts the path in quotes
            // and escapes it, so a backslash or quote in a file name still yields valid JSON.
            respond({true, file.isEmpty() ? "null" : Json(file.toStdString()).dump()});
        });
    });
    // Builds the handler for a two-button question; ask and confirm differ just in their standard
    // buttons and share the rest.
    const auto question = [shell](QMessageBox::StandardButton ok, QMessageBox::StandardButton cancel) {
        // The message is checked here, before the timer, because an exception thrown by the
        // handler rejects the call. Thrown from the timer callback, it would reach the event loop
        // instead.
        return [shell, ok, cancel](const PluginCall& call) {
            (void)string_arg(call, "message");
            QTimer::singleShot(0, [shell, args = call.args, respond = call.respond, ok, cancel] {
                respond({true, Json(run_message_box(shell->window.data(), args, ok, cancel)).dump()});
            });
        };
    };
    plugins.add("dialog", "ask", question(QMessageBox::Yes, QMessageBox::No));
    plugins.add("dialog", "confirm", question(QMessageBox::Ok, QMessageBox::Cancel));
    plugins.add("dialog", "message", [shell](const PluginCall& call) {
        (void)string_arg(call, "message");
        QTimer::singleShot(0, [shell, args = call.args, respond = call.respond] {
            // The result is dropped: with one button there is nothing to choose, so the page gets
            // null however the box was closed.
            run_message_box(shell->window.data(), args, QMessageBox::Ok, QMessageBox::NoButton);
            respond({true, "null"});
        });
    });
}

}  // namespace tenurist::shell
