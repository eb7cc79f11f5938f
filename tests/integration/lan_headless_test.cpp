// Two launchers on loopback: the second installs the mod's large file from the first one's
// installed files over LAN sharing, and goes to the mirror once the first turns sharing off.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/runtime/settings.h"
#include "core/update/cdc.h"
#include "tests/support/addon_fixture.h"
#include "tests/support/bridge_events.h"
#include "tests/support/fake_mirror.h"
#include "tests/support/headless_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tools/publisher/publisher.h"

namespace tevra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Events = testing::BridgeEvents::Events;

// A port free for both TCP and UDP on this machine right now.
int free_lan_port() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        ::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
        int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        bool udp_free = ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(udp);
        ::close(tcp);
        if (udp_free) return ntohs(a.sin_port);
    }
    return 0;
}

// Reproducible content as text, for comparing with what lands in files.
std::string random_text(std::size_t n, std::uint64_t seed) {
    auto bytes = testing::pseudo_random_bytes(n, seed);
    return std::string(bytes.begin(), bytes.end());
}

// One launcher: its own home with a game folder, settings pointing at it, the cached signed
// configuration, and tevra-headless running on it.
struct Launcher {
    test::TempDir home;
    fs::path game() const { return home.path() / "games/DoW2"; }
    fs::path data() const { return home.path() / "data/TevraLauncher"; }
    std::unique_ptr<testing::HeadlessProcess> back;
    std::unique_ptr<testing::BridgeEvents> events;

    json wait_update_done() {
        const auto done = [](const Events& e) {
            for (const auto& [name, payload] : e) {
                if (name == "update_done") return true;
            }
            return false;
        };
        EXPECT_TRUE(events->wait(done, std::chrono::seconds(60)));
        for (const auto& [name, payload] : events->events()) {
            if (name == "update_done") return payload;
        }
        return {};
    }
};

class LanHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = testing::HeadlessProcess::binary(TEVRA_BINARY_DIR);
        if (!program_) GTEST_SKIP() << "tevra-headless is not built";
        lan_port_ = free_lan_port();
        ASSERT_NE(lan_port_, 0);
        mirror_ = std::make_unique<test::FakeMirror>(root_.path() / "mirror");
        const fs::path src = root_.path() / "src/p1";
        testing::place(src, "Tevra.module", "mod");
        testing::place(src, "data/big.sga", big_);
        auto published = tools::publish_version(src, "p1", root_.path() / "mirror", sign());
        ASSERT_TRUE(published.ok()) << published.error().message;
        config_ = {{"channels", {{{"id", "main"}, {"version", "p1"}, {"default", true}}}},
                   {"mirrors", {mirror_->base()}}};
        ASSERT_TRUE(tools::publish_launcher_json(config_.dump(), root_.path() / "mirror", sign()).ok());
    }

    std::function<std::string(std::string_view)> sign() {
        return [this](std::string_view d) { return key_.sign(d); };
    }

    void start(Launcher& l) {
        testing::place(l.game(), "DOW2.exe", "MZ");
        fs::create_directories(l.data());
        key_.write_signed_file(l.data() / "launcher.json", config_.dump());
        app::Settings settings;
        settings.game_dir = l.game();
        ASSERT_TRUE(app::save_settings_to(l.data(), settings).ok());
        const std::string closed = "http://127.0.0.1:9/";
        l.back = std::make_unique<testing::HeadlessProcess>(
            *program_, l.home.path(),
            json{{"mirrors", {mirror_->base()}},
                 {"api_hosts", {closed}},
                 {"updater_endpoints", {closed + "updater.json"}},
                 {"lan_port", lan_port_},
                 {"lan_discovery_address", "127.0.0.1"},
                 {"config_public_key", key_.public_key_text()}});
        l.events = std::make_unique<testing::BridgeEvents>(l.back->port(), l.back->token());
        ASSERT_TRUE(l.events->wait_open(std::chrono::seconds(10)));
    }

    json install(Launcher& l) {
        json started = l.back->invoke("start_update", {{"repair", false}});
        EXPECT_EQ(started["ok"], true) << started;
        json done = l.wait_update_done();
        EXPECT_EQ(done["ok"], true) << done;
        return done;
    }

    std::size_t big_blob_requests() {
        return mirror_->requests_for("blobs/" + sha_of_big()).size();
    }
    std::string sha_of_big() {
        auto digest = core::sha256(std::span(reinterpret_cast<const std::uint8_t*>(big_.data()), big_.size()));
        return core::sha_hex(digest);
    }

    testing::ScratchDir root_;
    testing::TestKeyPair key_ = testing::TestKeyPair::generate();
    std::optional<fs::path> program_;
    std::unique_ptr<test::FakeMirror> mirror_;
    json config_;
    int lan_port_ = 0;
    const std::string big_ = random_text(600000, 5);
};

TEST_F(LanHeadlessTest, SecondLauncherTakesLargeFilesFromTheFirstUntilItStopsSharing) {
    Launcher first;
    start(first);
    json first_done = install(first);
    EXPECT_EQ(first_done["summary"]["from_lan"], 0) << first_done;
    const std::size_t mirror_fetches = big_blob_requests();
    EXPECT_GE(mirror_fetches, 1u);

    // The second one cannot bind the LAN port (the first holds it) and just asks the first.
    Launcher second;
    start(second);
    json second_done = install(second);
    EXPECT_EQ(second_done["summary"]["from_lan"], big_.size()) << second_done;
    EXPECT_EQ(big_blob_requests(), mirror_fetches);
    EXPECT_TRUE(testing::read_file(second.game() / "data/big.sga") == big_);

    // Sharing off in the first: a third launcher falls back to the mirror.
    EXPECT_EQ(first.back->invoke("set_setting", {{"key", "lan_share"}, {"value", false}})["ok"], true);
    Launcher third;
    start(third);
    json third_done = install(third);
    EXPECT_EQ(third_done["summary"]["from_lan"], 0) << third_done;
    EXPECT_GT(big_blob_requests(), mirror_fetches);
    EXPECT_TRUE(testing::read_file(third.game() / "data/big.sga") == big_);
}

}  // namespace
}  // namespace tevra
