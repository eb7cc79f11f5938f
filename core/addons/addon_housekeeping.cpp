/*
 * Handles the housekeeping around add-on installs: moving leftovers of an old add-on set into a
 * dated cache folder, backing up the game files an add-on replaces and restoring them once it is
 * gone, and moving junk out of the game folder. Moves go through rename_no_replace, so nothing
 * already at a destination is overwritten, and a file that cannot be moved stays where it is. Each
 * backup is a folder per sanitized id beside a JSON record of each copy's size and digest. A copy
 * is put back only while it still matches its entry, and the folder is removed only once every
 * copy went back. take_out_component relies on the add-on's files being removed before
 * restore_backup runs.
 */
#include "core/addons/addon_housekeeping.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/addons/addon_options.h"
#include "core/addons/addon_text.h"
#include "core/files/safe_path.h"
#include "core/update/cdc.h"
#include "platform/file.h"
#include "platform/files.h"

namespace tevra::core {
namespace fs = std::filesystem;
using platform::is_regular_file_at;
namespace {

// This follows links, and an error reads as no folder.
bool is_folder_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

// This does not follow links, so a dangling link also counts as something there.
bool anything_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The entries of a folder in name order; empty when it cannot be listed.
std::vector<fs::directory_entry> sorted_entries(const fs::path& folder, bool* listed = nullptr) {
    auto entries = platform::sorted_folder_entries(folder);
    // listed tells an empty folder apart from one that could not be listed, since both give an
    // empty vector.
    if (listed != nullptr) *listed = entries.ok();
    if (!entries) return {};
    return std::move(entries).value();
}

// The regular files below `current` with their paths relative to `root` ('/' separated),
// leaving out the temporary files of unfinished copies.
void collect_regular_files(const fs::path& root, const fs::path& current,
                           std::vector<std::pair<fs::path, std::string>>& out) {
    for (const auto& entry : sorted_entries(current)) {
        std::error_code ec;
        // symlink_status keeps links from being followed, so a linked folder is neither descended
        // into nor taken as a file.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) {
            collect_regular_files(root, entry.path(), out);
        } else if (fs::is_regular_file(status) &&
                   !platform::is_own_temp_file_name(entry.path().filename().string())) {
            // For root/sub/a.txt this gives "sub/a.txt"; generic_string writes '/' as the
            // separator, so the key can be looked up in the backup record by a '/'-separated path.
            out.emplace_back(entry.path(), entry.path().lexically_relative(root).generic_string());
        }
    }
}

// Moves `source` to `target` (parents created), never replacing anything at the target.
bool move_without_replacing(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // An error creating the parents is ignored; the rename then fails and the answer is false.
    fs::create_directories(target.parent_path(), ec);
    return platform::rename_no_replace(source, target).ok();
}

}  // namespace

void move_file_between(MovedFiles& context, std::string_view relative) {
    // join_relative gives no path for a relative it refuses, and nothing is moved then.
    auto source = join_relative(context.game, relative);
    if (!source || !is_regular_file_at(*source)) return;
    auto target = join_relative(context.destination, relative);
    if (!target) return;
    if (move_without_replacing(*source, *target)) context.moved.emplace_back(relative);
}

bool is_patch_set_leftover(const fs::path& game, std::string_view name) {
    if (base::equals_ascii_nocase(name, "winmm.dll") &&
        vanilla_loader_in_place(vloader_target(game))) {
        return false;
    }
    auto path = join_relative(game, name);
    if (!path) return false;
    auto bytes = platform::read_file(*path);
    if (!bytes.ok()) return false;
    // "halden" is searched in the bytes both as one-byte text and in UTF-16 little-endian form,
    // each letter followed by a zero byte; the length 12 is passed so the embedded zero bytes are
    // kept.
    static const std::string kUtf16(std::string_view("h\0a\0l\0d\0e\0n\0", 12));
    return bytes->find("halden") != std::string::npos || bytes->find(kUtf16) != std::string::npos;
}

std::vector<std::string> retire_old_addons(const fs::path& game,
                                           const std::vector<Component>& components,
                                           std::uint64_t now_seconds) {
    // All moves of one pass go into one fresh folder; fresh_dated_folder creates nothing, and the
    // first successful move creates it.
    MovedFiles context{game, fresh_dated_folder(game, "old-addons-", now_seconds), {}};

    for (const std::string& path :
         present_conflicts_by_component(game, components, vanilla_component_file_set(game))) {
        move_file_between(context, path);
        std::size_t dot = path.rfind('.');
        // Each conflicting file takes its sibling settings file with it: "halden/x.dll" also moves
        // "halden/x.ini" when that is a regular file; a path with no dot moves alone.
        if (dot != std::string::npos) move_file_between(context, path.substr(0, dot) + ".ini");
    }

    const FileSet vanilla = vanilla_component_file_set(game);
    bool foreign_dll = false;
    for (const auto& entry : sorted_entries(game / "halden")) {
        const std::string lower = base::ascii_lower(entry.path().filename().string());
        // A DLL in "halden" that no vanilla-mode record lists marks a foreign patch set; for
        // example "halden/extra.dll" with an empty vanilla set keeps the loader and READMEs in
        // place.
        if (lower.ends_with(".dll") && vanilla.count("halden/" + lower) == 0) foreign_dll = true;
    }
    // The patch-set download still in use (its DLLs in "halden" and no vanilla-mode copy of ours):
    // its READMEs and loader stay with it.
    if (!(foreign_dll && vanilla.empty())) {
        for (std::string_view name : {"winmm.dll", "README_EN.txt", "README_RU.txt"}) {
            if (is_patch_set_leftover(game, name)) move_file_between(context, name);
        }
        std::error_code ec;
        // Only an empty "halden" is removed; if is_empty fails it sets ec and the folder stays.
        if (is_folder_at(game / "halden") && fs::is_empty(game / "halden", ec) && !ec) {
            fs::remove(game / "halden", ec);
        }
    }

    const fs::path vizuv = game / "VizuvErodi";
    if (is_folder_at(vizuv)) {
        bool listed = false;
        auto entries = sorted_entries(vizuv, &listed);
        const bool has_dll = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
            return base::ascii_lower(e.path().filename().string()).ends_with(".dll");
        });
        // The folder is emptied only when it could be listed and holds no DLL; only regular files
        // move, so any subfolder keeps the folder in place.
        if (listed && !has_dll) {
            for (const auto& entry : entries) {
                std::error_code ec;
                if (entry.is_regular_file(ec)) {
                    move_file_between(context, "VizuvErodi/" + entry.path().filename().string());
                }
            }
            std::error_code ec;
            if (fs::is_empty(vizuv, ec) && !ec) fs::remove(vizuv, ec);
        }
    }
    return context.moved;
}

fs::path backup_dir(const fs::path& game, std::string_view name) {
    // This uses the same sanitized id as the record path, so the folder and "{id}.json" sit side
    // by side in "backup".
    return records_dir(game) / "backup" / sanitize_id(name);
}

namespace {

// What one backup copy must be to be put back: the game file's length and digest when copied.
struct BackupEntry {
    // The length in bytes, compared with the manifest size when recording and with the copy's size
    // on restore.
    std::uint64_t size = 0;
    // The hex digest as sha_hex writes it, compared as text.
    std::string sha;
};
using BackupRecord = std::map<std::string, BackupEntry>;

fs::path backup_record_path(const fs::path& game, std::string_view component_id) {
    return records_dir(game) / "backup" / (sanitize_id(component_id) + ".json");
}

BackupRecord read_backup_record(const fs::path& game, std::string_view component_id) {
    BackupRecord record;
    auto bytes = platform::read_file(backup_record_path(game, component_id));
    if (!bytes.ok()) return record;
    // The text is parsed without exceptions: broken JSON gives a discarded value, which is not an
    // object, so the record reads as empty.
    const auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("files") || !parsed.at("files").is_array())
        return record;
    for (const auto& f : parsed.at("files")) {
        // Entries with a missing or wrongly typed field are skipped one by one; a negative or
        // fractional size also fails is_number_unsigned.
        if (!f.is_object() || !f.contains("path") || !f.contains("size") || !f.contains("sha") ||
            !f.at("path").is_string() || !f.at("size").is_number_unsigned() ||
            !f.at("sha").is_string()) {
            continue;
        }
        // A path listed twice keeps its last entry.
        record[f.at("path").get<std::string>()] = {f.at("size").get<std::uint64_t>(),
                                                   f.at("sha").get<std::string>()};
    }
    return record;
}

Status write_backup_record(const fs::path& game, std::string_view component_id,
                           const BackupRecord& record) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [path, entry] : record) {
        files.push_back({{"path", path}, {"size", entry.size}, {"sha", entry.sha}});
    }
    // dump(1) indents by one space, and the whole record is rewritten each time.
    return platform::write_file_atomically(backup_record_path(game, component_id),
                                           nlohmann::json{{"files", files}}.dump(1));
}

std::optional<BackupEntry> describe_file(const fs::path& path) {
    std::error_code ec;
    platform::File file = platform::File::open_read(path, ec);
    // Any open or hash failure gives no description, which callers treat as a mismatch or as a
    // reason to skip.
    if (ec) return std::nullopt;
    auto hashed = hash_file(std::move(file));
    if (!hashed.ok()) return std::nullopt;
    return BackupEntry{hashed->length, sha_hex(hashed->digest)};
}

bool same_as_manifest(const BackupEntry& entry, const ManifestFile& file) {
    return entry.size == file.size && entry.sha == sha_hex(file.sha);
}

}  // namespace

void back_up_replaced_files(const fs::path& game, std::string_view component_id,
                            const UpdateManifest& manifest) {
    // An id with nothing left after sanitizing would name the folder of every backup.
    if (sanitize_id(component_id).empty()) return;
    const fs::path backup = backup_dir(game, component_id);
    const InstallTarget patch = patch_target(game);
    BackupRecord record = read_backup_record(game, component_id);
    bool changed = false;
    for (const ManifestFile& file : manifest.files) {
        // Paths containing ".." are skipped outright, before join_relative sees them.
        if (file.path.find("..") != std::string::npos) continue;
        auto source = target_file_path(patch, file.path);
        auto copy = join_relative(backup, file.path);
        // The source is the game file as it is now; a missing one has nothing to back up.
        if (!source || !copy || !is_regular_file_at(*source)) continue;
        std::error_code ec;
        fs::create_directories(copy->parent_path(), ec);
        if (ec) continue;
        // A copy is written under a temporary name and renamed when whole, so a copy at its own
        // name is complete; the temporary files of a killed copy are never taken.
        platform::remove_own_temp_files(copy->parent_path());
        if (anything_at(*copy)) {
            // A copy with an entry was checked when it was made and is kept, so reinstalling the
            // same add-on never copies its own file over the backup.
            if (record.count(file.path) != 0) continue;
            // A copy without an entry was made before copies were checked and may be cut short.
            // While the game file is still the game's own it is copied afresh; once the add-on's
            // file replaced it, the copy is the only one there is and is kept as it is.
            auto game_file = describe_file(*source);
            if (!game_file) continue;
            // same_as_manifest means the game file now has the add-on's size and digest; the
            // existing copy is described and recorded as it is, and a copy that cannot be read
            // stays without an entry.
            if (same_as_manifest(*game_file, file)) {
                if (auto old_copy = describe_file(*copy)) {
                    record[file.path] = *old_copy;
                    changed = true;
                }
                continue;
            }
        }
        // Reached for a new copy, or for an unrecorded copy of a game file that is still the
        // game's own; a failed copy leaves the entry as it was.
        if (!platform::copy_file_atomically(*source, *copy).ok()) continue;
        if (auto made = describe_file(*copy)) {
            record[file.path] = *made;
            changed = true;
        }
    }
    // The record is written once at the end, and only when an entry changed.
    if (changed) (void)write_backup_record(game, component_id, record);
}

void restore_backup(const fs::path& game, std::string_view component_id) {
    if (sanitize_id(component_id).empty()) return;
    const fs::path backup = backup_dir(game, component_id);
    // No backup folder means nothing was backed up or the backup was already restored.
    if (!is_folder_at(backup)) return;
    const BackupRecord record = read_backup_record(game, component_id);
    bool all_whole = true;
    std::vector<std::pair<fs::path, std::string>> copies;
    collect_regular_files(backup, backup, copies);
    for (const auto& [path, relative] : copies) {
        // Never put a copy back that is not the file that was backed up: a short or changed
        // copy over the game file would lose it for good.
        auto it = record.find(relative);
        // A copy with no record entry is put back without a check.
        if (it != record.end()) {
            auto now = describe_file(path);
            if (!now || now->size != it->second.size || now->sha != it->second.sha) {
                all_whole = false;
                continue;
            }
        }
        auto target = join_relative(game, relative);
        // A path that join_relative refuses is passed over and does not count against all_whole.
        if (!target) continue;
        std::error_code ec;
        fs::create_directories(target->parent_path(), ec);
        if (ec || !platform::copy_file_atomically(path, *target).ok()) all_whole = false;
    }
    // A backup that could not be put back whole stays for the next attempt.
    if (!all_whole) return;
    std::error_code ec;
    // The folder goes before the record; a kill between the two leaves a record with no folder,
    // and a later restore returns at the folder check.
    fs::remove_all(backup, ec);
    fs::remove(backup_record_path(game, component_id), ec);
}

bool has_backup(const fs::path& game, std::string_view component_id) {
    // An empty sanitized id answers false, matching the guards in back_up_replaced_files and
    // restore_backup.
    return !sanitize_id(component_id).empty() && is_folder_at(backup_dir(game, component_id));
}

bool take_out_component(const fs::path& game, std::string_view component_id) {
    const InstallTarget target = component_target(game, component_id);
    const bool installed = !read_state(target).files.empty();
    // The answer is false only when there is neither an installed record nor a backup; otherwise
    // both steps run, even if each finds nothing.
    if (!installed && !has_backup(game, component_id)) return false;
    // The add-on's files go first and the backup comes back after them, so a restored game file
    // is never deleted as the add-on's; the backup is deleted only once it is back in place.
    remove_installed_files(target);
    restore_backup(game, component_id);
    return true;
}

// Copies every regular file below current into destination at its path relative to root,
// overwriting what is there; links and other kinds are skipped, and an error skips just that file.
void copy_dir_all(const fs::path& root, const fs::path& current, const fs::path& destination) {
    for (const auto& entry : sorted_entries(current)) {
        std::error_code ec;
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) {
            copy_dir_all(root, entry.path(), destination);
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        const fs::path target = destination / entry.path().lexically_relative(root);
        fs::create_directories(target.parent_path(), ec);
        if (ec) continue;
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
    }
}

void remove_unless_kept(CleanContext& context, std::string_view relative) {
    auto source = target_file_path(context.patch, relative);
    // anything_at also counts folders and links, so a whole "halden" or "VizuvErodi" folder moves
    // as one.
    if (!source || !anything_at(*source)) return;
    // The lowered relative path is what is looked up, so "Tevra_DLLs/X.dll" is kept when a wanted
    // record lists "tevra_dlls/x.dll".
    if (context.keep.count(base::ascii_lower(relative)) != 0) return;
    auto target = join_relative(context.junk, relative);
    if (!target) return;
    if (move_without_replacing(*source, *target)) context.moved.emplace_back(relative);
}

CleanJunkResult clean_junk_files(const fs::path& game, const std::vector<Component>& components,
                                 const std::map<std::string, bool>& switches,
                                 std::uint64_t now_seconds) {
    // keep starts with the patch record's files and then gains the files of every wanted
    // component's record.
    CleanContext context{patch_target(game),
                         patch_file_set(game),
                         fresh_dated_folder(game, "junk-", now_seconds),
                         {}};
    for (const Component& component : components) {
        if (!component_wanted(game, component, switches)) continue;
        for (const StateFile& f : read_state(component_target(game, component.id)).files) {
            context.keep.insert(base::ascii_lower(f.path));
        }
    }

    for (std::string_view folder : {"halden", "VizuvErodi"}) {
        // A folder is matched on its own name in keep, not on the files inside it.
        if (is_folder_at(game / folder)) remove_unless_kept(context, folder);
    }
    if (is_regular_file_at(game / "winmm.dll")) remove_unless_kept(context, "winmm.dll");
    for (const auto& entry : sorted_entries(game / "Tevra_DLLs")) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        const std::string lower = base::ascii_lower(name);
        // This matches "x.dll", "x.off", any name with ".bak" in it and disabled copies such as
        // "x.dll.old".
        if (lower.ends_with(".dll") || lower.ends_with(".off") ||
            lower.find(".bak") != std::string::npos || lower.find(".dll.") != std::string::npos) {
            remove_unless_kept(context, "Tevra_DLLs/" + name);
        }
    }

    CleanJunkResult result;
    auto loader = platform::read_file(game / "Tevra.launchconfig");
    // A launch config that cannot be read or is not valid UTF-8 is left alone, and nothing is
    // uninjected.
    if (loader.ok() && base::is_valid_utf8(*loader)) {
        for (const std::string& line : split_text_lines(*loader)) {
            if (!line.starts_with("InjectedFiles=")) continue;
            std::string_view rest =
                std::string_view(line).substr(std::string_view("InjectedFiles=").size());
            std::size_t start = 0;
            while (true) {
                std::size_t comma = rest.find(',', start);
                // Each comma-separated name is trimmed: "a.dll, ,b.dll" gives "a.dll", an empty
                // name that is skipped, and "b.dll".
                const std::string name = trim_text(
                    rest.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                       : comma - start));
                if (!name.empty()) {
                    auto dll = join_relative(game / "Tevra_DLLs", name);
                    // The junk moves ran first, so a DLL just moved out of "Tevra_DLLs" counts as
                    // missing here and is uninjected.
                    if (!dll || !is_regular_file_at(*dll)) {
                        auto changed = update_injected_files(game, name, false);
                        if (changed.ok()) {
                            for (const std::string& file : *changed)
                                restamp_state_entry(context.patch, file);
                        }
                        // The name is reported as uninjected even when update_injected_files
                        // failed.
                        result.uninjected.push_back(name);
                    }
                }
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            // Only the first InjectedFiles= line is read.
            break;
        }
    }

    // The vanilla-mode component records and the vanilla loader's record are removed last, after
    // the moves and the loader edit, whatever those gave.
    for (const std::string& id : vanilla_component_ids(game))
        remove_state(vanilla_component_target(game, id));
    remove_state(vloader_target(game));

    result.moved = std::move(context.moved);
    // backup names the junk folder whether or not any move created it.
    result.backup = std::move(context.junk);
    return result;
}

}  // namespace tevra::core
