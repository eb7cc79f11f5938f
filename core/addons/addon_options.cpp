/*
 * Edits option INI files and the loader's ".launchconfig" files line by line, leaving every other
 * line as it was. set_ini_value reads a file through read_text_or_empty, splits it with
 * split_text_lines, replaces or inserts one key line, then writes the joined lines back
 * atomically. apply_component_options and apply_vanilla_component_options call it for each counted
 * option of each component whose install record lists files. update_injected_files picks the
 * ".launchconfig" files of one folder, passes each line through edit_injected_files_line, and
 * rewrites only the files that changed, keeping their line-end style.
 */
#include "core/addons/addon_options.h"

#include <algorithm>
#include <system_error>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/addons/addon_components.h"
#include "core/addons/addon_text.h"
#include "core/files/safe_path.h"
#include "core/update/state.h"
#include "platform/files.h"

namespace tevra::core {
namespace fs = std::filesystem;
namespace {

// Matched with case kept and no leading space, so " InjectedFiles=" or "injectedfiles=" pass as
// ordinary lines.
constexpr std::string_view kInjectedPrefix = "InjectedFiles=";

// The file's text; a missing file is empty. A file that exists but cannot be read, or is not
// UTF-8, is an error so that its content is never replaced by a rewrite from nothing.
Result<std::string> read_text_or_empty(const fs::path& path) {
    std::error_code ec;
    // symlink_status, not status: a dangling link still exists here, so read_file fails on it and
    // answers an error rather than an empty text.
    if (!fs::exists(fs::symlink_status(path, ec))) return std::string();
    auto bytes = platform::read_file(path);
    if (!bytes.ok()) return bytes.error();
    if (!base::is_valid_utf8(*bytes)) {
        return Error::disk(path.filename().string() + " is not UTF-8 text; left unchanged");
    }
    return std::move(*bytes);
}

// No separator after the last line; callers add the final line end themselves, e.g. {"a","b"} with
// "\n" gives "a\nb".
std::string join_lines(const std::vector<std::string>& lines, std::string_view line_end) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += line_end;
        out += lines[i];
    }
    return out;
}

// No stored value gives nullopt, which option_value_text takes as no choice made and falls back to
// the option's default value.
std::optional<std::string> chosen_value(const AddonChoices& choices, const std::string& key) {
    auto it = choices.comp_values.find(key);
    if (it == choices.comp_values.end()) return std::nullopt;
    return it->second;
}

// The player's stored toggle when there is one, else the option's own default_.
bool option_on(const AddonChoices& choices, const std::string& key, const ComponentOption& option) {
    auto it = choices.comp_options.find(key);
    return it == choices.comp_options.end() ? option.default_ : it->second;
}

}  // namespace

Status set_ini_value(const fs::path& path, std::string_view section, std::string_view key,
                     std::string_view value) {
    std::error_code ec;
    // A bare file name has no parent, so no folder is made for it.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return Error::disk("cannot create " + path.parent_path().string() + ": " +
                               ec.message());
    }
    auto text = read_text_or_empty(path);
    if (!text.ok()) return text.error();
    // An empty or missing file gets CR LF; otherwise a single CR LF anywhere makes the whole
    // rewrite CR LF, even for lines that used LF.
    const std::string_view line_end =
        (text->empty() || text->find("\r\n") != std::string::npos) ? "\r\n" : "\n";

    const std::string key_line = std::string(key) + "=" + std::string(value);
    std::vector<std::string> out;
    bool in_section = false;
    bool done = false;
    bool section_seen = false;
    // One pass: in_section says whether the current line lies in a matching section, and done
    // stops after the first placement, so later duplicate keys or later sections of the same name
    // stay untouched.
    for (std::string& line : split_text_lines(*text)) {
        const std::string trimmed = trim_text(line);
        const bool header = trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
        if (header) {
            // Leaving the matching section without finding the key: the new line goes just before
            // the next header, after any blank or comment lines at the section's end.
            if (in_section && !done) {
                out.push_back(key_line);
                done = true;
            }
            // The name is trimmed inside the brackets, so "[ Video ]" matches section "video".
            in_section = base::equals_ascii_nocase(
                trim_text(std::string_view(trimmed).substr(1, trimmed.size() - 2)), section);
            if (in_section) section_seen = true;
        } else if (in_section && !done) {
            // The key is the trimmed text before the first '='; a line without '=' never matches.
            // The replacement drops the old line's indentation and value.
            std::size_t eq = trimmed.find('=');
            if (eq != std::string::npos &&
                base::equals_ascii_nocase(trim_text(std::string_view(trimmed).substr(0, eq)),
                                          key)) {
                out.push_back(key_line);
                done = true;
                continue;
            }
        }
        out.push_back(std::move(line));
    }
    // Key not placed: either no section matched, or the matching section ran to the end of the
    // file so no later header triggered the insert.
    if (!done) {
        if (!section_seen) {
            // A blank line sets a new section apart from existing text: "a=1" with section X and
            // k=v gives "a=1", "", "[X]", "k=v".
            if (!out.empty()) out.emplace_back();
            out.push_back("[" + std::string(section) + "]");
        }
        out.push_back(key_line);
    }
    std::string bytes = join_lines(out, line_end);
    // The file always ends with a line end, even if it did not before.
    bytes += line_end;
    return platform::write_file_atomically(path, bytes);
}

void apply_component_options(const fs::path& game, const std::vector<Component>& components,
                             const AddonChoices& choices) {
    for (const Component& component : components) {
        // Only components whose install record lists files get their options written; a component
        // that is not installed keeps its INI as it is.
        if (read_state(component_target(game, component.id)).files.empty()) continue;
        for (const ComponentOption& option : counted_options(component)) {
            // An empty ini names no file, and any ".." is refused outright; join_relative
            // answering nothing also skips the option.
            if (option.ini.empty() || option.ini.find("..") != std::string::npos) continue;
            auto file = join_relative(game, option.ini);
            if (!file) continue;
            // The same "{component}.{option}" key the choice maps use; set_ini_value errors are
            // dropped, so one unwritable INI does not stop the rest.
            const std::string key = option_key(component.id, option.id);
            (void)set_ini_value(*file, option.section, option.key,
                                option_value_text(option, option_on(choices, key, option),
                                                  chosen_value(choices, key)));
        }
    }
}

void apply_vanilla_component_options(const fs::path& game, const std::vector<Component>& components,
                                     const AddonChoices& choices) {
    for (const Component& component : components) {
        // Only components listing "vanilla"; an empty games list means mod only, so such
        // components are skipped.
        if (!component_for_game(component.games, "vanilla")) continue;
        const InstallTarget target = vanilla_component_target(game, component.id);
        if (read_state(target).files.empty()) continue;
        for (const ComponentOption& option : counted_options(component)) {
            // Only options under "Tevra_DLLs/" (prefix case ignored); target_file_path then
            // resolves the path through the vanilla-mode target.
            if (option.ini.find("..") != std::string::npos ||
                !base::starts_with_ascii_nocase(option.ini, "Tevra_DLLs/")) {
                continue;
            }
            auto file = target_file_path(target, option.ini);
            if (!file) continue;
            const std::string key = option_key(component.id, option.id);
            (void)set_ini_value(*file, option.section, option.key,
                                option_value_text(option, option_on(choices, key, option),
                                                  chosen_value(choices, key)));
        }
    }
}

InjectedLineEdit edit_injected_files_line(std::string_view line, std::string_view dll, bool on) {
    // Other lines come back untouched, flagged as neither injection lines nor changed.
    if (!line.starts_with(kInjectedPrefix)) return {std::string(line), false, false};
    std::vector<std::string> entries;
    std::string_view rest = line.substr(kInjectedPrefix.size());
    std::size_t start = 0;
    // Splits at commas, trimming each piece and dropping empty ones: "a.dll,, b.dll " gives
    // ["a.dll", "b.dll"].
    while (true) {
        std::size_t comma = rest.find(',', start);
        std::string piece = trim_text(rest.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) entries.push_back(std::move(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    auto same = [&](const std::string& entry) { return base::equals_ascii_nocase(entry, dll); };
    bool changed = false;
    // Matching ignores ASCII case; removal drops every spelling of the name, and adding appends
    // `dll` as passed.
    const bool present = std::any_of(entries.begin(), entries.end(), same);
    if (on && !present) {
        entries.emplace_back(dll);
        changed = true;
    } else if (!on && present) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
        changed = true;
    }
    // The line is rebuilt in normal form even when unchanged, so `changed` reports only a real add
    // or remove; a line that is only normalised is written back only when something else in its
    // file changes.
    std::string out(kInjectedPrefix);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ", ";
        out += entries[i];
    }
    return {std::move(out), true, changed};
}

Result<std::vector<std::string>> update_injected_files(const fs::path& folder, std::string_view dll,
                                                       bool on) {
    // The entries arrive sorted, which gives the answer its name order.
    auto entries = platform::sorted_folder_entries(folder);
    if (!entries) return entries.error();
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : *entries) {
        std::string name = entry.path().filename().string();
        std::error_code type_ec;
        // Suffix compared without regard to ASCII case; only regular files are kept, and a
        // type-check error counts as not regular.
        if (!base::ends_with_ascii_nocase(name, ".launchconfig") || !entry.is_regular_file(type_ec))
            continue;
        names.push_back(std::move(name));
    }

    // Names are collected first, then each file is handled in turn; the first error ends the loop
    // and files already rewritten stay rewritten.
    std::vector<std::string> rewritten;
    for (const std::string& name : names) {
        const fs::path path = folder / name;
        auto bytes = platform::read_file(path);
        if (!bytes.ok()) return bytes.error();
        if (!base::is_valid_utf8(*bytes)) return Error::disk(name + " is not UTF-8 text");
        // Unlike set_ini_value, an empty file gets LF here; any CR LF makes every line CR LF.
        const bool crlf = bytes->find("\r\n") != std::string::npos;
        bool seen = false;
        bool changed = false;
        std::vector<std::string> lines;
        for (const std::string& line : split_text_lines(*bytes)) {
            InjectedLineEdit edit = edit_injected_files_line(line, dll, on);
            // Every injection line in the file is edited, not only the first.
            seen = seen || edit.injection_line;
            changed = changed || edit.changed;
            lines.push_back(std::move(edit.line));
        }
        // Removing from a file with no injection line changes nothing; adding appends a fresh
        // line.
        if (!seen && on) {
            lines.push_back(std::string(kInjectedPrefix) + std::string(dll));
            changed = true;
        }
        if (!changed) continue;
        const std::string_view line_end = crlf ? "\r\n" : "\n";
        std::string out = join_lines(lines, line_end);
        // A final line end is kept only when the original had one; an empty file that gains the
        // line gets none.
        if (!bytes->empty() && bytes->back() == '\n') out += line_end;
        Status written = platform::write_file_atomically(path, out);
        if (!written.ok()) return written.error();
        rewritten.push_back(name);
    }
    return rewritten;
}

}  // namespace tevra::core
