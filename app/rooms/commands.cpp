// The page's commands of the rooms area: room join, live watch, room links, the launcher rooms
// (calls, launch, pings) and the list of live game lobbies.
#include "app/commands/dispatcher.h"
#include "app/rooms/game_pipes.h"
#include "app/rooms/ladder_calls.h"
#include "app/rooms/live_watch.h"
#include "app/rooms/lroom_calls.h"
#include "app/rooms/lroom_launch.h"
#include "app/rooms/lroom_pings.h"
#include "app/rooms/room_join.h"
#include "app/rooms/room_links.h"

namespace tevra::app {

// Registers each rooms command by name. Every handler only unpacks its arguments and forwards
// them, so the argument names here are what the page must send. The room-link commands are
// registered first.
void register_rooms_commands(CommandTable& table) {
    register_room_link_commands(table);

    table.set_handler("room_join", [](App& app, const Args& a) -> Answer {
        // Optional arguments pass through as none, except leave, which defaults to false.
        return start_room_join(app, a.number("id"), a.text("name"), a.opt_number("wait"),
                               a.opt_bool("leave").value_or(false), a.opt_text("game"));
    });
    table.set_handler("room_join_probe", [](App& app, const Args&) -> Answer {
        // Only the room-join probe asks for the start fields (supported, young, running_kind). The
        // live-watch and launcher probes pass false.
        return probe_game_pipes(app, core::kRoomJoinPipe, true);
    });
    table.set_handler("room_join_cancel",
                      [](App& app, const Args&) -> Answer { return room_join_cancel(app); });

    table.set_handler("live_watch", [](App& app, const Args& a) -> Answer {
        return start_live_watch(app, a.text("id"), a.opt_text("game"), a.opt_text("base"),
                                a.opt_number("wait"));
    });
    table.set_handler("live_watch_probe", [](App& app, const Args&) -> Answer {
        return probe_game_pipes(app, core::kLiveReplayPipe, false);
    });
    table.set_handler("live_watch_cancel",
                      [](App& app, const Args&) -> Answer { return live_watch_cancel(app); });

    table.set_handler("lroom_api", [](App& app, const Args& a) -> Answer {
        // A missing body is passed as JSON null rather than left out.
        return lroom_api(app, a.text("verb"), a.opt_json("body").value_or(nlohmann::json(nullptr)));
    });
    table.set_handler("lroom_list", [](App& app, const Args& a) -> Answer {
        return lroom_list(app, a.opt_text("what"), a.opt_text("game"));
    });
    table.set_handler("rooms_live",
                      [](App& app, const Args&) -> Answer { return rooms_live(app); });
    table.set_handler("lroom_pings",
                      [](App& app, const Args&) -> Answer { return lroom_pings(app); });
    table.set_handler("lroom_probe", [](App& app, const Args&) -> Answer {
        // The launcher-room probe uses the match-find pipe, while the join and watch probes use
        // their own pipes.
        return probe_game_pipes(app, core::kMatchFindPipe, false);
    });
    table.set_handler("lroom_launch", [](App& app, const Args& a) -> Answer {
        // ticket is required JSON and wait is optional.
        return start_lroom_launch(app, a.json("ticket"), a.opt_number("wait"));
    });
    table.set_handler("lroom_launch_cancel", [](App& app, const Args& a) -> Answer {
        // Cancelling a launch names the room, unlike the join and watch cancels, which take no
        // argument.
        return lroom_launch_cancel(app, a.text("room"));
    });
}

}  // namespace tevra::app
