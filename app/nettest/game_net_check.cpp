/*
 * Runs the game network check in two stages. First each relay node gets a quick UDP probe in turn,
 * with the game checked before each one. Then the publisher probe, one lobby probe per lobby
 * server and one throughput probe per node each run on their own `ProbeThread` at the same time;
 * they are joined in order through `take`, with a fallback standing in for any probe that threw.
 * The results are merged into node entries, a lobby pick and a nearest node, logged as two
 * activity-log lines and returned. `game_net_check` guards all of this with an atomic busy flag
 * that a scoped object clears on every exit.
 */
#include "app/nettest/game_net_check.h"

#include <functional>
#include <optional>
#include <thread>

#include "app/game/game.h"
#include "app/nettest/nettest_state.h"
#include "app/nettest/publisher_checks.h"
#include "app/nettest/relay_setup.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "base/utf8.h"
#include "core/background/thread.h"
#include "core/nettest/game_net.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/name_lookup.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// The cached flag is read first; the process table is asked only when that flag is false.
bool game_runs(App& app) { return app.game_running_state.load() || is_game_running(app); }

// One probe on a thread of its own. The result is set when the probe returns; a probe that throws
// leaves its failure text instead.
struct ProbeThread {
    // Stays empty when the probe throws, which is what makes `take` return its fallback.
    std::optional<json> result;
    std::string failure;
    std::jthread thread;

    // The thread captures `this`, so a ProbeThread must not move after `start`. The vectors below
    // are sized before any start and are never resized.
    void start(std::function<json()> probe) {
        thread = core::start_guarded_thread("a network probe", activity_log(),
                                            [this, probe = std::move(probe)](std::stop_token) {
                                                try {
                                                    result = probe();
                                                } catch (const std::exception& e) {
                                                    failure = e.what();
                                                } catch (...) {
                                                    failure = "the probe ended abnormally";
                                                }
                                            });
    }
    // Joining first orders the reads of `result` after the thread's write. A ProbeThread that was
    // never started simply gives the fallback.
    json take(json fallback) {
        if (thread.joinable()) thread.join();
        return result ? std::move(*result) : std::move(fallback);
    }
};

// Each limit is a base value passed through `scaled`; for example, the lobby connect wait starts
// from 2500 ms.
core::nettest::GameNetTimings game_net_timings(const Timings& t) {
    using ms = Timings::ms;
    core::nettest::GameNetTimings g;
    g.lobby_connect = t.scaled(ms{2500});
    g.lobby_stream = t.scaled(ms{5000});
    g.throughput_connect = t.scaled(ms{5000});
    g.throughput_read = t.scaled(ms{6000});
    g.throughput_total = t.scaled(ms{15000});
    return g;
}

}  // namespace

// Gives empty text when there is no game folder, the file is missing or the text is not UTF-8;
// `parse_own_lobby` then receives empty text.
std::string own_lobby_text(App& app) {
    auto game = find_game_dir(app);
    if (!game) return {};
    auto text = platform::read_file(*game / "Tevra_DLLs" / "OwnLobby.ini");
    if (!text || !base::is_valid_utf8(*text)) return {};
    return std::move(text).value();
}

json run_game_net_check(App& app, const std::string& relay_ini, const std::string& own_lobby) {
    const json skipped_game = {{"skipped", "game"}};
    RelaySetup setup = relay_setup(app, relay_ini);

    std::vector<json> udp;
    for (const CheckNode& node : setup.nodes) {
        // The game is checked before every UDP probe and once after them; if it starts during this
        // stage, the whole check is abandoned.
        if (game_runs(app)) return skipped_game;
        udp.push_back(quick_udp_probe(app, node.ipv4, setup.port));
    }
    if (game_runs(app)) return skipped_game;

    const core::nettest::GameNetTimings timings = game_net_timings(app.timings());
    const bool bridge = relay_ini_bridge(relay_ini);
    const core::nettest::OwnLobbySettings lobby = core::nettest::parse_own_lobby(own_lobby);
    // Servers listed in OwnLobby.ini take precedence; without that list, the endpoints' default
    // lobby servers are used.
    const std::vector<core::nettest::LobbyServer> servers = core::nettest::parse_lobby_servers(
        lobby.servers.value_or(app.endpoints().default_lobby_servers));
    const std::uint16_t throughput_port = relay_throughput_port(app);

    // Every probe of this stage runs at once; the threads are joined before they go out of scope.
    ProbeThread relic;
    // Sized up front so each ProbeThread keeps the address its thread captured.
    std::vector<ProbeThread> lobby_probes(servers.size());
    std::vector<ProbeThread> throughput(setup.nodes.size());
    relic.start([&app, bridge] { return run_relic_probe_logged(app, bridge); });
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // `servers` and `timings` are captured by reference, which holds because every thread is
        // joined before this function returns.
        lobby_probes[i].start([&servers, i, &timings, stream = lobby.stream_check] {
            return core::nettest::lobby_server_probe(servers[i], stream, timings,
                                                     platform::resolve_first_ipv4);
        });
    }
    for (std::size_t i = 0; i < setup.nodes.size(); ++i) {
        throughput[i].start([ip = setup.nodes[i].ipv4, throughput_port, &timings] {
            return core::nettest::relay_throughput_probe(ip, throughput_port, timings);
        });
    }

    std::vector<json> tcp;
    // A throughput probe that threw is reported as {"state": "none"}.
    for (ProbeThread& t : throughput) tcp.push_back(t.take({{"state", "none"}}));
    json relic_report = relic.take(
        failed_relic_probe(relic.failure.empty() ? "the probe ended abnormally" : relic.failure));
    std::vector<json> lobby_results;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        json r = lobby_probes[i].take({{"state", "none"}});
        // Host and port are added to every entry, including a fallback, so each lobby result names
        // its server.
        r["host"] = servers[i].host;
        r["port"] = servers[i].port;
        lobby_results.push_back(std::move(r));
    }

    const auto pick = core::nettest::lobby_pick(lobby_results);
    append_log_line(core::nettest::game_net_lobby_log_text(lobby_results, pick));

    std::vector<json> nodes;
    // `udp[i]` and `tcp[i]` line up with `setup.nodes[i]` because both were built in node order.
    for (std::size_t i = 0; i < setup.nodes.size(); ++i) {
        const CheckNode& n = setup.nodes[i];
        nodes.push_back(
            {{"ip", n.ip}, {"name", n.name}, {"src", n.src}, {"udp", udp[i]}, {"tcp", tcp[i]}});
    }
    // The nearest value is an index into `nodes`; when there is none, the report gives an empty
    // "nearest".
    const auto nearest = core::nettest::nearest_node(nodes);
    append_log_line(
        core::nettest::game_net_nodes_log_text(nodes, setup.ladder, setup.port, nearest));

    json servers_json = json::array();
    for (json& r : lobby_results) servers_json.push_back(std::move(r));
    json nodes_json = json::array();
    // Copied rather than moved, because `nodes[*nearest]["ip"]` is read below.
    for (json& n : nodes) nodes_json.push_back(n);
    return {
        {"list", setup.ladder ? "ladder" : "builtin"},
        {"lobby",
         {{"servers", std::move(servers_json)},
          {"pick", pick ? json(*pick) : json(nullptr)},
          {"stream_check", lobby.stream_check}}},
        {"nearest", nearest ? nodes[*nearest]["ip"] : json("")},
        {"nodes", std::move(nodes_json)},
        {"port", setup.port},
        {"relic", std::move(relic_report)},
        {"ts", platform::system_clock().unix_seconds()},
    };
}

Answer game_net_check(App& app) {
    if (game_runs(app)) return json{{"skipped", "game"}};
    // `exchange` returns the previous value, so only the caller that flips false to true goes on.
    if (app.nettest.game_net_busy.exchange(true)) return json{{"skipped", "busy"}};
    // The destructor clears the flag on every return, including the error path from a thrown
    // exception.
    struct ClearBusy {
        std::atomic<bool>& flag;
        ~ClearBusy() { flag = false; }
    } clear{app.nettest.game_net_busy};
    // Both files are read once up front, so the whole check works from one text of each.
    const std::string relay_ini = relay_ini_text(app);
    const std::string own_lobby = own_lobby_text(app);
    // Skip answers are returned as they are; only exceptions become an error.
    try {
        return run_game_net_check(app, relay_ini, own_lobby);
    } catch (const std::exception& e) {
        return Error::other(std::string("the network check ended abnormally: ") + e.what());
    }
}

}  // namespace tevra::app
