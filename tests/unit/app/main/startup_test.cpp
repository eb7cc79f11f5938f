/*
 * Tests how the launcher starts from a data folder. An empty folder yields default settings, no
 * configuration, no news and no files written. A news file is read only when it is a clean JSON
 * array. Bad settings fall back to the defaults without being rewritten. Leftover temporary files
 * are cleared from both the data and the game folder, and a configuration without its signature is
 * dropped. make_app then builds an App from the loaded state without starting an update.
 */
#include "app/main/startup.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;

TEST(Startup, AnEmptyDataFolderStartsWithDefaultsNoConfigurationAndNoNews) {
    test::TempDir data;
    StartupState s = load_startup_state(data.path(), Endpoints::built_in());
    EXPECT_EQ(settings_json(s.settings), settings_json(Settings{}));
    EXPECT_FALSE(s.launcher_config.has_value());
    EXPECT_TRUE(s.release_news.empty());
    EXPECT_TRUE(std::filesystem::is_empty(data.path())) << "start-up writes nothing";

    auto app = make_app(Endpoints::built_in(), Timings{}, std::move(s));
    EXPECT_FALSE(app->launcher_config.copy().has_value());
    EXPECT_TRUE(app->release_news.copy().empty());
    EXPECT_EQ(app->last_error.copy(), "");
    EXPECT_FALSE(app->update_running());
}

// Only a whole top-level JSON array is kept, and trailing whitespace is allowed. An object,
// trailing text, a truncated array, an empty file or bytes ahead of the opening bracket all give
// an empty array.
TEST(Startup, NewsFileCases) {
    struct Case {
        const char* text;
        json expected;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"title": "an object, not a list"})", json::array()},
             {R"([1, {"a": [true, null]}, "x", 2.5])",
              json::parse(R"([1, {"a": [true, null]}, "x", 2.5])")},
             {"[]  \r\n\t", json::array()},
             {"[1] x", json::array()},
             {"[1", json::array()},
             {"", json::array()},
             {"\xEF\xBB\xBF[1]", json::array()},
         }) {
        test::TempDir data;
        test::write_file(data / "news.json", c.text);
        EXPECT_EQ(json(read_news_json(data.path())), c.expected) << c.text;
    }
}

TEST(Startup, BadSettingsGiveTheDefaultsAndStayUntouched) {
    test::TempDir data;
    // One field of the wrong type makes the whole file fall back to the defaults.
    test::write_file(data / "settings.json", "{\"lang\": 5}");
    StartupState s = load_startup_state(data.path(), Endpoints::built_in());
    EXPECT_EQ(settings_json(s.settings), settings_json(Settings{}));
    EXPECT_EQ(test::read_text(data / "settings.json"), "{\"lang\": 5}");
}

// Files named ".<name>.tmp-" followed by twelve hex digits are removed. ".notes.tmp-mine" is kept
// because its suffix has another form. The game folder is found through game_dir in settings.json,
// so its .tevra_launcher leftovers are cleared as well.
TEST(Startup, LeftoverTemporaryFilesOfKilledWritesAreRemoved) {
    test::TempDir data;
    test::TempDir game;
    test::write_file(data / "settings.json", json{{"game_dir", game.path().string()}}.dump());
    test::write_file(data / ".settings.json.tmp-0123456789ab", "{\"la");
    test::write_file(data / ".launcher.json.tmp-abcdefabcdef", "{");
    test::write_file(data / ".notes.tmp-mine", "kept: not of our naming");
    std::filesystem::create_directories(game / ".tevra_launcher");
    test::write_file(game / ".tevra_launcher" / ".state.json.tmp-00112233aabb", "{");
    (void)load_startup_state(data.path(), Endpoints::built_in());
    EXPECT_FALSE(std::filesystem::exists(data / ".settings.json.tmp-0123456789ab"));
    EXPECT_FALSE(std::filesystem::exists(data / ".launcher.json.tmp-abcdefabcdef"));
    EXPECT_TRUE(std::filesystem::exists(data / ".notes.tmp-mine"));
    EXPECT_TRUE(std::filesystem::exists(data / "settings.json"));
    EXPECT_FALSE(
        std::filesystem::exists(game / ".tevra_launcher" / ".state.json.tmp-00112233aabb"));
}

TEST(Startup, AConfigurationWithoutItsSignatureIsNotUsed) {
    test::TempDir data;
    // An empty object with nothing that signs it.
    test::write_file(data / "launcher.json", "{}");
    EXPECT_FALSE(
        load_startup_state(data.path(), Endpoints::built_in()).launcher_config.has_value());
}

}  // namespace
}  // namespace tevra::app
