// The configuration view as JSON. nlohmann::json's objects are ordered maps, so members come out
// in ascending byte order of their names whatever order they are set in here.
#include "core/config/launcher_config.h"

namespace tevra::core {

using nlohmann::json;

// Writes each Text in the form it holds: a string, an object of language to text, or null for the
// empty Text, so reading the output gives the same Text back.
void to_json(json& out, const Text& text) {
    if (const auto* plain = text.as_plain()) {
        out = *plain;
    } else if (const auto* texts = text.as_by_language()) {
        out = json::object();
        for (const auto& [code, words] : *texts) out[code] = words;
    } else {
        out = nullptr;
    }
}

// Every record writer below emits all members, empty ones too, and nested Text, records and lists
// go through their own to_json by argument-dependent lookup.
void to_json(json& out, const OptionChoice& choice) {
    out = json{{"value", choice.value}, {"name", choice.name}};
}

// default_ is written under the JSON name "default", matching the reader's member name.
void to_json(json& out, const ComponentOption& option) {
    out = json{{"id", option.id},
               {"name", option.name},
               {"ini", option.ini},
               {"section", option.section},
               {"key", option.key},
               {"default", option.default_},
               {"group", option.group},
               {"on", option.on},
               {"off", option.off},
               {"choices", option.choices},
               {"default_value", option.default_value}};
}

// A left-out order is written as null, which the reader accepts back as an empty order.
void to_json(json& out, const Component& component) {
    out = json{{"id", component.id},
               {"name", component.name},
               {"description", component.description},
               {"version", component.version},
               {"default", component.default_},
               {"home", component.home},
               {"category", component.category},
               {"order", component.order ? json(*component.order) : json(nullptr)},
               {"inject", component.inject},
               {"options", component.options},
               {"settings", component.settings},
               {"conflicts", component.conflicts},
               {"games", component.games}};
}

// archive and default are written as booleans even when false.
void to_json(json& out, const Channel& channel) {
    out = json{{"id", channel.id},
               {"name", channel.name},
               {"version", channel.version},
               {"description", channel.description},
               {"default", channel.default_},
               {"badge", channel.badge},
               {"archive", channel.archive},
               {"exe", channel.exe},
               {"args", channel.args}};
}

// steam_appid is written as an unsigned number, the form the reader's u32 step takes back.
void to_json(json& out, const GameInfo& game) {
    out = json{{"steam_appid", game.steam_appid},
               {"name", game.name},
               {"folder", game.folder},
               {"marker", game.marker},
               {"store_url", game.store_url},
               {"web_store_url", game.web_store_url},
               {"requirements", game.requirements}};
}

void to_json(json& out, const LaunchCmd& command) {
    out = json{{"program", command.program}, {"args", command.args}, {"hint", command.hint}};
}

// Each of the three commands is written whole, also when it is the built-in one.
void to_json(json& out, const Launch& launch) {
    out = json{{"windows", launch.windows}, {"linux", launch.linux}, {"macos", launch.macos}};
}

// The urls are copied into an explicit object, so the member is an object also when no url is
// known.
void to_json(json& out, const LauncherUpdate& update) {
    json urls = json::object();
    for (const auto& [platform, url] : update.urls) urls[platform] = url;
    out = json{{"version", update.version}, {"text", update.text}, {"urls", urls}};
}

void to_json(json& out, const Link& link) { out = json{{"title", link.title}, {"url", link.url}}; }

void to_json(json& out, const Announcement& announcement) {
    out = json{{"id", announcement.id},
               {"text", announcement.text},
               {"url", announcement.url},
               {"style", announcement.style},
               {"until", announcement.until}};
}

void to_json(json& out, const NewsItem& item) {
    out = json{{"date", item.date},
               {"title", item.title},
               {"text", item.text},
               {"url", item.url},
               {"image", item.image}};
}

void to_json(json& out, const Vanilla& vanilla) {
    out = json{
        {"loader", vanilla.loader}, {"name", vanilla.name}, {"description", vanilla.description}};
}

namespace {
// Gives null for an empty optional, the form optional_of reads back as empty, and otherwise the
// record through its to_json.
template <typename T>
json optional_json(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}
}  // namespace

void to_json(json& out, const LauncherConfig& config) {
    // events stays null when the file had none, and becomes an array, possibly [], when it had a
    // list, keeping the two cases apart.
    json events = nullptr;
    if (config.events) {
        events = json::array();
        for (const json& entry : *config.events) events.push_back(entry);
    }
    out = json{{"schema", config.schema},
               {"title", config.title},
               {"subtitle", config.subtitle},
               {"channels", config.channels},
               {"update_text", config.update_text},
               {"news", config.news},
               {"news_more", optional_json(config.news_more)},
               {"announcements", config.announcements},
               {"events", events},
               {"links", config.links},
               {"mirrors", config.mirrors},
               {"api_hosts", config.api_hosts},
               {"game", config.game},
               {"launch", config.launch},
               {"launcher_update", optional_json(config.launcher_update)},
               {"components", config.components},
               {"vanilla", optional_json(config.vanilla)}};
}

// Converting through json's constructor finds the LauncherConfig to_json above by
// argument-dependent lookup.
json launcher_config_to_json(const LauncherConfig& config) { return json(config); }

}  // namespace tevra::core
