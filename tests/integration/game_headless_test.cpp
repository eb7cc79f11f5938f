// The game integration through the real tevra-headless: the game watch seeing real processes named
// like the game (a script called DOW2.exe, and a process whose argv[0] is a Windows path as under
// Proton) with its `game_running` events on the event stream, and the folder commands through
// /bridge/dialog and /bridge/opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "app/runtime/settings.h"
#include "platform/processes.h"
#include "tests/support/bridge_events.h"
#include "tests/support/headless_process.h"
#include "tests/support/headless_test.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace tevra::headless_test {
namespace {

json test_endpoints() {
    // The game watch looks every 30 ms.
    return test::closed_endpoints({"http://127.0.0.1:9/"}, 0.01);
}

// The game's processes on this machine other than `ours`.
std::vector<std::uint32_t> other_game_processes(const std::vector<pid_t>& ours) {
    std::vector<std::uint32_t> out;
    auto lower = [](std::string s) {
        for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return s;
    };
    auto snapshot = platform::ProcFsProcessTable().snapshot();
    if (!snapshot) return out;
    for (const auto& p : *snapshot) {
        bool game = false;
        for (const std::string& n : {lower(p.name), lower(p.comm)}) {
            game = game || n == "dow2.exe" || n == "tevra.exe";
        }
        bool mine = false;
        for (pid_t pid : ours) mine = mine || std::uint32_t(pid) == p.pid;
        if (game && !mine) out.push_back(p.pid);
    }
    return out;
}

// A process in a group of its own, killed with its children when the test is done with it.
class GameLikeProcess {
public:
    GameLikeProcess(const std::string& program, std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, &attr, args.data(), environ), 0);
        posix_spawnattr_destroy(&attr);
    }
    ~GameLikeProcess() { end(); }
    void end() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

std::vector<bool> game_running_events(const std::vector<std::pair<std::string, json>>& events) {
    std::vector<bool> out;
    for (const auto& [name, payload] : events) {
        if (name == "game_running" && payload.is_boolean()) out.push_back(payload.get<bool>());
    }
    return out;
}

TEST(GameHeadless, GameRunningFollowsRealProcesses) {
    test::TempDir home;
    test::HeadlessProcess headless(kHeadless, home.path(), test_endpoints());
    test::BridgeEvents stream(headless.port(), headless.token());
    ASSERT_TRUE(stream.wait_open(30s));

    // This test watches the whole machine: wait out a game process of another test run.
    for (int i = 0; i < 600 && !other_game_processes({}).empty(); ++i)
        std::this_thread::sleep_for(100ms);
    if (!other_game_processes({}).empty()) GTEST_SKIP() << "another game process keeps running";
    EXPECT_EQ(headless.invoke("get_status")["value"]["game_running"], false);

    fs::path script = home / "DOW2.exe";
    test::write_file(script, "#!/bin/sh\nsleep 60 &\nwait\n");
    fs::permissions(script, fs::perms::owner_all);
    const std::string windows_path =
        "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Dawn of War II - Retribution\\DOW2.exe";

    std::vector<pid_t> ours;
    bool foreign = false;  // another game process showed up meanwhile
    std::size_t seen = 0;
    auto next_event_is = [&](bool value) {
        bool came = stream.wait(
            [&](const auto& events) { return game_running_events(events).size() > seen; }, 60s);
        foreign = foreign || !other_game_processes(ours).empty();
        if (!came) return false;
        return game_running_events(stream.events())[seen++] == value;
    };

    // A script named DOW2.exe (the kernel's name of the process), then a program whose argv[0]
    // is the Windows path of the game, as Proton starts it.
    std::vector<std::pair<std::string, std::vector<std::string>>> games{
        {script.string(), {script.string()}}, {"/bin/sleep", {windows_path, "60"}}};
    for (auto& [program, argv] : games) {
        SCOPED_TRACE(argv[0]);
        GameLikeProcess game(program, argv);
        ours.push_back(game.pid());
        EXPECT_TRUE(next_event_is(true));
        EXPECT_EQ(headless.invoke("get_status")["value"]["game_running"], true);
        // The guard refuses game-file changes while it runs.
        EXPECT_EQ(headless.invoke("set_game_mode", {{"mode", "vanilla"}}),
                  (json{{"ok", false},
                        {"error", "the game is running: close it to change add-ons or update"}}));
        game.end();
        EXPECT_TRUE(next_event_is(false));
        EXPECT_EQ(headless.invoke("get_status")["value"]["game_running"], false);
    }

    // Many more checks pass with nothing running: no further event.
    std::this_thread::sleep_for(300ms);
    if (!foreign && other_game_processes(ours).empty()) {
        EXPECT_EQ(game_running_events(stream.events()),
                  (std::vector<bool>{true, false, true, false}));
    }
}

TEST(GameHeadless, PickAndOpenTheGameFolderThroughTheBridge) {
    test::TempDir home;
    test::HeadlessProcess headless(kHeadless, home.path(), test_endpoints());

    fs::path wrong = home / "not the game";
    fs::create_directories(wrong / "DOW2.exe");  // a folder of that name does not count
    fs::path right = home / "Games/Dawn of War II - Retribution";
    fs::create_directories(right);
    test::write_file(right / "DOW2.exe", "MZ");
    auto dialog = [&](const json& folder) { return headless.set_dialog_answer(folder); };

    ASSERT_EQ(dialog(nullptr), 200);
    json cancelled = headless.invoke("pick_game_dir");
    EXPECT_EQ(cancelled["ok"], true) << cancelled;
    EXPECT_EQ(cancelled["value"]["game_dir"], nullptr);

    ASSERT_EQ(dialog(wrong.string()), 200);
    EXPECT_EQ(headless.invoke("pick_game_dir"),
              (json{{"ok", false}, {"error", "DOW2.exe not found in this folder"}}));
    EXPECT_EQ(headless.invoke("open_game_dir"),
              (json{{"ok", false}, {"error", "game folder not found"}}));

    ASSERT_EQ(dialog(right.string()), 200);
    json picked = headless.invoke("pick_game_dir");
    ASSERT_EQ(picked["ok"], true) << picked;
    EXPECT_EQ(picked["value"]["game_dir"], right.string());
    EXPECT_EQ(app::load_settings_from(home / "data/TevraLauncher").game_dir, right);

    EXPECT_EQ(headless.invoke("open_game_dir"), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(headless.opened(), json::array({right.string()}));
}

}  // namespace
}  // namespace tevra::headless_test
