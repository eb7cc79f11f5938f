// An application whose whole world lives in a temporary folder: HOME, the data folder and the
// user folders point into it, a Steam root there holds the game folder (with "DOW2.exe") and the
// game's Proton prefix with its settings folder. Commands are called through the real dispatcher
// with a recording shell. For tests of the game-side commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/runtime/app.h"
#include "app/commands/dispatcher.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace tevra::testing {

class GameFixture {
public:
    GameFixture();

    // Calls a command and waits for its answer.
    app::Answer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object());

    const std::filesystem::path& home() const { return home_.path(); }
    // <home>/.local/share/Steam/steamapps/common/Dawn of War II - Retribution
    const std::filesystem::path& game_dir() const { return game_dir_; }
    // The game's settings folder in its Proton prefix (created).
    const std::filesystem::path& settings_dir() const { return settings_dir_; }
    // <home>/data/TevraLauncher
    std::filesystem::path data_dir() const;
    // The settings as saved in the data folder.
    app::Settings saved_settings() const;

    app::App& app() { return app_; }
    FakeShell& shell() { return shell_; }

private:
    test::TempDir home_;
    test::ScopedEnv home_env_;
    test::ScopedEnv data_env_;
    test::ScopedEnv config_env_;
    FakeShell shell_;
    app::App app_;
    app::CommandTable table_;
    std::filesystem::path game_dir_;
    std::filesystem::path settings_dir_;
};

}  // namespace tevra::testing
