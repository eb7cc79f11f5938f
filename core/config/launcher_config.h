// The record tree of the signed launcher.json: release channels, add-ons, the game and how to
// start it, the announced launcher release, the vanilla loader and the texts the page shows.
// Plain values: read once by `read_launcher_config`, copied whole by users, never edited in place.
// Reading is strict (see base/strict_json.h): members by exact name in any order, unknown members
// skipped, a named member twice refused, an array of member values accepted in place of an object,
// left-out members at their defaults, any error refusing the whole file. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tevra::core {

// A multilingual text in the form it was read: empty (JSON null), plain (a string) or by language
// (an object of language code to text, codes in byte order). Only the page picks a language.
class Text {
public:
    using ByLanguage = std::map<std::string, std::string>;

    Text() = default;
    static Text plain(std::string text) { return Text(Form(std::move(text))); }
    static Text by_language(ByLanguage texts) { return Text(Form(std::move(texts))); }

    bool is_none() const { return std::holds_alternative<std::monostate>(form_); }
    // The plain text, or nullptr for the other forms.
    const std::string* as_plain() const { return std::get_if<std::string>(&form_); }
    // The texts by language, or nullptr for the other forms.
    const ByLanguage* as_by_language() const { return std::get_if<ByLanguage>(&form_); }

    bool operator==(const Text&) const = default;

private:
    using Form = std::variant<std::monostate, std::string, ByLanguage>;
    explicit Text(Form form) : form_(std::move(form)) {}
    Form form_;
};

struct OptionChoice {
    std::string value;
    Text name;
    bool operator==(const OptionChoice&) const = default;
};

// An add-on option: a switch (no `choices`) or a choice among values, written into an INI file.
struct ComponentOption {
    std::string id;
    Text name;
    std::string ini;
    std::string section;
    std::string key;
    bool default_ = false;  // JSON "default": the switch state while the user has none stored
    Text group;
    std::string on;
    std::string off;
    std::vector<OptionChoice> choices;
    std::string default_value;
    bool operator==(const ComponentOption&) const = default;
};

// An add-on of the mod.
struct Component {
    std::string id;
    Text name;
    Text description;
    std::string version;
    bool default_ = false;  // JSON "default": on for a user who has not switched it
    bool home = false;
    std::string category;
    std::optional<std::int64_t> order;
    std::string inject;
    std::vector<ComponentOption> options;
    std::vector<ComponentOption> settings;
    std::vector<std::string> conflicts;
    std::vector<std::string> games;
    bool operator==(const Component&) const = default;
};

// The option list that counts for an add-on: `settings` when not empty, else `options`.
const std::vector<ComponentOption>& counted_options(const Component& component);
// The key under which the settings keep an option's state: "{component id}.{option id}".
std::string option_key(std::string_view component_id, std::string_view option_id);

// A release channel.
struct Channel {
    std::string id;
    Text name;
    std::string version;
    Text description;
    bool default_ = false;  // JSON "default": marks the main channel
    Text badge;
    bool archive = false;
    std::string exe;
    std::vector<std::string> args;
    bool operator==(const Channel&) const = default;
};

struct GameInfo {
    std::uint32_t steam_appid = 0;
    std::string name;
    std::string folder;
    std::string marker;
    std::string store_url;
    std::string web_store_url;
    Text requirements;
    bool operator==(const GameInfo&) const = default;
};

struct LaunchCmd {
    std::string program;
    std::vector<std::string> args;
    Text hint;
    bool operator==(const LaunchCmd&) const = default;
};

// One start command per operating system.
struct Launch {
    LaunchCmd windows;
    LaunchCmd linux;
    LaunchCmd macos;
    bool operator==(const Launch&) const = default;
};

// The built-in game and start commands, used for left-out members and while no configuration
// is known.
GameInfo default_game_info();
Launch default_launch();

// The newest launcher release that the configuration announces.
struct LauncherUpdate {
    std::string version;
    Text text;
    std::map<std::string, std::string> urls;  // download page by platform key
    bool operator==(const LauncherUpdate&) const = default;
};

struct Link {
    Text title;
    std::string url;
    bool operator==(const Link&) const = default;
};

struct Announcement {
    std::string id;
    Text text;
    std::string url;
    std::string style;
    std::string until;
    bool operator==(const Announcement&) const = default;
};

struct NewsItem {
    std::string date;
    Text title;
    Text text;
    std::string url;
    std::string image;
    bool operator==(const NewsItem&) const = default;
};

// The loader for playing without the mod; counts only when `loader` is not empty.
struct Vanilla {
    std::string loader;
    Text name;
    Text description;
    bool operator==(const Vanilla&) const = default;
};

struct LauncherConfig {
    std::uint32_t schema = 0;
    Text title;
    Text subtitle;
    std::vector<Channel> channels;
    Text update_text;
    std::vector<NewsItem> news;
    std::optional<Link> news_more;
    std::vector<Announcement> announcements;
    // Entries of the page's events banner, kept as read; absent/null and [] differ.
    std::optional<std::vector<nlohmann::json>> events;
    std::vector<Link> links;
    std::vector<std::string> mirrors;
    std::vector<std::string> api_hosts;
    GameInfo game = default_game_info();
    Launch launch = default_launch();
    std::optional<LauncherUpdate> launcher_update;
    std::vector<Component> components;
    std::optional<Vanilla> vanilla;
    bool operator==(const LauncherConfig&) const = default;
};

// Reads the bytes of launcher.json. Checks no signature (callers verify first). The error text
// names the fault and its line and column.
Result<LauncherConfig> read_launcher_config(std::string_view bytes);

// A deep copy of every field.
LauncherConfig clone_launcher_config(const LauncherConfig& config);

// The configuration view written back as JSON: every member present (also those left out of the
// file, with the value they took), `Text` in the form it was read, keys in byte order.
nlohmann::json launcher_config_to_json(const LauncherConfig& config);

// The same for single records (found by nlohmann::json through argument-dependent lookup, so
// `nlohmann::json j = component;` works).
void to_json(nlohmann::json& out, const Text& text);
void to_json(nlohmann::json& out, const OptionChoice& choice);
void to_json(nlohmann::json& out, const ComponentOption& option);
void to_json(nlohmann::json& out, const Component& component);
void to_json(nlohmann::json& out, const Channel& channel);
void to_json(nlohmann::json& out, const GameInfo& game);
void to_json(nlohmann::json& out, const LaunchCmd& command);
void to_json(nlohmann::json& out, const Launch& launch);
void to_json(nlohmann::json& out, const LauncherUpdate& update);
void to_json(nlohmann::json& out, const Link& link);
void to_json(nlohmann::json& out, const Announcement& announcement);
void to_json(nlohmann::json& out, const NewsItem& item);
void to_json(nlohmann::json& out, const Vanilla& vanilla);
void to_json(nlohmann::json& out, const LauncherConfig& config);

}  // namespace tevra::core
