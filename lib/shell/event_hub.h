// Page event listeners ("plugin:event|listen") and delivery of events to them,
// whether the page or the shell emits them. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/plugin_host.h"

namespace tenurist::shell {

class Bridge;

class EventHub {
public:
    void set_bridge(Bridge* bridge) { bridge_ = bridge; }

    int listen(std::string event, int handler_id);
    void unlisten(const std::string& event, int event_id);
    // The ids of the page's listeners of `event`, oldest first.
    std::vector<int> listener_ids(const std::string& event) const;
    // Drops every listener: their page has been replaced by a new one, whose
    // callback numbers start anew and would otherwise meet the old ones.
    void forget_listeners() { listeners_.clear(); }
    // Each listener's callback receives {event, id, payload}.
    void emit_event(const std::string& event, const Json& payload);

    void add_commands(PluginHost& plugins);

    // Events the page emits to the host itself: they go to `handler` and to no
    // page listener.
    void handle_page_event(std::string event, std::function<void(const Json& payload)> handler);
    // Called with the event and the id of every listener the page drops.
    void set_unlisten_observer(std::function<void(const std::string& event, int id)> observer) {
        on_unlisten_ = std::move(observer);
    }

private:
    struct Listener {
        int id;
        std::string event;
        int handler;
    };
    Bridge* bridge_ = nullptr;
    std::vector<Listener> listeners_;
    int next_id_ = 1;
    std::map<std::string, std::function<void(const Json&)>, std::less<>> host_events_;
    std::function<void(const std::string&, int)> on_unlisten_;
};

}  // namespace tenurist::shell
