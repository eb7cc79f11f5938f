// The one way this program starts a thread: `start_guarded_thread` runs the body through
// `guard_thread_entry` (an exception is logged, never lost and never ends the program) on a
// std::jthread, whose destructor asks the body to stop and joins it. Whoever keeps the answer owns
// the thread; there are no detached threads.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace tevra::core {

// Where a failure that no caller would see is written (the app's activity log). May be empty.
using LogSink = std::function<void(std::string_view)>;

// The text of an exception that escaped `what`: "{what}: unexpected failure: {exception text}".
std::string unexpected_failure_text(std::string_view what, const std::exception_ptr& error);

// Runs `work`. An exception it throws is written to `log` and answered as an Error with the text
// of `unexpected_failure_text`; otherwise `work`'s own answer. Never throws.
Status run_guarded(std::string_view what, const LogSink& log,
                   const std::function<Status()>& work) noexcept;

// For a thread body that answers nothing: an exception is written to `log`.
void guard_thread_entry(std::string_view what, const LogSink& log,
                        const std::function<void()>& work) noexcept;

// Starts `body` on a thread of its own; `body` gets the thread's stop token and should end soon
// after a stop is requested. `what` names the thread in the log ("the news feed"). Throws
// std::system_error when the system cannot make a thread, as std::jthread does.
std::jthread start_guarded_thread(std::string what, LogSink log,
                                  std::function<void(std::stop_token)> body);

// Waits `period`, or less when `stop` is requested first. Answers whether to go on: false once
// a stop is requested.
bool wait_or_stop(std::stop_token stop, std::chrono::milliseconds period);

}  // namespace tevra::core
