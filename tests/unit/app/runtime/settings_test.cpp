/*
 * Tests for the settings record's JSON text, for the editing entry point set_setting, and for
 * storage in settings.json under the data folder. settings_json must write the fields in
 * declaration order with two-space indentation and sorted map keys. parse_settings must read that
 * text back and also accept an array form, while refusing duplicates, wrong types, nulls in fields
 * that are not optional, and numbers out of range. set_setting applies one key from a JSON value
 * and saves the whole record each time. load_settings falls back to defaults, and a damaged file
 * is kept once as settings.json.bad before the first rewrite.
 */
#include "app/runtime/settings.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/runtime/data_folder.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;
using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Exact text for a default Settings: null marks an unset optional, an empty string or zero marks
// an unset plain field, and there is no trailing newline.
const char* const kDefaultText = R"({
  "game_dir": null,
  "channel": null,
  "lang": "",
  "extra_mirror": "",
  "cache_mb": null,
  "dismissed": [],
  "components": {},
  "comp_options": {},
  "comp_values": {},
  "prev_channel": null,
  "last_mirror": "",
  "net_data": [],
  "net_api": [],
  "usage_stats": null,
  "mute_mention": null,
  "close_quits": null,
  "ping_secret": "",
  "ping_day": 0,
  "fb_uid": "",
  "fb_name": "",
  "lan_share": null,
  "hotkeys": {},
  "c_token": "",
  "c_steam": "",
  "c_name": "",
  "c_avatar": "",
  "game_mode": ""
})";

// Gives every field an edge value: the largest 64-bit cache size, duplicate and non-ASCII list
// entries, map keys that differ only by case, a probe with no ms, and control characters in a
// string.
Settings full_record() {
    Settings s;
    s.game_dir = "/games/Dawn of War II";
    s.channel = "beta";
    s.lang = "de";
    s.extra_mirror = " https://m.example/ ";
    s.cache_mb = 18446744073709551615ull;
    s.dismissed = {"n1", "n1", "Ünïcode"};
    // The keys are given unsorted; the expected text lists them sorted byte-wise, so uppercase B
    // comes first.
    s.components = {{"b", true}, {"B", false}, {"a", true}};
    s.comp_options = {{"ui.big", true}};
    s.comp_values = {{"ui.scale", "1.5"}};
    s.prev_channel = "stable";
    s.last_mirror = "https://last/";
    s.net_data = {{"https://a/", 12, ""}, {"https://b/", std::nullopt, "lost"}};
    s.usage_stats = false;
    s.mute_mention = true;
    s.close_quits = false;
    s.ping_secret = std::string(64, 'f');
    s.ping_day = 20000;
    s.fb_uid = "0123";
    s.fb_name = "quote\" slash\\ tab\t nl\n ctl\x01 del\x7f";
    s.lan_share = true;
    s.hotkeys = {{"game:z", "F1"}, {"game:A", "Ctrl+A"}};
    s.c_token = "tok";
    s.c_steam = "7656";
    s.c_name = "名前";
    s.c_avatar = "https://avatar/";
    s.game_mode = "vanilla";
    return s;
}

const char* const kFullText = R"({
  "game_dir": "/games/Dawn of War II",
  "channel": "beta",
  "lang": "de",
  "extra_mirror": " https://m.example/ ",
  "cache_mb": 18446744073709551615,
  "dismissed": [
    "n1",
    "n1",
    "Ünïcode"
  ],
  "components": {
    "B": false,
    "a": true,
    "b": true
  },
  "comp_options": {
    "ui.big": true
  },
  "comp_values": {
    "ui.scale": "1.5"
  },
  "prev_channel": "stable",
  "last_mirror": "https://last/",
  "net_data": [
    {
      "base": "https://a/",
      "ms": 12,
      "err": ""
    },
    {
      "base": "https://b/",
      "ms": null,
      "err": "lost"
    }
  ],
  "net_api": [],
  "usage_stats": false,
  "mute_mention": true,
  "close_quits": false,
  "ping_secret": "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
  "ping_day": 20000,
  "fb_uid": "0123",
  "fb_name": "quote\" slash\\ tab\t nl\n ctl\u0001 del)"
                              "\x7f"
                              R"(",
  "lan_share": true,
  "hotkeys": {
    "game:A": "Ctrl+A",
    "game:z": "F1"
  },
  "c_token": "tok",
  "c_steam": "7656",
  "c_name": "名前",
  "c_avatar": "https://avatar/",
  "game_mode": "vanilla"
})";

TEST(SettingsFile, DefaultRecordIsWrittenExactly) {
    // The whole text is compared, so spacing and key order are part of the format.
    EXPECT_EQ(settings_json(Settings{}), kDefaultText);
    auto back = parse_settings(kDefaultText);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, Settings{});
}

TEST(SettingsFile, FullRecordRoundTripsInDeclarationOrder) {
    EXPECT_EQ(settings_json(full_record()), kFullText);
    auto back = parse_settings(kFullText);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, full_record());
}

TEST(SettingsFile, GameDirThatIsNotUtf8IsWrittenAsNull) {
    Settings s;
    // Bytes FF and FE are not valid UTF-8, so the path cannot go into JSON and is written as null,
    // which gives the default text.
    s.game_dir = std::filesystem::path("/games/\xff\xfe");
    std::string text = settings_json(s);
    EXPECT_EQ(text, kDefaultText);
    EXPECT_TRUE(parse_settings(text).ok());
}

// name becomes the test's suffix through the instantiation's name generator.
struct ReadCase {
    const char* name;
    std::string text;
    // nullptr: the file must be refused. Otherwise: changes from the default record it must give.
    std::function<void(Settings&)> expect;
};

class ReadSettingsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSettingsTest, GivesRecordOrRefuses) {
    const ReadCase& c = GetParam();
    auto got = parse_settings(c.text);
    // Only the refusal itself is checked here, not its message.
    if (!c.expect) {
        EXPECT_FALSE(got.ok()) << c.text;
        return;
    }
    ASSERT_TRUE(got.ok()) << got.error().message;
    Settings want;
    c.expect(want);
    EXPECT_EQ(*got, want);
}

// Expectation for inputs that must read as the default record.
void same(Settings&) {}

// Builds an array form of count nulls; for example, count 3 gives [null, null, null].
std::string all_nulls_array(int count) {
    std::string out = "[null";
    for (int i = 1; i < count; ++i) out += ", null";
    return out + "]";
}

// The cases show that surrounding white space is allowed but a byte order mark, trailing text or a
// second value is not. Unknown keys of any type or depth are skipped and may repeat, while known
// keys may not, and a known key matches only in its exact case. null is accepted only for optional
// fields. cache_mb must be a plain non-negative integer literal that fits 64 bits, so 2.0, -0 and
// 1e3 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettingsTest,
    ::testing::Values(
        ReadCase{"empty_object", "{}", same},
        ReadCase{"leading_and_trailing_white_space", " \r\n\t{\"lang\": \"fr\"} \n\n ",
                 [](Settings& s) { s.lang = "fr"; }},
        ReadCase{"unknown_keys_of_any_kind_skipped",
                 R"({"zz": [{"a": [1, {"b": null}]}], "Lang": 5, "lang": "it", "x": -1.5e3})",
                 [](Settings& s) { s.lang = "it"; }},
        ReadCase{"duplicate_key", R"({"lang": "a", "lang": "a"})", nullptr},
        ReadCase{"duplicate_unknown_key_is_fine", R"({"x": 1, "x": 2})", same},
        ReadCase{"null_lang", R"({"lang": null})", nullptr},
        ReadCase{"null_ping_day", R"({"ping_day": null})", nullptr},
        ReadCase{"null_dismissed", R"({"dismissed": null})", nullptr},
        ReadCase{"null_switch_and_channel_are_none",
                 R"({"usage_stats": null, "channel": null, "cache_mb": null, "game_dir": null})",
                 same},
        ReadCase{"cache_mb_fraction", R"({"cache_mb": 1.5})", nullptr},
        ReadCase{"cache_mb_whole_float", R"({"cache_mb": 2.0})", nullptr},
        ReadCase{"cache_mb_negative", R"({"cache_mb": -1})", nullptr},
        ReadCase{"cache_mb_minus_zero", R"({"cache_mb": -0})", nullptr},
        ReadCase{"cache_mb_exponent", R"({"cache_mb": 1e3})", nullptr},
        ReadCase{"cache_mb_too_big", R"({"cache_mb": 18446744073709551616})", nullptr},
        ReadCase{"cache_mb_zero", R"({"cache_mb": 0})", [](Settings& s) { s.cache_mb = 0; }},
        ReadCase{"ping_day_negative", R"({"ping_day": -3})", nullptr},
        ReadCase{"switch_as_string", R"({"lan_share": "true"})", nullptr},
        ReadCase{"number_in_dismissed", R"({"dismissed": ["a", 1]})", nullptr},
        ReadCase{"string_in_components", R"({"components": {"a": "true"}})", nullptr},
        ReadCase{"null_in_comp_options", R"({"comp_options": {"a": null}})", nullptr},
        ReadCase{"bool_in_comp_values", R"({"comp_values": {"a": true}})", nullptr},
        ReadCase{"number_in_hotkeys", R"({"hotkeys": {"g:a": 1}})", nullptr},
        ReadCase{"map_later_key_wins", R"({"components": {"z": true, "a": false, "z": false}})",
                 [](Settings& s) {
                     // Inside a map, a repeated key is allowed and the last value wins, unlike a
                     // repeated top-level field.
                     s.components = {{"a", false}, {"z", false}};
                 }},
        ReadCase{"probe_without_base", R"({"net_data": [{"ms": 5}]})", nullptr},
        ReadCase{
            "probe_defaults_and_unknown_keys",
            R"({"net_api": [{"base": "https://x/", "extra": {}}, {"err": "e", "base": "b", "ms": 4294967295}]})",
            [](Settings& s) {
                // A probe object needs base; ms defaults to none and err to empty, unknown probe
                // keys are skipped, and ms must fit 32 bits, with 4294967295 the largest value.
                s.net_api = {{"https://x/", std::nullopt, ""}, {"b", 4294967295u, "e"}};
            }},
        ReadCase{"probe_ms_too_big", R"({"net_data": [{"base": "b", "ms": 4294967296}]})", nullptr},
        ReadCase{"probe_duplicate_key", R"({"net_data": [{"base": "b", "base": "c"}]})", nullptr},
        ReadCase{"probe_as_array", R"({"net_data": [["b", 7]]})",
                 [](Settings& s) {
                     // A probe may also be an array of base, ms and err in that order, with
                     // trailing members left out; a fourth element is refused.
                     s.net_data = {{"b", 7u, ""}};
                 }},
        ReadCase{"probe_array_too_long", R"({"net_data": [["b", 7, "", 1]]})", nullptr},
        ReadCase{"second_object_after", R"({} {})", nullptr},
        ReadCase{"stray_characters_after", "{}x", nullptr},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{}", nullptr}, ReadCase{"empty_file", "", nullptr},
        ReadCase{"not_a_record", "\"settings\"", nullptr},
        ReadCase{"array_form", R"([null, "stable", "en"])",
                 [](Settings& s) {
                     // The array form maps by position: game_dir null, then channel, then lang;
                     // fields past the end keep their defaults.
                     s.channel = "stable";
                     s.lang = "en";
                 }},
        ReadCase{"array_form_with_nulls_refused_where_not_optional", all_nulls_array(3), nullptr},
        ReadCase{"deep_unknown_value_skipped",
                 "{\"x\": " + std::string(500, '[') + std::string(500, ']') + "}", same}),
    [](const auto& info) { return info.param.name; });

TEST(SettingsFile, ArrayFormOfAllFieldsReadsLikeTheObject) {
    // The record written as the array of its member values in declaration order.
    nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(kFullText);
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // Values are taken in the text's key order, which is the declaration order.
    for (auto& [key, value] : ordered.items()) array.push_back(value);
    auto got = parse_settings(array.dump());
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, full_record());

    array.push_back(nullptr);  // one element more than the record has
    EXPECT_FALSE(parse_settings(array.dump()).ok());
}

// Messages name both the field and the record type, Settings or Probe, that failed.
TEST(SettingsFile, ErrorTextsNameTheRecords) {
    auto dup = parse_settings(R"({"lang": "a", "lang": "b"})");
    ASSERT_FALSE(dup.ok());
    EXPECT_NE(dup.error().message.find("duplicate field `lang`"), std::string::npos);
    auto wrong = parse_settings("5");
    ASSERT_FALSE(wrong.ok());
    // A bare number at the top level is reported against the Settings record.
    EXPECT_NE(wrong.error().message.find("struct Settings"), std::string::npos);
    auto probe = parse_settings(R"({"net_data": [7]})");
    ASSERT_FALSE(probe.ok());
    // A probe that is neither an object nor an array is reported against the Probe record.
    EXPECT_NE(probe.error().message.find("struct Probe"), std::string::npos);
}

TEST(SettingsValues, EffectiveValuesOfUnsetSwitches) {
    // An unset switch takes its default: usage stats and LAN sharing on, mention muting and
    // close-to-quit off; an unset cache size gives 6144 MB.
    Settings unset;
    EXPECT_TRUE(usage_stats_on(unset));
    EXPECT_TRUE(lan_share_on(unset));
    EXPECT_FALSE(mute_mention_on(unset));
    EXPECT_FALSE(close_quits_on(unset));
    EXPECT_EQ(cache_limit_mb(unset), 6144u);

    Settings set;
    set.usage_stats = false;
    set.lan_share = false;
    set.mute_mention = true;
    set.close_quits = true;
    // Zero is an explicit limit and does not fall back to 6144.
    set.cache_mb = 0;
    EXPECT_FALSE(usage_stats_on(set));
    EXPECT_FALSE(lan_share_on(set));
    EXPECT_TRUE(mute_mention_on(set));
    EXPECT_TRUE(close_quits_on(set));
    EXPECT_EQ(cache_limit_mb(set), 0u);

    Settings copy = clone_settings(full_record());
    EXPECT_EQ(copy, full_record());
}

// expect is applied to starting_record to form the wanted record, and lan_flag_after is what
// lan_share_on must give after the call.
struct SetCase {
    const char* name;
    std::string key;
    json value;
    std::function<void(Settings&)> expect;  // applied to the starting record
    bool lan_flag_after;                    // sharing starts off
};

class SetSettingTest : public ::testing::TestWithParam<SetCase> {};

// Every switch is set and the plain fields hold non-default values, so a case that clears a field,
// or fails to change it, is visible.
Settings starting_record() {
    Settings s;
    s.lang = "de";
    s.extra_mirror = "https://old/";
    s.cache_mb = 100;
    s.dismissed = {"a"};
    s.usage_stats = true;
    s.close_quits = true;
    s.mute_mention = true;
    s.lan_share = false;
    return s;
}

TEST_P(SetSettingTest, AppliesTheTable) {
    const SetCase& c = GetParam();
    TempDir root;
    // Each case gets its own data folder, so the saved file belongs to this case only.
    ScopedEnv xdg("XDG_DATA_HOME", root.path().string());
    Settings s = starting_record();
    set_setting(s, c.key, c.value);
    Settings want = starting_record();
    c.expect(want);
    EXPECT_EQ(s, want);
    EXPECT_EQ(lan_share_on(s), c.lan_flag_after);
    // Saved every time, even for a key that changes nothing.
    auto saved = parse_settings(read_text(data_dir() / "settings.json"));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, want);
}

// Rules shown by the table: a value of the wrong type clears the field to its unset form (an empty
// string or none) instead of keeping the old value. The exception is dismiss, which appends
// strings, even repeats, and ignores anything else. Strings are stored untrimmed. null clears an
// optional switch, and an unset lan_share reads as on. Unknown keys, including real field names
// such as c_token and keys that differ only in case, change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetSettingTest,
    ::testing::Values(
        SetCase{"lang", "lang", "fr", [](Settings& s) { s.lang = "fr"; }, false},
        SetCase{"lang_not_string", "lang", 5, [](Settings& s) { s.lang = ""; }, false},
        SetCase{"mirror_untrimmed", "extra_mirror", " https://m/ ",
                [](Settings& s) { s.extra_mirror = " https://m/ "; }, false},
        SetCase{"mirror_null", "extra_mirror", nullptr, [](Settings& s) { s.extra_mirror = ""; },
                false},
        SetCase{"cache", "cache_mb", 2048, [](Settings& s) { s.cache_mb = 2048; }, false},
        SetCase{"cache_zero", "cache_mb", 0, [](Settings& s) { s.cache_mb = 0; }, false},
        SetCase{"cache_huge", "cache_mb", 18446744073709551615ull,
                [](Settings& s) { s.cache_mb = 18446744073709551615ull; }, false},
        SetCase{"cache_string", "cache_mb", "2048", [](Settings& s) { s.cache_mb.reset(); }, false},
        SetCase{"cache_negative", "cache_mb", -1, [](Settings& s) { s.cache_mb.reset(); }, false},
        SetCase{"cache_fraction", "cache_mb", 1.5, [](Settings& s) { s.cache_mb.reset(); }, false},
        SetCase{"cache_bool", "cache_mb", true, [](Settings& s) { s.cache_mb.reset(); }, false},
        SetCase{"dismiss_appends_even_twice", "dismiss", "a",
                [](Settings& s) {
                    s.dismissed = {"a", "a"};
                },
                false},
        SetCase{"dismiss_not_string", "dismiss", json::array({"b"}), [](Settings&) {}, false},
        SetCase{"usage_off", "usage_stats", false, [](Settings& s) { s.usage_stats = false; },
                false},
        SetCase{"usage_null", "usage_stats", nullptr, [](Settings& s) { s.usage_stats.reset(); },
                false},
        SetCase{"close_string", "close_quits", "true", [](Settings& s) { s.close_quits.reset(); },
                false},
        SetCase{"mute_off", "mute_mention", false, [](Settings& s) { s.mute_mention = false; },
                false},
        SetCase{"lan_on", "lan_share", true, [](Settings& s) { s.lan_share = true; }, true},
        SetCase{"lan_off", "lan_share", false, [](Settings& s) { s.lan_share = false; }, false},
        SetCase{"lan_null_turns_sharing_on", "lan_share", nullptr,
                [](Settings& s) { s.lan_share.reset(); }, true},
        SetCase{"key_case_matters", "Lang", "fr", [](Settings&) {}, false},
        SetCase{"unknown_key", "c_token", "stolen", [](Settings&) {}, false}),
    [](const auto& info) { return info.param.name; });

class SettingsStorageTest : public ::testing::Test {
protected:
    TempDir root;
    ScopedEnv xdg{"XDG_DATA_HOME", root.path().string()};
    // data_dir runs in the initialiser after xdg, because members are initialised in declaration
    // order, so it already sees the temporary folder.
    std::filesystem::path dir = data_dir();
    std::filesystem::path file = dir / "settings.json";
    std::filesystem::path bad = dir / "settings.json.bad";
};

TEST_F(SettingsStorageTest, NoFileGivesDefaultsAndFirstChangeCreatesItPrivate) {
    EXPECT_EQ(load_settings(), Settings{});
    // Loading with no file does not create one.
    EXPECT_FALSE(std::filesystem::exists(file));
    Settings s = load_settings();
    set_setting(s, "lang", "en");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The settings file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_settings().lang, "en");
    EXPECT_FALSE(std::filesystem::exists(bad));
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SettingsStorageTest, UnreadableFileIsKeptAsBadBeforeTheFirstRewrite) {
    // This is valid JSON, but the known key is repeated, so parse_settings refuses it.
    const std::string damaged = "{\"lang\": \"de\", \"lang\": \"fr\"}";
    write_file(file, damaged);
    Settings s = load_settings();
    EXPECT_EQ(s, Settings{});
    EXPECT_EQ(read_text(file), damaged);  // reading leaves it untouched
    EXPECT_FALSE(std::filesystem::exists(bad));

    // The first save after a failed load copies the damaged file aside, then writes the new
    // record.
    set_setting(s, "lang", "en");
    EXPECT_EQ(read_text(bad), damaged);
    EXPECT_EQ(load_settings().lang, "en");

    // Later saves of a good file leave the kept copy alone.
    set_setting(s, "lang", "it");
    EXPECT_EQ(read_text(bad), damaged);

    // A second damaged file does not replace the first kept one.
    write_file(file, "garbage");
    set_setting(s, "lang", "pl");
    // The kept copy still holds the first damaged text, while the save itself replaces the
    // garbage.
    EXPECT_EQ(read_text(bad), damaged);
    EXPECT_EQ(load_settings().lang, "pl");
}

TEST_F(SettingsStorageTest, FileThatCannotBeReadAtAllIsMovedAside) {
    // A folder in place of the file cannot be read as text, yet loading still gives defaults.
    std::filesystem::create_directory(file);  // a folder where the file should be
    EXPECT_EQ(load_settings(), Settings{});
    Settings s;
    set_setting(s, "lang", "en");
    // The save moves the folder itself to the .bad name, which makes room for the new file.
    EXPECT_TRUE(std::filesystem::is_directory(bad));
    EXPECT_EQ(load_settings().lang, "en");
}

TEST_F(SettingsStorageTest, FailedSaveKeepsTheChangeInMemoryAndTheOldFile) {
    Settings s;
    set_setting(s, "lang", "en");
    const std::string before = read_text(file);
    {
        // Point the data folder somewhere nothing can be written.
        ScopedEnv broken("XDG_DATA_HOME", (file / "sub").string());
        // The save fails under the broken folder, yet set_setting neither throws nor drops the
        // change from memory.
        set_setting(s, "lang", "fr");
        EXPECT_EQ(s.lang, "fr");
        // The explicit save reports the same failure through its Status.
        EXPECT_FALSE(save_settings_to(file / "sub", s).ok());
    }
    // Neither failed save touched the existing file.
    EXPECT_EQ(read_text(file), before);
    // With the environment restored, save_settings writes to the real folder again.
    save_settings(s);
    EXPECT_EQ(load_settings().lang, "fr");
}

}  // namespace
}  // namespace tevra::app
