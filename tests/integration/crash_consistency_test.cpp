// Crash consistency: tevra-headless is killed with SIGKILL at random moments of installs, delta
// updates, add-on passes and settings writes, started again, and the same job is run to its end.
// After every kill and after every finished run nothing may be corrupt: the settings and the cached
// configuration read whole, no install record vouches (through a matching size and time) for bytes
// that differ from its digest, and after the finished run every file of the version matches the
// signed manifest and an add-on's backup brings the game's own file back whole.
//
// The kill moments are drawn from a seeded generator (TEVRA_CRASH_SEED overrides the seed) within
// the time the same job took without a kill, so each round stops the job at another point.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "app/runtime/settings.h"
#include "core/config/launcher_config.h"
#include "core/update/cdc.h"
#include "core/update/manifest.h"
#include "core/update/state.h"
#include "platform/file.h"
#include "tests/support/addon_fixture.h"
#include "tests/support/headless_runner.h"

namespace tevra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Events = test::HeadlessRunner::Events;

constexpr int kRoundsPerJob = 13;  // four jobs: 52 kill points a run of the suite

std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

std::uint32_t seed_for(std::uint32_t fallback) {
    if (const char* text = std::getenv("TEVRA_CRASH_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return fallback;
}

std::string sha_of(const fs::path& path) {
    std::error_code ec;
    auto file = platform::File::open_read(path, ec);
    if (ec) return "unreadable";
    auto hash = core::hash_file(std::move(file));
    return hash.ok() ? core::sha_hex(hash->digest) : "unreadable";
}

class CrashConsistencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = test::HeadlessRunner::program();
        if (!program_) GTEST_SKIP() << "tevra-headless is not built";
        game_ = home_.path() / "games/DoW2";
        reset_game_folder();

        // Two versions of a large file that differ in a few places, so the switch is a delta.
        std::string big = pseudo_random_bytes(24 << 20, 1);
        std::string big2 = big;
        for (std::size_t at : {std::size_t{1} << 20, std::size_t{9} << 20, std::size_t{20} << 20}) {
            for (std::size_t i = 0; i < 4096; ++i) big2[at + i] ^= 0x5a;
        }
        publish("p1", {{"Tevra.module", "mod 1"},
                       {"Tevra.launchconfig", "Name=Tevra\r\nInjectedFiles=Core.dll\r\n"},
                       {"Tevra_DLLs/Core.dll", "core 1"},
                       {"data/mod.sga", big}});
        publish("p2", {{"Tevra.module", "mod 2"},
                       {"Tevra.launchconfig", "Name=Tevra\r\nInjectedFiles=Core.dll\r\n"},
                       {"Tevra_DLLs/Core.dll", "core 2"},
                       {"data/mod.sga", big2}});
        // The add-on replaces a large file of the game's own, which it must back up first.
        publish("hud1", {{"Tevra_DLLs/Hud.dll", "hud"},
                         {"data/game_big.dat", pseudo_random_bytes(16 << 20, 3)}});

        config_ = {
            {"channels",
             {{{"id", "main"}, {"version", "p1"}, {"default", true}},
              {{"id", "beta"}, {"version", "p2"}}}},
            {"mirrors", {world_.mirror().base()}},
            {"components",
             {{{"id", "hud"}, {"version", "hud1"}, {"inject", "Hud.dll"}, {"default", false}}}}};
        world_.publish_config(config_);
        app::Settings settings;
        settings.game_dir = game_;
        world_.prepare_home(home_.path(), config_, settings);
    }

    void TearDown() override { back_.reset(); }

    fs::path data_dir() const { return home_.path() / "data/TevraLauncher"; }

    void reset_game_folder() {
        fs::remove_all(game_);
        test::place(game_, "DOW2.exe", "MZ");
        game_big_ = pseudo_random_bytes(16 << 20, 2);
        test::place(game_, "data/game_big.dat", game_big_);
    }

    void publish(const std::string& version, const std::map<std::string, std::string>& files) {
        world_.publish(version, files);
    }

    void start() {
        back_ = std::make_unique<test::HeadlessRunner>(*program_, home_.path(), world_.endpoints());
    }

    void crash() {
        back_->kill();
        back_.reset();
    }

    void stop() { back_.reset(); }

    json invoke(const std::string& cmd, const json& args = json::object()) {
        return back_->value_of(cmd, args);
    }

    // Runs an update with `args` to its end: answers the `update_done` payload.
    json run_update(const json& args) {
        invoke("start_update", args);
        const bool done = back_->events().wait(
            [](const Events& e) {
                for (const auto& [name, payload] : e) {
                    if (name == "update_done") return true;
                }
                return false;
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(done) << "no update_done";
        for (const auto& [name, payload] : back_->events().events()) {
            if (name == "update_done") return payload;
        }
        return json();
    }

    // Starts the update and kills the program `after` later, whatever it is doing then.
    void kill_during_update(const json& args, std::chrono::microseconds after) {
        invoke("start_update", args);
        std::this_thread::sleep_for(after);
        crash();
    }

    // What must hold at any moment, even straight after a kill.
    void expect_nothing_corrupt(const std::string& when) {
        SCOPED_TRACE(when);
        const fs::path settings_file = data_dir() / "settings.json";
        ASSERT_TRUE(fs::exists(settings_file));
        auto settings = app::parse_settings(test::read_file(settings_file));
        EXPECT_TRUE(settings.ok())
            << "settings.json: " << (settings.ok() ? "" : settings.error().message);
        auto config = core::read_launcher_config(test::read_file(data_dir() / "launcher.json"));
        EXPECT_TRUE(config.ok()) << "launcher.json: "
                                 << (config.ok() ? "" : config.error().message);

        std::vector<core::InstallTarget> targets = {core::patch_target(game_)};
        for (const auto& id : core::component_ids(game_))
            targets.push_back(core::component_target(game_, id));
        for (const auto& target : targets) {
            const core::State state = core::read_state(target);
            for (const auto& entry : state.files) {
                // The add-on pass writes its DLL names into this file's loader line after the
                // mod's record is written; the LAN server hashes it before serving it instead.
                if (entry.path.ends_with(".launchconfig")) continue;
                auto place = core::target_file_path(target, entry.path);
                ASSERT_TRUE(place.has_value()) << entry.path;
                struct stat st {};
                if (::stat(place->c_str(), &st) != 0) continue;
                const std::uint64_t mtime =
                    static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
                if (static_cast<std::uint64_t>(st.st_size) != entry.size || mtime != entry.mtime)
                    continue;
                EXPECT_EQ(sha_of(*place), entry.sha)
                    << "the record of " << state_file_name(target) << " vouches for " << entry.path
                    << " by its size and time, but its bytes differ";
            }
        }
    }

    static std::string state_file_name(const core::InstallTarget& target) {
        return core::state_file_path(target).filename().string();
    }

    // After a finished run: the version's files are the manifest's.
    void expect_version_in_place(const std::string& version) {
        SCOPED_TRACE("after the finished run of " + version);
        auto manifest = core::parse_manifest(
            test::read_file(world_.root() / "mirror" / (version + ".manifest")));
        ASSERT_TRUE(manifest.ok());
        for (const auto& file : manifest->files) {
            // The add-on pass writes its DLL names into the loader's line of this file.
            if (file.path.ends_with(".launchconfig")) continue;
            EXPECT_EQ(sha_of(game_ / file.path), core::sha_hex(file.sha)) << file.path;
        }
        EXPECT_EQ(core::read_state(core::patch_target(game_)).version, version);
    }

    // The kill moments: uniform within the time the same job took unkilled.
    std::vector<std::chrono::microseconds> kill_moments(std::uint32_t seed, Clock::duration job) {
        std::mt19937 gen(seed);
        const auto limit = std::max<std::int64_t>(
            1000, std::chrono::duration_cast<std::chrono::microseconds>(job).count());
        std::uniform_int_distribution<std::int64_t> pick(0, limit);
        std::vector<std::chrono::microseconds> out;
        for (int i = 0; i < kRoundsPerJob; ++i) out.emplace_back(pick(gen));
        return out;
    }

    test::TempDir home_;
    test::PublishedMirror world_;
    std::optional<fs::path> program_;
    std::unique_ptr<test::HeadlessRunner> back_;
    json config_;
    fs::path game_;
    std::string game_big_;
};

TEST_F(CrashConsistencyTest, KilledInstallsFinishWithTheManifestsFiles) {
    const std::uint32_t seed = seed_for(17);
    SCOPED_TRACE("TEVRA_CRASH_SEED=" + std::to_string(seed));
    start();
    const auto began = Clock::now();
    ASSERT_EQ(run_update({{"repair", false}})["ok"], true);
    const auto job = Clock::now() - began;
    stop();

    int round = 0;
    for (auto after : kill_moments(seed, job)) {
        const std::string when = "round " + std::to_string(++round) + ", killed after " +
                                 std::to_string(after.count()) + " us";
        reset_game_folder();
        start();
        kill_during_update({{"repair", false}}, after);
        expect_nothing_corrupt(when);
        start();
        EXPECT_EQ(run_update({{"repair", false}})["ok"], true) << when;
        expect_nothing_corrupt(when + ", then finished");
        expect_version_in_place("p1");
        stop();
    }
}

TEST_F(CrashConsistencyTest, KilledChannelSwitchesFinishWithTheManifestsFiles) {
    const std::uint32_t seed = seed_for(23);
    SCOPED_TRACE("TEVRA_CRASH_SEED=" + std::to_string(seed));
    start();
    ASSERT_EQ(run_update({{"repair", false}})["ok"], true);
    stop();
    start();
    invoke("switch_to", {{"id", "beta"}});
    const auto began = Clock::now();
    ASSERT_TRUE(back_->events().wait(
        [](const Events& e) {
            for (const auto& [name, payload] : e) {
                if (name == "update_done") return true;
            }
            return false;
        },
        std::chrono::seconds(120)));
    const auto job = Clock::now() - began;
    stop();

    // Each round switches to the other channel: a delta of the large file either way.
    std::string channel = "beta";
    int round = 0;
    for (auto after : kill_moments(seed, job)) {
        channel = channel == "beta" ? "main" : "beta";
        const std::string version = channel == "beta" ? "p2" : "p1";
        const std::string when = "round " + std::to_string(++round) + " to " + channel +
                                 ", killed after " + std::to_string(after.count()) + " us";
        start();
        invoke("switch_to", {{"id", channel}});
        std::this_thread::sleep_for(after);
        crash();
        expect_nothing_corrupt(when);
        start();
        EXPECT_EQ(run_update({{"repair", false}})["ok"], true) << when;
        expect_nothing_corrupt(when + ", then finished");
        expect_version_in_place(version);
        stop();
    }
}

TEST_F(CrashConsistencyTest, KilledAddonPassesNeverLoseTheGamesOwnFile) {
    const std::uint32_t seed = seed_for(31);
    SCOPED_TRACE("TEVRA_CRASH_SEED=" + std::to_string(seed));
    start();
    ASSERT_EQ(run_update({{"repair", false}})["ok"], true);
    invoke("set_component", {{"id", "hud"}, {"on", true}});
    stop();
    start();
    const auto began = Clock::now();
    ASSERT_EQ(run_update({{"repair", false}, {"componentsOnly", true}})["ok"], true);
    const auto job = Clock::now() - began;
    stop();

    // Each round turns the add-on the other way: its install backs the game's file up, its
    // removal puts the backup back.
    bool on = true;
    int round = 0;
    for (auto after : kill_moments(seed, job)) {
        on = !on;
        const std::string when = "round " + std::to_string(++round) + (on ? " on" : " off") +
                                 ", killed after " + std::to_string(after.count()) + " us";
        start();
        invoke("set_component", {{"id", "hud"}, {"on", on}});
        kill_during_update({{"repair", false}, {"componentsOnly", true}}, after);
        expect_nothing_corrupt(when);
        start();
        EXPECT_EQ(run_update({{"repair", false}, {"componentsOnly", true}})["ok"], true) << when;
        expect_nothing_corrupt(when + ", then finished");
        if (!on) {
            EXPECT_EQ(test::read_file(game_ / "data/game_big.dat") == game_big_, true)
                << when << ": the game's own file did not come back whole";
        }
        stop();
    }
}

TEST_F(CrashConsistencyTest, KilledSettingsWritesLeaveAWholeFileAndNoLeftovers) {
    const std::uint32_t seed = seed_for(41);
    SCOPED_TRACE("TEVRA_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick_ms(0, 150);
    for (int round = 1; round <= kRoundsPerJob; ++round) {
        const std::string when = "round " + std::to_string(round);
        start();
        // Writes settings as fast as the bridge takes them until the kill.
        std::atomic<bool> go{true};
        std::thread writer([&go, back = &back_->process()] {
            for (int i = 0; go; ++i) {
                try {
                    back->invoke("set_setting", {{"key", "close_quits"}, {"value", i % 2 == 0}});
                } catch (...) {
                    return;  // the program is gone
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(pick_ms(gen)));
        go = false;
        back_->kill();
        writer.join();
        back_.reset();
        expect_nothing_corrupt(when);

        // A start removes the temporary files a killed write left beside the settings. (The
        // started program may be writing settings of its own meanwhile, under new names.)
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(data_dir())) {
            if (entry.path().filename().string().starts_with(".settings.json.tmp"))
                left.push_back(entry.path());
        }
        start();
        invoke("get_status");
        for (const auto& path : left) {
            EXPECT_FALSE(fs::exists(path)) << when << ": " << path.filename() << " left behind";
        }
        expect_nothing_corrupt(when + ", restarted");
        stop();
    }
}

}  // namespace
}  // namespace tevra
