#include "core/update/state.h"

#include <algorithm>

#include "base/strict_json.h"
#include "base/unicode_text.h"
#include "core/files/safe_path.h"
#include "platform/file.h"
#include "platform/files.h"

namespace tevra::core {
namespace fs = std::filesystem;
namespace {

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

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

}  // namespace

Result<State> parse_state(std::string_view bytes) {
    auto doc = json::parse(bytes);
    if (!doc.ok()) return doc.error();
    if (doc->kind != json::Value::Kind::Object && doc->kind != json::Value::Kind::Array) {
        return Error::other("not a record");
    }
    auto depth = json::Depth{}.enter(*doc);
    if (!depth.ok()) return depth.error();
    auto fields = json::record_fields(*doc, json::Depth{}, "State", {"version", "channel", "files"});
    if (!fields.ok()) return fields.error();
    State s;
    const auto& f = *fields;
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
        if (f[2]->kind != json::Value::Kind::Array) return Error::other("files is not a list");
        if (!inner.ok()) return inner.error();
        for (const auto& item : f[2]->items) {
            auto file = read_state_file(item, *inner);
            if (!file.ok()) return file.error();
            s.files.push_back(std::move(*file));
        }
    }
    return s;
}

namespace {

std::vector<std::string> ids_with_prefix(const fs::path& game, std::string_view prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(records_dir(game), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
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

std::string sanitize_id(std::string_view id) {
    std::string out;
    for (char c : id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-') {
            out.push_back(c);
        }
    }
    return out;
}

InstallTarget patch_target(const fs::path& game) { return {game, "state.json", std::nullopt}; }
InstallTarget patch_target_owned(fs::path game) { return {std::move(game), "state.json", std::nullopt}; }
InstallTarget component_target(const fs::path& game, std::string_view id) {
    return {game, "component-" + sanitize_id(id) + ".json", std::nullopt};
}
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
    if (target.mapping && starts_with_ascii_nocase(path, target.mapping->first)) {
        return target.mapping->second + std::string(path.substr(target.mapping->first.size()));
    }
    return std::string(path);
}

std::optional<fs::path> target_file_path(const InstallTarget& target, std::string_view path) {
    return join_relative(target.base, map_target_path(target, path));
}

std::vector<const ManifestFile*> next_tevra_dll_files(const UpdateManifest& manifest) {
    std::vector<const ManifestFile*> out;
    constexpr std::string_view kPrefix = "Tevra_DLLs/";
    for (const auto& f : manifest.files) {
        if (f.path.size() > kPrefix.size() && starts_with_ascii_nocase(f.path, kPrefix)) out.push_back(&f);
    }
    return out;
}

State read_state(const InstallTarget& target) {
    auto bytes = platform::read_file(state_file_path(target));
    if (!bytes.ok()) return {};
    auto parsed = parse_state(*bytes);
    if (!parsed.ok()) return {};
    return std::move(*parsed);
}

std::string state_to_json(const State& state) {
    std::string out = "{\n  \"version\": ";
    append_json_string(out, state.version);
    out += ",\n  \"channel\": ";
    append_json_string(out, state.channel);
    out += ",\n  \"files\": ";
    if (state.files.empty()) {
        out += "[]";
    } else {
        out += "[";
        for (std::size_t i = 0; i < state.files.size(); ++i) {
            const auto& f = state.files[i];
            out += i == 0 ? "\n" : ",\n";
            out += "    {\n      \"path\": ";
            append_json_string(out, f.path);
            out += ",\n      \"size\": " + std::to_string(f.size);
            out += ",\n      \"mtime\": " + std::to_string(f.mtime);
            out += ",\n      \"sha\": ";
            append_json_string(out, f.sha);
            out += "\n    }";
        }
        out += "\n  ]";
    }
    out += "\n}";
    return out;
}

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
        if (!ec) ec = close_ec;
        if (ec) {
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
    fs::remove(state_file_path(target), ec);
}

std::vector<std::string> component_ids(const fs::path& game) {
    return ids_with_prefix(game, "component-");
}
std::vector<std::string> vanilla_component_ids(const fs::path& game) {
    return ids_with_prefix(game, "vanilla-");
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    const std::optional<platform::FileIdentity> id = platform::file_identity(path);
    if (!id || id->mtime_s < 0) return std::nullopt;
    return FileStamp{id->size, static_cast<std::uint64_t>(id->mtime_s) * 1000000000ull +
                                   static_cast<std::uint64_t>(id->mtime_ns)};
}

bool state_entry_unchanged(const InstallTarget& target, const StateFile& entry) {
    auto place = target_file_path(target, entry.path);
    if (!place) return false;
    auto stamp = file_stamp(*place);
    return stamp && stamp->size == entry.size && stamp->mtime == entry.mtime;
}

std::vector<std::string> unchanged_file_paths(const InstallTarget& target) {
    std::vector<std::string> out;
    for (const auto& f : read_state(target).files) {
        if (state_entry_unchanged(target, f)) out.push_back(map_target_path(target, f.path));
    }
    return out;
}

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
    auto it = std::find_if(state.files.begin(), state.files.end(),
                           [](const StateFile& f) { return equals_ascii_nocase(f.path, "winmm.dll"); });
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
        if (fs::is_regular_file(fs::symlink_status(*place, ec)) && fs::remove(*place, ec)) ++removed;
    }
    remove_state(target);
    return removed;
}

void store_in_cache(const fs::path& game, const fs::path& source, const std::optional<Digest>& digest) {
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
    if (!fs::exists(fs::symlink_status(entry, ec))) {
        // Copied under a temporary name first, so that an entry under its digest name is always
        // complete (other launchers on the LAN may be reading the cache).
        fs::path part = entry;
        part += ".part";
        fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(part, entry, ec);
        if (ec) {
            fs::remove(part, ec);
            return;
        }
    }
    fs::last_write_time(entry, fs::file_time_type::clock::now(), ec);
}

void remove_file_at(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace tevra::core
