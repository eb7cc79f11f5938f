/*
 * Walks a settings text line by line, switching a flag at each section header and passing
 * key=value lines to the callback while the flag is set.
 */
#include "base/ini_text.h"

#include "base/unicode_text.h"

namespace tevra::base {

void for_each_ini_entry(
    std::string_view text, std::string_view section,
    const std::function<void(const std::string& key, std::string_view value)>& entry) {
    bool in_section = false;
    while (true) {
        auto cut = text.find('\n');
        std::string_view line = trim_ascii_space(text.substr(0, cut));
        if (!line.empty() && line.front() == '[') {
            std::string_view name = line;
            while (!name.empty() && (name.front() == '[' || name.front() == ']'))
                name.remove_prefix(1);
            while (!name.empty() && (name.back() == '[' || name.back() == ']'))
                name.remove_suffix(1);
            // The caller's section name is compared as given, so it must already be lower case to
            // ever match.
            in_section = ascii_lower(name) == section;
        } else if (in_section) {
            auto eq = line.find('=');
            if (eq != std::string_view::npos) {
                entry(ascii_lower(trim_ascii_space(line.substr(0, eq))), line.substr(eq + 1));
            }
        }
        // The last line is handled even when no newline ends it, and only then does the loop stop.
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
}

}  // namespace tevra::base
