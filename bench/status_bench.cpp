// Times `get_status` (build_launcher_status) over a game folder whose patch record lists 20,000
// files, with a configuration of ten add-ons and a few install records, as the window's thread
// runs it. Usage: status_bench [files=20000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/runtime/app.h"
#include "app/servers/status.h"
#include "core/config/launcher_config.h"
#include "core/update/state.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using namespace tevra;

int main(int argc, char** argv) {
    std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    // The folder name includes the process id, so runs at the same time use separate folders.
    fs::path root =
        fs::temp_directory_path() / ("tevra-status-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "game");
    // HOME and XDG_DATA_HOME point into the temporary folder, so paths the app derives from them
    // stay inside it.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::path game = root / "game";
    std::ofstream(game / "DOW2.exe") << "exe";

    core::State state{"2.0", "main", {}};
    state.files.reserve(files);
    for (std::size_t i = 0; i < files; ++i) {
        // Files are spread over 97 folders, with the size and the third field rising with i, and
        // the hash made of one repeated hex digit. For example, i = 17 gives
        // "Data/folder17/file17.sga", size 123473, and sixty-four '1' characters.
        state.files.push_back(
            {"Data/folder" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".sga",
             123456 + i, 1700000000000000000ULL + i, std::string(64, "0123456789abcdef"[i % 16])});
    }
    if (!core::write_state(core::patch_target(game), state)) return 1;
    // The channel's version 2.1 differs from the 2.0 in the patch record.
    std::string config = R"({"channels": [{"id": "main", "version": "2.1", "default": true}],
        "vanilla": {"loader": "L1"}, "components": [)";
    for (int i = 0; i < 10; ++i) {
        if (i) config += ",";
        config += R"({"id": "addon)" + std::to_string(i) + R"(", "version": "1", "inject": "A)" +
                  std::to_string(i) + R"(.dll", "conflicts": ["old/a.dll", "old/b.dll"],
                  "settings": [{"id": "o", "choices": [{"value": "x"}, {"value": "y"}]}]})";
        (void)core::write_state(core::component_target(game, "addon" + std::to_string(i)),
                                core::State{"1", "", {}});
    }
    config += "]}";

    app::App app(app::Endpoints::built_in(), app::Timings{});
    // The configuration is read and stored once, so the timed loop measures only status building.
    app.launcher_config.set(*core::read_launcher_config(config));
    app.user_settings.lock()->game_dir = game;

    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int run = 0; run < 20; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto status = app::build_launcher_status(app);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Keeps the serialized size of the last run's status for the report.
        bytes = status.dump().size();
    }
    // The first time is saved before sorting because it is reported apart from the best and the
    // median.
    double first = ms.front();
    std::sort(ms.begin(), ms.end());
    // Reference: reading the record's bytes alone, right after.
    auto start = std::chrono::steady_clock::now();
    // The record is read after the loop, once the status runs have already touched it, and serves
    // only as a reference.
    auto record = platform::read_file(core::state_file_path(core::patch_target(game)));
    const double read_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "get_status over %zu recorded files: first %.2f ms (goal <= 50; reading the record's "
        "%zu bytes alone %.2f ms), then best %.2f ms, median %.2f ms (%zu bytes)\n",
        files, first, record ? record->size() : 0, read_ms, ms.front(), ms[ms.size() / 2], bytes);
    // Setting KEEP leaves the folder in place and prints the game path instead.
    if (!getenv("KEEP"))
        fs::remove_all(root);
    else
        std::printf("%s\n", game.c_str());
    return 0;
}
