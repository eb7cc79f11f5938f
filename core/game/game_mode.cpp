/*
 * Decides whether vanilla mode is in force and which release channel an update installs, working
 * only from copies of the configuration. effective_channel scans the channel list up to three
 * times. Example: with chosen "beta" not listed and installed "stable" listed, it returns "stable"
 * before any default is consulted.
 */
#include "core/game/game_mode.h"

namespace tevra::core {

bool is_vanilla_mode(const LauncherConfig& config, std::string_view game_mode) {
    return game_mode == kVanillaMode && config.vanilla.has_value() &&
           !config.vanilla->loader.empty();
}

bool is_vanilla_mode(const std::optional<LauncherConfig>& config, std::string_view game_mode) {
    return config.has_value() && is_vanilla_mode(*config, game_mode);
}

std::string effective_channel(const std::optional<std::string>& chosen,
                              const std::vector<Channel>& channels, std::string_view installed) {
    auto listed = [&](std::string_view id) {
        for (const Channel& c : channels) {
            if (c.id == id) return true;
        }
        return false;
    };
    if (chosen && listed(*chosen)) return *chosen;
    if (listed(installed)) return std::string(installed);
    for (const Channel& c : channels) {
        if (c.default_) return c.id;
    }
    // This is reached only when no listed channel is marked default.
    return channels.empty() ? std::string() : channels.front().id;
}

}  // namespace tevra::core
