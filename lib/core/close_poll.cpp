/*
 * Tracks one close question at a time: ask opens it, and answers, departures, a timeout or a page
 * change end it. Calls that arrive with no open question, or with an old number, give Nothing, so
 * late events are harmless to the state.
 */
#include "core/close_poll.h"

namespace tenurist::core {

ClosePoll::Decision ClosePoll::ask(const std::vector<int>& voters) {
    if (open_) return Decision::Nothing;
    if (voters.empty()) return Decision::Close;
    open_ = true;
    ++question_;
    // The set drops duplicate ids, so a voter listed twice owes one answer.
    waiting_ = std::set<int>(voters.begin(), voters.end());
    return Decision::Ask;
}

ClosePoll::Decision ClosePoll::answer(int question, int voter, std::string_view answer) {
    if (!open_ || question != question_ || !waiting_.contains(voter)) return Decision::Nothing;
    if (answer == "stay") {
        open_ = false;
        waiting_.clear();
        return Decision::Stay;
    }
    if (answer != "close") return Decision::Nothing;
    // Once erased, a voter cannot change to "stay" later.
    waiting_.erase(voter);
    return settle_if_done();
}

ClosePoll::Decision ClosePoll::voter_gone(int voter) {
    if (!open_ || waiting_.erase(voter) == 0) return Decision::Nothing;
    return settle_if_done();
}

ClosePoll::Decision ClosePoll::expired(int question) {
    if (!open_ || question != question_) return Decision::Nothing;
    open_ = false;
    waiting_.clear();
    return Decision::Close;
}

ClosePoll::Decision ClosePoll::page_gone() { return expired(question_); }

ClosePoll::Decision ClosePoll::settle_if_done() {
    if (!waiting_.empty()) return Decision::Nothing;
    open_ = false;
    return Decision::Close;
}

}  // namespace tenurist::core
