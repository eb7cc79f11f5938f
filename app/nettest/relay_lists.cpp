/*
 * Connects the relay checks to the running application. It fetches the signed relay list from the
 * ladder API and verifies it against the configured public key. It reads Relay.ini from the game
 * folder, rejecting it on size and UTF-8 grounds. It resolves the relay port and the merged node
 * list, using the endpoints' defaults.
 */
#include "app/nettest/relay_lists.h"

#include <chrono>
#include <filesystem>

#include "app/community/community_client.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

// 1 << 20 is 1048576 bytes, so a Relay.ini of that size is still read and one byte more is treated
// as absent.
constexpr std::uintmax_t kMaxIniBytes = 1 << 20;

}  // namespace

std::optional<std::vector<core::nettest::RelayNode>> fetch_relay_list(App& app) {
    CommunityCall call;
    call.method = CommunityCall::Method::Get;
    call.path = "/ladder/api/relays";
    call.time_limit = std::chrono::milliseconds(8000);
    auto answer = call_community(app, call);
    // A failed call returns none before any verification, so a host failure and no answer look the
    // same to callers.
    if (!answer) return std::nullopt;
    return core::nettest::verify_relay_list(answer->text, app.endpoints().config_public_key);
}

std::string read_relay_ini(App& app) {
    auto game = find_game_dir(app);
    if (!game) return {};
    std::filesystem::path path = *game / "Tevra_DLLs" / "Relay.ini";
    std::error_code ec;
    // The size is checked before reading, so an oversized file is never loaded. A missing file
    // sets ec and gives an empty text.
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxIniBytes) return {};
    auto text = platform::read_file(path);
    if (!text || !base::is_valid_utf8(*text)) return {};
    return std::move(text).value();
}

std::uint16_t relay_port(const App& app, const core::nettest::RelayIni& ini) {
    // A port in Relay.ini wins over the endpoints' relay port.
    return ini.port.value_or(app.endpoints().relay_port);
}

std::vector<core::nettest::RelayListEntry> merged_relay_list(
    const App& app, const std::vector<core::nettest::RelayNode>& ladder,
    const core::nettest::RelayIni& ini) {
    return core::nettest::merge_relay_nodes(app.endpoints().relay_nodes, ladder, ini.nodes);
}

}  // namespace tevra::app
