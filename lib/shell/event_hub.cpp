#include "shell/event_hub.h"

#include <algorithm>

#include "shell/bridge.h"

namespace tenurist::shell {

int EventHub::listen(std::string event, int handler_id) {
    const int id = next_id_++;
    listeners_.push_back({id, std::move(event), handler_id});
    return id;
}

void EventHub::unlisten(const std::string& event, int event_id) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

void EventHub::emit_event(const std::string& event, const Json& payload) {
    if (!bridge_) return;
    // A callback may unlisten while we deliver, so deliver to a snapshot.
    const auto snapshot = listeners_;
    for (const auto& listener : snapshot) {
        if (listener.event != event) continue;
        bridge_->run_callback(listener.handler, Json{{"event", event}, {"id", listener.id}, {"payload", payload}});
    }
}

namespace {

int int_arg(const PluginCall& call, std::string_view key) {
    const Json& value = required_arg(call, key);
    if (!value.is_number_integer()) {
        throw PluginError("invalid args `" + std::string(key) + "` for command `" + call.command +
                          "`: invalid type: " + value.type_name() + ", expected an integer");
    }
    return value.get<int>();
}

}  // namespace

void EventHub::add_commands(PluginHost& plugins) {
    plugins.add("event", "listen", [this](const PluginCall& call) {
        call.resolve(listen(string_arg(call, "event"), int_arg(call, "handler")));
    });
    plugins.add("event", "unlisten", [this](const PluginCall& call) {
        unlisten(string_arg(call, "event"), int_arg(call, "eventId"));
        call.resolve(nullptr);
    });
    const auto emit_command = [this](const PluginCall& call) {
        const Json* payload = optional_arg(call, "payload");
        emit_event(string_arg(call, "event"), payload ? *payload : Json());
        call.resolve(nullptr);
    };
    plugins.add("event", "emit", emit_command);
    // One window with one web view: every target is this page.
    plugins.add("event", "emit_to", emit_command);
}

}  // namespace tenurist::shell
