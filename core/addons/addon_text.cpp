/*
 * Line splitting and Unicode trimming for the add-on text edits.
 */
#include "core/addons/addon_text.h"

#include "base/unicode_text.h"

namespace tevra::core {

std::vector<std::string> split_text_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty text gives no lines; "a\r\nb\n" gives ["a", "b"], while a CR not followed by LF stays
    // in its line.
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = lf + 1;
    }
    return lines;
}

std::string trim_text(std::string_view text) { return base::trim_unicode_space(text); }

}  // namespace tevra::core
