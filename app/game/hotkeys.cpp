/*
 * Serves the hotkey editor commands: each finds the game's settings folder, combines the player's
 * saved hotkeys with changes read from the key files, and answers a view built over that folder.
 * Saving and resetting are refused while the game runs, write the key files while holding the
 * settings lock, and replace the saved hotkeys only after that write succeeded.
 */
#include "app/game/hotkeys.h"

#include <string>
#include <string_view>

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/settings.h"

namespace tevra::app {
namespace {

// The game holds its key files while it runs; the editor keeps the changes and offers Save.
constexpr std::string_view kSaveWhileRunningText =
    "the game is running: your changes stay in the editor - close the game, then press Save";
constexpr std::string_view kResetWhileRunningText =
    "the game is running: close it, then press Game defaults again";

// Turns the shared guard's refusal into this editor's own message; the guard's own error text is
// dropped.
Status refuse_while_running(App& app, std::string_view text) {
    if (!refuse_while_game_running(app)) return Error::other(std::string(text));
    return {};
}

Answer view_answer(const std::optional<std::filesystem::path>& dir, const core::KeyMap& changes) {
    Result<core::HotkeysView> view = core::build_hotkeys_view(dir, changes);
    if (!view) return view.error();
    return core::hotkeys_view_json(*view);
}

}  // namespace

std::optional<std::filesystem::path> game_settings_dir(
    App& app, const std::optional<std::filesystem::path>& game_dir) {
    return core::game_settings_dir(game_dir, game_info(app).steam_appid);
}

std::optional<std::filesystem::path> game_settings_dir(App& app) {
    return game_settings_dir(app, find_game_dir(app));
}

Answer hotkeys_get(App& app) {
    const std::optional<std::filesystem::path> dir = game_settings_dir(app);
    core::KeyMap changes = core::key_changes_from_files(dir);
    // Saved settings overwrite file values for the same key: files a:Y and b:Z with settings a:X
    // give a:X and b:Z.
    app.user_settings.with([&changes](const Settings& s) {
        for (const auto& [key, text] : s.hotkeys) changes[key] = text;
    });
    return view_answer(dir, changes);
}

Answer hotkeys_save(App& app, const core::KeyMap& changes, bool grid) {
    if (Status refused = refuse_while_running(app, kSaveWhileRunningText); !refused) {
        return refused.error();
    }
    // Found before the settings lock is taken: the search takes that lock itself.
    const std::optional<std::filesystem::path> dir = game_settings_dir(app);
    const core::KeyMap from_files = core::key_changes_from_files(dir);
    // The view built with no changes gives the default bindings that merge_key_changes compares
    // the page's changes against.
    Result<core::HotkeysView> defaults = core::build_hotkeys_view(dir, {});
    if (!defaults) return defaults.error();

    core::KeyMap saved;
    {
        auto settings = app.user_settings.lock();
        // The new map is built on a copy and kept only once the files say it is valid.
        core::KeyMap next = settings->hotkeys;
        // emplace keeps a key that is already present, so saved settings win over file values here
        // too, the same as in hotkeys_get.
        for (const auto& [key, text] : from_files) next.emplace(key, text);
        next = core::merge_key_changes(std::move(next), defaults->bindings, changes);
        // The write happens under the lock, so two saves cannot interleave between writing the
        // files and saving the settings; on failure the settings keep their old map.
        if (Status written = core::write_key_files(dir, next, grid); !written) {
            return written.error();
        }
        settings->hotkeys = next;
        save_settings(*settings);
        saved = std::move(next);
    }
    return view_answer(dir, saved);
}

Answer hotkeys_reset(App& app) {
    if (Status refused = refuse_while_running(app, kResetWhileRunningText); !refused) {
        return refused.error();
    }
    const std::optional<std::filesystem::path> dir = game_settings_dir(app);
    {
        auto settings = app.user_settings.lock();
        // Empty bindings and no grid value; when this write fails the saved hotkeys are left as
        // they were.
        if (Status written = core::write_key_files(dir, {}, std::nullopt); !written) {
            return written.error();
        }
        settings->hotkeys.clear();
        save_settings(*settings);
    }
    return view_answer(dir, {});
}

void register_hotkeys_commands(CommandTable& table) {
    table.set_handler("hotkeys_get", [](App& app, const Args&) { return hotkeys_get(app); });
    table.set_handler("hotkeys_save", [](App& app, const Args& args) {
        core::KeyMap changes;
        // Each value of the changes object must be a JSON string; get<std::string> throws on any
        // other type.
        for (const auto& [key, text] : args.json("changes").items()) {
            changes[key] = text.get<std::string>();
        }
        return hotkeys_save(app, changes, args.boolean("grid"));
    });
    table.set_handler("hotkeys_reset", [](App& app, const Args&) { return hotkeys_reset(app); });
}

}  // namespace tevra::app
