// The pool of worker threads that runs asynchronous commands and other blocking work away from the
// event loop. It grows by one thread whenever a task arrives and no worker is idle, up to a limit,
// so a long wait (a folder dialog, a connection test) never keeps another task from starting
// while threads remain. `submit` may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tevra::app {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads = 64);
    // Lets the queued tasks finish, then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `task`. An exception a task throws is written to the activity log; wrap a task to
    // report its failure to its caller too.
    void submit(std::function<void()> task);

private:
    void run();

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::jthread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace tevra::app
