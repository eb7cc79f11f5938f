// Times the game integration's lookups that run on the window's thread or often: `find_game_dir`
// with a good saved folder; with a stale one, so that Steam is searched (four root candidates,
// two of them links, a libraryfolders.vdf naming `libraries` libraries with the game in the last
// one) and the folder found is saved; with no game anywhere (the search on every call, nothing
// saved); and one `is_game_running` over this machine's /proc.
// Usage: game_bench [libraries=8]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/game/game.h"
#include "app/game/game_host.h"
#include "app/runtime/app.h"

namespace fs = std::filesystem;
using namespace tevra;

namespace {

// Best and median of `runs` calls, in microseconds.
void time_it(const char* what, int runs, const std::function<void()>& call) {
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        call();
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(us.begin(), us.end());
    std::printf("%-44s best %8.1f us, median %8.1f us\n", what, us.front(), us[us.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    int libraries = argc > 1 ? std::atoi(argv[1]) : 8;
    fs::path home = fs::temp_directory_path() / ("tevra-game-bench-" + std::to_string(::getpid()));
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    fs::path root = home / ".local/share/Steam";
    fs::create_directories(root / "steamapps/common");
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(root, home / ".steam/steam");
    fs::create_directory_symlink(root, home / ".steam/root");
    std::ofstream vdf(root / "steamapps/libraryfolders.vdf");
    vdf << "\"libraryfolders\"\n{\n";
    fs::path game;
    for (int i = 0; i < libraries; ++i) {
        fs::path lib = home / ("lib" + std::to_string(i));
        fs::create_directories(lib / "steamapps/common");
        vdf << "\t\"" << i << "\"\n\t{\n\t\t\"path\"\t\t\"" << lib.string()
            << "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"123\"\n\t\t}\n\t}\n";
        game = lib / "steamapps/common/Dawn of War II - Retribution";
    }
    vdf << "}\n";
    vdf.close();
    fs::create_directories(game);
    std::ofstream(game / "DOW2.exe") << "MZ";

    app::App app(app::Endpoints::built_in(), app::Timings{});
    app.game_host.steam = std::make_shared<platform::HomeSteamHost>(home);
    if (app::find_game_dir(app) != game) return 1;  // found through Steam and saved

    time_it("find_game_dir, saved folder good", 200, [&] { (void)app::find_game_dir(app); });
    time_it("find_game_dir, stale: search and save", 200, [&] {
        app.user_settings.lock()->game_dir = home / "gone";
        (void)app::find_game_dir(app);
    });
    fs::remove(game / "DOW2.exe");
    time_it("find_game_dir, no game anywhere (search)", 200,
            [&] { (void)app::find_game_dir(app); });
    time_it("is_game_running (this machine's /proc)", 50, [&] { (void)app::is_game_running(app); });
    fs::remove_all(home);
    return 0;
}
