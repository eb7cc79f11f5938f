// Add-on options and the mod loader's list of DLLs to inject. Option values live in INI files of
// the game folder, edited line by line so the rest of each file survives; the loader reads which
// DLLs to inject from the "InjectedFiles=" lines of the game folder's ".launchconfig" files.
// Every file is rewritten whole through a temporary file and a rename. Pure functions over the
// game folder; the caller keeps writers apart (one update job, or a command refused while one
// runs). Any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/addons/components.h"
#include "core/config/launcher_config.h"

namespace tevra::core {

// The player's add-on choices, copied out of the settings: the switch of each component by raw
// id, and the toggles and chosen values of options by "{component}.{option}".
struct AddonChoices {
    std::map<std::string, bool> components;
    std::map<std::string, bool> comp_options;
    std::map<std::string, std::string> comp_values;
};

// Sets `key` in `section` of the INI file at `path` (folders created, missing file = empty):
// the first matching key line of the first matching section is replaced, a missing key goes to
// the end of that section, a missing section to the end of the file. Names match without regard
// to ASCII case. CR LF line ends when the file is empty or holds one, else LF. A file that cannot
// be read, or is not UTF-8 text, is left untouched and the error answered.
Status set_ini_value(const std::filesystem::path& path, std::string_view section,
                     std::string_view key, std::string_view value);

// Writes the options of every installed (mod-mode) component into their INI files. File errors
// are skipped.
void apply_component_options(const std::filesystem::path& game,
                             const std::vector<Component>& components, const AddonChoices& choices);
// The same for the vanilla-mode copies: components made for "vanilla", options whose `ini` lies
// under "Tevra_DLLs/", written where that folder is placed in vanilla mode ("halden/").
void apply_vanilla_component_options(const std::filesystem::path& game,
                                     const std::vector<Component>& components,
                                     const AddonChoices& choices);

// One line passed through the injection edit.
struct InjectedLineEdit {
    std::string line;
    bool injection_line = false;  // it began with "InjectedFiles="
    bool changed = false;
};
// Adds (`on`) or removes the DLL name on a line beginning with "InjectedFiles=" and writes the
// line in the normal form "InjectedFiles=a.dll, b.dll"; other lines pass unchanged.
InjectedLineEdit edit_injected_files_line(std::string_view line, std::string_view dll, bool on);

// Adds or removes `dll` in the "InjectedFiles=" lines of every ".launchconfig" file directly in
// `folder` (a file without such a line gets one when adding). Answers the names of the files it
// rewrote, in name order, or the first file error (files rewritten before it stay rewritten).
Result<std::vector<std::string>> update_injected_files(const std::filesystem::path& folder,
                                                       std::string_view dll, bool on);

}  // namespace tevra::core
