/*
 * Tests of the hotkeys_get, hotkeys_save and hotkeys_reset commands over a GameFixture whose game
 * settings folder is seeded with the _keydefaults.lua and configuration.lua fixture files. Each
 * call answers with a view that holds a bindings list, a custom flag and the grid flag. The tests
 * compare that view with the KeyMap saved in the launcher settings and with the player's
 * keydefaults.lua, which sits next to the defaults file. In changes, keys are written as a prefix,
 * a colon and the binding name, such as ":camera_up" or "grid:slot_1"; the view lists each binding
 * by its bare name.
 */
#include "app/game/hotkeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/runtime/settings.h"
#include "tests/support/game_fixture.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// TEVRA_SOURCE_DIR points the fixtures at the source tree, so the tests read the same Lua samples
// the core hotkey tests use.
std::string fixture(const std::string& name) {
    return test::read_text(fs::path(TEVRA_SOURCE_DIR) / "tests/unit/core/game/data/hotkeys" / name);
}

class HotkeysCommandsTest : public ::testing::Test {
protected:
    HotkeysCommandsTest() {
        test::write_file(settings_dir() / "_keydefaults.lua", fixture("_keydefaults.lua"));
        test::write_file(settings_dir() / "configuration.lua", fixture("configuration.lua"));
    }
    const fs::path& settings_dir() { return world_.settings_dir(); }
    fs::path player_file() { return settings_dir() / "keydefaults.lua"; }
    // Returns "?" when no binding has that name, so a missing binding fails the comparison instead
    // of throwing.
    static std::string value_of(const json& view, const std::string& name) {
        for (const json& b : view["bindings"]) {
            if (b["name"] == name) return b["value"];
        }
        return "?";
    }

    test::GameFixture world_;
};

// One call mixes a real change, a system binding and an unknown name. Only camera_up is kept: the
// system binding keeps PrintScreen, ":nope" is dropped without an error, and neither of those two
// reaches the saved map.
TEST_F(HotkeysCommandsTest, SaveThenBackToDefaultThenReset) {
    Answer saved =
        world_.call("hotkeys_save",
                    {{"changes", {{":camera_up", "Down"}, {":screenshot", "F9"}, {":nope", "N"}}},
                     {"grid", true}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(value_of(*saved, "camera_up"), "Down");
    EXPECT_EQ(value_of(*saved, "screenshot"), "PrintScreen");  // a system binding stays
    EXPECT_TRUE((*saved)["custom"].get<bool>());
    EXPECT_TRUE((*saved)["grid"].get<bool>());
    EXPECT_EQ(world_.saved_settings().hotkeys, (core::KeyMap{{":camera_up", "Down"}}));
    EXPECT_NE(test::read_text(player_file()).find("camera_up = \"Down\""), std::string::npos);

    // Back to its default: the last change goes, and with it the player's file.
    Answer back =
        world_.call("hotkeys_save", {{"changes", {{":camera_up", "Up"}}}, {"grid", true}});
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE((*back)["custom"].get<bool>());
    EXPECT_FALSE(fs::exists(player_file()));
    EXPECT_TRUE(world_.saved_settings().hotkeys.empty());

    // A grid binding is saved and then undone by reset, which puts slot_1 back to its default Q,
    // deletes the player's file and clears the hotkeys both on disk and in memory.
    ASSERT_TRUE(
        world_.call("hotkeys_save", {{"changes", {{"grid:slot_1", "F1"}}}, {"grid", false}}).ok());
    Answer reset = world_.call("hotkeys_reset");
    ASSERT_TRUE(reset.ok());
    EXPECT_EQ(value_of(*reset, "slot_1"), "Q");
    EXPECT_FALSE((*reset)["custom"].get<bool>());
    EXPECT_FALSE(fs::exists(player_file()));
    EXPECT_TRUE(world_.saved_settings().hotkeys.empty());
    EXPECT_TRUE(world_.app().user_settings.copy().hotkeys.empty());
}

// A refused key fails the whole save: the hotkeys in memory, the saved settings and the player's
// file all keep what the first save left.
TEST_F(HotkeysCommandsTest, RefusedKeyChangesNothing) {
    ASSERT_TRUE(
        world_.call("hotkeys_save", {{"changes", {{":camera_up", "Down"}}}, {"grid", false}}).ok());
    const std::string file_before = test::read_text(player_file());
    Answer refused =
        world_.call("hotkeys_save", {{"changes", {{":select_all", "Ctrl+A"}}}, {"grid", true}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, ":select_all: \"Ctrl+A\" is not a key the game knows");
    EXPECT_EQ(world_.app().user_settings.copy().hotkeys, (core::KeyMap{{":camera_up", "Down"}}));
    EXPECT_EQ(world_.saved_settings().hotkeys, (core::KeyMap{{":camera_up", "Down"}}));
    EXPECT_EQ(test::read_text(player_file()), file_before);
    // The grid option is written before the keys are checked.
    EXPECT_TRUE(core::read_grid_setting(settings_dir()));
}

// The player's file is written outside the launcher. Get shows its ork_waaagh beside the camera_up
// held in memory, and a save with no changes adopts ork_waaagh into the saved map, but not
// select_all.
TEST_F(HotkeysCommandsTest, GetShowsOutsideChangesAndSaveAdoptsThem) {
    test::write_file(player_file(), "ork_waaagh = \"F2\",\nselect_all = \"Control+A\",\n");
    world_.app().user_settings.lock()->hotkeys = {{":camera_up", "Down"}};
    Answer view = world_.call("hotkeys_get");
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(value_of(*view, "ork_waaagh"), "F2");
    EXPECT_EQ(value_of(*view, "camera_up"), "Down");
    EXPECT_TRUE((*view)["custom"].get<bool>());

    ASSERT_TRUE(world_.call("hotkeys_save", {{"changes", json::object()}, {"grid", false}}).ok());
    EXPECT_EQ(world_.saved_settings().hotkeys,
              (core::KeyMap{{":camera_up", "Down"}, {":ork_waaagh", "F2"}}));
}

// While the game runs, get still answers, but save and reset are refused. Once the defaults file
// is removed, get fails with the shared core text.
TEST_F(HotkeysCommandsTest, GuardsAndMissingDefaults) {
    world_.app().game_running_state = true;
    EXPECT_TRUE(world_.call("hotkeys_get").ok());
    // Each refusal says what to do once the game is closed.
    struct Refusal {
        const char* name;
        json args;
        const char* text;
    };
    const Refusal refusals[] = {
        {"hotkeys_save",
         {{"changes", json::object()}, {"grid", false}},
         "the game is running: your changes stay in the editor - close the game, then press Save"},
        {"hotkeys_reset", json::object(),
         "the game is running: close it, then press Game defaults again"},
    };
    for (const Refusal& r : refusals) {
        Answer a = world_.call(r.name, r.args);
        ASSERT_FALSE(a.ok()) << r.name;
        EXPECT_EQ(a.error().message, r.text);
    }
    world_.app().game_running_state = false;
    fs::remove(settings_dir() / "_keydefaults.lua");
    Answer get = world_.call("hotkeys_get");
    ASSERT_FALSE(get.ok());
    EXPECT_EQ(get.error().message, core::kNoKeyDefaultsText);
}

}  // namespace
}  // namespace tevra::app
