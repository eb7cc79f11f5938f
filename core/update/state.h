// Install records and the content cache. Every piece of content the launcher installs into the
// game folder (the patch, each add-on component, the vanilla-mode add-on copies, the vanilla
// loader) has a record in `<base>/.tevra_launcher` listing the installed version, its channel and
// every file's size, modification time and SHA-256. The content cache `<base>/.tevra_cache` holds
// old content under its digest. No locks: callers keep writers apart (one update job at a time);
// records are replaced by rename, so readers on other threads see the old or the new record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/update/cdc.h"
#include "core/update/manifest.h"

namespace tevra::core {

struct InstallTarget {
    std::filesystem::path base;  // the game folder
    std::string state_name;      // record file name inside `<base>/.tevra_launcher`
    // Manifest paths beginning with `map_from` (ASCII case ignored) are placed under `map_to`.
    std::optional<std::pair<std::string, std::string>> mapping;
};

InstallTarget patch_target(const std::filesystem::path& game);
InstallTarget patch_target_owned(std::filesystem::path game);
InstallTarget component_target(const std::filesystem::path& game, std::string_view id);
InstallTarget vanilla_component_target(const std::filesystem::path& game, std::string_view id);
InstallTarget vloader_target(const std::filesystem::path& game);

struct StateFile {
    std::string path;  // as the manifest gives it, not mapped
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;  // nanoseconds since 1970
    std::string sha;          // 64 lowercase hex digits
    bool operator==(const StateFile&) const = default;
};

struct State {
    std::string version;
    std::string channel;
    std::vector<StateFile> files;
    bool operator==(const State&) const = default;
};

// Keeps ASCII letters, digits, '_' and '-', in order.
std::string sanitize_id(std::string_view id);

std::filesystem::path records_dir(const std::filesystem::path& base);
std::filesystem::path cache_dir(const std::filesystem::path& base);
std::filesystem::path state_file_path(const InstallTarget& target);
std::string map_target_path(const InstallTarget& target, std::string_view path);
// The on-disk place of a manifest path: mapped, then joined part by part onto the base. Nothing
// for a path that is not a safe relative path (one that could leave the base folder).
std::optional<std::filesystem::path> target_file_path(const InstallTarget& target,
                                                      std::string_view path);

// The manifest files under "Tevra_DLLs/" (ASCII case ignored), longer than that prefix.
std::vector<const ManifestFile*> next_tevra_dll_files(const UpdateManifest& manifest);

// The record held in `bytes`, or why it cannot be read.
Result<State> parse_state(std::string_view bytes);
// The same through the general JSON reader alone; `parse_state` answers exactly what this does
// (a quicker reader takes the plain form of the record and hands everything else to this one).
Result<State> parse_state_general(std::string_view bytes);
// The record's version and channel with no files: what `parse_state` answers, less the file
// list, which is checked as a whole but not kept (the status report needs only the two texts).
Result<State> parse_state_heading(std::string_view bytes);
// The record, or the empty State when it is missing, unreadable or malformed.
State read_state(const InstallTarget& target);
// `read_state` without the file list, read by `parse_state_heading`.
State read_state_heading(const InstallTarget& target);
// The record's bytes: pretty JSON, two-space indent, no final line feed.
std::string state_to_json(const State& state);
// Writes through "<name>.tmp" beside the record and renames it over the record.
Status write_state(const InstallTarget& target, const State& state);
void remove_state(const InstallTarget& target);

std::vector<std::string> component_ids(const std::filesystem::path& game);
std::vector<std::string> vanilla_component_ids(const std::filesystem::path& game);

struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    bool operator==(const FileStamp&) const = default;
};
// Size and modification time; nothing when the metadata cannot be read or the time is before
// 1970.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// The same for a path given as text (see `target_file_text`).
std::optional<FileStamp> file_stamp_of_text(const std::string& path);
// The on-disk place of a manifest path as text, the same path `target_file_path` gives, without
// building a path object; nothing for a path that is not a safe relative path.
std::optional<std::string> target_file_text(const InstallTarget& target, std::string_view path);

bool state_entry_unchanged(const InstallTarget& target, const StateFile& entry);
std::vector<std::string> unchanged_file_paths(const InstallTarget& target);
void restamp_state_entry(const InstallTarget& target, std::string_view path);
bool vanilla_loader_in_place(const InstallTarget& target);
std::uint64_t remove_installed_files(const InstallTarget& target);

// Keeps a copy of `source` in the content cache under its digest (hashing it when no digest is
// given); an existing entry only gets its modification time moved to now. Fails silently.
void store_in_cache(const std::filesystem::path& game, const std::filesystem::path& source,
                    const std::optional<Digest>& digest = std::nullopt);
void remove_file_at(const std::filesystem::path& path);

}  // namespace tevra::core
