/*
 * Checks the cleanup of add-on DLLs in `Tevra_DLLs` and `halden`, and the writing of
 * `VizuvErodi.ini`. Add-on DLL names come from components' inject names, from component records
 * and from `LoadingRatings.dll`, all matched case-insensitively. DLLs listed in the patch record
 * are never treated as add-on DLLs. `remove_dropped_components` undoes components the
 * configuration no longer lists: their files, their backups and their names in the `InjectedFiles`
 * line of `Tevra.launchconfig`.
 */
#include "core/addons/addon_dlls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/addons/addon_housekeeping.h"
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

// A disabled copy is a known DLL name, in any case, followed by a dot and at least one more
// character. The bare name, a lone trailing dot and other names do not match.
TEST(IsDisabledDllCopy, KnownNameWithSomethingBehind) {
    const FileSet known = {"hud.dll"};
    EXPECT_TRUE(is_disabled_dll_copy("Hud.DLL.off", known));
    EXPECT_TRUE(is_disabled_dll_copy("hud.dll.bak.2", known));
    EXPECT_FALSE(is_disabled_dll_copy("hud.dll", known));
    EXPECT_FALSE(is_disabled_dll_copy("hud.dll.", known));
    EXPECT_FALSE(is_disabled_dll_copy("other.dll.off", known));
    EXPECT_FALSE(is_disabled_dll_copy("hud.off", known));
}

// The `hud` copies match through a component's inject name, `Rec` through the `rec` record, and
// `LoadingRatings` without either. `Core.dll.off` stays because the patch record lists `Core.dll`,
// even though component `x` injects `core.dll`.
TEST(RemoveDisabledDllCopies, KnownAddonDllsOnly) {
    TempDir dir;
    const fs::path game = dir.path();
    for (const char* name : {"Hud.dll", "HUD.dll.OFF", "hud.dll.bak", "hud.dll.", "other.dll.off",
                             "LoadingRatings.dll.off", "Core.dll.off", "Rec.dll.bak"}) {
        place(game, std::string("Tevra_DLLs/") + name, "x");
    }
    place(game, "Tevra_DLLs/Core.dll", "patch");
    place(game, "Tevra_DLLs/Rec.dll", "component");
    test::record(patch_target(game), {"Tevra_DLLs/Core.dll"});
    test::record(component_target(game, "rec"), {"Tevra_DLLs/Rec.dll"});
    // The patch's own DLL is never an add-on DLL, even when a component names it.
    const std::vector<Component> components = {
        test::addon("hud", {.inject = "hud.dll", .on_by_default = false}),
        test::addon("x", {.inject = "core.dll", .on_by_default = false})};

    // The expected list is in byte order, so upper-case `HUD` comes before `Rec` and `hud`.
    EXPECT_EQ(
        remove_disabled_dll_copies(game, components),
        (std::vector<std::string>{"Tevra_DLLs/HUD.dll.OFF", "Tevra_DLLs/LoadingRatings.dll.off",
                                  "Tevra_DLLs/Rec.dll.bak", "Tevra_DLLs/hud.dll.bak"}));
    EXPECT_EQ(tree(game / "Tevra_DLLs"),
              (std::vector<std::string>{"Core.dll", "Core.dll.off", "Hud.dll", "Rec.dll",
                                        "hud.dll.", "other.dll.off"}));

    // The `halden` variant follows the same rules. Once the patch record lists
    // `LoadingRatings.dll`, its disabled copy belongs to the patch and stays.
    place(game, "halden/hud.dll.off", "x");
    place(game, "halden/LoadingRatings.dll.off", "x");
    place(game, "Tevra_DLLs/LoadingRatings.dll", "patch");
    test::record(patch_target(game), {"Tevra_DLLs/LoadingRatings.dll"});
    EXPECT_EQ(remove_disabled_dll_copies_halden(game, components),
              std::vector<std::string>{"halden/hud.dll.off"});
}

// The patch record covers `Core.dll` and the launch config, so neither is touched. `gone` loses
// both files and gets its backed-up `data/ui.txt` restored. `sharer` loses only `Shared.dll`,
// since `Core.dll` is also the patch's, and its backup folder stays. `LoadingRatings.dll` is
// retired because no listed component injects it. `Gone.dll` and `LoadingRatings.dll` leave the
// `InjectedFiles` line.
TEST(RemoveDroppedComponents, CleansUpWhatTheConfigurationNoLongerLists) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "Tevra.launchconfig",
          "InjectedFiles=Core.dll, Gone.dll, Shared.dll, LoadingRatings.dll\n");
    place(game, "Tevra_DLLs/Core.dll", "patch");
    test::record(patch_target(game), {"Tevra_DLLs/Core.dll", "Tevra.launchconfig"});

    // "gone" replaced a game file (backed up) and is fully removed: backup restored.
    place(game, "Tevra_DLLs/Gone.dll", "gone");
    place(game, "data/ui.txt", "gone's ui");
    place(game, ".tevra_launcher/backup/gone/data/ui.txt", "the game's ui");
    test::record(component_target(game, "gone"), {"Tevra_DLLs/Gone.dll", "data/ui.txt"});
    // "sharer" shares a file with the patch: that file stays and its backup is kept.
    place(game, "Tevra_DLLs/Shared.dll", "shared");
    test::record(component_target(game, "sharer"),
                 {"Tevra_DLLs/Shared.dll", "Tevra_DLLs/Core.dll"});
    place(game, ".tevra_launcher/backup/sharer/x.txt", "kept");
    place(game, "Tevra_DLLs/LoadingRatings.dll", "old");

    // "Shared.dll" is also injected by a listed component, so its name stays in the list.
    auto lines = remove_dropped_components(
        game, {test::addon("listed", {.inject = "shared.DLL", .on_by_default = false})});
    // Each line is `id: path` for a component's file, or `retired: path` for `LoadingRatings.dll`.
    EXPECT_EQ(lines, (std::vector<std::string>{"gone: Tevra_DLLs/Gone.dll", "gone: data/ui.txt",
                                               "sharer: Tevra_DLLs/Shared.dll",
                                               "retired: Tevra_DLLs/LoadingRatings.dll"}));
    EXPECT_EQ(read_file(game / "data/ui.txt"), "the game's ui");
    EXPECT_FALSE(fs::exists(game / ".tevra_launcher/backup/gone"));
    EXPECT_EQ(read_file(game / ".tevra_launcher/backup/sharer/x.txt"), "kept");
    EXPECT_EQ(tree(game / "Tevra_DLLs"), std::vector<std::string>{"Core.dll"});
    EXPECT_TRUE(component_ids(game).empty());
    EXPECT_EQ(read_file(game / "Tevra.launchconfig"), "InjectedFiles=Core.dll, Shared.dll\n");
    // The loader file changed on disk; its record entry follows so a check pass keeps trusting it.
    EXPECT_TRUE(state_entry_unchanged(patch_target(game), read_state(patch_target(game)).files[1]));
}

// Whichever state a killed removal left, a record naming files already deleted or an emptied
// record, the backup is restored and the component forgotten. Nothing is reported because no file
// remained to delete.
TEST(RemoveDroppedComponents, APassKilledMidwayStillRestoresTheBackup) {
    struct Case {
        const char* name;
        std::vector<std::string> record;  // what the killed pass left in the record
    };
    const Case cases[] = {
        {"killed after deleting the files", {"Tevra_DLLs/Gone.dll", "data/ui.txt"}},
        {"killed after emptying the record", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path game = dir.path();
        place(game, ".tevra_launcher/backup/gone/data/ui.txt", "the game's ui");
        test::record(component_target(game, "gone"), c.record);

        EXPECT_TRUE(remove_dropped_components(game, {}).empty());
        EXPECT_EQ(read_file(game / "data/ui.txt"), "the game's ui");
        EXPECT_FALSE(fs::exists(game / ".tevra_launcher/backup/gone"));
        EXPECT_TRUE(component_ids(game).empty());
    }
}

// `LoadingRatings.dll` keeps both its file and its `InjectedFiles` entry while any listed
// component injects it, matched case-insensitively.
TEST(RemoveDroppedComponents, LoadingRatingsStaysWhileAComponentInjectsIt) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "Tevra_DLLs/LoadingRatings.dll", "x");
    place(game, "Tevra.launchconfig", "InjectedFiles=LoadingRatings.dll\n");
    EXPECT_TRUE(remove_dropped_components(game, {test::addon("lr", {.inject = "loadingratings.dll",
                                                                    .on_by_default = false})})
                    .empty());
    EXPECT_TRUE(fs::exists(game / "Tevra_DLLs/LoadingRatings.dll"));
    EXPECT_EQ(read_file(game / "Tevra.launchconfig"), "InjectedFiles=LoadingRatings.dll\n");
}

// An unchanged inode between two writes shows the second write left the file alone instead of
// putting a new file in its place.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// Only a missing file gets the `VizuvErodi` section on its own. An existing section, in any case,
// is kept as it stands, and a file with a `LobbyStats` section gets no section added. Otherwise
// the section is put first. Lines are rewritten to end in CRLF, and a missing final line end is
// added. `Chat` and `UI` sections, matched in any case and with spaces around the brackets, are
// dropped, along with lines marked `!filter`.
TEST(WriteVizuvErodiIni, Cases) {
    struct Case {
        const char* name;
        std::string before;  // "<none>": missing
        std::string want;
    };
    const std::string section = "[VizuvErodi]\r\nShowRatingInName=1\r\n";
    const Case cases[] = {
        {"missing", "<none>", section},
        {"lf_rewritten", "[vizuverodi]\nShowRatingInName=0\n",
         "[vizuverodi]\r\nShowRatingInName=0\r\n"},
        {"no_final_line_end", "[VizuvErodi]\r\nA=1", "[VizuvErodi]\r\nA=1\r\n"},
        {"lobbystats_keeps_out", "[LobbyStats]\r\nA=1\r\n", "[LobbyStats]\r\nA=1\r\n"},
        {"dropped_sections",
         "top=1\r\n[Main]\r\nx=1 !filter\r\ny=2\r\n [cHaT] "
         "\r\nc=1\r\n[ui]\r\nu=1\r\n[Next]\r\nn=1\r\n",
         section + "top=1\r\n[Main]\r\ny=2\r\n[Next]\r\nn=1\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path file = dir / "Tevra_DLLs/VizuvErodi.ini";
        if (c.before != "<none>") test::write_file(file, c.before);
        ASSERT_TRUE(write_vizuverodi_ini(dir.path()).ok()) << c.name;
        EXPECT_EQ(read_file(file), c.want) << c.name;
        // Every later update finds the file as it wants it and leaves it alone.
        const ino_t inode = inode_of(file);
        ASSERT_TRUE(write_vizuverodi_ini(dir.path()).ok()) << c.name;
        EXPECT_EQ(read_file(file), c.want) << c.name;
        EXPECT_EQ(inode_of(file), inode) << c.name;
    }
}

// A plain file standing where `Tevra_DLLs` should be makes the write report failure.
TEST(WriteVizuvErodiIni, FailsWhenTheFolderCannotBeMade) {
    TempDir dir;
    place(dir.path(), "Tevra_DLLs", "a file where the folder should be");
    EXPECT_FALSE(write_vizuverodi_ini(dir.path()).ok());
}

}  // namespace
}  // namespace tevra::core
