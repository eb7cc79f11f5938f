/*
 * Handlers for the add-on page commands, and their registration. Option changes go through
 * `set_option`, which refuses while the game or an update job runs. It stores and saves the choice
 * under the settings lock and takes a copy, then writes the options into the game folder with the
 * lock released. `set_component` only saves the switch, and `clean_junk` moves files using copies
 * of the config's components and the player's switches. Handlers answer with null, a result object
 * or the refusal's error.
 */
#include "app/game/addon_commands.h"

#include "app/commands/dispatcher.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "core/addons/addon_housekeeping.h"
#include "core/addons/addon_options.h"
#include "platform/clock.h"

namespace tevra::app {
namespace {

using nlohmann::json;

Status refuse_while_busy(App& app) {
    // The game check comes first, so when both conditions hold the game's text is returned.
    if (auto st = refuse_while_game_running(app); !st) return st;
    if (app.update_running()) return Error::other(std::string(kUpdateRunningText));
    return {};
}

core::AddonChoices choices_of(const Settings& s) {
    return {s.components, s.comp_options, s.comp_values};
}

// Stores one option choice, then writes every installed add-on's options into their files.
template <typename Store>
Answer set_option(App& app, const Args& args, Store store) {
    if (auto st = refuse_while_busy(app); !st) return st.error();
    Settings copy;
    {
        auto settings = app.user_settings.lock();
        // The key comes from the `comp` and `opt` arguments, and the store lambda decides which
        // map gets the value.
        store(*settings, core::option_key(args.text("comp"), args.text("opt")));
        save_settings(*settings);
        // A copy is taken so that the file writes below run without the settings lock.
        copy = clone_settings(*settings);
    }
    const std::optional<std::filesystem::path> game = find_game_dir(app);
    // Without a game folder the choice stays saved and the answer is still null.
    if (!game) return json(nullptr);
    const core::AddonChoices choices = choices_of(copy);
    app.launcher_config.with([&](const std::optional<core::LauncherConfig>& config) {
        // With no launcher config loaded nothing is written, and the answer is still null.
        if (!config) return;
        // Both appliers get the same component list and choices.
        core::apply_component_options(*game, config->components, choices);
        core::apply_vanilla_component_options(*game, config->components, choices);
    });
    return json(nullptr);
}

Answer set_comp_option(App& app, const Args& args) {
    const bool on = args.boolean("on");
    return set_option(app, args,
                      [on](Settings& s, const std::string& key) { s.comp_options[key] = on; });
}

Answer set_comp_value(App& app, const Args& args) {
    const std::string value = args.text("value");
    // `value` is captured by reference, which works because `set_option` calls the lambda before
    // this function returns.
    return set_option(
        app, args, [&value](Settings& s, const std::string& key) { s.comp_values[key] = value; });
}

// The player's add-on switch: saved at once, applied to the files by the next update job.
Answer set_component(App& app, const Args& args) {
    if (auto free = refuse_while_game_running(app); !free) return free.error();
    auto settings = app.user_settings.lock();
    // The settings lock is held until return, and a repeated id overwrites the earlier switch.
    settings->components[args.text("id")] = args.boolean("on");
    save_settings(*settings);
    return json(nullptr);
}

Answer clean_junk(App& app, const Args&) {
    if (auto st = refuse_while_busy(app); !st) return st.error();
    const std::optional<std::filesystem::path> game = find_game_dir(app);
    if (!game) return Error::other("game folder not found");
    const std::vector<core::Component> components =
        app.launcher_config.with([](const std::optional<core::LauncherConfig>& config) {
            // Without a config the component list is empty.
            return config ? config->components : std::vector<core::Component>{};
        });
    const std::map<std::string, bool> switches =
        app.user_settings.with([](const Settings& s) { return s.components; });
    // Works on copies, so no lock is held while files are moved.
    core::CleanJunkResult result = core::clean_junk_files(*game, components, switches,
                                                          platform::system_clock().unix_seconds());
    return json{{"moved", result.moved},
                {"uninjected", result.uninjected},
                {"backup", result.backup.string()}};
}

}  // namespace

void register_addon_commands(CommandTable& table) {
    table.set_handler("set_comp_option", set_comp_option);
    table.set_handler("set_comp_value", set_comp_value);
    table.set_handler("clean_junk", clean_junk);
    table.set_handler("set_component", set_component);
}

}  // namespace tevra::app
