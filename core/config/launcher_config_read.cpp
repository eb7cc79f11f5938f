// Readers of launcher.json's records on top of the strict JSON reader. Each record is described
// once as a table of (member name, field, value reader); the table order is the declaration
// order that the array form follows.
#include <functional>

#include "base/strict_json.h"
#include "core/config/launcher_config.h"

namespace tevra::core {
namespace {

using json::Depth;
using json::Value;

// One member of a record's table: the JSON member name and a type-erased step that reads the
// member's value and stores it into the record, or returns the read error and leaves the field
// unchanged.
template <typename Record>
struct Field {
    std::string_view name;
    std::function<Status(Record&, const Value&, Depth)> read;
};

// Builds a Field from a pointer to member and a value reader returning Result<T>, T being the
// member's own type, so a reader of the wrong type fails to compile. The member pointer and the
// reader are captured by value, so the Field outlives the call that made it.
template <typename Record, typename T, typename Read>
Field<Record> field(std::string_view name, T Record::*member, Read read) {
    return {name, [member, read](Record& record, const Value& v, Depth depth) -> Status {
                Result<T> got = read(v, depth);
                if (!got) return got.error();
                // Moves the read value out and replaces whatever the start record held, including
                // a built-in default.
                record.*member = std::move(got).value();
                return {};
            }};
}

// Pairs a record's name with its field table and reads JSON values into that record type; one
// instance per record type is kept as a function-local static below.
template <typename Record>
class RecordReader {
public:
    RecordReader(std::string_view struct_name, std::vector<Field<Record>> fields)
        : struct_name_(struct_name), fields_(std::move(fields)) {
        // The name list keeps the order of fields_, because read_record hands back a matched
        // member as an index into this list and that index picks the Field to run.
        for (const auto& f : fields_) names_.push_back(f.name);
    }

    // Reads `v` over `start`: members the JSON gives replace the start's values.
    Result<Record> read(const Value& v, Depth depth, Record start) const {
        // `start` is a by-value copy, so each call fills its own record; when a member's read
        // fails, its error is returned and the partly filled record is dropped.
        Status st = json::read_record(v, depth, struct_name_, names_,
                                      [&](std::size_t i, const Value& member, Depth inner) {
                                          return fields_[i].read(start, member, inner);
                                      });
        if (!st) return st.error();
        return start;
    }

private:
    // Views of the string literals given in the tables below, which live for the whole program.
    std::string_view struct_name_;
    std::vector<Field<Record>> fields_;
    std::vector<std::string_view> names_;
};

// --- Value readers: (value, depth) -> Result<T> ---

Result<std::string> text(const Value& v, Depth) { return json::read_string(v); }
// Scalar readers ignore the depth: a bool, string or number adds no nesting.
Result<bool> boolean(const Value& v, Depth) { return json::read_bool(v); }
Result<std::uint32_t> u32(const Value& v, Depth) { return json::read_u32(v); }
Result<std::vector<std::string>> text_list(const Value& v, Depth depth) {
    return json::read_string_list(v, depth);
}

// JSON null gives an empty optional, the same as a left-out member; any other value must read as a
// signed 64-bit integer. For example, null and a missing "order" both leave Component::order
// empty.
Result<std::optional<std::int64_t>> optional_i64(const Value& v, Depth) {
    if (v.is_null()) return std::optional<std::int64_t>();
    auto n = json::read_i64(v);
    if (!n) return n.error();
    return std::optional<std::int64_t>(*n);
}

// Copies the string pairs into a std::map, which orders the keys by byte value for writing back.
Result<std::map<std::string, std::string>> text_map(const Value& v, Depth depth) {
    auto pairs = json::read_string_map(v, depth);
    if (!pairs) return pairs.error();
    return std::map<std::string, std::string>(pairs->begin(), pairs->end());
}

// Turns a reader of one T into a reader of a JSON list of T, each item read by `read`; the result
// serves as a field's value reader.
template <typename T, typename Read>
auto list_of(Read read) {
    return [read](const Value& v, Depth depth) {
        return json::read_list<T>(v, depth, "a sequence", read);
    };
}

// Wraps a reader so that JSON null gives an empty optional. A left-out member keeps the record's
// default, which is empty for every optional field here, so null and absent read the same. Any
// other value must read fully as T.
template <typename T, typename Read>
auto optional_of(Read read) {
    return [read](const Value& v, Depth depth) -> Result<std::optional<T>> {
        if (v.is_null()) return std::optional<T>();
        Result<T> got = read(v, depth);
        if (!got) return got.error();
        return std::optional<T>(std::move(got).value());
    };
}

// Arrays and objects that are read count towards the depth limit even when they turn out not to
// fit: a value is taken whole before its form is decided.
Status check_nesting(const Value& v, Depth depth) {
    // Strings, numbers, booleans and null add no level, so they end the walk at once.
    if (v.kind != Value::Kind::Array && v.kind != Value::Kind::Object) return {};
    // enter gives the depth one level further in, or an error once the limit is passed; every item
    // and member is then checked at that inner depth.
    auto inner = depth.enter(v);
    if (!inner) return inner.error();
    for (const Value& item : v.items) {
        if (auto st = check_nesting(item, *inner); !st) return st;
    }
    for (const auto& [key, member] : v.members) {
        if (auto st = check_nesting(member, *inner); !st) return st;
    }
    return {};
}

// Reads a Text in three forms: null gives the empty Text, a string gives the plain form, and an
// object whose members are all strings gives the by-language form. For example,
// {"en":"Play","de":"Spielen"} keeps both, with "de" first. Anything else, such as a number, an
// array or {"en":1}, is refused with the one error below.
Result<Text> read_text(const Value& v, Depth depth) {
    if (v.is_null()) return Text();
    if (v.kind == Value::Kind::String) return Text::plain(v.text);
    // Runs before the form test, so for a too-deep array or object the depth error wins over the
    // mismatch error.
    if (auto st = check_nesting(v, depth); !st) return st.error();
    if (v.kind == Value::Kind::Object) {
        Text::ByLanguage texts;
        bool all_strings = true;
        for (const auto& [code, member] : v.members) {
            // One non-string member, even after valid ones, rejects the whole object.
            if (member.kind != Value::Kind::String) {
                all_strings = false;
                break;
            }
            texts[code] = member.text;  // a repeated code: the later text wins
        }
        if (all_strings) return Text::by_language(std::move(texts));
    }
    return Error::other("data did not match any variant of untagged enum Text" + json::where(v));
}

// An events entry as a plain JSON value: object members in byte order, a repeated member's
// later value winning.
Result<nlohmann::json> any_value(const Value& v, Depth depth) {
    // Converts every kind one to one. Only numbers can fail on their own; arrays and objects fail
    // through the depth limit or a failing element.
    switch (v.kind) {
        case Value::Kind::Null: return nlohmann::json(nullptr);
        case Value::Kind::Bool: return nlohmann::json(v.boolean);
        case Value::Kind::String: return nlohmann::json(v.text);
        case Value::Kind::Number: {
            // v.text holds the number as written; nlohmann parses it again with exceptions turned
            // off, so an unrepresentable number comes back discarded instead of throwing.
            nlohmann::json number = nlohmann::json::parse(v.text, nullptr, false);
            if (number.is_discarded()) {
                return Error::other("number out of range" + json::where(v));
            }
            return number;
        }
        case Value::Kind::Array: {
            // Each array or object level costs one step of depth, so deep event data is refused
            // like any other deep value.
            auto inner = depth.enter(v);
            if (!inner) return inner.error();
            nlohmann::json out = nlohmann::json::array();
            for (const Value& item : v.items) {
                auto one = any_value(item, *inner);
                if (!one) return one.error();
                out.push_back(std::move(one).value());
            }
            return out;
        }
        case Value::Kind::Object: {
            auto inner = depth.enter(v);
            if (!inner) return inner.error();
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [key, member] : v.members) {
                auto one = any_value(member, *inner);
                if (!one) return one.error();
                out[key] = std::move(one).value();
            }
            return out;
        }
    }
    return nlohmann::json();
}

// null gives no list at all. An array, even [], gives a list whose entries are converted by
// any_value, and one failing entry refuses the whole configuration.
Result<std::optional<std::vector<nlohmann::json>>> events_list(const Value& v, Depth depth) {
    if (v.is_null()) return std::optional<std::vector<nlohmann::json>>();
    auto list = json::read_list<nlohmann::json>(v, depth, "a sequence", any_value);
    if (!list) return list.error();
    return std::optional<std::vector<nlohmann::json>>(std::move(list).value());
}

// --- Records ---

Result<OptionChoice> read_option_choice(const Value& v, Depth depth) {
    // The table is built once, on the first call, by the language's thread-safe static
    // initialization, and is only read afterwards; the same pattern holds for every record reader
    // below.
    static const RecordReader<OptionChoice> reader(
        "OptionChoice", {
                            field("value", &OptionChoice::value, text),
                            field("name", &OptionChoice::name, read_text),
                        });
    // Starts from an empty record, so a left-out value or name stays empty.
    return reader.read(v, depth, {});
}

Result<ComponentOption> read_component_option(const Value& v, Depth depth) {
    static const RecordReader<ComponentOption> reader(
        "ComponentOption",
        {
            field("id", &ComponentOption::id, text),
            field("name", &ComponentOption::name, read_text),
            field("ini", &ComponentOption::ini, text),
            field("section", &ComponentOption::section, text),
            field("key", &ComponentOption::key, text),
            field("default", &ComponentOption::default_, boolean),
            field("group", &ComponentOption::group, read_text),
            field("on", &ComponentOption::on, text),
            field("off", &ComponentOption::off, text),
            field("choices", &ComponentOption::choices, list_of<OptionChoice>(read_option_choice)),
            field("default_value", &ComponentOption::default_value, text),
        });
    // Left-out members keep their empty values: default false, no choices, empty texts.
    return reader.read(v, depth, {});
}

Result<Component> read_component(const Value& v, Depth depth) {
    // One list reader serves both options and settings, which share the ComponentOption form.
    static const auto options = list_of<ComponentOption>(read_component_option);
    static const RecordReader<Component> reader(
        "Component", {
                         field("id", &Component::id, text),
                         field("name", &Component::name, read_text),
                         field("description", &Component::description, read_text),
                         field("version", &Component::version, text),
                         field("default", &Component::default_, boolean),
                         field("home", &Component::home, boolean),
                         field("category", &Component::category, text),
                         field("order", &Component::order, optional_i64),
                         field("inject", &Component::inject, text),
                         field("options", &Component::options, options),
                         field("settings", &Component::settings, options),
                         field("conflicts", &Component::conflicts, text_list),
                         field("games", &Component::games, text_list),
                     });
    return reader.read(v, depth, {});
}

Result<Channel> read_channel(const Value& v, Depth depth) {
    static const RecordReader<Channel> reader(
        "Channel", {
                       field("id", &Channel::id, text),
                       field("name", &Channel::name, read_text),
                       field("version", &Channel::version, text),
                       field("description", &Channel::description, read_text),
                       field("default", &Channel::default_, boolean),
                       field("badge", &Channel::badge, read_text),
                       field("archive", &Channel::archive, boolean),
                       field("exe", &Channel::exe, text),
                       field("args", &Channel::args, text_list),
                   });
    return reader.read(v, depth, {});
}

Result<GameInfo> read_game_info(const Value& v, Depth depth) {
    static const RecordReader<GameInfo> reader(
        "GameInfo", {
                        field("steam_appid", &GameInfo::steam_appid, u32),
                        field("name", &GameInfo::name, text),
                        field("folder", &GameInfo::folder, text),
                        field("marker", &GameInfo::marker, text),
                        field("store_url", &GameInfo::store_url, text),
                        field("web_store_url", &GameInfo::web_store_url, text),
                        field("requirements", &GameInfo::requirements, read_text),
                    });
    // Starts from the built-in game, so an object giving only "name" keeps the built-in app id,
    // folder, marker and store links, while requirements stays empty.
    return reader.read(v, depth, default_game_info());
}

Result<LaunchCmd> read_launch_cmd(const Value& v, Depth depth) {
    static const RecordReader<LaunchCmd> reader("LaunchCmd",
                                                {
                                                    field("program", &LaunchCmd::program, text),
                                                    field("args", &LaunchCmd::args, text_list),
                                                    field("hint", &LaunchCmd::hint, read_text),
                                                });
    // A given command starts from empty values, never from the built-in one.
    return reader.read(v, depth, {});
}

Result<Launch> read_launch(const Value& v, Depth depth) {
    static const RecordReader<Launch> reader(
        "Launch", {
                      field("windows", &Launch::windows, read_launch_cmd),
                      field("linux", &Launch::linux, read_launch_cmd),
                      field("macos", &Launch::macos, read_launch_cmd),
                  });
    // Starts from the built-in commands: {"linux":{"program":"x"}} gives a linux command "x" with
    // no args, while windows and macos keep their built-in commands.
    return reader.read(v, depth, default_launch());
}

Result<LauncherUpdate> read_launcher_update(const Value& v, Depth depth) {
    static const RecordReader<LauncherUpdate> reader(
        "LauncherUpdate", {
                              field("version", &LauncherUpdate::version, text),
                              field("text", &LauncherUpdate::text, read_text),
                              field("urls", &LauncherUpdate::urls, text_map),
                          });
    // A given update starts empty; with launcher_update left out or null, no update exists at all.
    return reader.read(v, depth, {});
}

Result<Link> read_link(const Value& v, Depth depth) {
    static const RecordReader<Link> reader("Link", {
                                                       field("title", &Link::title, read_text),
                                                       field("url", &Link::url, text),
                                                   });
    return reader.read(v, depth, {});
}

Result<Announcement> read_announcement(const Value& v, Depth depth) {
    static const RecordReader<Announcement> reader(
        "Announcement", {
                            field("id", &Announcement::id, text),
                            field("text", &Announcement::text, read_text),
                            field("url", &Announcement::url, text),
                            field("style", &Announcement::style, text),
                            field("until", &Announcement::until, text),
                        });
    return reader.read(v, depth, {});
}

Result<NewsItem> read_news_item(const Value& v, Depth depth) {
    static const RecordReader<NewsItem> reader("NewsItem",
                                               {
                                                   field("date", &NewsItem::date, text),
                                                   field("title", &NewsItem::title, read_text),
                                                   field("text", &NewsItem::text, read_text),
                                                   field("url", &NewsItem::url, text),
                                                   field("image", &NewsItem::image, text),
                                               });
    return reader.read(v, depth, {});
}

Result<Vanilla> read_vanilla(const Value& v, Depth depth) {
    static const RecordReader<Vanilla> reader(
        "Vanilla", {
                       field("loader", &Vanilla::loader, text),
                       field("name", &Vanilla::name, read_text),
                       field("description", &Vanilla::description, read_text),
                   });
    // A vanilla record is read whenever the member is non-null, even with an empty loader.
    return reader.read(v, depth, {});
}

Result<LauncherConfig> read_config_record(const Value& v, Depth depth) {
    using C = LauncherConfig;
    // Describes the top-level object; each nested record is read by its own reader above, reached
    // through list_of, optional_of or directly.
    static const RecordReader<C> reader(
        "LauncherConfig",
        {
            field("schema", &C::schema, u32),
            field("title", &C::title, read_text),
            field("subtitle", &C::subtitle, read_text),
            field("channels", &C::channels, list_of<Channel>(read_channel)),
            field("update_text", &C::update_text, read_text),
            field("news", &C::news, list_of<NewsItem>(read_news_item)),
            field("news_more", &C::news_more, optional_of<Link>(read_link)),
            field("announcements", &C::announcements, list_of<Announcement>(read_announcement)),
            field("events", &C::events, events_list),
            field("links", &C::links, list_of<Link>(read_link)),
            field("mirrors", &C::mirrors, text_list),
            field("api_hosts", &C::api_hosts, text_list),
            field("game", &C::game, read_game_info),
            field("launch", &C::launch, read_launch),
            field("launcher_update", &C::launcher_update,
                  optional_of<LauncherUpdate>(read_launcher_update)),
            field("components", &C::components, list_of<Component>(read_component)),
            field("vanilla", &C::vanilla, optional_of<Vanilla>(read_vanilla)),
        });
    // The empty start still carries the built-in game and launch from LauncherConfig's member
    // initializers, so a file without those members keeps them.
    return reader.read(v, depth, {});
}

}  // namespace

// Parses the bytes into the strict reader's value tree first; a parse error is returned unchanged,
// and reading begins at the outermost depth.
Result<LauncherConfig> read_launcher_config(std::string_view bytes) {
    auto document = json::parse(bytes);
    if (!document) return document.error();
    return read_config_record(*document, Depth{});
}

}  // namespace tevra::core
