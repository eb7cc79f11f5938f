// Holds a `core::Job` busy, as a long run would, until `release()` or the end of its scope: for
// tests of what refuses to start while a job (such as the update job) runs.
#pragma once

#include <future>

#include "core/background/job.h"

namespace tevra::test {

template <typename Progress>
class BusyJob {
public:
    explicit BusyJob(core::Job<Progress>& job) : job_(job) {
        std::shared_future<void> gate = gate_.get_future().share();
        Status started = job_.start(
            [gate](const core::JobRun<Progress>&) {
                gate.wait();
                return Status();
            },
            {}, {});
        held_ = started.ok();
    }
    BusyJob(const BusyJob&) = delete;
    BusyJob& operator=(const BusyJob&) = delete;
    ~BusyJob() { release(); }

    // Whether the job was idle and is now held.
    bool held() const { return held_; }

    // Lets the run end and waits for it.
    void release() {
        if (!held_) return;
        held_ = false;
        gate_.set_value();
        (void)job_.wait();
    }

private:
    core::Job<Progress>& job_;
    std::promise<void> gate_;
    bool held_ = false;
};

}  // namespace tevra::test
