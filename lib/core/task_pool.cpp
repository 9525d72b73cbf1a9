#include "core/task_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tenurist::core {

TaskPool::TaskPool(unsigned core_threads, unsigned max_threads, std::chrono::milliseconds idle_retire)
    : core_threads_(std::max(1u, core_threads)),
      max_threads_(std::max(core_threads_, max_threads)),
      idle_retire_(idle_retire) {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < core_threads_; ++i) start_worker();
}

TaskPool::~TaskPool() {
    // Tasks not yet started are dropped; only the ones already running are waited for.
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    ready_.notify_all();
    all_ended_.wait(lock, [this] { return live_ == 0; });
}

void TaskPool::start_worker() {
    try {
        // Detached: a worker stuck in a native call must never hold up the
        // thread that ends the program.
        std::thread([this] { work(); }).detach();
        ++live_;
    } catch (const std::system_error&) {
        // Out of threads: the task waits for a worker that is already there.
    }
}

void TaskPool::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && live_ < max_threads_) start_worker();
    ready_.notify_one();
}

unsigned TaskPool::thread_count() {
    std::lock_guard lock(mutex_);
    return live_;
}

void TaskPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool has_work = ready_.wait_for(lock, idle_retire_, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        const bool retire = !has_work && live_ > core_threads_;
        if (queue_.empty() && (stopping_ || retire)) break;
        if (queue_.empty()) continue;
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // A task is expected to catch its own failures; this guard only keeps a
        // stray exception from ending the process.
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
    }
    // Notified under the lock, so the destructor cannot finish before this
    // worker has let go of the pool.
    if (--live_ == 0) all_ended_.notify_all();
}

TaskPool& TaskPool::shared() {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    // Never destroyed, see the destructor.
    static TaskPool* pool = new TaskPool(hardware, std::max(64u, 4 * hardware));
    return *pool;
}

}  // namespace tenurist::core
