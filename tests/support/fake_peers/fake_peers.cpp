// Every outside peer a browser round trip through tevra-headless needs, in one program for the
// browser tests (which run under node and cannot hold the C++ fakes themselves): the fake
// community service with its node-quality and developers'-thread routes, the fake code-hosting
// service (release news and raw files such as events.json), the fake publisher, three fake relays
// on 127.0.0.2-4 sharing one port (good, laggy, down) and one fake lobby server. All on loopback.
//
// Usage: tevra_fake_peers PLAN.json. The plan (every key optional):
//   {"releases": {"owner/repo": [release, ...]}, "files": {"owner/repo": {"path": "text"}},
//    "nq_answer": {"ok": true, "marks": {...}}, "live_rooms": {"rooms": [lobby, ...]},
//    "sessions": {"token": {"steam": "...", "name": "..."}}  (sign-ins made before the start)}
// The program prints one line, the endpoints-file keys that point tevra-headless at it, and runs
// until its standard input closes. Each line it reads there is one JSON command for the fake
// community service, answered with one JSON line ("cmd"): "add_message" {room, text, author
// {steam, name, avatar}}, "push" {name, data}, "set_live" {snapshot}, "dev_reply" {uid, text},
// "requests" {path}, "threads", "logouts", "refuse_local" {answer: the refusal of the silent
// sign-in, or null to accept it again}. Single-threaded main; the fakes run on threads of their
// own and end with the objects.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/fake_code_hosting.h"
#include "tests/support/fake_community.h"
#include "tests/support/fake_community_feedback.h"
#include "tests/support/fake_community_nettest.h"
#include "tests/support/fake_community_rooms.h"
#include "tests/support/fake_lobby.h"
#include "tests/support/fake_publisher.h"
#include "tests/support/fake_relay.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string text_of(const json& v, const char* key) {
    return v.is_object() && v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : "";
}

// One command of the test for the community service.
json run_command(tevra::test::FakeCommunity& fake, tevra::test::FeedbackDesk& desk, const json& c) {
    const std::string cmd = text_of(c, "cmd");
    if (cmd == "add_message") {
        const json author = c.value("author", json::object());
        tevra::test::FakeAccount who{text_of(author, "steam"), text_of(author, "name"),
                                     text_of(author, "avatar")};
        return {{"ok", true},
                {"msg", fake.add_message(text_of(c, "room"), text_of(c, "text"), who)}};
    }
    if (cmd == "push") {
        fake.push_event(text_of(c, "name"), c.value("data", json()));
        return {{"ok", true}};
    }
    if (cmd == "set_live") {
        fake.set_live(c.value("snapshot", json::object()));
        return {{"ok", true}};
    }
    if (cmd == "dev_reply") {
        desk.add_dev_reply(text_of(c, "uid"), text_of(c, "text"));
        return {{"ok", true}};
    }
    if (cmd == "requests") {
        json out = json::array();
        for (const auto& r : fake.requests_to(text_of(c, "path"))) {
            out.push_back({{"host", r.host},
                           {"method", r.method},
                           {"target", r.target},
                           {"body", r.json_body()}});
        }
        return {{"ok", true}, {"requests", out}};
    }
    if (cmd == "threads") {
        std::lock_guard lock(desk.mutex);
        json out = json::object();
        for (const auto& [uid, messages] : desk.threads) out[uid] = messages;
        return {{"ok", true}, {"threads", out}};
    }
    if (cmd == "logouts") return {{"ok", true}, {"logouts", fake.logouts()}};
    if (cmd == "refuse_local") {
        const json answer = c.value("answer", json());
        fake.set_local_answer(answer.is_object() ? std::optional<json>(answer) : std::nullopt);
        return {{"ok", true}};
    }
    return {{"ok", false}, {"error", "unknown command"}};
}

json read_plan(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return json::object();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    json plan = json::parse(text, nullptr, false);
    return plan.is_object() ? plan : json::object();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tevra::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: tevra_fake_peers PLAN.json\n");
        return 2;
    }
    const json plan = read_plan(argv[1]);

    NodeQualityService nq;
    if (plan.contains("nq_answer")) nq.answer = plan["nq_answer"];
    // The game lobbies and the launcher-room ladder: declared first, so that it outlives the
    // community's hosts that serve it.
    FakeRoomsLadder ladder;
    if (plan.contains("live_rooms")) ladder.live_rooms = plan["live_rooms"];
    FakeCommunity community(1);
    community.add_routes(nq.routes());
    add_room_routes(community, ladder);
    auto desk = std::make_shared<FeedbackDesk>();
    community.add_routes(feedback_routes(desk));
    // The browser account has no picture: the page would fetch it from outside.
    community.set_browser_account({"76561198000000001", "Browser Player", ""});
    if (plan.contains("sessions") && plan["sessions"].is_object()) {
        for (const auto& [token, who] : plan["sessions"].items()) {
            community.add_session(token, {text_of(who, "steam"), text_of(who, "name"), ""});
        }
    }
    community.start();

    FakeCodeHosting hosting;
    if (plan.contains("releases") && plan["releases"].is_object()) {
        for (const auto& [slug, list] : plan["releases"].items()) hosting.set_releases(slug, list);
    }
    if (plan.contains("files") && plan["files"].is_object()) {
        for (const auto& [slug, files] : plan["files"].items()) {
            if (!files.is_object()) continue;
            for (const auto& [path, body] : files.items()) {
                if (body.is_string()) hosting.put_file(slug, path, body.get<std::string>());
            }
        }
    }

    FakePublisher publisher;
    // Over loopback a relay answers in under 1 ms, and such a node is never picked.
    FakeRelayOptions good_options;
    good_options.address = "127.0.0.2";
    good_options.echo_delay = 5ms;
    FakeRelay good(good_options);
    FakeRelayOptions laggy_options;
    laggy_options.address = "127.0.0.3";
    laggy_options.port = good.port();
    laggy_options.throughput_port = good.throughput_port();
    laggy_options.echo_delay = 160ms;
    laggy_options.throughput_bytes = 40000;
    FakeRelay laggy(laggy_options);
    FakeRelayOptions down_options;
    down_options.address = "127.0.0.4";
    down_options.port = good.port();
    down_options.udp_answers = false;
    down_options.tcp_open = false;
    down_options.throughput_bytes = 0;
    FakeRelay down(down_options);
    FakeLobby lobby(65536);

    const json nodes = {{{"ip", "127.0.0.2"}, {"name", "Good"}},
                        {{"ip", "127.0.0.3"}, {"name", "Laggy"}},
                        {{"ip", "127.0.0.4"}, {"name", "Down"}}};
    json keys = {{"api_hosts", community.hosts()},
                 {"relay_nodes", nodes},
                 {"nettest_relay_nodes", nodes},
                 {"relay_port", good.port()},
                 {"throughput_port", good.throughput_port()},
                 {"default_lobby_servers", lobby.address()}};
    keys.update(publisher.endpoints_json());
    keys.update(hosting.endpoint_keys());
    std::cout << keys.dump() << std::endl;

    // Runs until the test closes the pipe (or ends, which closes it too).
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        const json c = json::parse(line, nullptr, false);
        const json answer = c.is_discarded() ? json{{"ok", false}, {"error", "not JSON"}}
                                             : run_command(community, *desk, c);
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
