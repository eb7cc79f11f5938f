// The rooms area's routes of the fake community service: the list of live game lobbies
// ("rooms") and a small launcher-room ladder ("lroom/{verb}", "lroom/list", "lroom/catalog")
// where the sign-in token names the player. One room at a time; every call is recorded by the
// fake, so tests read the game reports of each launcher from `requests_to`.
#pragma once

#include <nlohmann/json.hpp>

#include "tests/support/fake_community.h"

namespace tevra::test {

struct FakeRoomsLadder {
    // The answer of GET rooms.
    nlohmann::json live_rooms = {{"rooms", nlohmann::json::array()}};
    // The start ticket every member gets (its "room" is set to the room's id).
    nlohmann::json ticket = {{"ttl", 120},     {"mode", "1v1"},
                             {"race_ui", 2},   {"hero", 1},
                             {"race", "orks"}, {"opts", {{"win", 1}, {"vptk", 2.5}}},
                             {"game", "tevra"}};
};

// Installs the routes; `ladder` must outlive the fake's hosts.
void add_room_routes(FakeCommunity& fake, FakeRoomsLadder& ladder);

}  // namespace tevra::test
