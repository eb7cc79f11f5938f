// The App's stop list: what each part registers when it starts runs, last started first, when the
// App goes.
#include "app/runtime/app.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/background/thread.h"

namespace tevra::app {
namespace {

TEST(AppStops, RunInReverseOrderOfStartWhenTheAppGoes) {
    std::mutex mutex;
    std::vector<std::string> stopped;
    auto note = [&](const char* what) {
        std::lock_guard lock(mutex);
        stopped.emplace_back(what);
    };
    {
        App app(Endpoints::built_in(), Timings{});
        app.stop_on_exit([&] { note("first"); });
        app.stop_on_exit(core::start_guarded_thread(
            "the test thread", [](std::string_view) {},
            [&](std::stop_token stop) {
                while (core::wait_or_stop(stop, std::chrono::hours(1))) {
                }
                note("thread");
            }));
        app.stop_on_exit([&] { note("last"); });
        EXPECT_TRUE(stopped.empty());
    }
    EXPECT_EQ(stopped, (std::vector<std::string>{"last", "thread", "first"}));
}

}  // namespace
}  // namespace tevra::app
