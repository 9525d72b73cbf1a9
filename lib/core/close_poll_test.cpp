/*
 * Runs ClosePoll through scripted event sequences and checks the decision after every step. The
 * helpers ask, vote, gone, expire and page_gone each pack one call and its expected decision into
 * a Step, and a Case strings steps together. The single test plays each case on its own poll.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/close_poll.h"

namespace tenurist::core {
namespace {

using D = ClosePoll::Decision;

// One step of a close request's life and the decision it must give. Answers
// are for the open question unless `question` says otherwise (0 = current).
struct Step {
    // Appears only in the failure message, to tell which step went wrong.
    std::string what;
    std::function<D(ClosePoll&)> act;
    D expected;
};

Step ask(std::vector<int> voters, D expected) {
    return {"ask", [voters](ClosePoll& p) { return p.ask(voters); }, expected};
}
// The lambda reads p.question() when the step runs, because the number is not known while the
// table is built. After a second ask the question is 2, so an offset of -1 answers question 1.
Step vote(int voter, std::string answer, D expected, int question_offset = 0) {
    return {"answer " + answer + " from " + std::to_string(voter),
            [=](ClosePoll& p) { return p.answer(p.question() + question_offset, voter, answer); }, expected};
}
Step gone(int voter, D expected) {
    return {"voter gone", [voter](ClosePoll& p) { return p.voter_gone(voter); }, expected};
}
// Uses the same offset to stand for a clock started for an earlier question.
Step expire(D expected, int question_offset = 0) {
    return {"expired", [=](ClosePoll& p) { return p.expired(p.question() + question_offset); }, expected};
}
Step page_gone(D expected) {
    return {"page gone", [](ClosePoll& p) { return p.page_gone(); }, expected};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(ClosePoll, DecidesEachRequestFromTheAnswers) {
    // The number stays the same after a question ends, so an answer or expiry with offset 0 after
    // "stay" is turned away because the poll is closed, not because the number is old. The cases
    // with offset -1 ask twice first, which leaves the number as the only reason to ignore the
    // event.
    const std::vector<Case> cases = {
        {"no listener: closes at once", {ask({}, D::Close)}},
        {"one close", {ask({4}, D::Ask), vote(4, "close", D::Close)}},
        {"every listener must agree", {ask({4, 5}, D::Ask), vote(4, "close", D::Nothing), vote(5, "close", D::Close)}},
        {"one stay keeps the window", {ask({4, 5}, D::Ask), vote(5, "stay", D::Stay), vote(4, "close", D::Nothing)}},
        {"a stay after agreement has nothing to undo", {ask({4}, D::Ask), vote(4, "close", D::Close), vote(4, "stay", D::Nothing)}},
        {"a second request while asking starts nothing", {ask({4}, D::Ask), ask({4}, D::Nothing), vote(4, "close", D::Close)}},
        {"after a stay the next request asks anew", {ask({4}, D::Ask), vote(4, "stay", D::Stay), ask({4}, D::Ask), vote(4, "close", D::Close)}},
        {"an answer to an earlier question is ignored",
         {ask({4}, D::Ask), vote(4, "stay", D::Stay), ask({4}, D::Ask), vote(4, "close", D::Nothing, -1), vote(4, "close", D::Close)}},
        {"a stranger's answer is ignored", {ask({4}, D::Ask), vote(9, "close", D::Nothing), vote(9, "stay", D::Nothing)}},
        {"an unknown answer is no answer", {ask({4}, D::Ask), vote(4, "maybe", D::Nothing), vote(4, "close", D::Close)}},
        {"a listener that leaves no longer holds the window", {ask({4, 5}, D::Ask), vote(4, "close", D::Nothing), gone(5, D::Close)}},
        {"silence closes when the time is up", {ask({4}, D::Ask), expire(D::Close), vote(4, "stay", D::Nothing)}},
        {"an old clock does not close a newer question",
         {ask({4}, D::Ask), vote(4, "stay", D::Stay), ask({4}, D::Ask), expire(D::Nothing, -1), vote(4, "close", D::Close)}},
        {"the clock of an answered question does nothing", {ask({4}, D::Ask), vote(4, "stay", D::Stay), expire(D::Nothing)}},
        {"a replaced page closes an open question", {ask({4}, D::Ask), page_gone(D::Close)}},
        {"a replaced page without a question changes nothing", {page_gone(D::Nothing), gone(4, D::Nothing)}},
    };
    for (const Case& c : cases) {
        // A new poll per case keeps an open question from leaking into the next one.
        ClosePoll poll;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Later steps still run after a mismatch, so one wrong decision may report several
            // failures.
            EXPECT_EQ(c.steps[i].act(poll), c.steps[i].expected) << c.name << ", step " << i + 1 << " (" << c.steps[i].what << ")";
        }
    }
}

}  // namespace
}  // namespace tenurist::core
