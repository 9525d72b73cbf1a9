/*
 * Holds pool workers on a shared future the test controls, then looks at which tasks ran and how
 * many threads exist before and after the release. The release must be set before the pool is
 * destroyed, because the destructor waits for running tasks.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/task_pool.h"

namespace tenurist::core {
namespace {

using namespace std::chrono_literals;

// The waits are bounded only so that a starved task fails the test instead of hanging it.
TEST(TaskPool, QuickTasksRunWhileEveryCoreWorkerIsStuck) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished{0};
    {
        // Nine workers are needed, eight for the blocked tasks and one for the quick one; starting
        // from two, the limit of 16 leaves room for that growth.
        TaskPool pool(2, 16);
        for (int i = 0; i < 8; ++i) {
            pool.post([released, &finished] {
                released.wait();
                ++finished;
            });
        }
        std::promise<void> quick;
        auto quick_done = quick.get_future();
        pool.post([&quick] { quick.set_value(); });
        EXPECT_EQ(quick_done.wait_for(10s), std::future_status::ready) << "a quick task waited behind stuck ones";
        EXPECT_LE(pool.thread_count(), 16u);
        EXPECT_EQ(finished.load(), 0);
        // Tasks are taken in order, so once the quick one has run, all eight have left the queue
        // and the destructor drops none of them.
        release.set_value();
    }
    // The pool's end waits for the tasks that were running.
    EXPECT_EQ(finished.load(), 8);
}

TEST(TaskPool, NeverGrowsPastItsLimitAndQueuesTheRest) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TaskPool pool(1, 3);
    std::atomic<int> started{0};
    for (int i = 0; i < 6; ++i) {
        pool.post([released, &started] {
            ++started;
            released.wait();
        });
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (started.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    // Gives a wrongly started fourth task time to show up before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(pool.thread_count(), 3u);
    // Once released, the three workers finish and take the three queued tasks, bringing started to
    // 6.
    release.set_value();
    while (started.load() < 6 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(started.load(), 6);
}

TEST(TaskPool, ExtraWorkersEndWhenIdle) {
    TaskPool pool(1, 4, 20ms);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 4; ++i) pool.post([released] { released.wait(); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (pool.thread_count() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(pool.thread_count(), 4u);
    // Workers that then find no work for 20 ms end, as long as more than the one core worker is
    // alive.
    release.set_value();
    while (pool.thread_count() > 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace tenurist::core
