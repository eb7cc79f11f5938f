// Long operations are a `Job`: one joinable thread (started by `start_guarded_thread`), a cancel
// flag, a progress sink and a done callback. Its work runs through `run_guarded`, which turns an
// exception into the operation's error and writes it to the log. A Job's destructor cancels and
// joins.
//
// A Job is owned by whoever may start it again (App for the update job); `start`, `cancel`,
// `running` and `wait` may be called from any thread. The work, the progress sink and the done
// callback run on the job's thread; `done` runs last, after the work returned or threw.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/result.h"
#include "core/background/thread.h"

namespace tevra::core {

// What the work of a job sees: the run's cancel flag and its progress sink.
template <typename Progress>
class JobRun {
public:
    JobRun(std::shared_ptr<std::atomic<bool>> cancel, std::function<void(const Progress&)> sink)
        : cancel_(std::move(cancel)), sink_(std::move(sink)) {}

    bool cancelled() const { return cancel_->load(); }
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
    void progress(const Progress& report) const {
        if (sink_) sink_(report);
    }

private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::function<void(const Progress&)> sink_;
};

// One kind of long operation, run at most once at a time on a thread of its own.
template <typename Progress>
class Job {
public:
    using Work = std::function<Status(const JobRun<Progress>&)>;
    using ProgressSink = std::function<void(const Progress&)>;
    using Done = std::function<void(const Status&)>;

    // `name` is what the log calls the job ("the update job").
    Job(std::string name, LogSink log) : name_(std::move(name)), log_(std::move(log)) {}
    ~Job() { stop(); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Starts a run unless the work of one is under way ("already running"); a run whose work has
    // ended is waited for while its done callback finishes. `cancel` is the run's flag (a fresh
    // one when empty), shared with whoever else must see it (a mirror set). Fails with the
    // system's text when no thread can be made; then nothing has run. Never call it from the
    // job's own done callback.
    Status start(Work work, ProgressSink progress, Done done,
                 std::shared_ptr<std::atomic<bool>> cancel = nullptr) {
        std::lock_guard start_lock(start_mutex_);
        {
            std::lock_guard lock(mutex_);
            if (working_) return Error::other("already running");
        }
        if (thread_.joinable()) thread_.join();
        if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(mutex_);
            running_ = true;
            working_ = true;
            cancel_ = cancel;
            outcome_ = Status();
        }
        try {
            // The body guards its own parts; the thread's guard only sees what those let through.
            thread_ = start_guarded_thread(
                name_, log_,
                [this, work = std::move(work), progress = std::move(progress),
                 done = std::move(done), cancel](std::stop_token) mutable {
                    JobRun<Progress> run(cancel, std::move(progress));
                    Status outcome = run_guarded(name_, log_, [&] { return work(run); });
                    {
                        std::lock_guard lock(mutex_);
                        working_ = false;
                    }
                    if (done) {
                        guard_thread_entry(name_ + " (end)", log_, [&] { done(outcome); });
                    }
                    std::lock_guard lock(mutex_);
                    outcome_ = std::move(outcome);
                    running_ = false;
                    finished_.notify_all();
                });
        } catch (const std::system_error& e) {
            std::lock_guard lock(mutex_);
            running_ = false;
            working_ = false;
            return Error::other(name_ + ": cannot start a thread: " + e.what());
        }
        return {};
    }

    // Asks the current run to stop; the work sees it through its flag.
    void cancel() {
        std::lock_guard lock(mutex_);
        if (cancel_) cancel_->store(true);
    }

    // Cancels the current run and waits for its thread to end.
    void stop() {
        cancel();
        std::lock_guard start_lock(start_mutex_);
        if (thread_.joinable()) thread_.join();
    }

    // Runs `step` on the calling thread as a run of this job, for short work that must not overlap
    // a run: meanwhile the job is running and working, so `start` answers "already running".
    // Answers false, running nothing, while a run (or its done callback) is under way.
    template <typename Step>
    bool run_in_place(Step&& step) {
        {
            std::lock_guard lock(mutex_);
            if (running_) return false;
            running_ = true;
            working_ = true;
        }
        struct End {
            Job& job;
            ~End() {
                std::lock_guard lock(job.mutex_);
                job.working_ = false;
                job.running_ = false;
                job.finished_.notify_all();
            }
        } end{*this};
        std::forward<Step>(step)();
        return true;
    }

    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // Whether a run's work is under way: `start` refuses exactly then. Its done callback may
    // still run after this turns false.
    bool working() const {
        std::lock_guard lock(mutex_);
        return working_;
    }

    // Waits until no run is under way and answers the last run's outcome (success before any).
    Status wait() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return !running_; });
        return outcome_;
    }

private:
    const std::string name_;
    const LogSink log_;
    // Serialises start and the final join; never held while waiting for the run's end otherwise.
    std::mutex start_mutex_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    // A run is under way (its work or its done callback) / its work is.
    bool running_ = false;
    bool working_ = false;
    Status outcome_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::jthread thread_;
};

}  // namespace tevra::core
