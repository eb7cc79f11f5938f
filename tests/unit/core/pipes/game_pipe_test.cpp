// The line reader of the game pipes, fed through a real connected socket pair: what the game
// writes (in which pieces) and what the launcher reads from it.
#include "core/pipes/game_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tevra::core {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The launcher reads through a GamePipe with pid set to 42. The game's end is the bare stream the
// tests write to.
struct Ends {
    GamePipe launcher;
    platform::LocalStream game;
};

// Moves both ends of one connected local stream pair into place. A pair error fails the test, but
// the function still returns.
Ends connected() {
    std::error_code ec;
    auto [a, b] = platform::LocalStream::pair(ec);
    EXPECT_FALSE(ec);
    Ends e;
    e.launcher.stream = std::move(a);
    e.launcher.pid = 42;
    e.game = std::move(b);
    return e;
}

// "L:{json}" a line, "D" deadline, "B" broken.
std::string describe(const PipeRead& r) {
    switch (r.kind) {
        case PipeRead::Kind::Line: return "L:" + r.value.dump();
        case PipeRead::Kind::Deadline: return "D";
        case PipeRead::Kind::Broken: return "B";
    }
    // Reached only if kind holds none of the three values.
    return "?";
}

TEST(GamePipeReader, Table) {
    // 300 000 bytes with no line end.
    const std::string big(300000, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // written one after the other, 20 ms apart
        bool close_after = false;
        std::vector<std::string> reads;  // what successive reads of 300 ms answer
    };
    // In the second overlong case the run continues across three writes. "tail" ends that run and
    // is dropped with it, not read as a line of its own.
    const std::vector<Case> cases = {
        {"greeting split inside a word",
         {"{\"ev\":\"sta", "tus\"}\n"},
         false,
         {"L:{\"ev\":\"status\"}", "D"}},
        {"two lines in one write",
         {"{\"a\":1}\n{\"b\":2}\n"},
         false,
         {"L:{\"a\":1}", "L:{\"b\":2}", "D"}},
        {"CR LF line ends", {"{\"a\":1}\r\n[2]\r\n"}, false, {"L:{\"a\":1}", "L:[2]"}},
        {"not JSON, trailing garbage and empty lines are dropped",
         {"hello\n{\"a\":1} x\n\n{\"ev\":\"status\"}\n"},
         false,
         {"L:{\"ev\":\"status\"}"}},
        {"a run longer than the buffer, then a good line in the same write",
         {big + "\n{\"ok\":true}\n"},
         false,
         {"L:{\"ok\":true}", "D"}},
        {"a run longer than the buffer spread over writes, its end and a good line",
         {big.substr(0, 200000), big.substr(0, 100000), "tail\n{\"ok\":1}\n"},
         false,
         {"L:{\"ok\":1}"}},
        {"a line that is not UTF-8", {"{\"a\":\"\xff\xfe\"}\n{\"b\":1}\n"}, false, {"L:{\"b\":1}"}},
        {"nesting too deep",
         {std::string(100, '[') + std::string(100, ']') + "\n[[1]]\n"},
         false,
         {"L:[[1]]"}},
        {"the game closes after a line", {"{\"a\":1}\n"}, true, {"L:{\"a\":1}", "B"}},
        {"the game closes in the middle of a line", {"{\"a\":"}, true, {"B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ends e = connected();
        // The writer runs on its own thread so the reads below can wait for it. It captures c and
        // e by reference, and both stay alive until join.
        std::thread writer([&] {
            for (const auto& w : c.writes) {
                EXPECT_TRUE(e.game.write_all(w, 5s));
                std::this_thread::sleep_for(20ms);
            }
            if (c.close_after) e.game.close();
        });
        std::vector<std::string> got;
        // Reads run while the writer is still writing. A read that finds no complete line within
        // 300 ms answers D.
        for (std::size_t i = 0; i < c.reads.size(); ++i)
            got.push_back(describe(read_pipe_line(e.launcher, 300ms)));
        // Joined before the comparison, so the writer's own checks have finished and e outlives
        // the thread.
        writer.join();
        EXPECT_EQ(got, c.reads);
    }
}

TEST(GamePipeReader, AFloodOfBadLinesCannotHoldTheReaderPastItsDeadline) {
    Ends e = connected();
    std::atomic<bool> stop{false};
    // Writes 2000 bad lines at a time until it is told to stop or a write fails.
    std::thread flood([&] {
        std::string bad;
        for (int i = 0; i < 2000; ++i) bad += "not json\n";
        while (!stop.load() && e.game.write_all(bad, 2s)) {
        }
    });
    // Without the deadline check this read would never return (the suite's time limit says so).
    PipeRead r = read_pipe_line(e.launcher, 200ms);
    // Sets stop first, then closes the launcher's end. A pending write then fails or times out
    // within 2 s, which ends the flood loop so join returns.
    stop.store(true);
    e.launcher.stream.close();
    flood.join();
    EXPECT_EQ(describe(r), "D");
}

TEST(GamePipeWriter, WritesCompactLinesWithSortedKeys) {
    Ends e = connected();
    // Keys come out in sorted order, with no spaces, followed by one newline.
    ASSERT_TRUE(write_pipe_line(e.launcher, json{{"room", 5}, {"cmd", "join"}, {"name", "a b"}}));
    GamePipe game_side;
    game_side.stream = std::move(e.game);
    std::string got;
    // Reads up to 1000 bytes from the game's end, waiting at most 1 s.
    ASSERT_EQ(game_side.stream.read_some(got, 1000, 1s), platform::ReadOutcome::Data);
    EXPECT_EQ(got, "{\"cmd\":\"join\",\"name\":\"a b\",\"room\":5}\n");
    game_side.stream.close();
    // The game is gone: the write fails instead of raising SIGPIPE.
    EXPECT_FALSE(write_pipe_line(e.launcher, json{{"cmd", "cancel"}}));
}

}  // namespace
}  // namespace tevra::core
