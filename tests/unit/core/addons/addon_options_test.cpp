/*
 * Tests the add-on option helpers: turning an option's state into INI text, writing one key of an
 * INI file, adding or removing a DLL on a launch config's InjectedFiles line, and writing the
 * options of installed components. Each file test builds its files in a TempDir with the fixture
 * helpers, calls the function under test and then compares whole file contents byte for byte. The
 * INI cases also pin the line-ending, casing and placement rules that set_ini_value keeps when it
 * edits an existing file.
 */
#include "core/addons/addon_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/addon_fixture.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using test::place;
using test::read_file;
using test::TempDir;

// Builds a toggle with id "t" that sets only the on and off texts. It has no choices, so
// option_value_text reads its bool argument.
ComponentOption toggle(std::string on, std::string off) {
    ComponentOption o;
    o.id = "t";
    o.on = std::move(on);
    o.off = std::move(off);
    return o;
}

// Builds a choice option with id "c", the two choices "small" and "large", and a default that need
// not be one of them. The on and off texts are left empty.
ComponentOption choice(std::string default_value) {
    ComponentOption o;
    o.id = "c";
    o.choices = {{"small", {}}, {"large", {}}};
    o.default_value = std::move(default_value);
    return o;
}

// Empty on and off texts fall back to "1" and "0". A toggle ignores the chosen value. A choice
// ignores the bool and takes the chosen value when it names a choice. Otherwise it takes the
// default, and when the default names no choice either it takes the first choice: "gone" and "gone
// too" both give "small".
TEST(OptionValueText, TogglesAndChoices) {
    EXPECT_EQ(option_value_text(toggle("", ""), true, std::nullopt), "1");
    EXPECT_EQ(option_value_text(toggle("", ""), false, std::nullopt), "0");
    EXPECT_EQ(option_value_text(toggle("yes", "no"), true, "large"), "yes");
    EXPECT_EQ(option_value_text(toggle("yes", "no"), false, std::nullopt), "no");
    EXPECT_EQ(option_value_text(choice("small"), false, "large"), "large");
    EXPECT_EQ(option_value_text(choice("small"), true, "gone"), "small");
    EXPECT_EQ(option_value_text(choice("gone"), true, "gone too"), "small");
    EXPECT_EQ(option_value_text(choice("large"), true, std::nullopt), "large");
}

// One table row: the file before the call, the section and key set to "v", and the whole file
// expected afterwards.
struct IniCase {
    const char* name;
    std::string before;  // "<none>" for a missing file
    std::string section;
    std::string key;
    std::string want;
};

class SetIniValueTest : public ::testing::TestWithParam<IniCase> {};

// The file sits two directories deep. In the missing_file case nothing creates sub/deeper first,
// so set_ini_value must create the parent directories itself.
TEST_P(SetIniValueTest, EditsOneLine) {
    TempDir dir;
    const fs::path file = dir / "sub/deeper/opts.ini";
    if (GetParam().before != "<none>") test::write_file(file, GetParam().before);
    ASSERT_TRUE(set_ini_value(file, GetParam().section, GetParam().key, "v").ok());
    EXPECT_EQ(read_file(file), GetParam().want);
}

// New files get CRLF. An LF file stays LF, but one CRLF line turns every line into CRLF. Section
// and key match in any case, yet the edited line takes the key as given and loses its spaces and
// trailing comment. A missing key goes at the end of the first matching section, just before the
// next header, even when a later section of the same name holds it. A missing section is appended
// after a blank line, adding the final newline first. Only the first duplicate key changes.
INSTANTIATE_TEST_SUITE_P(
    Files, SetIniValueTest,
    ::testing::Values(
        IniCase{"missing_file", "<none>", "Hud", "Size", "[Hud]\r\nSize=v\r\n"},
        IniCase{"empty_file", "", "Hud", "Size", "[Hud]\r\nSize=v\r\n"},
        IniCase{"lf_kept", "[Hud]\nSize = 3 ; big\nOther=1\n", "Hud", "Size",
                "[Hud]\nSize=v\nOther=1\n"},
        IniCase{"one_crlf_makes_all_crlf", "[Hud]\nA=1\r\nB=2\n", "Hud", "B",
                "[Hud]\r\nA=1\r\nB=v\r\n"},
        IniCase{"other_capitals", "[hUD]\nsIZE=3\n", "Hud", "Size", "[hUD]\nSize=v\n"},
        IniCase{"key_only_in_later_same_section", "[Hud]\nA=1\n[Map]\nX=1\n[Hud]\nSize=3\n", "Hud",
                "Size", "[Hud]\nA=1\nSize=v\n[Map]\nX=1\n[Hud]\nSize=3\n"},
        IniCase{"missing_key_at_section_end", "top=1\n[Hud]\nA=1\n\n[Map]\n", "Hud", "Size",
                "top=1\n[Hud]\nA=1\n\nSize=v\n[Map]\n"},
        IniCase{"missing_section", "[Map]\nX=1", "Hud", "Size", "[Map]\nX=1\n\n[Hud]\nSize=v\n"},
        IniCase{"only_first_duplicate_key", "[Hud]\nSize=1\nSize=2\n", "Hud", "Size",
                "[Hud]\nSize=v\nSize=2\n"},
        IniCase{"key_in_last_section", "[Hud]\nA=1\n", "Hud", "Size", "[Hud]\nA=1\nSize=v\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone 0xE9 byte is not valid UTF-8, so the call reports an error and the file keeps every byte
// it had.
TEST(SetIniValue, LeavesAFileThatIsNotUtf8Alone) {
    TempDir dir;
    const std::string latin1 = "[Hud]\nName=Caf\xe9\n";
    test::write_file(dir / "a.ini", latin1);
    EXPECT_FALSE(set_ini_value(dir / "a.ini", "Hud", "Size", "1").ok());
    EXPECT_EQ(read_file(dir / "a.ini"), latin1);
}

// want is the line after the edit, injection says whether the line counts as an InjectedFiles
// line, and changed says whether the set of DLLs changed. The third row is rewritten to the ", "
// form yet reports no change, because x.dll was already in the list.
TEST(EditInjectedFilesLine, NormalFormAndCase) {
    struct Case {
        std::string line;
        bool on;
        std::string want;
        bool injection;
        bool changed;
    };
    // Entries are split on commas, and empty entries and outer spaces are dropped. The list is
    // rejoined with ", " and the DLL goes at the end. Removal matches names in any case. A leading
    // space or a lowercase key makes the line not count, and it is left as it was.
    const Case cases[] = {
        {"InjectedFiles=a.dll,, b.dll ", true, "InjectedFiles=a.dll, b.dll, X.dll", true, true},
        {"InjectedFiles=a.dll, x.DLL,b.dll", false, "InjectedFiles=a.dll, b.dll", true, true},
        {"InjectedFiles=a.dll,x.dll", true, "InjectedFiles=a.dll, x.dll", true, false},
        {"InjectedFiles=", true, "InjectedFiles=X.dll", true, true},
        {" InjectedFiles=a.dll", true, " InjectedFiles=a.dll", false, false},
        {"injectedfiles=a.dll", true, "injectedfiles=a.dll", false, false},
    };
    for (const Case& c : cases) {
        // Streaming c.line into each expectation names the failing row.
        InjectedLineEdit edit = edit_injected_files_line(c.line, "X.dll", c.on);
        EXPECT_EQ(edit.line, c.want) << c.line;
        EXPECT_EQ(edit.injection_line, c.injection) << c.line;
        EXPECT_EQ(edit.changed, c.changed) << c.line;
    }
}

// Only files directly in the folder with a .launchconfig extension, in any case, are edited, so
// notes.txt and sub/deep.launchconfig stay untouched. A file without the line gets it appended on
// a new line, and the Tevra file keeps its CRLF endings.
TEST(UpdateInjectedFiles, AddsRemovesAndReportsOnlyRewrittenFiles) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "Tevra.launchconfig", "Name=x\r\nInjectedFiles=a.dll,,b.dll\r\n");
    place(game, "Other.LAUNCHCONFIG", "Name=y");
    place(game, "notes.txt", "InjectedFiles=a.dll\n");
    place(game, "sub/deep.launchconfig", "InjectedFiles=a.dll\n");

    auto added = update_injected_files(game, "X.dll", true);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, (std::vector<std::string>{"Other.LAUNCHCONFIG", "Tevra.launchconfig"}));
    EXPECT_EQ(read_file(game / "Tevra.launchconfig"),
              "Name=x\r\nInjectedFiles=a.dll, b.dll, X.dll\r\n");
    EXPECT_EQ(read_file(game / "Other.LAUNCHCONFIG"), "Name=y\nInjectedFiles=X.dll");
    EXPECT_EQ(read_file(game / "notes.txt"), "InjectedFiles=a.dll\n");
    EXPECT_EQ(read_file(game / "sub/deep.launchconfig"), "InjectedFiles=a.dll\n");

    // Other.LAUNCHCONFIG is reset to hold no InjectedFiles line. Removing from it then changes
    // nothing, so it is left out of the returned list, while the Tevra file loses X.dll even
    // though the case given differs.
    place(game, "Other.LAUNCHCONFIG", "Name=y\n");
    auto removed = update_injected_files(game, "x.DLL", false);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, std::vector<std::string>{"Tevra.launchconfig"});
    EXPECT_EQ(read_file(game / "Tevra.launchconfig"), "Name=x\r\nInjectedFiles=a.dll, b.dll\r\n");
    EXPECT_EQ(read_file(game / "Other.LAUNCHCONFIG"), "Name=y\n");
}

// A folder that does not exist cannot be listed, so the call fails instead of returning an empty
// list.
TEST(UpdateInjectedFiles, FailsOnAFolderThatCannotBeListed) {
    TempDir dir;
    EXPECT_FALSE(update_injected_files(dir / "missing", "X.dll", true).ok());
}

// Two options share Tevra_DLLs/hud.ini. The "evil" option's path climbs out of the game folder
// through "..", and the "root" option's file sits at the game root.
Component hud_component() {
    Component c;
    c.id = "hud";
    c.games = {"vanilla", "tevra"};
    ComponentOption size = choice("small");
    size.id = "size";
    size.ini = "Tevra_DLLs/hud.ini";
    size.section = "Hud";
    size.key = "Size";
    ComponentOption show = toggle("", "");
    show.id = "show";
    show.ini = "Tevra_DLLs/hud.ini";
    show.section = "Hud";
    show.key = "Show";
    show.default_ = true;
    ComponentOption outside = toggle("", "");
    outside.id = "evil";
    outside.ini = "Tevra_DLLs/../../evil.ini";
    outside.section = "X";
    outside.key = "Y";
    ComponentOption root = toggle("", "");
    root.id = "root";
    root.ini = "hud_root.ini";
    root.section = "R";
    root.key = "K";
    c.options = {size, show, outside, root};
    return c;
}

// The first call finds hud.dll on disk, but the component is not recorded as installed, so it
// writes nothing. After the record, size comes from comp_values, show from its true default as "1"
// and root from comp_options. The path that leaves the folder is not written, and this call
// creates no halden folder.
TEST(ApplyComponentOptions, WritesInstalledComponentsOnlyAndNeverOutside) {
    TempDir dir;
    const fs::path game = dir / "game";
    place(game, "Tevra_DLLs/hud.dll", "dll");
    AddonChoices choices;
    choices.comp_values["hud.size"] = "large";
    choices.comp_options["hud.root"] = true;

    apply_component_options(game, {hud_component()}, choices);
    EXPECT_FALSE(fs::exists(game / "Tevra_DLLs/hud.ini"));  // not installed yet

    // Records the component's files at its install target, which is what makes it count as
    // installed.
    test::record(component_target(game, "hud"), {"Tevra_DLLs/hud.dll"});
    apply_component_options(game, {hud_component()}, choices);
    EXPECT_EQ(read_file(game / "Tevra_DLLs/hud.ini"), "[Hud]\r\nSize=large\r\nShow=1\r\n");
    EXPECT_EQ(read_file(game / "hud_root.ini"), "[R]\r\nK=1\r\n");
    EXPECT_FALSE(fs::exists(dir / "evil.ini"));
    EXPECT_FALSE(fs::exists(game / "halden"));
}

// The hud DLL sits under halden, and the Tevra_DLLs/hud.ini option is written there instead. With
// empty choices, size takes its default "small" and show its default "1". mod_only is a copy of
// hud that lists no games but is recorded too. No hud_root.ini and no Tevra_DLLs folder may
// appear.
TEST(ApplyVanillaComponentOptions, WritesUnderTheVanillaPlace) {
    TempDir dir;
    const fs::path game = dir.path();
    place(game, "halden/hud.dll", "dll");
    test::record(vanilla_component_target(game, "hud"), {"Tevra_DLLs/hud.dll"});
    Component mod_only = hud_component();
    mod_only.id = "modonly";
    mod_only.games = {};
    test::record(vanilla_component_target(game, "modonly"), {"Tevra_DLLs/hud.dll"});

    apply_vanilla_component_options(game, {hud_component(), mod_only}, AddonChoices{});
    EXPECT_EQ(read_file(game / "halden/hud.ini"), "[Hud]\r\nSize=small\r\nShow=1\r\n");
    EXPECT_FALSE(fs::exists(game / "hud_root.ini"));
    EXPECT_FALSE(fs::exists(game / "Tevra_DLLs"));
}

}  // namespace
}  // namespace tevra::core
