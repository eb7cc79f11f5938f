/*
 * Reads, checks and rebuilds the game's key binding files and its grid option. parse_key_file
 * turns a key file into KeyBinding rows that carry their section, page group and line index.
 * Bindings are compared across files by binding_key. write_key_files re-emits every line of
 * "_keydefaults.lua" behind a header and rewrites only the quoted key on lines whose index has a
 * change, so the player file keeps the defaults' layout and line ending. build_hotkeys_view and
 * merge_key_changes serve the page, and refresh_key_file rebuilds the player file when the
 * defaults are newer.
 */
#include "core/game/hotkeys.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/files.h"
#include "platform/user_dirs.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGameSettingsFolders[] = {"My Games", "Dawn of War II - Retribution",
                                                     "Settings"};

// Written ahead of the copied defaults. When the player file is parsed back, these lines count as
// section titles, which changes only the section of bindings that stand before the defaults' first
// title; key_table ignores sections.
constexpr std::string_view kHeaderLines[] = {
    "-- Written by Tevra Launcher from _keydefaults.lua + your changes in the launcher. "
    "Edit them there:",
    "-- the launcher rebuilds this file after game patches.",
};

// The quotes are part of the word, so only the quoted setting name in configuration.lua matches.
constexpr std::string_view kGridKeysWord = "\"gridkeys\"";

fs::path settings_dir_under(const fs::path& documents) {
    fs::path dir = documents;
    for (std::string_view part : kGameSettingsFolders) dir /= part;
    return dir;
}

// The lines of a text: split at LF, a CR right before the LF dropped, no empty line after a
// final LF.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Example: "a\r\nb\n" gives "a" and "b", with no third empty line, because the loop stops once
    // the remaining text is empty. An empty line in the middle is kept, so indices count every
    // line. A lone CR that is not right before an LF stays in the line.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A single CRLF anywhere in the text makes every line written back end in CRLF.
std::string_view line_ending_of(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_leading_ascii_space(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    return s;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Unicode alphabetic, from the C library's UTF-8 classification tables.
bool is_unicode_alphabetic(char32_t c) {
    // The locale is created once, on the first call, and kept for the program's life. If "C.UTF-8"
    // cannot be created, every non-ASCII character counts as not alphabetic.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return false;
    return iswalpha_l(static_cast<wint_t>(c), utf8) != 0;
}

// Whether the UTF-8 text holds an ASCII letter or another alphabetic character.
bool has_alphabetic(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (is_ascii_letter(static_cast<char>(b))) return true;
            ++i;
            continue;
        }
        // The length comes from the lead byte: 0xC0..0xDF gives 2, 0xE0..0xEF gives 3, and 0xF0
        // and above gives 4. A continuation byte 0x80..0xBF gives 1 and is skipped below.
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len == 1 || i + len > text.size() || !base::is_valid_utf8(text.substr(i, len))) {
            ++i;  // a stray byte is no letter
            continue;
        }
        // Takes the lead byte's payload bits, then six bits from each continuation byte. Example:
        // bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (is_unicode_alphabetic(c)) return true;
        i += len;
    }
    return false;
}

// An ASCII-only Lua-style name: letters, digits and '_', not starting with a digit. "_" alone
// passes.
bool is_lua_name(std::string_view name) {
    if (name.empty() || is_ascii_digit(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// The section title of a comment line (already trimmed, beginning with "--"), or none when the
// comment is no title.
std::optional<std::string> section_title(std::string_view trimmed) {
    // Example: "-- Ork units --" loses its leading dashes, the surrounding space and the trailing
    // dashes, leaving "Ork units".
    std::string_view s = trimmed;
    while (!s.empty() && s.front() == '-') s.remove_prefix(1);
    std::string title = base::trim_unicode_space(s);
    while (!title.empty() && title.back() == '-') title.pop_back();
    title = base::trim_unicode_space(title);
    // A comment shorter than three bytes, without a letter, holding '=' or opening with '(' is a
    // plain comment. So "-- x = 1" or a line of dashes leaves the current section unchanged.
    if (title.size() < 3 || !has_alphabetic(title) || title.find('=') != std::string::npos ||
        title.front() == '(') {
        return std::nullopt;
    }
    return title;
}

// The grid and campaign flags override the title. Otherwise the lower-cased title's prefix picks
// the group, and a title that matches nothing, including the empty title before the first one,
// gives "common".
std::string group_for(bool grid, bool campaign, const std::string& section) {
    if (grid) return "grid";
    if (campaign) return "campaign";
    const std::string s = base::ascii_lower(section);
    auto begins = [&s](std::string_view prefix) { return s.starts_with(prefix); };
    if (begins("system commands") || begins("universal taskbar")) return "system";
    if (begins("plain old letters")) return "letters";
    if (begins("observer") || begins("playback")) return "observer";
    // Prefixes are tried in the listed order and the first match wins. "ig " keeps its space, so
    // "IG units" matches but "Igniter" does not; "tau" matches any title starting with those three
    // letters.
    static constexpr std::pair<std::string_view, std::string_view> kRaces[] = {
        {"space marine", "space_marines"},
        {"ork", "orks"},
        {"eldar", "eldar"},
        {"tyranid", "tyranids"},
        {"chaos", "chaos_marines"},
        {"ig ", "imperial_guard"},
        {"grey knights", "ordo_malleus"},
        {"tau", "t_tau"},
    };
    for (const auto& [prefix, group] : kRaces) {
        if (begins(prefix)) return std::string(group);
    }
    return "common";
}

// Signed, so the brace counts can be subtracted without unsigned wrap-around.
long count_of(std::string_view text, char c) {
    return static_cast<long>(std::count(text.begin(), text.end(), c));
}

// A binding's name and key text, when the line is a binding.
struct BindingLine {
    std::string name;
    std::string key;
};

// Only `name = "key"` lines are bindings. Comments, lines without '=', names that are not Lua
// names and values not opening with a double quote are skipped. The key runs to the next quote, so
// `Jump = "Control+J", -- x` gives name Jump and key Control+J, and the trailing text is ignored.
std::optional<BindingLine> binding_of_line(std::string_view line) {
    std::string_view s = trim_leading_ascii_space(line);
    if (s.starts_with("--")) return std::nullopt;
    std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string name = base::trim_unicode_space(s.substr(0, eq));
    if (!is_lua_name(name)) return std::nullopt;
    std::string rest = base::trim_unicode_space(s.substr(eq + 1));
    if (rest.empty() || rest.front() != '"') return std::nullopt;
    std::size_t close = rest.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    return BindingLine{std::move(name), rest.substr(1, close - 1)};
}

// The line with the text between its first two double quotes replaced by `key`.
std::string write_key_line(std::string_view line, std::string_view key) {
    // The first quote of the line is the one binding_of_line read, since the Lua name before '='
    // can hold no quote. With fewer than two quotes the line comes back unchanged, and text after
    // the closing quote, such as a comma or comment, is kept.
    std::size_t open = line.find('"');
    std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) return std::string(line);
    std::string out(line.substr(0, open));
    out += '"';
    out += key;
    out += '"';
    out += line.substr(close + 1);
    return out;
}

// "{file}: {the system's error text}".
Error file_error(std::string_view file, const Error& error) {
    std::string_view text = error.message;
    if (text.starts_with("Disk: ")) text.remove_prefix(6);
    // The file layer says "cannot open {full path}: {system text}"; the player reads the file's
    // name and the system's text only.
    if (auto at = text.rfind(": "); at != std::string_view::npos) text.remove_prefix(at + 2);
    return Error::other(std::string(file) + ": " + std::string(text));
}

// A decimal number with an optional leading '+', within `min`..`max`.
bool is_number_in(std::string_view text, unsigned min, unsigned max) {
    // Example for 1..12: "+7" and "07" pass; "13" fails as soon as the running value exceeds 12;
    // "0" fails the minimum; "" and "+" fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    unsigned long value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > max) return false;  // leading zeros keep it small, so this never overflows
    }
    return value >= min;
}

// A part is accepted when it is a single ASCII letter or digit, one of the listed names (compared
// exactly, case included), Numpad0..Numpad9, or F1..F12. The list is tried first, so "NumpadPlus"
// passes there, while "Numpad10" and "F13" fail the range.
bool is_known_key_part(std::string_view part) {
    static constexpr std::array<std::string_view, 49> kKeyNames = {
        "Backspace",       "Tab",         "Enter",        "Escape",         "Space",
        "Apostrophe",      "Comma",       "Minus",        "Period",         "Slash",
        "Semicolon",       "Equal",       "LBracket",     "Backslash",      "RBracket",
        "Grave",           "Up",          "Down",         "Left",           "Right",
        "Control",         "Shift",       "Alt",          "CapsLock",       "NumLock",
        "ScrollLock",      "Insert",      "Delete",       "Home",           "End",
        "PageUp",          "PageDown",    "PrintScreen",  "Pause",          "MouseLeft",
        "MouseRight",      "MouseMiddle", "MouseTop",     "MouseBottom",    "ScreenLeft",
        "ScreenRight",     "ScreenTop",   "ScreenBottom", "NumpadMultiply", "NumpadPlus",
        "NumpadSeparator", "NumpadMinus", "NumpadPeriod", "NumpadSlash",
    };
    if (part.size() == 1 && (is_ascii_letter(part[0]) || is_ascii_digit(part[0]))) return true;
    if (std::find(kKeyNames.begin(), kKeyNames.end(), part) != kKeyNames.end()) return true;
    if (part.starts_with("Numpad")) return is_number_in(part.substr(6), 0, 9);
    if (part.starts_with('F')) return is_number_in(part.substr(1), 1, 12);
    return false;
}

bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

Result<std::string> read_configuration(const fs::path& settings_dir) {
    Result<std::string> text = platform::read_file(settings_dir / kGameConfigurationFile);
    // Read errors are reported under the bare file name through file_error.
    if (!text) return file_error(kGameConfigurationFile, text.error());
    return text;
}

}  // namespace

// Grid rows give "grid:Name" and the others ":Name", so one name used both inside and outside the
// grid table stays as two separate entries.
std::string binding_key(const KeyBinding& binding) { return binding.scope + ":" + binding.name; }

std::optional<fs::path> game_settings_dir(const std::optional<fs::path>& game_dir,
                                          std::uint32_t steam_appid) {
    if (game_dir && !game_dir->empty()) {
        fs::path game = *game_dir;
        // A trailing separator leaves an empty filename. Stepping to the parent first makes the
        // two parent_path calls below reach steamapps.
        if (!game.has_filename()) game = game.parent_path();
        // <library>/steamapps/common/<game>: the prefix sits in <library>/steamapps/compatdata.
        fs::path prefix_documents = game.parent_path().parent_path() / "compatdata" /
                                    std::to_string(steam_appid) / "pfx" / "drive_c" / "users" /
                                    "steamuser" / "Documents";
        fs::path in_prefix = settings_dir_under(prefix_documents);
        std::error_code ec;
        // The prefix is used only when its settings folder exists. Otherwise, or when the check
        // fails, the user's Documents folder is used without checking it.
        if (fs::is_directory(in_prefix, ec)) return in_prefix;
    }
    std::optional<fs::path> documents = platform::documents_dir();
    if (!documents) return std::nullopt;
    return settings_dir_under(*documents);
}

Result<std::string> read_game_key_defaults(const fs::path& settings_dir) {
    Result<std::string> text = platform::read_file(settings_dir / kKeyDefaultsFile);
    // A missing file, a read error and text that is not valid UTF-8 all give the same
    // not-written-yet error, and the underlying read error is dropped.
    if (!text || !base::is_valid_utf8(*text)) return Error::other(std::string(kNoKeyDefaultsText));
    return text;
}

std::vector<KeyBinding> parse_key_file(std::string_view text) {
    std::vector<KeyBinding> rows;
    // State carried from line to line: the current section title, whether the grid_keys table is
    // open, whether campaign sections are in force, and the brace depth inside the grid table.
    std::string section;
    bool grid = false;
    bool campaign = false;
    long depth = 0;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        const std::string trimmed = base::trim_unicode_space(line);
        // Comment lines never yield bindings; only titles change the state.
        if (trimmed.starts_with("--")) {
            if (std::optional<std::string> title = section_title(trimmed)) {
                section = std::move(*title);
                const std::string lower = base::ascii_lower(section);
                // Campaign starts at a title containing "sp specific" and ends at one containing
                // "buildings" or "unit creation". Other titles leave it as it is, so campaign can
                // span several sections.
                if (lower.find("sp specific") != std::string::npos) {
                    campaign = true;
                } else if (lower.find("buildings") != std::string::npos ||
                           lower.find("unit creation") != std::string::npos) {
                    campaign = false;
                }
            }
            continue;
        }
        if (grid) {
            // Inside the grid table every line adjusts the depth. The table ends at a line that
            // starts with '}' once the depth falls to zero or below, and that closing line is no
            // binding.
            depth += count_of(trimmed, '{') - count_of(trimmed, '}');
            if (depth <= 0 && trimmed.starts_with('}')) {
                grid = false;
                continue;
            }
        } else if (trimmed.starts_with("grid_keys") && trimmed.find('=') != std::string::npos) {
            // The braces after '=' count too, so a table opened on this line is closed only by
            // its own '}' and nested tables inside it do not end it early.
            std::string_view opened = std::string_view(trimmed).substr(trimmed.find('=') + 1);
            // Example: "grid_keys = {" gives depth 1 and grid on. "grid_keys = {}" gives depth 0
            // with a '{' seen, so the table is already closed and grid stays off. "grid_keys ="
            // with the brace on the next line gives grid on, and that "{" line then raises the
            // depth to 1.
            depth = count_of(opened, '{') - count_of(opened, '}');
            grid = !(depth <= 0 && count_of(opened, '{') > 0);
            section = "Grid keys";
            continue;
        }
        // The untrimmed line is passed on; binding_of_line trims it itself.
        std::optional<BindingLine> binding = binding_of_line(line);
        if (!binding) continue;
        KeyBinding row;
        row.scope = grid ? "grid" : "";
        row.name = std::move(binding->name);
        row.value = binding->key;
        // value and default_ both start as the file's key; callers lay the player's changes over
        // value.
        row.default_ = std::move(binding->key);
        row.section = section;
        row.group = group_for(grid, campaign, section);
        // The index counts every line split_lines yields, blank and comment lines included. This
        // lets write_key_files find the same line again when it splits the same defaults text.
        row.line = index;
        rows.push_back(std::move(row));
    }
    return rows;
}

KeyMap key_table(const std::vector<KeyBinding>& rows) {
    KeyMap table;
    for (const KeyBinding& row : rows) table[binding_key(row)] = row.value;
    return table;
}

KeyMap key_changes_from_files(const std::optional<fs::path>& settings_dir) {
    if (!settings_dir) return {};
    Result<std::string> player = platform::read_file(*settings_dir / kPlayerKeysFile);
    Result<std::string> defaults = platform::read_file(*settings_dir / kKeyDefaultsFile);
    // Any unreadable or non-UTF-8 file gives no changes at all, never a partial map.
    if (!player || !defaults || !base::is_valid_utf8(*player) || !base::is_valid_utf8(*defaults))
        return {};
    const KeyMap player_table = key_table(parse_key_file(*player));
    const KeyMap default_table = key_table(parse_key_file(*defaults));
    KeyMap changes;
    // Only keys present in both files with different text count. Example: player grid:Attack "Q"
    // against default "A" gives {grid:Attack: Q}, and a player binding missing from the defaults
    // is left out.
    for (const auto& [key, text] : player_table) {
        auto it = default_table.find(key);
        if (it != default_table.end() && it->second != text) changes[key] = text;
    }
    return changes;
}

bool is_known_key(std::string_view key_text) {
    if (key_text.empty()) return false;
    // Splits at each '+' and checks every part. Example: "Shift+F5" passes. "Control++" or "A+"
    // leaves an empty part, which no known key matches, so they fail.
    while (true) {
        std::size_t plus = key_text.find('+');
        if (!is_known_key_part(key_text.substr(0, plus))) return false;
        if (plus == std::string_view::npos) return true;
        key_text.remove_prefix(plus + 1);
    }
}

Status write_grid_setting(const fs::path& settings_dir, bool on) {
    Result<std::string> read = read_configuration(settings_dir);
    if (!read) return read.error();
    std::string text = std::move(*read);
    const char digit = on ? '1' : '0';
    std::size_t word = text.find(kGridKeysWord);
    if (word != std::string::npos) {
        // Takes the first "value" after the quoted name. Everything from it up to the next ',',
        // line break or '}' becomes "value = 0" or "value = 1", so `value = 0,` turns into `value
        // = 1,`.
        std::size_t value = text.find("value", word + kGridKeysWord.size());
        if (value == std::string::npos) {
            return Error::other("configuration.lua: gridkeys has no value");
        }
        // The old value ends at the comma after it; a value without one ends with its line (or
        // the table's '}'), so what follows it stays in the file.
        std::size_t end = text.find_first_of(",\r\n}", value);
        if (end == std::string::npos) end = text.size();
        text.replace(value, end - value, std::string("value = ") + digit);
    } else {
        // Without the setting, a new table entry is inserted just before the file's last '}',
        // using the file's own line ending. A file with no '}' at all is refused unchanged.
        std::size_t last = text.rfind('}');
        if (last == std::string::npos) {
            return Error::other("configuration.lua is not what we expect");
        }
        const std::string eol(line_ending_of(text));
        std::string entry = "\t " + eol + "\t{" + eol + "\t\tsetting = \"gridkeys\"," + eol +
                            "\t\tvalue = " + digit + "," + eol + "\t}," + eol;
        text.insert(last, entry);
    }
    Status written = platform::write_file_atomically(settings_dir / kGameConfigurationFile, text);
    if (!written) return file_error(kGameConfigurationFile, written.error());
    return {};
}

bool read_grid_setting(const fs::path& settings_dir) {
    Result<std::string> read = platform::read_file(settings_dir / kGameConfigurationFile);
    if (!read) return false;
    std::string_view text = *read;
    std::size_t word = text.find(kGridKeysWord);
    if (word == std::string_view::npos) return false;
    // Looks at the text from the quoted name to its line end and at the next two lines. Each is
    // trimmed, stripped of trailing commas and of every space, and must then read exactly
    // "value=1". A value on a later line counts as off.
    std::vector<std::string_view> lines = split_lines(text.substr(word));
    for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
        std::string s = base::trim_unicode_space(lines[i]);
        while (!s.empty() && s.back() == ',') s.pop_back();
        std::erase(s, ' ');
        if (s == "value=1") return true;
    }
    return false;
}

Status write_key_files(const std::optional<fs::path>& settings_dir, const KeyMap& changes,
                       std::optional<bool> grid) {
    if (!settings_dir) return Error::other(std::string(kNoDocumentsText));
    // The grid option is written first, so a failure there stops before the player file is
    // touched. A later failure leaves the new grid option in place.
    if (grid) {
        Status written = write_grid_setting(*settings_dir, *grid);
        if (!written) return written;
    }
    const fs::path player_file = *settings_dir / kPlayerKeysFile;
    // With no changes the player file is removed if it is a regular file, and a missing file is no
    // error.
    if (changes.empty()) {
        if (is_plain_file(player_file)) {
            std::error_code ec;
            fs::remove(player_file, ec);
            if (ec) return Error::other(std::string(kPlayerKeysFile) + ": " + ec.message());
        }
        return {};
    }
    for (const auto& [key, text] : changes) {
        if (!is_known_key(text)) {
            return Error::other(key + ": \"" + text + "\" is not a key the game knows");
        }
    }
    // The rebuild needs the game's defaults; without them nothing more is written.
    Result<std::string> defaults = read_game_key_defaults(*settings_dir);
    if (!defaults) return defaults.error();
    const std::string_view eol = line_ending_of(*defaults);

    // Changes are matched to default rows by binding key, and the row's line index says which line
    // to rewrite. Changes whose key the defaults lack are dropped.
    std::map<std::size_t, std::string> new_keys;  // line index -> key text
    for (const KeyBinding& row : parse_key_file(*defaults)) {
        auto it = changes.find(binding_key(row));
        if (it != changes.end()) new_keys[row.line] = it->second;
    }
    std::string out;
    for (std::string_view header : kHeaderLines) {
        out += header;
        out += eol;
    }
    std::vector<std::string_view> lines = split_lines(*defaults);
    // Every defaults line is copied in order and ended with the defaults' line ending, the last
    // one included, even when the defaults had no final line break.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto it = new_keys.find(i);
        out += it == new_keys.end() ? std::string(lines[i]) : write_key_line(lines[i], it->second);
        out += eol;
    }
    Status written = platform::write_file_atomically(player_file, out);
    if (!written) return file_error(kPlayerKeysFile, written.error());
    return {};
}

Result<HotkeysView> build_hotkeys_view(const std::optional<fs::path>& settings_dir,
                                       const KeyMap& changes) {
    if (!settings_dir) return Error::other(std::string(kNoDocumentsText));
    Result<std::string> defaults = read_game_key_defaults(*settings_dir);
    if (!defaults) return defaults.error();
    HotkeysView view;
    view.bindings = parse_key_file(*defaults);
    // Only value is replaced, and default_ keeps the game's key so the page can show both. Changes
    // for keys the defaults lack are ignored.
    for (KeyBinding& row : view.bindings) {
        auto it = changes.find(binding_key(row));
        if (it != changes.end()) row.value = it->second;
    }
    // A missing or unreadable configuration.lua reads as grid off instead of failing the view.
    view.grid = read_grid_setting(*settings_dir);
    view.custom = is_plain_file(*settings_dir / kPlayerKeysFile);
    return view;
}

nlohmann::json hotkeys_view_json(const HotkeysView& view) {
    nlohmann::json bindings = nlohmann::json::array();
    for (const KeyBinding& row : view.bindings) {
        bindings.push_back({{"scope", row.scope},
                            {"name", row.name},
                            {"value", row.value},
                            {"default", row.default_},
                            {"section", row.section},
                            {"group", row.group}});
    }
    return {{"bindings", std::move(bindings)}, {"grid", view.grid}, {"custom", view.custom}};
}

bool is_editable_group(std::string_view group) {
    return group != "campaign" && group != "letters" && group != "system";
}

KeyMap merge_key_changes(KeyMap current, const std::vector<KeyBinding>& defaults,
                         const KeyMap& requested) {
    // Only bindings of editable groups are collected, so a request for a fixed or unknown key is
    // skipped below.
    KeyMap editable;  // binding key -> default key text
    for (const KeyBinding& row : defaults) {
        if (is_editable_group(row.group)) editable[binding_key(row)] = row.default_;
    }
    for (const auto& [key, text] : requested) {
        auto it = editable.find(key);
        if (it == editable.end()) continue;
        // Setting a binding back to its default removes it, so the map holds only real differences
        // and an empty map deletes the player file. Example: with default "A", a request for "A"
        // erases the entry and a request for "Q" stores Q.
        if (text == it->second) {
            current.erase(key);
        } else {
            current[key] = text;
        }
    }
    return current;
}

bool refresh_key_file(const std::optional<fs::path>& settings_dir, const KeyMap& hotkeys,
                      bool vanilla) {
    if (vanilla || hotkeys.empty() || !settings_dir) return false;
    std::error_code ec;
    const fs::path defaults = *settings_dir / kKeyDefaultsFile;
    const fs::path player = *settings_dir / kPlayerKeysFile;
    // With the defaults missing or undated there is nothing to rebuild from.
    if (!fs::exists(defaults, ec)) return false;
    auto defaults_time = fs::last_write_time(defaults, ec);
    if (ec) return false;
    std::error_code player_ec;
    auto player_time = fs::last_write_time(player, player_ec);
    // A player file whose time cannot be read, a missing one included, is rebuilt; one that is not
    // older than the defaults is left alone.
    if (!player_ec && !(player_time < defaults_time)) return false;
    // No grid value is passed, so configuration.lua is left untouched; any write error shows only
    // as false.
    return write_key_files(settings_dir, hotkeys, std::nullopt).ok();
}

}  // namespace tevra::core
