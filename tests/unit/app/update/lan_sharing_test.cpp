/*
 * Checks that resolve_cache_file, given a SHA-256 hex digest, returns a game file only while that
 * file's bytes still hash to the digest its state record holds. The test sets up a temporary home
 * with a Steam host, a fake shell and a game directory. It records one file with its size, mtime
 * and digest, then resolves it. It then rewrites the file with other bytes of the same length,
 * restamps the record and checks that the old digest no longer resolves.
 */
#include "app/update/lan_sharing.h"
#include "app/game/game_host.h"

#include <gtest/gtest.h>

#include "app/runtime/app.h"
#include "core/update/cdc.h"
#include "core/update/state.h"
#include "platform/steam.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;

// Lower-case hex SHA-256 of the raw string bytes. The state entry stores the digest in this form,
// and the resolver is queried with it.
std::string digest_hex(const std::string& bytes) {
    return core::sha_hex(core::sha256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

TEST(LanSharingResolver, AnswersARecordedDigestOnlyWithBytesThatHaveIt) {
    test::TempDir home;
    // HOME and XDG_DATA_HOME point into the temporary directory, so the app's data and Steam
    // lookups stay under it.
    test::ScopedEnv home_env("HOME", home.path().string());
    test::ScopedEnv data_env("XDG_DATA_HOME", (home / "data").string());
    App app(Endpoints::built_in(), Timings{});
    app.game_host.steam = std::make_shared<platform::HomeSteamHost>(home.path());
    test::FakeShell shell;
    app.attach_shell(&shell);
    const fs::path game = home / "game";
    fs::create_directories(game);
    test::write_file(game / "DOW2.exe", "MZ");
    app.user_settings.lock()->game_dir = game;

    const std::string shipped = "Name=Tevra\nInjectedFiles=\n";
    const std::string injected = "Name=Tevra\nInjectedFiles=Hud.dll\n";
    test::write_file(game / "Tevra.launchconfig", shipped);
    core::State state{"1", "main", {}};
    auto stamp = core::file_stamp(game / "Tevra.launchconfig");
    // The entry pairs the real size and mtime from file_stamp with the digest of the shipped text,
    // so the record matches the file as written.
    state.files.push_back({"Tevra.launchconfig", stamp->size, stamp->mtime, digest_hex(shipped)});
    ASSERT_TRUE(core::write_state(core::patch_target(game), state).ok());

    auto found = resolve_cache_file(app, digest_hex(shipped));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, game / "Tevra.launchconfig");

    // Injected in place and restamped, as the add-on pass does: same length, other bytes.
    std::string same_length = injected.substr(0, shipped.size());
    // The shipped text is 26 bytes, so this is the first 26 bytes of the injected text. It differs
    // from the shipped text only in its last byte, 'H' in place of the newline.
    test::write_file(game / "Tevra.launchconfig", same_length);
    // After restamping, size and mtime agree with the record again, so only a check of the bytes
    // can tell that the digest is stale.
    core::restamp_state_entry(core::patch_target(game), "Tevra.launchconfig");
    EXPECT_FALSE(resolve_cache_file(app, digest_hex(shipped)).has_value());
}

}  // namespace
}  // namespace tevra::app
