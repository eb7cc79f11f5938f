/*
 * Tests the hotkey layer. parse_key_file turns a defaults file into ordered KeyBinding rows, each
 * with a scope, a section title and a group. key_table, merge_key_changes and is_known_key work on
 * those rows and on a player's KeyMap, whose keys are scope, colon and name, with an empty scope
 * for top-level bindings. write_key_files, refresh_key_file and the grid-setting helpers rewrite
 * files in a temporary Settings folder, and game_settings_dir picks which folder to use. Most
 * cases are fed from fixture files under the source tree, and the file tests run on both LF and
 * CRLF text to check that the output keeps the input's line ends.
 */
#include "core/game/hotkeys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_file;

// Reads a named fixture from the hotkeys data folder under the source tree, so these tests need
// the build to define TEVRA_SOURCE_DIR.
std::string fixture(const std::string& name) {
    return read_text(fs::path(TEVRA_SOURCE_DIR) / "tests/unit/core/game/data/hotkeys" / name);
}

// Puts a carriage return before each newline, so "a\nb\n" becomes "a\r\nb\r\n"; text that already
// holds \r\n would get a second \r.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Text that write_key_files puts before the defaults in the player's file; expected outputs are
// built as this header plus the fixture.
const std::string kHeader =
    "-- Written by Tevra Launcher from _keydefaults.lua + your changes in the launcher. Edit them "
    "there:\n-- the launcher rebuilds this file after game patches.\n";

// Each fixture binding becomes one row, in file order, with its source line number kept; the key
// is passed both as the current value and as the default, because nothing has been changed yet.
TEST(KeyFileParse, FixtureRows) {
    struct Row {
        const char* scope;
        const char* name;
        const char* key;
        const char* section;
        const char* group;
        std::size_t line;
    } want[] = {
        {"", "screenshot", "PrintScreen", "System Commands", "system", 5},
        {"", "select_all", "Control+A", "Common", "common", 8},
        {"", "camera_up", "Up", "Common", "common", 9},
        {"", "sm_orbital_strike", "O", "Space Marine Commanders", "space_marines", 12},
        {"", "ork_waaagh", "W", "Ork Boyz", "orks", 14},
        {"", "ig_barrage", "B", "IG Commanders", "imperial_guard", 16},
        {"", "obs_toggle", "Tab", "Observer mode", "observer", 18},
        {"grid", "slot_1", "Q", "Row one", "grid", 21},
        // A nested table inside the grid table does not end it.
        {"grid", "slot_x", "Z", "Row one", "grid", 23},
        {"grid", "slot_2", "E", "Row one", "grid", 25},
        {"", "after_grid", "R", "Row one", "common", 27},
        {"", "campaign_wargear", "G", "SP specific", "campaign", 29},
        {"", "campaign_drop", "D", "Wargear", "campaign", 31},
        {"", "build_hq", "H", "Buildings", "common", 33},
        {"", "letter_a", "A", "Plain Old Letters", "letters", 35},
    };
    // The same expectations run over the LF text and its CRLF copy, so line numbers must not shift
    // when \r is present.
    for (const std::string& text :
         {fixture("_keydefaults.lua"), with_crlf(fixture("_keydefaults.lua"))}) {
        std::vector<KeyBinding> rows = parse_key_file(text);
        // ASSERT rather than EXPECT, so the index loop below never reads past either array.
        ASSERT_EQ(rows.size(), std::size(want));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& w = want[i];
            EXPECT_EQ(rows[i],
                      (KeyBinding{w.scope, w.name, w.key, w.key, w.section, w.group, w.line}))
                << w.name;
        }
    }
}

// Every case follows a first title that sets group space_marines. A comment that is not taken as a
// title leaves that group in place, while a title that matches no faction resets the group to
// common.
TEST(KeyFileParse, SectionTitlesAndGroups) {
    struct Case {
        const char* comment;
        const char* group;  // of a binding right after it
    } cases[] = {
        {"-- SPACE MARINE squads --", "space_marines"},
        {"--- space marine ---", "space_marines"},
        {"-- Eldar --", "eldar"},
        {"-- Tyranid Warriors --", "tyranids"},
        {"-- Chaos Lords --", "chaos_marines"},
        {"-- Igor --", "common"},  // "ig" needs the blank after it
        {"-- Grey Knights --", "ordo_malleus"},
        {"-- Tau Commander --", "t_tau"},
        {"-- Playback controls --", "observer"},
        {"-- Universal Taskbar --", "system"},
        {"-- ab --", "space_marines"},         // too short: the title before stays
        {"-- 1234 --", "space_marines"},       // no letter
        {"-- chaos = 1 --", "space_marines"},  // '=' is no title
        {"-- (chaos) --", "space_marines"},    // '(' is no title
        {"-- \xC3\x9C"
         "bersicht --",
         "common"},  // a Unicode letter makes a title
    };
    for (const Case& c : cases) {
        // Text layout: the fixed first title, then the case's comment, then one binding k on the
        // third line.
        std::string text = std::string("-- Space Marine --\n") + c.comment + "\nk = \"K\",\n";
        std::vector<KeyBinding> rows = parse_key_file(text);
        ASSERT_EQ(rows.size(), 1u) << c.comment;
        EXPECT_EQ(rows[0].group, c.group) << c.comment;
    }
}

// A campaign title sets group campaign for the next binding, and the following title returns to
// common; an empty grid table on one line does not scope c.
TEST(KeyFileParse, CampaignFlagAndGridOnOneLine) {
    std::vector<KeyBinding> rows = parse_key_file(
        "-- Missions: SP Specific --\na = \"A\"\n-- Unit creation --\nb = \"B\"\n"
        "grid_keys = { }\nc = \"C\"\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].group, "campaign");
    EXPECT_EQ(rows[1].group, "common");
    // A grid table opened and closed on its own line holds nothing and ends there.
    EXPECT_EQ(rows[2].scope, "");
}

// Rows become a KeyMap keyed by scope:name. A repeated name in the same scope keeps the later
// value, and the grid copy of a is kept apart under grid:a.
TEST(KeyFileParse, KeyTableLaterRowWins) {
    KeyMap table = key_table(parse_key_file("a = \"X\"\na = \"Y\"\ngrid_keys = {\na = \"Z\"\n}\n"));
    EXPECT_EQ(table, (KeyMap{{":a", "Y"}, {"grid:a", "Z"}}));
}

// As the cases show, accepted keys are F1 to F12 (also with a plus or a leading zero), Numpad
// digits, named mouse and numpad keys, digits, and modifier chains joined by single pluses.
// Modifier names are case-sensitive, and an F number too large to parse is refused.
TEST(KeyNames, KnownAndUnknown) {
    struct Case {
        const char* key;
        bool known;
    } cases[] = {
        {"F12", true},
        {"F+5", true},
        {"F01", true},
        {"Numpad0", true},
        {"Control+Shift+q", true},
        {"MouseMiddle", true},
        {"NumpadSlash", true},
        {"7", true},
        {"F13", false},
        {"F0", false},
        {"Numpad10", false},
        {"ctrl", false},
        {"Control++A", false},
        {"", false},
        {"+A", false},
        {"A+", false},
        {"Numpad", false},
        {"F99999999999999999999", false},
        {"control", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_known_key(c.key), c.known) << c.key;
}

// Gives each test a fresh Settings folder inside a temporary directory; the helpers use
// _keydefaults.lua as the defaults and keydefaults.lua as the player's file.
class KeyFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path() / "Settings";
        fs::create_directories(dir_);
    }
    void put_defaults(const std::string& text) { write_file(dir_ / "_keydefaults.lua", text); }
    std::string player_file() { return read_text(dir_ / "keydefaults.lua"); }
    bool has_player_file() { return fs::exists(dir_ / "keydefaults.lua"); }

    TempDir tmp_;
    fs::path dir_;
};

// Only the quoted value changes on a rewritten line. The expected file is the header plus the
// defaults with two substitutions, and the header also follows the input's line ends.
TEST_F(KeyFilesTest, WritesDefaultsWithChangesInTheFilesLineEnds) {
    for (bool crlf : {false, true}) {
        std::string defaults = fixture("_keydefaults.lua");
        if (crlf) defaults = with_crlf(defaults);
        put_defaults(defaults);
        ASSERT_TRUE(
            write_key_files(dir_, {{":select_all", "Shift+A"}, {"grid:slot_2", "F5"}}, std::nullopt)
                .ok());
        std::string want = kHeader + fixture("_keydefaults.lua");
        // The trailing comma and comment of a rewritten line stay.
        auto replace = [&want](const std::string& from, const std::string& to) {
            // Each from string must occur in want, since std::string::replace throws if find
            // returns npos.
            want.replace(want.find(from), from.size(), to);
        };
        replace("select_all = \"Control+A\", -- every unit on screen",
                "select_all = \"Shift+A\", -- every unit on screen");
        replace("slot_2 = \"E\",", "slot_2 = \"F5\",");
        EXPECT_EQ(player_file(), crlf ? with_crlf(want) : want) << crlf;
    }
}

// One unknown key fails the whole call before anything is written. The message names the map key
// and the value, and the existing player file keeps its content.
TEST_F(KeyFilesTest, UnknownKeyRefusedAndNothingChanged) {
    put_defaults(fixture("_keydefaults.lua"));
    write_file(dir_ / "keydefaults.lua", "old");
    Status s =
        write_key_files(dir_, {{":camera_up", "Up"}, {":select_all", "Ctrl+A"}}, std::nullopt);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, ":select_all: \"Ctrl+A\" is not a key the game knows");
    EXPECT_EQ(player_file(), "old");
}

// An empty change map deletes the player's file and succeeds even with no defaults file; a second
// call with nothing to delete also succeeds.
TEST_F(KeyFilesTest, NoChangesDeletesThePlayersFileEvenWithoutDefaults) {
    write_file(dir_ / "keydefaults.lua", "old");
    EXPECT_TRUE(write_key_files(dir_, {}, std::nullopt).ok());
    EXPECT_FALSE(has_player_file());
    EXPECT_TRUE(write_key_files(dir_, {}, std::nullopt).ok());  // nothing to delete
}

// With changes but no defaults the call fails with kNoKeyDefaultsText; with no folder at all
// (nullopt) it fails with its own message.
TEST_F(KeyFilesTest, MissingDefaultsAndMissingFolder) {
    Status s = write_key_files(dir_, {{":a", "A"}}, std::nullopt);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, kNoKeyDefaultsText);
    Status none = write_key_files(std::nullopt, {}, std::nullopt);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "Documents folder not found");
}

// With no key changes and the grid argument set to true, a gridkeys option block is appended
// inside GameOptions in the file's own line ends. write_grid_setting(false) then flips only its
// value from 1 to 0.
TEST_F(KeyFilesTest, GridOptionInsertedThenUpdated) {
    for (bool crlf : {false, true}) {
        std::string config = fixture("configuration.lua");
        if (crlf) config = with_crlf(config);
        write_file(dir_ / "configuration.lua", config);
        EXPECT_FALSE(read_grid_setting(dir_));

        ASSERT_TRUE(write_key_files(dir_, {}, true).ok());
        std::string inserted =
            "GameOptions =\n{\n\t{\n\t\tsetting = \"camerazoom\",\n\t\tvalue = 2,\n\t},\n"
            "\t \n\t{\n\t\tsetting = \"gridkeys\",\n\t\tvalue = 1,\n\t},\n}\n";
        EXPECT_EQ(read_text(dir_ / "configuration.lua"), crlf ? with_crlf(inserted) : inserted);
        EXPECT_TRUE(read_grid_setting(dir_));

        ASSERT_TRUE(write_grid_setting(dir_, false).ok());
        std::string updated = inserted;
        // 9 is the length of "value = 1".
        updated.replace(updated.find("value = 1"), 9, "value = 0");
        EXPECT_EQ(read_text(dir_ / "configuration.lua"), crlf ? with_crlf(updated) : updated);
        EXPECT_FALSE(read_grid_setting(dir_));
    }
}

// Each case runs write_key_files with the grid on. A failure must leave both configuration.lua and
// the player's file as they were; a success must produce exactly the after text.
TEST_F(KeyFilesTest, GridOptionFaults) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: success, then the file must be `after`
        const char* after;
    } cases[] = {
        {"x = \"gridkeys\" }", "configuration.lua: gridkeys has no value", nullptr},
        {"nothing here", "configuration.lua is not what we expect", nullptr},
        // A value without a comma ends with its line; what follows stays.
        {"{ setting = \"gridkeys\", value=0\n}\n", nullptr,
         "{ setting = \"gridkeys\", value = 1\n}\n"},
        {"{ setting = \"gridkeys\", value = 0 }", nullptr, "{ setting = \"gridkeys\", value = 1}"},
    };
    for (const Case& c : cases) {
        write_file(dir_ / "configuration.lua", c.text);
        write_file(dir_ / "keydefaults.lua", "old");
        Status s = write_key_files(dir_, {}, true);
        if (c.error) {
            ASSERT_FALSE(s.ok()) << c.text;
            EXPECT_EQ(s.error().message, c.error);
            EXPECT_EQ(read_text(dir_ / "configuration.lua"), c.text);
            EXPECT_EQ(player_file(), "old");  // the grid step failed first
        } else {
            ASSERT_TRUE(s.ok()) << c.text;
            EXPECT_EQ(read_text(dir_ / "configuration.lua"), c.after);
        }
    }
    // With configuration.lua removed, write_grid_setting reports the system error text after the
    // file name.
    fs::remove(dir_ / "configuration.lua");
    Status missing = write_grid_setting(dir_, true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "configuration.lua: No such file or directory");
}

// Per these cases, the quoted gridkeys name is matched case-sensitively and a plain "value = 1" on
// the next line turns the grid on. The same value on the gridkeys line, a value glued to a brace,
// or one three lines down all read as off.
TEST_F(KeyFilesTest, GridSettingReadFromTheNextLines) {
    struct Case {
        const char* text;
        bool on;
    } cases[] = {
        {"{\"gridkeys\",\n value = 1 ,,\n}", true},
        {"{\"gridkeys\",\n\n  value=1}\n", false},      // "value=1}" is not the plain value
        {"{\"gridkeys\",\n\n\n value = 1,\n}", false},  // three lines on
        {"{ setting = \"gridkeys\", value = 1,", false},
        {"{\"GRIDKEYS\",\n value = 1,\n}", false},
    };
    for (const Case& c : cases) {
        write_file(dir_ / "configuration.lua", c.text);
        EXPECT_EQ(read_grid_setting(dir_), c.on) << c.text;
    }
}

// Only entries that name a default binding and differ from its default are recovered: camera_up
// equals its default and unknown is no binding, so both drop. A missing player file or a nullopt
// folder gives an empty map.
TEST_F(KeyFilesTest, ChangesRecoveredFromThePlayersFile) {
    put_defaults(fixture("_keydefaults.lua"));
    EXPECT_TRUE(key_changes_from_files(dir_).empty());  // no player file
    write_file(dir_ / "keydefaults.lua",
               "select_all = \"Shift+A\",\ncamera_up = \"Up\",\nunknown = \"U\",\n"
               "grid_keys = {\nslot_1 = \"F1\",\n}\n");
    EXPECT_EQ(key_changes_from_files(dir_),
              (KeyMap{{":select_all", "Shift+A"}, {"grid:slot_1", "F1"}}));
    EXPECT_TRUE(key_changes_from_files(std::nullopt).empty());
}

// Without defaults the view fails. Otherwise it lists every default binding in file order with the
// changes laid over their values; a change naming no binding (:nope) is dropped, and the grid flag
// comes from configuration.lua.
TEST_F(KeyFilesTest, ViewOverlaysChanges) {
    EXPECT_EQ(build_hotkeys_view(dir_, {}).error().message, kNoKeyDefaultsText);
    put_defaults(fixture("_keydefaults.lua"));
    write_file(dir_ / "configuration.lua", "{\"gridkeys\",\nvalue = 1,\n}");
    Result<HotkeysView> view = build_hotkeys_view(dir_, {{":camera_up", "Down"}, {":nope", "N"}});
    ASSERT_TRUE(view.ok());
    EXPECT_TRUE(view->grid);
    EXPECT_FALSE(view->custom);
    nlohmann::json j = hotkeys_view_json(*view);
    // Index 2 is camera_up, the third row of the fixture.
    EXPECT_EQ(j["bindings"][2], (nlohmann::json{{"default", "Up"},
                                                {"group", "common"},
                                                {"name", "camera_up"},
                                                {"scope", ""},
                                                {"section", "Common"},
                                                {"value", "Down"}}));
    // 15 matches the row count that FixtureRows expects, so the unknown change added no row.
    EXPECT_EQ(j["bindings"].size(), 15u);
    EXPECT_EQ(j["custom"], false);
    EXPECT_EQ(j["grid"], true);
}

// The first map holds the stored changes and stays as the base, so :old survives although it names
// no binding. A new change is kept only for an editable binding, and setting one back to its
// default removes it.
TEST(KeyChangesMerge, EditableOnlyAndDefaultRemoves) {
    std::vector<KeyBinding> defaults = parse_key_file(fixture("_keydefaults.lua"));
    KeyMap merged = merge_key_changes({{":camera_up", "Down"}, {":old", "Q"}}, defaults,
                                      {{":camera_up", "Up"},     // back to the default: removed
                                       {"grid:slot_1", "F2"},    // stored
                                       {":screenshot", "F9"},    // system: ignored
                                       {":letter_a", "B"},       // letters: ignored
                                       {":campaign_drop", "F"},  // campaign: ignored
                                       {":not_there", "N"}});    // unknown: ignored
    EXPECT_EQ(merged, (KeyMap{{":old", "Q"}, {"grid:slot_1", "F2"}}));
}

// refresh_key_file returns true only when it writes: never in vanilla mode, never for an empty
// change map, and otherwise only when the player's file is missing or older than the defaults.
TEST_F(KeyFilesTest, RefreshOnlyWhenTheDefaultsAreNewer) {
    put_defaults(fixture("_keydefaults.lua"));
    const KeyMap hotkeys{{":camera_up", "Down"}};
    EXPECT_FALSE(refresh_key_file(dir_, hotkeys, /*vanilla=*/true));
    EXPECT_FALSE(refresh_key_file(dir_, {}, false));  // a player who never changed a key
    EXPECT_FALSE(has_player_file());
    EXPECT_TRUE(refresh_key_file(dir_, hotkeys, false));  // missing: written
    EXPECT_NE(player_file().find("camera_up = \"Down\""), std::string::npos);

    write_file(dir_ / "keydefaults.lua", "kept");
    // Times are set explicitly, since files written moments apart can share a modification time.
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(dir_ / "_keydefaults.lua", now - std::chrono::hours(1));
    fs::last_write_time(dir_ / "keydefaults.lua", now);
    EXPECT_FALSE(refresh_key_file(dir_, hotkeys, false));
    EXPECT_EQ(player_file(), "kept");

    // A game patch rewrote the defaults after the player's file.
    fs::last_write_time(dir_ / "keydefaults.lua", now - std::chrono::hours(2));
    EXPECT_TRUE(refresh_key_file(dir_, hotkeys, false));
    EXPECT_NE(player_file().find("camera_up = \"Down\""), std::string::npos);
}

// A Settings folder inside the compatdata prefix of the game's library, under the given app id,
// wins once it exists. Otherwise, and with no game path, the Documents folder under HOME is used;
// a trailing separator still finds the prefix, and another id finds none.
TEST(GameSettingsDir, ProtonPrefixFirstThenDocuments) {
    TempDir tmp;
    // HOME and XDG_CONFIG_HOME point into the temp directory only for the lifetime of these scoped
    // objects.
    test::ScopedEnv home("HOME", tmp.path().string());
    test::ScopedEnv config("XDG_CONFIG_HOME", (tmp.path() / "config").string());
    const fs::path game = tmp.path() / "lib/steamapps/common/Dawn of War II - Retribution";
    const fs::path documents_settings =
        tmp.path() / "Documents/My Games/Dawn of War II - Retribution/Settings";
    EXPECT_EQ(game_settings_dir(game, 56400), documents_settings);
    EXPECT_EQ(game_settings_dir(std::nullopt, 56400), documents_settings);

    const fs::path prefix_settings =
        tmp.path() /
        "lib/steamapps/compatdata/56400/pfx/drive_c/users/steamuser/Documents/"
        "My Games/Dawn of War II - Retribution/Settings";
    fs::create_directories(prefix_settings);
    EXPECT_EQ(game_settings_dir(game, 56400), prefix_settings);
    EXPECT_EQ(game_settings_dir(game / "", 56400), prefix_settings);
    EXPECT_EQ(game_settings_dir(game, 1234), documents_settings);
}

}  // namespace
}  // namespace tevra::core
