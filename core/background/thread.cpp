/*
 * Catches anything a piece of work throws and turns it into a text of the form "{what}: unexpected
 * failure: {reason}". That text goes to an optional log and, for work that answers a Status, comes
 * back as an Error. Threads run on a std::jthread whose lambda owns the name, the log and the
 * body, so these live exactly as long as the thread.
 */
#include "core/background/thread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace tevra::core {

namespace {

// Swallows a failure of the sink as well, so the noexcept callers below never end the program
// because logging failed.
void write_log(const LogSink& log, const std::string& text) noexcept {
    if (!log) return;
    try {
        log(text);
    } catch (...) {
        // The log itself failed: the text still reaches the caller as the error.
    }
}

}  // namespace

std::string unexpected_failure_text(std::string_view what, const std::exception_ptr& error) {
    std::string reason = "unknown exception";
    try {
        // The exception is rethrown only to read e.what(); a null pointer or a thrown
        // non-std::exception leaves "unknown exception". Example: std::runtime_error("disk full")
        // escaping "the news feed" gives "the news feed: unexpected failure: disk full".
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    return std::string(what) + ": unexpected failure: " + reason;
}

Status run_guarded(std::string_view what, const LogSink& log,
                   const std::function<Status()>& work) noexcept {
    try {
        return work();
    } catch (...) {
        // Building the text can throw by itself (allocation), so a fixed text is the last answer.
        try {
            std::string text = unexpected_failure_text(what, std::current_exception());
            write_log(log, text);
            return Error::other(std::move(text));
        } catch (...) {
            return Error::other("unexpected failure");
        }
    }
}

void guard_thread_entry(std::string_view what, const LogSink& log,
                        const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (...) {
        try {
            write_log(log, unexpected_failure_text(what, std::current_exception()));
        } catch (...) {
        }
    }
}

std::jthread start_guarded_thread(std::string what, LogSink log,
                                  std::function<void(std::stop_token)> body) {
    return std::jthread([what = std::move(what), log = std::move(log),
                         body = std::move(body)](std::stop_token stop) {
        // Capturing by reference holds because guard_thread_entry runs the body before this lambda
        // returns.
        guard_thread_entry(what, log, [&] { body(stop); });
    });
}

bool wait_or_stop(std::stop_token stop, std::chrono::milliseconds period) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock lock(m);
    // Nothing but the stop wakes it early; the predicate keeps a spurious wake-up waiting.
    wake.wait_for(lock, stop, period, [] { return false; });
    // After a plain timeout no stop is requested, so the answer is true: go on.
    return !stop.stop_requested();
}

}  // namespace tevra::core
