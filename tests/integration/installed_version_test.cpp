// Installed-version detection through the configuration refresh, against a published loopback
// mirror: an install without a record is adopted, and the status report carries a download
// estimate for each channel.
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/game/game_host.h"
#include "app/runtime/app.h"
#include "app/servers/refresh.h"
#include "core/signing/signature.h"
#include "core/update/manifest.h"
#include "core/update/state.h"
#include "tests/support/fake_mirror.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tools/publisher/publisher.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using tevra::test::pseudo_random_bytes;
using tevra::test::write_file;

// Fixture giving each test a fresh temporary home with HOME and XDG_DATA_HOME pointing into it, a
// test key pair, a fake mirror under that home, an App whose endpoints list only that mirror and
// the test public key, and an empty game folder holding DOW2.exe where the game host looks.
class DetectionTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so home_ exists before the two environment entries
    // take its path.
    DetectionTest()
        : home_env_("HOME", home_.path().string()),
          data_env_("XDG_DATA_HOME", (home_ / "data").string()),
          key_(test::TestKeyPair::generate()) {
        mirror_ = std::make_unique<test::FakeMirror>(home_ / "mirror");
        Endpoints endpoints = Endpoints::built_in();
        endpoints.mirrors = {mirror_->base()};
        // Public half of key_, whose private half signs everything publish and publish_config put
        // on the mirror.
        endpoints.config_public_key = key_.public_key_text();
        app_ = std::make_unique<App>(endpoints, Timings{});
        app_->attach_shell(&shell_);
        // The game host is rooted at the temporary home, and game_ below lies under that same
        // root.
        app_->game_host.steam = std::make_shared<platform::HomeSteamHost>(home_.path());
        game_ = home_ / ".local/share/Steam/steamapps/common/Dawn of War II - Retribution";
        fs::create_directories(game_);
        write_file(game_ / "DOW2.exe", "MZ");
    }

    // Writes each (relative path, bytes) pair under src/<version>, publishes that folder to the
    // mirror signed with key_, and returns the resulting manifest; a failure is reported with its
    // error message.
    core::UpdateManifest publish(const std::string& version,
                                 const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, bytes] : files) write_file(home_ / "src" / version / path, bytes);
        auto sign = [this](std::string_view d) { return key_.sign(d); };
        auto m = tools::publish_version(home_ / "src" / version, version, home_ / "mirror", sign);
        EXPECT_TRUE(m.ok()) << m.error().message;
        return *m;
    }
    void publish_config(const std::string& json) {
        auto sign = [this](std::string_view d) { return key_.sign(d); };
        // ASSERT_TRUE in a void helper ends only this helper, not the calling test.
        ASSERT_TRUE(tools::publish_launcher_json(json, home_ / "mirror", sign).ok());
    }

    test::TempDir home_;
    test::ScopedEnv home_env_;
    test::ScopedEnv data_env_;
    test::TestKeyPair key_;
    std::unique_ptr<test::FakeMirror> mirror_;
    // Declared before app_, so app_, which is given a pointer to shell_, is destroyed first.
    test::FakeShell shell_;
    std::unique_ptr<App> app_;
    fs::path game_;
};

// v1 and v2 differ only in a 10 KiB span of the 600 KiB a.bin and in c.bin, which only v2 has.
TEST_F(DetectionTest, AdoptsAnUnrecordedInstallAndEstimatesEachChannel) {
    auto big = pseudo_random_bytes(600 * 1024, 7);
    std::string a_old(big.begin(), big.end());
    std::string a_new = a_old;
    // Bytes 307200 through 317439 are XORed with 0x5A; everything before and after stays
    // identical, so only chunks touching that span should differ between the versions.
    for (std::size_t i = 300 * 1024; i < 310 * 1024; ++i) a_new[i] = char(a_new[i] ^ 0x5A);
    const std::string extra(5000, 'x');
    core::UpdateManifest v1 = publish("v1", {{"data/a.bin", a_old}, {"data/b.txt", "same"}});
    core::UpdateManifest v2 =
        publish("v2", {{"data/a.bin", a_new}, {"data/b.txt", "same"}, {"data/c.bin", extra}});
    // Two channels: beta pins v1, and main pins v2 and is the default.
    publish_config(R"({"schema": 1,
        "channels": [{"id": "beta", "version": "v1"},
                     {"id": "main", "version": "v2", "default": true}]})");

    // The mod's v2 files are in place, put there by hand: no install record yet.
    write_file(game_ / "Tevra.module", "");
    // Contents match v2 byte for byte, so the adopted record is expected to name v2 and main, the
    // channel that pins v2.
    write_file(game_ / "data/a.bin", a_new);
    write_file(game_ / "data/b.txt", "same");
    write_file(game_ / "data/c.bin", extra);

    nlohmann::json status = refresh(*app_);

    core::State record = core::read_state(core::patch_target(game_));
    EXPECT_EQ(record.version, "v2");
    EXPECT_EQ(record.channel, "main");
    // Three published files: a.bin, b.txt and c.bin.
    EXPECT_EQ(record.files.size(), 3u);
    EXPECT_EQ(status["installed_version"], "v2");

    // Going back to v1 fetches only the chunks of a.bin that v2 does not have.
    std::unordered_set<std::uint64_t> v2_chunks;
    // files[0] is taken as a.bin's entry in both manifests; only its chunk ids are collected.
    for (const auto& c : v2.files[0].chunks) v2_chunks.insert(c.id);
    std::uint64_t expected = 0;
    for (const auto& c : v1.files[0].chunks) {
        // Sum of the lengths of v1's a.bin chunks that v2 lacks; b.txt is the same in both, and
        // c.bin, which v1 lacks, adds nothing to fetch.
        if (!v2_chunks.contains(c.id)) expected += c.length;
    }
    // Above zero because of the edited span, below the whole file because the untouched parts are
    // shared.
    EXPECT_GT(expected, 0u);
    EXPECT_LT(expected, a_old.size());
    // The installed version costs 0; the estimate must also match the app's own costs map below.
    EXPECT_EQ(status["costs"], (nlohmann::json{{"v1", expected}, {"v2", 0}}));
    EXPECT_EQ(app_->costs.copy(),
              (std::map<std::string, std::uint64_t>{{"v1", expected}, {"v2", 0}}));

    // A later start finds the record: the installed version's manifest is loaded beside the
    // record's files (from the mirror here, its cached copy gone) and the estimates stay.
    fs::remove_all(core::manifest_cache_dir(game_));
    // A second App with the same endpoints, shell and game host; only the files on disk carry over
    // from the first.
    App later(app_->endpoints(), Timings{});
    later.attach_shell(&shell_);
    later.game_host.steam = app_->game_host.steam;
    nlohmann::json again = refresh(later);
    EXPECT_EQ(again["installed_version"], "v2");
    EXPECT_EQ(again["costs"], (nlohmann::json{{"v1", expected}, {"v2", 0}}));
    // The refresh is expected to write the installed version's manifest back into the cache.
    EXPECT_TRUE(fs::exists(core::manifest_cache_dir(game_) / "v2.manifest"));
}

// Without Tevra.module nothing is adopted, so v1's cost is all 4 bytes of b.txt even though
// identical bytes are on disk, and the channel pinning v404, which was never published, gets no
// entry.
TEST_F(DetectionTest, WithoutTheMarkerNothingIsAdoptedButCostsAreKnown) {
    core::UpdateManifest v1 = publish("v1", {{"data/b.txt", "same"}});
    publish_config(R"({"schema": 1, "channels": [{"id": "main", "version": "v1", "default": true},
                                                {"id": "gone", "version": "v404"}]})");
    write_file(game_ / "data/b.txt", "same");

    nlohmann::json status = refresh(*app_);

    EXPECT_TRUE(core::read_state(core::patch_target(game_)).files.empty());
    EXPECT_EQ(status["costs"], (nlohmann::json{{"v1", 4}}));
}

}  // namespace
}  // namespace tevra::app
