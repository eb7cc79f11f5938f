/*
 * Checks add-on housekeeping. Older add-on copies and leftovers of an old patch set are retired
 * into `.tevra_cache/old-addons-<time>`. Game files an add-on replaces are backed up and put back,
 * and a component is taken out even after an interrupted removal. Files no record owns are moved
 * into `.tevra_cache/junk-<time>`. A move made at a time value already used goes to a folder with
 * a `-2` suffix instead of overwriting the first.
 */
#include "core/addons/addon_housekeeping.h"

#include <gtest/gtest.h>

#include "tests/support/addon_fixture.h"
#include "tests/support/config_builders.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using test::place;
using test::read_file;
using test::TempDir;
using test::tree;

// The folder name `halden` as UTF-16LE bytes, each ASCII letter followed by a zero byte. A README
// naming the folder in this encoding also counts as naming it.
const std::string kUtf16Halden(std::string_view("h\0a\0l\0d\0e\0n\0", 12));

// `present_conflicts_by_component` lists each conflict once, in the first spelling met, even when
// two components name it in different case. `VizuvErodi/VizuvErodi.dll` is found without any
// component listing it. Retiring also takes `OldHud.ini`, which has the same stem as a retired DLL
// in the same folder.
TEST(RetireOldAddons, OldCopiesWithTheirSettingsFiles) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "mods/OldHud.dll", "dll");
    place(game, "mods/OldHud.ini", "ini");
    place(game, "mods/Lone.dll", "dll");
    place(game, "VizuvErodi/VizuvErodi.dll", "v");
    const std::vector<Component> components = {
        test::addon("a", {.conflicts = {"mods/OldHud.dll", "mods/lone.dll"}}),
        test::addon("b", {.conflicts = {"mods/Lone.dll", "MODS/OLDHUD.DLL"}})};
    EXPECT_EQ(present_conflicts_by_component(game, components, {}),
              (std::vector<std::string>{"mods/OldHud.dll", "mods/Lone.dll",
                                        "VizuvErodi/VizuvErodi.dll"}));

    EXPECT_EQ(retire_old_addons(game, components, 77),
              (std::vector<std::string>{"mods/OldHud.dll", "mods/OldHud.ini", "mods/Lone.dll",
                                        "VizuvErodi/VizuvErodi.dll"}));
    // The retired copies keep their paths below the game folder, and the now empty `mods` folder
    // is left behind.
    EXPECT_EQ(tree(game / ".tevra_cache/old-addons-77"),
              (std::vector<std::string>{"VizuvErodi/VizuvErodi.dll", "mods/Lone.dll",
                                        "mods/OldHud.dll", "mods/OldHud.ini"}));
    EXPECT_TRUE(tree(game / "mods").empty());
}

// With an empty `halden` folder present, `winmm.dll` and `README_EN.txt`, whose bytes name the
// folder, are retired and the folder is removed. `README_RU.txt`, which does not name it, stays.
TEST(RetireOldAddons, PatchSetLeftovers) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "README_EN.txt", "see the " + kUtf16Halden + " folder");
    place(game, "README_RU.txt", "nothing about it");
    place(game, "winmm.dll", "loads halden");
    fs::create_directories(game / "halden");
    EXPECT_EQ(retire_old_addons(game, {}, 5),
              (std::vector<std::string>{"winmm.dll", "README_EN.txt"}));
    EXPECT_TRUE(fs::exists(game / "README_RU.txt"));
    EXPECT_FALSE(fs::exists(game / "halden"));  // empty: removed

    // The launcher's own loader stays even though its bytes name the folder.
    place(game, "winmm.dll", "loads halden");
    test::record(vloader_target(game), {"winmm.dll"});
    // Once the `vloader` record owns `winmm.dll`, it stays even though its bytes name `halden`.
    EXPECT_TRUE(retire_old_addons(game, {}, 5).empty());
    EXPECT_TRUE(fs::exists(game / "winmm.dll"));
    // Nothing moved earlier in that second was replaced.
    EXPECT_EQ(read_file(game / ".tevra_cache/old-addons-5/winmm.dll"), "loads halden");
}

// A `halden` folder that still holds a DLL marks the old patch set as in use, so nothing is
// retired, not even a README naming it.
TEST(RetireOldAddons, PatchSetInUseIsLeftAlone) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "halden/Theirs.DLL", "x");
    place(game, "README_EN.txt", "halden");
    EXPECT_TRUE(retire_old_addons(game, {}, 5).empty());
    EXPECT_TRUE(fs::exists(game / "README_EN.txt"));
    EXPECT_TRUE(fs::exists(game / "halden/Theirs.DLL"));
}

// A `VizuvErodi` folder with no DLL is retired whole and removed. Once it holds any DLL, here
// upper-case `PLUGIN.DLL`, the folder is left alone.
TEST(RetireOldAddons, VizuvErodiFolderWithoutADll) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "VizuvErodi/notes.txt", "n");
    place(game, "VizuvErodi/VizuvErodi.ini", "i");
    EXPECT_EQ(retire_old_addons(game, {}, 9),
              (std::vector<std::string>{"VizuvErodi/VizuvErodi.ini", "VizuvErodi/notes.txt"}));
    EXPECT_FALSE(fs::exists(game / "VizuvErodi"));

    place(game, "VizuvErodi/PLUGIN.DLL", "d");
    place(game, "VizuvErodi/notes.txt", "n");
    EXPECT_TRUE(retire_old_addons(game, {}, 9).empty());
    EXPECT_EQ(tree(game / "VizuvErodi"), (std::vector<std::string>{"PLUGIN.DLL", "notes.txt"}));
}

// Only manifest entries already present in the game folder are backed up, so `new.dll` gets no
// copy, and a second call keeps the first copy. `restore_backup` puts the copies back and deletes
// the backup folder.
TEST(Backups, FilledOnceAndRestored) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "data/ui.txt", "game's own");
    UpdateManifest manifest{"1", {{"data/ui.txt", 1, {}, {}}, {"Tevra_DLLs/new.dll", 1, {}, {}}}};
    back_up_replaced_files(game, "hud", manifest);
    place(game, "data/ui.txt", "the add-on's");
    back_up_replaced_files(game, "hud", manifest);  // an existing copy is never replaced
    EXPECT_EQ(tree(backup_dir(game, "hud")), std::vector<std::string>{"data/ui.txt"});
    EXPECT_EQ(read_file(backup_dir(game, "hud") / "data/ui.txt"), "game's own");

    restore_backup(game, "hud");
    EXPECT_EQ(read_file(game / "data/ui.txt"), "game's own");
    EXPECT_FALSE(fs::exists(backup_dir(game, "hud")));
    restore_backup(game, "hud");  // no backup: nothing happens

    // An id with nothing left after sanitizing never touches the other components' backups.
    place(game, ".tevra_launcher/backup/other/x.txt", "x");
    // Both sides are checked: the other backup stays where it is, and nothing from it lands in the
    // game folder.
    restore_backup(game, "!!");
    EXPECT_TRUE(fs::exists(game / ".tevra_launcher/backup/other/x.txt"));
    EXPECT_FALSE(fs::exists(game / "x.txt"));
}

// Uses a 300000-byte game file. A 1000-byte temporary file and 128-byte copies stand for
// interrupted or short copies. The backup and restore code must tell these apart from a whole
// copy.
TEST(Backups, AnIncompleteCopyIsNeverTakenOrPutBack) {
    TempDir dir;
    const fs::path game = dir.path();
    const std::string own(300000, 'g');
    place(game, "data/ui.txt", own);
    UpdateManifest manifest{"1", {{"data/ui.txt", 1, {}, {}}}};
    const fs::path copy = backup_dir(game, "hud") / "data/ui.txt";

    // A killed copy leaves only its temporary file: the next backup makes a whole copy.
    place(game, ".tevra_launcher/backup/hud/data/.ui.txt.tmp-0123456789ab", own.substr(0, 1000));
    back_up_replaced_files(game, "hud", manifest);
    EXPECT_EQ(tree(backup_dir(game, "hud")), std::vector<std::string>{"data/ui.txt"});
    EXPECT_EQ(read_file(copy), own);

    // A short copy left by an older launcher while the game file is still the game's own.
    fs::remove_all(game / ".tevra_launcher");
    // The 128-byte copy is replaced by all 300000 bytes because the game file still holds the
    // game's own bytes.
    place(game, ".tevra_launcher/backup/hud/data/ui.txt", own.substr(0, 128));
    back_up_replaced_files(game, "hud", manifest);
    EXPECT_EQ(read_file(copy), own);

    // A copy cut short after it was made is not put over the game file.
    place(game, "data/ui.txt", "the add-on's");
    place(game, ".tevra_launcher/backup/hud/data/ui.txt", own.substr(0, 128));
    restore_backup(game, "hud");
    EXPECT_EQ(read_file(game / "data/ui.txt"), "the add-on's");
    EXPECT_TRUE(fs::exists(copy));

    // Once the copy is whole again it goes back and the backup is gone.
    place(game, ".tevra_launcher/backup/hud/data/ui.txt", own);
    restore_backup(game, "hud");
    EXPECT_EQ(read_file(game / "data/ui.txt"), own);
    EXPECT_FALSE(fs::exists(backup_dir(game, "hud")));
    EXPECT_EQ(tree(game / ".tevra_launcher"), std::vector<std::string>{});
}

// Taking an add-on out must leave the game's own file in place at whatever step a removal was
// killed: the next removal finishes the job from what the killed one left.
TEST(Backups, TakingOutFinishesWhatAKilledRemovalLeft) {
    struct Case {
        const char* name;
        bool record_left;      // the record was not deleted yet
        bool addon_file_left;  // the add-on's file was not deleted yet
    };
    const Case cases[] = {
        {"nothing done yet", true, true},
        {"killed after the add-on's files went", true, false},
        {"killed after the record went", false, false},
    };
    // Each case builds the full installed state, then undoes the steps a killed removal would
    // already have done: add-on files first, record second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path game = dir.path();
        place(game, "data/ui.txt", "game's own");
        back_up_replaced_files(game, "hud", UpdateManifest{"1", {{"data/ui.txt", 1, {}, {}}}});
        place(game, "data/ui.txt", "the add-on's");
        place(game, "Tevra_DLLs/Hud.dll", "hud");
        test::record(component_target(game, "hud"), {"data/ui.txt", "Tevra_DLLs/Hud.dll"});
        if (!c.addon_file_left) {
            fs::remove(game / "data/ui.txt");
            fs::remove(game / "Tevra_DLLs/Hud.dll");
        }
        if (!c.record_left) remove_state(component_target(game, "hud"));

        // Returns true while a record, a file or a backup is left to undo, including the case with
        // only the backup, and false once all are gone.
        EXPECT_TRUE(take_out_component(game, "hud"));
        EXPECT_EQ(read_file(game / "data/ui.txt"), "game's own");
        EXPECT_FALSE(fs::exists(game / "Tevra_DLLs/Hud.dll"));
        EXPECT_FALSE(fs::exists(backup_dir(game, "hud")));
        EXPECT_TRUE(component_ids(game).empty());
        EXPECT_FALSE(take_out_component(game, "hud"));  // nothing left to take out
        EXPECT_EQ(read_file(game / "data/ui.txt"), "game's own");
    }
}

// Both `halden` and `winmm.dll` are moved even though vanilla and loader records list them, and
// those records are dropped. In `Tevra_DLLs`, `Core.dll` stays through the patch record and
// `Hud.DLL` through the `hud` record despite the case difference. `Off.dll` is moved because its
// component is switched off, and so are the stray DLL and the `.bak` and `.off` files; `notes.txt`
// stays. In the first `InjectedFiles` line the empty entry and `Missing.dll` are dropped and
// spacing is evened out. The later `InjectedFiles` line is left as it was.
TEST(CleanJunkFiles, MovesWhatNoRecordOwns) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "Tevra_DLLs/Core.dll", "patch");
    place(game, "Tevra_DLLs/Hud.DLL", "hud");
    place(game, "Tevra_DLLs/stray.dll", "x");
    place(game, "Tevra_DLLs/Hud.dll.bak", "x");
    place(game, "Tevra_DLLs/x.bak.txt", "x");
    place(game, "Tevra_DLLs/old.off", "x");
    place(game, "Tevra_DLLs/notes.txt", "x");
    place(game, "Tevra_DLLs/Off.dll", "off component");
    place(game, "halden/a.dll", "x");
    place(game, "winmm.dll", "x");
    place(game, "Tevra.launchconfig",
          "Name=t\nInjectedFiles=Core.dll, ,Missing.dll , Hud.DLL\nInjectedFiles=Other.dll\n");
    test::record(patch_target(game), {"Tevra_DLLs/Core.dll", "Tevra.launchconfig"});
    test::record(component_target(game, "hud"), {"Tevra_DLLs/hud.dll"});
    test::record(component_target(game, "off"), {"Tevra_DLLs/Off.dll"});
    test::record(vanilla_component_target(game, "hud"), {"Tevra_DLLs/a.dll"});
    test::record(vloader_target(game), {"winmm.dll"});
    Component hud = test::addon("hud");
    Component off = test::addon("off");

    CleanJunkResult result = clean_junk_files(game, {hud, off}, {{"off", false}}, 42);
    // `halden` and `winmm.dll` come first, then the `Tevra_DLLs` entries in byte order.
    EXPECT_EQ(result.moved,
              (std::vector<std::string>{"halden", "winmm.dll", "Tevra_DLLs/Hud.dll.bak",
                                        "Tevra_DLLs/Off.dll", "Tevra_DLLs/old.off",
                                        "Tevra_DLLs/stray.dll", "Tevra_DLLs/x.bak.txt"}));
    EXPECT_EQ(result.uninjected, std::vector<std::string>{"Missing.dll"});
    EXPECT_EQ(result.backup, game / ".tevra_cache/junk-42");
    EXPECT_EQ(tree(game / "Tevra_DLLs"),
              (std::vector<std::string>{"Core.dll", "Hud.DLL", "notes.txt"}));
    // Seven files in the junk folder match the seven moved entries, with `halden` contributing its
    // one `a.dll`.
    EXPECT_EQ(tree(result.backup).size(), 7u);
    EXPECT_EQ(read_file(game / "Tevra.launchconfig"),
              "Name=t\nInjectedFiles=Core.dll, Hud.DLL\nInjectedFiles=Other.dll\n");
    EXPECT_TRUE(vanilla_component_ids(game).empty());
    EXPECT_FALSE(fs::exists(state_file_path(vloader_target(game))));

    // A second clean in the same second keeps the first junk folder as it was.
    place(game, "winmm.dll", "again");
    // Only the newly placed `winmm.dll` moves, into `junk-42-2`, and the first folder still holds
    // the earlier bytes.
    CleanJunkResult again = clean_junk_files(game, {hud, off}, {{"off", false}}, 42);
    EXPECT_EQ(again.moved, std::vector<std::string>{"winmm.dll"});
    EXPECT_EQ(again.backup, game / ".tevra_cache/junk-42-2");
    EXPECT_EQ(read_file(result.backup / "winmm.dll"), "x");
}

// With nothing to move no junk folder is made, though its path is still returned.
TEST(CleanJunkFiles, EmptyGameFolder) {
    TempDir dir;
    CleanJunkResult result = clean_junk_files(dir.path(), {}, {}, 1);
    EXPECT_TRUE(result.moved.empty());
    EXPECT_TRUE(result.uninjected.empty());
    EXPECT_FALSE(fs::exists(result.backup));
}

}  // namespace
}  // namespace tevra::core
