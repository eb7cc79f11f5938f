/*
 * A mutex-guarded deque of tasks with a condition variable, where quitting_ ends run and closes
 * post.
 */
#include "shell/event_loop.h"

namespace tevra::shell {

void EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (quitting_) return;
        tasks_.push_back(std::move(task));
    }
    // Notifying after the lock is released lets the woken run thread take the mutex at once.
    wake_.notify_one();
}

void EventLoop::quit() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        quitting_ = true;
    }
    // Pending tasks are not run: once quitting_ is set, run returns at its next check.
    wake_.notify_all();
}

void EventLoop::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The predicate guards against spurious wakeups, and quitting_ is checked before any task.
        wake_.wait(lock, [this] { return quitting_ || !tasks_.empty(); });
        if (quitting_) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // The task runs without the lock, so it and other threads can call post or quit without
        // deadlock.
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace tevra::shell
