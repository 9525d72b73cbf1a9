// The worker pool on which host commands run, created on first use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tenurist::core {

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    // Drops what has not started and waits for the running tasks.
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task; no handle is kept, the task owns what it needs.
    void post(std::function<void()> task);
    unsigned thread_count() const { return static_cast<unsigned>(workers_.size()); }

    // The process-wide pool, one worker per hardware thread.
    static TaskPool& shared();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tenurist::core
