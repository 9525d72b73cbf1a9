#include "shell/bridge.h"

#include <atomic>
#include <iostream>

#include <QByteArray>
#include <QMetaObject>
#include <QRandomGenerator>

#include "core/command.h"
#include "core/json_limits.h"

namespace tenurist::shell {

std::string settled_text(const core::Reply& reply) {
    if (reply.ok) return reply.json;
    const std::string_view code = reply.code.empty() ? core::failure::kFailed : std::string_view(reply.code);
    return reply_json(Json{{"code", code}, {"message", reply.json}});
}

Bridge::Bridge(std::string invoke_key, const core::Grant& grant, const PluginHost& plugins, QObject* parent)
    : QObject(parent),
      invoke_key_(std::move(invoke_key)),
      grant_(grant),
      plugins_(plugins),
      route_(std::make_shared<Route>()) {
    route_->bridge = this;
}

Bridge::~Bridge() {
    std::lock_guard lock(route_->mutex);
    route_->bridge = nullptr;
}

Responder Bridge::responder_for(const std::string& page, int call_id) {
    auto route = route_;
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [route, used, page = QString::fromStdString(page), call_id](core::Reply reply) {
        if (used->exchange(true)) return;
        std::lock_guard lock(route->mutex);
        Bridge* bridge = route->bridge;
        if (!bridge) return;  // the window is gone; nobody waits for this reply
        // Queued even on the UI thread, so that a plugin answering at once never
        // re-enters the web channel while it is still delivering the call.
        QMetaObject::invokeMethod(
            bridge,
            [bridge, page, call_id, reply = std::move(reply)] {
                // The page that made the call may be gone; the page now shown
                // drops a reply that is not its own.
                emit bridge->settled(page, call_id, reply.ok, QString::fromStdString(settled_text(reply)));
            },
            Qt::QueuedConnection);
    };
}

bool Bridge::key_matches(const QString& key, const QString& what) const {
    if (key.toStdString() == invoke_key_) return true;
    std::cerr << "tenurist: dropped " << what.toStdString() << " with a wrong invoke key\n";
    return false;
}

void Bridge::attach(const QString& key, const QString& page) {
    if (!key_matches(key, QStringLiteral("a page attach")) || page.isEmpty()) return;
    const std::string id = page.toStdString();
    if (id == current_page_) return;
    current_page_ = id;
    if (on_new_page_) on_new_page_();
}

void Bridge::invoke(const QString& command, const QString& payload, bool bytes, const QString& key, const QString& page,
                    int call_id) {
    if (!key_matches(key, "a call of " + command)) return;
    // A call still in transit from a page that has been replaced: its page
    // can no longer take the answer.
    if (current_page_.empty() || page.toStdString() != current_page_) return;
    const std::string name = command.toStdString();
    Responder respond = responder_for(current_page_, call_id);
    if (serving_app_origin_ && !serving_app_origin_()) {
        respond(core::failure_reply(core::failure::kNotAllowed, core::Grant::refused_text(name)));
        return;
    }

    core::Payload arguments;
    if (bytes) {
        const QByteArray raw = QByteArray::fromBase64(payload.toLatin1());
        arguments = core::Bytes(raw.begin(), raw.end());
    } else {
        arguments = core::JsonText{payload.toStdString()};
    }

    if (name.rfind("plugin:", 0) == 0) {
        if (!grant_.allows(name)) {
            respond(core::failure_reply(core::failure::kNotAllowed, core::Grant::refused_text(name)));
            return;
        }
        // Plugin commands run here on the UI thread; their arguments are small.
        Json args;
        if (const auto* text = std::get_if<core::JsonText>(&arguments)) {
            std::string error;
            auto parsed = core::parse_untrusted_json(text->text, error);
            if (!parsed) {
                respond(core::failure_reply(core::failure::kInvalidArgs,
                                            "invalid JSON arguments for command " + name + ": " + error));
                return;
            }
            args = std::move(*parsed);
        }
        plugins_.call(name, std::move(args), std::move(respond));
        return;
    }

    // Host commands read their arguments on the worker.
    Responder fallback = respond;
    if (!core::dispatch_command(core::CommandRequest{name, std::move(arguments), std::move(respond)})) {
        fallback(core::failure_reply(core::failure::kNotFound, core::not_found_text(name)));
    }
}

void Bridge::run_callback(int handler_id, const Json& payload) {
    emit callback(QString::fromStdString(current_page_), handler_id, QString::fromStdString(reply_json(payload)));
}

std::string make_invoke_key() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

}  // namespace tenurist::shell
