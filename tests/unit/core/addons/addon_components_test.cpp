/*
 * Checks how the game folder's add-on components are chosen and cleaned up. One part decides
 * whether a component belongs to the mod or to the vanilla game, and whether it is wanted given
 * the user's choices and conflicting files on disk. The other part prunes vanilla components in
 * `halden`, sweeps stray DLLs out of it, and removes the vanilla loader. Ownership comes from
 * records written with `test::record`; a file whose bytes changed after recording is no longer
 * treated as ours.
 */
#include "core/addons/addon_components.h"

#include <gtest/gtest.h>

#include "core/update/state.h"
#include "tests/support/addon_fixture.h"
#include "tests/support/config_builders.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using test::place;
using test::TempDir;
using test::tree;

// An empty game list means the mod only, and game names compare case-insensitively, as `TEVRA` and
// `Vanilla` show.
TEST(ComponentForGame, EmptyListMeansTheModOnly) {
    EXPECT_TRUE(component_for_game({}, "TEVRA"));
    EXPECT_FALSE(component_for_game({}, "vanilla"));
    EXPECT_TRUE(component_for_game({"Vanilla"}, "vanilla"));
    EXPECT_FALSE(component_for_game({"vanilla"}, "tevra"));
}

// A conflict path that climbs out of the game folder is never checked, and a folder at a conflict
// path does not count as present.
TEST(ComponentWanted, ChoiceDefaultAndConflicts) {
    TempDir dir;
    const fs::path game = dir.path();
    Component c = test::addon("hud");
    c.conflicts = {"mods/old_hud.dll", "../outside.dll", "bin"};
    place(game, "../outside.dll", "x");    // outside the game folder: never looked at
    fs::create_directories(game / "bin");  // a folder does not count

    // With no choice recorded the component's default decides; an explicit choice overrides it
    // either way.
    EXPECT_TRUE(component_wanted(game, c, {}));
    EXPECT_FALSE(component_wanted(game, c, {{"hud", false}}));
    c.default_ = false;
    EXPECT_FALSE(component_wanted(game, c, {}));
    EXPECT_TRUE(component_wanted(game, c, {{"hud", true}}));

    // A present conflict file outweighs even an explicit yes.
    place(game, "mods/old_hud.dll", "x");
    EXPECT_FALSE(component_wanted(game, c, {{"hud", true}}));
    EXPECT_EQ(present_conflict_files(game, c), std::vector<std::string>{"mods/old_hud.dll"});
}

// A vanilla component's inject DLL already in `halden` is a conflict until a vanilla component
// record for it exists. It becomes a conflict again once its bytes differ from what was recorded.
TEST(PresentConflictFiles, OwnDllInTheVanillaFolderUnlessOursPlacedIt) {
    TempDir dir;
    const fs::path game = dir.path();
    Component c = test::addon("hud", {.inject = "Hud.dll", .games = {"vanilla"}});
    place(game, "halden/Hud.dll", "ours");
    EXPECT_EQ(present_conflict_files(game, c), std::vector<std::string>{"halden/Hud.dll"});

    test::record(vanilla_component_target(game, "hud"), {"Tevra_DLLs/Hud.dll"});
    EXPECT_TRUE(present_conflict_files(game, c).empty());

    place(game, "halden/Hud.dll", "changed by someone else");
    EXPECT_EQ(present_conflict_files(game, c), std::vector<std::string>{"halden/Hud.dll"});
}

// Three DLLs are removed: `gone`, whose component is not listed; `conflicted`, whose component has
// a present conflict; and `modonly`, whose component is not for vanilla. Their records go too, so
// only `keep` remains in `vanilla_component_ids`.
TEST(PruneVanillaComponents, KeepsOnlyListedWantedConflictFreeOnes) {
    TempDir dir;
    const fs::path game = dir.path();
    for (const char* id : {"keep", "gone", "conflicted", "modonly"}) {
        place(game, std::string("halden/") + id + ".dll", id);
        test::record(vanilla_component_target(game, id),
                     {std::string("Tevra_DLLs/") + id + ".dll"});
    }
    Component conflicted = test::addon("conflicted", {.games = {"vanilla"}});
    conflicted.conflicts = {"conflict.txt"};
    place(game, "conflict.txt", "x");
    const std::vector<Component> listed = {test::addon("keep", {.games = {"vanilla"}}), conflicted,
                                           test::addon("modonly")};

    auto removed = prune_vanilla_components(game, listed, {});
    // The order of `removed` is not fixed by this test, so it is sorted before comparing.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"halden/conflicted.dll", "halden/gone.dll",
                                                 "halden/modonly.dll"}));
    EXPECT_EQ(tree(game / "halden"), std::vector<std::string>{"keep.dll"});
    EXPECT_EQ(vanilla_component_ids(game), std::vector<std::string>{"keep"});
}

// Only DLLs in `halden`, matched case-insensitively by extension, that no record owns are moved
// into `.tevra_cache/old-addons-<time>`; `readme.txt` stays. A second sweep at the same time value
// uses a `-2` folder, so the earlier copy is never overwritten.
TEST(SweepStrayPatchDlls, MovesForeignDllsAndNeverReplacesAnEarlierMove) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "halden/ours.dll", "ours");
    test::record(vanilla_component_target(game, "ours"), {"Tevra_DLLs/ours.dll"});
    place(game, "halden/Stray.DLL", "first");
    place(game, "halden/readme.txt", "text");

    EXPECT_EQ(sweep_stray_patch_dlls(game, 1000), std::vector<std::string>{"halden/Stray.DLL"});
    EXPECT_EQ(tree(game / "halden"), (std::vector<std::string>{"ours.dll", "readme.txt"}));
    EXPECT_EQ(test::read_file(game / ".tevra_cache/old-addons-1000/halden/Stray.DLL"), "first");

    // The same second again: the first move is kept, the second goes to a folder of its own.
    place(game, "halden/Stray.DLL", "second");
    EXPECT_EQ(sweep_stray_patch_dlls(game, 1000), std::vector<std::string>{"halden/Stray.DLL"});
    EXPECT_EQ(test::read_file(game / ".tevra_cache/old-addons-1000/halden/Stray.DLL"), "first");
    EXPECT_EQ(test::read_file(game / ".tevra_cache/old-addons-1000-2/halden/Stray.DLL"), "second");
    EXPECT_TRUE(sweep_stray_patch_dlls(game, 1000).empty());
}

// `remove_vanilla_loader` returns false with no record, and also when `winmm.dll` no longer
// matches its record, leaving that file in place.
TEST(RemoveVanillaLoader, OnlyTheLoaderItsRecordDescribes) {
    TempDir dir;
    const fs::path game = dir.path();
    EXPECT_FALSE(remove_vanilla_loader(game));

    place(game, "winmm.dll", "loader");
    test::record(vloader_target(game), {"winmm.dll"});
    place(game, "winmm.dll", "another tool's loader");
    EXPECT_FALSE(remove_vanilla_loader(game));
    EXPECT_TRUE(fs::exists(game / "winmm.dll"));

    place(game, "winmm.dll", "loader");
    // On removal the loader's bytes are kept in `.tevra_cache` under the recorded digest, and the
    // record file remains.
    EXPECT_TRUE(remove_vanilla_loader(game));
    EXPECT_FALSE(fs::exists(game / "winmm.dll"));
    const std::string digest = read_state(vloader_target(game)).files.at(0).sha;
    EXPECT_EQ(test::read_file(game / ".tevra_cache" / digest), "loader");
    EXPECT_TRUE(fs::exists(state_file_path(vloader_target(game))));
}

}  // namespace
}  // namespace tevra::core
