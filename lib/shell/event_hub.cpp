/*
 * Keeps the page's event listeners and routes events to them through the bridge. The page reaches
 * it by plugin commands, while the shell calls `emit_event` directly. An event the page emits goes
 * either to the host handler registered under its name or to the page's listeners, but not to
 * both.
 */
#include "shell/event_hub.h"

#include <algorithm>

#include "shell/bridge.h"

namespace tenurist::shell {

int EventHub::listen(std::string event, int handler_id) {
    // Ids go on counting when listeners are dropped or forgotten, so an old id can't match a newer
    // listener.
    const int id = next_id_++;
    listeners_.push_back({id, std::move(event), handler_id});
    return id;
}

void EventHub::unlisten(const std::string& event, int event_id) {
    // Both id and event must match; otherwise nothing is removed and the observer stays silent.
    const auto removed =
        std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
    // Told after the removal, so an observer that asks for `listener_ids` no longer finds this
    // one.
    if (removed && on_unlisten_) on_unlisten_(event, event_id);
}

std::vector<int> EventHub::listener_ids(const std::string& event) const {
    std::vector<int> ids;
    for (const auto& listener : listeners_) {
        if (listener.event == event) ids.push_back(listener.id);
    }
    return ids;
}

void EventHub::handle_page_event(std::string event, std::function<void(const Json&)> handler) {
    host_events_[std::move(event)] = std::move(handler);
}

void EventHub::emit_event(const std::string& event, const Json& payload) {
    // Without a bridge the event is lost, not queued.
    if (!bridge_) return;
    // A callback may unlisten while we deliver, so deliver to a snapshot.
    const auto snapshot = listeners_;
    for (const auto& listener : snapshot) {
        if (listener.event != event) continue;
        bridge_->run_callback(listener.handler, Json{{"event", event}, {"id", listener.id}, {"payload", payload}});
    }
}

namespace {

// Accepts only JSON integers: 3 passes, while 3.0 and "3" are refused with the invalid-arguments
// code.
int int_arg(const PluginCall& call, std::string_view key) {
    const Json& value = required_arg(call, key);
    if (!value.is_number_integer()) {
        throw PluginError("invalid args `" + std::string(key) + "` for command `" + call.command +
                          "`: invalid type: " + value.type_name() + ", expected an integer", core::failure::kInvalidArgs);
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
        const std::string event = string_arg(call, "event");
        // The lookup happens at each call, so a host handler registered after `add_commands` still
        // takes effect.
        if (const auto host = host_events_.find(event); host != host_events_.end()) {
            host->second(payload ? *payload : Json());
        } else {
            emit_event(event, payload ? *payload : Json());
        }
        // Resolves only after delivery; if a handler throws, this is skipped and
        // `PluginHost::call` rejects the call instead.
        call.resolve(nullptr);
    };
    plugins.add("event", "emit", emit_command);
    // One window with one web view: every target is this page.
    plugins.add("event", "emit_to", emit_command);
}

}  // namespace tenurist::shell
