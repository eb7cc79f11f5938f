// Start-up: what the program reads before any window exists (the settings, the cached verified
// configuration, whether the game runs, the cached news), and the `App` made from it. Shared by
// the desktop program and the headless bridge. Main thread, before the event loop runs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime/app.h"
#include "app/runtime/endpoints.h"
#include "app/runtime/timings.h"
#include "core/config/launcher_config.h"

namespace tevra::app {

struct StartupState {
    Settings settings;
    std::optional<core::LauncherConfig> launcher_config;
    bool game_running = false;
    std::vector<nlohmann::json> release_news;
};

// The elements of news.json in the data folder, held unchanged; empty when the file is missing,
// unreadable, not one JSON array, or has anything but white space after it.
std::vector<nlohmann::json> read_news_json(const std::filesystem::path& data_folder);

// Reads everything start-up needs from `data_folder`. Nothing fails: a missing or bad file gives
// its default, and nothing is logged or written.
StartupState load_startup_state(const std::filesystem::path& data_folder,
                                const Endpoints& endpoints);

// Assembles the `App` with its initial values.
std::unique_ptr<App> make_app(Endpoints endpoints, Timings timings, StartupState state);

}  // namespace tevra::app
