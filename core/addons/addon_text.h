// Small text helpers shared by the add-on file operations: line splitting that keeps track of
// CR LF and white-space trimming (the comparisons without regard to ASCII case are base's, see
// base/unicode_text.h). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/unicode_text.h"

namespace tevra::core {

// The lines of `text` split at LF; a CR right before the LF belongs to the line end. A final line
// end does not start an empty last line.
std::vector<std::string> split_text_lines(std::string_view text);

// `text` without white space (Unicode sense) at both ends.
std::string trim_text(std::string_view text);

}  // namespace tevra::core
