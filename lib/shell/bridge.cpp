#include "shell/bridge.h"

#include <atomic>
#include <iostream>

#include <QByteArray>
#include <QMetaObject>
#include <QRandomGenerator>

#include "core/command.h"

namespace tenurist::shell {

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

Responder Bridge::responder_for(int call_id) {
    auto route = route_;
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [route, used, call_id](core::Reply reply) {
        if (used->exchange(true)) return;
        std::lock_guard lock(route->mutex);
        Bridge* bridge = route->bridge;
        if (!bridge) return;  // the window is gone; nobody waits for this reply
        // Queued even on the UI thread, so that a plugin answering at once never
        // re-enters the web channel while it is still delivering the call.
        QMetaObject::invokeMethod(
            bridge,
            [bridge, call_id, reply = std::move(reply)] {
                emit bridge->settled(call_id, reply.ok, QString::fromStdString(reply.json));
            },
            Qt::QueuedConnection);
    };
}

void Bridge::invoke(const QString& command, const QString& payload, bool bytes, const QString& key, int call_id) {
    if (key.toStdString() != invoke_key_) {
        std::cerr << "tenurist: dropped a call of " << command.toStdString() << " with a wrong invoke key\n";
        return;
    }
    const std::string name = command.toStdString();
    Responder respond = responder_for(call_id);
    if (serving_app_origin_ && !serving_app_origin_()) {
        respond({false, core::Grant::refused_text(name)});
        return;
    }

    core::Payload arguments;
    if (bytes) {
        const QByteArray raw = QByteArray::fromBase64(payload.toLatin1());
        arguments = core::Bytes(raw.begin(), raw.end());
    } else {
        arguments = Json::parse(payload.toStdString(), nullptr, /*allow_exceptions=*/false);
        if (std::get<Json>(arguments).is_discarded()) {
            respond({false, "invalid JSON arguments for command " + name});
            return;
        }
    }

    if (name.rfind("plugin:", 0) == 0) {
        if (!grant_.allows(name)) {
            respond({false, core::Grant::refused_text(name)});
            return;
        }
        Json args = bytes ? Json() : std::move(std::get<Json>(arguments));
        plugins_.call(name, std::move(args), std::move(respond));
        return;
    }

    Responder fallback = respond;
    if (!core::dispatch_command(core::CommandRequest{name, std::move(arguments), std::move(respond)})) {
        fallback({false, core::not_found_text(name)});
    }
}

void Bridge::run_callback(int handler_id, const Json& payload) {
    emit callback(handler_id, QString::fromStdString(payload.dump()));
}

std::string make_invoke_key() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

}  // namespace tenurist::shell
