// Closing the window asks the page first. Every page listener of the close
// question is a voter that answers "close" or "stay": one "stay" keeps the
// window open, and the window closes once every voter said "close". A page
// that does not answer within the bound (hung, crashed, or asking its user
// for too long) is not waited for: what it holds must survive a close anyway.
#pragma once

#include <chrono>
#include <set>
#include <string_view>
#include <vector>

namespace tenurist::core {

// The events of the protocol. The host emits the question to the page's
// listeners with {question, timeoutMs}; the page emits its answer with
// {question, listener, answer}, where `listener` is the id its listener
// received the question with and `answer` is "close" or "stay".
inline constexpr std::string_view kCloseQuestionEvent = "tenurist://close-requested";
inline constexpr std::string_view kCloseAnswerEvent = "tenurist://close-answer";
inline constexpr std::chrono::milliseconds kCloseAnswerTimeout{15000};

class ClosePoll {
public:
    enum class Decision {
        Nothing,  // no change: keep waiting, or an answer nobody asked for
        Ask,      // a new question is open: send it and start the clock
        Close,    // close the window now
        Stay,     // the page keeps the window; the question is over
    };

    // A close request. With no voters the window closes at once; while a
    // question is open a further request changes nothing.
    Decision ask(const std::vector<int>& voters);
    Decision answer(int question, int voter, std::string_view answer);
    // A voter stopped listening; it no longer holds the window.
    Decision voter_gone(int voter);
    Decision expired(int question);
    // The page that was asked has been replaced, and with it what it held.
    Decision page_gone();

    bool open() const { return open_; }
    int question() const { return question_; }

private:
    Decision settle_if_done();

    bool open_ = false;
    int question_ = 0;
    std::set<int> waiting_;
};

}  // namespace tenurist::core
