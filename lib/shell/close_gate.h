// Holds the window's close until the page has answered the close question
// (core/close_poll.h), or until the answer is overdue. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/close_poll.h"
#include "shell/event_hub.h"

namespace tenurist::shell {

class CloseGate : public QObject {
    Q_OBJECT
public:
    explicit CloseGate(EventHub& events, QObject* parent = nullptr);

    void set_window(QWidget* window) { window_ = window; }
    // From the window's close event: true when it may close now; otherwise
    // the page has been asked and the window closes again once it agrees.
    bool may_close();
    // The page was replaced by a new one (a reload or a navigation).
    void page_replaced();

private:
    void apply(core::ClosePoll::Decision decision);
    void on_answer(const Json& payload);

    EventHub& events_;
    core::ClosePoll poll_;
    QTimer clock_;
    QPointer<QWidget> window_;
    bool released_ = false;
};

}  // namespace tenurist::shell
