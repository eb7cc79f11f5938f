// An application whose whole world lives in a temporary folder: HOME, the data folder and the
// user folders point into it (the `App` harness), a Steam root there holds the game folder (with
// "DOW2.exe") and the game's Proton prefix with its settings folder. For tests of the game-side
// commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tests/support/app_harness.h"

namespace tevra::test {

class GameFixture {
public:
    GameFixture();

    // Calls a command and waits for its answer.
    app::Answer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        return harness_.call(name, args);
    }

    const std::filesystem::path& home() const { return harness_.home(); }
    // <home>/.local/share/Steam/steamapps/common/Dawn of War II - Retribution
    const std::filesystem::path& game_dir() const { return game_dir_; }
    // The game's settings folder in its Proton prefix (created).
    const std::filesystem::path& settings_dir() const { return settings_dir_; }
    // <home>/data/TevraLauncher
    std::filesystem::path data_dir() const { return harness_.data_dir(); }
    // The settings as saved in the data folder.
    app::Settings saved_settings() const { return harness_.saved_settings(); }

    app::App& app() { return harness_.app(); }
    FakeShell& shell() { return harness_.shell(); }

private:
    AppHarness harness_;
    std::filesystem::path game_dir_;
    std::filesystem::path settings_dir_;
};

}  // namespace tevra::test
