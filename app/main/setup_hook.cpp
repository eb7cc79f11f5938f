#include "app/main/setup_hook.h"

#include <filesystem>

#include "app/community/community_stream.h"
#include "app/community/news_feed.h"
#include "app/community/usage_ping.h"
#include "app/game/game.h"
#include "app/rooms/room_links.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/window.h"
#include "app/servers/reach_commands.h"
#include "app/update/lan_sharing.h"

namespace tevra::app {

void wire_url_scheme(App& app) {
    ShellPort& shell = app.shell();
    // The tevra:// scheme: registered for this user at every start; a failure only costs links.
    // It comes first and is finished before the links are looked at; the registration's helper
    // program is bounded in time, so the wait stays short.
    if (auto registered = shell.register_url_scheme(); !registered) {
        append_log_line("rooms: tevra:// links not registered: " + registered.error().message);
    }
    listen_opened_links(app, on_deep_link_urls);
    // The link the program was started with; the window is not brought forward for it.
    for (const auto& link : shell.start_links()) handle_room_link(app, link);
}

Status setup_hook(App& app) {
    ShellPort& shell = app.shell();

    wire_url_scheme(app);

    // LAN sharing answers only while the player has not switched it off.
    app.lan().set_sharing(
        app.user_settings.with([](const Settings& s) { return lan_share_on(s); }));

    // LAN sharing's discovery responder and blob server, each only when its port is free.
    app.lan().start_services();

    // Leftovers of crash dumps of earlier versions.
    std::error_code ignored;
    std::filesystem::remove_all(data_dir() / "dumps", ignored);

    // The saved server rankings, the hosts to measure, and their first measurements.
    start_server_rankings(app);

    // The community event stream, for the whole run: chat, presence and rooms reach the page.
    start_community_stream(app);

    // Whether the game runs, checked every few seconds for the page and the guards.
    app.stop_on_exit(start_game_running_watch(app));

    // The release news (a pass now, then hourly) and the daily usage ping.
    app.stop_on_exit(start_news_feed(app));
    app.stop_on_exit(start_usage_ping(app));

    if (auto tray = shell.build_tray(); !tray) return tray.error();
    return {};
}

}  // namespace tevra::app
