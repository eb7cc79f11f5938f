// Small text helpers shared by the add-on file operations: line splitting that keeps track of
// CR LF, white-space trimming and name comparison without regard to ASCII case. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tevra::core {

// The lines of `text` split at LF; a CR right before the LF belongs to the line end. A final line
// end does not start an empty last line.
std::vector<std::string> split_text_lines(std::string_view text);

// `text` without white space (Unicode sense) at both ends.
std::string trim_text(std::string_view text);

bool equals_ascii_nocase(std::string_view a, std::string_view b);
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix);

}  // namespace tevra::core
