/*
 * Reads, writes and queries the install records kept under `.tevra_launcher` in a game folder:
 * JSON holding a version, a channel and each installed file's path, size, modification time and
 * hash. Parsing first tries a single-pass reader of the plain form and falls back to the general
 * JSON reader on anything else, so every error text comes from the general reader. An install
 * target names its record and may map one path prefix onto another folder; file paths are joined
 * under the target's base. Records are replaced through a synced temporary file, and files can be
 * copied into a cache folder under their SHA-256 in hex.
 */
#include "core/update/state.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/strict_json.h"
#include "base/unicode_text.h"
#include "core/files/safe_path.h"
#include "platform/file.h"
#include "platform/files.h"

namespace tevra::core {
namespace fs = std::filesystem;
namespace {

// All four members must be present and of their types; any other entry fails, and with it the
// whole record.
Result<StateFile> read_state_file(const json::Value& v, json::Depth depth) {
    auto fields = json::record_fields(v, depth, "StateFile", {"path", "size", "mtime", "sha"});
    if (!fields.ok()) return fields.error();
    const auto& f = *fields;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == nullptr) return Error::other("missing field");
    }
    StateFile out;
    auto path = json::read_string(*f[0]);
    auto size = json::read_u64(*f[1]);
    auto mtime = json::read_u64(*f[2]);
    auto sha = json::read_string(*f[3]);
    if (!path.ok() || !size.ok() || !mtime.ok() || !sha.ok()) return Error::other("bad field");
    out.path = std::move(*path);
    out.size = *size;
    out.mtime = *mtime;
    out.sha = std::move(*sha);
    return out;
}

// Reads a record in one pass without building a tree: the general reader keeps every value with
// its position, which made a record of 20,000 files cost over a hundred milliseconds to read.
// It takes only the plain form (any spacing and member order, ASCII strings without escapes,
// integers written as digits) and gives up on everything else (escapes, other bytes, arrays for
// records, unknown or repeated members, other number forms, wrong types), leaving those texts to
// the general reader so that every rule and error text stays its own.
class FastRecordReader {
public:
    // Without `keep_files` every entry is checked as usual but none is kept.
    explicit FastRecordReader(std::string_view bytes, bool keep_files = true)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), keep_files_(keep_files) {}

    // Members may come in any order, each at most once; a missing one keeps its default, so `{}`
    // gives an empty State.
    std::optional<State> read() {
        State s;
        space();
        if (!take('{')) return std::nullopt;
        space();
        bool seen[3] = {false, false, false};
        if (!take('}')) {
            for (;;) {
                std::string_view key;
                if (!string(key) || !colon()) return std::nullopt;
                int which = key == "version" ? 0 : key == "channel" ? 1 : key == "files" ? 2 : -1;
                if (which < 0 || seen[which]) return std::nullopt;
                seen[which] = true;
                if (which == 2) {
                    if (!files(s.files)) return std::nullopt;
                } else {
                    std::string_view text;
                    if (!string(text)) return std::nullopt;
                    (which == 0 ? s.version : s.channel).assign(text);
                }
                space();
                if (take('}')) break;
                if (!take(',')) return std::nullopt;
                space();
            }
        }
        space();
        // Anything but spacing after the closing brace sends the text to the general reader.
        if (p_ != end_) return std::nullopt;
        return s;
    }

private:
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool colon() {
        space();
        if (!take(':')) return false;
        space();
        return true;
    }
    // Gives a view into the input between the quotes, valid as long as `bytes`; a control
    // character, backslash or byte at 0x80 or above leaves the text to the general reader.
    bool string(std::string_view& out) {
        if (!take('"')) return false;
        const char* start = p_;
        while (p_ != end_) {
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c < 0x20 || c == '\\' || c >= 0x80) return false;
            ++p_;
        }
        return false;
    }
    // Example: "0" and "42" pass; "042", a minus sign (no digits), "1.5" and "1e3" fail.
    bool number(std::uint64_t& out) {
        const char* start = p_;
        std::uint64_t value = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            auto digit = static_cast<std::uint64_t>(*p_ - '0');
            // Tested before multiplying, so the value never wraps: 18446744073709551615 passes and
            // one more fails.
            if (value > (UINT64_MAX - digit) / 10) return false;
            value = value * 10 + digit;
            ++p_;
        }
        const auto length = p_ - start;
        if (length == 0 || (length > 1 && *start == '0')) return false;
        // A fraction or exponent is left to the general reader instead of being read as the
        // integer before it.
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        out = value;
        return true;
    }
    bool files(std::vector<StateFile>& out) {
        if (!take('[')) return false;
        space();
        if (take(']')) return true;
        // Each entry opens one object: counting them first spares a large record the vector's
        // regrowth, which in a freshly started program is mostly faulting in new memory. No
        // entry is shorter than its four members' names, so a text of braces reserves no more.
        if (keep_files_) {
            const auto rest = static_cast<std::size_t>(end_ - p_);
            const auto opened = static_cast<std::size_t>(std::count(p_, end_, '{'));
            // Example: 1000 bytes left holding 100 braces reserve min(100, 1000 / 39) = 25
            // entries.
            out.reserve(std::min(opened, rest / kShortestEntry));
        }
        for (;;) {
            StateFile f;
            if (!file(f)) return false;
            // Without `keep_files` each entry is still fully checked, so the heading fails on the
            // same entries as the full read.
            if (keep_files_) out.push_back(std::move(f));
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
            space();
        }
    }
    bool file(StateFile& f) {
        if (!take('{')) return false;
        space();
        bool seen[4] = {false, false, false, false};
        for (;;) {
            std::string_view key;
            if (!string(key) || !colon()) return false;
            int which = key == "path"    ? 0
                        : key == "size"  ? 1
                        : key == "mtime" ? 2
                        : key == "sha"   ? 3
                                         : -1;
            if (which < 0 || seen[which]) return false;
            seen[which] = true;
            std::string_view text;
            switch (which) {
                case 0:
                    if (!string(text)) return false;
                    // The numbers are read either way; only the strings are skipped when nothing
                    // is kept.
                    if (keep_files_) f.path.assign(text);
                    break;
                case 1:
                    if (!number(f.size)) return false;
                    break;
                case 2:
                    if (!number(f.mtime)) return false;
                    break;
                default:
                    if (!string(text)) return false;
                    if (keep_files_) f.sha.assign(text);
                    break;
            }
            space();
            if (take('}')) break;
            if (!take(',')) return false;
            space();
        }
        // An entry lacking a member fails here; the general reader then reports it as a missing
        // field.
        return seen[0] && seen[1] && seen[2] && seen[3];
    }

    // {"path":"","size":0,"mtime":0,"sha":""}
    static constexpr std::size_t kShortestEntry = 39;

    const char* p_;
    const char* end_;
    const bool keep_files_;
};

}  // namespace

Result<State> parse_state(std::string_view bytes) {
    // The fast reader gives nothing for any text outside its plain form, valid or not; the general
    // reader then decides and supplies the error.
    if (std::optional<State> fast = FastRecordReader(bytes).read()) return std::move(*fast);
    return parse_state_general(bytes);
}

Result<State> parse_state_heading(std::string_view bytes) {
    // Files are checked but dropped in both paths, so a record with a bad entry fails here as it
    // does in `parse_state`.
    if (std::optional<State> fast = FastRecordReader(bytes, false).read()) return std::move(*fast);
    auto whole = parse_state_general(bytes);
    if (!whole.ok()) return whole.error();
    whole->files.clear();
    return whole;
}

Result<State> parse_state_general(std::string_view bytes) {
    auto doc = json::parse(bytes);
    if (!doc.ok()) return doc.error();
    // Arrays pass this test too; whether one stands for a record is left to `record_fields`.
    if (doc->kind != json::Value::Kind::Object && doc->kind != json::Value::Kind::Array) {
        return Error::other("not a record");
    }
    // The whole document's depth is checked before any member is read; each files entry is read
    // within the level below the list.
    auto depth = json::Depth{}.enter(*doc);
    if (!depth.ok()) return depth.error();
    auto fields =
        json::record_fields(*doc, json::Depth{}, "State", {"version", "channel", "files"});
    if (!fields.ok()) return fields.error();
    State s;
    const auto& f = *fields;
    // Version and channel are optional here; absent ones keep their defaults.
    if (f[0] != nullptr) {
        auto v = json::read_string(*f[0]);
        if (!v.ok()) return v.error();
        s.version = std::move(*v);
    }
    if (f[1] != nullptr) {
        auto v = json::read_string(*f[1]);
        if (!v.ok()) return v.error();
        s.channel = std::move(*v);
    }
    if (f[2] != nullptr) {
        auto inner = depth->enter(*f[2]);
        // The kind is tested before the depth result, so a files member that is not a list reports
        // that rather than a depth error.
        if (f[2]->kind != json::Value::Kind::Array) return Error::other("files is not a list");
        if (!inner.ok()) return inner.error();
        // One bad entry fails the whole record; none is skipped.
        for (const auto& item : f[2]->items) {
            auto file = read_state_file(item, *inner);
            if (!file.ok()) return file.error();
            s.files.push_back(std::move(*file));
        }
    }
    return s;
}

namespace {

// Takes record names of the form prefix, id, ".json" with a non-empty id: "component-abc.json"
// gives "abc", while "component-.json" is skipped. A missing folder gives an empty list.
std::vector<std::string> ids_with_prefix(const fs::path& game, std::string_view prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(records_dir(game), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An iteration error ends the list with the ids found so far.
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + 5 || !name.starts_with(prefix) ||
            !name.ends_with(".json")) {
            continue;
        }
        out.push_back(name.substr(prefix.size(), name.size() - prefix.size() - 5));
    }
    return out;
}

}  // namespace

// Keeps only ASCII letters, digits, '_' and '-', so an id adds no separators or dots to a record
// name: "a/b.c" becomes "abc".
std::string sanitize_id(std::string_view id) {
    std::string out;
    for (char c : id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            out.push_back(c);
        }
    }
    return out;
}

InstallTarget patch_target(const fs::path& game) { return {game, "state.json", std::nullopt}; }
InstallTarget patch_target_owned(fs::path game) {
    return {std::move(game), "state.json", std::nullopt};
}
InstallTarget component_target(const fs::path& game, std::string_view id) {
    return {game, "component-" + sanitize_id(id) + ".json", std::nullopt};
}
// Manifest paths under "Tevra_DLLs/" are placed under "halden/" in the game folder, through
// `map_target_path`.
InstallTarget vanilla_component_target(const fs::path& game, std::string_view id) {
    return {game, "vanilla-" + sanitize_id(id) + ".json",
            std::make_pair(std::string("Tevra_DLLs/"), std::string("halden/"))};
}
InstallTarget vloader_target(const fs::path& game) { return {game, "vloader.json", std::nullopt}; }

fs::path records_dir(const fs::path& base) { return base / ".tevra_launcher"; }
fs::path cache_dir(const fs::path& base) { return base / ".tevra_cache"; }
fs::path state_file_path(const InstallTarget& target) {
    return records_dir(target.base) / target.state_name;
}

std::string map_target_path(const InstallTarget& target, std::string_view path) {
    // The prefix matches without regard to ASCII case and is replaced whole: "tevra_dlls/x.dll"
    // becomes "halden/x.dll".
    if (target.mapping && base::starts_with_ascii_nocase(path, target.mapping->first)) {
        return target.mapping->second + std::string(path.substr(target.mapping->first.size()));
    }
    return std::string(path);
}

std::optional<fs::path> target_file_path(const InstallTarget& target, std::string_view path) {
    // Empty when `join_relative` refuses the mapped path.
    return join_relative(target.base, map_target_path(target, path));
}

std::vector<const ManifestFile*> next_tevra_dll_files(const UpdateManifest& manifest) {
    // Pointers into `manifest.files`, valid while that vector is unchanged; the bare prefix is not
    // taken, since a path must be longer than it.
    std::vector<const ManifestFile*> out;
    constexpr std::string_view kPrefix = "Tevra_DLLs/";
    for (const auto& f : manifest.files) {
        if (f.path.size() > kPrefix.size() && base::starts_with_ascii_nocase(f.path, kPrefix))
            out.push_back(&f);
    }
    return out;
}

// A record of a large install is megabytes read by a freshly started program, hence
// `read_file_contents`.
State read_state(const InstallTarget& target) {
    // A missing or unreadable record and one that fails to parse both give an empty State.
    auto contents = platform::read_file_contents(state_file_path(target));
    if (!contents.ok()) return {};
    auto parsed = parse_state(contents->bytes());
    if (!parsed.ok()) return {};
    return std::move(*parsed);
}

State read_state_heading(const InstallTarget& target) {
    auto contents = platform::read_file_contents(state_file_path(target));
    if (!contents.ok()) return {};
    auto parsed = parse_state_heading(contents->bytes());
    if (!parsed.ok()) return {};
    return std::move(*parsed);
}

// Numbers come out as plain digits and the layout is one the fast reader takes, as long as the
// strings need no escaping.
std::string state_to_json(const State& state) {
    std::string out = "{\n  \"version\": ";
    json::append_string_literal(out, state.version);
    out += ",\n  \"channel\": ";
    json::append_string_literal(out, state.channel);
    out += ",\n  \"files\": ";
    if (state.files.empty()) {
        out += "[]";
    } else {
        out += "[";
        for (std::size_t i = 0; i < state.files.size(); ++i) {
            const auto& f = state.files[i];
            out += i == 0 ? "\n" : ",\n";
            out += "    {\n      \"path\": ";
            json::append_string_literal(out, f.path);
            out += ",\n      \"size\": " + std::to_string(f.size);
            out += ",\n      \"mtime\": " + std::to_string(f.mtime);
            out += ",\n      \"sha\": ";
            json::append_string_literal(out, f.sha);
            out += "\n    }";
        }
        out += "\n  ]";
    }
    out += "\n}";
    return out;
}

// Writes next to the record under a ".tmp" extension (state.json becomes state.tmp), syncs and
// closes it, then renames it over the record, so the record's name only ever holds a whole text.
Status write_state(const InstallTarget& target, const State& state) {
    const fs::path dir = records_dir(target.base);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error::disk(ec.message());
    const fs::path record = state_file_path(target);
    fs::path temp = record;
    temp.replace_extension("tmp");
    const std::string bytes = state_to_json(state);
    {
        platform::File file = platform::File::create(temp, ec);
        if (ec) return Error::disk(ec.message());
        file.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, ec);
        if (!ec) file.sync(ec);
        std::error_code close_ec;
        file.close(close_ec);
        // A close error counts only when nothing failed before it.
        if (!ec) ec = close_ec;
        if (ec) {
            // A failed write, sync or close removes the temporary and leaves the old record in
            // place.
            fs::remove(temp, close_ec);
            return Error::disk(ec.message());
        }
    }
    fs::rename(temp, record, ec);
    if (ec) return Error::disk(ec.message());
    return {};
}

void remove_state(const InstallTarget& target) {
    std::error_code ec;
    // A missing record or a failed removal is ignored.
    fs::remove(state_file_path(target), ec);
}

std::vector<std::string> component_ids(const fs::path& game) {
    return ids_with_prefix(game, "component-");
}
std::vector<std::string> vanilla_component_ids(const fs::path& game) {
    return ids_with_prefix(game, "vanilla-");
}

namespace {
std::optional<FileStamp> stamp_of(const std::optional<platform::FileIdentity>& id) {
    // A time before the epoch gives no stamp; otherwise, e.g., 1 s and 5 ns give 1000000005.
    if (!id || id->mtime_s < 0) return std::nullopt;
    return FileStamp{id->size, static_cast<std::uint64_t>(id->mtime_s) * 1000000000ull +
                                   static_cast<std::uint64_t>(id->mtime_ns)};
}
}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& path) {
    return stamp_of(platform::file_identity(path));
}

std::optional<FileStamp> file_stamp_of_text(const std::string& path) {
    return stamp_of(platform::file_identity_of_text(path));
}

std::optional<std::string> target_file_text(const InstallTarget& target, std::string_view path) {
    // Where the native separator is not '/', the general join gives the text; elsewhere it is
    // built directly below.
    if constexpr (fs::path::preferred_separator != '/') {
        std::optional<fs::path> place = target_file_path(target, path);
        if (!place) return std::nullopt;
        return place->string();
    }
    std::string mapped = map_target_path(target, path);
    // A mapped path that `is_safe_relative_path` refuses gives no text.
    if (!is_safe_relative_path(mapped)) return std::nullopt;
    // What appending a relative path to the base gives: one '/' between them unless the base is
    // empty or ends in one.
    std::string out = target.base.native();
    // Example: base "/g" or "/g/" with "a/b" gives "/g/a/b".
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += mapped;
    return out;
}

bool state_entry_unchanged(const InstallTarget& target, const StateFile& entry) {
    // Compares only size and modification time with the record; the file is not hashed.
    auto place = target_file_path(target, entry.path);
    if (!place) return false;
    auto stamp = file_stamp(*place);
    return stamp && stamp->size == entry.size && stamp->mtime == entry.mtime;
}

std::vector<std::string> unchanged_file_paths(const InstallTarget& target) {
    std::vector<std::string> out;
    for (const auto& f : read_state(target).files) {
        // Gives each path as mapped under the base, not as the record holds it.
        if (state_entry_unchanged(target, f)) out.push_back(map_target_path(target, f.path));
    }
    return out;
}

// The entry is matched by exact, case-sensitive path; the whole record is read and written back,
// and a failed write is ignored.
void restamp_state_entry(const InstallTarget& target, std::string_view path) {
    State state = read_state(target);
    auto it = std::find_if(state.files.begin(), state.files.end(),
                           [&](const StateFile& f) { return f.path == path; });
    if (it == state.files.end()) return;
    auto place = target_file_path(target, path);
    if (!place) return;
    auto stamp = file_stamp(*place);
    if (!stamp) return;
    it->size = stamp->size;
    it->mtime = stamp->mtime;
    (void)write_state(target, state);
}

bool vanilla_loader_in_place(const InstallTarget& target) {
    State state = read_state(target);
    auto it = std::find_if(state.files.begin(), state.files.end(), [](const StateFile& f) {
        // The entry is found without regard to case, while the file checked is always "winmm.dll"
        // under the base; it counts as in place only when its SHA-256 in hex equals the recorded
        // sha.
        return base::equals_ascii_nocase(f.path, "winmm.dll");
    });
    if (it == state.files.end()) return false;
    auto place = target_file_path(target, "winmm.dll");
    if (!place) return false;
    std::error_code ec;
    auto file = platform::File::open_read(*place, ec);
    if (ec) return false;
    auto hashed = hash_file(std::move(file));
    return hashed.ok() && sha_hex(hashed->digest) == it->sha;
}

std::uint64_t remove_installed_files(const InstallTarget& target) {
    std::uint64_t removed = 0;
    for (const auto& f : read_state(target).files) {
        auto place = target_file_path(target, f.path);
        if (!place) continue;  // a path that would leave the folder is never acted on
        std::error_code ec;
        // `symlink_status` keeps links from being followed: only regular files themselves are
        // removed and counted, and links and folders are left.
        if (fs::is_regular_file(fs::symlink_status(*place, ec)) && fs::remove(*place, ec))
            ++removed;
    }
    // The record goes even when some files could not be removed.
    remove_state(target);
    return removed;
}

void store_in_cache(const fs::path& game, const fs::path& source,
                    const std::optional<Digest>& digest) {
    Digest d{};
    if (digest) {
        d = *digest;
    } else {
        std::error_code ec;
        auto file = platform::File::open_read(source, ec);
        if (ec) return;
        auto hashed = hash_file(std::move(file));
        if (!hashed.ok()) return;
        d = hashed->digest;
    }
    const fs::path dir = cache_dir(game);
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path entry = dir / sha_hex(d);
    // An entry already present, even one that is a link, is kept as it is and only its time is
    // refreshed.
    if (!fs::exists(fs::symlink_status(entry, ec))) {
        // Copied under a temporary name first, so that an entry under its digest name is always
        // complete (other launchers on the LAN may be reading the cache).
        fs::path part = entry;
        part += ".part";
        fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(part, entry, ec);
        if (ec) {
            // On a failed copy or rename the partial copy is removed and no entry time is touched.
            fs::remove(part, ec);
            return;
        }
    }
    // Set for new and existing entries alike; an error here is ignored.
    fs::last_write_time(entry, fs::file_time_type::clock::now(), ec);
}

void remove_file_at(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace tevra::core
