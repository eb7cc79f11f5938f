#include "app/runtime/settings.h"

#include <nlohmann/json.hpp>

#include "app/runtime/data_folder.h"
#include "base/strict_json.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

using json::Depth;
using json::Value;

constexpr const char* kFileName = "settings.json";
constexpr const char* kBadFileName = "settings.json.bad";

const std::vector<std::string_view> kSettingsFields = {
    "game_dir",    "channel",     "lang",        "extra_mirror", "cache_mb",     "dismissed",
    "components",  "comp_options", "comp_values", "prev_channel", "last_mirror",  "net_data",
    "net_api",     "usage_stats", "mute_mention", "close_quits", "ping_secret",  "ping_day",
    "fb_uid",      "fb_name",     "lan_share",   "hotkeys",      "c_token",      "c_steam",
    "c_name",      "c_avatar",    "game_mode"};

const std::vector<std::string_view> kProbeFields = {"base", "ms", "err"};

// Reads an optional field: null is none, anything else goes through `read`.
template <typename T, typename F>
Status read_optional(const Value* v, std::optional<T>& out, F&& read) {
    if (v == nullptr || v->is_null()) return {};
    auto got = read(*v);
    if (!got) return got.error();
    out = T(std::move(got).value());
    return {};
}

template <typename T, typename F>
Status read_plain(const Value* v, T& out, F&& read) {
    if (v == nullptr) return {};
    auto got = read(*v);
    if (!got) return got.error();
    out = std::move(got).value();
    return {};
}

template <typename T>
std::map<std::string, T> to_map(std::vector<std::pair<std::string, T>> pairs) {
    return std::map<std::string, T>(std::make_move_iterator(pairs.begin()),
                                    std::make_move_iterator(pairs.end()));
}

Result<Probe> read_probe(const Value& v, Depth depth) {
    auto slots = json::record_fields(v, depth, "Probe", kProbeFields);
    if (!slots) return slots.error();
    const auto& f = *slots;
    if (f[0] == nullptr) return Error::other("missing field `base`" + json::where(v));
    Probe p;
    if (auto st = read_plain(f[0], p.base, json::read_string); !st) return st.error();
    if (auto st = read_optional(f[1], p.ms, json::read_u32); !st) return st.error();
    if (auto st = read_plain(f[2], p.err, json::read_string); !st) return st.error();
    return p;
}

Result<std::vector<Probe>> read_probes(const Value& v, Depth depth) {
    return json::read_list<Probe>(v, depth, "a sequence", read_probe);
}

using Ordered = nlohmann::ordered_json;

Ordered optional_json(const std::optional<std::string>& v) { return v ? Ordered(*v) : Ordered(); }
Ordered optional_json(const std::optional<bool>& v) { return v ? Ordered(*v) : Ordered(); }
Ordered optional_json(const std::optional<std::uint64_t>& v) { return v ? Ordered(*v) : Ordered(); }

Ordered probes_json(const std::vector<Probe>& probes) {
    Ordered out = Ordered::array();
    for (const Probe& p : probes) {
        Ordered one = Ordered::object();
        one["base"] = p.base;
        one["ms"] = p.ms ? Ordered(*p.ms) : Ordered();
        one["err"] = p.err;
        out.push_back(std::move(one));
    }
    return out;
}

template <typename T>
Ordered map_json(const std::map<std::string, T>& m) {
    Ordered out = Ordered::object();
    for (const auto& [key, value] : m) out[key] = value;  // std::map iterates in byte order
    return out;
}

std::optional<bool> optional_bool(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
}

}  // namespace

bool usage_stats_on(const Settings& s) { return s.usage_stats.value_or(true); }
bool lan_share_on(const Settings& s) { return s.lan_share.value_or(true); }
bool mute_mention_on(const Settings& s) { return s.mute_mention.value_or(false); }
bool close_quits_on(const Settings& s) { return s.close_quits.value_or(false); }

Result<Settings> parse_settings(std::string_view text) {
    auto root = json::parse(text);
    if (!root) return root.error();
    const Value& v = *root;
    auto slots = json::record_fields(v, Depth{}, "Settings", kSettingsFields);
    if (!slots) return slots.error();
    auto inner = Depth{}.enter(v);
    if (!inner) return inner.error();
    const Depth d = *inner;
    const auto& f = *slots;
    auto str = json::read_string;
    auto list = [d](const Value& x) { return json::read_string_list(x, d); };
    auto bools = [d](const Value& x) -> Result<std::map<std::string, bool>> {
        auto got = json::read_bool_map(x, d);
        if (!got) return got.error();
        return to_map(std::move(got).value());
    };
    auto strings = [d](const Value& x) -> Result<std::map<std::string, std::string>> {
        auto got = json::read_string_map(x, d);
        if (!got) return got.error();
        return to_map(std::move(got).value());
    };
    auto probes = [d](const Value& x) { return read_probes(x, d); };
    auto path = [](const Value& x) -> Result<std::filesystem::path> {
        auto got = json::read_string(x);
        if (!got) return got.error();
        return std::filesystem::path(std::move(got).value());
    };

    Settings s;
    Status steps[] = {
        read_optional(f[0], s.game_dir, path),
        read_optional(f[1], s.channel, str),
        read_plain(f[2], s.lang, str),
        read_plain(f[3], s.extra_mirror, str),
        read_optional(f[4], s.cache_mb, json::read_u64),
        read_plain(f[5], s.dismissed, list),
        read_plain(f[6], s.components, bools),
        read_plain(f[7], s.comp_options, bools),
        read_plain(f[8], s.comp_values, strings),
        read_optional(f[9], s.prev_channel, str),
        read_plain(f[10], s.last_mirror, str),
        read_plain(f[11], s.net_data, probes),
        read_plain(f[12], s.net_api, probes),
        read_optional(f[13], s.usage_stats, json::read_bool),
        read_optional(f[14], s.mute_mention, json::read_bool),
        read_optional(f[15], s.close_quits, json::read_bool),
        read_plain(f[16], s.ping_secret, str),
        read_plain(f[17], s.ping_day, json::read_u64),
        read_plain(f[18], s.fb_uid, str),
        read_plain(f[19], s.fb_name, str),
        read_optional(f[20], s.lan_share, json::read_bool),
        read_plain(f[21], s.hotkeys, strings),
        read_plain(f[22], s.c_token, str),
        read_plain(f[23], s.c_steam, str),
        read_plain(f[24], s.c_name, str),
        read_plain(f[25], s.c_avatar, str),
        read_plain(f[26], s.game_mode, str),
    };
    // The first error in declaration order refuses the whole file.
    for (const Status& st : steps) {
        if (!st) return st.error();
    }
    return s;
}

std::string settings_json(const Settings& s) {
    Ordered o = Ordered::object();
    if (s.game_dir && core::is_valid_utf8(s.game_dir->native())) {
        o["game_dir"] = s.game_dir->native();
    } else {
        o["game_dir"] = nullptr;
    }
    o["channel"] = optional_json(s.channel);
    o["lang"] = s.lang;
    o["extra_mirror"] = s.extra_mirror;
    o["cache_mb"] = optional_json(s.cache_mb);
    o["dismissed"] = s.dismissed;
    o["components"] = map_json(s.components);
    o["comp_options"] = map_json(s.comp_options);
    o["comp_values"] = map_json(s.comp_values);
    o["prev_channel"] = optional_json(s.prev_channel);
    o["last_mirror"] = s.last_mirror;
    o["net_data"] = probes_json(s.net_data);
    o["net_api"] = probes_json(s.net_api);
    o["usage_stats"] = optional_json(s.usage_stats);
    o["mute_mention"] = optional_json(s.mute_mention);
    o["close_quits"] = optional_json(s.close_quits);
    o["ping_secret"] = s.ping_secret;
    o["ping_day"] = s.ping_day;
    o["fb_uid"] = s.fb_uid;
    o["fb_name"] = s.fb_name;
    o["lan_share"] = optional_json(s.lan_share);
    o["hotkeys"] = map_json(s.hotkeys);
    o["c_token"] = s.c_token;
    o["c_steam"] = s.c_steam;
    o["c_name"] = s.c_name;
    o["c_avatar"] = s.c_avatar;
    o["game_mode"] = s.game_mode;
    // Texts read from JSON are valid UTF-8; should one arrive otherwise, a replacement character
    // keeps the file readable instead of failing the save.
    return o.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

Settings load_settings_from(const std::filesystem::path& folder) {
    auto bytes = platform::read_file(folder / kFileName);
    if (!bytes) return Settings{};
    auto parsed = parse_settings(*bytes);
    if (!parsed) return Settings{};
    return std::move(parsed).value();
}

Settings load_settings() { return load_settings_from(data_dir()); }

Status save_settings_to(const std::filesystem::path& folder, const Settings& s) {
    const std::filesystem::path file = folder / kFileName;
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found &&
        !ec) {
        auto bytes = platform::read_file(file);
        if (!bytes || !parse_settings(*bytes)) {
            // Start-up read this file as defaults; keep its bytes for the user before the rewrite
            // replaces them. The first damaged file is the one that held the real settings, so
            // an existing .bad is never replaced.
            log_if_failed("keeping the unreadable settings as " + std::string(kBadFileName),
                          platform::rename_no_replace(file, folder / kBadFileName));
        }
    }
    return platform::write_file_atomically(file, settings_json(s), 0600);
}

void save_settings(const Settings& s) { log_if_failed("saving the settings", save_settings_to(data_dir(), s)); }

void apply_setting(Settings& s, std::string_view key, const nlohmann::json& value) {
    if (key == "lang") {
        s.lang = value.is_string() ? value.get<std::string>() : std::string();
    } else if (key == "extra_mirror") {
        s.extra_mirror = value.is_string() ? value.get<std::string>() : std::string();
    } else if (key == "cache_mb") {
        // Only a whole number of zero or more; a float such as 5.0, a string or a bool unset it.
        if (value.is_number_unsigned()) {
            s.cache_mb = value.get<std::uint64_t>();
        } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
            s.cache_mb = static_cast<std::uint64_t>(value.get<std::int64_t>());
        } else {
            s.cache_mb.reset();
        }
    } else if (key == "dismiss") {
        if (value.is_string()) s.dismissed.push_back(value.get<std::string>());
    } else if (key == "usage_stats") {
        s.usage_stats = optional_bool(value);
    } else if (key == "close_quits") {
        s.close_quits = optional_bool(value);
    } else if (key == "mute_mention") {
        s.mute_mention = optional_bool(value);
    } else if (key == "lan_share") {
        s.lan_share = optional_bool(value);
    }
}

void set_setting(Settings& s, std::string_view key, const nlohmann::json& value) {
    apply_setting(s, key, value);
    save_settings(s);
}

}  // namespace tevra::app
