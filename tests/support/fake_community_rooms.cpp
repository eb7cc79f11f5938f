/*
 * Serves a small two-seat room ladder: the live-room list comes from the test's ladder, while one
 * shared RoomState holds the single room, id r1, that create makes and join, list, ticket and the
 * other verbs read. Tokens stand for players, so owner and members are token strings.
 */
#include "tests/support/fake_community_rooms.h"

#include <memory>
#include <mutex>

namespace tevra::test {

namespace {

using json = nlohmann::json;

// Held by shared pointer in the handlers, so it lives as long as the routes.
struct RoomState {
    std::mutex mutex;
    json room;  // null: none
};

}  // namespace

void add_room_routes(FakeCommunity& fake, FakeRoomsLadder& ladder) {
    auto state = std::make_shared<RoomState>();
    // The ladder is captured by reference and read on each request, so it must outlive the fake
    // and later test changes show up.
    fake.get("/ladder/api/rooms", [&ladder](const httplib::Request&, httplib::Response& res, int) {
        FakeCommunity::reply_json(res, ladder.live_rooms);
    });
    fake.get("/ladder/api/lroom/list",
             [state](const httplib::Request&, httplib::Response& res, int) {
                 std::lock_guard<std::mutex> g(state->mutex);
                 json rooms = json::array();
                 if (!state->room.is_null()) {
                     // Players is the member count; the cap is fixed at 2.
                     rooms.push_back({{"id", state->room["id"]},
                                      {"name", state->room["name"]},
                                      {"players", state->room["members"].size()},
                                      {"cap", 2}});
                 }
                 FakeCommunity::reply_json(res, {{"rooms", rooms}});
             });
    fake.get("/ladder/api/lroom/catalog",
             [](const httplib::Request& req, httplib::Response& res, int) {
                 FakeCommunity::reply_json(
                     res, {{"game", req.get_param_value("game")},
                           {"maps", {{"1v1", json::array({{{"key", "m1"}, {"name", "Map"}}})}}}});
             });
    fake.post(R"(/ladder/api/lroom/([a-z]+))", [state, &ladder](const httplib::Request& req,
                                                                httplib::Response& res, int) {
        json body = FakeCommunity::body_json(req);
        std::string verb = req.matches[1];
        std::string who = body.is_object() ? body.value("token", "") : "";
        // A missing token or non-object body is refused before the room is locked.
        if (who.empty()) return FakeCommunity::reply_json(res, {{"ok", false}, {"error", "auth"}});
        std::lock_guard<std::mutex> g(state->mutex);
        // Create replaces any existing room, so members restart with the creator alone.
        if (verb == "create") {
            state->room = {{"id", "r1"},
                           {"name", body.value("name", "")},
                           {"state", "lobby"},
                           {"owner", who},
                           {"members", json::array({who})}};
        } else if (verb == "join") {
            if (state->room.is_null())
                return FakeCommunity::reply_json(res, {{"ok", false}, {"error", "no_room"}});
            // With the creator and one joiner, a third join answers full; a token joining twice is
            // added twice.
            if (state->room["members"].size() >= 2)
                return FakeCommunity::reply_json(res, {{"ok", false}, {"error", "full"}});
            state->room["members"].push_back(who);
        } else if (verb == "ticket") {
            json t = ladder.ticket;
            // Without a room the ticket's room is an empty string.
            t["room"] = state->room.is_null() ? json("") : state->room["id"];
            return FakeCommunity::reply_json(res, {{"ok", true}, {"ticket", t}});
        } else if (verb == "game" || verb == "pings") {
            return FakeCommunity::reply_json(res, {{"ok", true}});
        } else if (verb == "ready" || verb == "get" || verb == "here" || verb == "cancel" ||
                   verb == "leave") {
            // Nothing to change in this small ladder.
        } else {
            // Unknown verbs answer 404 with no JSON reply.
            res.status = 404;
            return;
        }
        FakeCommunity::reply_json(res, {{"ok", true}, {"room", state->room}});
    });
}

}  // namespace tevra::test
