// Getting the game folder ready for a start and the start command itself. Before the game starts
// the folder is brought in line with the game mode: in mod mode disabled, dropped and
// conflicting add-ons are taken out and the mod loader's lists of injected DLLs are made to
// match what is installed; in vanilla mode only what vanilla mode must not load is cleared.
// `LaunchGuardResult` reports what was taken out. The start command is the configuration's
// `linux` launch record with "{game}" expanded, run with the game folder as working folder.
// Pure functions over the game folder and copies of the configuration and settings; callers keep
// writers apart (the launch is refused while an update runs). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/config/launcher_config.h"

namespace tevra::core {

// The answer of `play`.
struct LaunchGuardResult {
    // The game folder holds a "winmm.dll" that is a stand-alone loader of the maker's patch set.
    bool loader = false;
    // What was taken out, in the order of the work: relative paths of add-on files moved or
    // deleted, lines of removed dropped components, and DLL names taken out of the loader lists.
    std::vector<std::string> off;
    bool vanilla = false;
    // Vanilla mode and the vanilla loader is not in place.
    bool vanilla_loader_missing = false;
    bool operator==(const LaunchGuardResult&) const = default;
};

// {"loader", "off", "vanilla", "vanilla_loader_missing"}.
nlohmann::json launch_guard_json(const LaunchGuardResult& result);

struct LaunchPreparation {
    LaunchGuardResult result;
    // "launch: " followed by the mode ("tevra" or "vanilla") and, in vanilla mode without the
    // loader, " (the vanilla loader is not in place - no add-ons)".
    std::string log_line;
};

// The add-on pass of a launch. `switches` is the settings' `components` map; `now_seconds` names
// the dated folders that retired files go to. Every file error is skipped.
LaunchPreparation prepare_game_for_launch(const std::filesystem::path& game,
                                          const std::vector<Component>& components,
                                          const std::map<std::string, bool>& switches, bool vanilla,
                                          std::uint64_t now_seconds);

// A component is enabled when its switch is on, or, without a switch, when it is on by default.
bool component_enabled(const Component& component, const std::map<std::string, bool>& switches);

// What is started: argv[0] is the program.
struct StartCommand {
    std::vector<std::string> argv;
    std::filesystem::path working_dir;
    bool operator==(const StartCommand&) const = default;
};

// The launch record with every "{game}" in the program and the arguments replaced by the game
// folder (its '/' kept), run in the game folder.
StartCommand expand_launch_command(const LaunchCmd& command, const std::filesystem::path& game);

// "launch: {program}" followed by " {argument}" for each argument.
std::string launch_command_log_line(const StartCommand& command);

}  // namespace tevra::core
