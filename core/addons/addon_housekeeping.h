// Tidying the game folder of add-on leftovers without deleting anything of the player's outright:
// old copies of add-ons and leftovers of the maker's separate patch-set download are moved into a
// dated ".tevra_cache/old-addons-{seconds}" folder; game files that a component replaces are
// copied into its backup folder ".tevra_launcher/backup/{id}" before its first install and put
// back when it goes; `clean_junk` moves the add-on files no install record accounts for into a
// ".tevra_cache/junk-{seconds}" folder before a repair. A dated folder is always one no earlier
// call used, so nothing moved before is ever replaced. File-system failures are skipped. Pure
// functions over the game folder; the caller keeps writers apart. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/addons/addon_components.h"
#include "core/config/launcher_config.h"
#include "core/update/manifest.h"
#include "core/update/state.h"

namespace tevra::core {

// Where moved files go and what was moved (relative paths with '/', in the order moved). The
// destination folder is picked on the first move.
struct MovedFiles {
    std::filesystem::path game;
    std::filesystem::path destination;
    std::vector<std::string> moved;
};

// Moves `relative` (a regular file) from the game folder to the same relative place under the
// destination; the path is listed when the move worked. Never replaces a file already there.
void move_file_between(MovedFiles& context, std::string_view relative);

// A file at the game folder's root that names the patch-set folder "halden" in its bytes (ASCII
// or UTF-16LE); never the launcher's own vanilla loader.
bool is_patch_set_leftover(const std::filesystem::path& game, std::string_view name);

// Retires old copies, their settings files, patch-set leftovers and a DLL-less "VizuvErodi"
// folder into a fresh "old-addons-{now}" folder. Answers the moved relative paths.
std::vector<std::string> retire_old_addons(const std::filesystem::path& game,
                                           const std::vector<Component>& components,
                                           std::uint64_t now_seconds);

// ".tevra_launcher/backup/{sanitized name}"; nothing is created.
std::filesystem::path backup_dir(const std::filesystem::path& game, std::string_view name);

// Before a component's first install: copies each game file its manifest will overwrite into the
// backup folder, never replacing a copy already there. Failures are skipped.
void back_up_replaced_files(const std::filesystem::path& game, std::string_view component_id,
                            const UpdateManifest& manifest);

// Whether the component has a backup folder (game files it replaced, not yet put back).
bool has_backup(const std::filesystem::path& game, std::string_view component_id);

// Copies the component's backup tree back onto the game folder and deletes the backup folder.
void restore_backup(const std::filesystem::path& game, std::string_view component_id);

// Takes a component out: deletes what its record lists (the record last) and puts its backup
// back. It also acts when only the backup is left, as a removal killed after the record went
// leaves it: the game's own files are whole again only once that backup is restored. Answers
// whether there was anything to take out.
bool take_out_component(const std::filesystem::path& game, std::string_view component_id);

// Copies every file below `current` (inside `root`) to the same place below `destination`,
// replacing files there; failures are skipped.
void copy_dir_all(const std::filesystem::path& root, const std::filesystem::path& current,
                  const std::filesystem::path& destination);

struct CleanContext {
    InstallTarget patch;
    FileSet keep;
    std::filesystem::path junk;
    std::vector<std::string> moved;
};
// Moves the file or folder at `relative` into the junk folder unless its lower-cased path is kept.
void remove_unless_kept(CleanContext& context, std::string_view relative);

struct CleanJunkResult {
    std::vector<std::string> moved;
    std::vector<std::string> uninjected;
    std::filesystem::path backup;
};
// The body of the `clean_junk` command once its guards passed: moves the add-on files that neither
// the patch nor a wanted component owns into a fresh "junk-{now}" folder, takes loader entries
// without a DLL in "Tevra_DLLs" out of the loader lists, and forgets the vanilla-mode records.
CleanJunkResult clean_junk_files(const std::filesystem::path& game,
                                 const std::vector<Component>& components,
                                 const std::map<std::string, bool>& switches,
                                 std::uint64_t now_seconds);

}  // namespace tevra::core
