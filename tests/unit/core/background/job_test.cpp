// Background work: the thread-entry guard, the guarded thread and the job type.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/background/job.h"
#include "core/background/thread.h"

namespace tevra::core {
namespace {

using namespace std::chrono_literals;

// The sinks run on worker threads, so every append happens under the mutex.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink captures this, so the Log must outlive any thread or job it is handed to.
    LogSink sink() {
        return [this](std::string_view text) {
            std::lock_guard lock(mutex);
            lines.emplace_back(text);
        };
    }
};

TEST(RunGuarded, AnExceptionIsLoggedAndBecomesTheError) {
    Log log;
    // A thrown exception becomes an error "<name>: unexpected failure: <what>", which is returned
    // and also logged once.
    Status answer =
        run_guarded("the test", log.sink(), []() -> Status { throw std::runtime_error("boom"); });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "the test: unexpected failure: boom");
    EXPECT_EQ(log.lines, std::vector<std::string>{"the test: unexpected failure: boom"});

    // An error returned as a value passes through with its own message and is not logged.
    Status own =
        run_guarded("the test", log.sink(), [] { return Status(Error::other("its own")); });
    EXPECT_EQ(own.error().message, "its own");
    EXPECT_EQ(log.lines.size(), 1u);  // a failure answered as a value is the caller's to report

    // A throw that is not a std::exception, here an int, is logged with "unknown exception" in
    // place of a message.
    guard_thread_entry("a thread", log.sink(), [] { throw 42; });
    EXPECT_EQ(log.lines.back(), "a thread: unexpected failure: unknown exception");
}

// The guarded thread catches and logs what its body throws and then ends. The test process goes
// on, and join returns normally.
TEST(GuardedThread, AnExceptionIsLoggedAndEndsOnlyItsThread) {
    Log log;
    std::jthread thread = start_guarded_thread(
        "the watch", log.sink(), [](std::stop_token) { throw std::runtime_error("boom"); });
    thread.join();
    EXPECT_EQ(log.lines, std::vector<std::string>{"the watch: unexpected failure: boom"});
}

// Leaving the block destroys the jthread, which requests a stop and joins. The stop makes
// wait_or_stop return false, so the loop runs one pass and sets ended before the join returns.
TEST(GuardedThread, DroppingItStopsTheWaitAndJoins) {
    Log log;
    std::atomic<int> passes{0};
    std::atomic<bool> ended{false};
    {
        // The wait is far longer than any test run: only the stop can end it.
        std::jthread thread =
            start_guarded_thread("the loop", log.sink(), [&](std::stop_token stop) {
                while (true) {
                    ++passes;
                    if (!wait_or_stop(stop, 24h)) break;
                }
                ended = true;
            });
        while (passes.load() == 0) std::this_thread::yield();
    }
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(passes.load(), 1);
    EXPECT_TRUE(log.lines.empty());
}

// wait_or_stop returns true when the full wait passes with no stop. Once a stop is requested it
// returns false at once, even for a 24-hour wait.
TEST(GuardedThread, AWaitWithoutAStopGoesOn) {
    std::stop_source source;
    EXPECT_TRUE(wait_or_stop(source.get_token(), 1ms));
    source.request_stop();
    EXPECT_FALSE(wait_or_stop(source.get_token(), 24h));
}

// The progress values reach the progress callback in order, and done receives the same Status that
// wait returns. done_with starts as a marker error, so a done that was never called would show.
TEST(Job, RunsWorkReportsProgressAndCallsDoneWithTheOutcome) {
    Log log;
    Job<int> job("the job", log.sink());
    std::vector<int> reports;
    Status done_with = Error::other("not called");
    ASSERT_TRUE(job.start(
                       [](const JobRun<int>& run) -> Status {
                           run.progress(1);
                           run.progress(2);
                           return Error::other("it failed");
                       },
                       [&](int p) { reports.push_back(p); },
                       [&](const Status& outcome) { done_with = outcome; })
                    .ok());
    Status outcome = job.wait();
    EXPECT_EQ(outcome.error().message, "it failed");
    EXPECT_EQ(done_with.error().message, "it failed");
    EXPECT_EQ(reports, (std::vector<int>{1, 2}));
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(log.lines.empty());
}

// A throwing run gets the same guarded message as run_guarded, logged once, and both wait and done
// receive it. The progress callback may be left empty.
TEST(Job, AThrowingRunIsLoggedAndEndsWithItsError) {
    Log log;
    Job<int> job("the job", log.sink());
    Status done_with;
    ASSERT_TRUE(
        job.start([](const JobRun<int>&) -> Status { throw std::runtime_error("bad state"); }, {},
                  [&](const Status& outcome) { done_with = outcome; })
            .ok());
    EXPECT_EQ(job.wait().error().message, "the job: unexpected failure: bad state");
    EXPECT_EQ(done_with.error().message, "the job: unexpected failure: bad state");
    ASSERT_EQ(log.lines.size(), 1u);
}

// The job has an empty log sink. A start while a run is active is refused with "already running"
// rather than queued, and cancel sets the flag that run.cancelled() polls.
TEST(Job, OneRunAtATimeCancelAndRestart) {
    Job<int> job("the job", {});
    std::atomic<bool> started{false};
    auto wait_for_cancel = [&](const JobRun<int>& run) -> Status {
        started.store(true);
        while (!run.cancelled()) std::this_thread::sleep_for(1ms);
        return Error::cancelled();
    };
    ASSERT_TRUE(job.start(wait_for_cancel, {}, {}).ok());
    while (!started.load()) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(job.running());
    Status second = job.start(wait_for_cancel, {}, {});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "already running");

    job.cancel();
    EXPECT_EQ(job.wait().error().kind, ErrorKind::Cancelled);

    // A new run gets a fresh flag, or the one it is given.
    auto shared = std::make_shared<std::atomic<bool>>(false);
    // A fourth argument hands the run an existing flag, and run.cancel_flag() is that same shared
    // pointer.
    ASSERT_TRUE(job.start(
                       [&](const JobRun<int>& run) -> Status {
                           EXPECT_EQ(run.cancel_flag(), shared);
                           return run.cancelled() ? Status(Error::cancelled()) : Status();
                       },
                       {}, {}, shared)
                    .ok());
    EXPECT_TRUE(job.wait().ok());
}

TEST(Job, AStepRunInPlaceExcludesRunsBothWays) {
    Job<int> job("the job", {});
    bool ran = false;
    // run_in_place runs the step on the calling thread, with the job counting as running and
    // working. It returns true once the step ran, and a start from inside the step is refused.
    EXPECT_TRUE(job.run_in_place([&] {
        ran = true;
        EXPECT_TRUE(job.running());
        EXPECT_TRUE(job.working());
        Status refused = job.start([](const JobRun<int>&) { return Status(); }, {}, {});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, "already running");
    }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(job.running());

    // While a run works, the step is not run; once it ended, runs start again.
    std::atomic<bool> started{false};
    ASSERT_TRUE(job.start(
                       [&](const JobRun<int>& run) -> Status {
                           started.store(true);
                           while (!run.cancelled()) std::this_thread::sleep_for(1ms);
                           return Error::cancelled();
                       },
                       {}, {})
                    .ok());
    while (!started.load()) std::this_thread::sleep_for(1ms);
    ran = false;
    // While a run is active, run_in_place returns false without calling the step.
    EXPECT_FALSE(job.run_in_place([&] { ran = true; }));
    EXPECT_FALSE(ran);
    job.cancel();
    EXPECT_EQ(job.wait().error().kind, ErrorKind::Cancelled);
    // Once wait has seen the cancelled run end, start is accepted again.
    EXPECT_TRUE(job.start([](const JobRun<int>&) { return Status(); }, {}, {}).ok());
    EXPECT_TRUE(job.wait().ok());
}

// The Job's destructor cancels the run and joins it, and the done callback has run before the
// block ends.
TEST(Job, DestroyingAJobCancelsAndJoinsItsRun) {
    std::atomic<bool> ended{false};
    {
        Job<int> job("the job", {});
        ASSERT_TRUE(job.start(
                           [&](const JobRun<int>& run) -> Status {
                               while (!run.cancelled()) std::this_thread::sleep_for(1ms);
                               return Error::cancelled();
                           },
                           {}, [&](const Status&) { ended.store(true); })
                        .ok());
    }
    EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace tevra::core
