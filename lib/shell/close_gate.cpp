/*
 * Holds back a window close until the page's listeners have been asked. A close request, an
 * answer, a dropped listener, a replaced page and a timeout each feed one poll, and `apply` turns
 * the decisions into actions: start the clock and emit the question, stop the clock, or close the
 * window. Once `released_` is set it stays set, so the next close request passes without a new
 * question.
 */
#include "shell/close_gate.h"

#include <iostream>
#include <string>

namespace tenurist::shell {

using Decision = core::ClosePoll::Decision;

CloseGate::CloseGate(EventHub& events, QObject* parent) : QObject(parent), events_(events) {
    clock_.setSingleShot(true);
    clock_.setInterval(core::kCloseAnswerTimeout);
    connect(&clock_, &QTimer::timeout, this, [this] {
        std::cerr << "tenurist: the page did not answer the close request in time; closing\n";
        apply(poll_.expired(poll_.question()));
    });
    events_.handle_page_event(std::string(core::kCloseAnswerEvent), [this](const Json& payload) { on_answer(payload); });
    // Drops of listeners for other events leave the poll alone.
    events_.set_unlisten_observer([this](const std::string& event, int id) {
        if (event == core::kCloseQuestionEvent) apply(poll_.voter_gone(id));
    });
}

bool CloseGate::may_close() {
    if (released_) return true;
    const Decision decision = poll_.ask(events_.listener_ids(std::string(core::kCloseQuestionEvent)));
    if (decision == Decision::Close) {
        released_ = true;
        return true;
    }
    apply(decision);
    return false;
}

void CloseGate::page_replaced() { apply(poll_.page_gone()); }

void CloseGate::on_answer(const Json& payload) {
    if (!payload.is_object()) return;
    // A missing or non-integer number becomes -1, which names no listener because the hub counts
    // ids from 1.
    const auto number = [&](const char* key) {
        const auto found = payload.find(key);
        return found != payload.end() && found->is_number_integer() ? found->get<int>() : -1;
    };
    const auto answer = payload.find("answer");
    if (answer == payload.end() || !answer->is_string()) return;
    apply(poll_.answer(number("question"), number("listener"), answer->get<std::string>()));
}

void CloseGate::apply(Decision decision) {
    switch (decision) {
        case Decision::Nothing:
            return;
        case Decision::Ask:
            // Starting a running single-shot timer restarts it, so a new question gets the full
            // time.
            clock_.start();
            events_.emit_event(std::string(core::kCloseQuestionEvent),
                               Json{{"question", poll_.question()},
                                    {"timeoutMs", static_cast<long long>(core::kCloseAnswerTimeout.count())}});
            return;
        case Decision::Stay:
            clock_.stop();
            return;
        case Decision::Close:
            clock_.stop();
            // Set before the queued close, whose close event comes back through `may_close` and
            // would otherwise ask the page again.
            released_ = true;
            // Not from inside the web channel's delivery of the answer.
            QTimer::singleShot(0, this, [this] {
                if (window_) window_->close();
            });
            return;
    }
}

}  // namespace tenurist::shell
