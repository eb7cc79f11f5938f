// A plain event loop for a thread that owns it: tasks posted from any thread run in order on the
// thread that called `run`, until `quit`. The headless bridge runs its synchronous commands here,
// as the desktop program runs them on the GTK main loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tevra::shell {

class EventLoop {
public:
    // Any thread. Tasks posted after `quit` are dropped.
    void post(std::function<void()> task);
    // Any thread: `run` returns after the task now running.
    void quit();
    // Runs tasks until `quit`.
    void run();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
};

}  // namespace tevra::shell
