#include "app/nettest/relay_lists.h"

#include <chrono>
#include <filesystem>

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/version.h"
#include "base/utf8.h"
#include "core/http/http.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

constexpr std::size_t kMaxAnswerBytes = 1 << 20;
constexpr std::uintmax_t kMaxIniBytes = 1 << 20;

}  // namespace

std::optional<std::vector<core::nettest::RelayNode>> fetch_relay_list(App& app) {
    std::vector<std::string> bases =
        app.reach().rank_hosts(ReachService::Api, app.host_lists().api_host_list());
    auto limit = app.timings().reach_request_timeout();
    for (const std::string& base : bases) {
        core::HttpAgent agent;
        agent.connect_timeout = limit;
        agent.read_timeout = limit;
        agent.user_agent = std::string("TevraLauncher/") + launcher_version();
        core::HttpClient client(agent);
        std::string body;
        auto started = std::chrono::steady_clock::now();
        bool too_big = false;
        core::HttpOutcome outcome = client.get(
            base + "/ladder/api/relays", [&](long, std::span<const std::uint8_t> piece) -> std::string {
                if (std::chrono::steady_clock::now() - started > limit) return "time limit";
                if (body.size() + piece.size() > kMaxAnswerBytes) {
                    too_big = true;
                    return "answer too large";
                }
                body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                return {};
            });
        if (outcome.status >= 200 && outcome.status < 400 &&
            (outcome.failure.empty() || outcome.stopped_by_receiver)) {
            if (too_big) return std::nullopt;
            return core::nettest::verify_relay_list(body, app.endpoints().config_public_key);
        }
        bool transport_failure = outcome.status == 0 || !outcome.failure.empty();
        if (transport_failure || outcome.status == 502 || outcome.status == 503 ||
            outcome.status == 504) {
            app.reach().mark_host_lost(ReachService::Api, base);
        }
    }
    return std::nullopt;
}

std::string read_relay_ini(App& app) {
    auto game = find_game_dir(app);
    if (!game) return {};
    std::filesystem::path path = *game / "Tevra_DLLs" / "Relay.ini";
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxIniBytes) return {};
    auto text = platform::read_file(path);
    if (!text || !core::is_valid_utf8(*text)) return {};
    return std::move(text).value();
}

std::uint16_t relay_port(const App& app, const core::nettest::RelayIni& ini) {
    return ini.port.value_or(app.endpoints().relay_port);
}

std::vector<core::nettest::RelayListEntry> merged_relay_list(
    const App& app, const std::vector<core::nettest::RelayNode>& ladder,
    const core::nettest::RelayIni& ini) {
    return core::nettest::merge_relay_nodes(app.endpoints().relay_nodes, ladder, ini.nodes);
}

}  // namespace tevra::app
