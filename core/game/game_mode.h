// Which game the player plays and which release channel an update installs: the game mode
// ("vanilla" or the mod) and the channel picked from the player's choice, the installed channel
// and the configuration's defaults. Pure functions over copies of the configuration and the
// settings; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/launcher_config.h"

namespace tevra::core {

// The settings word of vanilla mode; any other word is the mod.
inline constexpr std::string_view kVanillaMode = "vanilla";

// Vanilla mode is in force when the setting says exactly "vanilla" and the configuration offers
// a vanilla record with a loader. Without a configuration it never is.
bool is_vanilla_mode(const LauncherConfig& config, std::string_view game_mode);
bool is_vanilla_mode(const std::optional<LauncherConfig>& config, std::string_view game_mode);

// The channel an update installs, first match wins: the chosen channel when listed, the
// installed channel when listed, the first default channel, the first channel, "" when none is
// listed. Ids are compared exactly.
std::string effective_channel(const std::optional<std::string>& chosen,
                              const std::vector<Channel>& channels, std::string_view installed);

}  // namespace tevra::core
