#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/game/game.h"
#include "app/game/game_host.h"
#include "app/runtime/app.h"
#include "tests/support/fake_shell.h"

namespace tevra::app {
namespace {

// A process list the test switches by hand; counts how often it was read.
class SwitchedProcesses final : public platform::ProcessTable {
public:
    std::optional<std::vector<platform::ProcessEntry>> snapshot() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads_;
        changed_.notify_all();
        return processes_;
    }
    void set(std::vector<std::string> names) {
        std::lock_guard<std::mutex> lock(mutex_);
        processes_.clear();
        std::uint32_t pid = 10;
        for (auto& n : names) processes_.push_back({pid++, n, n});
    }
    // Waits until the list has been read `more` more times than now.
    void wait_reads(int more) const {
        std::unique_lock<std::mutex> lock(mutex_);
        int target = reads_ + more;
        changed_.wait(lock, [&] { return reads_ >= target; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int reads_ = 0;
    std::vector<platform::ProcessEntry> processes_;
};

std::vector<bool> game_events(const test::FakeShell& shell) {
    std::vector<bool> out;
    for (const auto& [name, payload] : shell.record().events) {
        if (name == "game_running") out.push_back(payload.get<bool>());
    }
    return out;
}

// Waits (generously) until the shell has seen `count` game_running events.
std::vector<bool> wait_events(const test::FakeShell& shell, std::size_t count) {
    for (int i = 0; i < 2000 && game_events(shell).size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return game_events(shell);
}

TEST(GameWatch, OneEventPerChange) {
    test::FakeShell shell;
    App app(Endpoints::built_in(), Timings{0.001});
    auto processes = std::make_shared<SwitchedProcesses>();
    app.game_host.processes = processes;
    app.attach_shell(&shell);
    app.stop_on_exit(start_game_running_watch(app));  // stopped by the App when it goes

    processes->wait_reads(4);  // several checks with nothing running: no event
    EXPECT_TRUE(game_events(shell).empty());

    processes->set({"init", "DOW2.exe"});
    EXPECT_EQ(wait_events(shell, 1), std::vector<bool>{true});
    EXPECT_TRUE(app.game_running_state.load());
    EXPECT_EQ(refuse_while_game_running(app).error().message,
              "the game is running: close it to change add-ons or update");

    // The game ends while the starter still runs: still running, no event.
    processes->set({"tevra.EXE"});
    processes->wait_reads(6);
    EXPECT_EQ(game_events(shell), std::vector<bool>{true});

    processes->set({"init"});
    EXPECT_EQ(wait_events(shell, 2), (std::vector<bool>{true, false}));
    processes->wait_reads(6);
    EXPECT_EQ(game_events(shell), (std::vector<bool>{true, false}));
    EXPECT_TRUE(refuse_while_game_running(app).ok());
}

TEST(GameWatch, StopsWhenAsked) {
    App app(Endpoints::built_in(), Timings{});  // a 3 s period: the stop must not wait for it
    auto processes = std::make_shared<SwitchedProcesses>();
    app.game_host.processes = processes;
    std::jthread watch = start_game_running_watch(app);
    watch.request_stop();
    watch.join();
    SUCCEED();
}

}  // namespace
}  // namespace tevra::app
