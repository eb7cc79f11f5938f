// The game's key binding files in its settings folder: "_keydefaults.lua" (the game's defaults,
// only read), "keydefaults.lua" (the player's bindings, which the launcher rebuilds from the
// defaults plus the player's changes, or deletes when there are none) and "configuration.lua"
// (game options, of which only the grid hotkey layout is read and written here). The parser,
// the key names the game knows, the page's grouping of bindings, and the reading and writing of
// the three files. Files are rewritten whole through a temporary file beside them. No state is
// kept between calls; pure functions over the given folder; any thread (callers keep writers
// apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace tevra::core {

inline constexpr std::string_view kKeyDefaultsFile = "_keydefaults.lua";
inline constexpr std::string_view kPlayerKeysFile = "keydefaults.lua";
inline constexpr std::string_view kGameConfigurationFile = "configuration.lua";

inline constexpr std::string_view kNoDocumentsText = "Documents folder not found";
inline constexpr std::string_view kNoKeyDefaultsText =
    "the game has not written its key settings yet: start the game once, then come back";

// One binding of a key file.
struct KeyBinding {
    std::string scope;     // "grid" inside the grid table, else ""
    std::string name;      // Lua name: ASCII letters, digits, '_'
    std::string value;     // the key text in force
    std::string default_;  // the key text of the game's defaults
    std::string section;   // the title of the block it stands in ("" before the first)
    std::string group;     // the page's grouping
    std::size_t line = 0;  // index of its line in the file, counting from 0
    bool operator==(const KeyBinding&) const = default;
};

// "{scope}:{name}", the key of the maps of changes.
std::string binding_key(const KeyBinding& binding);

// Binding key -> key text, ordered by key.
using KeyMap = std::map<std::string, std::string>;

// The game's settings folder: "My Games/Dawn of War II - Retribution/Settings" of the Documents
// folder of the game's Proton prefix (`<library>/steamapps/compatdata/<appid>/pfx/drive_c/users/
// steamuser/Documents`) when that settings folder exists, else of the user's Documents folder
// (which need not exist). None when neither can be found. Nothing is created.
std::optional<std::filesystem::path> game_settings_dir(
    const std::optional<std::filesystem::path>& game_dir, std::uint32_t steam_appid);

// The text of "_keydefaults.lua" (UTF-8), or the not-written-yet error.
Result<std::string> read_game_key_defaults(const std::filesystem::path& settings_dir);

// The bindings of a key file, in file order.
std::vector<KeyBinding> parse_key_file(std::string_view text);

// Binding key -> `value`; of two rows with the same key the later one wins.
KeyMap key_table(const std::vector<KeyBinding>& rows);

// The bindings of the player's "keydefaults.lua" whose key differs from the game's defaults
// (keys the defaults lack left out). Empty when the folder is none or a file cannot be read.
KeyMap key_changes_from_files(const std::optional<std::filesystem::path>& settings_dir);

// Whether every '+'-separated part of the key text is a key name the game knows.
bool is_known_key(std::string_view key_text);

// Sets the grid layout option in "configuration.lua" (rewritten whole, also when unchanged).
Status write_grid_setting(const std::filesystem::path& settings_dir, bool on);
// Whether "configuration.lua" has the grid layout option on (unreadable counts as off).
bool read_grid_setting(const std::filesystem::path& settings_dir);

// Writes the grid option when given, then rebuilds "keydefaults.lua" from the game's defaults
// with `changes` applied (or deletes it when `changes` is empty). A key text the game does not
// know refuses the whole write before "keydefaults.lua" is touched.
Status write_key_files(const std::optional<std::filesystem::path>& settings_dir,
                       const KeyMap& changes, std::optional<bool> grid);

// What the page's hotkey editor shows.
struct HotkeysView {
    std::vector<KeyBinding> bindings;  // in the order of "_keydefaults.lua"
    bool grid = false;                 // grid layout option on
    bool custom = false;               // "keydefaults.lua" exists
};

// The defaults with `changes` laid over them, the grid option and whether a player file exists.
Result<HotkeysView> build_hotkeys_view(const std::optional<std::filesystem::path>& settings_dir,
                                       const KeyMap& changes);

// {"bindings": [{default, group, name, scope, section, value}...], "custom", "grid"}.
nlohmann::json hotkeys_view_json(const HotkeysView& view);

// Bindings of the groups "campaign", "letters" and "system" are fixed; the others can be changed.
bool is_editable_group(std::string_view group);

// The player's map after the page's `requested` changes: for an editable binding of `defaults`,
// its default key removes the entry and another key text is stored; anything else is ignored.
KeyMap merge_key_changes(KeyMap current, const std::vector<KeyBinding>& defaults,
                         const KeyMap& requested);

// Rebuilds "keydefaults.lua" from `hotkeys` when the game's defaults were rewritten after it (or
// it is missing): only in mod mode, only with changes, only when "_keydefaults.lua" exists.
// Failures are ignored; answers whether the file was written.
bool refresh_key_file(const std::optional<std::filesystem::path>& settings_dir,
                      const KeyMap& hotkeys, bool vanilla);

}  // namespace tevra::core
