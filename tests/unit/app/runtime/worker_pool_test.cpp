// The worker pool under load from several threads: every task runs once, tasks that wait do not
// keep others from starting while the limit allows, and closing the pool lets queued tasks (and
// the tasks they queue in turn) finish.
#include "app/runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tevra::app {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, TasksFromManyThreadsEachRunOnce) {
    std::vector<std::atomic<int>> runs(1600);
    {
        WorkerPool pool(4);
        std::vector<std::thread> submitters;
        for (int s = 0; s < 8; ++s) {
            submitters.emplace_back([&, s] {
                for (int i = 0; i < 200; ++i) {
                    pool.submit(
                        [&runs, at = s * 200 + i] { runs[static_cast<std::size_t>(at)]++; });
                }
            });
        }
        for (auto& t : submitters) t.join();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
}

TEST(WorkerPool, AWaitingTaskDoesNotHoldUpTheNext) {
    WorkerPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<bool> second_ran{false};
    pool.submit([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    pool.submit([&] { second_ran = true; });
    for (int i = 0; i < 5000 && !second_ran; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(second_ran);
    release = true;
}

TEST(WorkerPool, ClosingLetsTasksQueuedByRunningTasksFinish) {
    std::atomic<int> followers{0};
    {
        WorkerPool pool(8);
        // The pool is being closed while this task queues more work, which needs more workers.
        pool.submit([&] {
            std::this_thread::sleep_for(100ms);
            for (int i = 0; i < 40; ++i) {
                pool.submit([&] {
                    std::this_thread::sleep_for(5ms);
                    ++followers;
                });
            }
        });
    }
    EXPECT_EQ(followers.load(), 40);
}

}  // namespace
}  // namespace tevra::app
