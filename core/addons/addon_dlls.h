// The add-on DLLs the mod loader injects, and what the launcher does with them: deleting disabled
// copies ("X.dll.off", "X.dll.bak") of known add-on DLLs, removing what components the
// configuration no longer lists left behind, retiring "LoadingRatings.dll" when no component
// injects it, and writing the VizuvErodi add-on's settings file. Only `write_vizuverodi_ini`
// reports an error; everything else skips what it cannot read, delete or edit. Pure functions over
// the game folder; the caller keeps writers apart. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/addons/addon_components.h"
#include "core/config/launcher_config.h"
#include "core/update/state.h"

namespace tevra::core {

// Lower-cased names of the add-on DLLs: every component's inject name, "loadingratings.dll" and
// the DLLs the component records list, less the DLLs the patch itself places in "Tevra_DLLs".
FileSet known_addon_dlls(const std::filesystem::path& game,
                         const std::vector<Component>& components);

// "{known dll}.{something}", in any letter case.
bool is_disabled_dll_copy(std::string_view name, const FileSet& known);

// Deletes disabled copies in "Tevra_DLLs" (mod mode) or "halden" (vanilla mode); answers
// "{folder}/{name}" of each deleted file.
std::vector<std::string> remove_disabled_dll_copies(const std::filesystem::path& game,
                                                    const std::vector<Component>& components);
std::vector<std::string> remove_disabled_dll_copies_halden(
    const std::filesystem::path& game, const std::vector<Component>& components);

struct UninjectContext {
    FileSet injected;  // lower-cased inject names of the listed components
    std::filesystem::path game;
    InstallTarget patch;
};
// Takes `dll` out of the loader lists unless a listed component injects it, re-stamping the
// loader files it changed in the patch record.
void uninject_unless_injected(const UninjectContext& context, std::string_view dll);

// Removes the files of component records whose id no listed component has (unless the patch or a
// listed component claims them), restores their backups when every file went, takes their DLLs out
// of the loader lists, and retires "LoadingRatings.dll" when no component injects it. Answers one
// line per removed file: "{id}: {path}", and "retired: Tevra_DLLs/LoadingRatings.dll".
std::vector<std::string> remove_dropped_components(const std::filesystem::path& game,
                                                   const std::vector<Component>& components);

// Rewrites "Tevra_DLLs/VizuvErodi.ini" with CR LF line ends, without the "[guard]", "[chat]" and
// "[ui]" sections and "!filter" lines, and with a "[VizuvErodi]" section "ShowRatingInName=1" in
// front unless the file already has one (or a "[LobbyStats]" section). Writes nothing when the
// text is already so. Fails with the system's error text.
Status write_vizuverodi_ini(const std::filesystem::path& game);

}  // namespace tevra::core
