// The object the page talks to over QWebChannel ("tenurist"). Every call carries
// the run's invoke key; host commands go to the core dispatcher, plugin commands
// through the grant to the plugin table. Replies may come from worker threads and
// are posted to the UI thread, where each settles its page promise once.
//
// Each page load names itself with a fresh random page id (`attach`). Call ids
// and callback ids start anew with every load, so replies and callbacks carry
// the page id they belong to, and a page settles only its own; calls of a page
// that is gone are dropped, and so are its event listeners.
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

    // Called when a new page attaches, after which every earlier page is gone.
    void set_page_change_handler(std::function<void()> on_new_page) { on_new_page_ = std::move(on_new_page); }

    // Runs the current page's callback `handler_id` with `payload` (UI thread only).
    void run_callback(int handler_id, const Json& payload);

    const std::string& current_page() const { return current_page_; }

public slots:
    // The first message of every page load, before any of its calls.
    void attach(const QString& key, const QString& page);
    void invoke(const QString& command, const QString& payload, bool bytes, const QString& key, const QString& page,
                int call_id);

signals:
    void settled(const QString& page, int callId, bool ok, const QString& text);
    void callback(const QString& page, int handlerId, const QString& json);

private:
    // Shared with responders that may outlive the bridge; cleared when it goes.
    struct Route {
        std::mutex mutex;
        Bridge* bridge = nullptr;
    };

    Responder responder_for(const std::string& page, int call_id);
    bool key_matches(const QString& key, const QString& what) const;

    std::string invoke_key_;
    const core::Grant& grant_;
    const PluginHost& plugins_;
    std::shared_ptr<Route> route_;
    std::function<bool()> serving_app_origin_;
    std::function<void()> on_new_page_;
    std::string current_page_;
};

// What the page's promise settles with: the reply's JSON text, or for a
// failure the JSON object {code, message}.
std::string settled_text(const core::Reply& reply);

// 32 random bytes from the system's CSPRNG, as hex.
std::string make_invoke_key();

}  // namespace tenurist::shell
