/*
 * Tests for the launcher's data folder and its activity log. data_dir must create a private folder
 * under XDG_DATA_HOME, or under HOME when that is unset. append_log_line must prefix each line
 * with whole Unix seconds, rotate only above kLogRotateBytes and keep lines whole under concurrent
 * writers. The fixture points both environment variables into a fresh TempDir, so every path lives
 * under root and is gone after each test. A FixedClock pins the time, so the expected log text can
 * be written out exactly.
 */
#include "app/runtime/data_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Clock that reports the same wall time on every call, so every log prefix is predictable;
// steady_now returns a default time point.
class FixedClock final : public platform::Clock {
public:
    explicit FixedClock(std::chrono::nanoseconds t) : t_(t) {}
    std::chrono::nanoseconds since_epoch() const override { return t_; }
    std::chrono::steady_clock::time_point steady_now() const override { return {}; }

private:
    std::chrono::nanoseconds t_;
};

class DataFolderTest : public ::testing::Test {
protected:
    TempDir root;
    // Both variables stay set for the fixture's lifetime; HOME matters only once XDG_DATA_HOME is
    // unset, as in the first test.
    ScopedEnv home{"HOME", (root / "home").string()};
    ScopedEnv xdg{"XDG_DATA_HOME", (root / "data").string()};
    // Expected layout: the TevraLauncher folder inside XDG_DATA_HOME, holding the log and a single
    // older generation of it.
    std::filesystem::path dir = root / "data" / "TevraLauncher";
    std::filesystem::path log = dir / "community.log";
    std::filesystem::path old = dir / "community.log.old";
    // The time is 999 ms past a whole second, so the log prefix must truncate to 1700000000 rather
    // than round up.
    FixedClock clock{std::chrono::seconds(1700000000) + std::chrono::milliseconds(999)};
};

TEST_F(DataFolderTest, DataDirIsCreatedPrivateUnderXdgDataHome) {
    EXPECT_EQ(data_dir(), dir);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Read afresh each call.
    ScopedEnv other("XDG_DATA_HOME", std::nullopt);
    // With XDG_DATA_HOME unset, the fallback is HOME/.local/share, and that folder is created as
    // well.
    EXPECT_EQ(data_dir(), root / "home" / ".local" / "share" / "TevraLauncher");
    EXPECT_TRUE(
        std::filesystem::is_directory(root / "home" / ".local" / "share" / "TevraLauncher"));
}

TEST_F(DataFolderTest, DroppedFailuresAndEscapedExceptionsReachTheLog) {
    log_if_failed("saving the settings", Status());
    // A success Status writes nothing, so the log file is not even created.
    EXPECT_FALSE(std::filesystem::exists(log));
    // The format checked below is the label of what was being done, a colon, then the error kind
    // and its message.
    log_if_failed("saving the settings", Error::disk("No space left on device"));
    // The exception must not escape guard_thread_entry; it is written through activity_log() with
    // the same label form and an added "unexpected failure" prefix.
    core::guard_thread_entry("the game watch", activity_log(),
                             [] { throw std::runtime_error("bad state"); });
    std::string text = read_text(log);
    EXPECT_NE(text.find(" saving the settings: Disk: No space left on device\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" the game watch: unexpected failure: bad state\n"), std::string::npos)
        << text;
}

TEST_F(DataFolderTest, FirstLineCreatesTheLogWithLineFormat) {
    append_log_line("rooms: joined", clock);
    append_log_line("two\nlines", clock);
    append_log_line("", clock);
    // An embedded newline is written as is, so a two-line message shows up as an extra unprefixed
    // line; an empty message still gets its prefix and a trailing space.
    EXPECT_EQ(read_text(log), "1700000000 rooms: joined\n1700000000 two\nlines\n1700000000 \n");
    EXPECT_FALSE(std::filesystem::exists(old));
}

TEST_F(DataFolderTest, ClockBefore1970WritesZero) {
    // A time one year before the epoch is written as 0 rather than as a negative number.
    FixedClock before(-std::chrono::seconds(86400 * 365));
    append_log_line("launch: x", before);
    EXPECT_EQ(read_text(log), "0 launch: x\n");
}

TEST_F(DataFolderTest, RotatesOnlyAboveTheThreshold) {
    // Called first so the folder exists before files are planted in it.
    data_dir();
    // A log of exactly the threshold size is appended to and not rotated.
    std::string exactly(kLogRotateBytes, 'a');
    write_file(log, exactly);
    append_log_line("kept", clock);
    EXPECT_EQ(read_text(log), exactly + "1700000000 kept\n");
    EXPECT_FALSE(std::filesystem::exists(old));

    // One byte over the threshold: the next append moves the log over the old generation,
    // discarding that, then starts a fresh log with the new line.
    std::string over(kLogRotateBytes + 1, 'b');
    write_file(log, over);
    write_file(old, "previous generation");
    append_log_line("fresh", clock);
    EXPECT_EQ(read_text(old), over);
    EXPECT_EQ(read_text(log), "1700000000 fresh\n");
}

TEST_F(DataFolderTest, UnwritableFolderIsSkippedSilently) {
    data_dir();
    // The log path is a non-empty folder, so the append must return without throwing and leave the
    // folder where it is.
    std::filesystem::create_directory(log);  // a folder where the log should be
    write_file(log / "x", "x");
    append_log_line("lost", clock);
    EXPECT_TRUE(std::filesystem::is_directory(log));
}

// Lines from several threads: every one ends up whole in the log or (after one rotation) in the
// older generation. Without serialisation two threads could both rotate and the second rename
// would move a freshly started log over the older generation, losing lines.
void check_concurrent_appends(const std::filesystem::path& log, const std::filesystem::path& old,
                              const platform::Clock& clock, std::size_t pad_size,
                              bool expect_rotation) {
    // 8 threads of 200 lines give 1600 lines; pad_size lengthens each line so that a rotation can
    // be forced when wanted.
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string pad(pad_size, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // Each line is unique by thread and index, so a lost, torn or doubled line shows
                // up as a mismatch.
                append_log_line("t" + std::to_string(t) + " " + std::to_string(i) + pad, clock);
            }
        });
    }
    for (auto& th : threads) th.join();

    std::multiset<std::string> want;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            want.insert("1700000000 t" + std::to_string(t) + " " + std::to_string(i) + pad);
        }
    }
    std::multiset<std::string> got;
    // Lines from both generations are pooled, so the check ignores which file a line landed in.
    for (const auto& file : {old, log}) {
        std::istringstream in(read_text(file));
        std::string line;
        while (std::getline(in, line)) got.insert(line);
    }
    EXPECT_EQ(std::filesystem::exists(old), expect_rotation);
    // Comparing sizes first gives a readable failure when lines are lost; the multiset equality
    // then catches torn or duplicated lines.
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

TEST_F(DataFolderTest, ConcurrentAppendsLoseNoLine) {
    // Short lines of about 18 bytes each stay under the threshold, so no older generation may
    // appear.
    check_concurrent_appends(log, old, clock, 0, false);
}

TEST_F(DataFolderTest, ConcurrentAppendsAcrossOneRotationLoseNoLine) {
    // 1600 lines of about 230 bytes: one rotation, and the fresh log stays under the threshold.
    check_concurrent_appends(log, old, clock, 210, true);
}

}  // namespace
}  // namespace tevra::app
