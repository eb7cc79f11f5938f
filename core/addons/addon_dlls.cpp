/*
 * Decides which DLL names count as add-on DLLs and uses that set to delete disabled copies, to
 * remove the files of component records the configuration dropped, and to take dropped DLLs out of
 * the loader's inject lists. Each loader file that changes is re-stamped in the patch record.
 * Every call reads the component records and the patch record afresh and looks names up lowered.
 * The VizuvErodi settings rewrite stands apart: it filters the current text line by line and
 * writes only when something changed.
 */
#include "core/addons/addon_dlls.h"

#include <algorithm>
#include <system_error>

#include "base/unicode_text.h"
#include "core/addons/addon_housekeeping.h"
#include "core/addons/addon_options.h"
#include "core/addons/addon_text.h"
#include "platform/files.h"

namespace tevra::core {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLoadingRatings = "LoadingRatings.dll";

std::vector<std::string> remove_copies_in(const fs::path& game, std::string_view folder,
                                          const std::vector<Component>& components) {
    std::vector<std::string> removed;
    const FileSet known = known_addon_dlls(game, components);
    auto entries = platform::sorted_folder_entries(game / folder);
    if (!entries) return removed;
    for (const auto& entry : *entries) {
        std::error_code entry_ec;
        const std::string name = entry.path().filename().string();
        // The known DLL itself, such as "x.dll", never matches; only a name with a suffix behind
        // it is deleted.
        if (!entry.is_regular_file(entry_ec) || !is_disabled_dll_copy(name, known)) continue;
        if (fs::remove(entry.path(), entry_ec)) removed.push_back(std::string(folder) + "/" + name);
    }
    return removed;
}

// For "halden/a.dll" this gives "a.dll"; a path without '/' comes back whole.
std::string file_name_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

FileSet known_addon_dlls(const fs::path& game, const std::vector<Component>& components) {
    FileSet known;
    for (const Component& c : components) {
        if (!c.inject.empty()) known.insert(base::ascii_lower(c.inject));
    }
    known.insert(base::ascii_lower(kLoadingRatings));
    for (const std::string& id : component_ids(game)) {
        for (const StateFile& f : read_state(component_target(game, id)).files) {
            std::string name = base::ascii_lower(file_name_of(f.path));
            // Only the file name counts, so a DLL recorded in any folder joins the set.
            if (name.ends_with(".dll")) known.insert(std::move(name));
        }
    }
    const FileSet patch = patch_file_set(game);
    for (auto it = known.begin(); it != known.end();) {
        // The patch's own DLLs leave the set, so their disabled copies are never deleted as add-on
        // leftovers; erase hands back the next iterator, which keeps the loop valid.
        it = patch.count("tevra_dlls/" + *it) != 0 ? known.erase(it) : std::next(it);
    }
    return known;
}

bool is_disabled_dll_copy(std::string_view name, const FileSet& known) {
    const std::string lower = base::ascii_lower(name);
    std::size_t at = lower.find(".dll.");
    if (at == std::string::npos) return false;
    // For "x.dll.off", at is 1: the base "x.dll" must be known, and the name is 9 long, over the 6
    // needed; "x.dll." alone is 6 long and fails.
    return known.count(lower.substr(0, at + 4)) != 0 && lower.size() > at + 5;
}

std::vector<std::string> remove_disabled_dll_copies(const fs::path& game,
                                                    const std::vector<Component>& components) {
    return remove_copies_in(game, "Tevra_DLLs", components);
}

std::vector<std::string> remove_disabled_dll_copies_halden(
    const fs::path& game, const std::vector<Component>& components) {
    return remove_copies_in(game, "halden", components);
}

void uninject_unless_injected(const UninjectContext& context, std::string_view dll) {
    // A listed component that injects the same name keeps it in the lists, even when a dropped
    // record held that file.
    if (context.injected.count(base::ascii_lower(dll)) != 0) return;
    auto changed = update_injected_files(context.game, dll, false);
    if (!changed.ok()) return;
    for (const std::string& file : *changed) restamp_state_entry(context.patch, file);
}

std::vector<std::string> remove_dropped_components(const fs::path& game,
                                                   const std::vector<Component>& components) {
    std::vector<std::string> lines;
    FileSet listed_ids;
    // The set starts with the patch's files, so a dropped record never deletes a file the patch
    // placed.
    FileSet claimed = patch_file_set(game);
    UninjectContext uninject{{}, game, patch_target(game)};
    for (const Component& c : components) {
        listed_ids.insert(sanitize_id(c.id));
        for (const StateFile& f : read_state(component_target(game, c.id)).files) {
            claimed.insert(base::ascii_lower(f.path));
        }
        if (!c.inject.empty()) uninject.injected.insert(base::ascii_lower(c.inject));
    }

    for (const std::string& id : component_ids(game)) {
        if (listed_ids.count(id) != 0) continue;
        const InstallTarget target = component_target(game, id);
        const State record = read_state(target);
        std::vector<std::string> deleted;
        bool all_gone = true;
        for (const StateFile& f : record.files) {
            // A claimed file counts as left, so the backup is not copied back over a file that is
            // still in use.
            if (claimed.count(base::ascii_lower(f.path)) != 0) {
                all_gone = false;
                continue;
            }
            auto place = target_file_path(target, f.path);
            std::error_code ec;
            if (!place) {
                all_gone = false;
                continue;
            }
            // A folder or link still at the path counts as left and blocks the restore.
            if (!fs::is_regular_file(fs::status(*place, ec))) {
                // Already gone: a pass killed after deleting it finds it so.
                if (fs::exists(fs::symlink_status(*place, ec))) all_gone = false;
                continue;
            }
            if (fs::remove(*place, ec)) {
                deleted.push_back(f.path);
            } else {
                all_gone = false;
            }
        }
        if (all_gone) {
            // A kill may stop this anywhere, so the record is emptied first: a later pass finds
            // nothing left to delete and restores the backup. Deleting the record before the
            // restore would leave no pass to restore it; restoring while the record still lists
            // the files would let a later pass delete the game's own file as the add-on's.
            State emptied = record;
            emptied.files.clear();
            (void)write_state(target, emptied);
            restore_backup(game, id);
        }
        remove_state(target);
        for (const std::string& path : deleted) {
            const std::string name = file_name_of(path);
            // Only deleted DLLs are uninjected; one that could not be deleted stays in the lists.
            if (base::ascii_lower(name).ends_with(".dll")) uninject_unless_injected(uninject, name);
            lines.push_back(id + ": " + path);
        }
    }

    // This is decided by the listed components only, so the DLL is retired even when no record
    // held it.
    if (uninject.injected.count(base::ascii_lower(kLoadingRatings)) == 0) {
        const fs::path ratings = game / "Tevra_DLLs" / kLoadingRatings;
        std::error_code ec;
        if (fs::is_regular_file(fs::status(ratings, ec)) && fs::remove(ratings, ec)) {
            lines.push_back("retired: Tevra_DLLs/" + std::string(kLoadingRatings));
        }
        // This runs even when the file was absent, so a list entry left by an earlier pass goes
        // too.
        uninject_unless_injected(uninject, kLoadingRatings);
    }
    return lines;
}

Status write_vizuverodi_ini(const fs::path& game) {
    const fs::path folder = game / "Tevra_DLLs";
    const fs::path path = folder / "VizuvErodi.ini";
    std::string before;
    // A missing or unreadable file starts from empty text and ends up as just the new section.
    if (auto bytes = platform::read_file(path); bytes.ok()) before = std::move(*bytes);

    std::string after;
    bool dropping = false;
    for (const std::string& line : split_text_lines(before)) {
        const std::string trimmed = trim_text(line);
        if (trimmed.starts_with('[')) {
            const std::string lower = base::ascii_lower(trimmed);
            // A header turns dropping on for the three sections and off for any other, so a
            // section's keys go with it up to the next header.
            dropping = lower == "[guard]" || lower == "[chat]" || lower == "[ui]";
        }
        if (dropping || trimmed.find("!filter") != std::string::npos) continue;
        after += line;
        after += "\r\n";
    }
    // The section is added once: a file that already has it (or the newer "[LobbyStats]" one)
    // keeps what the player set there, and an unchanged file is not rewritten on every update.
    const std::string lower = base::ascii_lower(after);
    if (lower.find("[lobbystats]") == std::string::npos &&
        lower.find("[vizuverodi]") == std::string::npos) {
        after = "[VizuvErodi]\r\nShowRatingInName=1\r\n" + after;
    }
    // A file already in exactly this form, CR LF ends included, is left untouched.
    if (after == before) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error::disk(ec.message());
    Status written = platform::write_file_atomically(path, after);
    if (!written.ok()) return written.error();
    return {};
}

}  // namespace tevra::core
