#include "app/update/lan_sharing.h"

#include <algorithm>

#include "app/game/game.h"
#include "app/runtime/app.h"
#include "base/unicode_text.h"
#include "core/update/cdc.h"
#include "core/update/state.h"
#include "platform/file.h"

namespace tevra::app {
namespace {

using namespace std::chrono_literals;

core::LanClientOptions client_options(const App& app) {
    const Endpoints& e = app.endpoints();
    const Timings& t = app.timings();
    core::LanClientOptions o;
    auto target = platform::Ipv4Endpoint::parse(e.lan_discovery_address, e.lan_port);
    o.discovery_target = target.value_or(platform::Ipv4Endpoint{0xFFFFFFFFu, e.lan_port});
    o.peer_port = e.lan_port;
    // Scaled for tests, with floors a loaded machine cannot trip on loopback.
    o.discovery_wait = std::max(t.scaled(700ms), 200ms);
    o.peer_cache_age = t.scaled(60000ms);
    o.connect_timeout = std::max(t.scaled(800ms), 500ms);
    o.read_timeout = std::max(t.scaled(15000ms), 1000ms);
    o.transfer_deadline_base = std::max(t.scaled(30000ms), 5000ms);
    return o;
}

}  // namespace

LanSharing::LanSharing(App& app)
    : app_(app), peers_(platform::system_clock(), client_options(app)) {}

LanSharing::~LanSharing() {
    // The server's threads call back into the App through the resolver: stop them first.
    server_.reset();
    responder_.reset();
}

void LanSharing::start_services() {
    std::uint16_t port = app_.endpoints().lan_port;
    if (port == 0) return;
    std::error_code ec;
    auto udp = platform::Ipv4Socket::udp_bound(port, ec);
    if (!ec)
        responder_ =
            std::make_unique<core::LanDiscoveryResponder>(std::move(udp), sharing_, activity_log());
    ec.clear();
    auto tcp = platform::Ipv4Socket::tcp_listening(port, 128, ec);
    if (!ec) {
        App& app = app_;
        server_ = std::make_unique<core::LanBlobServer>(
            std::move(tcp),
            [&app](const std::string& name) { return resolve_cache_file(app, name); }, sharing_,
            core::LanServerLimits{}, activity_log());
    }
}

core::LanFetch LanSharing::fetcher() {
    if (app_.endpoints().lan_port == 0) return {};
    return [this](const core::Digest& sha, std::uint64_t size, platform::File& destination,
                  const std::atomic<bool>& cancel) {
        return core::fetch_from_lan(peers_, sha, size, destination, cancel, sharing_);
    };
}

std::optional<core::BlobLocation> resolve_cache_file(App& app, const std::string& name) {
    auto game = find_game_dir(app);
    if (!game) return std::nullopt;
    // Cache entries are named in lower case; a peer may ask in either.
    std::error_code ec;
    auto candidate = core::cache_dir(*game) / base::ascii_lower(name);
    auto status = std::filesystem::symlink_status(candidate, ec);
    if (!ec && std::filesystem::is_regular_file(status)) {
        auto size = std::filesystem::file_size(candidate, ec);
        if (!ec) return core::BlobLocation{candidate, size};
    }
    auto target = core::patch_target(*game);
    core::State state = core::read_state(target);
    for (const core::StateFile& f : state.files) {
        if (!base::equals_ascii_nocase(f.sha, name)) continue;
        auto path = core::target_file_path(target, f.path);
        if (!path) return std::nullopt;
        ec.clear();
        auto size = std::filesystem::file_size(*path, ec);
        if (ec || size != f.size) return std::nullopt;
        // The record may keep the manifest's digest for a file changed in place since (an
        // add-on's name injected into the loader file): a digest is never answered with bytes
        // that do not have it.
        platform::File file = platform::File::open_read(*path, ec);
        if (ec) return std::nullopt;
        auto hashed = core::hash_file(std::move(file));
        if (!hashed.ok() || hashed->length != f.size ||
            !base::equals_ascii_nocase(core::sha_hex(hashed->digest), name)) {
            return std::nullopt;
        }
        return core::BlobLocation{*path, f.size};
    }
    return std::nullopt;
}

}  // namespace tevra::app
