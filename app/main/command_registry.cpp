// The one place where every area installs its command handlers into the table. An area adds its
// `register_<area>_commands` declaration and call here; its handlers live in its own files.
#include "app/main/command_registry.h"

#include <cstdio>
#include <cstdlib>

namespace tevra::app {

// Declared here instead of through area headers; each definition lives in its area's files, such
// as register_game_commands in app/game/game_commands.cpp and register_play_commands in
// app/game/play.cpp.
void register_window_commands(CommandTable& table);
void register_rooms_commands(CommandTable& table);
void register_hotkeys_commands(CommandTable& table);
void register_play_commands(CommandTable& table);
void register_uninstall_commands(CommandTable& table);
void register_reach_commands(CommandTable& table);
void register_status_commands(CommandTable& table);
void register_channel_commands(CommandTable& table);
void register_self_update_commands(CommandTable& table);
void register_game_commands(CommandTable& table);
void register_update_commands(CommandTable& table);
void register_addon_commands(CommandTable& table);
void register_nettest_commands(CommandTable& table);
void register_community_commands(CommandTable& table);
void register_feed_commands(CommandTable& table);

// Every area registers into the same table before the completeness check runs, so a command that
// no area gave a handler stops the program here at start.
CommandTable make_command_table() {
    CommandTable table;
    register_window_commands(table);
    register_rooms_commands(table);
    register_hotkeys_commands(table);
    register_play_commands(table);
    register_uninstall_commands(table);
    register_reach_commands(table);
    register_status_commands(table);
    register_channel_commands(table);
    register_self_update_commands(table);
    register_game_commands(table);
    register_update_commands(table);
    register_addon_commands(table);
    register_nettest_commands(table);
    register_community_commands(table);
    register_feed_commands(table);
    // The check's error message is printed to stderr and the program aborts, so no incomplete
    // table is ever returned.
    if (auto complete = table.check_every_handler_set(); !complete) {
        std::fprintf(stderr, "%s\n", complete.error().message.c_str());
        std::abort();
    }
    return table;
}

}  // namespace tevra::app
