#include "core/game/game.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace tevra::core {
namespace {

struct ListedProcesses final : platform::ProcessTable {
    std::optional<std::vector<platform::ProcessEntry>> list;
    std::optional<std::vector<platform::ProcessEntry>> snapshot() const override { return list; }
};

ListedProcesses table_of(std::vector<std::string> names) {
    ListedProcesses t;
    t.list.emplace();
    std::uint32_t pid = 100;
    for (std::string& n : names) t.list->push_back({pid++, n, n.substr(0, 15)});
    return t;
}

TEST(GameProcess, NameRules) {
    struct Case {
        const char* name;
        std::vector<std::string> processes;
        bool running;
    } cases[] = {
        {"exact", {"init", "DOW2.exe"}, true},
        {"ascii_case", {"dow2.EXE"}, true},
        {"starter_only", {"Tevra.exe"}, true},
        {"contains_only", {"xDOW2.exe", "DOW2.exe.bak", "Tevra.exe2"}, false},
        {"non_ascii_not_folded", {"DOW\xC3\x84.exe"}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_game_running(table_of(c.processes)), c.running) << c.name;
    }
}

TEST(GameProcess, KernelNameAlsoCounts) {
    // A script named DOW2.exe runs as "/bin/sh ./DOW2.exe": only its kernel name says DOW2.exe.
    ListedProcesses t;
    t.list = std::vector<platform::ProcessEntry>{{42, "sh", "DOW2.exe"}};
    EXPECT_TRUE(process_running(t, "DOW2.exe"));
}

TEST(GameProcess, UnreadableListCountsAsNotRunning) {
    ListedProcesses t;  // snapshot() answers none
    EXPECT_FALSE(is_game_running(t));
}

// A real child process whose argv[0] is `argv0` (a sleep under another name).
class ChildProcess {
public:
    explicit ChildProcess(std::string argv0) : argv0_(std::move(argv0)) {
        std::string sleep = "/bin/sleep", secs = "60";
        char* argv[] = {argv0_.data(), secs.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, sleep.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    ~ChildProcess() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::uint32_t pid() const { return std::uint32_t(pid_); }

private:
    std::string argv0_;
    pid_t pid_ = -1;
};

// The name the real process list gives `pid`, once exec has put the child's argv in place.
std::string name_of(std::uint32_t pid, const std::string& expected) {
    platform::ProcFsProcessTable proc;
    std::string name;
    for (int i = 0; i < 500 && name != expected; ++i) {
        name.clear();
        auto snapshot = proc.snapshot();
        if (!snapshot) break;
        for (const platform::ProcessEntry& p : *snapshot) {
            if (p.pid == pid) name = p.name;
        }
        if (name != expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return name;
}

TEST(GameProcess, RealProcessesUnderWindowsPaths) {
    // Under Proton a program shows its Windows path as argv[0]. The names are this test's own so
    // that the game watch of a test running beside it sees no game.
    std::string name = "TevraProbe" + std::to_string(::getpid()) + ".exe";
    ChildProcess game("C:\\Program Files (x86)\\Steam\\steamapps\\common\\" + name);
    EXPECT_EQ(name_of(game.pid(), name), name);
    std::string folded = name;
    for (char& c : folded) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    EXPECT_TRUE(process_running(platform::ProcFsProcessTable(), folded));
    game.stop();
    EXPECT_EQ(name_of(game.pid(), ""), "");
    EXPECT_FALSE(process_running(platform::ProcFsProcessTable(), name));
}

}  // namespace
}  // namespace tevra::core
