/*
 * Table-driven tests of read_launcher_config: each case gives JSON text and either the exact error
 * message, including its 1-based line and column, or a check run on the record that was read.
 * run_cases drives every table and labels each case by name. The tables cover nulls, numeric
 * ranges, duplicate and unknown keys, the positional array form of each record, nesting depth, and
 * how Text values in plain, per-language or absent form are read and then written back through
 * launcher_config_to_json.
 */
#include "core/config/launcher_config.h"

#include <gtest/gtest.h>

#include <functional>

namespace tevra::core {
namespace {

using Check = std::function<void(const LauncherConfig&)>;

// One reading case: the file, then either the exact error text or a check of what was read.
struct ReadCase {
    const char* name;
    std::string file;
    std::string error;  // empty: the file must read
    // Defaults to doing nothing, so a case that only needs the file to read can leave the check
    // out.
    Check check = [](const LauncherConfig&) {};
};

// A failing ASSERT returns from run_cases itself, so the first hard failure skips the remaining
// cases of that table; EXPECT failures let the loop go on.
void run_cases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_launcher_config(c.file);
        if (!c.error.empty()) {
            ASSERT_FALSE(read.ok()) << "read although it should fail";
            EXPECT_EQ(read.error().message, c.error);
        } else {
            // The streamed message is only built when the assertion fails, so error() is called
            // only on a failed read.
            ASSERT_TRUE(read.ok()) << read.error().message;
            c.check(*read);
        }
    }
}

// Gives `levels` opening brackets followed by as many closing ones; for example 3 gives [[[]]], an
// array nested three levels deep.
std::string nested_arrays(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// The column in each expected message is where the reader stood at the fault; for example, in
// {"schema": null} column 12 is the n of null, and in {} {} column 4 is the second opening brace.
TEST(LauncherConfigRead, TopLevelRecord) {
    run_cases({
        {"empty_object", "{}", "",
         [](const LauncherConfig& c) {
             // Keys that are absent take defaults: schema 0 and a title of none.
             EXPECT_EQ(c.schema, 0u);
             EXPECT_TRUE(c.title.is_none());
             // Lists that are absent read as empty.
             EXPECT_TRUE(c.channels.empty() && c.components.empty() && c.mirrors.empty());
             // These four sections are optional and stay absent when their keys are missing.
             EXPECT_FALSE(c.news_more || c.events || c.launcher_update || c.vanilla);
             // game and launch fall back to the built-in defaults, the same values that an empty
             // {"game": {}} gives in a later test.
             EXPECT_EQ(c.game, default_game_info());
             EXPECT_EQ(c.launch, default_launch());
         }},
        {"title_null_is_empty_text", R"({"title": null})", "",
         [](const LauncherConfig& c) { EXPECT_TRUE(c.title.is_none()); }},
        {"mirrors_null", R"({"mirrors": null})",
         "invalid type: null, expected a sequence at line 1 column 13"},
        {"schema_null", R"({"schema": null})",
         "invalid type: null, expected u32 at line 1 column 12"},
        {"game_null", R"({"game": null})",
         "invalid type: null, expected struct GameInfo at line 1 column 10"},
        {"launch_null", R"({"launch": null})",
         "invalid type: null, expected struct Launch at line 1 column 12"},
        {"components_null", R"({"components": null})",
         "invalid type: null, expected a sequence at line 1 column 16"},
        {"schema_max", R"({"schema": 4294967295})", "",
         [](const LauncherConfig& c) { EXPECT_EQ(c.schema, 4294967295u); }},
        {"schema_negative", R"({"schema": -1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {"schema_fraction", R"({"schema": 1.0})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 12"},
        {"schema_too_large", R"({"schema": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
        {"key_twice_with_equal_values", R"({"schema": 1, "schema": 1})",
         "duplicate field `schema` at line 1 column 25"},
        {"first_fault_in_file_order", R"({"schema": 1, "mirrors": 5, "schema": 2})",
         "invalid type: integer `5`, expected a sequence at line 1 column 26"},
        {"bad_value_before_its_repeat", R"({"mirrors": null, "mirrors": []})",
         "invalid type: null, expected a sequence at line 1 column 13"},
        {"unknown_keys_any_value",
         R"({"x": [{"a": [1, {"b": null}]}, 1e999], "y": null, "schema": 2})", "",
         [](const LauncherConfig& c) { EXPECT_EQ(c.schema, 2u); }},
        {"unknown_key_nested_without_limit", "{\"x\": " + nested_arrays(1000) + "}", ""},
        {"events_empty_list", R"({"events": []})", "",
         [](const LauncherConfig& c) {
             // An empty list reads as a present but empty value and is written back as [], so it
             // stays distinct from null.
             ASSERT_TRUE(c.events.has_value());
             EXPECT_TRUE(c.events->empty());
             EXPECT_EQ(launcher_config_to_json(c)["events"].dump(), "[]");
         }},
        {"events_null", R"({"events": null})", "",
         [](const LauncherConfig& c) {
             // null reads as absent and is written back as null; both forms survive a round trip.
             EXPECT_FALSE(c.events.has_value());
             EXPECT_EQ(launcher_config_to_json(c)["events"].dump(), "null");
         }},
        {"events_any_values", R"({"events": [{"b": 1, "a": [true, null, 2.5, "x"]}, 7, "s"]})", "",
         [](const LauncherConfig& c) {
             // Events hold arbitrary JSON values; the writer gives a compact dump with object keys
             // in sorted order, a before b, whatever order the input had.
             EXPECT_EQ(launcher_config_to_json(c)["events"].dump(),
                       R"([{"a":[true,null,2.5,"x"],"b":1},7,"s"])");
         }},
        {"events_not_a_list", R"({"events": {}})",
         "invalid type: map, expected a sequence at line 1 column 12"},
        {"vanilla_empty_object", R"({"vanilla": {}})", "",
         [](const LauncherConfig& c) {
             // An empty vanilla object is a present record whose loader defaults to the empty
             // string, whereas a loader given as null is an error.
             ASSERT_TRUE(c.vanilla.has_value());
             EXPECT_EQ(c.vanilla->loader, "");
         }},
        {"vanilla_null", R"({"vanilla": null})", "",
         [](const LauncherConfig& c) { EXPECT_FALSE(c.vanilla.has_value()); }},
        {"vanilla_loader_null", R"({"vanilla": {"loader": null}})",
         "invalid type: null, expected a string at line 1 column 24"},
        {"vanilla_array_form", R"({"vanilla": ["v1", "Vanilla", {"en": "Plain game"}]})", "",
         [](const LauncherConfig& c) {
             // The array form fills loader, name and description by position; the name is a plain
             // string and the description a language map, one of each Text form.
             EXPECT_EQ(c.vanilla->loader, "v1");
             EXPECT_EQ(c.vanilla->name, Text::plain("Vanilla"));
             EXPECT_EQ(c.vanilla->description, Text::by_language({{"en", "Plain game"}}));
         }},
        {"byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"second_value", "{} {}", "trailing characters at line 1 column 4"},
        {"top_level_string", R"("x")",
         "invalid type: string \"x\", expected struct LauncherConfig at line 1 column 1"},
        {"array_form", R"([7, "T", null, [], {"en": "Update {version}"}])", "",
         [](const LauncherConfig& c) {
             // Positions map to fields in order: 7 to schema, "T" to title, null to subtitle, and
             // the object after the list to update_text. Fields after the fifth element keep their
             // defaults, game among them.
             EXPECT_EQ(c.schema, 7u);
             EXPECT_EQ(c.title, Text::plain("T"));
             EXPECT_TRUE(c.subtitle.is_none());
             EXPECT_EQ(c.update_text, Text::by_language({{"en", "Update {version}"}}));
             EXPECT_EQ(c.game, default_game_info());
         }},
        {"array_form_one_too_many",
         "[0,null,null,[],null,[],null,[],null,[],[],[],{},{},null,[],null,0]",
         "invalid length 18, expected struct LauncherConfig with 17 elements at line 1 column 66"},
        {"error_position_on_later_line", "{\n  \"schema\": \"1\"\n}",
         "invalid type: string \"1\", expected u32 at line 2 column 13"},
    });
}

// The limit allows 127 open levels, counting the top object; the error column is the bracket that
// would open the 128th. Unknown keys are skipped without counting, as the 1000-deep value in
// TopLevelRecord shows.
TEST(LauncherConfigRead, DepthLimitCountsReadLevelsOnly) {
    // The top-level object is level 1 and `events` level 2: 125 more levels fit.
    EXPECT_TRUE(read_launcher_config("{\"events\": [" + nested_arrays(125) + "]}").ok());
    // The top object, the events list and 126 inner arrays make 128 levels, one over the limit;
    // the 12-character prefix plus 126 brackets puts the fault at column 138.
    auto deep = read_launcher_config("{\"events\": [" + nested_arrays(126) + "]}");
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 138");
    // A Text is taken whole before its form is decided, so depth wins over the variant error.
    auto deep_text = read_launcher_config("{\"title\": " + nested_arrays(127) + "}");
    // 10 prefix characters plus 127 brackets put the bracket that opens level 128 at column 137.
    ASSERT_FALSE(deep_text.ok());
    EXPECT_EQ(deep_text.error().message, "recursion limit exceeded at line 1 column 137");
    // With 126 arrays the title stays at 127 levels, so the value is read whole and the Text
    // variant error is reported instead, at column 11 where the title value starts.
    auto shallow_text = read_launcher_config("{\"title\": " + nested_arrays(126) + "}");
    EXPECT_EQ(shallow_text.error().message,
              "data did not match any variant of untagged enum Text at line 1 column 11");
}

// Components accept an object or a thirteen-element array form; scalar fields reject null, while a
// Text field such as name takes null as none.
TEST(LauncherConfigRead, Components) {
    // The wrapper {"components": [ is 16 characters long, so a body starts at column 17, as the
    // component_as_string error shows.
    auto component = [](const std::string& body) { return "{\"components\": [" + body + "]}"; };
    run_cases({
        {"empty_component", component("{}"), "",
         [](const LauncherConfig& c) {
             // An empty object reads as a default Component whose order is absent, not zero.
             ASSERT_EQ(c.components.size(), 1u);
             EXPECT_EQ(c.components[0], Component{});
             EXPECT_FALSE(c.components[0].order.has_value());
         }},
        {"array_form", component(R"(["relay", "Relay"])"), "",
         [](const LauncherConfig& c) {
             // The array form fills id and then name by position; every other field keeps its
             // default.
             Component expected;
             expected.id = "relay";
             expected.name = Text::plain("Relay");
             EXPECT_EQ(c.components[0], expected);
         }},
        {"array_of_fourteen",
         component(R"(["a", null, null, "", false, false, "", null, "", [], [], [], [], 1])"),
         "invalid length 14, expected struct Component with 13 elements at line 1 column 83"},
        {"order_null", component(R"({"order": null})"), "",
         [](const LauncherConfig& c) {
             // A null order reads as absent and is written back as JSON null rather than left out.
             EXPECT_FALSE(c.components[0].order.has_value());
             EXPECT_TRUE(launcher_config_to_json(c)["components"][0]["order"].is_null());
         }},
        {"order_negative", component(R"({"order": -3})"), "",
         [](const LauncherConfig& c) { EXPECT_EQ(c.components[0].order, -3); }},
        {"order_extremes",
         component(R"({"order": -9223372036854775808}, {"order": 9223372036854775807})"), "",
         [](const LauncherConfig& c) {
             // Both ends of the signed 64-bit range are accepted; one past the top is an error,
             // and so is any number with a fraction, an exponent or a minus zero, because those
             // are read as floating point.
             EXPECT_EQ(c.components[0].order, INT64_MIN);
             EXPECT_EQ(c.components[1].order, INT64_MAX);
         }},
        {"order_fraction", component(R"({"order": 2.0})"),
         "invalid type: floating point `2.0`, expected i64 at line 1 column 27"},
        {"order_exponent", component(R"({"order": 2e0})"),
         "invalid type: floating point `2e0`, expected i64 at line 1 column 27"},
        {"order_minus_zero", component(R"({"order": -0})"),
         "invalid type: floating point `-0`, expected i64 at line 1 column 27"},
        {"order_string", component(R"({"order": "2"})"),
         "invalid type: string \"2\", expected i64 at line 1 column 27"},
        {"order_too_large", component(R"({"order": 9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
        {"default_null", component(R"({"default": null})"),
         "invalid type: null, expected a boolean at line 1 column 29"},
        {"home_number", component(R"({"home": 1})"),
         "invalid type: integer `1`, expected a boolean at line 1 column 26"},
        {"games_null", component(R"({"games": null})"),
         "invalid type: null, expected a sequence at line 1 column 27"},
        {"id_null", component(R"({"id": null})"),
         "invalid type: null, expected a string at line 1 column 24"},
        {"name_null", component(R"({"name": null})"), "",
         [](const LauncherConfig& c) { EXPECT_TRUE(c.components[0].name.is_none()); }},
        {"options_twice", component(R"({"options": [], "options": []})"),
         "duplicate field `options` at line 1 column 44"},
        {"unknown_member_skipped", component(R"({"extra": {"deep": [1, [2, {}]]}, "id": "x"})"), "",
         [](const LauncherConfig& c) { EXPECT_EQ(c.components[0].id, "x"); }},
        {"component_as_string", component(R"("relay")"),
         "invalid type: string \"relay\", expected struct Component at line 1 column 17"},
        {"option_as_number", component(R"({"options": [5]})"),
         "invalid type: integer `5`, expected struct ComponentOption at line 1 column 30"},
        {"choice_as_boolean", component(R"({"settings": [{"choices": [true]}]})"),
         "invalid type: boolean `true`, expected struct OptionChoice at line 1 column 44"},
        {"option_fields",
         component(R"({"id": "net", "settings": [{"id": "mode", "name": "Mode", "ini": "a.ini",
           "section": "s", "key": "k", "default": true, "group": {"en": "G"}, "on": "yes",
           "off": "no", "choices": [{"value": "low", "name": "Low"}, ["high"]],
           "default_value": "mid"}]})"),
         "",
         [](const LauncherConfig& c) {
             // option_key joins the component id and the option id with a dot, so net and mode
             // give net.mode.
             const ComponentOption& o = c.components[0].settings[0];
             EXPECT_EQ(option_key(c.components[0].id, o.id), "net.mode");
             EXPECT_EQ(o.ini, "a.ini");
             EXPECT_EQ(o.section, "s");
             EXPECT_EQ(o.key, "k");
             // default_ holds the JSON key default; on and off are read as strings, not booleans.
             EXPECT_TRUE(o.default_);
             EXPECT_EQ(o.group, Text::by_language({{"en", "G"}}));
             EXPECT_EQ(o.on, "yes");
             EXPECT_EQ(o.off, "no");
             // choices accept both forms: the object form sets value and name, while the array
             // ["high"] sets only the value and leaves name as none.
             ASSERT_EQ(o.choices.size(), 2u);
             EXPECT_EQ(o.choices[0], (OptionChoice{"low", Text::plain("Low")}));
             EXPECT_EQ(o.choices[1], (OptionChoice{"high", Text()}));
             EXPECT_EQ(o.default_value, "mid");
         }},
    });
}

// counted_options gives options while settings is empty and only settings once settings has any
// entry; the two are never merged, so with a in options and b in settings the result has size 1
// and holds b.
TEST(LauncherConfigRead, CountedOptionsPreferSettings) {
    Component component;
    component.options.push_back(ComponentOption{.id = "a"});
    EXPECT_EQ(counted_options(component)[0].id, "a");
    component.settings.push_back(ComponentOption{.id = "b"});
    ASSERT_EQ(counted_options(component).size(), 1u);
    EXPECT_EQ(counted_options(component)[0].id, "b");
}

// Channels read from an object or a nine-element array; booleans and lists reject null, while the
// Text badge takes it as none.
TEST(LauncherConfigRead, Channels) {
    // The wrapper {"channels": [ is 14 characters long, so a body value starts at column 15, as
    // the channel_as_number error shows.
    auto channel = [](const std::string& body) { return "{\"channels\": [" + body + "]}"; };
    run_cases({
        {"empty_channel", channel("{}"), "",
         [](const LauncherConfig& c) {
             // An empty channel object equals a default-constructed Channel.
             ASSERT_EQ(c.channels.size(), 1u);
             EXPECT_EQ(c.channels[0], Channel{});
         }},
        {"all_members",
         channel(R"({"id": "main", "name": "Main", "version": "1.2", "description": {"ru": "d"},
                    "default": true, "badge": "new", "archive": true, "exe": "bin/x.exe",
                    "args": ["-a", "-b"]})"),
         "",
         [](const LauncherConfig& c) {
             // name, description and badge are Text; version and exe are plain strings; args must
             // be a list of strings, so a bare string or a number inside the list fails.
             const Channel& ch = c.channels[0];
             EXPECT_EQ(ch.id, "main");
             EXPECT_EQ(ch.name, Text::plain("Main"));
             EXPECT_EQ(ch.version, "1.2");
             EXPECT_EQ(ch.description, Text::by_language({{"ru", "d"}}));
             // default_ holds the JSON key default; this boolean rejects null as well as strings.
             EXPECT_TRUE(ch.default_);
             EXPECT_EQ(ch.badge, Text::plain("new"));
             EXPECT_TRUE(ch.archive);
             EXPECT_EQ(ch.exe, "bin/x.exe");
             EXPECT_EQ(ch.args, (std::vector<std::string>{"-a", "-b"}));
         }},
        {"archive_string", channel(R"({"archive": "yes"})"),
         "invalid type: string \"yes\", expected a boolean at line 1 column 27"},
        {"args_string", channel(R"({"args": "-x"})"),
         "invalid type: string \"-x\", expected a sequence at line 1 column 24"},
        {"args_with_number", channel(R"({"args": ["-x", 1]})"),
         "invalid type: integer `1`, expected a string at line 1 column 31"},
        {"default_null", channel(R"({"default": null})"),
         "invalid type: null, expected a boolean at line 1 column 27"},
        {"badge_null", channel(R"({"badge": null})"), "",
         [](const LauncherConfig& c) { EXPECT_TRUE(c.channels[0].badge.is_none()); }},
        {"channel_as_number", channel("3"),
         "invalid type: integer `3`, expected struct Channel at line 1 column 15"},
        {"array_of_ten", channel(R"(["a", null, "", null, false, null, false, "", [], 0])"),
         "invalid length 10, expected struct Channel with 9 elements at line 1 column 65"},
    });
}

// game merges field by field into the built-in defaults; launch merges one platform at a time;
// launcher_update is optional and starts from an empty record.
TEST(LauncherConfigRead, GameLaunchAndLauncherUpdate) {
    run_cases({
        {"game_empty_is_built_in", R"({"game": {}})", "",
         [](const LauncherConfig& c) { EXPECT_EQ(c.game, default_game_info()); }},
        {"game_only_folder", R"({"game": {"folder": "Other"}})", "",
         [](const LauncherConfig& c) {
             // A lone folder key replaces only that field of the defaults.
             GameInfo expected = default_game_info();
             expected.folder = "Other";
             EXPECT_EQ(c.game, expected);
         }},
        {"game_array_form", R"({"game": [56400, "Some Game"]})", "",
         [](const LauncherConfig& c) {
             // Only name differs from the defaults, so the first element leaves its field as the
             // defaults had it.
             GameInfo expected = default_game_info();
             expected.name = "Some Game";
             EXPECT_EQ(c.game, expected);
         }},
        {"steam_appid_zero", R"({"game": {"steam_appid": 0}})", "",
         [](const LauncherConfig& c) { EXPECT_EQ(c.game.steam_appid, 0u); }},
        {"steam_appid_fraction", R"({"game": {"steam_appid": 56400.0}})",
         "invalid type: floating point `56400.0`, expected u32 at line 1 column 26"},
        {"steam_appid_negative", R"({"game": {"steam_appid": -1}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 26"},
        {"steam_appid_too_large", R"({"game": {"steam_appid": 4294967296}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
        {"requirements_null", R"({"game": {"requirements": null}})", "",
         [](const LauncherConfig& c) { EXPECT_TRUE(c.game.requirements.is_none()); }},
        {"marker_twice", R"({"game": {"marker": "a", "marker": "a"}})",
         "duplicate field `marker` at line 1 column 36"},
        {"game_as_string", R"({"game": "dow2"})",
         "invalid type: string \"dow2\", expected struct GameInfo at line 1 column 10"},
        {"launch_only_windows_program", R"({"launch": {"windows": {"program": "a.exe"}}})", "",
         [](const LauncherConfig& c) {
             // Within launch the merge works per platform, not per field: giving windows only a
             // program resets its args and hint to empty, while linux and macos keep their
             // defaults.
             EXPECT_EQ(c.launch.windows, (LaunchCmd{"a.exe", {}, Text()}));
             EXPECT_EQ(c.launch.linux, default_launch().linux);
             EXPECT_EQ(c.launch.macos, default_launch().macos);
         }},
        {"launch_windows_empty_object", R"({"launch": {"windows": {}}})", "",
         [](const LauncherConfig& c) { EXPECT_EQ(c.launch.windows, LaunchCmd{}); }},
        {"launch_hint_null", R"({"launch": {"linux": {"hint": null, "args": ["x"]}}})", "",
         [](const LauncherConfig& c) {
             // A null hint reads as none, whereas a null args list is an error.
             EXPECT_EQ(c.launch.linux, (LaunchCmd{"", {"x"}, Text()}));
         }},
        {"launch_args_null", R"({"launch": {"windows": {"args": null}}})",
         "invalid type: null, expected a sequence at line 1 column 33"},
        {"launch_windows_null", R"({"launch": {"windows": null}})",
         "invalid type: null, expected struct LaunchCmd at line 1 column 24"},
        {"launch_linux_null", R"({"launch": {"linux": null}})",
         "invalid type: null, expected struct LaunchCmd at line 1 column 22"},
        {"launch_macos_null", R"({"launch": {"macos": null}})",
         "invalid type: null, expected struct LaunchCmd at line 1 column 22"},
        {"launch_as_array_form", R"({"launch": [["w.exe"]]})", "",
         [](const LauncherConfig& c) {
             // The array form of launch fills windows first; the other platforms keep their
             // defaults.
             EXPECT_EQ(c.launch.windows, (LaunchCmd{"w.exe", {}, Text()}));
             EXPECT_EQ(c.launch.linux, default_launch().linux);
         }},
        {"launcher_update_null", R"({"launcher_update": null})", "",
         [](const LauncherConfig& c) { EXPECT_FALSE(c.launcher_update.has_value()); }},
        {"launcher_update_empty", R"({"launcher_update": {}})", "",
         [](const LauncherConfig& c) {
             // An empty object gives a present LauncherUpdate equal to its default, whereas null
             // leaves it absent.
             ASSERT_TRUE(c.launcher_update.has_value());
             EXPECT_EQ(*c.launcher_update, LauncherUpdate{});
         }},
        {"launcher_update_urls_later_wins",
         R"({"launcher_update": {"version": "1.5.0", "urls": {"windows": "a", "all": "b", "windows": "c"}}})",
         "",
         [](const LauncherConfig& c) {
             // Inside the urls map a repeated key is not an error, unlike a repeated struct field:
             // the later value c replaces a, and the map keeps its keys sorted.
             EXPECT_EQ(c.launcher_update->version, "1.5.0");
             EXPECT_EQ(c.launcher_update->urls,
                       (std::map<std::string, std::string>{{"all", "b"}, {"windows", "c"}}));
         }},
        {"launcher_update_urls_null", R"({"launcher_update": {"urls": null}})",
         "invalid type: null, expected a map at line 1 column 30"},
        {"launcher_update_url_number", R"({"launcher_update": {"urls": {"all": 1}}})",
         "invalid type: integer `1`, expected a string at line 1 column 38"},
        {"launcher_update_as_string", R"({"launcher_update": "1.5"})",
         "invalid type: string \"1.5\", expected struct LauncherUpdate at line 1 column 21"},
    });
}

// Text accepts a string, a map from language to string, or null; anything else, including a map
// holding a number, null or an object, fails with the untagged-variant error at the column where
// that Text value starts.
TEST(LauncherConfigRead, TextsLinksAnnouncementsNews) {
    const std::string kNoVariant = "data did not match any variant of untagged enum Text";
    run_cases({
        {"text_number", R"({"title": 5})", kNoVariant + " at line 1 column 11"},
        {"text_boolean", R"({"title": true})", kNoVariant + " at line 1 column 11"},
        {"text_array_of_strings", R"({"title": ["a", "b"]})", kNoVariant + " at line 1 column 11"},
        {"text_object_with_number", R"({"title": {"en": "a", "ru": 1}})",
         kNoVariant + " at line 1 column 11"},
        {"text_object_with_null", R"({"title": {"en": null}})",
         kNoVariant + " at line 1 column 11"},
        {"text_nested_fault_deep_inside",
         R"({"components": [{"settings": [{"choices": [{"name": {"en": {}}}]}]}]})",
         kNoVariant + " at line 1 column 53"},
        {"text_language_twice_later_wins", R"({"title": {"ru": "b", "en": "x", "en": "a"}})", "",
         [](const LauncherConfig& c) {
             // A repeated language inside a Text map is allowed and the last value wins, so en
             // ends as a; writing gives the languages sorted, en before ru.
             EXPECT_EQ(c.title, Text::by_language({{"en", "a"}, {"ru", "b"}}));
             EXPECT_EQ(launcher_config_to_json(c)["title"].dump(), R"({"en":"a","ru":"b"})");
         }},
        {"text_forms", R"({"title": "", "subtitle": {}, "update_text": null})", "",
         [](const LauncherConfig& c) {
             // The empty string and the empty map keep their own forms and are written back
             // unchanged, apart from null, which reads as none.
             EXPECT_EQ(c.title, Text::plain(""));
             EXPECT_EQ(c.subtitle, Text::by_language({}));
             EXPECT_TRUE(c.update_text.is_none());
             auto out = launcher_config_to_json(c);
             EXPECT_EQ(out["title"].dump(), R"("")");
             EXPECT_EQ(out["subtitle"].dump(), "{}");
             EXPECT_EQ(out["update_text"].dump(), "null");
         }},
        {"news_more_null", R"({"news_more": null})", "",
         [](const LauncherConfig& c) { EXPECT_FALSE(c.news_more.has_value()); }},
        {"news_more_link", R"({"news_more": {"title": "More", "url": "https://x"}})", "",
         [](const LauncherConfig& c) {
             // news_more holds a Link made of a Text title and a string url.
             EXPECT_EQ(c.news_more, (Link{Text::plain("More"), "https://x"}));
         }},
        {"links_null", R"({"links": null})",
         "invalid type: null, expected a sequence at line 1 column 11"},
        {"announcements_null", R"({"announcements": null})",
         "invalid type: null, expected a sequence at line 1 column 19"},
        {"news_null", R"({"news": null})",
         "invalid type: null, expected a sequence at line 1 column 10"},
        {"link_url_number", R"({"links": [{"url": 1}]})",
         "invalid type: integer `1`, expected a string at line 1 column 20"},
        {"link_as_string", R"({"links": ["https://x"]})",
         "invalid type: string \"https://x\", expected struct Link at line 1 column 12"},
        {"announcement_as_number", R"({"announcements": [1]})",
         "invalid type: integer `1`, expected struct Announcement at line 1 column 20"},
        {"news_item_as_null", R"({"news": [null]})",
         "invalid type: null, expected struct NewsItem at line 1 column 11"},
        {"announcement_members",
         R"({"announcements": [{"id": "a1", "text": {"en": "Hi"}, "url": "https://u",
             "style": "warning", "until": "2026-12-31"}, {}]})",
         "",
         [](const LauncherConfig& c) {
             // A second, empty object reads as a default Announcement; the array form takes
             // exactly five elements, one per field, so six are rejected.
             ASSERT_EQ(c.announcements.size(), 2u);
             EXPECT_EQ(c.announcements[0], (Announcement{"a1", Text::by_language({{"en", "Hi"}}),
                                                         "https://u", "warning", "2026-12-31"}));
             EXPECT_EQ(c.announcements[1], Announcement{});
         }},
        {"news_item_array_form", R"({"news": [["2026-01-02", "T", null, "https://n", "i.png"]]})",
         "",
         [](const LauncherConfig& c) {
             // The array form of a news item fills its five fields by position; the null in third
             // place leaves that Text as none.
             EXPECT_EQ(c.news[0],
                       (NewsItem{"2026-01-02", Text::plain("T"), Text(), "https://n", "i.png"}));
         }},
        {"announcement_array_of_six", R"({"announcements": [["", null, "", "", "", ""]]})",
         "invalid length 6, expected struct Announcement with 5 elements at line 1 column 43"},
        {"link_text_twice", R"({"links": [{"title": "a", "title": null}]})",
         "duplicate field `title` at line 1 column 36"},
    });
}

}  // namespace
}  // namespace tevra::core
