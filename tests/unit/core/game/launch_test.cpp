/*
 * Tests launch preparation and launch-command expansion against a temporary game folder.
 * prepare_game_for_launch reads component records (written with write_state) and the InjectedFiles
 * line, then removes files of disabled components, moves the vanilla-mode loader into the cache
 * and restores cached root files of wanted components. sha_of gives the lowercase hex SHA-256 that
 * names cache entries and fills record digests.
 */
#include "core/game/launch.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>

#include "core/update/state.h"
#include "tests/support/config_builders.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

// Each digest byte gives two lowercase hex digits, high nibble first, for 64 characters in all.
std::string sha_of(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

class LaunchPrepTest : public ::testing::Test {
protected:
    void put(const std::string& rel, const std::string& text = "x") {
        fs::create_directories((game() / rel).parent_path());
        test::write_file(game() / rel, text);
    }
    bool has(const std::string& rel) { return fs::exists(game() / rel); }
    const fs::path& game() { return tmp_.path(); }

    test::TempDir tmp_;
};

// A DLL stays while any enabled component injects it, with names compared regardless of case
// (shared.DLL and Shared.dll). Alone.dll, used only by a disabled component, is deleted, listed in
// result.off and removed from the InjectedFiles line.
TEST_F(LaunchPrepTest, DisabledComponentKeepsADllAnEnabledOneShares) {
    put("Tevra_DLLs/Shared.dll");
    put("Tevra_DLLs/Alone.dll");
    put("Tevra.launchconfig", "InjectedFiles=Shared.dll, Alone.dll\n");
    const std::vector<Component> components{
        test::addon("a", {.inject = "Shared.dll"}),
        test::addon("b", {.inject = "shared.DLL", .on_by_default = false}),
        test::addon("c", {.inject = "Alone.dll", .on_by_default = false})};
    LaunchPreparation p = prepare_game_for_launch(game(), components, {}, false, 1000);
    EXPECT_TRUE(has("Tevra_DLLs/Shared.dll"));
    EXPECT_FALSE(has("Tevra_DLLs/Alone.dll"));
    EXPECT_EQ(p.result.off, (std::vector<std::string>{"Tevra_DLLs/Alone.dll"}));
    EXPECT_EQ(p.log_line, "launch: tevra");
    EXPECT_EQ(test::read_text(game() / "Tevra.launchconfig"), "InjectedFiles=Shared.dll\n");
}

TEST_F(LaunchPrepTest, VanillaLoaderOutAndRootFilesOfWantedComponentsBack) {
    const std::string loader = "loader bytes";
    const std::string root_file = "the add-on's root file";
    put("winmm.dll", loader);
    put(".tevra_cache/" + sha_of(root_file), root_file);
    ASSERT_TRUE(
        write_state(vloader_target(game()), {"v1", "", {{"winmm.dll", 1, 1, sha_of(loader)}}})
            .ok());
    // The wanted add-on's root file is missing (the loader of vanilla mode had replaced it);
    // a record naming a path outside the game folder or a malformed digest is not followed.
    ASSERT_TRUE(
        write_state(component_target(game(), "w"), {"1",
                                                    "w",
                                                    {{"dinput8.dll", 1, 1, sha_of(root_file)},
                                                     {"other.dll", 1, 1, "../../x"},
                                                     {"sub/deep.dll", 1, 1, sha_of(root_file)}}})
            .ok());
    // Besides other.dll with its bad digest, sub/deep.dll is also left absent, so only the
    // top-level dinput8.dll is restored from the cache.
    LaunchPreparation p = prepare_game_for_launch(game(), {test::addon("w")}, {}, false, 1000);
    EXPECT_FALSE(has("winmm.dll"));
    EXPECT_TRUE(has(".tevra_cache/" + sha_of(loader)));  // kept in the cache
    EXPECT_EQ(test::read_text(game() / "dinput8.dll"), root_file);
    EXPECT_FALSE(has("other.dll"));
    EXPECT_FALSE(has("sub/deep.dll"));
    // The copy is stamped into the record, so it is not taken for damage later.
    State after = read_state(component_target(game(), "w"));
    EXPECT_EQ(after.files[0].size, root_file.size());
    EXPECT_TRUE(p.result.off.empty());
}

// Every {game} in the program and the arguments is replaced, twice within one argument too, while
// a near miss like {gam} stays; the working directory is the game folder.
TEST(LaunchCommand, GamePlaceholderExpandedEverywhere) {
    const fs::path game = "/games/Dawn of War II - Retribution";
    StartCommand c = expand_launch_command(
        {"{game}/bin/start", {"-applaunch", "{game}/a/{game}", "{gam}"}, {}}, game);
    EXPECT_EQ(
        c.argv,
        (std::vector<std::string>{
            "/games/Dawn of War II - Retribution/bin/start", "-applaunch",
            "/games/Dawn of War II - Retribution/a//games/Dawn of War II - Retribution", "{gam}"}));
    EXPECT_EQ(c.working_dir, game);
    EXPECT_EQ(launch_command_log_line(expand_launch_command(default_launch().linux, game)),
              "launch: steam -applaunch 56400");
}

}  // namespace
}  // namespace tevra::core
