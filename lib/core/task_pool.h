// The worker pool on which host commands run, created on first use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tenurist::core {

// A pool that keeps `core_threads` workers and, while every worker is busy,
// starts more (up to `max_threads`) so that calls stuck in the native library
// do not keep quick ones waiting; the extra workers end after `idle_retire`
// without work.
class TaskPool {
public:
    TaskPool(unsigned core_threads, unsigned max_threads,
             std::chrono::milliseconds idle_retire = std::chrono::seconds(30));
    // Drops what has not started and waits for the running tasks. The shared
    // pool is never destroyed: the program ends without waiting for its tasks.
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task; no handle is kept, the task owns what it needs.
    void post(std::function<void()> task);
    // Workers alive now.
    unsigned thread_count();
    unsigned max_threads() const { return max_threads_; }

    // The process-wide pool: one core worker per hardware thread.
    static TaskPool& shared();

private:
    void start_worker();  // mutex_ held
    void work();

    const unsigned core_threads_;
    const unsigned max_threads_;
    const std::chrono::milliseconds idle_retire_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable all_ended_;
    std::deque<std::function<void()>> queue_;
    unsigned live_ = 0;
    unsigned idle_ = 0;
    bool stopping_ = false;
};

}  // namespace tenurist::core
