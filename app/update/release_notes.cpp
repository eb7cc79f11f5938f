/*
 * Turns Markdown release notes into plain bullet texts. Each line is trimmed of Unicode white
 * space; a bullet line starts an item and an indented line extends it. Each item then loses link
 * addresses, bold marks and code quotes. White space is recognised by its UTF-8 bytes, so trimming
 * never splits a multi-byte character.
 */
#include "app/update/release_notes.h"

#include <array>
#include <cstdint>

namespace tevra::app {
namespace {

// Length of the Unicode white-space character that starts `s` (UTF-8), or 0.
std::size_t leading_space_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto c0 = static_cast<unsigned char>(s[0]);
    if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
    // U+0085 and U+00A0 are the only two-byte cases; any other 0xC2 lead returns 0 at once.
    if (c0 == 0xC2 && s.size() >= 2) {
        const auto c1 = static_cast<unsigned char>(s[1]);
        return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;
    }
    if (s.size() < 3) return 0;
    const auto c1 = static_cast<unsigned char>(s[1]);
    const auto c2 = static_cast<unsigned char>(s[2]);
    if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c0 == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the Unicode white-space character that ends `s`, or 0.
std::size_t trailing_space_length(std::string_view s) {
    // Tries tails of one, two and three bytes; for "a\xC2\xA0" the one-byte tail fails, then the
    // two-byte tail starts with 0xC2 and yields 2.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        const std::string_view tail = s.substr(s.size() - n);
        // Only a whole character counts: a continuation byte cannot start one.
        if (n > 1 && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
        if (leading_space_length(tail) == n) return n;
    }
    return 0;
}

std::string_view trim_space(std::string_view s) {
    while (std::size_t n = leading_space_length(s)) s.remove_prefix(n);
    while (std::size_t n = trailing_space_length(s)) s.remove_suffix(n);
    return s;
}

// "[text](address)" becomes "text", scanning left to right; a "[" without a later "](" and ")"
// ends the scan and leaves the rest as it is.
std::string strip_links(std::string item) {
    std::size_t from = 0;
    while (true) {
        const auto open = item.find('[', from);
        if (open == std::string::npos) break;
        const auto middle = item.find("](", open + 1);
        if (middle == std::string::npos) break;
        const auto close = item.find(')', middle + 2);
        if (close == std::string::npos) break;
        const std::string text = item.substr(open + 1, middle - open - 1);
        // The scan resumes after the inserted text, so "see [docs](x) now" becomes "see docs now"
        // and resumes at the space.
        item.replace(open, close - open + 1, text);
        from = open + text.size();
    }
    return item;
}

std::string remove_all(std::string s, std::string_view what) {
    std::string out;
    out.reserve(s.size());
    std::size_t from = 0;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, from)) {
        out.append(s, from, at - from);
        from = at + what.size();
    }
    out.append(s, from, std::string::npos);
    return out;
}

}  // namespace

std::vector<std::string> plain_release_notes(std::string_view notes) {
    std::vector<std::string> items;
    bool continuing = false;
    std::size_t start = 0;
    // The `<=` makes an empty input, or one ending in a newline, still visit one final empty line.
    while (start <= notes.size()) {
        const auto end = notes.find('\n', start);
        const std::string_view line = notes.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string_view t = trim_space(line);
        if (t.starts_with("- ") || t.starts_with("* ")) {
            items.emplace_back(t.substr(2));
            continuing = true;
        } else if (continuing && !line.empty() && line.front() == ' ' && !t.empty()) {
            items.back() += ' ';
            items.back() += t;
        } else {
            continuing = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (std::string& item : items) {
        // Links are stripped before the marks, so "**[a](b)**" ends as "a".
        item = remove_all(remove_all(strip_links(std::move(item)), "**"), "`");
    }
    return items;
}

}  // namespace tevra::app
