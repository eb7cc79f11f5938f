#include "app/runtime/worker_pool.h"

#include "app/runtime/data_folder.h"
#include "core/background/job.h"
#include "core/background/thread.h"

namespace tevra::app {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A task still running may queue more work and so start another worker: take the workers
    // out one at a time under the lock instead of walking a list that can grow meanwhile.
    for (;;) {
        std::jthread worker;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (threads_.empty()) break;
            worker = std::move(threads_.back());
            threads_.pop_back();
        }
        worker.join();
    }
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        queue_.push_back(std::move(task));
        // Idle workers will each take one queued task; start another only when there are fewer
        // idle workers than tasks waiting.
        if (idle_ < queue_.size() && threads_.size() < max_threads_) {
            threads_.push_back(core::start_guarded_thread("a worker", activity_log(),
                                                          [this](std::stop_token) { run(); }));
        }
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping and nothing left
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // A task that throws is logged; the worker goes on with the next one.
        core::guard_thread_entry("a background task", activity_log(), task);
        lock.lock();
    }
}

}  // namespace tevra::app
