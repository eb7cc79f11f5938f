// The user's settings record and its file settings.json in the data folder. The running program
// keeps one `Settings` value behind the `user_settings` lock; every change is followed by
// `save_settings` while that lock is still held, so saves never overlap. The functions here take
// no lock themselves: call them from any thread that holds the record (or its own copy).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/servers/probe.h"
#include "base/result.h"

namespace tevra::app {

// The 27 settings, in the order the file lists them. Maps are ordered by the bytes of their keys.
struct Settings {
    std::optional<std::filesystem::path> game_dir;
    std::optional<std::string> channel;
    std::string lang;
    std::string extra_mirror;
    std::optional<std::uint64_t> cache_mb;
    std::vector<std::string> dismissed;
    std::map<std::string, bool> components;
    std::map<std::string, bool> comp_options;
    std::map<std::string, std::string> comp_values;
    std::optional<std::string> prev_channel;
    std::string last_mirror;
    std::vector<Probe> net_data;
    std::vector<Probe> net_api;
    std::optional<bool> usage_stats;
    std::optional<bool> mute_mention;
    std::optional<bool> close_quits;
    std::string ping_secret;
    std::uint64_t ping_day = 0;
    std::string fb_uid;
    std::string fb_name;
    std::optional<bool> lan_share;
    std::map<std::string, std::string> hotkeys;
    std::string c_token;
    std::string c_steam;
    std::string c_name;
    std::string c_avatar;
    std::string game_mode;

    bool operator==(const Settings&) const = default;
};

// The content-cache limit when `cache_mb` is unset, in MiB.
inline constexpr std::uint64_t kDefaultCacheMb = 6144;

// Effective values of the switches that may be unset.
bool usage_stats_on(const Settings& s);
bool lan_share_on(const Settings& s);
bool mute_mention_on(const Settings& s);
bool close_quits_on(const Settings& s);
inline std::uint64_t cache_limit_mb(const Settings& s) {
    return s.cache_mb.value_or(kDefaultCacheMb);
}

// Reads the text of settings.json. Members are matched by exact name (others skipped), a member
// given twice, null where the field is not optional, a wrong type or anything after the value is
// an error; an array of the member values in declaration order stands for the object.
Result<Settings> parse_settings(std::string_view text);

// The file form of `s`: every key in declaration order, two-space indentation, no newline at the
// end. A `game_dir` that is not valid UTF-8 cannot be written as JSON and is written as null.
std::string settings_json(const Settings& s);

// A copy of the whole record, for long operations that must not hold the lock.
inline Settings clone_settings(const Settings& s) { return s; }

// The settings read from settings.json in `folder`; any failure (no file, unreadable, not valid)
// gives the default record and leaves the file untouched.
Settings load_settings_from(const std::filesystem::path& folder);
// The same from the data folder, as done at start.
Settings load_settings();

// Replaces settings.json in `folder` (written beside it and renamed, mode 0600). A settings.json
// that cannot be read as settings is first kept as settings.json.bad, unless one is already
// there, so a damaged file is never simply overwritten.
Status save_settings_to(const std::filesystem::path& folder, const Settings& s);
// The same in the data folder; a failure is ignored (the record in memory stays as it is and the
// next save writes the whole file again).
void save_settings(const Settings& s);

// Applies the page's change of one setting (key compared exactly; an unknown key or a value of
// the wrong type is not an error, see the table in settings.cpp). Does not save; the caller
// applies what the App holds apart from the record (the LAN sharing switch).
void apply_setting(Settings& s, std::string_view key, const nlohmann::json& value);
// The command: `apply_setting`, then `save_settings` (always, even for an unknown key).
void set_setting(Settings& s, std::string_view key, const nlohmann::json& value);

}  // namespace tevra::app
