/*
 * Reads and writes the user's settings record as JSON through one table, `kMembers`, which pairs
 * each field with its name in the file, a reader and a writer. `parse_settings` asks
 * `json::record_fields` for one slot per table name, in table order, then runs the reader of each
 * present slot into a default record. `settings_json` runs every writer in that same order into an
 * ordered object, so the file keeps the table's key order. Loading falls back to defaults on any
 * failure; saving first keeps an unreadable file as settings.json.bad and then rewrites
 * atomically. `apply_setting` maps the page's changes onto fields without saving.
 */
#include "app/runtime/settings.h"

#include <iterator>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/runtime/data_folder.h"
#include "base/json_read.h"
#include "base/strict_json.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

using json::Depth;
using json::Value;

constexpr const char* kFileName = "settings.json";
constexpr const char* kBadFileName = "settings.json.bad";

// The order here fixes the slot indexes read_probe uses: 0 is base, 1 is ms, 2 is err.
const std::vector<std::string_view> kProbeFields = {"base", "ms", "err"};

// Reads an optional field: null is none, anything else goes through `read`.
template <typename T, typename F>
Status read_optional(const Value* v, std::optional<T>& out, F&& read) {
    // A missing field and a JSON null both leave `out` as it was; any other value goes through
    // `read` and is wrapped into the optional.
    if (v == nullptr || v->is_null()) return {};
    auto got = read(*v);
    if (!got) return got.error();
    out = T(std::move(got).value());
    return {};
}

template <typename T, typename F>
Status read_plain(const Value* v, T& out, F&& read) {
    // Only a missing field keeps the default; a present null is handed to `read`, which decides
    // whether it is accepted.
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
    // base is the only required field; a missing ms stays none and a missing err keeps the Probe's
    // default.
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

Ordered probes_json(const std::vector<Probe>& probes) {
    // Every probe writes all three keys in the order base, ms, err, with a missing ms written as
    // null so that read_optional takes it back as none.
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

// Any value that is not a boolean, null included, gives none, which unsets the switch so that its
// *_on default applies.
std::optional<bool> optional_bool(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
}

// The readers of the members' values, all of one shape so that the table below can name them.
Result<std::string> read_text(const Value& v, Depth) { return json::read_string(v); }
Result<bool> read_flag(const Value& v, Depth) { return json::read_bool(v); }
Result<std::uint64_t> read_count(const Value& v, Depth) { return json::read_u64(v); }
// The path is made from the text exactly as read, with no checks on the folder itself.
Result<std::filesystem::path> read_path(const Value& v, Depth) {
    auto got = json::read_string(v);
    if (!got) return got.error();
    return std::filesystem::path(std::move(got).value());
}
Result<std::vector<std::string>> read_texts(const Value& v, Depth d) {
    return json::read_string_list(v, d);
}
Result<std::map<std::string, bool>> read_flag_map(const Value& v, Depth d) {
    // read_bool_map gives pairs; to_map turns them into the ordered map the record stores.
    auto got = json::read_bool_map(v, d);
    if (!got) return got.error();
    return to_map(std::move(got).value());
}
Result<std::map<std::string, std::string>> read_text_map(const Value& v, Depth d) {
    auto got = json::read_string_map(v, d);
    if (!got) return got.error();
    return to_map(std::move(got).value());
}

// The writers of the members' values.
Ordered value_json(const std::string& v) { return v; }
Ordered value_json(bool v) { return v; }
Ordered value_json(std::uint64_t v) { return v; }
Ordered value_json(const std::vector<std::string>& v) { return v; }
Ordered value_json(const std::vector<Probe>& v) { return probes_json(v); }
// A folder name that is not UTF-8 cannot be written as JSON text: it is saved as none.
Ordered value_json(const std::filesystem::path& v) {
    // A path whose native bytes are not valid UTF-8 is written as null, so reading the file back
    // leaves game_dir as none.
    return base::is_valid_utf8(v.native()) ? Ordered(v.native()) : Ordered();
}
template <typename T>
Ordered value_json(const std::map<std::string, T>& m) {
    return map_json(m);
}
template <typename T>
Ordered value_json(const std::optional<T>& v) {
    // An unset optional is written as null, which the member's reader takes back as none.
    return v ? value_json(*v) : Ordered();
}

// One member of the record: its name in the file, how its value is read and how it is written.
// A member the file leaves out keeps its default, the initial value in settings.h; an optional
// member also reads null as none.
struct MemberRule {
    // The name must match the one record_fields is asked for, since the slots are found by these
    // names.
    std::string_view name;
    // Plain function pointers, not std::function, so that the whole table can be constexpr.
    Status (*read)(const Value& value, Depth depth, Settings& s);
    Ordered (*write)(const Settings& s);
};

// The member's type without const or reference, for example std::optional<std::string> for
// &Settings::channel.
template <auto Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<Settings&>().*Field)>;

template <typename T>
constexpr bool kIsOptional = false;
template <typename T>
constexpr bool kIsOptional<std::optional<T>> = true;

// Field and Read are template arguments, so neither lambda captures anything, and both convert to
// the plain function pointers MemberRule holds.
template <auto Field, auto Read>
constexpr MemberRule member(std::string_view name) {
    return {name,
            [](const Value& v, Depth d, Settings& s) -> Status {
                if constexpr (kIsOptional<FieldType<Field>>) {
                    // For an optional field, null returns early and leaves the fresh record's
                    // none; for any other field, null goes on to Read.
                    if (v.is_null()) return {};
                }
                auto got = Read(v, d);
                if (!got) return got.error();
                // Wraps the value read in the field's own type, for example a bool into
                // std::optional<bool> for usage_stats.
                s.*Field = FieldType<Field>(std::move(got).value());
                return {};
            },
            [](const Settings& s) { return value_json(s.*Field); }};
}

// Every member once, in the order the file lists them; the first error in this order refuses
// the whole file.
constexpr MemberRule kMembers[] = {
    member<&Settings::game_dir, read_path>("game_dir"),
    member<&Settings::channel, read_text>("channel"),
    member<&Settings::lang, read_text>("lang"),
    member<&Settings::extra_mirror, read_text>("extra_mirror"),
    member<&Settings::cache_mb, read_count>("cache_mb"),
    member<&Settings::dismissed, read_texts>("dismissed"),
    member<&Settings::components, read_flag_map>("components"),
    member<&Settings::comp_options, read_flag_map>("comp_options"),
    member<&Settings::comp_values, read_text_map>("comp_values"),
    member<&Settings::prev_channel, read_text>("prev_channel"),
    member<&Settings::last_mirror, read_text>("last_mirror"),
    member<&Settings::net_data, read_probes>("net_data"),
    member<&Settings::net_api, read_probes>("net_api"),
    member<&Settings::usage_stats, read_flag>("usage_stats"),
    member<&Settings::mute_mention, read_flag>("mute_mention"),
    member<&Settings::close_quits, read_flag>("close_quits"),
    member<&Settings::ping_secret, read_text>("ping_secret"),
    member<&Settings::ping_day, read_count>("ping_day"),
    member<&Settings::fb_uid, read_text>("fb_uid"),
    member<&Settings::fb_name, read_text>("fb_name"),
    member<&Settings::lan_share, read_flag>("lan_share"),
    member<&Settings::hotkeys, read_text_map>("hotkeys"),
    member<&Settings::c_token, read_text>("c_token"),
    member<&Settings::c_steam, read_text>("c_steam"),
    member<&Settings::c_name, read_text>("c_name"),
    member<&Settings::c_avatar, read_text>("c_avatar"),
    member<&Settings::game_mode, read_text>("game_mode"),
};

const std::vector<std::string_view>& member_names() {
    // Built once, in kMembers order, because slot i from record_fields must belong to kMembers[i];
    // C++ makes this static initialisation safe when it first runs on several threads at once.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const MemberRule& m : kMembers) out.push_back(m.name);
        return out;
    }();
    return names;
}

}  // namespace

// Unset, usage stats and LAN sharing count as on, while mute_mention and close_quits count as off.
bool usage_stats_on(const Settings& s) { return s.usage_stats.value_or(true); }
bool lan_share_on(const Settings& s) { return s.lan_share.value_or(true); }
bool mute_mention_on(const Settings& s) { return s.mute_mention.value_or(false); }
bool close_quits_on(const Settings& s) { return s.close_quits.value_or(false); }

Result<Settings> parse_settings(std::string_view text) {
    auto root = json::parse(text);
    if (!root) return root.error();
    const Value& v = *root;
    auto slots = json::record_fields(v, Depth{}, "Settings", member_names());
    if (!slots) return slots.error();
    // Entering the root object can fail; that error is returned before any member is read, and the
    // members get the depth one level inside.
    auto inner = Depth{}.enter(v);
    if (!inner) return inner.error();
    Settings s;
    for (std::size_t i = 0; i < std::size(kMembers); ++i) {
        const Value* value = (*slots)[i];
        // A member the file leaves out keeps the default from settings.h.
        if (value == nullptr) continue;
        // The first member in table order that fails refuses the whole file; a partly filled
        // record is never returned.
        if (Status read = kMembers[i].read(*value, *inner, s); !read) return read.error();
    }
    return s;
}

std::string settings_json(const Settings& s) {
    Ordered o = Ordered::object();
    // Every member is written, unset optionals as null, so each save writes the complete record.
    for (const MemberRule& m : kMembers) o[std::string(m.name)] = m.write(s);
    // Texts read from JSON are valid UTF-8; should one arrive otherwise, a replacement character
    // keeps the file readable instead of failing the save.
    return o.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

Settings load_settings_from(const std::filesystem::path& folder) {
    auto bytes = platform::read_file(folder / kFileName);
    // Any failure gives the default record, with no report and no change to the file.
    if (!bytes) return Settings{};
    auto parsed = parse_settings(*bytes);
    if (!parsed) return Settings{};
    return std::move(parsed).value();
}

Settings load_settings() { return load_settings_from(data_dir()); }

Status save_settings_to(const std::filesystem::path& folder, const Settings& s) {
    const std::filesystem::path file = folder / kFileName;
    std::error_code ec;
    // symlink_status looks at the name itself without following a link, so a link also counts as
    // present; an error from this check skips the keep step and goes straight to the write.
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found &&
        !ec) {
        auto bytes = platform::read_file(file);
        // The file is read and parsed again here instead of relying on the start-up read, so a
        // file that has since become valid is not moved aside.
        if (!bytes || !parse_settings(*bytes)) {
            // Start-up read this file as defaults; keep its bytes for the user before the rewrite
            // replaces them. The first damaged file is the one that held the real settings, so
            // an existing .bad is never replaced.
            log_if_failed("keeping the unreadable settings as " + std::string(kBadFileName),
                          platform::rename_no_replace(file, folder / kBadFileName));
        }
    }
    // The write goes ahead even when keeping the old bytes failed, for instance because a .bad
    // file already exists.
    return platform::write_file_atomically(file, settings_json(s), 0600);
}

void save_settings(const Settings& s) {
    // The result is only logged; the caller never sees whether the save worked.
    log_if_failed("saving the settings", save_settings_to(data_dir(), s));
}

void apply_setting(Settings& s, std::string_view key, const nlohmann::json& value) {
    if (key == "lang") {
        s.lang = base::text_or_empty(value);
    } else if (key == "extra_mirror") {
        s.extra_mirror = base::text_or_empty(value);
    } else if (key == "cache_mb") {
        // Only a whole number of zero or more; a float such as 5.0, a string or a bool unset it.
        s.cache_mb = base::unsigned_of(value);
    } else if (key == "dismiss") {
        // A string is appended even if it is already listed, so a text dismissed twice is stored
        // twice; a non-string is ignored.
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
    // The save follows even when the key is unknown and nothing changed, rewriting the file with
    // the record as it stands.
    apply_setting(s, key, value);
    save_settings(s);
}

}  // namespace tevra::app
