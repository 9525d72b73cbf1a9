// Page event listeners ("plugin:event|listen") and delivery of events to them,
// whether the page or the shell emits them. UI thread only.
#pragma once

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
    // Drops every listener: their page has been replaced by a new one, whose
    // callback numbers start anew and would otherwise meet the old ones.
    void forget_listeners() { listeners_.clear(); }
    // Each listener's callback receives {event, id, payload}.
    void emit_event(const std::string& event, const Json& payload);

    void add_commands(PluginHost& plugins);

private:
    struct Listener {
        int id;
        std::string event;
        int handler;
    };
    Bridge* bridge_ = nullptr;
    std::vector<Listener> listeners_;
    int next_id_ = 1;
};

}  // namespace tenurist::shell
