/*
 * Checks and routes the page's command calls. `invoke_command` refuses unknown names and hands the
 * rest to `dispatch_command`, which runs `read_and_run` either at once or as a task on the App's
 * worker pool. `read_and_run` first builds an `Args` with `read_args`, which checks each declared
 * member of the argument object against its `ArgKind` in table order, and only then calls the
 * handler through `run_handler`, which turns any exception into an error answer. The
 * `CommandTable` starts with every command's name, mode and argument list but no handlers, so
 * `set_handler` must fill each one before calls arrive.
 */
#include "app/commands/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "app/runtime/app.h"

namespace tevra::app {
namespace {

// How a JSON value is named in a type error, in the words of the JSON reader.
std::string describe(const nlohmann::json& v) {
    // The text follows the value's JSON type; strings are dumped with their quotes, so "a" becomes
    // string "a" and true becomes boolean `true`.
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        // Signed and unsigned integers share one wording, so -3 and 3 read as integer `-3` and
        // integer `3`.
        case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::string: return "string " + v.dump();
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

// For example, the number 5 checked as a string gives "invalid type: integer `5`, expected a
// string".
std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Checks one present, non-null-for-optional value against its kind; answers the reason on failure.
std::optional<std::string> check_kind(ArgKind kind, const nlohmann::json& v) {
    // Required and optional kinds share one check because `read_args` has already dropped absent
    // optionals. A null that reaches a required kind fails here: a null for Text gives "invalid
    // type: null, expected a string".
    switch (kind) {
        case ArgKind::Text:
        case ArgKind::OptText:
            if (!v.is_string()) return invalid_type(v, "a string");
            return std::nullopt;
        case ArgKind::Bool:
        case ArgKind::OptBool:
            if (!v.is_boolean()) return invalid_type(v, "a boolean");
            return std::nullopt;
        case ArgKind::Number:
        case ArgKind::OptNumber:
            // A parsed non-negative integer is stored as unsigned, but a value built in code as a
            // signed 5 is not, hence the second branch; -1 gives "invalid value: integer `-1`,
            // expected u64", and 1.5 gives a floating point type error.
            if (v.is_number_unsigned()) return std::nullopt;
            if (v.is_number_integer()) {
                if (v.get<std::int64_t>() >= 0) return std::nullopt;
                return "invalid value: integer `" + v.dump() + "`, expected u64";
            }
            return invalid_type(v, "u64");
        // Any value passes, including null for a required Json argument, since only optional kinds
        // treat null as absent.
        case ArgKind::Json:
        case ArgKind::OptJson: return std::nullopt;
        case ArgKind::TextList:
            if (!v.is_array()) return invalid_type(v, "a sequence");
            // The first non-string element is reported, so ["a", 3] fails with "invalid type:
            // integer `3`, expected a string".
            for (const auto& item : v) {
                if (!item.is_string()) return invalid_type(item, "a string");
            }
            return std::nullopt;
        case ArgKind::TextMap:
            if (!v.is_object()) return invalid_type(v, "a map");
            // JSON object keys are always strings, so only the values need checking.
            for (const auto& [k, item] : v.items()) {
                if (!item.is_string()) return invalid_type(item, "a string");
            }
            return std::nullopt;
    }
    // Reached only by a kind value outside the listed enumerators, which then passes unchecked.
    return std::nullopt;
}

// The four Opt kinds are the only optional ones; TextList and TextMap are always required.
bool is_optional(ArgKind kind) {
    return kind == ArgKind::OptText || kind == ArgKind::OptBool || kind == ArgKind::OptNumber ||
           kind == ArgKind::OptJson;
}

// Runs a handler and turns an escaped exception into an error answer.
Answer run_handler(const CommandSpec& spec, App& app, const Args& args) {
    // Only a table built without `make_command_table` (a test's) can get here.
    if (!spec.handler) return Error::other("command " + std::string(spec.name) + " has no handler");
    // The logic_error thrown by an `Args` accessor for an undeclared or wrongly typed key is
    // caught here too, giving for example "command open_url failed: argument `url` was not read".
    try {
        return spec.handler(app, args);
    } catch (const std::exception& e) {
        return Error::other("command " + std::string(spec.name) + " failed: " + e.what());
    } catch (...) {
        // An exception not derived from std::exception carries no message, so only the command's
        // name is reported.
        return Error::other("command " + std::string(spec.name) + " failed");
    }
}

// Reading comes first, so a handler never sees arguments that failed their check.
Answer read_and_run(const CommandSpec& spec, App& app, const nlohmann::json& raw) {
    auto args = read_args(spec, raw);
    if (!args) return args.error();
    return run_handler(spec, app, *args);
}

// The message names the key and the misuse, e.g. "argument `url` is not a text".
[[noreturn]] void logic_error(std::string_view key, const char* what) {
    throw std::logic_error("argument `" + std::string(key) + "` " + what);
}

}  // namespace

// ---- Args ----

const nlohmann::json* Args::find(std::string_view key) const {
    // The map's std::less<> comparator lets a string_view key be looked up without building a
    // std::string.
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

const nlohmann::json& Args::get(std::string_view key) const {
    const nlohmann::json* v = find(key);
    // A key that was never stored throws here, and that includes an absent optional; the opt_
    // accessors call `find` first so they answer nullopt instead.
    if (v == nullptr) logic_error(key, "was not read");
    return *v;
}

void Args::put(std::string_view key, nlohmann::json value) {
    // If the same key were declared twice, the later value would replace the earlier one.
    values_.insert_or_assign(std::string(key), std::move(value));
}

const std::string& Args::text(std::string_view key) const {
    const nlohmann::json& v = get(key);
    if (!v.is_string()) logic_error(key, "is not a text");
    // The reference points into the stored JSON value and stays valid only as long as this Args
    // object does.
    return v.get_ref<const std::string&>();
}

bool Args::boolean(std::string_view key) const {
    const nlohmann::json& v = get(key);
    if (!v.is_boolean()) logic_error(key, "is not a bool");
    return v.get<bool>();
}

std::uint64_t Args::number(std::string_view key) const {
    const nlohmann::json& v = get(key);
    // is_number_integer is true for both signed and unsigned values; `read_args` has already
    // refused negatives, so the conversion keeps the number unchanged.
    if (!v.is_number_integer()) logic_error(key, "is not a number");
    return v.get<std::uint64_t>();
}

// TextMap arguments have no accessor of their own and are read through this one as raw JSON.
const nlohmann::json& Args::json(std::string_view key) const { return get(key); }

std::vector<std::string> Args::text_list(std::string_view key) const {
    const nlohmann::json& v = get(key);
    if (!v.is_array()) logic_error(key, "is not a list");
    // Builds a new vector of copies of the strings; the element types were already checked in
    // `read_args`.
    return v.get<std::vector<std::string>>();
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) return std::nullopt;
    // A present value of the wrong type still throws through `text`, as it does for the required
    // accessor.
    return text(key);
}

std::optional<bool> Args::opt_bool(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    return boolean(key);
}

std::optional<std::uint64_t> Args::opt_number(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    return number(key);
}

std::optional<nlohmann::json> Args::opt_json(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) return std::nullopt;
    // Answers a copy of the stored value, unlike `json`, which answers a reference.
    return *v;
}

// ---- reading ----

Result<Args> read_args(const CommandSpec& spec, const nlohmann::json& raw) {
    // A null argument object is read as this shared empty object, so a command whose arguments are
    // all optional accepts null.
    static const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& obj = raw.is_null() ? empty : raw;
    Args out;
    for (const ArgSpec& arg : spec.args) {
        auto fail = [&](const std::string& reason) {
            return Error::other("invalid args `" + std::string(arg.key) + "` for command `" +
                                std::string(spec.name) + "`: " + reason);
        };
        // The shape check sits inside the loop, so a non-object fails only for a command that
        // declares arguments and is reported under the first key; get_status accepts [1], while
        // open_url with [1] gives "invalid args `url` for command `open_url`: invalid type:
        // sequence, expected a map".
        if (!obj.is_object()) return fail(invalid_type(obj, "a map"));
        auto it = obj.find(arg.key);
        // A missing member is always absent; a null member is absent only for an optional kind.
        bool absent = it == obj.end() || (is_optional(arg.kind) && it->is_null());
        if (absent) {
            if (is_optional(arg.kind)) continue;
            // For open_url called with {}, this gives "invalid args `url` for command `open_url`:
            // command open_url missing required key url".
            return fail("command " + std::string(spec.name) + " missing required key " +
                        std::string(arg.key));
        }
        if (auto reason = check_kind(arg.kind, *it)) return fail(*reason);
        // Only declared keys are copied, so extra members in the call's object are ignored.
        out.put(arg.key, *it);
    }
    return out;
}

// ---- routing ----

bool dispatch_command(App& app, const CommandTable& table, std::string_view name,
                      const nlohmann::json& args, Reply reply) {
    // A name missing from the table leaves `reply` uncalled, and the caller learns this only from
    // the false result.
    const CommandSpec* spec = table.find(name);
    if (spec == nullptr) return false;
    // A synchronous command replies on this thread before the function returns.
    if (spec->mode == CommandMode::Sync) {
        reply(read_and_run(*spec, app, args));
        return true;
    }
    // The task owns its copy of the arguments and the reply; the spec lives in the table.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    app.workers().submit(
        [spec, &app, args, shared_reply] { (*shared_reply)(read_and_run(*spec, app, args)); });
    return true;
}

void invoke_command(App& app, const CommandTable& table, std::string_view name,
                    const nlohmann::json& args, Reply reply) {
    // `reply` is moved only when the command exists, so it is still ours when it does not.
    if (table.find(name) == nullptr) {
        // For example, an unknown name "foo" is answered with "Command foo not found".
        reply(Error::other("Command " + std::string(name) + " not found"));
        return;
    }
    // The name was found just above, so this call always returns true and replies either now or
    // later.
    dispatch_command(app, table, name, args, std::move(reply));
}

// ---- the table ----

const CommandSpec* CommandTable::find(std::string_view name) const {
    // A linear scan with exact, case-sensitive comparison; the first command with the name wins.
    for (const auto& c : commands_) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

void CommandTable::set_handler(std::string_view name, CommandHandler handler) {
    for (auto& c : commands_) {
        if (c.name == name) {
            c.handler = std::move(handler);
            return;
        }
    }
    // The %.*s form is used because a string_view's data need not end in a NUL.
    std::fprintf(stderr, "set_handler: no command named %.*s\n", static_cast<int>(name.size()),
                 name.data());
    // Aborting, rather than returning, stops a misspelt registration at start-up.
    std::abort();
}

Status CommandTable::check_every_handler_set() const {
    std::string missing;
    for (const auto& c : commands_) {
        if (c.handler) continue;
        // Names are joined in table order, e.g. "commands without a handler: play, c_api".
        if (!missing.empty()) missing += ", ";
        missing += c.name;
    }
    // An empty Status means every command has a handler.
    if (missing.empty()) return {};
    return Error::other("commands without a handler: " + missing);
}

// Every entry's handler is left empty for `set_handler`. The order of an entry's arguments is the
// order in which `read_args` checks them, and so decides which error is reported first.
CommandTable::CommandTable() {
    using K = ArgKind;
    // S and A are short aliases for the two modes, used only in the list below.
    constexpr auto S = CommandMode::Sync;
    constexpr auto A = CommandMode::Async;
    commands_ = {
        {"get_status", S, {}, {}},
        {"refresh", A, {}, {}},
        {"net_status", S, {}, {}},
        {"net_check", A, {}, {}},
        {"set_setting", S, {{"key", K::Text}, {"value", K::Json}}, {}},
        {"set_tray_labels", S, {{"open", K::Text}, {"quit", K::Text}}, {}},
        {"open_url", S, {{"url", K::Text}}, {}},
        {"start_update", S, {{"repair", K::Bool}, {"componentsOnly", K::OptBool}}, {}},
        {"switch_to", S, {{"id", K::Text}}, {}},
        {"set_channel", S, {{"id", K::Text}}, {}},
        {"cancel_update", S, {}, {}},
        {"launcher_check", A, {}, {}},
        {"launcher_install", A, {}, {}},
        {"play", S, {}, {}},
        {"set_component", S, {{"id", K::Text}, {"on", K::Bool}}, {}},
        {"set_comp_option", S, {{"comp", K::Text}, {"opt", K::Text}, {"on", K::Bool}}, {}},
        {"set_comp_value", S, {{"comp", K::Text}, {"opt", K::Text}, {"value", K::Text}}, {}},
        {"clean_junk", S, {}, {}},
        {"pick_game_dir", A, {}, {}},
        {"open_game_dir", S, {}, {}},
        {"set_game_mode", S, {{"mode", K::Text}}, {}},
        {"hotkeys_get", S, {}, {}},
        {"hotkeys_save", S, {{"changes", K::TextMap}, {"grid", K::Bool}}, {}},
        {"hotkeys_reset", S, {}, {}},
        {"uninstall_tevra", S, {}, {}},
        {"relic_probe", A, {}, {}},
        {"game_net_check", A, {}, {}},
        {"nettest_run", A, {{"mode", K::Text}, {"vpn", K::Bool}}, {}},
        {"nettest_cancel", S, {}, {}},
        {"nettest_history", S, {}, {}},
        {"nq_api", A, {{"verb", K::Text}, {"body", K::OptJson}}, {}},
        {"send_logs", A, {{"who", K::Text}, {"what", K::OptText}}, {}},
        {"fb_info", S, {}, {}},
        {"fb_set_name", S, {{"name", K::Text}}, {}},
        {"fb_send", A, {{"text", K::Text}, {"images", K::TextList}}, {}},
        {"fb_thread", A, {}, {}},
        {"events_get", A, {}, {}},
        {"c_status", S, {}, {}},
        {"c_login", A, {}, {}},
        {"c_login_local", A, {}, {}},
        {"c_login_cancel", S, {}, {}},
        {"c_logout", S, {}, {}},
        {"c_api", A, {{"path", K::Text}, {"body", K::OptJson}}, {}},
        {"c_stream_up", S, {}, {}},
        {"mm_live", A, {}, {}},
        {"rooms_live", A, {}, {}},
        {"room_join",
         S,
         {{"id", K::Number},
          {"name", K::Text},
          {"wait", K::OptNumber},
          {"leave", K::OptBool},
          {"game", K::OptText}},
         {}},
        {"room_join_probe", A, {}, {}},
        {"room_join_cancel", A, {}, {}},
        {"room_link_take", S, {}, {}},
        {"live_watch",
         S,
         {{"id", K::Text}, {"game", K::OptText}, {"base", K::OptText}, {"wait", K::OptNumber}},
         {}},
        {"live_watch_probe", A, {}, {}},
        {"live_watch_cancel", A, {}, {}},
        {"lroom_list", A, {{"what", K::OptText}, {"game", K::OptText}}, {}},
        {"lroom_api", A, {{"verb", K::Text}, {"body", K::OptJson}}, {}},
        {"lroom_pings", A, {}, {}},
        {"lroom_probe", A, {}, {}},
        {"lroom_launch", S, {{"ticket", K::Json}, {"wait", K::OptNumber}}, {}},
        {"lroom_launch_cancel", A, {{"room", K::Text}}, {}},
    };
}

}  // namespace tevra::app
