#include "core/task_pool.h"

#include <algorithm>

namespace tenurist::core {

TaskPool::TaskPool(unsigned threads) {
    threads = std::max(1u, threads);
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    // At exit nobody waits for a reply any more: tasks not yet started are
    // dropped, and only the ones already running are waited for.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    ready_.notify_all();
    dropped.clear();
    for (auto& worker : workers_) worker.join();
}

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // A task is expected to catch its own failures; this guard only keeps a
        // stray exception from ending the process.
        try {
            task();
        } catch (...) {
        }
    }
}

TaskPool& TaskPool::shared() {
    static TaskPool pool(std::thread::hardware_concurrency());
    return pool;
}

}  // namespace tenurist::core
