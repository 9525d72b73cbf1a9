// The object the page talks to over QWebChannel ("tenurist"). Every call carries
// the run's invoke key; host commands go to the core dispatcher, plugin commands
// through the grant to the plugin table. Replies may come from worker threads and
// are posted to the UI thread, where each settles its page promise once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QString>

#include "core/grant.h"
#include "shell/plugin_host.h"

namespace tenurist::shell {

class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(std::string invoke_key, const core::Grant& grant, const PluginHost& plugins, QObject* parent = nullptr);
    ~Bridge() override;

    // Tells whether the window shows the application's own origin. The grant
    // gives no other origin anything, so while it is false every call is refused.
    void set_origin_check(std::function<bool()> serving_app_origin) { serving_app_origin_ = std::move(serving_app_origin); }

    // Runs the page callback `handler_id` with `payload` (UI thread only).
    void run_callback(int handler_id, const Json& payload);

public slots:
    void invoke(const QString& command, const QString& payload, bool bytes, const QString& key, int call_id);

signals:
    void settled(int callId, bool ok, const QString& text);
    void callback(int handlerId, const QString& json);

private:
    // Shared with responders that may outlive the bridge; cleared when it goes.
    struct Route {
        std::mutex mutex;
        Bridge* bridge = nullptr;
    };

    Responder responder_for(int call_id);

    std::string invoke_key_;
    const core::Grant& grant_;
    const PluginHost& plugins_;
    std::shared_ptr<Route> route_;
    std::function<bool()> serving_app_origin_;
};

// 32 random bytes from the system's CSPRNG, as hex.
std::string make_invoke_key();

}  // namespace tenurist::shell
