/*
 * Owns the room feature threads. Each start first reaps the threads whose done flag is set, then
 * starts a guarded thread whose wrapper sets that flag however the body ends. The destructor takes
 * the whole list out under the lock, asks each thread to stop, and lets the jthreads join as the
 * local list is destroyed.
 */
#include "app/rooms/rooms_state.h"

#include "app/runtime/data_folder.h"
#include "core/background/thread.h"

namespace tevra::app {

RoomsState::~RoomsState() {
    // The list is moved out under the lock, so the joins at the end of the scope happen with the
    // lock released.
    std::list<Running> threads;
    {
        std::lock_guard<std::mutex> g(threads_lock_);
        threads.swap(threads_);
    }
    for (auto& r : threads) r.thread.request_stop();
    // jthread joins as the list goes.
}

void RoomsState::start_thread(std::function<void(std::stop_token)> body) {
    std::lock_guard<std::mutex> g(threads_lock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
        // A set flag means the body has finished, so this join only waits for the thread's last
        // steps.
        if (it->done->load()) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto thread = core::start_guarded_thread("a room feature", activity_log(),
                                             [body = std::move(body), done](std::stop_token stop) {
                                                 // Marked done however the body ends, so the next
                                                 // start reaps it.
                                                 struct MarkDone {
                                                     std::atomic<bool>& done;
                                                     ~MarkDone() { done.store(true); }
                                                 } mark{*done};
                                                 body(stop);
                                             });
    threads_.push_back(Running{std::move(thread), done});
}

}  // namespace tevra::app
