/*
 * Measures bracket depth in one pass without parsing, then lets nlohmann's non-throwing parser
 * read only the texts within the limit.
 */
#include "base/json_nesting.h"

#include <algorithm>
#include <string>

namespace tevra::base {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            // Inside a string only the closing quote and backslash escapes matter, so brackets
            // there never count.
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Returns as soon as the limit is passed: with limit 64, the 65th opening bracket
            // gives 65 and the rest of the text is not read.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace tevra::base

namespace tevra::base {

Result<nlohmann::json> parse_outside_json(std::string_view text) {
    if (json_nesting_depth(text, kMaxOutsideJsonDepth) > kMaxOutsideJsonDepth) {
        return Error::other("nested deeper than " + std::to_string(kMaxOutsideJsonDepth) +
                            " levels");
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return Error::other("not JSON");
    return value;
}

}  // namespace tevra::base
