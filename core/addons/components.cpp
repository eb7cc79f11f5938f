/*
 * Decides, from the game folder and its install records, which add-ons apply, which are blocked,
 * and what text an option writes. Conflict checks compare a component's listed paths against
 * vanilla_component_file_set, so files that a vanilla-mode add-on placed and left unchanged never
 * count against it. component_wanted and present_conflicts_by_component build on
 * present_conflict_files. The overloads without a FileSet rebuild that set, reading every vanilla
 * record, on each call, so loops over components pass one set in.
 */
#include "core/addons/components.h"

#include <algorithm>
#include <system_error>

#include "base/unicode_text.h"
#include "core/update/state.h"
#include "platform/files.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

// Resolves the path through the patch target's mapping; a path it cannot map counts as absent.
bool is_regular_file_at(const fs::path& game, std::string_view relative) {
    auto path = target_file_path(patch_target(game), relative);
    return path && platform::is_regular_file_at(*path);
}

// Lower-cases both sides on every comparison; linear in the list.
bool contains_ignoring_case(const std::vector<std::string>& list, std::string_view entry) {
    std::string key = base::ascii_lower(entry);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& e) { return base::ascii_lower(e) == key; });
}

}  // namespace

bool component_for_game(const std::vector<std::string>& games, std::string_view word) {
    std::string w = base::ascii_lower(word);
    // With an empty list only "tevra" matches, so asking about "vanilla" answers false.
    if (games.empty()) return w == "tevra";
    return std::any_of(games.begin(), games.end(),
                       [&](const std::string& g) { return base::ascii_lower(g) == w; });
}

FileSet vanilla_component_file_set(const fs::path& game) {
    FileSet set;
    for (const std::string& id : vanilla_component_ids(game)) {
        // Only files whose size and time still match their record; a vanilla-mode file the player
        // edited drops out and can then count as a conflict.
        for (const std::string& path : unchanged_file_paths(vanilla_component_target(game, id))) {
            set.insert(base::ascii_lower(path));
        }
    }
    return set;
}

std::vector<std::string> present_conflict_files(const fs::path& game, const Component& component,
                                                const FileSet& vanilla_files) {
    std::vector<std::string> candidates = component.conflicts;
    if (!component.inject.empty()) {
        // The add-on's own DLL in the patch-set folder blocks it too, unless a vanilla-mode add-on
        // placed it there.
        std::string own_copy = "halden/" + component.inject;
        if (!contains_ignoring_case(candidates, own_copy)) candidates.push_back(own_copy);
    }
    std::vector<std::string> present;
    for (const std::string& entry : candidates) {
        // Paths holding ".." are dropped without a look at the disk.
        if (entry.find("..") != std::string::npos) continue;
        if (vanilla_files.count(base::ascii_lower(entry)) != 0) continue;
        if (is_regular_file_at(game, entry)) present.push_back(entry);
    }
    return present;
}

std::vector<std::string> present_conflict_files(const fs::path& game, const Component& component) {
    return present_conflict_files(game, component, vanilla_component_file_set(game));
}

bool component_wanted(const fs::path& game, const Component& component,
                      const std::map<std::string, bool>& choices, const FileSet& vanilla_files) {
    auto it = choices.find(component.id);
    // A missing switch falls back to the component default; a component switched on but blocked by
    // any present conflict is not wanted.
    bool on = it != choices.end() ? it->second : component.default_;
    return on && present_conflict_files(game, component, vanilla_files).empty();
}

bool component_wanted(const fs::path& game, const Component& component,
                      const std::map<std::string, bool>& choices) {
    return component_wanted(game, component, choices, vanilla_component_file_set(game));
}

std::vector<std::string> present_conflicts_by_component(const fs::path& game,
                                                        const std::vector<Component>& components,
                                                        const FileSet& vanilla_files) {
    std::vector<std::string> out;
    for (const Component& c : components) {
        for (std::string& path : present_conflict_files(game, c, vanilla_files)) {
            if (!contains_ignoring_case(out, path)) out.push_back(std::move(path));
        }
    }
    // Checked after every component's own entries, by exact path.
    if (is_regular_file_at(game, "VizuvErodi/VizuvErodi.dll")) {
        out.push_back("VizuvErodi/VizuvErodi.dll");
    }
    // LoadingRatings is kept out when a vanilla-mode add-on owns it or a component already listed
    // it.
    const std::string ratings = "halden/LoadingRatings.dll";
    if (is_regular_file_at(game, ratings) && vanilla_files.count(base::ascii_lower(ratings)) == 0 &&
        !contains_ignoring_case(out, ratings)) {
        out.push_back(ratings);
    }
    return out;
}

std::string option_value_text(const ComponentOption& option, bool on,
                              const std::optional<std::string>& chosen) {
    // Choice values compare with case kept: choices {low, high}, default "mid" and chosen "ultra"
    // give "low", since neither is a choice.
    if (!option.choices.empty()) {
        auto is_choice = [&](const std::string& v) {
            return std::any_of(option.choices.begin(), option.choices.end(),
                               [&](const OptionChoice& c) { return c.value == v; });
        };
        if (chosen && is_choice(*chosen)) return *chosen;
        if (is_choice(option.default_value)) return option.default_value;
        return option.choices.front().value;
    }
    // Switch: on writes option.on, or "1" when that is empty; off likewise writes option.off or
    // "0".
    const std::string& text = on ? option.on : option.off;
    if (!text.empty()) return text;
    return on ? "1" : "0";
}

}  // namespace tevra::core
