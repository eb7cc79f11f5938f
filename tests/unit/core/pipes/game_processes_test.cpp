// Which processes are the game and which game each runs, over a /proc-like folder.
#include "core/pipes/game_processes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

// Builds fake /proc entries under a temporary folder. Each test adds processes, then points a
// ProcFsProcessTable at the folder.
class GameProcesses : public ::testing::Test {
protected:
    void add(int pid, const std::string& cmdline, const std::string& maps = "",
             bool readable = true) {
        fs::path dir = root_ / std::to_string(pid);
        fs::create_directories(dir);
        std::string argv0 = cmdline.substr(0, cmdline.find(' '));
        std::ofstream(dir / "comm")
            << argv0.substr(argv0.find_last_of("/\\") + 1).substr(0, 15) << "\n";
        if (readable) {
            std::string nul = cmdline;
            for (char& c : nul) c = c == ' ' ? '\0' : c;
            std::ofstream(dir / "cmdline", std::ios::binary) << nul << '\0';
        }
        if (!maps.empty()) std::ofstream(dir / "maps") << maps;
    }
    test::TempDir tmp_;
    fs::path root_ = tmp_.path();
};

TEST_F(GameProcesses, GameNamesAreExactIgnoringCase) {
    add(10, "C:\\Games\\dow2.EXE -nomovies");
    add(11, "/opt/DOW2.exe.bak");
    add(12, "/opt/DOW2");
    add(13, "/usr/bin/DOW2.exe -modname Tevra");
    platform::ProcFsProcessTable table(root_);
    // dow2.EXE and DOW2.exe match whatever their case. DOW2.exe.bak and a bare DOW2 do not match.
    EXPECT_EQ(game_pids(table), (std::vector<std::uint32_t>{10, 13}));
}

TEST_F(GameProcesses, KindFromCommandLineThenModules) {
    const std::string tevra_maps =
        "7f00-7f10 r-xp 00000000 08:01 12 /home/p/Games/DOW2/Tevra_DLLs/mm.dll\n";
    const std::string halden_maps =
        "7f00-7f10 r-xp 00000000 08:01 12 /home/p/.wine/drive_c/DOW2/Halden/a.dll\n";
    struct Case {
        int pid;
        std::string cmdline;
        std::string maps;
        bool readable;
        std::optional<std::string> kind;
    };
    // Pids 20 to 22 have a readable command line, and it decides alone. Pids 23 to 26 have none,
    // so the mapped modules decide, and with no telling module the kind is unknown.
    const std::vector<Case> cases = {
        {20, "DOW2.exe -modname Tevra", "", true, "tevra"},
        {21, "DOW2.exe /MODNAME Tevra", "", true, "tevra"},
        {22, "DOW2.exe -nomovies", tevra_maps, true, "vanilla"},  // the command line decides
        {23, "DOW2.exe", tevra_maps, false, "tevra"},
        {24, "DOW2.exe", halden_maps, false, "vanilla"},
        {25, "DOW2.exe", "7f00-7f10 r-xp 00000000 08:01 12 /usr/lib/libc.so\n", false,
         std::nullopt},
        {26, "DOW2.exe", "", false, std::nullopt},
    };
    for (const auto& c : cases) add(c.pid, c.cmdline, c.maps, c.readable);
    platform::ProcFsProcessTable table(root_);
    for (const auto& c : cases) EXPECT_EQ(game_variant_of_pid(table, c.pid), c.kind) << c.pid;
}

TEST_F(GameProcesses, AgeComesFromTheStartTimeAndUptime) {
    add(30, "DOW2.exe");
    // Clock ticks per second, because the start time in stat is counted in ticks.
    long hz = ::sysconf(_SC_CLK_TCK);
    // Started 100 s after boot, the system up for 130 s: 30 s old. The name holds ") (".
    std::ofstream(root_ / "30" / "stat")
        << "30 (DOW2) (x) S 1 30 30 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << 100 * hz << " 0 0\n";
    // Uptime is 130 s and the start time is 100 s worth of ticks, which leaves an age of 30 s.
    std::ofstream(root_ / "uptime") << "130.00 500.00\n";
    platform::ProcFsProcessTable table(root_);
    auto age = table.age(30);
    ASSERT_TRUE(age.has_value());
    // Age is reported in milliseconds.
    EXPECT_EQ(age->count(), 30000);
    // Pid 31 has no folder, so it has no age.
    EXPECT_FALSE(table.age(31).has_value());
}

}  // namespace
}  // namespace tevra::core
