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
#include "tests/support/headless_runner.h"

namespace tevra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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
    auto bytes = test::pseudo_random_bytes(n, seed);
    return std::string(bytes.begin(), bytes.end());
}

// One launcher: its own home with a game folder, settings pointing at it, the cached signed
// configuration, and tevra-headless running on it.
struct Launcher {
    test::TempDir home;
    fs::path game() const { return home.path() / "games/DoW2"; }
    std::unique_ptr<test::HeadlessRunner> back;
};

class LanHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = test::HeadlessRunner::program();
        if (!program_) GTEST_SKIP() << "tevra-headless is not built";
        lan_port_ = free_lan_port();
        ASSERT_NE(lan_port_, 0);
        world_.publish("p1", {{"Tevra.module", "mod"}, {"data/big.sga", big_}});
        config_ = {{"channels", {{{"id", "main"}, {"version", "p1"}, {"default", true}}}},
                   {"mirrors", {world_.mirror().base()}}};
        world_.publish_config(config_);
    }

    void start(Launcher& l) {
        test::place(l.game(), "DOW2.exe", "MZ");
        app::Settings settings;
        settings.game_dir = l.game();
        world_.prepare_home(l.home.path(), config_, settings);
        l.back = std::make_unique<test::HeadlessRunner>(
            *program_, l.home.path(),
            world_.endpoints({{"lan_port", lan_port_}, {"lan_discovery_address", "127.0.0.1"}}));
    }

    json install(Launcher& l) {
        l.back->value_of("start_update", {{"repair", false}});
        json done = l.back->wait_update_done();
        EXPECT_EQ(done["ok"], true) << done;
        return done;
    }

    std::size_t big_blob_requests() {
        return world_.mirror().requests_for("blobs/" + sha_of_big()).size();
    }
    std::string sha_of_big() {
        auto digest = core::sha256(
            std::span(reinterpret_cast<const std::uint8_t*>(big_.data()), big_.size()));
        return core::sha_hex(digest);
    }

    test::PublishedMirror world_;
    std::optional<fs::path> program_;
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
    EXPECT_TRUE(test::read_file(second.game() / "data/big.sga") == big_);

    // Sharing off in the first: a third launcher falls back to the mirror.
    first.back->value_of("set_setting", {{"key", "lan_share"}, {"value", false}});
    Launcher third;
    start(third);
    json third_done = install(third);
    EXPECT_EQ(third_done["summary"]["from_lan"], 0) << third_done;
    EXPECT_GT(big_blob_requests(), mirror_fetches);
    EXPECT_TRUE(test::read_file(third.game() / "data/big.sga") == big_);
}

}  // namespace
}  // namespace tevra
